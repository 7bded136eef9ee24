// Files, directories, path texts, listings and directory lock files over POSIX.
//
// The engine's paths use the backslash as separator and hold at most DDIO_MAX_PATH characters with the
// terminating zero; a slash is accepted wherever a separator is. Paths handed to the system go through
// ddio_SystemPath, which turns separators into slashes and finds each name on disk whatever its case.
// Paths this layer gives back (working directory, full directory paths, temporary names) use backslashes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

constexpr int DDIO_MAX_PATH = 260;

// Directories and files ------------------------------------------------------------------------------
bool ddio_MakeDir(const char *path);
// Writes the working directory into buffer (at most size characters, zero included); returns its length,
// 0 when it does not fit.
int ddio_CurrentDir(char *buffer, int size);
bool ddio_ChangeDir(const char *path);
bool ddio_DirExists(const char *path);
// The full path of a directory into out (DDIO_MAX_PATH characters); false, out untouched, when the
// directory cannot be entered or its full path does not fit.
bool ddio_FullDirPath(char *out, const char *path);
bool ddio_RemoveFile(const char *path);
int ddio_FileLength(FILE *stream);
// False only when both files exist with equal sizes and equal modification times.
bool ddio_StatDiffers(const char *first, const char *second);
// Gives destination the access and modification times of source; two tries, 500 ms apart.
void ddio_CopyTimes(const char *destination, const char *source);
// Creates a new empty file "<first three characters of prefix><hex>.tmp" in directory (mode 0600) and
// writes its full name to out (DDIO_MAX_PATH characters).
bool ddio_TempFileName(const char *directory, const char *prefix, char *out);

// Path texts -------------------------------------------------------------------------------------------
// Each output may be null; each takes at most DDIO_MAX_PATH characters.
void ddio_SplitFullPath(const char *path, char *directory, char *name, char *extension);
// out (DDIO_MAX_PATH characters) = base, then each part after a separator; the list ends with a null.
// An empty base gets no separator in front of the first part. Returns 0, or -1 with out emptied when the
// result would not fit.
int ddio_JoinPath(char *out, const char *base, const char *part, ...) __attribute__((sentinel));
// The path with "." and ".." worked away (out holds DDIO_MAX_PATH characters).
void ddio_CleanPath(char *out, const char *path);
bool ddio_ParentPath(char *out, const char *path);
// out (3 characters) = the leading drive letter and colon, or the empty text.
void ddio_DriveOfPath(const char *path, char *out);

// Listing ----------------------------------------------------------------------------------------------
// name receives DDIO_MAX_PATH characters at most. Matching ignores case; "." and ".." are listed.
bool ddio_ListFirst(const char *wildcard, char *name);
bool ddio_ListNext(char *name);
void ddio_ListEnd();

// Drives and volumes: the mounted file systems (platform/volumes.h), each drive's root its mount point.
// The mount table, the label links and sysfs are read at each call: a disc can be mounted while the game
// asks for it.
// Where the volumes are read from (tests give their own); null gives the system's own.
void ddio_SetVolumeSources(const char *mountTable, const char *labelDirectory, const char *blockDirectory);
// Stores up to max heap texts, each a drive's root (the caller frees them); returns how many.
int ddio_ListDrives(char **drives, int max);
// The root, with a separator after it, of the first removable volume (a disc, in the mount table's order)
// whose label equals volume without regard to case; null when none matches. Fixed and network volumes do
// not count. The text is overwritten by the next call.
const char *ddio_VolumeDrive(const char *volume);

// Directory lock files: a ".lock" file holding "LOCK" and the owner's process id.
// 3 ours, 2 stale (removed), 1 none, 0 held by a running process, -1 directory cannot be entered,
// -2 not a lock file or unreadable, -3 cannot be created or deleted.
int ddio_ProbeDirLock(const char *directory);
int ddio_LockDir(const char *directory);
int ddio_UnlockDir(const char *directory);

// The system form of an engine path: slashes for separators, each existing name in the case it has on
// disk (the first match when several differ only in case; an exact match wins). Names that do not exist
// stay as given. Directory listings are cached; a cached listing is trusted while the directory's
// modification time is unchanged. False when the result does not fit in size. mayExist, when given, is
// set false when the listings show that the path does not exist, so a miss costs no open.
bool ddio_SystemPath(char *out, size_t size, const char *path, bool *mayExist = nullptr);
