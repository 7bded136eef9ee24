// The file layer: every file the program reads or writes, from disk or from a HOG2 archive member.
//
// A name without a directory part is looked for in the search directories (those with an extension
// list first), then in the mounted archives, newest first. Names may use backslashes and any case.
// Values are read and written little-endian. A short read or a failed write throws a pointer to the
// one cfile_error record, which the next error overwrites.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vector3;
struct Matrix3;

struct CFILE {
    char *name;     // a heap copy for a plain file; for a member, its name in the archive's directory
    FILE *file;     // for a member, a stream on the whole archive
    int lib_handle; // -1 for a plain file, else the archive's handle
    int size;       // bytes in the file or member (0 for a file opened for writing)
    int lib_offset; // where a member's bytes begin in its archive; 0 for a plain file
    int position;   // offset from the start of the file or member
    int flags;
};

enum : int { CF_TEXT = 1, CF_WRITING = 2 };

enum : int { CFE_READING = 1, CFE_WRITING = 2 };

struct cfile_error {
    int read_write;
    char message[256];
    CFILE *file;
};

// The game's data directory, and the temporary directory under it, as start-up set them.
extern char BaseDirectory[260];
extern char TempDirectory[260];

constexpr int CF_MAX_SEARCH_DIRS = 100;
constexpr int CF_MAX_EXTENSIONS = 100;

// Opening and closing --------------------------------------------------------------------------------
// Adds a directory, optionally with extensions (without their dot) it alone is searched for; the list
// ends with a null. False, nothing added, when the directory cannot be entered, its path has 260 or more
// characters, or a table would overflow.
bool cfile_AddSearchDir(const char *directory, ...) __attribute__((sentinel));
// Forgets every search directory (tests).
void cfile_ClearSearchDirs();
// mode: "r"/"rb" binary read, "rt" text read, "wb" binary write, "wt" text write, "wa" text append.
CFILE *cfile_OpenFile(const char *name, const char *mode);
void cfile_CloseFile(CFILE *file);
// 0 not found, 1 a plain file (or one that exists but may not be read), 2 an archive member.
int cfile_Exists(const char *name);

// Reading ----------------------------------------------------------------------------------------------
int cfile_ReadBlock(void *buffer, int count, CFILE *file);
int32_t cfile_ReadInt32(CFILE *file);
int16_t cfile_ReadInt16(CFILE *file);
float cfile_ReadFloat32(CFILE *file);
double cfile_ReadFloat64(CFILE *file);
int cfile_ReadInt8(CFILE *file);
// The next byte 0..255, or -1 at the end or on a failed read. Text mode reads CR LF and a lone CR as 10.
int cfile_GetChar(CFILE *file);
// Reads up to a zero byte (binary mode) or byte 10 (text mode), storing at most size - 1 bytes; returns
// the bytes read before the terminator, or -1 when size is 0.
int cfile_ReadLine(char *buffer, int size, CFILE *file);

// Writing (files opened with "w") ---------------------------------------------------------------------
int cfile_WriteBlock(const void *buffer, int count, CFILE *file);
void cfile_WriteInt32(CFILE *file, int32_t value);
void cfile_WriteInt16(CFILE *file, int16_t value);
void cfile_WriteFloat64(CFILE *file, double value);
// A 32-bit float goes out as its bit pattern through the 4-byte writer.
void cfile_WriteFloat32(CFILE *file, float value);
void cfile_WriteInt8(CFILE *file, int value);
// x, y, z as 32-bit floats; a matrix as its right, up and forward rows.
void cfile_WriteVector(CFILE *file, const Vector3 &value);
void cfile_WriteMatrix(CFILE *file, const Matrix3 &value);
// Writes the text and then byte 10 (text mode) or a zero byte; returns the text's length + 1.
int cfile_WriteLine(CFILE *file, const char *text);
int cfile_Printf(CFILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Position ---------------------------------------------------------------------------------------------
int cfile_Length(CFILE *file);
int cfile_Position(CFILE *file);
bool cfile_AtEnd(CFILE *file);
// origin 0 start, 1 position, 2 length. 0 on success, -1 when the stream cannot move there (or a member
// would leave its bounds), 1 for another origin.
int cfile_Seek(CFILE *file, int offset, int origin);
void cfile_SeekStart(CFILE *file);

// Whole files -----------------------------------------------------------------------------------------
bool cfile_CopyTo(const char *destination, const char *source, bool copyTimes);
void cfile_CopyFileTimes(const char *destination, const char *source);
bool cfile_FilesDiffer(const char *first, const char *second);
// CRC-32 (IEEE, reflected) from the current position to the end.
int cfile_Crc32Open(CFILE *file);
// The same over a whole file; -1 when it cannot be opened.
int cfile_Crc32OfFile(const char *name);

// Archives (HOG2) ----------------------------------------------------------------------------------------
// Returns the archive's handle (1, 2, ... never reused), or 0 when it cannot be mounted.
int cfile_MountArchive(const char *path);
void cfile_UnmountArchive(int handle);
CFILE *cfile_OpenInArchive(const char *name, int handle);
// Lists the members of one archive that match a plain name or a wildcard pattern; name receives up to
// 36 characters.
bool cfile_ArchiveFindFirst(int handle, const char *pattern, char *name);
bool cfile_ArchiveFindNext(char *name);
void cfile_ArchiveFindEnd();
bool cfile_IsInArchiveDir(const char *member, const char *archivePath);

struct HogHeader {
    int32_t count;
    int32_t first_offset;
};
struct HogEntry {
    char name[36];
    uint32_t flags;
    int32_t length;
    uint32_t timestamp;
};
bool cfile_ReadArchiveHeader(FILE *stream, HogHeader *header);
bool cfile_ReadArchiveEntry(FILE *stream, HogEntry *entry);
