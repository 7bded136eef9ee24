/*
 * Reads chunked IFF pictures and animations into 8-bit indexed images, then converts those to 1555
 * bitmaps. iff_ParseForm walks the chunks of one picture: a header allocates the buffer, a palette
 * may follow, and a BODY or DLTA chunk fills in the pixels and ends the walk. iff_Load runs it
 * once; iff_LoadAnim runs it per frame, passing the frame before so that a delta can build on it.
 * Animation frames sit in one static array, so two animations cannot be loaded at the same time.
 * Short reads arrive as exceptions from the file layer, and the image buffers are freed by hand on
 * those paths.
 */
#include "graphics/bitmap/iff.h"

#include <cstring>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "graphics/bitmap/bitmap.h"

namespace {

uint32_t ReadBe32(CFILE *file) {
    uint8_t b[4];
    cfile_ReadBlock(b, 4, file);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | b[2] << 8 | b[3];
}

void FreeImage(IffImage *image) {
    if (image->pixels) mem_free(image->pixels);
    image->pixels = nullptr;
}

// A fresh, zeroed buffer for the image's size; false when the heap gives nothing.
bool AllocImage(IffImage *image) {
    // Frees any earlier buffer, so a second header in the same form does not leak the first. The
    // pointer must therefore be null or owned on entry, which is why callers start from
    // IffImage{}.
    FreeImage(image);
    size_t size = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    // An empty picture still gets one byte, so a null pointer means only that the allocation
    // failed.
    image->pixels = static_cast<uint8_t *>(mem_malloc(size ? size : 1));
    if (!image->pixels) return false;
    std::memset(image->pixels, 0, size ? size : 1);
    return true;
}

// The frames of one animation while it is read.
IffImage Frames[IFF_MAX_ANIM_FRAMES];

} // namespace

// The four bytes carry no terminator, hence memcmp, and "PBM " must match with its trailing blank.
// Unknown ids become IFF_CHUNK_OTHER, which iff_ParseForm skips by length.
int iff_ReadChunkId(CFILE *file) {
    char id[4];
    cfile_ReadBlock(id, 4, file);
    static const struct {
        const char *name;
        IffChunk chunk;
    } known[] = {{"FORM", IFF_CHUNK_FORM}, {"BMHD", IFF_CHUNK_BMHD}, {"CMAP", IFF_CHUNK_CMAP},
                 {"BODY", IFF_CHUNK_BODY}, {"ANHD", IFF_CHUNK_ANHD}, {"DLTA", IFF_CHUNK_DLTA},
                 {"ILBM", IFF_CHUNK_ILBM}, {"PBM ", IFF_CHUNK_PBM},  {"ANIM", IFF_CHUNK_ANIM}};
    for (const auto &k : known)
        if (std::memcmp(id, k.name, 4) == 0) return k.chunk;
    return IFF_CHUNK_OTHER;
}

void iff_SkipChunk(CFILE *file, int64_t count) {
    int64_t remaining = static_cast<int64_t>(cfile_Length(file)) - cfile_Position(file);
    // The count stays 64-bit until it is known to be less than what remains, since a chunk length
    // may be anything up to 4294967295. An oversized chunk moves to the end of the file, which
    // stops the parse loop. A negative count leaves the position alone.
    if (count >= remaining)
        cfile_Seek(file, 0, 2);
    else if (count > 0)
        cfile_Seek(file, static_cast<int>(count), 1);
}

int iff_ReadHeader(CFILE *file, IffImage *image) {
    uint8_t b[20];
    cfile_ReadBlock(b, 20, file);
    // Sizes are big-endian and signed, so 0x8000 and above turn negative here; iff_ParseForm
    // rejects those before allocating.
    image->width = static_cast<int16_t>(b[0] << 8 | b[1]);
    image->height = static_cast<int16_t>(b[2] << 8 | b[3]);
    image->masking = b[9];
    image->compression = b[10];
    image->transparent = static_cast<int16_t>(b[12] << 8 | b[13]);
    if (image->masking >= 3) return IFF_MASKING;
    return IFF_OK;
}

int iff_ReadBody(CFILE *file, IffImage *image) {
    const int w = image->width, h = image->height;
    if (image->compression == 0) {
        // The spare byte keeps the request above zero for a picture of width 0.
        HeapBuffer drop(static_cast<size_t>(w) + 1);
        for (int y = 0; y < h; y++) {
            cfile_ReadBlock(image->pixels + static_cast<size_t>(y) * w, w, file);
            if (image->masking == 1) cfile_ReadBlock(drop.get(), w, file);
            if (w & 1) cfile_ReadInt8(file);
        }
    } else if (image->compression == 1) {
        // One stream of rows of even length, each pixel row followed by its mask row when masked.
        const size_t rowBytes = static_cast<size_t>((w + 1) & ~1);
        const size_t period = rowBytes * (image->masking == 1 ? 2 : 1);
        // The mask row after the last pixel row is not needed, so decoding stops before it. With
        // width 5, height 2 and a mask, rowBytes is 6, period is 12 and end is 18. Width 0 makes
        // end 0, so the loop that leads to the division by period is not entered.
        const size_t end = h > 0 ? (h - 1) * period + rowBytes : 0;
        size_t s = 0;
        // Places a byte by its position in the whole stream, so a run may cross from one row into
        // the next. In the width 5 masked case, byte 13 lands in row 1, column 1, while byte 5
        // (padding) and bytes 6 to 11 (mask) are counted but not stored.
        auto put = [&](int value) {
            if (s < end) {
                size_t row = s / period, within = s % period;
                if (within < static_cast<size_t>(w))
                    image->pixels[row * w + within] = static_cast<uint8_t>(value);
            }
            s++;
        };
        while (s < end) {
            // The cast gives the control byte its sign. From 0 up, n + 1 literal bytes follow;
            // from -1 to -127, the next byte is repeated 1 - n times, so 0xFE (-2) writes three
            // copies; -128 does nothing.
            int n = static_cast<int8_t>(cfile_ReadInt8(file));
            if (n >= 0) {
                for (int k = 0; k <= n; k++)
                    put(cfile_ReadInt8(file));
            } else if (n != -128) {
                int value = cfile_ReadInt8(file);
                for (int k = 0; k < 1 - n && s < end; k++)
                    put(value);
            }
        }
    }
    return IFF_OK;
}

// Patches a picture that already holds the previous frame. Each row starts with a count of
// operations: 0 repeats a value, 1 to 128 copies that many bytes, and higher codes skip code - 128
// pixels, leaving the old ones. With width 5, code 131 moves to column 3, then a repeat of 3 sets
// columns 3 and 4 and drops the sixth byte, ending at 6, which is allowed.
int iff_ReadDelta(CFILE *file, int64_t length, IffImage *image) {
    const int64_t start = cfile_Position(file);
    const int64_t end = start + length;
    ReadBe32(file);
    const int w = image->width;
    for (int y = 0; y < image->height; y++) {
        uint8_t *row = image->pixels + static_cast<size_t>(y) * w;
        int ops = cfile_ReadInt8(file);
        int col = 0;
        for (int op = 0; op < ops; op++) {
            int f = cfile_ReadInt8(file);
            if (f == 0) {
                int count = cfile_ReadInt8(file);
                int value = cfile_ReadInt8(file);
                for (int k = 0; k < count; k++, col++)
                    if (col < w) row[col] = static_cast<uint8_t>(value);
            } else if (f <= 128) {
                for (int k = 0; k < f; k++, col++) {
                    int value = cfile_ReadInt8(file);
                    if (col < w) row[col] = static_cast<uint8_t>(value);
                }
            } else {
                col += f - 128;
            }
            // A row can cover at most one byte more than its width.
            if (col > w + 1) return IFF_BAD_DATA;
        }
        // The operations must span the whole row, so even an unchanged row needs skips that add up
        // to its width.
        if (col != w && col != w + 1) return IFF_BAD_DATA;
    }
    // One leftover byte is taken as padding; any other mismatch with the chunk length fails the
    // frame.
    if (end - cfile_Position(file) == 1) cfile_ReadInt8(file);
    return cfile_Position(file) == end ? IFF_OK : IFF_BAD_DATA;
}

// Returns at the first BODY or DLTA, leaving the file positioned for the next frame's form.
// previous is null for a single picture and for the first frame, and such an image cannot use
// ANHD.
int iff_ParseForm(CFILE *file, IffImage *image, const IffImage *previous) {
    while (!cfile_AtEnd(file)) {
        int id = iff_ReadChunkId(file);
        int64_t length = ReadBe32(file);
        int64_t padded = length + (length & 1);
        switch (id) {
        // Only the type word is consumed, not the form's length, so the chunks nested inside are
        // read by this same loop.
        case IFF_CHUNK_FORM: {
            char formType[4];
            cfile_ReadBlock(formType, 4, file);
            break;
        }
        case IFF_CHUNK_BMHD: {
            int result = iff_ReadHeader(file, image);
            if (result != IFF_OK) return result;
            // The sign tests must precede the cast, which would turn a negative size into a huge
            // one.
            if (image->width < 0 || image->height < 0 ||
                static_cast<size_t>(image->width) * image->height > BITMAP_MAX_PIXELS)
                return IFF_BAD_DATA;
            if (!AllocImage(image)) return IFF_NO_MEMORY;
            break;
        }
        case IFF_CHUNK_CMAP: {
            int64_t entries = length / 3;
            int kept = entries > 256 ? 256 : static_cast<int>(entries);
            for (int i = 0; i < kept; i++) {
                uint8_t rgb[3];
                cfile_ReadBlock(rgb, 3, file);
                for (int c = 0; c < 3; c++)
                    image->palette[i][c] = static_cast<uint8_t>(rgb[c] >> 2);
            }
            // Skips surplus entries, leftover bytes and the pad: a length of 900 holds 300
            // entries, 256 are kept, and 132 bytes are passed over.
            iff_SkipChunk(file, padded - kept * 3);
            break;
        }
        case IFF_CHUNK_BODY: {
            if (!image->pixels) return IFF_BAD_DATA;
            int64_t bodyEnd = cfile_Position(file) + padded;
            int result = iff_ReadBody(file, image);
            // The next frame begins after the chunk, however much of it the pixels took.
            iff_SkipChunk(file, bodyEnd - cfile_Position(file));
            return result;
        }
        case IFF_CHUNK_ANHD:
            // A delta frame takes its size and starting pixels from the frame before; the chunk's
            // own contents are skipped.
            if (!previous || !previous->pixels) return IFF_BAD_DATA;
            image->width = previous->width;
            image->height = previous->height;
            if (!AllocImage(image)) return IFF_NO_MEMORY;
            std::memcpy(image->pixels, previous->pixels, static_cast<size_t>(image->width) * image->height);
            iff_SkipChunk(file, padded);
            break;
        case IFF_CHUNK_DLTA:
            if (!image->pixels) return IFF_BAD_DATA;
            return iff_ReadDelta(file, length, image);
        default:
            iff_SkipChunk(file, padded);
            break;
        }
    }
    // A form that ends before a BODY or DLTA brought its pixels (a header alone, or trailing chunks after
    // the last frame) is not a picture, whatever buffer its header took.
    return IFF_BAD_DATA;
}

void iff_ImageToBitmap(BitmapHandle handle, const IffImage *image) {
    uint16_t *out = bitmap_Pixels(handle);
    int stride = bitmap_Width(handle);
    if (!out || !image->pixels) return;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            int index = image->pixels[static_cast<size_t>(y) * image->width + x];
            const uint8_t *c = image->palette[index];
            // Palette values have 6 bits and lose one more here to fit 5. The file colour 255,
            // 128, 0 is stored as 63, 32, 0, becomes 31, 16, 0 and packs to 0xFE00. The
            // transparent index gives 0, with the top bit clear.
            out[y * stride + x] =
                index == image->transparent
                    ? 0
                    : static_cast<uint16_t>(0x8000 | (c[0] >> 1) << 10 | (c[1] >> 1) << 5 | (c[2] >> 1));
        }
    }
}

BitmapHandle iff_Load(CFILE *file) {
    uint8_t head[8];
    cfile_ReadBlock(head, 8, file);
    // Only the byte-per-pixel form is accepted, after the eight bytes of form id and length.
    if (iff_ReadChunkId(file) != IFF_CHUNK_PBM) return -1;
    IffImage image{};
    int result;
    try {
        result = iff_ParseForm(file, &image, nullptr);
    } catch (...) {
        FreeImage(&image);
        throw;
    }
    BitmapHandle handle = result == IFF_OK ? bitmap_Create(image.width, image.height, 0) : -1;
    if (handle >= 0) iff_ImageToBitmap(handle, &image);
    FreeImage(&image);
    return handle;
}

// Returns the number of frames read, or -1 when the file does not open or is not an animation.
// handles needs room for IFF_MAX_ANIM_FRAMES entries, and an entry is negative where its bitmap
// could not be created.
int iff_LoadAnim(const char *path, BitmapHandle *handles) {
    CFILE *file = cfile_OpenFile(path, "rb");
    if (!file) return -1;
    int count = 0;
    try {
        if (iff_ReadChunkId(file) != IFF_CHUNK_FORM) {
            cfile_CloseFile(file);
            return -1;
        }
        ReadBe32(file);
        if (iff_ReadChunkId(file) != IFF_CHUNK_ANIM) {
            cfile_CloseFile(file);
            return -1;
        }
    } catch (cfile_error *) {
        cfile_CloseFile(file);
        return -1;
    }
    while (!cfile_AtEnd(file) && count < IFF_MAX_ANIM_FRAMES) {
        IffImage &frame = Frames[count];
        // Overwrites the old record without freeing it, which relies on the last loop of the
        // previous load having released every buffer.
        frame = IffImage{};
        int result;
        try {
            result = iff_ParseForm(file, &frame, count ? &Frames[count - 1] : nullptr);
        } catch (cfile_error *) {
            result = IFF_BAD_DATA; // a frame cut short ends the animation before it
        }
        if (result != IFF_OK) {
            FreeImage(&frame);
            break;
        }
        count++;
    }
    cfile_CloseFile(file);
    for (int i = 0; i < count; i++) {
        IffImage &frame = Frames[i];
        if (i > 0) {
            // All frames share the first one's palette and transparent index, since iff_ParseForm
            // copies only size and pixels into a delta frame.
            std::memcpy(frame.palette, Frames[0].palette, sizeof frame.palette);
            frame.transparent = Frames[0].transparent;
        }
        handles[i] = bitmap_Create(frame.width, frame.height, 0);
        if (handles[i] >= 0) iff_ImageToBitmap(handles[i], &frame);
    }
    for (int i = 0; i < count; i++)
        FreeImage(&Frames[i]);
    return count;
}

int bitmap_LoadIffAnim(const char *path, BitmapHandle *handles, bool mips) {
    char stem[BITMAP_UNIQUE_NAME_LEN];
    bitmap_MakeUniqueName(path, stem);
    int count = iff_LoadAnim(path, handles);
    if (count < 0) return -1;
    for (int i = 0; i < count; i++) {
        BitmapHandle frame = handles[i];
        if (frame < 0) continue;
        if (mips) {
            int w = bitmap_Width(frame), h = bitmap_Height(frame);
            // The plain frame is released only once its mipped replacement exists; if that cannot
            // be created, the frame is kept without mips. A 64 by 64 frame asks for 2730 bytes of
            // mip space.
            BitmapHandle mipped = bitmap_Create(w, h, bitmap_MipBytes(w, h));
            if (mipped >= 0) {
                bitmap_CopyScaled(mipped, frame);
                bitmap_Release(frame);
                bitmap_BuildMips(mipped);
                frame = mipped;
            }
        }
        // The number is the frame's index, so a frame that failed leaves a gap in the names.
        text_FormatBounded(Bitmaps[frame].name, sizeof Bitmaps[frame].name, "%s%d", stem, i);
        handles[i] = frame;
    }
    return count;
}
