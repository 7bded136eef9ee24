// Writes ZIP archives: stored and deflated entries (raw deflate, window bits -15), a local header and a
// central directory header for each, and the end record. Every field that a reader checks can be set
// to a wrong value, so that damaged archives are made as easily as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace h3writers {

struct ZipEntrySpec {
    ZipEntrySpec(std::string entryName, std::vector<uint8_t> bytes, uint16_t how = 8)
        : name(std::move(entryName)), data(std::move(bytes)), method(how) {}
    std::string name;
    std::vector<uint8_t> data;
    // 0 stored, 8 deflated; any other number stores the bytes as they are under that method.
    uint16_t method = 8;
    // The CRC-32 written; none writes the data's own.
    std::optional<uint32_t> crc;
    // Sizes written in place of the true ones (a lying archive).
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    uint16_t versionNeeded = 20; // low byte the version, high byte the host system
    uint16_t diskStart = 0;
    std::optional<uint32_t> localOffset;
    // The entry's bytes as they stand in the archive, in place of data compressed by its method (with
    // the CRC and the uncompressed size given above when data is left empty).
    std::optional<std::vector<uint8_t>> body;
    std::vector<uint8_t> extra;
    std::string comment;
};

struct ZipSpec {
    std::vector<ZipEntrySpec> entries;
    std::string comment;
    uint16_t diskNumber = 0;
    uint16_t directoryDisk = 0;
    // Counts, size and offset written in place of the true ones.
    std::optional<uint16_t> entriesOnDisk;
    std::optional<uint16_t> totalEntries;
    std::optional<uint32_t> directorySize;
    std::optional<uint32_t> directoryOffset;
    std::optional<uint16_t> commentLength;
    // Bytes put before the first local header.
    std::vector<uint8_t> prefix;
};

// The raw deflate stream of the bytes (window bits -15, level 6).
std::vector<uint8_t> zip_Deflate(const std::vector<uint8_t> &data);
uint32_t zip_Crc32(const std::vector<uint8_t> &data);
// The raw deflate stream of count copies of the byte, made a piece at a time (no buffer of count bytes),
// and the CRC-32 of those bytes.
std::vector<uint8_t> zip_DeflateFill(uint8_t byte, uint64_t count, uint32_t *crc);
std::vector<uint8_t> zip_Build(const ZipSpec &spec);
bool zip_Write(const std::string &path, const ZipSpec &spec);

} // namespace h3writers
