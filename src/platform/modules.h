// Run-time libraries, in place of LoadLibrary, FreeLibrary, GetProcAddress and the system's last
// error: ELF shared objects through dlopen and dlsym.
#pragma once

// Why the last call failed, in the kinds the loader distinguishes.
enum class PlatModuleError {
    None,
    NotALibrary,       // the file exists but is no loadable shared object for this machine
    DependencyMissing, // a library it needs was not found
    InitFailed,        // its own initialisation failed (ELF constructors cannot report this)
    Other,             // file or symbol not found, and everything else
};

// Loads the library at a path, resolving all its symbols now. Null on failure.
void *plat_ModuleOpen(const char *path);
bool plat_ModuleClose(void *module);
// Null on failure.
void *plat_ModuleSymbol(void *module, const char *name);
PlatModuleError plat_ModuleLastError();
// Whether code or data at an address belongs to the program itself, not to a library it loaded.
bool plat_AddressInProgram(const void *address);
void plat_ModuleClearError();

// The directory of the running program (from /proc/self/exe) into out; false, out empty, when it cannot
// be read or does not fit. Tests name another one (null: the program's own again).
bool plat_ProgramDirectory(char *out, int size);
void plat_SetProgramDirectory(const char *directory);
