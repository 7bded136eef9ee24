// Writer of ZSoft PCX pictures: 8-bit with a palette, and 24-bit in three planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace h3writers {

struct PcxImage {
    int planes = 1; // 1: palette indices; 3: red, green and blue planes
    int version = 5;
    int bitsPerPixel = 8;
    int xMin = 0, yMin = 0;
    int width = 0, height = 0;
    // Bytes of one plane of one row; 0 takes the width rounded up to an even count.
    int bytesPerLine = 0;
    // planes == 1: width × height indices; planes == 3: width × height × 3 bytes red, green, blue per pixel.
    std::vector<uint8_t> pixels;
    uint8_t palette[256][3] = {};
};

// Run-length codes for a span of bytes (runs of at most 63, a byte of 192 or more always as a run).
void AppendPcxRuns(std::vector<uint8_t> &out, const uint8_t *data, size_t count);
std::vector<uint8_t> WritePcx(const PcxImage &image);

} // namespace h3writers
