/*
 * Reads and writes files through one CFILE handle, whether the bytes lie in a system file or in an
 * archive member. cfile_OpenFile chooses the source from the registered search directories and the
 * archives, so directories must be added before names without a path can be found there.
 * Multi-byte numbers pass through the block calls as little-endian bytes, and position and size
 * count from the file's own start. A failed open gives null, while a failed read or write throws
 * the address of a shared error record.
 */
#include "core/cfile/cfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>

#include "core/cfile/hog.h"
#include "core/ddio/winfile.h"
#include "core/math/vecmat.h"
#include "core/mem/mem.h"

char BaseDirectory[260];
char TempDirectory[260];

namespace {

struct SearchDir {
    char path[DDIO_MAX_PATH];
    // True for a directory tried only for its listed extensions; false makes it a fallback for
    // names without a path.
    bool hasExtensions;
};
struct ExtensionEntry {
    char extension[257];
    // An index into SearchDirs, which is why both tables are cleared together.
    int dir;
};

SearchDir SearchDirs[CF_MAX_SEARCH_DIRS];
int NumSearchDirs = 0;
ExtensionEntry Extensions[CF_MAX_EXTENSIONS];
int NumExtensions = 0;

// Whether the last failed system open was refused for lack of rights.
bool LastOpenDenied = false;

// The one record behind every throw here. Handlers catch a pointer to it and free nothing, but the
// next error overwrites it, so whatever is needed later must be copied out.
cfile_error ErrorRecord;

[[noreturn]] void raise(CFILE *file, int kind, const char *message) {
    ErrorRecord.read_write = kind;
    ErrorRecord.file = file;
    std::snprintf(ErrorRecord.message, sizeof ErrorRecord.message, "%s", message);
    throw &ErrorRecord;
}

[[noreturn]] void raise_system(CFILE *file, int kind, int error) {
    raise(file, kind, std::strerror(error));
}

// Folds only A to Z, so the result does not depend on the locale. At most max characters are
// compared, and texts equal that far count as the same.
bool same_text_ignoring_case(const char *a, const char *b, size_t max) {
    for (size_t i = 0; i < max; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

// Opens a system file, with the name taken as it stands when directory is null. Null comes back
// for an overlong path, a miss or a refusal, which lets cfile_OpenFile go on to the next place.
CFILE *open_file_in_directory(const char *name, const char *mode, const char *directory) {
    char path[DDIO_MAX_PATH];
    if (directory) {
        if (ddio_JoinPath(path, directory, name, nullptr) != 0) return nullptr;
    } else if (std::strlen(name) < sizeof path) {
        std::strcpy(path, name);
    } else {
        return nullptr;
    }
    char sys[DDIO_MAX_PATH];
    bool mayExist = false;
    if (!ddio_SystemPath(sys, sizeof sys, path, &mayExist)) return nullptr;
    // The directory's listing already tells a miss: no open is tried for it.
    if (mode[0] == 'r' && !mayExist) return nullptr;
    // Reading is binary at the system level; text reading is done here.
    const char *sysmode = mode[0] == 'r' ? "rb" : mode[1] == 'a' ? "ab" : "wb";
    FILE *f = std::fopen(sys, sysmode);
    if (!f) {
        LastOpenDenied = errno == EACCES;
        return nullptr;
    }
    // Sizes and positions are kept as int, so a file above INT32_MAX bytes is refused as well.
    struct stat st {};
    // A directory opens for reading on Linux; it is no file to read.
    if (fstat(fileno(f), &st) != 0 || (mode[0] == 'r' && !S_ISREG(st.st_mode)) || st.st_size > INT32_MAX) {
        std::fclose(f);
        LastOpenDenied = false;
        return nullptr;
    }
    CFILE *cf = static_cast<CFILE *>(mem_malloc(sizeof(CFILE)));
    // The handle owns this copy of the name; cfile_CloseFile frees it for system files.
    cf->name = mem_strdup(name);
    cf->file = f;
    cf->lib_handle = -1;
    cf->size = mode[0] == 'w' ? 0 : static_cast<int>(st.st_size);
    cf->lib_offset = 0;
    // Appending starts at the present end: a log of 300 bytes opens with position 300.
    cf->position = mode[1] == 'a' ? static_cast<int>(st.st_size) : 0;
    cf->flags = 0;
    return cf;
}

uint32_t CrcTable[256];
bool CrcTableReady = false;

// Each entry is the CRC-32 remainder of one byte value, low bit first. For 128, seven shifts bring
// the set bit down to 1 and the eighth step yields 0xEDB88320 itself.
void build_crc_table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        CrcTable[i] = c;
    }
    CrcTableReady = true;
}

// Closes the files it holds when a copy or a checksum is cut short by a cfile_error.
struct CloseOnThrow {
    // Both start as null, which cfile_CloseFile ignores, so the destructor also serves the
    // ordinary returns and the case where only the first file opened.
    CFILE *a = nullptr, *b = nullptr;
    ~CloseOnThrow() {
        cfile_CloseFile(a);
        cfile_CloseFile(b);
    }
};

} // namespace

// Opening and closing ---------------------------------------------------------------------------------------

bool cfile_AddSearchDir(const char *directory, ...) {
    // The extensions are a list of C strings that must end with a null pointer; without it va_arg
    // would read past the arguments. A list that is empty makes the directory a fallback.
    if (!directory || std::strlen(directory) >= DDIO_MAX_PATH || NumSearchDirs >= CF_MAX_SEARCH_DIRS)
        return false;
    const char *exts[CF_MAX_EXTENSIONS];
    int count = 0;
    va_list args;
    va_start(args, directory);
    bool tooMany = false;
    while (const char *e = va_arg(args, const char *)) {
        // The whole list is collected and counted before the tables change, so a refused call
        // registers no part of it.
        if (NumExtensions + count >= CF_MAX_EXTENSIONS) {
            tooMany = true;
            break;
        }
        exts[count++] = e;
    }
    va_end(args);
    if (tooMany) return false;
    SearchDir &d = SearchDirs[NumSearchDirs];
    // The slot is not counted until the end of the function, so a failure here leaves the search
    // order as it was.
    if (!ddio_FullDirPath(d.path, directory)) return false;
    d.hasExtensions = count > 0;
    for (int i = 0; i < count; i++) {
        std::snprintf(Extensions[NumExtensions].extension, sizeof Extensions[0].extension, "%s", exts[i]);
        Extensions[NumExtensions].dir = NumSearchDirs;
        NumExtensions++;
    }
    NumSearchDirs++;
    return true;
}

void cfile_ClearSearchDirs() {
    NumSearchDirs = 0;
    NumExtensions = 0;
}

CFILE *cfile_OpenFile(const char *name, const char *mode) {
    if (!name || !mode || (mode[0] != 'r' && mode[0] != 'w') || !name[0] ||
        std::strlen(name) >= DDIO_MAX_PATH)
        return nullptr;
    LastOpenDenied = false;
    char dir[DDIO_MAX_PATH], ext[DDIO_MAX_PATH];
    ddio_SplitFullPath(name, dir, nullptr, ext);
    CFILE *f = nullptr;
    // A name with a directory, or one opened for writing, is used exactly as given. Other names
    // try the directories listed for their extension, then those without extensions, each in order
    // of registration, and last the archives. A loose file therefore takes precedence over an
    // archive member of the same name.
    if (dir[0] || mode[0] == 'w') {
        f = open_file_in_directory(name, mode, nullptr);
    } else {
        const char *bare = ext[0] == '.' ? ext + 1 : ext;
        for (int i = 0; i < NumExtensions && !f; i++)
            if (same_text_ignoring_case(Extensions[i].extension, bare, 256))
                f = open_file_in_directory(name, mode, SearchDirs[Extensions[i].dir].path);
        for (int i = 0; i < NumSearchDirs && !f; i++)
            if (!SearchDirs[i].hasExtensions) f = open_file_in_directory(name, mode, SearchDirs[i].path);
        if (!f) f = open_file_in_lib(name);
    }
    if (f) {
        if (mode[0] == 'w') f->flags |= CF_WRITING;
        // Appending is for logs: their lines end with a newline.
        if (mode[1] == 't' || (mode[0] == 'w' && mode[1] == 'a')) f->flags |= CF_TEXT;
    }
    return f;
}

void cfile_CloseFile(CFILE *file) {
    if (!file) return;
    // A member's stream goes back to the archive layer instead of being closed here.
    if (file->lib_handle != -1) {
        hog_ReleaseStream(file->lib_handle, file->file);
    } else {
        std::fclose(file->file);
        mem_free(file->name);
    }
    mem_free(file);
}

// Gives 1 for a system file, 2 for an archive member and 0 when nothing is found. A file that
// exists but may not be opened still counts as 1.
int cfile_Exists(const char *name) {
    CFILE *f = cfile_OpenFile(name, "rb");
    if (!f) return LastOpenDenied ? 1 : 0;
    int where = f->lib_handle == -1 ? 1 : 2;
    cfile_CloseFile(f);
    return where;
}

// Reading ---------------------------------------------------------------------------------------------------

int cfile_ReadBlock(void *buffer, int count, CFILE *file) {
    if (count <= 0) return 0;
    // Checked before the read, so a request that is too long consumes nothing, and a member cannot
    // run on into the bytes that follow it in the archive.
    if (count > file->size - file->position) raise(file, CFE_READING, "Unexpected end of file");
    // The unlocked call skips stdio's locking, so one handle must not be used by two threads at
    // once.
    size_t got = fread_unlocked(buffer, 1, static_cast<size_t>(count), file->file);
    file->position += static_cast<int>(got);
    if (got < static_cast<size_t>(count)) {
        if (ferror_unlocked(file->file)) raise_system(file, CFE_READING, errno);
        raise(file, CFE_READING, "Unexpected end of file");
    }
    return count;
}

// Assembled byte by byte, so the result is the same on any host: 78 56 34 12 gives 0x12345678.
int32_t cfile_ReadInt32(CFILE *file) {
    unsigned char b[4];
    cfile_ReadBlock(b, 4, file);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

int16_t cfile_ReadInt16(CFILE *file) {
    unsigned char b[2];
    cfile_ReadBlock(b, 2, file);
    return static_cast<int16_t>(uint16_t(b[0] | b[1] << 8));
}

float cfile_ReadFloat32(CFILE *file) {
    uint32_t bits = static_cast<uint32_t>(cfile_ReadInt32(file));
    float v;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double cfile_ReadFloat64(CFILE *file) {
    unsigned char b[8];
    cfile_ReadBlock(b, 8, file);
    uint64_t bits = 0;
    // Runs from the last byte to the first, so byte 7 ends up in the top bits.
    for (int i = 7; i >= 0; i--)
        bits = bits << 8 | b[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The byte comes back unsigned, 0 to 255, so 0xFF gives 255 and not -1. It is read through
// cfile_GetChar, so line ends are folded in text mode.
int cfile_ReadInt8(CFILE *file) {
    int c = cfile_GetChar(file);
    if (c < 0) {
        if (file->position < file->size && ferror_unlocked(file->file))
            raise_system(file, CFE_READING, errno);
        raise(file, CFE_READING, "Unexpected end of file");
    }
    return c;
}

int cfile_GetChar(CFILE *file) {
    if (file->position >= file->size) return -1;
    int c = getc_unlocked(file->file);
    if (c == EOF) return -1;
    file->position++;
    // In text mode CR LF and a lone CR both become 10, while position still counts raw bytes.
    // Reading "a", CR, LF, "b" returns 97, 10, 98 with positions 1, 3, 4. After a lone CR the next
    // byte is pushed back and not counted.
    if (c == 13 && (file->flags & CF_TEXT)) {
        if (file->position >= file->size) return 10;
        int next = getc_unlocked(file->file);
        if (next == 10)
            file->position++;
        else if (next != EOF)
            ungetc(next, file->file);
        return 10;
    }
    return c;
}

// Returns the full length of the line even when the buffer holds less: with size 4, "hello" stores
// "hel" and returns 5, and the rest of the line is consumed. At the end of the file the result is
// 0, as for an empty line, so cfile_AtEnd must tell them apart.
int cfile_ReadLine(char *buffer, int size, CFILE *file) {
    if (size <= 0) return -1;
    int terminator = (file->flags & CF_TEXT) ? 10 : 0;
    int count = 0;
    for (;;) {
        int c = cfile_GetChar(file);
        if (c < 0) {
            // Short of the length the system read failed, or the file was cut while open: the line
            // cannot be read, and no later read would get further.
            if (file->position < file->size) {
                if (ferror_unlocked(file->file)) raise_system(file, CFE_READING, errno);
                raise(file, CFE_READING, "Unexpected end of file");
            }
            break;
        }
        if (c == terminator) break;
        if (count < size - 1) buffer[count] = static_cast<char>(c);
        count++;
    }
    buffer[std::min(count, size - 1)] = 0;
    return count;
}

// Writing ---------------------------------------------------------------------------------------------------

int cfile_WriteBlock(const void *buffer, int count, CFILE *file) {
    // A handle not opened for writing is left alone and reports 0 bytes, without an error.
    if (!(file->flags & CF_WRITING) || count <= 0) return 0;
    size_t put = fwrite_unlocked(buffer, 1, static_cast<size_t>(count), file->file);
    file->position += static_cast<int>(put);
    if (put < static_cast<size_t>(count)) raise_system(file, CFE_WRITING, errno);
    return count;
}

void cfile_WriteInt32(CFILE *file, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    cfile_WriteBlock(b, 4, file);
}

void cfile_WriteInt16(CFILE *file, int16_t value) {
    uint16_t v = static_cast<uint16_t>(value);
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    cfile_WriteBlock(b, 2, file);
}

void cfile_WriteFloat32(CFILE *file, float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    cfile_WriteInt32(file, bits);
}

void cfile_WriteFloat64(CFILE *file, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char b[8];
    // Lowest byte first, the order cfile_ReadFloat64 expects.
    for (int i = 0; i < 8; i++)
        b[i] = static_cast<unsigned char>(bits >> (8 * i));
    cfile_WriteBlock(b, 8, file);
}

void cfile_WriteInt8(CFILE *file, int value) {
    // Only the low eight bits are kept, so -1 is written as 255.
    if (fputc_unlocked(value & 0xFF, file->file) == EOF) raise_system(file, CFE_WRITING, errno);
    // Text mode writes LF alone, so every byte counts one.
    file->position++;
}

void cfile_WriteVector(CFILE *file, const Vector3 &value) {
    cfile_WriteFloat32(file, value.x);
    cfile_WriteFloat32(file, value.y);
    cfile_WriteFloat32(file, value.z);
}

// Nine floats, 36 bytes in all, in the order r, u, f; a reader must take them in the same order.
void cfile_WriteMatrix(CFILE *file, const Matrix3 &value) {
    cfile_WriteVector(file, value.r);
    cfile_WriteVector(file, value.u);
    cfile_WriteVector(file, value.f);
}

int cfile_WriteLine(CFILE *file, const char *text) {
    if (!(file->flags & CF_WRITING)) return 0;
    int n = static_cast<int>(std::strlen(text));
    cfile_WriteBlock(text, n, file);
    // Ends the line with the terminator cfile_ReadLine looks for in the same mode: LF for text, a
    // zero byte otherwise. The result counts it, so "abc" returns 4.
    cfile_WriteInt8(file, (file->flags & CF_TEXT) ? 10 : 0);
    return n + 1;
}

// Adds no terminator of its own; line ends must be part of the format.
int cfile_Printf(CFILE *file, const char *format, ...) {
    if (!(file->flags & CF_WRITING)) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(file->file, format, args);
    va_end(args);
    if (n < 0) raise_system(file, CFE_WRITING, errno);
    file->position += n;
    return n;
}

// Position ------------------------------------------------------------------------------------------------

int cfile_Length(CFILE *file) {
    return file->size;
}

int cfile_Position(CFILE *file) {
    return file->position;
}

bool cfile_AtEnd(CFILE *file) {
    return file->position >= file->size;
}

// Returns 0 on success, 1 for an unknown origin and -1 for a target out of range or a failed seek.
// Origins 0, 1 and 2 count from the start, the current position and the end.
int cfile_Seek(CFILE *file, int offset, int origin) {
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = file->position;
        break;
    case 2:
        base = file->size;
        break;
    default:
        return 1;
    }
    // The sum is taken in 64 bits so that it cannot overflow. For a member of 50 bytes at archive
    // offset 1000, offset -10 from the end gives target 40 and system offset 1040.
    int64_t target = base + offset;
    // A member stays within its own bytes of the archive.
    if (file->lib_handle != -1 && (target < 0 || target > file->size)) return -1;
    if (target < 0 || target > INT32_MAX) return -1;
    if (fseeko(file->file, static_cast<off_t>(target + file->lib_offset), SEEK_SET) != 0) return -1;
    file->position = static_cast<int>(ftello(file->file) - file->lib_offset);
    return 0;
}

void cfile_SeekStart(CFILE *file) {
    // The offset is 0 for a system file, so the same call rewinds both kinds.
    fseeko(file->file, file->lib_offset, SEEK_SET);
    file->position = 0;
}

// Whole files ----------------------------------------------------------------------------------------------

bool cfile_CopyTo(const char *destination, const char *source, bool copyTimes) {
    // Opening the destination truncates it, so copying a file onto its own name would destroy the
    // source before it was read.
    if (same_text_ignoring_case(destination, source, SIZE_MAX)) return true;
    CloseOnThrow files;
    // The source is opened first, so when it cannot be found an existing destination keeps its
    // contents.
    files.a = cfile_OpenFile(source, "rb");
    if (!files.a) return false;
    files.b = cfile_OpenFile(destination, "wb");
    if (!files.b) return false;
    char block[5000];
    while (!cfile_AtEnd(files.a)) {
        // The last block is only what remains: 12000 bytes go as 5000, 5000 and 2000.
        int n = std::min(static_cast<int>(sizeof block), cfile_Length(files.a) - cfile_Position(files.a));
        cfile_ReadBlock(block, n, files.a);
        cfile_WriteBlock(block, n, files.b);
    }
    if (copyTimes && files.a->lib_handle == -1) {
        // Through the open files: the source may have been found in a search directory, not at its name.
        std::fflush(files.b->file);
        struct stat st {};
        if (fstat(fileno(files.a->file), &st) == 0) {
            timespec times[2] = {st.st_atim, st.st_mtim};
            futimens(fileno(files.b->file), times);
        }
    }
    return true;
}

void cfile_CopyFileTimes(const char *destination, const char *source) {
    ddio_CopyTimes(destination, source);
}

bool cfile_FilesDiffer(const char *first, const char *second) {
    return ddio_StatDiffers(first, second);
}

// Covers the bytes from the current position to the end and leaves the file there. With nothing
// left the result is 0; the nine characters "123456789" give 0xCBF43926, as in any standard
// CRC-32.
int cfile_Crc32Open(CFILE *file) {
    if (!CrcTableReady) build_crc_table();
    uint32_t crc = 0xFFFFFFFFu;
    unsigned char block[5000];
    while (file->position < file->size) {
        int n = std::min(static_cast<int>(sizeof block), file->size - file->position);
        cfile_ReadBlock(block, n, file);
        for (int i = 0; i < n; i++)
            crc = CrcTable[(crc ^ block[i]) & 0xFF] ^ (crc >> 8);
    }
    return static_cast<int>(crc ^ 0xFFFFFFFFu);
}

// The name is searched for as in any other open, so the checksum may be that of an archive member;
// -1 is returned when nothing opens.
int cfile_Crc32OfFile(const char *name) {
    CloseOnThrow files;
    files.a = cfile_OpenFile(name, "rb");
    if (!files.a) return -1;
    return cfile_Crc32Open(files.a);
}
