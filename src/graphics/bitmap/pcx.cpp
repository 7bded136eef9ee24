/*
 * Decodes run-length packed PCX pictures into new 16-bit bitmaps. pcx_Load peeks at the plane
 * count, rewinds and picks the loader. Both loaders parse the header, check its sizes, unpack the
 * whole picture into a zeroed buffer and only then create the bitmap and convert it row by row.
 * Rows in the buffer lie bytesPerLine apart, which may be more than the width, so the padding is
 * decoded but not copied.
 */
#include "graphics/bitmap/pcx.h"

#include <cstring>

#include "core/cfile/cfile.h"
#include "graphics/bitmap/bitmap.h"

namespace {

struct PcxHeader {
    int version;
    int bitsPerPixel;
    int width;
    int height;
    int planes;
    int bytesPerLine;
};

// Reads exactly 128 bytes (4 + 8 + 116), which leaves the file at the first run-length code. rest
// starts at header offset 12, hence the "- 12" in its indices. The limits are inclusive: 0 to 319
// makes a width of 320.
PcxHeader ReadPcxHeader(CFILE *file) {
    uint8_t first[4];
    cfile_ReadBlock(first, 4, file);
    int xMin = cfile_ReadInt16(file), yMin = cfile_ReadInt16(file);
    int xMax = cfile_ReadInt16(file), yMax = cfile_ReadInt16(file);
    uint8_t rest[116];
    cfile_ReadBlock(rest, 116, file);
    PcxHeader h;
    h.version = first[1];
    h.bitsPerPixel = first[3];
    h.width = xMax - xMin + 1;
    h.height = yMax - yMin + 1;
    h.planes = rest[65 - 12];
    h.bytesPerLine = rest[66 - 12] | rest[67 - 12] << 8;
    return h;
}

// The sizes come from the file: a picture the table could hold, rows that hold the width, and a work
// buffer of a size the heap can give.
bool SizesUsable(const PcxHeader &h, int planes) {
    // A row shorter than the width would make the conversion loops read into the next row and, on
    // the last one, past the buffer.
    if (h.width <= 0 || h.height <= 0 || h.bytesPerLine < h.width) return false;
    if (static_cast<size_t>(h.width) * h.height > BITMAP_MAX_PIXELS) return false;
    return static_cast<size_t>(h.bytesPerLine) * h.height * planes <= BITMAP_MAX_PIXELS * 4;
}

// One run-length code into the buffer at out, never past its end; the bytes it stands for.
size_t DecodeCode(CFILE *file, uint8_t *buffer, size_t size, size_t out) {
    int b = cfile_ReadInt8(file);
    if (b < 192) {
        if (out < size) buffer[out] = static_cast<uint8_t>(b);
        return 1;
    }
    int value = cfile_ReadInt8(file);
    size_t count = static_cast<size_t>(b - 192);
    // Bytes 195, 7 stand for three sevens. The write is cut at the buffer's end but the full count
    // is returned, so out may pass size, which ends the callers' loops.
    if (out < size) std::memset(buffer + out, value, count < size - out ? count : size - out);
    return count;
}

} // namespace

BitmapHandle pcx_Load(CFILE *file) {
    uint8_t header[128];
    cfile_ReadBlock(header, 128, file);
    cfile_Seek(file, 0, 0);
    if (header[65] == 1) return pcx_Load8(file);
    if (header[65] == 3) return pcx_Load24(file);
    return -1;
}

BitmapHandle pcx_Load8(CFILE *file) {
    PcxHeader h = ReadPcxHeader(file);
    if (h.bitsPerPixel != 8 || h.planes != 1 || !SizesUsable(h, 1)) return -1;
    size_t size = static_cast<size_t>(h.bytesPerLine) * h.height;
    HeapBuffer data(size);
    if (!data) return -1;
    std::memset(data.get(), 0, size);
    for (size_t out = 0; out < size;)
        out += DecodeCode(file, data.get(), size, out);
    // One byte stands between the pixel data and the 768 palette bytes; it is stepped over
    // unchecked.
    cfile_ReadInt8(file);
    uint8_t palette[256][3];
    cfile_ReadBlock(palette, sizeof palette, file);
    BitmapHandle handle = bitmap_Create(h.width, h.height, 0);
    if (handle < 0) return -1;
    uint16_t *pixels = bitmap_Pixels(handle);
    for (int y = 0; y < h.height; y++) {
        const uint8_t *row = data.get() + static_cast<size_t>(y) * h.bytesPerLine;
        for (int x = 0; x < h.width; x++) {
            const uint8_t *c = palette[row[x]];
            // Bit 15 marks an opaque pixel, so a black palette entry other than index 0 stays
            // visible as 0x8000. A colour of 255, 128, 0 becomes 0xFE00.
            pixels[y * h.width + x] =
                row[x] == 0
                    ? 0
                    : static_cast<uint16_t>(0x8000 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3));
        }
    }
    return handle;
}

BitmapHandle pcx_Load24(CFILE *file) {
    PcxHeader h = ReadPcxHeader(file);
    if (h.version < 5 || h.bitsPerPixel != 8 || h.planes != 3) return -1;
    cfile_Seek(file, 66, 0);
    h.bytesPerLine = static_cast<uint16_t>(cfile_ReadInt16(file));
    // Reading the row size moved the file, so it must return to the end of the header before
    // decoding.
    cfile_Seek(file, 128, 0);
    if (!SizesUsable(h, 3)) return -1;
    const size_t bpl = static_cast<size_t>(h.bytesPerLine);
    const size_t size = 3 * bpl * h.height;
    HeapBuffer data(size);
    if (!data) return -1;
    std::memset(data.get(), 0, size);
    // A run that passes the end of a plane leaves its extra bytes at the start of the next one.
    size_t out = 0;
    for (int row = 0; row < h.height && out < size; row++)
        for (int plane = 0; plane < 3 && out < size; plane++)
            for (size_t written = 0; written < bpl && out < size;) {
                size_t n = DecodeCode(file, data.get(), size, out);
                written += n;
                out += n;
            }
    BitmapHandle handle = bitmap_Create(h.width, h.height, 0);
    if (handle < 0) return -1;
    uint16_t *pixels = bitmap_Pixels(handle);
    for (int y = 0; y < h.height; y++) {
        // Each row holds its red, green and blue planes one after the other, bpl bytes each: with
        // bpl 100, row 2 starts at byte 600.
        const uint8_t *r = data.get() + static_cast<size_t>(y) * 3 * bpl;
        const uint8_t *g = r + bpl, *b = g + bpl;
        for (int x = 0; x < h.width; x++)
            pixels[y * h.width + x] =
                static_cast<uint16_t>(0x8000 | (r[x] >> 3) << 10 | (g[x] >> 3) << 5 | (b[x] >> 3));
    }
    return handle;
}
