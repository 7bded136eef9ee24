// Loading run-time modules (renderer libraries, the vest module, script, game-type and connection
// modules): file names, symbol binding and one last-error code that callers read and clear.
#pragma once

#include <cstddef>

// The loaded library; empty (null) when nothing is loaded. Owned by the module that uses the library.
struct DllHandle {
    void *module = nullptr;
};

// Last-error codes.
enum : int {
    DLLERR_NONE = 0,
    DLLERR_INVALID_LIBRARY = 1,
    DLLERR_DEPENDENCY_MISSING = 2,
    DLLERR_INIT_FAILED = 3,
    DLLERR_NOT_LOADED = 4,
    DLLERR_NULL_HANDLE = 5,
    DLLERR_OTHER = 255,
};

// The loader's file name for a module name: directory and base name unchanged, an empty, ".dll" or
// ".so" extension becomes ".so" (modules are ELF shared objects), any other extension stays.
// False, with an empty result, when the name does not fit in resultSize.
bool dll_MakeFileName(const char *name, char *result, size_t resultSize);
// Loads the module at an absolute path (a bare name would search the library path and the working
// directory). On failure the handle is empty and a code is recorded. reserved is unused.
bool dll_Open(DllHandle *handle, const char *name, int reserved);
// Loads the module file of that name from the running program's own directory, never from elsewhere
// (the data directory can be filled by downloads). The name is a plain file name.
bool dll_OpenBesideProgram(DllHandle *handle, const char *fileName);
// Frees the library and empties the handle.
bool dll_Close(DllHandle *handle);
// paramBytes 255 looks up the plain name only; any other value (its low byte) first tries the
// decorated name "_name@bytes", then the plain name.
void *dll_LookupSymbol(DllHandle *handle, const char *name, int paramBytes);
// Returns the recorded code and resets it to 0.
int dll_TakeError();
