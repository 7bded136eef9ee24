/*
 * Opens a ZIP archive from its tail, walks a copy of its central directory in memory and writes
 * single entries out as files. Open finds the end record, compares its fields with the file, loads
 * the whole directory and lets WithinLimits refuse the archive before a caller sees an entry.
 * NextEntry then steps through that copy by position_, and ExtractEntry goes from an entry to its
 * data, through zlib when it is deflated. All of them share one FILE and its read position, so a
 * step seeks before it reads.
 */
#include "net/download/zip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <zlib.h>

namespace {

// Compared with what Get32 returns, low byte first, so in the file the record starts with the
// bytes 50 4B 05 06.
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr int END_RECORD_SIZE = 22;
// The two header sizes cover the fixed part only; the name, the extra field and, in the directory,
// a comment follow with lengths given in the header.
constexpr int DIRECTORY_HEADER_SIZE = 46;
constexpr int LOCAL_HEADER_SIZE = 30;
constexpr int BLOCK = 1024;
// Inflating works in large pieces: with small ones every call into zlib copies its 32 KiB window anew,
// which costs more than the inflating itself.
constexpr int OUT_BLOCK = 1 << 20;
constexpr int IN_BLOCK = 1 << 18;

uint16_t Get16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened before it is shifted: p[3] << 24 on a plain int would overflow from 0x80
// up. The bytes 50 4B 05 06 give 0x06054B50.
uint32_t Get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool SeekTo(FILE *f, int64_t offset) {
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

} // namespace

ZipArchive::~ZipArchive() {
    Close();
}

// Brings the object back to its unopened state from wherever Open stopped, so that it can be
// opened again. refusedFor_ is left alone: a failing Open ends here and its caller reads the
// reason afterwards.
void ZipArchive::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    open_ = false;
    path_.clear();
    endRecord_.clear();
    directory_.clear();
    position_ = 0;
    entry_ = {};
    entryName_.clear();
    comment_.clear();
    fileSize_ = endRecordOffset_ = 0;
    signature_ = directorySize_ = directoryOffset_ = 0;
    diskNumber_ = directoryDisk_ = entriesOnDisk_ = totalEntries_ = commentLength_ = 0;
}

// Searches backwards, so the signature nearest the end of the file wins, and keeps everything from
// there on, comment included, in endRecord_. Needs a file of at least 22 bytes, which Open checks
// first.
bool ZipArchive::FindEndRecord() {
    // The record sits at the end, behind a comment of up to 65,535 bytes: look in growing windows from
    // the end so that the usual short comment costs one small read.
    int64_t window = fileSize_ < BLOCK ? fileSize_ : BLOCK;
    std::vector<uint8_t> bytes;
    for (;;) {
        bytes.resize(static_cast<size_t>(window));
        if (!SeekTo(file_, fileSize_ - window) ||
            std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return false;
        // The start leaves room for a whole record: in a 1024-byte window the first place tried is
        // 1002. A record cut by the window's front edge is found in the next window, which reads
        // the tail again from further back.
        for (int64_t i = window - END_RECORD_SIZE; i >= 0; i--) {
            if (Get32(&bytes[static_cast<size_t>(i)]) == END_SIGNATURE) {
                endRecordOffset_ = fileSize_ - window + i;
                endRecord_.assign(bytes.begin() + i, bytes.end());
                return true;
            }
        }
        // The window that covers the whole file was the last try. For a file of 3000 bytes the
        // windows are 1024, 2048 and 3000.
        if (window >= fileSize_) return false;
        window = window * 2 < fileSize_ ? window * 2 : fileSize_;
    }
}

// Walks the directory by the same steps and stopping rules as NextEntry, so an entry that
// NextEntry can reach has been counted here. If one walk changes, the other must follow.
bool ZipArchive::WithinLimits() {
    if (totalEntries_ > ZIP_MAX_ENTRIES) {
        refusedFor_ = "too many entries";
        return false;
    }
    // Where each entry's local header and data lie; two that share a byte are the same bytes unpacked
    // again (a few kilobytes written as gigabytes).
    std::vector<std::pair<int64_t, int64_t>> spans;
    uint64_t total = 0;
    int entries = 0;
    // A large extra or comment length can carry the position past the end, so it is compared with
    // the size before the unsigned subtraction.
    for (size_t at = 0; at < directory_.size() && directory_.size() - at >= DIRECTORY_HEADER_SIZE;) {
        const uint8_t *h = directory_.data() + at;
        uint16_t nameLength = Get16(h + 28);
        if (nameLength > ZIP_MAX_NAME || directory_.size() - at - DIRECTORY_HEADER_SIZE < nameLength) break;
        // Counted anew, because the directory may hold more headers than the end record's
        // totalEntries_ says.
        if (++entries > ZIP_MAX_ENTRIES) {
            refusedFor_ = "too many entries";
            return false;
        }
        total += Get32(h + 24);
        if (total > ZIP_MAX_TOTAL_SIZE) {
            refusedFor_ = "too many bytes unpacked";
            return false;
        }
        // Held in 64 bits so that adding the header and data lengths to an offset near 4 GiB does
        // not wrap.
        int64_t local = Get32(h + 42);
        uint8_t header[LOCAL_HEADER_SIZE];
        // An entry whose header cannot be read fails when it is extracted; it shares nothing.
        if (local + LOCAL_HEADER_SIZE <= fileSize_ && SeekTo(file_, local) &&
            std::fread(header, 1, sizeof header, file_) == sizeof header)
            spans.emplace_back(local, local + LOCAL_HEADER_SIZE + Get16(header + 26) + Get16(header + 28) +
                                          Get32(h + 20));
        at += DIRECTORY_HEADER_SIZE + static_cast<size_t>(nameLength) + Get16(h + 30) + Get16(h + 32);
    }
    // Once the spans are sorted by start, looking at neighbours is enough: if any two overlap,
    // some neighbouring pair does too. Spans that only touch pass: 0 to 130 and 130 to 200 are
    // accepted, 0 to 130 and 129 to 200 are not. Two entries naming the same local header are
    // refused as well, since a span is at least 30 bytes long.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++)
        if (spans[i].first < spans[i - 1].second) {
            refusedFor_ = "entries that overlap";
            return false;
        }
    return true;
}

// Each failure after fopen ends in Close, so no half-read archive stays behind. An archive that is
// already open is left as it is, though the last refusal text is cleared.
bool ZipArchive::Open(const char *path) {
    refusedFor_ = nullptr;
    if (open_ || !path) return false;
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    bool ok = SeekTo(file_, 0) && fseeko(file_, 0, SEEK_END) == 0;
    fileSize_ = ok ? static_cast<int64_t>(ftello(file_)) : -1;
    ok = ok && fileSize_ >= END_RECORD_SIZE && FindEndRecord();
    if (ok) {
        const uint8_t *r = endRecord_.data();
        signature_ = Get32(r);
        diskNumber_ = Get16(r + 4);
        directoryDisk_ = Get16(r + 6);
        entriesOnDisk_ = Get16(r + 8);
        totalEntries_ = Get16(r + 10);
        directorySize_ = Get32(r + 12);
        directoryOffset_ = Get32(r + 16);
        commentLength_ = Get16(r + 20);
        // The file may end before the comment length it declares, so the copy takes the smaller of
        // the two.
        size_t present = endRecord_.size() - END_RECORD_SIZE;
        comment_.assign(reinterpret_cast<const char *>(r + END_RECORD_SIZE),
                        present < commentLength_ ? present : commentLength_);
        // One disk only, and a directory that lies wholly before the end record and can hold its count.
        ok = diskNumber_ == directoryDisk_ && entriesOnDisk_ == totalEntries_ && totalEntries_ != 0 &&
             static_cast<int64_t>(directoryOffset_) + directorySize_ <= endRecordOffset_ &&
             static_cast<uint64_t>(totalEntries_) * DIRECTORY_HEADER_SIZE <= directorySize_;
    }
    if (ok) {
        // The size is bounded by now: the directory ends no later than the end record begins, so
        // this allocates no more than the file's own size.
        directory_.resize(directorySize_);
        ok = SeekTo(file_, directoryOffset_) &&
             std::fread(directory_.data(), 1, directory_.size(), file_) == directory_.size() &&
             WithinLimits();
    }
    if (!ok) {
        Close();
        return false;
    }
    path_ = path;
    position_ = 0;
    open_ = true;
    return true;
}

const ZipEntry *ZipArchive::NextEntry() {
    if (!open_ || position_ >= directory_.size()) return nullptr;
    size_t left = directory_.size() - position_;
    if (left < DIRECTORY_HEADER_SIZE) return nullptr;
    const uint8_t *h = directory_.data() + position_;
    uint16_t nameLength = Get16(h + 28);
    if (nameLength > ZIP_MAX_NAME || left - DIRECTORY_HEADER_SIZE < nameLength) return nullptr;
    ZipEntry e;
    e.signature = Get32(h);
    e.versionMadeBy = h[4];
    e.hostSystem = h[5];
    e.versionNeeded = h[6];
    e.versionNeededHigh = h[7];
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.modTime = Get16(h + 12);
    e.modDate = Get16(h + 14);
    e.crc32 = Get32(h + 16);
    e.compressedSize = Get32(h + 20);
    e.uncompressedSize = Get32(h + 24);
    e.nameLength = nameLength;
    e.extraLength = Get16(h + 30);
    e.commentLength = Get16(h + 32);
    e.diskStart = Get16(h + 34);
    e.internalAttributes = Get16(h + 36);
    e.externalAttributes = Get32(h + 38);
    e.localHeaderOffset = Get32(h + 42);
    entryName_.assign(reinterpret_cast<const char *>(h + DIRECTORY_HEADER_SIZE), nameLength);
    // Points into entryName_, which the next call overwrites; a caller that keeps a copy of the
    // ZipEntry has to copy the text too.
    e.name = entryName_.c_str();
    entry_ = e;
    // The header's own lengths may take position_ beyond the directory; the first test of the next
    // call catches that.
    position_ += DIRECTORY_HEADER_SIZE + static_cast<size_t>(nameLength) + e.extraLength + e.commentLength;
    return &entry_;
}

// Both separators count: "a/b\C.TXT" matches "c.txt". A directory entry such as "maps/" has an
// empty last part and matches only an empty name.
bool ZipArchive::NameMatches(const char *entryName, const char *name) {
    if (!entryName || !name) return false;
    const char *last = entryName;
    for (const char *p = entryName; *p; p++)
        if (*p == '/' || *p == '\\') last = p + 1;
    return strcasecmp(last, name) == 0;
}

// The start of the data is worked out from the local header's name and extra lengths, as its extra
// field may differ in length from the directory's. The compressed size comes from the directory
// entry.
bool ZipArchive::SeekToData(const ZipEntry &entry) {
    uint8_t local[LOCAL_HEADER_SIZE];
    if (static_cast<int64_t>(entry.localHeaderOffset) + LOCAL_HEADER_SIZE > fileSize_) return false;
    if (!SeekTo(file_, entry.localHeaderOffset) || std::fread(local, 1, sizeof local, file_) != sizeof local)
        return false;
    int64_t data = static_cast<int64_t>(entry.localHeaderOffset) + LOCAL_HEADER_SIZE + Get16(local + 26) +
                   Get16(local + 28);
    return data + entry.compressedSize <= fileSize_ && SeekTo(file_, data);
}

// The output is created before the entry is examined, so even an unknown method leaves an empty
// file behind. ZIP_OK speaks for the sizes only: the CRC is not compared here.
int ZipArchive::ExtractEntry(const ZipEntry *entry, const char *outputPath) {
    if (!open_) return ZIP_NOT_OPEN;
    if (!entry || !outputPath) return ZIP_CANNOT_CREATE;
    FILE *out = std::fopen(outputPath, "wb");
    if (!out) return ZIP_CANNOT_CREATE;
    int result = ZIP_OK;
    if (entry->method == 0) {
        if (entry->compressedSize != entry->uncompressedSize ||
            entry->uncompressedSize > ZIP_MAX_ENTRY_SIZE || !SeekToData(*entry)) {
            result = ZIP_READ_ERROR;
        } else {
            uint8_t block[BLOCK];
            for (uint32_t left = entry->compressedSize; left > 0 && result == ZIP_OK;) {
                size_t n = left < BLOCK ? left : BLOCK;
                if (std::fread(block, 1, n, file_) != n)
                    result = ZIP_READ_ERROR;
                else if (std::fwrite(block, 1, n, out) != n)
                    result = ZIP_WRITE_FAILED;
                left -= static_cast<uint32_t>(n);
            }
        }
    } else if (entry->method == 8) {
        if (entry->versionNeeded > 20)
            result = ZIP_VERSION_TOO_NEW;
        else if (entry->versionNeededHigh != 0)
            result = ZIP_VERSION_HIGH_BYTE;
        else if (entry->diskStart != diskNumber_)
            result = ZIP_OTHER_DISK;
        else if (entry->uncompressedSize > ZIP_MAX_ENTRY_SIZE)
            result = ZIP_INFLATE_FAILED;
        else if (!SeekToData(*entry))
            result = ZIP_READ_ERROR;
        else
            result = InflateEntry(file_, entry->compressedSize, out, entry->uncompressedSize);
    } else {
        result = ZIP_UNKNOWN_METHOD;
    }
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. An
    // earlier error keeps its own code.
    if (std::fclose(out) != 0 && result == ZIP_OK) result = ZIP_WRITE_FAILED;
    return result;
}

// Expects the archive positioned at the entry's first data byte. Each pass refills the input once
// zlib has used it up, offers an output buffer and writes what came out. Errors leave by break,
// not return, so that inflateEnd frees zlib's state.
int ZipArchive::InflateEntry(FILE *archive, uint32_t compressedSize, FILE *output,
                             uint32_t uncompressedSize) {
    z_stream z{};
    // The negative window size asks zlib for a raw deflate stream, since ZIP data carries no zlib
    // header or checksum.
    if (inflateInit2(&z, -15) != Z_OK) return ZIP_INFLATE_FAILED;
    // One byte beyond a full block: the last block is handed over with a zero after it, the dummy byte
    // old raw streams may want, without reading past the buffer.
    // Blocks no larger than the entry needs (the output one byte over, for the overrun check below).
    const uint32_t inBlock = compressedSize < IN_BLOCK ? compressedSize : IN_BLOCK;
    // The extra byte also gives an empty entry a buffer: 0 bytes expected allocate 1, 100 allocate
    // 101.
    const uint32_t outBlock = uncompressedSize < OUT_BLOCK ? uncompressedSize + 1 : OUT_BLOCK;
    std::unique_ptr<uint8_t[]> in(new uint8_t[inBlock + 1]);
    std::unique_ptr<uint8_t[]> out(new uint8_t[outBlock]);
    uint32_t inLeft = compressedSize;
    uint32_t outLeft = uncompressedSize;
    bool padded = false;
    int result = ZIP_INFLATE_FAILED;
    for (;;) {
        if (z.avail_in == 0 && inLeft > 0) {
            size_t n = inLeft < inBlock ? inLeft : inBlock;
            if (std::fread(in.get(), 1, n, archive) != n) {
                result = ZIP_READ_ERROR;
                break;
            }
            inLeft -= static_cast<uint32_t>(n);
            z.next_in = in.get();
            z.avail_in = static_cast<uInt>(n);
            // With 300,000 compressed bytes the first read takes 262,144 and the second 37,856;
            // only the second is padded, so zlib is then offered 37,857.
            if (inLeft == 0) {
                in[n] = 0;
                z.avail_in++;
                padded = true;
            }
        }
        // Never more room than the bytes still expected; with none expected one spare byte shows a
        // stream that goes on past its declared size.
        uInt room = outLeft == 0 ? 1 : (outLeft < outBlock ? outLeft : outBlock);
        z.next_out = out.get();
        z.avail_out = room;
        int rc = inflate(&z, Z_NO_FLUSH);
        uInt made = room - z.avail_out;
        // This can only be the spare byte: outLeft was 0 and one more byte came out.
        if (made > outLeft) break; // past the declared size
        if (made > 0) {
            if (std::fwrite(out.get(), 1, made, output) != made) {
                result = ZIP_WRITE_FAILED;
                break;
            }
            outLeft -= made;
        }
        if (rc == Z_STREAM_END) {
            // All of the entry's input must be used (but for the pad byte) and all its output made.
            bool inputUsed = inLeft == 0 && z.avail_in <= (padded ? 1u : 0u);
            if (outLeft == 0 && inputUsed) result = ZIP_OK;
            break;
        }
        // Z_BUF_ERROR, zlib's sign that no progress was possible, ends the loop here too, for
        // example for an entry with no compressed bytes.
        if (rc != Z_OK) break;
        if (made == 0 && z.avail_in == 0 && inLeft == 0) break; // the stream wants input the entry lacks
    }
    inflateEnd(&z);
    return result;
}
