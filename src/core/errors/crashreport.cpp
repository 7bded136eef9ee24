/*
 * Turns a fatal signal or a call to std::terminate into a text report appended to error.log.
 * dbg_InstallCrashHandlers gathers beforehand what a signal handler could not look up without
 * locking or allocating, and only then registers the handlers. SignalHandler and TerminateHandler
 * both lead to dbg_WriteCrashReport, which prepares the headline, registers and call stack in
 * static buffers, writes the file, and shows a short version on stderr or in a message box. The
 * Reporting flag lets one report through, after which the handlers end the program.
 */
#include "core/errors/crashreport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include "core/cfile/cfile.h"
#include "platform/imagesymbols.h"
#include "platform/sysinfo.h"

namespace {

constexpr int BuildNumber = 587;
constexpr uint64_t MaxRawStackBytes = 8192;
constexpr int MaxFrames = 16;
constexpr size_t MaxBoxText = 1024;
const int CrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Stays true once a report has been written, so a second crash or a second thread cannot mix into
// the static buffers; only the early return for code 0x80000003 clears it.
std::atomic<bool> Reporting{false};
void (*TestHook)() = nullptr;

// Taken when the handlers are installed: finding them out later could lock or allocate.
char UserName[64] = "Unknown";
char MachineName[65] = "Unknown";
// Fixed when the handlers are installed; a daylight-saving change during the run does not move it.
long UtcOffsetSeconds = 0;
bool TimeKnown = false;

// The signal handler runs on this stack, because after a stack overflow the thread's own has no
// room left for it.
alignas(16) char AltStack[256 * 1024];

ReportBuffer FileOut;
ReportBuffer FirstText;
ReportBuffer RegisterText;
ReportBuffer BoxText;

void CopyName(char *dest, size_t size, const char *src) {
    size_t i = 0;
    for (; src && src[i] && i + 1 < size; i++)
        dest[i] = src[i];
    dest[i] = 0;
}

// Local time from a count of seconds, without the C library's time-zone machinery (which locks).
void PutTime(ReportBuffer &out, int64_t utcSeconds) {
    if (!TimeKnown) {
        out.Put("Unknown Time");
        return;
    }
    int64_t t = utcSeconds + UtcOffsetSeconds;
    int64_t days = t / 86400, secs = t % 86400;
    // Division rounds towards zero, so a time before 1970 leaves negative seconds: -1 becomes day
    // -1, second 86399.
    if (secs < 0) secs += 86400, days--;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    // Eras of 400 years hold 146097 days each, and years count from 1 March, which puts the leap
    // day last. Second 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
    // 1/1/1970.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    out.Dec(month).Put("/").Dec(day).Put("/").Dec(year).Put(" ");
    out.Dec0(secs / 3600, 2).Put(":").Dec0(secs / 60 % 60, 2).Put(":").Dec0(secs % 60, 2);
}

// Repeats after partial writes and interruptions; any other failure drops the rest silently, since
// a crash handler has nowhere to report it.
void WriteFd(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

struct Registers {
    uint64_t ax, bx, cx, dx, si, di, bp, sp, ip, flags;
    uint16_t cs, ss, ds, es, fs, gs;
};

// Without a context the general registers stay zero, and the stack dump later reads a zero sp as
// unknown.
Registers ReadRegisters(const void *context) {
    Registers r{};
#if defined(__x86_64__)
    if (context) {
        const auto &g = static_cast<const ucontext_t *>(context)->uc_mcontext.gregs;
        r.ax = uint64_t(g[REG_RAX]), r.bx = uint64_t(g[REG_RBX]), r.cx = uint64_t(g[REG_RCX]);
        r.dx = uint64_t(g[REG_RDX]), r.si = uint64_t(g[REG_RSI]), r.di = uint64_t(g[REG_RDI]);
        r.bp = uint64_t(g[REG_RBP]), r.sp = uint64_t(g[REG_RSP]), r.ip = uint64_t(g[REG_RIP]);
        r.flags = uint64_t(g[REG_EFL]);
        // cs, gs, fs and ss share one slot, 16 bits each.
        uint64_t seg = uint64_t(g[REG_CSGSFS]);
        r.cs = uint16_t(seg), r.gs = uint16_t(seg >> 16), r.fs = uint16_t(seg >> 32),
        r.ss = uint16_t(seg >> 48);
    }
    // The data segments do not change in user mode: their values now are their values at the fault.
    __asm__("mov %%ds, %0" : "=r"(r.ds));
    __asm__("mov %%es, %0" : "=r"(r.es));
    if (!r.ss) __asm__("mov %%ss, %0" : "=r"(r.ss));
#else
    (void)context;
#endif
    return r;
}

void BuildRegisterText(ReportBuffer &out, const Registers &r) {
    out.Reset();
    out.Put("Registers:\r\n");
    out.Put("RAX=").Hex(r.ax, 16).Put(" CS=").Hex(r.cs, 4).Put(" RIP=").Hex(r.ip, 16).Put(" EFLGS=").Hex(
        r.flags, 8);
    out.Put("\r\nRBX=")
        .Hex(r.bx, 16)
        .Put(" SS=")
        .Hex(r.ss, 4)
        .Put(" RSP=")
        .Hex(r.sp, 16)
        .Put(" RBP=")
        .Hex(r.bp, 16);
    out.Put("\r\nRCX=")
        .Hex(r.cx, 16)
        .Put(" DS=")
        .Hex(r.ds, 4)
        .Put(" RSI=")
        .Hex(r.si, 16)
        .Put(" FS=")
        .Hex(r.fs, 4);
    out.Put("\r\nRDX=")
        .Hex(r.dx, 16)
        .Put(" ES=")
        .Hex(r.es, 4)
        .Put(" RDI=")
        .Hex(r.di, 16)
        .Put(" GS=")
        .Hex(r.gs, 4);
    out.Put("\r\n");
}

struct ModuleWalk {
    ReportBuffer *out;
    // Base of the last module listed, zero before the first; mappings at or below it are skipped,
    // which relies on ascending addresses.
    uint64_t lastBase;
};

bool ListModule(const PlatMapping &m, void *context) {
    auto *walk = static_cast<ModuleWalk *>(context);
    // A module's file is usually mapped in several pieces; the one at file offset 0 carries the
    // ELF header, so this test passes over the other pieces and anonymous memory.
    if (m.path[0] != '/' || m.offset != 0 || !m.readable || (walk->lastBase && m.start <= walk->lastBase))
        return true;
    const unsigned char *mem = reinterpret_cast<const unsigned char *>(m.start);
    // The bytes are touched only after plat_IsReadable agrees, because a second fault would end
    // the program in mid-report.
    if (!plat_IsReadable(mem, 4) || mem[0] != 0x7F || mem[1] != 'E' || mem[2] != 'L' || mem[3] != 'F')
        return true;
    walk->lastBase = m.start;
    struct stat st;
    bool known = stat(m.path, &st) == 0;
    ReportBuffer &out = *walk->out;
    out.Put(m.path).Put(",\taddr: 0x").Hex(m.start, 8).Put("\tsize:").Dec(known ? int64_t(st.st_size) : 0);
    out.Put("\t[");
    if (known)
        PutTime(out, int64_t(st.st_mtime));
    else
        out.Put("Unknown Time");
    out.Put("]\r\n");
    return true;
}

// Where a report goes before the data directory is known: the user's state directory, found when the
// handlers are installed (the environment cannot be read safely from a signal handler).
char StateDirectory[512];

void FindStateDirectory() {
    StateDirectory[0] = 0;
    // Tries XDG_STATE_HOME, then HOME, then the password database, passing over a relative value.
    // A HOME of /home/u gives /home/u/.local/state/halvorn3.
    const char *state = getenv("XDG_STATE_HOME");
    const char *suffix = "/halvorn3";
    if (!state || state[0] != '/') {
        state = getenv("HOME");
        if (!state || state[0] != '/') {
            const passwd *pw = getpwuid(getuid());
            state = pw ? pw->pw_dir : nullptr;
        }
        suffix = "/.local/state/halvorn3";
    }
    if (!state || state[0] != '/') return;
    size_t a = strlen(state), b = strlen(suffix);
    // If the path does not fit, StateDirectory stays empty and OpenPath falls back to the working
    // directory.
    if (a + b + 1 > sizeof StateDirectory) return;
    memcpy(StateDirectory, state, a);
    memcpy(StateDirectory + a, suffix, b + 1);
}

// Makes the state directory and the ones above it (mkdir is safe in a signal handler).
void MakeStateDirectory() {
    char dir[sizeof StateDirectory];
    // Starts after the leading slash: /a/b makes /a and then /a/b. A failing mkdir is ignored,
    // which covers directories that exist already.
    for (size_t i = 1;; i++) {
        char c = StateDirectory[i];
        if (c == '/' || c == 0) {
            memcpy(dir, StateDirectory, i);
            dir[i] = 0;
            mkdir(dir, 0700);
        }
        if (c == 0) break;
    }
}

void OpenPath(char *path, size_t size) {
    // BaseDirectory is empty until start-up has found it: then the user's state directory, else the
    // working directory.
    const char *base = BaseDirectory;
    if (!base[0] && StateDirectory[0]) {
        MakeStateDirectory();
        base = StateDirectory;
    }
    size_t n = 0;
    for (const char *p = base; *p && n + 1 < size; p++)
        path[n++] = *p;
    if (n > 0 && path[n - 1] != '/' && n + 1 < size) path[n++] = '/';
    for (const char *p = "error.log"; *p && n + 1 < size; p++)
        path[n++] = *p;
    path[n] = 0;
}

// The frames of the faulting thread, from the fault on when it can be found among them (then the
// first frame is the faulting instruction, not a return address).
int CaptureFrames(void **frames, uint64_t faultIp, bool *firstIsExact) {
    // Up to 64 are taken although 16 are kept, because the handler's own frames come before the
    // faulting one.
    void *all[64];
    int n = backtrace(all, 64);
    int first = 1; // this function
    *firstIsExact = false;
    for (int i = 0; i < n; i++)
        if (reinterpret_cast<uintptr_t>(all[i]) == faultIp) {
            first = i;
            *firstIsExact = true;
            break;
        }
    int count = 0;
    for (int i = first; i < n && count < MaxFrames; i++)
        frames[count++] = all[i];
    return count;
}

void SignalHandler(int sig, siginfo_t *info, void *context) {
    uint64_t sp = 0;
#if defined(__x86_64__)
    // Needed to tell a stack overflow from other bad accesses; on other processors it stays 0 and
    // that test is never met.
    sp = uint64_t(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RSP]);
#endif
    CrashInfo crash{
        dbg_SignalExceptionCode(sig, info->si_code, reinterpret_cast<uintptr_t>(info->si_addr), sp), context,
        true};
    if (dbg_WriteCrashReport(&crash, "WinMain()")) {
        // The entry point's answer to a handled crash: -1.
        _exit(255);
    }
    // Not ours to report: the default action ends the program when the signal is taken again.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one takes effect when this
    // returns.
    raise(sig);
}

[[noreturn]] void TerminateHandler() {
    ucontext_t context;
    // Records the registers of this handler, not those at the throw.
    getcontext(&context);
    CrashInfo crash{0xE06D7363, &context, false};
    dbg_WriteCrashReport(&crash, "WinMain()");
    _exit(255);
}

} // namespace

void dbg_InstallCrashHandlers() {
    const char *user = getenv("USER");
    if (!user || !*user) {
        const passwd *pw = getpwuid(getuid());
        user = pw ? pw->pw_name : nullptr;
    }
    if (user && *user) CopyName(UserName, sizeof UserName, user);
    FindStateDirectory();
    utsname un;
    if (uname(&un) == 0) CopyName(MachineName, sizeof MachineName, un.nodename);
    time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local)) {
        UtcOffsetSeconds = local.tm_gmtoff;
        TimeKnown = true;
    }
    // The first backtrace loads the unwinder; a signal handler must not be the one to do that.
    void *warm[2];
    backtrace(warm, 2);

    stack_t ss{};
    ss.ss_sp = AltStack;
    ss.ss_size = sizeof AltStack;
    // Applies to the calling thread only; a thread without an alternate stack runs the handler on
    // its own.
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = SignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // A second fault while the report is written is not delivered to us again: the kernel ends the
    // program with it.
    for (int s : CrashSignals)
        sigaddset(&sa.sa_mask, s);
    for (int s : CrashSignals)
        sigaction(s, &sa, nullptr);
    std::set_terminate(TerminateHandler);
}

// SIGABRT is handled but has no case here, so its reports carry code 0.
uint32_t dbg_SignalExceptionCode(int signal, int code, uint64_t faultAddress, uint64_t stackPointer) {
    switch (signal) {
    case SIGSEGV: {
        uint64_t distance =
            faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        // An unmapped address less than 64 KiB from the stack pointer, on either side, is taken
        // for a stack overflow: 8 bytes below it gives 0xC00000FD, while a null pointer far from
        // it gives 0xC0000005.
        return code == SEGV_MAPERR && stackPointer && distance < 65536 ? 0xC00000FD : 0xC0000005;
    }
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return 0xC0000094;
        case FPE_INTOVF:
            return 0xC0000095;
        case FPE_FLTDIV:
            return 0xC000008E;
        case FPE_FLTOVF:
            return 0xC0000091;
        case FPE_FLTUND:
            return 0xC0000093;
        case FPE_FLTRES:
            return 0xC000008F;
        case FPE_FLTINV:
            return 0xC0000090;
        case FPE_FLTSUB:
            return 0xC000008C;
        default:
            return 0;
        }
    case SIGTRAP:
        return 0x80000003;
    default:
        return 0;
    }
}

// Reads whatever lies on the stack, the sanitizer's guard zones between locals included.
__attribute__((no_sanitize("address"))) void dbg_WriteRawStack(ReportBuffer &out, uint64_t from,
                                                               uint64_t base) {
    // Rounds down to a whole word: 0x1005 becomes 0x1000. The caller must know that everything
    // from there to base, or to the size limit, is mapped.
    from &= ~uint64_t(7);
    if (base <= from) return;
    if (base - from > MaxRawStackBytes) base = from + MaxRawStackBytes;
    const volatile uint64_t *p = reinterpret_cast<const volatile uint64_t *>(from);
    uint64_t count = (base - from) / 8;
    for (uint64_t i = 0; i < count; i++) {
        // Eight words go on a line behind their address, so ten words make a line of eight and one
        // of two.
        if (i % 8 == 0) out.Hex(from + i * 8, 8).Put(": ");
        out.Hex(p[i], 16).Put(i % 8 == 7 || i + 1 == count ? "\r\n" : " ");
    }
}

int dbg_WriteCrashReport(const CrashInfo *info, const char *location) {
    // exchange sets the flag and tells its old value in one step, so of two threads crashing
    // together one gets through and the other gets 0.
    if (Reporting.exchange(true)) return 0;
    if (info->code == 0x80000003) {
        // Nothing was written, so the flag is released and a later crash can still be reported.
        Reporting = false;
        return 0;
    }
    Registers regs = ReadRegisters(info->context);

    // The headline, registers and call stack are prepared before the file is opened because the
    // message at the end needs them even when the open fails.
    FirstText.Reset();
    FirstText.Put("Excecution in ").Put(location).Put(" was stopped by ").Put(dbg_ExceptionName(info->code));
    BuildRegisterText(RegisterText, regs);

    void *frames[MaxFrames];
    bool firstIsExact = false;
    int frameCount = CaptureFrames(frames, regs.ip, &firstIsExact);
    dbg_ReportBuffer.Reset();
    dbg_WriteCallStack(dbg_ReportBuffer, frames, frameCount, firstIsExact);

    char path[300];
    OpenPath(path, sizeof path);
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        FileOut.Reset();
        FileOut.AttachFile(fd);
        FileOut.Put(FirstText.Text()).Put("\r\n");
        FileOut.Put("Username: ").Put(UserName).Put("\r\nMachineName: ").Put(MachineName).Put("\r\n");
        FileOut.Put("Halvorn 3 Release build ").Dec(BuildNumber).Put("\r\n");

        FileOut.Put("Error occurred at ");
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        PutTime(FileOut, now.tv_sec);
        FileOut.Put(".\r\n");
        char exe[256];
        // readlink adds no terminator, so a byte is held back for it; a failure leaves an empty
        // text.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = 0;
        FileOut.Put("Module: ").Put(n > 0 ? exe : "Unknown").Put(".\r\n");
        SysMemoryStatus ms = sys_MemoryStatus();
        // 8000 bytes in total with 2000 free give 75; a total of zero skips the division.
        uint64_t inUse =
            ms.totalPhysical ? (ms.totalPhysical - ms.availPhysical) * 100 / ms.totalPhysical : 0;
        FileOut.Put("System Memory Status:\r\n");
        FileOut.Put("Percent of memory in use: ").UDec(inUse).Put("\r\n");
        FileOut.Put("Bytes of physical memory : ").UDec(ms.totalPhysical).Put("\r\n");
        FileOut.Put("Free physical memory bytes  : ").UDec(ms.availPhysical).Put("\r\n");
        FileOut.Put("Available virtual memory : ").UDec(ms.availPageFile).Put("\r\n\r\n");
        // What is known so far is flushed before the mappings and the raw stack are read, where a
        // further fault is likelier.
        FileOut.Flush();
        if (TestHook) TestHook();

        FileOut.Put("\r\nModules:\r\n");
        ModuleWalk walk{&FileOut, 0};
        plat_ForEachMapping(ListModule, &walk);

        FileOut.Put(RegisterText.Text());
        FileOut.Put(dbg_ReportBuffer.Text());
        FileOut.Put("\r\n");
        for (int i = 0; i < 80; i++)
            FileOut.Put("-");
        FileOut.Put("\r\n");
        PlatMapping stack;
        // Dumps from the stack pointer towards the end of its mapping, at most 8192 bytes; an
        // unknown sp or one outside any mapping skips it.
        if (regs.sp && plat_FindMapping(regs.sp, &stack)) dbg_WriteRawStack(FileOut, regs.sp, stack.end);
        FileOut.AttachFile(-1);
        close(fd);
    }

    if (info->inSignalHandler) {
        // A message box or the clipboard cannot be reached safely from a signal handler: the box's text
        // goes to stderr, and the call stack stays in the file.
        BoxText.Reset();
        BoxText.Put(FirstText.Text()).Put("\r\n\r\n").Put(dbg_ReportBuffer.Text()).Put("\r\n\r\n");
        BoxText.Put(RegisterText.Text());
        // The registers come last in the box text, so a cut at 1024 characters takes them before
        // the call stack.
        size_t len = BoxText.Length() < MaxBoxText ? BoxText.Length() : MaxBoxText;
        WriteFd(2, "Error\n", 6);
        WriteFd(2, BoxText.Text(), len);
        WriteFd(2, "\n", 1);
    } else {
        dbg_MessageBox("Error", FirstText.Text(), RegisterText.Text());
    }
    // The flag stays set, as both handlers end the program on this answer.
    return 1;
}

void dbg_SetCrashTestHook(void (*hook)()) {
    TestHook = hook;
}
