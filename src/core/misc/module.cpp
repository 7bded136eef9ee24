/*
 * Loads shared libraries through the platform layer and binds their symbols. dll_Open turns the
 * module name into a loader path and fills the handle, dll_LookupSymbol needs that filled handle,
 * and dll_Close empties it. Failures in these three leave a code in one shared variable; a later
 * success does not clear it, so it stays until dll_TakeError reads it or another failure replaces
 * it.
 */
#include "core/misc/module.h"

#include <strings.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "platform/modules.h"

namespace {
int lastError = DLLERR_NONE;

// Called right after a platform module call has failed, to turn the platform's reason into one of
// the DLLERR codes.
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

// The result must not share the name's buffer, because its first byte is cleared before the name
// is read.
bool dll_MakeFileName(const char *name, char *result, size_t resultSize) {
    if (resultSize == 0) return false;
    result[0] = 0;
    // TODO: split and join with ddio_SplitFullPath and ddio_JoinPath once the path layer is in; the
    // result is the same, since only the extension changes.
    const char *base = name;
    // The dot is searched for after the last separator only, so "/a.b/x" has no extension and
    // becomes "/a.b/x.so".
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\') base = c + 1;
    const char *dot = std::strrchr(base, '.');
    size_t stem = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    const char *ext = dot ? dot : "";
    if (!*ext || strcasecmp(ext, ".dll") == 0 || strcasecmp(ext, ".so") == 0) ext = ".so";
    // For "/a.b/x.dll" the stem is 6 characters, so 6 + 3 + 1 = 10 bytes are needed, terminator
    // included.
    size_t need = stem + std::strlen(ext) + 1;
    if (need > resultSize) return false;
    std::memcpy(result, name, stem);
    std::strcpy(result + stem, ext);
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
    char path[260];
    if (!dll_MakeFileName(name, path, sizeof path) || path[0] != '/') {
        lastError = DLLERR_OTHER;
        return false;
    }
    handle->module = plat_ModuleOpen(path);
    if (!handle->module) {
        recordSystemError();
        return false;
    }
    return true;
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
    // Emptied even when closing failed, so the same library is not closed twice through this
    // handle.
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
    // Only the low byte counts: -1 becomes 255 and skips the decorated name, while 8 with "Init"
    // tries "_Init@8" first.
    int bytes = paramBytes & 0xFF;
    if (bytes != 255) {
        // Names decorated the way 32-bit stdcall exports are; kept so that a module built that way
        // binds, though no ELF toolchain of ours produces them.
        char decorated[300];
        // A decorated name that would be cut is not looked up, as it could match another symbol. A
        // miss here records no error, since the plain name is still to be tried.
        if (std::snprintf(decorated, sizeof decorated, "_%s@%d", name, bytes) <
            static_cast<int>(sizeof decorated))
            if (void *address = plat_ModuleSymbol(handle->module, decorated)) return address;
    }
    void *address = plat_ModuleSymbol(handle->module, name);
    if (!address) recordSystemError();
    return address;
}

int dll_TakeError() {
    plat_ModuleClearError();
    int code = lastError;
    lastError = DLLERR_NONE;
    return code;
}
