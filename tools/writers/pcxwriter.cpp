/*
 * Builds a PCX picture in memory: a 128-byte header, the rows in run-length codes, then the
 * palette for one-plane pictures. Each plane of each row is coded by its own call to
 * AppendPcxRuns, so no run crosses from one line into the next.
 */
#include "writers/pcxwriter.h"

#include "writers/kgfwriter.h"

namespace h3writers {

void AppendPcxRuns(std::vector<uint8_t> &out, const uint8_t *data, size_t count) {
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < 63 && data[i + run] == data[i])
            run++;
        // The count shares its byte with the marker 192, hence the limit of 63. A lone byte of 192
        // or more would read as a count: 200 becomes 193, 200, while five 7s become 197, 7.
        if (run > 1 || data[i] >= 192) out.push_back(static_cast<uint8_t>(192 + run));
        out.push_back(data[i]);
        i += run;
    }
}

std::vector<uint8_t> WritePcx(const PcxImage &image) {
    int bpl = image.bytesPerLine ? image.bytesPerLine : (image.width + 1) & ~1;
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;
    out[1] = static_cast<uint8_t>(image.version);
    out[2] = 1;
    out[3] = static_cast<uint8_t>(image.bitsPerPixel);
    auto put16 = [&](size_t at, int value) {
        out[at] = static_cast<uint8_t>(value);
        out[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(4, image.xMin);
    put16(6, image.yMin);
    // The far corner is inclusive: a width of 640 from 0 stores 639.
    put16(8, image.xMin + image.width - 1);
    put16(10, image.yMin + image.height - 1);
    out[65] = static_cast<uint8_t>(image.planes);
    put16(66, bpl);
    std::vector<uint8_t> line(static_cast<size_t>(bpl));
    for (int y = 0; y < image.height; y++) {
        int planes = image.planes == 3 ? 3 : 1;
        for (int p = 0; p < planes; p++) {
            // Columns past the width are padded with zeros.
            for (int x = 0; x < bpl; x++) {
                uint8_t v = 0;
                if (x < image.width) {
                    size_t i = static_cast<size_t>(y) * image.width + x;
                    v = planes == 3 ? image.pixels[i * 3 + p] : image.pixels[i];
                }
                line[x] = v;
            }
            AppendPcxRuns(out, line.data(), line.size());
        }
    }
    if (image.planes == 1) {
        out.push_back(12);
        for (const auto &entry : image.palette)
            out.insert(out.end(), entry, entry + 3);
    }
    return out;
}

} // namespace h3writers
