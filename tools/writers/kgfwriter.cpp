/*
 * Writes a bitmap as a header followed by run-coded pixel levels. The image type decides the form
 * of the name, whether a level count is stored and whether pixels follow. The little-endian
 * helpers take the low bits of their value.
 */
#include "writers/kgfwriter.h"

#include <cstdio>

namespace h3writers {

void PutLe16(std::vector<uint8_t> &out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t> &out, unsigned value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

bool SaveBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may only fail to reach the disk then.
    return std::fclose(f) == 0 && ok;
}

// Pixels A A B give 2 A, 0 B. Runs stop at 250, so 600 equal pixels become runs of 250, 250 and
// 100.
void AppendKgfRuns(std::vector<uint8_t> &out, const uint16_t *pixels, size_t count) {
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < 250 && pixels[i + run] == pixels[i])
            run++;
        out.push_back(run == 1 ? 0 : static_cast<uint8_t>(run));
        PutLe16(out, pixels[i]);
        i += run;
    }
}

std::vector<uint8_t> WriteKgf(const KgfImage &image) {
    std::vector<uint8_t> out = {0, 0, static_cast<uint8_t>(image.type)};
    bool longName = image.type == 124 || image.type == 126 || image.type == 127;
    if (longName) {
        char field[35] = {};
        // Cuts the name to 34 characters; the rest of the field stays zero.
        std::snprintf(field, sizeof field, "%s", image.name.c_str());
        out.insert(out.end(), field, field + sizeof field);
    } else {
        for (char ch : image.name)
            out.push_back(static_cast<uint8_t>(ch));
        out.push_back(0);
    }
    if (image.type >= 121 && image.type <= 124) out.push_back(static_cast<uint8_t>(image.mipCount));
    out.insert(out.end(), 9, 0);
    PutLe16(out, static_cast<unsigned>(image.width));
    PutLe16(out, static_cast<unsigned>(image.height));
    out.push_back(static_cast<uint8_t>(image.bitsPerPixel));
    out.push_back(static_cast<uint8_t>(image.descriptor));
    if (image.type != 126)
        for (const auto &level : image.levels)
            AppendKgfRuns(out, level.data(), level.size());
    return out;
}

} // namespace h3writers
