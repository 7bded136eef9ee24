#include "platform/sysinfo.h"

#include <cerrno>
#include <climits>
#include <cpuid.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {
SysOsVersion OsAnswer;
SysDirectXKey DxAnswer;
bool MemoryOverridden = false;
SysMemoryStatus MemoryAnswer;
} // namespace

// "MemAvailable:" of /proc/meminfo in bytes, 0 when it cannot be read. Plain system calls and a buffer
// on the stack: the crash report asks for the memory status from a signal handler.
static uint64_t MemAvailableBytes() {
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    static const char key[] = "MemAvailable:";
    for (char *line = buf; *line;) {
        size_t k = 0;
        while (key[k] && line[k] == key[k])
            k++;
        if (!key[k]) {
            const char *p = line + k;
            while (*p == ' ')
                p++;
            uint64_t kb = 0;
            while (*p >= '0' && *p <= '9')
                kb = kb * 10 + uint64_t(*p++ - '0');
            return kb * 1024;
        }
        while (*line && *line != '\n')
            line++;
        if (*line) line++;
    }
    return 0;
}

const SysOsVersion &sys_OsVersion() {
    return OsAnswer;
}
const SysDirectXKey &sys_DirectXKey() {
    return DxAnswer;
}

SysMemoryStatus sys_MemoryStatus() {
    if (MemoryOverridden) return MemoryAnswer;
    SysMemoryStatus m;
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        m.totalPhysical = uint64_t(si.totalram) * si.mem_unit;
        m.availPhysical = uint64_t(si.freeram + si.bufferram) * si.mem_unit;
        m.availPageFile = uint64_t(si.freeswap) * si.mem_unit;
    }
    // Free memory leaves out the file cache the kernel gives back on demand, which on a busy machine is
    // most of it; the kernel's own estimate of what can be had counts it.
    if (uint64_t available = MemAvailableBytes()) m.availPhysical = available;
    return m;
}

void sys_SetOsVersion(const SysOsVersion &v) {
    OsAnswer = v;
}
void sys_SetDirectXKey(const SysDirectXKey &k) {
    DxAnswer = k;
}
void sys_SetMemoryStatus(const SysMemoryStatus &m) {
    MemoryAnswer = m;
    MemoryOverridden = true;
}
void sys_ResetAnswers() {
    OsAnswer = SysOsVersion{};
    DxAnswer = SysDirectXKey{};
    MemoryOverridden = false;
}

bool sys_CpuId(uint32_t leaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(leaf, 0, &a, &b, &c, &d)) {
        // Leaves above the maximum are refused by the helper; leaf 0 always answers.
        if (leaf != 0) return false;
    }
    regs[0] = a, regs[1] = b, regs[2] = c, regs[3] = d;
    return true;
#else
    (void)leaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
#endif
}

namespace {
// The lock files of the open mutexes, removed when they are closed; and the per-user directory made for
// them, removed once it is empty.
constexpr int MaxMutexes = 8;
struct MutexFile {
    int fd = -1;
    std::string path;
    std::string madeDir;
} Mutexes[MaxMutexes];

bool IsPrivateDirectory(const std::string &dir) {
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           !(st.st_mode & 077);
}
} // namespace

int sys_CreateNamedMutex(const char *name) {
    MutexFile *slot = nullptr;
    for (MutexFile &m : Mutexes)
        if (m.fd < 0) {
            slot = &m;
            break;
        }
    if (!slot || !name || !*name || std::strchr(name, '/')) return -1;
    std::string dir, made, path;
    bool perUser = false;
    int fd = -1;
    // Another copy of the program closing its lock removes the per-user directory when it is the last one
    // there; it can vanish between seeing it and opening the lock in it, so that is tried again.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        made.clear();
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && runtime[0] == '/' && IsPrivateDirectory(runtime)) {
            dir = runtime;
            perUser = false;
        } else {
            // The shared temporary directory is anyone's: the lock goes into a directory only this user can
            // enter, and one that someone else made or opened up is not used.
            const char *tmp = std::getenv("TMPDIR");
            dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/halvorn3-" + std::to_string(getuid());
            if (mkdir(dir.c_str(), 0700) == 0)
                made = dir;
            else if (errno != EEXIST)
                return -1;
            errno = 0;
            if (!IsPrivateDirectory(dir)) {
                if (errno == ENOENT) continue;
                return -1;
            }
            perUser = true;
        }
        path = dir + "/" + name + ".mutex";
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            int err = errno;
            if (!made.empty()) rmdir(made.c_str());
            if (!(perUser && err == ENOENT)) return -1;
        }
    }
    if (fd < 0) return -1;
    slot->fd = fd;
    slot->path = path;
    slot->madeDir = perUser ? dir : "";
    return fd;
}

void sys_CloseNamedMutex(int handle) {
    if (handle < 0) return;
    for (MutexFile &m : Mutexes)
        if (m.fd == handle) {
            unlink(m.path.c_str());
            // Another copy of the program may still keep its lock there: then the directory stays.
            if (!m.madeDir.empty()) rmdir(m.madeDir.c_str());
            m = MutexFile{};
            break;
        }
    close(handle);
}

namespace {
bool IsZombie(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return false;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The state follows the command name, which is in parentheses and may itself hold them.
    const char *paren = std::strrchr(buf, ')');
    return paren && paren[1] == ' ' && paren[2] == 'Z';
}

} // namespace

bool sys_ProcessRuns(uint32_t id) {
    // 0 and values beyond the pid range would address process groups, not a process.
    if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return false;
    pid_t pid = static_cast<pid_t>(id);
    if (kill(pid, 0) == 0) return !IsZombie(pid);
    // A process of another user still runs.
    return errno == EPERM;
}
