/*
 * Loads shared libraries by absolute path or from the program's own directory, and binds their
 * symbols. Both ways of opening end in dll_Open, which builds the file name with dll_MakeFileName,
 * converts it to a system path and fills the handle. dll_LookupSymbol needs that filled handle and
 * dll_Close empties it. Opening, closing and lookup record a failure in one shared code, which a
 * later success leaves in place until dll_TakeError fetches it.
 */
#include "core/modules/module.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/ddio/winfile.h"
#include "platform/modules.h"

namespace {
int lastError = DLLERR_NONE;

// Relies on being called straight after the failed platform call whose reason it translates.
void recordSystemError() {
    switch (plat_ModuleLastError()) {
    case PlatModuleError::NotALibrary:
        lastError = DLLERR_INVALID_LIBRARY;
        break;
    case PlatModuleError::DependencyMissing:
        lastError = DLLERR_DEPENDENCY_MISSING;
        break;
    case PlatModuleError::InitFailed:
        lastError = DLLERR_INIT_FAILED;
        break;
    default:
        lastError = DLLERR_OTHER;
        break;
    }
}
} // namespace

// Works by splitting the name, settling the extension and joining the parts again. The result must
// not share the name's buffer, since its first byte is cleared before the name is read.
bool dll_MakeFileName(const char *name, char *result, size_t resultSize) {
    if (resultSize == 0) return false;
    result[0] = 0;
    // The split would silently cut a longer name into the name of some other file.
    if (std::strlen(name) >= DDIO_MAX_PATH) return false;
    char directory[DDIO_MAX_PATH], base[DDIO_MAX_PATH], ext[DDIO_MAX_PATH], file[DDIO_MAX_PATH];
    ddio_SplitFullPath(name, directory, base, ext);
    if (!ext[0] || strcasecmp(ext, ".dll") == 0 || strcasecmp(ext, ".so") == 0) std::strcpy(ext, ".so");
    char joined[DDIO_MAX_PATH];
    // Base and extension can each fit alone yet be too long together, and a cut name could belong
    // to another file. The last test leaves room for the terminator: a joined path of 10
    // characters needs a resultSize of at least 11.
    if (std::snprintf(file, sizeof file, "%s%s", base, ext) >= static_cast<int>(sizeof file) ||
        ddio_JoinPath(joined, directory, file, nullptr) != 0 || std::strlen(joined) >= resultSize)
        return false;
    std::strcpy(result, joined);
    return true;
}

bool dll_Open(DllHandle *handle, const char *name, int /*reserved*/) {
    if (!name) {
        lastError = DLLERR_OTHER;
        return false;
    }
    if (!handle) {
        lastError = DLLERR_NULL_HANDLE;
        return false;
    }
    handle->module = nullptr;
    char path[DDIO_MAX_PATH], system[DDIO_MAX_PATH];
    // Either separator may start the path, because ddio_SystemPath converts it before the loader
    // sees it. A relative name stops here and never reaches the loader.
    if (!dll_MakeFileName(name, path, sizeof path) || (path[0] != '/' && path[0] != '\\') ||
        !ddio_SystemPath(system, sizeof system, path)) {
        lastError = DLLERR_OTHER;
        return false;
    }
    handle->module = plat_ModuleOpen(system);
    if (!handle->module) {
        recordSystemError();
        return false;
    }
    return true;
}

bool dll_OpenBesideProgram(DllHandle *handle, const char *fileName) {
    char directory[DDIO_MAX_PATH], path[DDIO_MAX_PATH];
    // A separator of either kind is refused, since with one the name could lead into another
    // directory. The null test must come first, as strchr needs a string.
    if (!fileName || std::strchr(fileName, '/') || std::strchr(fileName, '\\') ||
        !plat_ProgramDirectory(directory, sizeof directory) ||
        ddio_JoinPath(path, directory, fileName, nullptr) != 0) {
        // dll_Open, which otherwise empties the handle, is not reached on this path.
        if (handle) handle->module = nullptr;
        lastError = DLLERR_OTHER;
        return false;
    }
    return dll_Open(handle, path, 0);
}

bool dll_Close(DllHandle *handle) {
    if (!handle) {
        lastError = DLLERR_NULL_HANDLE;
        return false;
    }
    if (!handle->module) {
        lastError = DLLERR_OTHER;
        return false;
    }
    bool ok = plat_ModuleClose(handle->module);
    // Emptied whether or not closing succeeded, so a second dll_Close reports DLLERR_OTHER instead
    // of closing the library again.
    handle->module = nullptr;
    if (!ok) recordSystemError();
    return ok;
}

void *dll_LookupSymbol(DllHandle *handle, const char *name, int paramBytes) {
    if (!handle) {
        lastError = DLLERR_NULL_HANDLE;
        return nullptr;
    }
    if (!name) {
        lastError = DLLERR_OTHER;
        return nullptr;
    }
    if (!handle->module) {
        lastError = DLLERR_NOT_LOADED;
        return nullptr;
    }
    // Only the low byte counts: 256 becomes 0 and tries "_name@0", while -1 becomes 255 and goes
    // straight to the plain name.
    int bytes = paramBytes & 0xFF;
    if (bytes != 255) {
        // Names decorated the way 32-bit stdcall exports are; kept so that a module built that way
        // binds, though no ELF toolchain of ours produces them.
        char decorated[300];
        if (std::snprintf(decorated, sizeof decorated, "_%s@%d", name, bytes) <
            static_cast<int>(sizeof decorated))
            if (void *address = plat_ModuleSymbol(handle->module, decorated)) return address;
    }
    void *address = plat_ModuleSymbol(handle->module, name);
    if (!address) recordSystemError();
    return address;
}

// Reading also resets, so a second call without a new failure in between returns DLLERR_NONE.
int dll_TakeError() {
    plat_ModuleClearError();
    int code = lastError;
    lastError = DLLERR_NONE;
    return code;
}
