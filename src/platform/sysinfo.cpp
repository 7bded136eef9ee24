#include "platform/sysinfo.h"

#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

int sys_CreateNamedMutex(const char *name) {
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) dir = "/tmp";
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/%s-%d.mutex", dir, name, int(getuid())) >= int(sizeof path))
        return -1;
    return open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void sys_CloseNamedMutex(int handle) {
    if (handle >= 0) close(handle);
}
