/*
 * Builds the picture index, draws faces and packs both into an archive. The two archive functions
 * take the records by value and pass them to Members, which sorts that copy, puts the index first
 * and adds the faces; the hog2 functions then do the packing. The caller's own order is therefore
 * untouched.
 */
#include "writers/ppicswriter.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "writers/hog2writer.h"
#include "writers/tgawriter.h"

namespace h3writers {

namespace {
std::string Upper(const std::string &s) {
    std::string out = s;
    // The cast matters because toupper is undefined for negative char values.
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

void ppics_Sort(std::vector<PPicsRecord> &records) {
    std::stable_sort(records.begin(), records.end(), [](const PPicsRecord &a, const PPicsRecord &b) {
        return Upper(a.name) < Upper(b.name);
    });
}

std::vector<uint8_t> ppics_BuildIndex(const std::vector<PPicsRecord> &records, std::optional<int32_t> count) {
    std::vector<uint8_t> out;
    uint32_t n = uint32_t(count.value_or(int32_t(records.size())));
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(n >> (8 * i)));
    for (const PPicsRecord &r : records) {
        // Names are stored as a length byte and their characters, without a closing zero, so a
        // name must stay within 255 bytes for the index to read in step.
        out.push_back(uint8_t(r.name.size()));
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.push_back(uint8_t(r.id));
        out.push_back(uint8_t(r.id >> 8));
        out.push_back(uint8_t(r.file.size()));
        out.insert(out.end(), r.file.begin(), r.file.end());
    }
    return out;
}

std::vector<uint8_t> ppics_Face(int seed) {
    TgaImage image;
    image.width = image.height = 64;
    image.pixels.assign(64 * 64, 0xFF203040u);
    // The remainder keeps each component within its byte: the top one is 180 for seed 0, and for
    // seed 4 it is 272 % 256 = 16.
    const uint32_t skin = 0xFF000000u | uint32_t((180 + seed * 23) % 256) << 16 |
                          uint32_t((140 + seed * 37) % 256) << 8 | uint32_t((110 + seed * 11) % 256);
    const uint32_t hair = 0xFF000000u | uint32_t((seed * 71) % 256) << 16 | uint32_t((seed * 29) % 256) << 8 |
                          uint32_t((seed * 13) % 256);
    const int hairLine = 14 + seed % 8;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int dx = x - 32, dy = y - 34;
            uint32_t &p = image.pixels[size_t(y * 64 + x)];
            // An ellipse around (32, 34) in whole percent: dx = 22 on the middle row gives 100 and
            // is inside, dx = 23 gives 109 and is outside.
            if (dx * dx * 100 / (22 * 22) + dy * dy * 100 / (26 * 26) <= 100) p = y < hairLine ? hair : skin;
            // Eyes, and a mouth that is wider for some seeds.
            if ((y >= 28 && y <= 31) && ((x >= 22 && x <= 26) || (x >= 38 && x <= 42))) p = 0xFF101010u;
            if (y >= 46 && y <= 47 && x >= 32 - 5 - seed % 5 && x <= 32 + 5 + seed % 5) p = 0xFF801818u;
        }
    return WriteTga(image);
}

namespace {
std::vector<Hog2Member> Members(std::vector<PPicsRecord> records) {
    ppics_Sort(records);
    std::vector<Hog2Member> members;
    members.push_back({"PPics.idx", ppics_BuildIndex(records)});
    std::set<std::string> files;
    int seed = 0;
    // The set holds upper-case names, so file names that differ only in case share one member
    // under the first spelling. The seed advances only when a member is added, so faces depend on
    // the sorted order.
    for (const PPicsRecord &r : records)
        if (files.insert(Upper(r.file)).second) members.push_back({r.file, ppics_Face(seed++)});
    return members;
}
} // namespace

std::vector<uint8_t> ppics_BuildArchive(std::vector<PPicsRecord> records) {
    std::vector<uint8_t> out;
    hog2_Build(Members(std::move(records)), out);
    return out;
}

bool ppics_WriteArchive(const std::string &path, std::vector<PPicsRecord> records, std::string *error) {
    return hog2_Write(path, Members(std::move(records)), error);
}

} // namespace h3writers
