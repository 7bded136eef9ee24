// A reader of single-disk ZIP archives: the entries of the central directory, and the extraction of a
// stored or deflated entry to a file. Archives come from strangers: every size, count and offset is
// checked against the file before it is used.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Results of ZipArchive::ExtractEntry.
constexpr int ZIP_OK = 0;
constexpr int ZIP_NOT_OPEN = -1;
constexpr int ZIP_READ_ERROR = -2;        // a read or seek failed, or a stored entry's two sizes differ
constexpr int ZIP_VERSION_TOO_NEW = -3;   // deflated, needing a version above 2.0
constexpr int ZIP_VERSION_HIGH_BYTE = -4; // deflated, the high byte of the version needed is not 0
constexpr int ZIP_OTHER_DISK = -5;        // deflated, starting on another disk
constexpr int ZIP_INFLATE_FAILED = -6;    // a bad stream, or it did not come out at its declared size
constexpr int ZIP_UNKNOWN_METHOD = -7;    // neither stored (0) nor deflated (8)
constexpr int ZIP_CANNOT_CREATE = -8;     // the output file cannot be created
constexpr int ZIP_WRITE_FAILED = -9;      // writing the output failed (disk full)

// No entry is extracted past this many bytes, whatever its header says.
constexpr uint32_t ZIP_MAX_ENTRY_SIZE = 256u << 20;
// Longer entry names end the directory: no name a mission needs comes near it.
constexpr int ZIP_MAX_NAME = 260;
// An archive is refused whole when it holds more entries than this, or declares more bytes unpacked in
// all: a mission is a few dozen files and some tens of megabytes.
constexpr int ZIP_MAX_ENTRIES = 4096;
constexpr uint64_t ZIP_MAX_TOTAL_SIZE = 512ull << 20;

// One central directory header as read; the name is zero-terminated.
struct ZipEntry {
    uint32_t signature = 0;
    uint8_t versionMadeBy = 0;
    uint8_t hostSystem = 0;
    uint8_t versionNeeded = 0;
    uint8_t versionNeededHigh = 0;
    uint16_t flags = 0;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint16_t modTime = 0;
    uint16_t modDate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
    const char *name = nullptr;
};

class ZipArchive {
  public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // False when already open, or when the file is no single-disk archive with its directory inside it,
    // or is one past the limits above, or one whose entries share bytes of the file (RefusedFor says
    // which of these last).
    bool Open(const char *path);
    // Why the last Open refused an archive it could read: a text, or null for none of those reasons.
    const char *RefusedFor() const { return refusedFor_; }
    void Close();
    bool IsOpen() const { return open_; }

    // The next entry of the central directory, or none at its end (or where it is cut short). The entry
    // stays valid until the next call.
    const ZipEntry *NextEntry();
    // Extracts the entry to outputPath (created anew): ZIP_OK or one of the negative results above. A
    // failed extraction may leave a partial file; the caller deletes it.
    int ExtractEntry(const ZipEntry *entry, const char *outputPath);
    // The entry name's last part (after "/" or "\") equals name, ignoring case.
    static bool NameMatches(const char *entryName, const char *name);

    // The end record's fields.
    uint32_t Signature() const { return signature_; }
    uint16_t DiskNumber() const { return diskNumber_; }
    uint16_t DirectoryDisk() const { return directoryDisk_; }
    uint16_t EntriesOnDisk() const { return entriesOnDisk_; }
    uint16_t TotalEntries() const { return totalEntries_; }
    uint32_t DirectorySize() const { return directorySize_; }
    uint32_t DirectoryOffset() const { return directoryOffset_; }
    uint16_t CommentLength() const { return commentLength_; }
    // The comment bytes the file holds (at most CommentLength()).
    const std::string &Comment() const { return comment_; }
    const std::string &Path() const { return path_; }

  private:
    bool FindEndRecord();
    // The limits and the overlaps, over the whole directory before anything is extracted.
    bool WithinLimits();
    // Positions the file at the entry's data, which must lie inside the file with its compressed size.
    bool SeekToData(const ZipEntry &entry);
    int InflateEntry(FILE *archive, uint32_t compressedSize, FILE *output, uint32_t uncompressedSize);

    bool open_ = false;
    std::string path_;
    FILE *file_ = nullptr;
    int64_t fileSize_ = 0;
    int64_t endRecordOffset_ = 0;
    std::vector<uint8_t> endRecord_;
    std::vector<uint8_t> directory_;
    size_t position_ = 0;
    ZipEntry entry_;
    std::string entryName_;

    uint32_t signature_ = 0;
    uint16_t diskNumber_ = 0;
    uint16_t directoryDisk_ = 0;
    uint16_t entriesOnDisk_ = 0;
    uint16_t totalEntries_ = 0;
    uint32_t directorySize_ = 0;
    uint32_t directoryOffset_ = 0;
    uint16_t commentLength_ = 0;
    std::string comment_;
    const char *refusedFor_ = nullptr;
};
