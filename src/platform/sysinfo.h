// Stands in for the Windows version query, the DirectX registry key, the processor identification,
// the memory status and the named mutex. Answers as a supported machine does: the Windows NT family
// 5.1 with DirectX 6. Tests replace the answers.
#pragma once

#include <cstdint>
#include <string>

struct SysOsVersion {
    bool queryOk = true;
    int platform = 2; // 1 Windows 95/98, 2 Windows NT, anything else unknown
    int major = 5, minor = 1;
    uint32_t build = 2600;
    std::string servicePack = "Service Pack 2";
};

// The read-only key "Software\Microsoft\DirectX" of the machine.
struct SysDirectXKey {
    bool present = true;
    bool hasVersion = true;
    std::string version = "4.06.02.0436";
    bool hasInstalledVersion = true;
    uint32_t installedVersion = 6;
};

struct SysMemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availPhysical = 0;
    uint64_t availPageFile = 0;
};

const SysOsVersion &sys_OsVersion();
const SysDirectXKey &sys_DirectXKey();
// Reads sysinfo(2), with the available memory from /proc/meminfo, unless a test set the answer.
SysMemoryStatus sys_MemoryStatus();

void sys_SetOsVersion(const SysOsVersion &v);
void sys_SetDirectXKey(const SysDirectXKey &k);
void sys_SetMemoryStatus(const SysMemoryStatus &m);
// Back to the machine's own answers.
void sys_ResetAnswers();

// The processor identification instruction: false when it cannot run on this machine.
bool sys_CpuId(uint32_t leaf, uint32_t regs[4]);

// A named mutex: the lock file "<name>.mutex" in the user's runtime directory ($XDG_RUNTIME_DIR), else in
// "halvorn3-<uid>" (mode 0700, this user's own) under the temporary directory. Returns a handle (>= 0) or
// -1. An existing one is opened, not refused. Closing removes the file, and the per-user directory
// when nothing else is left in it.
int sys_CreateNamedMutex(const char *name);
// The process of that id runs (one of another user too; a zombie does not).
bool sys_ProcessRuns(uint32_t id);
void sys_CloseNamedMutex(int handle);
