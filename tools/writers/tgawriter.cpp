/*
 * Turns a list of ARGB pixels into the bytes of a TGA file, built in memory. The header and id go
 * out first; the pixels are then laid out in file row order, so that both storage forms read the
 * same flat list. Type 10 is packed into run and raw packets, and any other type is written pixel
 * by pixel.
 */
#include "writers/tgawriter.h"

#include "writers/kgfwriter.h"

namespace h3writers {

namespace {
// Low byte first gives blue, green, red; alpha follows only at 32 bits.
void PutPixel(std::vector<uint8_t> &out, uint32_t argb, int bits) {
    out.push_back(static_cast<uint8_t>(argb));
    out.push_back(static_cast<uint8_t>(argb >> 8));
    out.push_back(static_cast<uint8_t>(argb >> 16));
    if (bits == 32) out.push_back(static_cast<uint8_t>(argb >> 24));
}
} // namespace

std::vector<uint8_t> WriteTga(const TgaImage &image) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(image.id.size()), 0, static_cast<uint8_t>(image.type)};
    out.insert(out.end(), 9, 0);
    PutLe16(out, static_cast<unsigned>(image.width));
    PutLe16(out, static_cast<unsigned>(image.height));
    out.push_back(static_cast<uint8_t>(image.bitsPerPixel));
    out.push_back(static_cast<uint8_t>((image.topRowFirst ? 0x20 : 0) | (image.bitsPerPixel == 32 ? 8 : 0)));
    for (char ch : image.id)
        out.push_back(static_cast<uint8_t>(ch));

    // The pixels in file order.
    std::vector<uint32_t> ordered;
    for (int row = 0; row < image.height; row++) {
        // With height 3 and the bottom row first, row 0 takes y = 2. The list must hold width *
        // height pixels.
        int y = image.topRowFirst ? row : image.height - 1 - row;
        ordered.insert(ordered.end(), image.pixels.begin() + y * image.width,
                       image.pixels.begin() + (y + 1) * image.width);
    }
    if (image.type != 10) {
        for (uint32_t p : ordered)
            PutPixel(out, p, image.bitsPerPixel);
        return out;
    }
    for (size_t i = 0; i < ordered.size();) {
        size_t run = 1;
        while (i + run < ordered.size() && run < 128 && ordered[i + run] == ordered[i])
            run++;
        if (run > 1) {
            // The count is stored less one, so a run of 3 gives 0x82.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            PutPixel(out, ordered[i], image.bitsPerPixel);
            i += run;
            continue;
        }
        // A raw packet up to the next repeat.
        size_t n = 1;
        // Stops before two equal pixels: A B C C gives a raw packet of A B, then a run of C.
        while (i + n < ordered.size() && n < 128 &&
               !(i + n + 1 < ordered.size() && ordered[i + n] == ordered[i + n + 1]))
            n++;
        out.push_back(static_cast<uint8_t>(n - 1));
        for (size_t k = 0; k < n; k++)
            PutPixel(out, ordered[i + k], image.bitsPerPixel);
        i += n;
    }
    return out;
}

} // namespace h3writers
