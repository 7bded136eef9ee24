/*
 * Builds ZIP archives in memory, with zlib doing the compression and the checksums, and can save
 * them to disk. One pass over the entries appends each local header and body to the output while
 * collecting the matching directory record in a second buffer. That buffer and the end record
 * follow once the last entry is placed, since they need the final offsets. Optional fields in the
 * spec replace computed values just as they are written, so an override changes the field and not
 * the layout around it.
 */
#include "writers/zipwriter.h"

#include <cstdio>
#include <zlib.h>

namespace h3writers {

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutBytes(std::vector<uint8_t> &out, const void *data, size_t n) {
    const auto *p = static_cast<const uint8_t *>(data);
    out.insert(out.end(), p, p + n);
}

} // namespace

// Returns an empty vector on failure. Empty input still yields a short, valid stream, so the two
// cases can be told apart.
std::vector<uint8_t> zip_Deflate(const std::vector<uint8_t> &data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // Room for the worst case lets the single Z_FINISH call below complete; the buffer is then cut
    // to the bytes produced.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

uint32_t zip_Crc32(const std::vector<uint8_t> &data) {
    return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

// The crc pointer may be null, and its target is left untouched if zlib cannot be set up.
std::vector<uint8_t> zip_DeflateFill(uint8_t byte, uint64_t count, uint32_t *crc) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> piece(1 << 20, byte), out, block(1 << 16);
    uLong sum = crc32(0L, Z_NULL, 0);
    // The exit test stands at the end so that a count of 0 still makes one pass, which finishes
    // the stream.
    for (uint64_t left = count;;) {
        uInt n = static_cast<uInt>(left < piece.size() ? left : piece.size());
        // Lowered before deflate is called, so that the last piece is the one sent with Z_FINISH:
        // 2.5 MiB goes as 1, 1 and 0.5 MiB, and only the third ends the stream.
        left -= n;
        sum = crc32(sum, piece.data(), n);
        z.next_in = piece.data();
        z.avail_in = n;
        int rc;
        do {
            z.next_out = block.data();
            z.avail_out = static_cast<uInt>(block.size());
            rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            // A full block may mean more output is waiting, so the loop goes round again; on the
            // last piece it also repeats while zlib answers Z_OK, meaning the stream has not
            // ended.
            out.insert(out.end(), block.data(), block.data() + (block.size() - z.avail_out));
        } while (z.avail_out == 0 || (left == 0 && rc == Z_OK));
        if (left == 0) break;
    }
    deflateEnd(&z);
    if (crc) *crc = static_cast<uint32_t>(sum);
    return out;
}

std::vector<uint8_t> zip_Build(const ZipSpec &spec) {
    std::vector<uint8_t> out = spec.prefix;
    std::vector<uint8_t> directory;
    for (const ZipEntrySpec &e : spec.entries) {
        // A given body wins over the method; without one, only method 8 compresses.
        std::vector<uint8_t> body = e.body ? *e.body : e.method == 8 ? zip_Deflate(e.data) : e.data;
        // The checksum covers the data before compression, not the body, so an entry that supplies
        // just a body needs its own crc and uncompressed size.
        uint32_t crc = e.crc ? *e.crc : zip_Crc32(e.data);
        uint32_t csize = e.compressedSize ? *e.compressedSize : static_cast<uint32_t>(body.size());
        uint32_t usize = e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(e.data.size());
        // Must be read before the local header is appended. It counts the prefix: after a 10-byte
        // prefix the first entry is at 10, and if that entry is a stored 3-byte file named "a",
        // the next is at 10 + 30 + 1 + 3 = 44.
        uint32_t offset = e.localOffset ? *e.localOffset : static_cast<uint32_t>(out.size());

        Put32(out, 0x04034B50);
        Put16(out, e.versionNeeded);
        Put16(out, 0);
        Put16(out, e.method);
        // Time and date are constants, so the output does not depend on the clock.
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, crc);
        Put32(out, csize);
        Put32(out, usize);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, static_cast<uint32_t>(e.extra.size()));
        PutBytes(out, e.name.data(), e.name.size());
        PutBytes(out, e.extra.data(), e.extra.size());
        PutBytes(out, body.data(), body.size());

        // The directory record repeats the checksum and sizes of the local header, so an
        // overridden value appears in both places; the offset, disk number and comment stand only
        // here.
        Put32(directory, 0x02014B50);
        Put16(directory, 20);
        Put16(directory, e.versionNeeded);
        Put16(directory, 0);
        Put16(directory, e.method);
        Put16(directory, 0);
        Put16(directory, 0x21);
        Put32(directory, crc);
        Put32(directory, csize);
        Put32(directory, usize);
        Put16(directory, static_cast<uint32_t>(e.name.size()));
        Put16(directory, static_cast<uint32_t>(e.extra.size()));
        Put16(directory, static_cast<uint32_t>(e.comment.size()));
        Put16(directory, e.diskStart);
        Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, offset);
        PutBytes(directory, e.name.data(), e.name.size());
        PutBytes(directory, e.extra.data(), e.extra.size());
        PutBytes(directory, e.comment.data(), e.comment.size());
    }
    // Taken before the directory is appended, so it marks where the directory starts.
    uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    PutBytes(out, directory.data(), directory.size());
    uint16_t count = static_cast<uint16_t>(spec.entries.size());
    Put32(out, 0x06054B50);
    Put16(out, spec.diskNumber);
    Put16(out, spec.directoryDisk);
    // Each override applies to its own field, so the two counts can disagree with each other and
    // with the entries present.
    Put16(out, spec.entriesOnDisk ? *spec.entriesOnDisk : count);
    Put16(out, spec.totalEntries ? *spec.totalEntries : count);
    Put32(out, spec.directorySize ? *spec.directorySize : static_cast<uint32_t>(directory.size()));
    Put32(out, spec.directoryOffset ? *spec.directoryOffset : directoryOffset);
    // Changes only the stated length; the comment itself is written in full.
    Put16(out, spec.commentLength ? *spec.commentLength : static_cast<uint32_t>(spec.comment.size()));
    PutBytes(out, spec.comment.data(), spec.comment.size());
    return out;
}

bool zip_Write(const std::string &path, const ZipSpec &spec) {
    std::vector<uint8_t> bytes = zip_Build(spec);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the test so that the file is closed even after a short write; its
    // result matters because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace h3writers
