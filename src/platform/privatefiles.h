// Private copies of run-time libraries, in place of the Windows temporary-file calls: a directory only
// this user can enter, files created there that cannot already exist or be links, and the checks a
// library file passes before it is loaded.
#pragma once

#include <cstddef>

// Makes "<base>/<prefix>-<pid>-XXXXXX" with mode 0700; false when it cannot be made or does not fit.
bool plat_MakePrivateDir(const char *base, const char *prefix, char *out, int size);
// Removes the directories "<prefix>-<pid>-*" under base whose process no longer runs, with the files in
// them: what a crashed run left behind. Directories of running processes stay.
void plat_RemoveLeftoverDirs(const char *base, const char *prefix);
// Removes an empty directory.
bool plat_RemoveDir(const char *path);
// Creates a new file at path with mode 0600 and writes the bytes to it in full; false (and no file left)
// when the file exists already, is a link, or a write fails.
bool plat_WritePrivateFile(const char *path, const void *data, size_t length);
// True when path, not followed through a link, is a regular file that is a 64-bit shared object for this
// machine; with length >= 0 it must also have that length and belong to this user.
bool plat_IsLoadableLibrary(const char *path, long length);
// The absolute path of an existing file with every link, "." and ".." resolved; false when it cannot be
// found or does not fit.
bool plat_CanonicalPath(const char *path, char *out, size_t size);
