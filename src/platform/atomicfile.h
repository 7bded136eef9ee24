// Files replaced whole, in place of writing over them: a fresh private file beside the old one, synced,
// then renamed over it, and the directory synced, so that a crash at any point leaves either the old file
// or the new one.
#pragma once

// Creates path as a new empty file of mode 0600 that cannot be a link; a file left there by a write that
// never finished is removed first. False when it cannot be made.
bool plat_CreateFreshFile(const char *path);
// Writes the file's data through to the disk.
bool plat_SyncFile(const char *path);
// Renames from over to and syncs the directory that holds them.
bool plat_ReplaceFile(const char *from, const char *to);
void plat_RemoveFile(const char *path);
