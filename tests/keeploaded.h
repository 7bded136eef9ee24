// Libraries a test's video system loads and unloads again (the OpenGL driver, the X and D-Bus clients) keep
// blocks to the end of the process; the leak checker reports those at exit against a library no longer
// there, so they could not be told from ours. Kept loaded, their allocations carry the library's name, which
// the suppression file names.
#pragma once

#include <dlfcn.h>
#include <link.h>

inline int KeepLibraryLoaded(dl_phdr_info *info, size_t, void *) {
    if (info->dlpi_name && info->dlpi_name[0])
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// Every library loaded now stays loaded until the process ends.
inline void KeepLoadedLibraries() {
    dl_iterate_phdr(KeepLibraryLoaded, nullptr);
}
