// Writer of true-colour TGA files (uncompressed and run-length, 24 and 32 bits, either row order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct TgaImage {
    int type = 2; // 2 uncompressed, 10 run-length
    int bitsPerPixel = 32;
    // Descriptor bit 5: rows stored top row first; otherwise the bottom row comes first in the file.
    bool topRowFirst = true;
    int width = 0;
    int height = 0;
    // 0xAARRGGBB per pixel, top row first, whatever the order in the file.
    std::vector<uint32_t> pixels;
    std::string id;
};

std::vector<uint8_t> WriteTga(const TgaImage &image);

} // namespace h3writers
