// Damaged picture files (cut short, bytes overwritten, sizes made huge, runs made long) must give the
// reader's failure result or a bitmap, never a crash or an access outside a buffer (run under ASan).
#include <gtest/gtest.h>

#include <random>

#include "bitmapfixture.h"
#include "mutation.h"
#include "graphics/bitmap/iff.h"
#include "writers/iffwriter.h"
#include "writers/pcxwriter.h"
#include "writers/tgawriter.h"

namespace {

struct Sample {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<size_t> sizeFields; // offsets of 16-bit sizes and 32-bit lengths worth blowing up
    bool anim;
};

std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    std::vector<uint16_t> level0(16 * 16), level1(8 * 8);
    for (size_t i = 0; i < level0.size(); i++)
        level0[i] = static_cast<uint16_t>(0x8000 | (i / 5) * 97);
    for (size_t i = 0; i < level1.size(); i++)
        level1[i] = static_cast<uint16_t>(0x8000 | (i / 3));
    h3writers::KgfImage kgf;
    kgf.name = "c";
    kgf.width = kgf.height = 16;
    kgf.mipCount = 2;
    kgf.levels = {level0, level1};
    samples.push_back({"c.kgf", h3writers::WriteKgf(kgf), {15, 17}, false});

    h3writers::TgaImage tga;
    tga.type = 10;
    tga.width = tga.height = 12;
    for (int i = 0; i < 144; i++)
        tga.pixels.push_back(0xFF000000u | static_cast<uint32_t>(i / 7) * 0x010203u);
    samples.push_back({"c.tga", h3writers::WriteTga(tga), {12, 14}, false});

    h3writers::PcxImage pcx;
    pcx.width = 13;
    pcx.height = 9;
    for (int i = 0; i < 13 * 9; i++)
        pcx.pixels.push_back(static_cast<uint8_t>(i / 4 + 190));
    samples.push_back({"c.pcx", h3writers::WritePcx(pcx), {4, 8, 10, 66}, false});
    pcx.planes = 3;
    pcx.pixels.resize(13 * 9 * 3, 250);
    samples.push_back({"d.pcx", h3writers::WritePcx(pcx), {4, 8, 10, 66}, false});

    h3writers::IffPicture iff;
    iff.width = 11;
    iff.height = 7;
    iff.masking = 1;
    for (int i = 0; i < 256 * 3; i++)
        iff.palette.push_back(static_cast<uint8_t>(i));
    for (int i = 0; i < 77; i++)
        iff.pixels.push_back(static_cast<uint8_t>(i / 6));
    std::vector<uint8_t> pic;
    h3writers::AppendIffChunk(pic, "FORM", h3writers::WriteIffPicture(iff));
    // FORM head, form type, then BMHD's head: its width and height; CMAP's length.
    samples.push_back({"c.lbm", pic, {16, 20, 22, 44}, false});

    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame = iff.pixels;
    for (int f = 0; f < 5; f++) {
        for (size_t i = static_cast<size_t>(f); i < frame.size(); i += 9)
            frame[i] = static_cast<uint8_t>(frame[i] + 1);
        frames.push_back(frame);
    }
    samples.push_back({"c.anm", h3writers::WriteIffAnim(iff, frames), {4, 28, 32, 34}, true});
    return samples;
}

using CorruptionTest = BitmapFileTest;

TEST_F(CorruptionTest, DamagedFilesFailOrLoadButNeverOverrun) {
    std::mt19937 rng(20261226);
    int loaded = 0;
    for (const Sample &s : Samples()) {
        SCOPED_TRACE(s.name);
        for (int round = 0; round < 300; round++) {
            std::vector<uint8_t> bytes = mutation_Damage(MutationSample{s.bytes, s.sizeFields}, rng);
            std::string path = Put(s.name, bytes);
            bool mips = round % 2;
            if (s.anim) {
                BitmapHandle handles[IFF_MAX_ANIM_FRAMES];
                int n = bitmap_LoadIffAnim(path.c_str(), handles, mips);
                ASSERT_LE(n, IFF_MAX_ANIM_FRAMES);
                loaded += n > 0 ? 1 : 0;
                for (int i = 0; i < n; i++)
                    bitmap_Release(handles[i]);
            } else {
                BitmapHandle h =
                    bitmap_LoadFile(path.c_str(), mips, round % 3 == 0 ? PIXFMT_4444 : PIXFMT_1555);
                ASSERT_GE(h, -1) << "round " << round;
                if (h > 0) {
                    loaded++;
                    ASSERT_LE(static_cast<size_t>(bitmap_Width(h)) * bitmap_Height(h), BITMAP_MAX_PIXELS);
                    bitmap_Release(h);
                }
                // The same file declared and paged in by its name.
                BitmapHandle d = bitmap_DeclareFile(s.name, mips, PIXFMT_1555);
                ASSERT_GT(d, 0);
                bitmap_PageIn(d);
                bitmap_Release(d);
            }
            // Failure paths give back every record they took.
            ASSERT_EQ(bitmap_Create(1, 1, 0), 1) << "round " << round;
            bitmap_Release(1);
        }
    }
    // Damage to the pixel data leaves a picture that still loads: a share of the rounds read one whole.
    EXPECT_GT(loaded, 200);
}

} // namespace
