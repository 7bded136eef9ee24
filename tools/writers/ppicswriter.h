// Writes the pilot picture library: the index "PPics.idx" (a count, then per picture its first name, id
// and bitmap file name, names in alphabetical order without regard to case) and the archive "PPics.Hog"
// holding the index and the pictures; and faces drawn in code as 64 x 64 TGA pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace h3writers {

struct PPicsRecord {
    std::string name;
    uint16_t id = 0;
    std::string file;
};

// Puts the records in the index's order: by name without regard to case, records of one name kept in
// the order given.
void ppics_Sort(std::vector<PPicsRecord> &records);
// The index's bytes, records as given; the count can be given apart from the records (damaged indexes).
std::vector<uint8_t> ppics_BuildIndex(const std::vector<PPicsRecord> &records,
                                      std::optional<int32_t> count = std::nullopt);
// A face of its own for each seed: a 64 x 64 TGA.
std::vector<uint8_t> ppics_Face(int seed);
// The bytes of "PPics.Hog": the sorted index and, for every record, a face under its file name.
std::vector<uint8_t> ppics_BuildArchive(std::vector<PPicsRecord> records);
// "PPics.Hog" at path with the sorted index and, for every record, a face under its file name.
bool ppics_WriteArchive(const std::string &path, std::vector<PPicsRecord> records,
                        std::string *error = nullptr);

} // namespace h3writers
