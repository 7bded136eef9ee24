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

const SysOsVersion &sys_OsVersion() { return OsAnswer; }
const SysDirectXKey &sys_DirectXKey() { return DxAnswer; }

SysMemoryStatus sys_MemoryStatus() {
    if (MemoryOverridden)
        return MemoryAnswer;
    SysMemoryStatus m;
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        m.totalPhysical = uint64_t(si.totalram) * si.mem_unit;
        m.availPhysical = uint64_t(si.freeram + si.bufferram) * si.mem_unit;
        m.availPageFile = uint64_t(si.freeswap) * si.mem_unit;
    }
    return m;
}

void sys_SetOsVersion(const SysOsVersion &v) { OsAnswer = v; }
void sys_SetDirectXKey(const SysDirectXKey &k) { DxAnswer = k; }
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
        if (leaf != 0)
            return false;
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
    if (!dir || !*dir)
        dir = "/tmp";
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/%s-%d.mutex", dir, name, int(getuid())) >= int(sizeof path))
        return -1;
    return open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void sys_CloseNamedMutex(int handle) {
    if (handle >= 0)
        close(handle);
}
