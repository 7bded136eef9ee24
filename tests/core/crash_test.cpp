/*
 * Tests crash reporting from its parts up to whole crashes: exception names and signal codes, the
 * report buffer and stack dump, clipboard text, call stacks and symbol names. The last group lets
 * a child process really crash, since the handler ends the process, and the parent then checks its
 * exit status, its error output and the error.log in a temporary directory. The functions that
 * crash are kept from being inlined, so their names and lines can be looked up in the report.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include "childprocess.h"
#include "game/init.h"
#include "core/errors/crashreport.h"
#include "core/errors/exithandlers.h"
#include "platform/imagesymbols.h"

namespace {

// Most names carry an article because the report puts them straight after "was stopped by". The
// signal half maps signals and their si_code values to the Windows exception codes that those
// names belong to.
TEST(CrashNames, ExceptionAndSignalCodes) {
    EXPECT_STREQ(dbg_ExceptionName(0xC0000005), "an Access Violation");
    EXPECT_STREQ(dbg_ExceptionName(0xC000008C), "a Array Bounds Exceeded");
    EXPECT_STREQ(dbg_ExceptionName(0xE06D7363), "a Microsoft C++ Exception");
    EXPECT_STREQ(dbg_ExceptionName(0x12345678), "Unknown exception type");

    // Only a number to place fault addresses against. An unmapped address 64 bytes below it counts
    // as a stack overflow; the same address with SEGV_ACCERR, or address 0 far away from it, is an
    // access violation.
    const uint64_t sp = 0x7ffd00010000;
    struct Case {
        int signal, code;
        uint64_t address;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, 0xC0000005},
        {SIGSEGV, SEGV_MAPERR, sp - 64, 0xC00000FD}, // just below the stack pointer: out of stack
        {SIGSEGV, SEGV_ACCERR, sp - 64, 0xC0000005},
        {SIGBUS, BUS_ADRALN, 0, 0x80000002},
        {SIGBUS, BUS_ADRERR, 0, 0xC0000006},
        {SIGILL, ILL_ILLOPC, 0, 0xC000001D},
        {SIGILL, ILL_PRVOPC, 0, 0xC0000096},
        {SIGFPE, FPE_INTDIV, 0, 0xC0000094},
        {SIGFPE, FPE_FLTINV, 0, 0xC0000090},
        {SIGABRT, 0, 0, 0},
    };
    // SIGABRT has no counterpart and gives 0; UncaughtExceptionAndAbort sees such a crash reported
    // as an unknown exception type.
    for (const Case &c : cases)
        EXPECT_EQ(dbg_SignalExceptionCode(c.signal, c.code, c.address, sp), c.expected)
            << c.signal << "/" << c.code;
}

TEST(CrashReportText, BufferAndRawStack) {
    static ReportBuffer out;
    out.Reset();
    // More characters than the buffer holds, so Put has to cut the text and keep the last byte for
    // the terminating zero.
    std::string big(40000, 'q');
    out.Put(big.c_str());
    EXPECT_EQ(out.Length(), ReportBuffer::Size - 1); // an append never writes past the end
    EXPECT_EQ(out.Text()[out.Length()], 0);

    out.Reset();
    // Hex and Dec0 pad with zeros to the given width: 0xab in 4 places is 00ab, 7 in 2 is 07. The
    // UDec value is the largest 64-bit number, which a signed conversion would print as -1.
    out.Hex(0xab, 4).Put(" ").Dec(-12).Put(" ").Dec0(7, 2).Put(" ").UDec(18446744073709551615u);
    EXPECT_STREQ(out.Text(), "00ab -12 07 18446744073709551615");

    // Ten values below the stack's base: a line of eight and a line of two.
    alignas(8) uint64_t stack[10];
    // Word i consists of sixteen times the digit i, so a word out of place shows at once.
    for (int i = 0; i < 10; i++)
        stack[i] = 0x1111111111111111ull * uint64_t(i);
    uint64_t from = reinterpret_cast<uintptr_t>(stack);
    out.Reset();
    dbg_WriteRawStack(out, from, from + sizeof stack);
    char a0[32], a8[32];
    std::snprintf(a0, sizeof a0, "%08llx: ", static_cast<unsigned long long>(from));
    // The second line starts eight words of eight bytes further on, hence 64.
    std::snprintf(a8, sizeof a8, "%08llx: ", static_cast<unsigned long long>(from + 64));
    std::string expected = std::string(a0) +
                           "0000000000000000 1111111111111111 2222222222222222 3333333333333333 "
                           "4444444444444444 5555555555555555 6666666666666666 7777777777777777\r\n" +
                           a8 + "8888888888888888 9999999999999999\r\n";
    EXPECT_EQ(out.Text(), expected);

    // At most 8,192 bytes are dumped, whatever the base.
    static uint64_t deep[2048];
    // 2,048 words are 16,384 bytes, twice the limit. At 64 bytes a line, exactly 128 lines must
    // come out.
    out.Reset();
    dbg_WriteRawStack(out, reinterpret_cast<uintptr_t>(deep), reinterpret_cast<uintptr_t>(deep + 2048));
    std::string text = out.Text();
    size_t lines = 0;
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2)
        lines++;
    EXPECT_EQ(lines, 8192u / 8 / 8);
}

// Copying must return false while the video subsystem is down. Once it is up, a lone line feed
// gains a carriage return, and a pair that is already complete is not doubled.
TEST(Clipboard, LineFeedsBecomeCrLf) {
    EXPECT_FALSE(dbg_CopyToClipboard("no video, no clipboard"));
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_TRUE(dbg_CopyToClipboard("a\nb\r\nc\n"));
    // SDL returns an allocated copy, which the caller has to release with SDL_free.
    char *text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "a\r\nb\r\nc\r\n");
    SDL_free(text);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The 3 is the distance from here to the line that calls dbg_GetCallStackText. Even a comment
// added between them breaks the line check in NamesFunctionsAndLines. The noipa attribute keeps
// the function out of line, so it has a frame of its own.
const int ProbeCallLine = __LINE__ + 3;
__attribute__((noipa)) std::string CallStackProbe() {
    std::string s;
    s = dbg_GetCallStackText();
    asm volatile("" ::: "memory"); // keeps the call from becoming a jump
    return s;
}

TEST(CallStack, NamesFunctionsAndLines) {
    std::string text = CallStackProbe();
    // Searching backwards from position 0 can only match at the very start, so this reads as
    // "starts with".
    EXPECT_EQ(text.rfind("\r\nCall stack:\r\n" + std::string(66, '-') + "\r\n", 0), 0u) << text;
    // The first frame is the caller of dbg_GetCallStackText, with the line of the call.
    size_t first = text.find("\r\n    ", 14);
    ASSERT_NE(first, std::string::npos) << text;
    // first is at the line break before the frame: adding 2 skips that break, and taking 2 off the
    // length makes up for it.
    std::string line = text.substr(first + 2, text.find("\r\n", first + 2) - first - 2);
    EXPECT_NE(line.find("CallStackProbe"), std::string::npos) << text;
    EXPECT_NE(line.find("()  line " + std::to_string(ProbeCallLine)), std::string::npos) << line;
    // gtest builds the test's class name from its own name, so the frame of this body contains it.
    EXPECT_NE(text.find("NamesFunctionsAndLines"), std::string::npos) << text;
    EXPECT_NE(text.find("[ This info has been copied to the clipboard for pasting to a bug report. ]"),
              std::string::npos);
}

// Parameter lists and return types are dropped, and template arguments shrink to <...>.
// Constructors and destructors repeat the class name, without its template arguments.
TEST(CallStack, FunctionNamesOfSymbols) {
    const std::pair<const char *, const char *> cases[] = {
        {"_Z20dbg_GetCallStackTextv", "dbg_GetCallStackText"},
        {"_ZN12_GLOBAL__N_115DereferenceNullEv", "(anonymous namespace)::DereferenceNull"},
        {"_ZNK7testing8TestInfo4nameEv", "testing::TestInfo::name"},
        {"_ZL6Helperi", "Helper"},
        {"_ZN3FooC2Ev", "Foo::Foo"},
        {"_ZN3FooIiED1Ev", "Foo<...>::~Foo"},
        {"_ZNSt6vectorIiSaIiEE9push_backEOi", "std::vector<...>::push_back"},
        {"_ZSt9terminatev", "std::terminate"},
        {"_Z10RunInChildIZN12_GLOBAL__N_110CrashChild5CrashIPFvvEEE11ChildResultT_EUlvE_ES5_S6_",
         "RunInChild<...>"},
        {"_Z1fILi5EEvv", "f<...>"},
    };
    for (auto [symbol, expected] : cases) {
        char name[64];
        ASSERT_TRUE(plat_FunctionNameOf(symbol, name, sizeof name)) << symbol;
        EXPECT_STREQ(name, expected) << symbol;
    }
    // Names this reading does not take apart are left to the symbol name; so are C names.
    char name[64];
    for (const char *symbol : {"main", "_ZN1AplERKS_", "_ZZ4mainENKUlvE_clEv"})
        EXPECT_FALSE(plat_FunctionNameOf(symbol, name, sizeof name)) << symbol;
    EXPECT_FALSE(plat_FunctionNameOf("_ZN3Foo", name, sizeof name)); // cut short
    EXPECT_FALSE(plat_FunctionNameOf("_ZN22TooLongForTheBufferAtAllE", name, 8));
}

// Gives an empty string when the file cannot be opened, so a report that was not written shows up
// as a failed search.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Steps over each match by its full length, so overlapping matches are not counted. The text
// searched for must not be empty, or the loop would never move on.
size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size())
        n++;
    return n;
}

// Each test gets a directory of its own. It lasts for the whole test, so two crashes in one test
// write to the same log.
class CrashChild : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "h3crashXXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it needs a writable string.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        log = dir + "/error.log";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The directory and the handlers are set inside the child, so the test runner keeps its own
    // signal handling. The directory has to be set before body runs, since the report goes there.
    template <class F> ChildResult Crash(F body) {
        return RunInChild([&] {
            std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
            exit_Reset();
            dbg_InstallCrashHandlers();
            body();
        });
    }
    std::string dir, log;
};

// The pointer itself is volatile, so the compiler cannot assume that it is null and remove or
// replace the store.
int *volatile NullPointer = nullptr;

// The 2 is the distance to the store below, whose line the report must name; keep these lines
// together. The undefined-behaviour check is switched off there, so the store itself faults in a
// sanitizer build too.
const int NullStoreLine = __LINE__ + 2;
__attribute__((noipa, no_sanitize("undefined"))) void DereferenceNull() {
    *static_cast<volatile int *>(NullPointer) = 1;
}

// Depth counts up from 0 and does not meet -1 before the stack runs out. Being volatile, it keeps
// the compiler from treating the recursion as endless.
volatile int StopDepth = -1;

__attribute__((noipa)) int Recurse(int depth) {
    // The volatile padding uses up at least 512 bytes a level, and reading it after the call keeps
    // the recursion from being turned into a loop.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth == StopDepth) return 0;
    return Recurse(depth + 1) + pad[0];
}

[[noreturn]] __attribute__((noipa)) void Throw() {
    throw std::runtime_error("nobody catches this");
}
// An exception leaving a function that promised not to throw ends in std::terminate.
__attribute__((noipa)) void ThrowUncaught() noexcept {
    Throw();
}

TEST_F(CrashChild, NullDereferenceWritesTheReport) {
    ChildResult r = Crash(DereferenceNull);
    EXPECT_TRUE(r.Exited(255)) << r.status;
    std::string report = ReadFile(log);
    EXPECT_EQ(report.rfind("Excecution in WinMain() was stopped by an Access Violation\r\nUsername: ", 0), 0u)
        << report;
    // The fixed pieces are looked for one by one, because the names, memory figures and register
    // values between them change from run to run.
    for (const char *line :
         {"\r\nMachineName: ", "\r\nHalvorn 3 Release build 587\r\nError occurred at ", "\r\nModule: /",
          "test_core.\r\nSystem Memory Status:\r\nPercent of memory in use: ",
          "\r\nBytes of physical memory : ", "\r\nFree physical memory bytes  : ",
          "\r\nAvailable virtual memory : ", "\r\n\r\n\r\nModules:\r\n", "test_core,\taddr: 0x",
          "\r\nRegisters:\r\nRAX=", " CS=", " RIP=", " EFLGS=", "\r\nRBX=", "\r\nCall stack:\r\n",
          "DereferenceNull"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    // The first frame is the faulting store itself, with its line.
    EXPECT_NE(report.find("    (anonymous namespace)::DereferenceNull()  line " +
                          std::to_string(NullStoreLine) + "\r\n"),
              std::string::npos)
        << report;
    // Modules are listed once each, in address order, with size and time.
    EXPECT_EQ(Count(report, "test_core,\taddr: 0x"), 1u);
    EXPECT_NE(report.find("\tsize:"), std::string::npos);
    EXPECT_NE(report.find(std::string(80, '-') + "\r\n"), std::string::npos);
    EXPECT_NE(report.find("Excecution in WinMain() was stopped by an Access Violation"), std::string::npos);
    // The raw stack follows the dash line.
    size_t dashes = report.find(std::string(80, '-'));
    ASSERT_NE(dashes, std::string::npos);
    EXPECT_NE(report.find(": ", dashes), std::string::npos);
    EXPECT_NE(r.err.find("Error\nExcecution in WinMain() was stopped by an Access Violation"),
              std::string::npos)
        << r.err;

    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // Only the owner may read or write the log, which holds the user name and raw stack memory.
    // The mask strips the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second crash appends: the file is never cut.
    r = Crash(DereferenceNull);
    EXPECT_TRUE(r.Exited(255));
    report = ReadFile(log);
    EXPECT_EQ(Count(report, "Excecution in WinMain() was stopped by an Access Violation\r\n"), 2u);
}

// The hook faults in the middle of the report, after the memory status and before the module list.
// The second fault must kill the process with SIGSEGV, and what was written up to then must
// remain.
TEST_F(CrashChild, FaultInsideTheHandlerDoesNotLoop) {
    ChildResult r = Crash([] {
        dbg_SetCrashTestHook(DereferenceNull);
        DereferenceNull();
    });
    EXPECT_TRUE(r.Killed(SIGSEGV)) << r.status;
    std::string report = ReadFile(log);
    EXPECT_EQ(Count(report, "Excecution in"), 1u) << report;
    EXPECT_NE(report.find("Available virtual memory : "), std::string::npos);
    EXPECT_EQ(report.find("Modules:"), std::string::npos);
}

TEST_F(CrashChild, UncaughtExceptionAndAbort) {
    ChildResult r = Crash(ThrowUncaught);
    EXPECT_TRUE(r.Exited(255)) << r.status;
    // Both children write to the same log: the exception's report stands at the start and the
    // abort's is found further on.
    ChildResult a = Crash([] { std::abort(); });
    EXPECT_TRUE(a.Exited(255)) << a.status;
    std::string report = ReadFile(log);
    EXPECT_EQ(report.rfind("Excecution in WinMain() was stopped by a Microsoft C++ Exception\r\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("Excecution in WinMain() was stopped by Unknown exception type\r\n"),
              std::string::npos);
}

// A handler running on the exhausted stack would fault at once, so it needs a stack of its own to
// write even the first line.
TEST_F(CrashChild, StackOverflowIsReportedFromTheSpareStack) {
    ChildResult r = Crash([] { Recurse(0); });
    EXPECT_TRUE(r.Exited(255)) << r.status;
    std::string report = ReadFile(log);
    EXPECT_EQ(report.rfind("Excecution in WinMain() was stopped by a Stack Overflow\r\n", 0), 0u) << r.err;
    EXPECT_NE(report.find("Recurse"), std::string::npos);
}

TEST_F(CrashChild, UnwritableDirectoryStillEnds) {
    // Does not go through Crash, which would set a usable directory. With no log to write, the
    // message on the error output and the exit status must still come.
    ChildResult r = RunInChild([] {
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "/nonexistent/dir");
        dbg_InstallCrashHandlers();
        DereferenceNull();
    });
    EXPECT_TRUE(r.Exited(255)) << r.status;
    EXPECT_NE(r.err.find("was stopped by an Access Violation"), std::string::npos);
}

// A crash before start-up has found the data directory reports to the user's state directory, never into
// whatever directory the program was started from.
TEST_F(CrashChild, EarlyCrashReportsToTheStateDirectory) {
    std::string state = dir + "/state", work = dir + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ChildResult r = RunInChild([&] {
        BaseDirectory[0] = 0;
        // Status 3 fails the Exited(255) check, so a failed chdir cannot pass for a handled crash.
        if (chdir(work.c_str()) != 0) _exit(3);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        dbg_InstallCrashHandlers();
        DereferenceNull();
    });
    EXPECT_TRUE(r.Exited(255)) << r.status;
    // The test only names the state directory and does not create it, so the report has to make
    // both it and the halvorn3 directory inside.
    EXPECT_EQ(ReadFile(state + "/halvorn3/error.log").rfind("Excecution in WinMain() was stopped by", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(work));
}

} // namespace
