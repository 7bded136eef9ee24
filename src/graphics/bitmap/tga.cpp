/*
 * Reads TGA and kgf images into 16-bit bitmaps and writes kgf and 32-bit TGA files. tga_Load makes
 * a new bitmap, while tga_PageIn fills an existing record from the file it names; both parse with
 * ReadHeader and must have the pixel memory and format in place before ReadTgaPixels or
 * ReadKgfPixels runs. ReadKgfPixels hands its data to tga_DecodeKgfPixels through KgfData, KgfSize
 * and KgfPos, so the decoder works only inside that call and on one image at a time.
 * bitmap_WriteKgf emits the same run codes that the decoder accepts.
 */
#include "graphics/bitmap/tga.h"

#include <cstring>

#include "core/cfile/cfile.h"
#include "core/gamestate.h"
#include "core/errors/error.h"
#include "graphics/bitmap/bitmap.h"

namespace {

// The kgf decoder's input: the image's pixel data, read into memory in one block.
const uint8_t *KgfData = nullptr;
size_t KgfSize = 0;
size_t KgfPos = 0;

bool IsKgfType(int type) {
    return type >= 121 && type <= 127 && type != 125;
}

struct TgaHeader {
    int idLength;
    int type;
    char name[36];
    int levels;
    int width;
    int height;
    int bitsPerPixel;
    int descriptor;
    bool Mipped() const { return levels > 1; }
};

// Counts the halvings until the width reaches zero, which is the number of levels that still have
// a column: 64 gives 7 (64, 32, 16, 8, 4, 2, 1).
int CountFromWidth(int width) {
    int n = 0;
    for (; width > 0; width >>= 1)
        n++;
    return n;
}

// 1 a header to go on with; -1 a colour map or an unknown type; 0 a refused bit depth or descriptor.
int ReadHeader(CFILE *file, TgaHeader &h) {
    h.idLength = cfile_ReadInt8(file);
    int colourMap = cfile_ReadInt8(file);
    h.type = cfile_ReadInt8(file);
    if (colourMap != 0 || !(h.type == 2 || h.type == 10 || IsKgfType(h.type))) return -1;
    h.name[0] = 0;
    h.levels = 1;
    if (h.type >= 121 && h.type <= 123) {
        int n = 0;
        // The name runs up to a zero byte. Characters after the 33rd are read but dropped, so the
        // file position stays right and the terminator fits in the 36 characters.
        for (int c; (c = cfile_ReadInt8(file)) != 0;)
            if (n < 33) h.name[n++] = static_cast<char>(c);
        h.name[n] = 0;
    } else if (IsKgfType(h.type)) {
        char field[35];
        cfile_ReadBlock(field, 35, file);
        // The fixed field need not hold a terminator, so one is forced before the name is used as
        // a string.
        field[34] = 0;
        std::memcpy(h.name, field, 35);
    }
    if (h.type >= 121 && h.type <= 124) {
        // The count is taken as signed, so a byte of 128 or more turns negative and falls back to
        // one level.
        int count = static_cast<int8_t>(cfile_ReadInt8(file));
        h.levels = count > 1 ? count : 1;
    }
    // These are the colour map description and the image origin, neither of which is used here.
    uint8_t skip[9];
    cfile_ReadBlock(skip, 9, file);
    h.width = static_cast<uint16_t>(cfile_ReadInt16(file));
    h.height = static_cast<uint16_t>(cfile_ReadInt16(file));
    h.bitsPerPixel = cfile_ReadInt8(file);
    h.descriptor = cfile_ReadInt8(file);
    if ((h.bitsPerPixel != 32 && h.bitsPerPixel != 24) || (h.descriptor & 1)) return 0;
    uint8_t id[255];
    cfile_ReadBlock(id, h.idLength, file);
    // Levels past the last halving of the width hold no pixels.
    int most = CountFromWidth(h.width);
    if (h.levels > most) h.levels = most > 1 ? most : 1;
    return 1;
}

// Both sides are halved rounding down, so a long thin picture runs out early: 64 by 16 at level 5
// is 2 by 0 and holds no pixels.
size_t LevelPixels(const BitmapRecord &bm, int level) {
    return static_cast<size_t>(bm.width >> level) * static_cast<size_t>(bm.height >> level);
}

// Pure green is the transparent colour of 5-6-5 data and becomes 0. Other values get the opaque
// bit, and green loses its lowest bit: 0xF800 becomes 0xFC00.
uint16_t Convert565(uint16_t p) {
    if (p == 0x07E0) return 0;
    return static_cast<uint16_t>(0x8000 | ((p >> 11) & 0x1F) << 10 | ((p >> 6) & 0x1F) << 5 | (p & 0x1F));
}

// Reads the rest of the file, decodes the kgf runs from memory and leaves the file right after them.
int ReadKgfPixels(CFILE *file, BitmapHandle handle, int levels, int type) {
    int start = cfile_Position(file);
    int remaining = cfile_Length(file) - start;
    if (remaining < 0) remaining = 0;
    HeapBuffer data(static_cast<size_t>(remaining));
    if (remaining > 0) cfile_ReadBlock(data.get(), remaining, file);
    KgfData = data.get();
    KgfSize = static_cast<size_t>(remaining);
    KgfPos = 0;
    int ok = tga_DecodeKgfPixels(file, handle, levels, type);
    // The buffer goes away when this function returns, so the decoder must not keep a pointer to
    // it.
    KgfData = nullptr;
    // The whole rest of the file was read, so go back to the byte after the last one the decoder
    // used. With start 60 and ten runs of three bytes that is 90.
    cfile_Seek(file, start + static_cast<int>(KgfPos), 0);
    return ok;
}

// The file stores blue, green, red and then alpha. A 24-bit pixel has no alpha byte and counts as
// fully opaque.
uint32_t ReadTgaPixel(const uint8_t *p, int bytes) {
    uint32_t alpha = bytes == 4 ? p[3] : 255;
    return alpha << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void ReadTgaPixels(CFILE *file, BitmapHandle handle, const TgaHeader &h) {
    BitmapRecord &bm = Bitmaps[handle];
    const int bytes = h.bitsPerPixel / 8;
    const size_t total = static_cast<size_t>(h.width) * h.height;
    const bool topFirst = h.descriptor & 0x20;
    // i counts pixels in file order. Without descriptor bit 0x20 the file starts with the bottom
    // row, so in a picture 4 high the first row read goes to row 3.
    auto place = [&](size_t i, uint32_t argb) {
        size_t row = i / h.width, col = i % h.width;
        if (!topFirst) row = h.height - 1 - row;
        bm.pixels[row * h.width + col] = tga_ConvertPixel(argb, bm.format);
    };
    if (h.type == 2) {
        HeapBuffer line(static_cast<size_t>(h.width) * bytes);
        for (int y = 0; y < h.height; y++) {
            cfile_ReadBlock(line.get(), h.width * bytes, file);
            for (int x = 0; x < h.width; x++)
                place(static_cast<size_t>(y) * h.width + x, ReadTgaPixel(line.get() + x * bytes, bytes));
        }
        return;
    }
    uint8_t packet[128 * 4];
    for (size_t i = 0; i < total;) {
        int c = cfile_ReadInt8(file);
        // The low seven bits hold the count less one, so a packet has 1 to 128 pixels and fits the
        // buffer even at four bytes each. 0x83 repeats one pixel four times; 0x03 is followed by
        // four separate pixels.
        int count = (c & 0x7F) + 1;
        if (c & 0x80) {
            cfile_ReadBlock(packet, bytes, file);
            uint32_t argb = ReadTgaPixel(packet, bytes);
            // A packet may claim more pixels than the picture has left; the test on total drops
            // the surplus.
            for (int k = 0; k < count && i < total; k++)
                place(i++, argb);
        } else {
            cfile_ReadBlock(packet, count * bytes, file);
            for (int k = 0; k < count && i < total; k++)
                place(i++, ReadTgaPixel(packet + k * bytes, bytes));
        }
    }
}

} // namespace

// The 4-4-4-4 format keeps the top four bits of alpha, while 1-5-5-5 has only one bit, so any
// alpha above zero becomes opaque. 0x80FF8040 gives 0x8F84 in the first and 0xFE08 in the second.
uint16_t tga_ConvertPixel(uint32_t argb, int format) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (format == PIXFMT_4444)
        return static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
    if (a == 0) return 0;
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

int tga_DecodeKgfPixels(CFILE *, BitmapHandle handle, int levels, int type) {
    const bool convert = type == 123 || type == 124 || type == 127;
    const BitmapRecord &bm = Bitmaps[handle];
    for (int level = 0; level < levels && level < 16; level++) {
        uint16_t *out = bitmap_Pixels(handle, level);
        const size_t count = LevelPixels(bm, level);
        for (size_t i = 0; i < count;) {
            if (KgfPos >= KgfSize) return 0;
            int code = KgfData[KgfPos++];
            // These codes carry no pixel, so only the code byte itself is consumed. The writer
            // must therefore not use them for runs.
            if (code == 1 || code >= 251) continue;
            if (KgfSize - KgfPos < 2) return 0;
            uint16_t pixel = static_cast<uint16_t>(KgfData[KgfPos] | KgfData[KgfPos + 1] << 8);
            KgfPos += 2;
            if (convert) pixel = Convert565(pixel);
            // Code 0 is a single pixel and 2 to 250 are run lengths; the bytes 5, 0x00, 0xFC make
            // five pixels of 0xFC00.
            size_t run = code == 0 ? 1 : static_cast<size_t>(code);
            // Each level ends its own runs, so a run that is too long is cut instead of spilling
            // into the next level.
            if (run > count - i) run = count - i;
            for (size_t k = 0; k < run; k++)
                out[i++] = pixel;
        }
    }
    if (levels > 1) {
        // The record now claims the full chain, though the file may hold fewer levels. bm refers
        // to the same record, so the loop below sees the new count.
        Bitmaps[handle].mip_levels = static_cast<uint8_t>(bitmap_MipCount(handle));
        for (int level = levels; level < bm.mip_levels && level < 16; level++) {
            // Each missing level takes the top left pixel of every 2 by 2 block of the level
            // above, without averaging. The levels must go from large to small, since each one is
            // the source of the next.
            const uint16_t *above = bitmap_Pixels(handle, level - 1);
            uint16_t *out = bitmap_Pixels(handle, level);
            int aboveWidth = bm.width >> (level - 1);
            int w = bm.width >> level, h = bm.height >> level;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    out[y * w + x] = above[(2 * y) * aboveWidth + 2 * x];
        }
    }
    return 1;
}

BitmapHandle tga_Load(CFILE *file, char *name, int format) {
    TgaHeader h{};
    if (ReadHeader(file, h) != 1) return -1;
    if (IsKgfType(h.type)) std::memcpy(name, h.name, sizeof h.name);
    BitmapHandle handle =
        bitmap_Create(h.width, h.height, h.Mipped() ? bitmap_MipBytes(h.width, h.height) : 0);
    if (handle < 0) return -1;
    BitmapRecord &bm = Bitmaps[handle];
    // The format must be set before any pixels are read, because ReadTgaPixels converts to it.
    // Type 121 pixels are stored unconverted and are already 4-4-4-4, whatever the caller asked
    // for.
    bm.format = (format == PIXFMT_4444 || h.type == 121) ? PIXFMT_4444 : PIXFMT_1555;
    text_FormatBounded(bm.name, sizeof bm.name, "%s", name);
    if (h.Mipped()) bm.flags |= BITMAP_HAS_MIPS;
    try {
        // Type 126 is accepted without reading any pixels.
        if (h.type == 2 || h.type == 10) {
            ReadTgaPixels(file, handle, h);
        } else if (h.type != 126 && !ReadKgfPixels(file, handle, h.levels, h.type)) {
            bitmap_Release(handle);
            return -1;
        }
    } catch (...) {
        // The new bitmap has no other owner yet, so it is released before the error goes on to the
        // caller.
        bitmap_Release(handle);
        throw;
    }
    return handle;
}

int tga_PageIn(BitmapHandle handle) {
    BitmapRecord &bm = Bitmaps[handle];
    CFILE *file = cfile_OpenFile(bm.name, "rb");
    if (!file) return 0;
    // Counted as soon as the file opens, so a file that is refused afterwards is in the totals
    // too.
    PagedInBytes += cfile_Length(file);
    PagedInFiles++;
    int result = 1;
    bool fileMipped = false;
    try {
        TgaHeader h{};
        result = ReadHeader(file, h);
        fileMipped = h.Mipped();
        size_t count = static_cast<size_t>(h.width) * h.height;
        if (result == 1 && count > BITMAP_MAX_PIXELS) result = 0;
        if (result == 1) {
            // Room for the smaller levels is needed when the file brings them and also when they
            // are to be built after loading.
            bool mipSpace = (bm.flags & BITMAP_MIPS_ON_LOAD) || h.Mipped();
            size_t bytes =
                count * 2 + 2 + (mipSpace ? static_cast<size_t>(bitmap_MipBytes(h.width, h.height)) : 0);
            bm.pixels = static_cast<uint16_t *>(mem_malloc(bytes));
            bm.format = ((bm.flags & BITMAP_4444_ON_LOAD) || h.type == 121) ? PIXFMT_4444 : PIXFMT_1555;
            bm.width = static_cast<uint16_t>(h.width);
            bm.height = static_cast<uint16_t>(h.height);
            // From here the cleared flag tells the cleanup below that the record holds pixels to
            // free. A refused header leaves it set, and the record's pixels are then not touched.
            bm.flags &= static_cast<uint8_t>(~BITMAP_PAGED_OUT);
            if (IsKgfType(h.type) && std::strcmp(bm.name, h.name) != 0) {
                // A record found by name must stay findable under the name it now has.
                bool named = bitmap_RemoveFromNameHash(handle);
                std::memcpy(bm.name, h.name, sizeof h.name);
                if (named) bitmap_AddToNameHash(handle);
            }
            if (h.Mipped()) bm.flags |= BITMAP_HAS_MIPS;
            if (h.type == 2 || h.type == 10)
                ReadTgaPixels(file, handle, h);
            else if (h.type != 126 && !ReadKgfPixels(file, handle, h.levels, h.type))
                result = 0;
        }
    } catch (cfile_error *) {
        result = 0;
    }
    cfile_CloseFile(file);
    if (result != 1) {
        if (!(bm.flags & BITMAP_PAGED_OUT)) {
            mem_free(bm.pixels);
            bm.pixels = nullptr;
            bm.flags |= BITMAP_PAGED_OUT;
        }
        return result;
    }
    // Levels that came with the file are kept; they are built from the top level only when it
    // brought none.
    if ((bm.flags & BITMAP_MIPS_ON_LOAD) && !fileMipped) bitmap_BuildMips(handle);
    return 1;
}

// Writers -------------------------------------------------------------------------------------------------

int bitmap_WriteKgf(CFILE *file, BitmapHandle handle) {
    if (!file || handle <= 0 || handle >= MAX_BITMAPS || Bitmaps[handle].ref_count == 0) return -1;
    if (!bitmap_Pixels(handle)) return -1;
    const BitmapRecord &bm = Bitmaps[handle];
    int levels = bitmap_IsMipped(handle) ? bitmap_MipCount(handle) : 1;
    if (levels > 16) levels = 16;
    size_t pixels = 0;
    for (int l = 0; l < levels; l++)
        pixels += LevelPixels(bm, l);
    size_t nameLength = strnlen(bm.name, sizeof bm.name - 1);
    // The worst case is no two equal neighbours, which costs three bytes for every pixel: 4096
    // pixels need 12288 bytes. The writes below rely on this bound and make no checks of their
    // own.
    HeapBuffer out(3 + nameLength + 1 + 1 + 9 + 6 + pixels * 3);
    uint8_t *p = out.get();
    *p++ = 0;
    *p++ = 0;
    *p++ = bm.format == PIXFMT_4444 ? 121 : 122;
    std::memcpy(p, bm.name, nameLength);
    p += nameLength;
    *p++ = 0;
    *p++ = static_cast<uint8_t>(levels);
    std::memset(p, 0, 9);
    p += 9;
    *p++ = static_cast<uint8_t>(bm.width);
    *p++ = static_cast<uint8_t>(bm.width >> 8);
    *p++ = static_cast<uint8_t>(bm.height);
    *p++ = static_cast<uint8_t>(bm.height >> 8);
    *p++ = 32;
    *p++ = 0x28;
    for (int l = 0; l < levels; l++) {
        const uint16_t *level = bitmap_Pixels(handle, l);
        size_t count = LevelPixels(bm, l);
        for (size_t i = 0; i < count;) {
            uint16_t g = level[i];
            size_t run = 1;
            // Runs stop at 250 because the decoder passes over codes from 251, and a run of one is
            // written as 0 because it passes over 1 as well. 600 equal pixels become runs of 250,
            // 250 and 100, nine bytes in all.
            while (run < 250 && i + run < count && level[i + run] == g)
                run++;
            *p++ = run == 1 ? 0 : static_cast<uint8_t>(run);
            *p++ = static_cast<uint8_t>(g);
            *p++ = static_cast<uint8_t>(g >> 8);
            i += run;
        }
    }
    cfile_WriteBlock(out.get(), static_cast<int>(p - out.get()), file);
    return 1;
}

int bitmap_SaveKgf(const char *path, BitmapHandle handle) {
    if (handle <= 0 || handle >= MAX_BITMAPS || Bitmaps[handle].ref_count == 0) return -1;
    // Paging in comes before the file is opened for writing, so a bitmap that cannot be loaded
    // leaves an existing file alone.
    if (!bitmap_PageIn(handle)) return -1;
    CFILE *file = cfile_OpenFile(path, "wb");
    if (!file) return -1;
    int result;
    try {
        result = bitmap_WriteKgf(file, handle);
    } catch (...) {
        cfile_CloseFile(file);
        throw;
    }
    cfile_CloseFile(file);
    return result;
}

int bitmap_SaveTga(const char *path, BitmapHandle handle) {
    const uint16_t *pixels = bitmap_Pixels(handle);
    if (!pixels) return 0;
    int w = bitmap_Width(handle), h = bitmap_Height(handle);
    CFILE *file = cfile_OpenFile(path, "wb");
    if (!file) return 0;
    size_t count = static_cast<size_t>(w) * h;
    HeapBuffer out(18 + count * 4);
    uint8_t *p = out.get();
    std::memset(p, 0, 18);
    // An uncompressed true-colour image, sizes low byte first, 32 bits a pixel; 0x28 means eight
    // alpha bits and the top row first, which is the order of the bitmap's rows.
    p[2] = 2;
    p[12] = static_cast<uint8_t>(w);
    p[13] = static_cast<uint8_t>(w >> 8);
    p[14] = static_cast<uint8_t>(h);
    p[15] = static_cast<uint8_t>(h >> 8);
    p[16] = 32;
    p[17] = 0x28;
    p += 18;
    for (size_t i = 0; i < count; i++) {
        // The low byte goes out first, where TGA expects blue. Alpha is fixed at 255, so
        // transparent pixels are saved as opaque ones.
        uint32_t rgb = bitmap_PixelToRgb(pixels[i]);
        *p++ = static_cast<uint8_t>(rgb);
        *p++ = static_cast<uint8_t>(rgb >> 8);
        *p++ = static_cast<uint8_t>(rgb >> 16);
        *p++ = 255;
    }
    try {
        cfile_WriteBlock(out.get(), static_cast<int>(p - out.get()), file);
    } catch (...) {
        cfile_CloseFile(file);
        throw;
    }
    cfile_CloseFile(file);
    return 1;
}
