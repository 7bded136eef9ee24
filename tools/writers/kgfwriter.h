// Writer of kgf bitmap files, every image type the engine reads. Used by the tests and the sample content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct KgfImage {
    // 121 (4-4-4-4), 122 (1-5-5-5), 123 (5-6-5, short name), 124 (5-6-5, 35-byte name),
    // 126 (35-byte name, no pixels), 127 (5-6-5, 35-byte name, one level).
    int type = 122;
    std::string name;
    int width = 0;
    int height = 0;
    // The stored level count byte (types 121 to 124); the levels written are those in `levels`.
    int mipCount = 1;
    // Pixels per level, top row first, already in the type's pixel layout.
    std::vector<std::vector<uint16_t>> levels;
    int bitsPerPixel = 32;
    int descriptor = 0x28;
};

// The runs of one level: 0 and a pixel for a single pixel, n (2..250) and a pixel for a run.
void AppendKgfRuns(std::vector<uint8_t> &out, const uint16_t *pixels, size_t count);
std::vector<uint8_t> WriteKgf(const KgfImage &image);

// Helpers shared by the picture writers.
void PutLe16(std::vector<uint8_t> &out, unsigned value);
void PutLe32(std::vector<uint8_t> &out, unsigned value);
bool SaveBytes(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace h3writers
