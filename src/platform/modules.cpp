/*
 * Wraps dlopen, dlsym and dlclose behind one failure kind kept for the whole process, and finds
 * the directory the program runs from. The open, close and symbol calls set that kind when they
 * fail and leave it alone when they succeed, so it tells of the latest failure until
 * plat_ModuleClearError resets it. The directory lookup stands apart: it returns the path stored
 * by plat_SetProgramDirectory if there is one, and otherwise works from the link /proc/self/exe.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {
PlatModuleError lastError = PlatModuleError::None;

bool startsAsElf(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[4] = {};
    bool elf = read(fd, magic, 4) == 4 && std::memcmp(magic,
                                                      "\x7f"
                                                      "ELF",
                                                      4) == 0;
    close(fd);
    return elf;
}

// dlopen answers only with a message; the kind is read from what is on disk and from the message's
// fixed wording.
PlatModuleError classifyOpenFailure(const char *path, const char *message) {
    if (access(path, F_OK) != 0) return PlatModuleError::Other;
    if (!startsAsElf(path)) return PlatModuleError::NotALibrary;
    // By now the file itself has been opened and read, so this wording is taken to be about
    // another library it depends on.
    if (message && std::strstr(message, "cannot open shared object file"))
        return PlatModuleError::DependencyMissing;
    if (message && (std::strstr(message, "ELF") || std::strstr(message, "file too short")))
        return PlatModuleError::NotALibrary;
    return PlatModuleError::Other;
}
} // namespace

void *plat_ModuleOpen(const char *path) {
    // Drops any earlier message, so that the one read after a failure belongs to this dlopen.
    dlerror();
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) lastError = classifyOpenFailure(path, dlerror());
    return module;
}

bool plat_ModuleClose(void *module) {
    if (dlclose(module) == 0) return true;
    lastError = PlatModuleError::Other;
    return false;
}

bool plat_AddressInProgram(const void *address) {
    Dl_info of{}, own{};
    // dladdr gives the base address of the loaded object that holds an address; this function's
    // own address supplies the program's base to compare with.
    if (!address || !dladdr(address, &of) || !dladdr(reinterpret_cast<void *>(&plat_AddressInProgram), &own))
        return false;
    return of.dli_fbase == own.dli_fbase;
}

void *plat_ModuleSymbol(void *module, const char *name) {
    dlerror();
    void *address = dlsym(module, name);
    if (!address) lastError = PlatModuleError::Other;
    return address;
}

PlatModuleError plat_ModuleLastError() {
    return lastError;
}

void plat_ModuleClearError() {
    lastError = PlatModuleError::None;
}

namespace {
char ProgramDirectoryOverride[4096];
bool Overridden = false;
} // namespace

bool plat_ProgramDirectory(char *out, int size) {
    if (!out || size <= 0) return false;
    out[0] = 0;
    char exe[4096];
    size_t n;
    if (Overridden) {
        n = std::strlen(ProgramDirectoryOverride);
        std::memcpy(exe, ProgramDirectoryOverride, n + 1);
    } else {
        ssize_t got = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (got <= 0) return false;
        exe[got] = 0;
        // Cuts off the file name: "/opt/game/run" becomes "/opt/game", while "/run" keeps its
        // slash and becomes "/".
        char *slash = std::strrchr(exe, '/');
        if (!slash) return false;
        *(slash == exe ? slash + 1 : slash) = 0;
        n = std::strlen(exe);
    }
    if (n == 0 || n >= size_t(size)) return false;
    std::memcpy(out, exe, n + 1);
    return true;
}

void plat_SetProgramDirectory(const char *directory) {
    Overridden = directory != nullptr && std::strlen(directory) < sizeof ProgramDirectoryOverride;
    if (Overridden) std::strcpy(ProgramDirectoryOverride, directory);
}
