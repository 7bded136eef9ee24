// Stands in for the registry: a tree of keys and sub-keys holding named values (4-byte numbers, texts
// and byte blocks). Everything below the machine root lives in one text file,
// $XDG_CONFIG_HOME/halvorn3/settings.txt (else ~/.config/halvorn3/), that a person can read and edit:
//
//   [SOFTWARE\Kestrom\Halvorn3]
//   "PreferredRenderer"=dword:00000002
//   "Default_pilot"="Blake"
//   "Blob"=hex:01,02,ff
//
// A text is written in quotes without its terminating zero; bytes below 32, the quote and the backslash
// are escaped (\\ \" \n \r \t \xHH). A text that does not end in a zero is written hex(1):..., a number
// that is not 4 bytes long hex(4):.... Key and value names are matched without regard to case.
//
// The file is read on first use and written back whole, atomically (temporary file, fsync, rename),
// keeping the person's comments (";" or "#"), blank lines and lines it cannot read where they stand;
// a new value goes after the last value of its key, a new key at the end. It is written after every
// change, as the registry keeps a value once it is set. A change that could not be written
// is tried again with the next one, on settings_Flush and at exit. The first failure is said on stderr,
// the log; one that remains at exit is said there again and in a message box, since the changes are
// then lost. The read-only system key
// "Software\Microsoft\DirectX" answers as a supported machine does (platform/sysinfo.h).
// Tests switch to an in-memory store that never touches a file.
#pragma once

#include <cstdint>

enum SettingsValueType : int {
    SETTINGS_NONE = 0,
    SETTINGS_TEXT = 1,
    SETTINGS_BYTES = 3,
    SETTINGS_NUMBER = 4
};

// A key handle; -1 is none. The machine root is always open.
using SettingsKey = int;
constexpr SettingsKey SETTINGS_NO_KEY = -1;
constexpr SettingsKey SETTINGS_MACHINE_ROOT = 0;

// Opens an existing key below a parent (an empty path opens the parent again, as a new handle).
SettingsKey settings_OpenKey(SettingsKey parent, const char *path);
// Opens a key below a parent, creating it and every missing key above it. -1 for a read-only tree.
SettingsKey settings_CreateKey(SettingsKey parent, const char *path);
// Closes a handle.
void settings_CloseKey(SettingsKey key);

// Reads a value. The size is the buffer's size on entry and the value's size on return. With no buffer,
// or one too small, only the size and type are given and the result is false when a buffer was too
// small. False also when the key or value is absent.
bool settings_QueryValue(SettingsKey key, const char *name, SettingsValueType *type, void *data,
                         uint32_t *size);
// Stores a value of a type; false for a read-only key, a bad handle, or when the file cannot be written
// (the value is kept in memory all the same).
bool settings_SetValue(SettingsKey key, const char *name, SettingsValueType type, const void *data,
                       uint32_t size);
// Removes a value; false when absent.
bool settings_DeleteValue(SettingsKey key, const char *name);

// Writes pending changes to the file now. False when the write failed (the old file is then kept).
bool settings_Flush();
// The program's registry of exit handlers, which is given the last flush (and its report of a failure)
// once, when the file is first read.
void settings_SetExitRegistry(bool (*registerAtExit)(void (*handler)()));

// The logged-in user's name. The size is the buffer's size on entry; on return the name's length with
// its terminating zero (also when the buffer was too small and the result false).
bool settings_UserName(char *buffer, uint32_t *size);

// Where the settings live. The default is the file in the user's configuration directory.
// settings_UseMemoryStore forgets everything and keeps values in memory only (tests);
// settings_UseFile forgets what was loaded and uses the given file (null: the default location).
// Both close every open handle but the machine root; the last flush is given to the exit registry again
// when the store is next read.
void settings_UseMemoryStore();
void settings_UseFile(const char *path);
// The file in use; empty for the in-memory store or when no configuration directory can be found.
const char *settings_FilePath();
