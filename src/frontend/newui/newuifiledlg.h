// The file selection dialog's listing: a directory's subdirectories as " [name]" entries and the files that
// match one or more wildcards, in one list sorted without regard to case. On Linux "/" separates, and the
// list of drives (the parent of "/") holds "/" alone.
#pragma once

class newuiArtList;

// Whether a list entry names a directory: it begins with " [" and ends with "]".
bool newui_IsDirEntry(const char *entry);
// Refills the list for a directory, the drive list for the empty one. A directory that cannot be entered
// leaves the list empty after telling the player so.
void newui_FileDialogList(newuiArtList *list, const char *directory, const char *wildcards);
// The name inside a directory entry (at most size - 1 characters); false for a file entry.
bool newui_DirEntryName(const char *entry, char *name, int size);
// The dialog's moves between directories, on "/" paths with "." and ".." worked away: the parent of a
// directory (of "/" the drive list, the empty text, which is its own parent), and the directory reached by
// entering a name from one (from the drive list, the drive's root). False when the result does not fit.
bool newui_FileDialogParent(const char *directory, char *out, int size);
bool newui_FileDialogEnter(const char *directory, const char *name, char *out, int size);

// The modal dialog: the player picks a file. The path (at least 261 bytes) gives the starting directory and
// receives the chosen file's path; the wildcards are one pattern or several separated by ";"; flags bit 0:
// the file must exist. False when cancelled (or given no path, title or wildcards).
bool newui_FileDialog(bool saveMode, char *path, const char *title, const char *wildcards, int flags);
// Run when the list's selection moves: a file entry is shown in the path field.
void newui_FileDialogSelect(int index);
// The busy note shown while a directory is read.
void newui_BusyPopup(bool on);
bool newui_BusyPopupShown();
// Forgets the directory of the last file chosen.
void newui_FileDialogForget();
