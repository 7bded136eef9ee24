/*
 * Builds small PCX pictures, IFF pictures and IFF animations in memory, stores them through the
 * fixture's Put and loads them back through the bitmap functions. Expected results are worked out
 * from the palette or samples that went in, as 16-bit 1555 values, and compared pixel by pixel.
 * Sound files come from the h3writers functions, while broken or unusual ones get a changed field
 * or are put together byte by byte. Loaded bitmaps live in the global Bitmaps table, indexed by
 * handle, which some tests read directly for names and reference counts.
 */
#include <gtest/gtest.h>

#include "bitmapfixture.h"
#include "graphics/bitmap/iff.h"
#include "graphics/bitmap/pcx.h"
#include "writers/iffwriter.h"
#include "writers/pcxwriter.h"

namespace {

using h3writers::IffPicture;
using h3writers::PcxImage;

using PcxTest = BitmapFileTest;

// Pixels cycle through indices 0 to 3, so a wrong row stride shows up as shifted colours. A
// channel keeps its top five bits in 1555: 248 becomes 31 and 8 becomes 1, the largest and the
// smallest non-zero values.
PcxImage Pcx8(int width, int height) {
    PcxImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; i++)
        image.pixels.push_back(static_cast<uint8_t>(i % 4));
    image.palette[0][0] = 255; // index 0 is transparent whatever its colour
    image.palette[1][0] = 248;
    image.palette[2][1] = 8;
    // Index 3 stays black, and opaque.
    return image;
}

TEST_F(PcxTest, EightBitPictureUsesItsPaletteWithIndexZeroClear) {
    for (int width : {4, 5}) { // an odd width has rows one byte longer than the picture
        SCOPED_TRACE(width);
        PcxImage image = Pcx8(width, 3);
        // Version 3 is enough for a one-plane picture; RefusedHeaders expects the same version to
        // fail with three planes.
        image.version = 3;
        // With an origin other than zero, the size has to come from the difference between the
        // corners, not from the maximum alone.
        image.xMin = -2;
        image.yMin = 7;
        BitmapHandle h =
            bitmap_LoadFile(Put("p8.pcx", h3writers::WritePcx(image)).c_str(), false, PIXFMT_1555);
        // A failed load gives -1, so this must stop the test before h is used as an index into
        // Bitmaps.
        ASSERT_GT(h, 0);
        EXPECT_EQ(bitmap_Width(h), width);
        EXPECT_EQ(bitmap_Height(h), 3);
        EXPECT_STREQ(Bitmaps[h].name, "p8.kgf");
        // Clear and black differ only in the top bit: index 0 must give 0 and the opaque black of
        // index 3 must give 0x8000.
        const uint16_t colours[] = {0, Rgb1555(31, 0, 0), Rgb1555(0, 1, 0), 0x8000};
        for (int i = 0; i < width * 3; i++)
            ASSERT_EQ(bitmap_GetPixel(h, i % width, i / width), colours[i % 4]) << i;
        bitmap_Release(h);
    }
}

TEST_F(PcxTest, TwentyFourBitPictureReadsItsThreePlanes) {
    PcxImage image;
    image.planes = 3;
    image.width = 3;
    image.height = 2;
    // One red, green, blue triple per pixel, row by row. The fourth triple, 8 16 24, shifts down
    // to 1 2 3, so swapped planes would be noticed; the fifth is black and must stay opaque, since
    // a picture without a palette has no index 0 to clear.
    image.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 8, 16, 24, 0, 0, 0, 200, 200, 200};
    BitmapHandle h = bitmap_LoadFile(Put("p24.PCX", h3writers::WritePcx(image)).c_str(), true, PIXFMT_1555);
    ASSERT_GT(h, 0);
    EXPECT_EQ(bitmap_IsMipped(h), 1);
    const uint16_t want[] = {
        Rgb1555(31, 0, 0),  Rgb1555(0, 31, 0), Rgb1555(0, 0, 31), Rgb1555(1, 2, 3), 0x8000,
        Rgb1555(25, 25, 25)};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(bitmap_GetPixel(h, i % 3, i / 3), want[i]) << i;
}

TEST_F(PcxTest, RefusedHeaders) {
    struct Case {
        const char *what;
        int planes, bits, version;
    } cases[] = {{"four planes", 4, 8, 5}, {"four bits", 1, 4, 5}, {"24-bit version 3", 3, 8, 3}};
    for (const Case &c : cases) {
        PcxImage image = Pcx8(2, 2);
        image.planes = c.planes;
        image.bitsPerPixel = c.bits;
        image.version = c.version;
        image.pixels.resize(12);
        EXPECT_EQ(bitmap_LoadFile(Put("r.pcx", h3writers::WritePcx(image)).c_str(), false, PIXFMT_1555), -1)
            << c.what;
    }
}

TEST_F(PcxTest, RunOfZeroWritesNothingAndRunsStopAtTheBuffer) {
    // 2 × 1, bytes per line 2: a run of 0, then a run of 5 that passes the end, then the palette.
    std::vector<uint8_t> bytes(128, 0);
    bytes[3] = 8;
    bytes[8] = 1;  // x max
    bytes[65] = 1; // planes
    bytes[66] = 2; // bytes per line
    // A byte with both top bits set is a run, its low six bits being the count: 192 is a run of 0
    // with value 7, and 197 a run of 5 with value 1. Only two pixels fit, so both must be index 1
    // and the other three repeats are dropped.
    for (uint8_t b : {192, 7, 197, 1})
        bytes.push_back(b);
    // The byte 12 marks the 256-colour palette, which fills the last 768 bytes of the file.
    bytes.push_back(12);
    std::vector<uint8_t> palette(768, 0);
    palette[3] = 255;
    // Index 7 gets a colour of its own, so a zero run that wrote a pixel would show as a faint red
    // instead of 31.
    palette[7 * 3] = 8;
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    BitmapHandle h = bitmap_LoadFile(Put("z.pcx", bytes).c_str(), false, PIXFMT_1555);
    ASSERT_GT(h, 0);
    EXPECT_EQ(bitmap_GetPixel(h, 0, 0), Rgb1555(31, 0, 0));
    EXPECT_EQ(bitmap_GetPixel(h, 1, 0), Rgb1555(31, 0, 0));
}

IffPicture Picture(int width, int height) {
    IffPicture p;
    p.width = width;
    p.height = height;
    // Three colours that reduce to (31, 31, 31), (0, 16, 0) and (1, 2, 3) in five bits per
    // channel.
    p.palette = {255, 255, 255, 0, 128, 4, 10, 20, 30};
    for (int i = 0; i < width * height; i++)
        p.pixels.push_back(static_cast<uint8_t>(i % 3));
    return p;
}

using IffTest = BitmapFileTest;

TEST_F(IffTest, PictureLoadsEveryMaskingAndCompression) {
    for (int compression : {0, 1})
        for (int masking : {0, 1, 2})
            for (int width : {4, 5}) {
                SCOPED_TRACE(testing::Message() << compression << "/" << masking << "/" << width);
                IffPicture p = Picture(width, 3);
                p.compression = compression;
                p.masking = masking;
                p.transparent = 2; // transparent whatever the masking
                std::vector<uint8_t> bytes;
                // WriteIffPicture gives the form type and its chunks without the enclosing FORM,
                // so that is added here.
                h3writers::AppendIffChunk(bytes, "FORM", h3writers::WriteIffPicture(p));
                BitmapHandle h = bitmap_LoadFile(Put("pic.lbm", bytes).c_str(), false, PIXFMT_1555);
                ASSERT_GT(h, 0);
                ASSERT_EQ(bitmap_Width(h), width);
                const uint16_t colours[] = {Rgb1555(31, 31, 31), Rgb1555(0, 16, 0), 0};
                for (int i = 0; i < width * 3; i++)
                    ASSERT_EQ(bitmap_GetPixel(h, i % width, i / width), colours[i % 3]) << i;
                bitmap_Release(h);
            }
}

TEST_F(IffTest, RefusedPictures) {
    IffPicture ilbm = Picture(2, 2);
    ilbm.formType = "ILBM";
    IffPicture masked = Picture(2, 2);
    // Masking 0, 1 and 2 load in the test above; 3 is the first value refused.
    masked.masking = 3;
    for (const IffPicture &p : {ilbm, masked}) {
        std::vector<uint8_t> bytes;
        h3writers::AppendIffChunk(bytes, "FORM", h3writers::WriteIffPicture(p));
        EXPECT_EQ(bitmap_LoadFile(Put("bad.iff", bytes).c_str(), false, PIXFMT_1555), -1) << p.formType;
    }
    // A body without a header before it.
    std::vector<uint8_t> form = {'P', 'B', 'M', ' '};
    h3writers::AppendIffChunk(form, "BODY", {0, 1});
    std::vector<uint8_t> bytes;
    h3writers::AppendIffChunk(bytes, "FORM", form);
    EXPECT_EQ(bitmap_LoadFile(Put("bad.iff", bytes).c_str(), false, PIXFMT_1555), -1);
}

// A header and a palette but no pixels: not a picture, and the header's buffer is given back.
TEST_F(IffTest, FormWithoutABodyIsNoPicture) {
    IffPicture p = Picture(4, 4);
    std::vector<uint8_t> all = h3writers::WriteIffPicture(p);
    // The picture's chunks without the last one, its BODY.
    std::vector<uint8_t> form(all.begin(), all.begin() + 4);
    size_t at = 4;
    // A chunk is a four-byte name, a big-endian length and the data, with a pad byte after an odd
    // length that the length doesn't count. A length of 9 therefore moves on by 8 + 9 + 1 = 18
    // bytes; without the pad the next name would be read one byte early.
    while (at + 8 <= all.size()) {
        uint32_t length =
            static_cast<uint32_t>(all[at + 4]) << 24 | all[at + 5] << 16 | all[at + 6] << 8 | all[at + 7];
        size_t next = at + 8 + length + (length & 1);
        if (std::string(all.begin() + at, all.begin() + at + 4) != "BODY")
            form.insert(form.end(), all.begin() + at, all.begin() + next);
        at = next;
    }
    std::vector<uint8_t> bytes;
    h3writers::AppendIffChunk(bytes, "FORM", form);
    // Slots in use are counted before and after the load, as a slot still held after the refusal
    // would raise the second count.
    int before = 0;
    for (const BitmapRecord &bm : Bitmaps)
        before += bm.ref_count ? 1 : 0;
    EXPECT_EQ(bitmap_LoadFile(Put("empty.iff", bytes).c_str(), false, PIXFMT_1555), -1);
    int after = 0;
    for (const BitmapRecord &bm : Bitmaps)
        after += bm.ref_count ? 1 : 0;
    EXPECT_EQ(after, before);
}

// The changes add up: frame i starts as a copy of frame i - 1 and sets one pixel to 1 or 2, so a
// loader that applied a delta to the first picture instead of the previous frame would fail. The
// first picture must have pixels, because its size is the divisor.
std::vector<std::vector<uint8_t>> Frames(const IffPicture &first, int count) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame = first.pixels;
    for (int i = 0; i < count; i++) {
        frame[static_cast<size_t>(i) % frame.size()] = static_cast<uint8_t>(1 + i % 2);
        frames.push_back(frame);
    }
    return frames;
}

TEST_F(IffTest, AnimationFramesApplyTheirDeltas) {
    IffPicture first = Picture(5, 2);
    first.transparent = 0;
    std::vector<std::vector<uint8_t>> frames = Frames(first, 3);
    std::string path = Put("anim.anm", h3writers::WriteIffAnim(first, frames));
    BitmapHandle handles[IFF_MAX_ANIM_FRAMES];
    ASSERT_EQ(bitmap_LoadIffAnim(path.c_str(), handles, true), 4);
    const uint16_t colours[] = {0, Rgb1555(0, 16, 0), Rgb1555(1, 2, 3)};
    for (int f = 0; f < 4; f++) {
        // Handle 0 is the opening picture, which Frames doesn't return, so handle f matches
        // frames[f - 1].
        const std::vector<uint8_t> &want = f == 0 ? first.pixels : frames[f - 1];
        EXPECT_EQ(bitmap_IsMipped(handles[f]), 1);
        EXPECT_EQ(std::string(Bitmaps[handles[f]].name), "anim.kgf" + std::to_string(f));
        for (int i = 0; i < 10; i++)
            ASSERT_EQ(bitmap_GetPixel(handles[f], i % 5, i / 5), colours[want[i]]) << f << ":" << i;
    }
    // Frame 0 is loaded under this very name, yet a lookup by name must not find it.
    EXPECT_EQ(bitmap_FindByName("anim.kgf0"), -1);
}

TEST_F(IffTest, AnimationKeepsAtMost40Frames) {
    IffPicture first = Picture(3, 3);
    // 49 deltas after the opening picture make 50 frames in the file, ten more than may be loaded.
    std::string path = Put("long.anm", h3writers::WriteIffAnim(first, Frames(first, 49)));
    BitmapHandle handles[IFF_MAX_ANIM_FRAMES];
    ASSERT_EQ(iff_LoadAnim(path.c_str(), handles), 40);
    for (BitmapHandle h : handles)
        EXPECT_GT(h, 0);
    EXPECT_EQ(iff_LoadAnim((dir_ + "/none.anm").c_str(), handles), -1);
    std::vector<uint8_t> notAnim;
    h3writers::AppendIffChunk(notAnim, "FORM", h3writers::WriteIffPicture(first));
    EXPECT_EQ(iff_LoadAnim(Put("pic.anm", notAnim).c_str(), handles), -1);
}

// A frame whose delta rows are built by hand, after a first frame of 4 × 1 pixels 0 1 2 0.
int LoadWithDelta(BitmapFileTest &t, const std::vector<uint8_t> &rows, BitmapHandle *handles) {
    IffPicture first = Picture(4, 1);
    first.pixels = {0, 1, 2, 0};
    std::vector<uint8_t> anim = {'A', 'N', 'I', 'M'};
    h3writers::AppendIffChunk(anim, "FORM", h3writers::WriteIffPicture(first));
    std::vector<uint8_t> form = {'I', 'L', 'B', 'M'};
    h3writers::AppendIffChunk(form, "ANHD", std::vector<uint8_t>(40, 0));
    // Four zero bytes come before the row data. With a height of 1, the bytes in rows describe a
    // single row.
    std::vector<uint8_t> delta(4, 0);
    for (uint8_t b : rows)
        delta.push_back(b);
    h3writers::AppendIffChunk(form, "DLTA", delta);
    h3writers::AppendIffChunk(anim, "FORM", form);
    std::vector<uint8_t> bytes;
    h3writers::AppendIffChunk(bytes, "FORM", anim);
    return iff_LoadAnim(t.Put("d.anm", bytes).c_str(), handles);
}

TEST_F(IffTest, DeltaRowsMustCoverTheWidth) {
    BitmapHandle handles[IFF_MAX_ANIM_FRAMES];
    // A row starts with its number of operations. A byte above 128 skips its low seven bits in
    // pixels, 0 is followed by a count and a value to repeat, and a small byte gives the number of
    // literals after it. In the first case 129 keeps pixel 0, 0 2 2 writes two 2s and 1 1 writes a
    // 1, giving 0 2 2 1. A refused delta ends the animation but keeps the first frame, hence a
    // count of 1.
    struct Case {
        const char *what;
        std::vector<uint8_t> rows;
        int frames;
        std::vector<int> second; // palette indices of frame 1
    } cases[] = {
        {"skip 1, run of 2, literal 1", {3, 129, 0, 2, 2, 1, 1}, 2, {0, 2, 2, 1}},
        // Width + 1: the last literal reads both bytes and writes only the first.
        {"one past the end", {2, 131, 2, 2, 1}, 2, {0, 1, 2, 2}},
        {"no operations", {0, 0}, 1, {}},
        {"short of the width", {1, 131}, 1, {}},
        {"two past the end", {1, 134}, 1, {}},
        {"run far past the row", {1, 0, 255, 1}, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadWithDelta(*this, c.rows, handles), c.frames);
        const uint16_t colours[] = {Rgb1555(31, 31, 31), Rgb1555(0, 16, 0), Rgb1555(1, 2, 3)};
        // For refused rows second is empty, so handles[1], which that load didn't fill, is never
        // read.
        for (size_t x = 0; x < c.second.size(); x++)
            EXPECT_EQ(bitmap_GetPixel(handles[1], static_cast<int>(x), 0), colours[c.second[x]]) << x;
        for (int f = 0; f < c.frames; f++)
            bitmap_Release(handles[f]);
    }
}

TEST_F(IffTest, DeltaInTheFirstFrameGivesNoFrames) {
    std::vector<uint8_t> form = {'I', 'L', 'B', 'M'};
    h3writers::AppendIffChunk(form, "ANHD", std::vector<uint8_t>(40, 0));
    // One operation skipping four pixels, with no earlier picture to apply it to. The result is 0
    // frames, unlike the -1 for a file that isn't an animation.
    h3writers::AppendIffChunk(form, "DLTA", {0, 0, 0, 0, 1, 132});
    std::vector<uint8_t> anim = {'A', 'N', 'I', 'M'};
    h3writers::AppendIffChunk(anim, "FORM", form);
    std::vector<uint8_t> bytes;
    h3writers::AppendIffChunk(bytes, "FORM", anim);
    BitmapHandle handles[IFF_MAX_ANIM_FRAMES];
    EXPECT_EQ(bitmap_LoadIffAnim(Put("e.anm", bytes).c_str(), handles, false), 0);
}

} // namespace
