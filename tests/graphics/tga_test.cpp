/*
 * Checks how bitmaps are read from and written to KGF and TGA files, and how they are named,
 * counted and paged in. Most tests build a picture in memory, turn it into bytes with WriteKgf or
 * WriteTga, store it with Put, load it through the bitmap library and compare pixels, mip levels,
 * format and name with what went in. Writer tests go the other way and compare the saved bytes
 * with a hand-written list. The tests share the library's global state, namely the Bitmaps
 * records, the name table and the PagedInFiles counter, so handle numbers, reference counts and
 * the order of loads and releases are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "bitmapfixture.h"
#include "game/gamesequence.h"
#include "graphics/bitmap/tga.h"
#include "writers/tgawriter.h"
#include "testdir.h"

namespace {

using h3writers::KgfImage;
using h3writers::TgaImage;
using h3writers::WriteKgf;
using h3writers::WriteTga;

// The pixel value rises by one every three pixels, so packed data holds many short runs. A length
// that is not a multiple of three ends in a shorter run: 256 pixels give 85 runs of three and one
// single pixel, which exercises both packet forms.
std::vector<uint16_t> Pattern(size_t n, uint16_t base) {
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint16_t>(base | ((i / 3) & 0x3FF)); // runs of three
    return v;
}

using KgfTest = BitmapFileTest;

// Saves a mipped bitmap, loads it back under a second handle while the first is still held, and
// compares all five levels, 16 × 8 down to 1 pixel wide.
TEST_F(KgfTest, WriterRoundTripsBothFormatsWithTheirMipLevels) {
    for (int format : {PIXFMT_1555, PIXFMT_4444}) {
        SCOPED_TRACE(format);
        BitmapHandle h = bitmap_Create(16, 8, bitmap_MipBytes(16, 8));
        Bitmaps[h].format = static_cast<uint8_t>(format);
        std::vector<uint16_t> level0 = Pattern(16 * 8, 0x8000);
        std::memcpy(bitmap_Pixels(h), level0.data(), 16 * 8 * 2);
        bitmap_BuildMips(h);
        std::strcpy(Bitmaps[h].name, "round.kgf");
        std::string path = dir_ + "/round.kgf";
        ASSERT_EQ(bitmap_SaveKgf(path.c_str(), h), 1);
        // Byte 2 of the header is the type, and it is what carries the pixel format through the
        // file.
        EXPECT_EQ(Get("round.kgf")[2], format == PIXFMT_4444 ? 121 : 122);

        // The load asks for 1555 in both rounds, yet a type 121 file must come back as 4444: the
        // stored type overrides the requested format.
        BitmapHandle back = bitmap_LoadFile(path.c_str(), true, PIXFMT_1555);
        ASSERT_GT(back, 0);
        EXPECT_NE(back, h);
        EXPECT_EQ(bitmap_Format(back), format);
        EXPECT_EQ(bitmap_IsMipped(back), 1);
        EXPECT_STREQ(Bitmaps[back].name, "round.kgf");
        for (int l = 0; l < 5; l++)
            EXPECT_EQ(LevelOf(back, l), LevelOf(h, l)) << "level " << l;
        bitmap_Release(back);
        bitmap_Release(h);
    }
}

// Compares the whole file byte by byte, so a change to the header layout or the run packing shows
// up here. It also covers the handles and file pointer that the writer refuses.
TEST_F(KgfTest, WriterPacksRunsOfAtMost250) {
    BitmapHandle h = bitmap_Create(300, 2, 0);
    uint16_t *p = bitmap_Pixels(h);
    const uint16_t A = 0x8123, B = 0x8456;
    for (int i = 0; i < 300; i++)
        p[i] = A;
    // Row 1 begins A A A B: a run does not care about rows, only about the level's end.
    for (int i = 300; i < 600; i++)
        p[i] = B;
    // These three extend the first run over the row boundary: 303 pixels of A split into 250 + 53,
    // and the remaining 297 of B into 250 + 47. In the expected header, 44, 1 is the width 300
    // with its low byte first (44 + 256).
    p[300] = p[301] = p[302] = A;
    std::strcpy(Bitmaps[h].name, "runs");
    ASSERT_EQ(bitmap_SaveKgf((dir_ + "/runs.kgf").c_str(), h), 1);
    std::vector<uint8_t> want = {0, 0, 122, 'r', 'u', 'n', 's', 0, 1, 0, 0,  0,
                                 0, 0, 0,   0,   0,   0,   44,  1, 2, 0, 32, 0x28};
    for (auto [count, pixel] : {std::pair{250, A}, {53, A}, {250, B}, {47, B}}) {
        // A run is three bytes: the count, then the pixel with its low byte first.
        want.push_back(static_cast<uint8_t>(count));
        want.push_back(static_cast<uint8_t>(pixel));
        want.push_back(static_cast<uint8_t>(pixel >> 8));
    }
    EXPECT_EQ(Get("runs.kgf"), want);

    // A level of 4 × 1 pixels A A A B is a run of 3 and a single pixel.
    BitmapHandle small = bitmap_Create(4, 1, 0);
    const uint16_t aaab[] = {A, A, A, B};
    std::memcpy(bitmap_Pixels(small), aaab, sizeof aaab);
    Bitmaps[small].name[0] = 0;
    ASSERT_EQ(bitmap_SaveKgf((dir_ + "/small.kgf").c_str(), small), 1);
    std::vector<uint8_t> got = Get("small.kgf");
    // Looks at the two packets alone, without the header: count 3 with 0x8123, then count 0 with
    // 0x8456. A lone pixel is written with count 0, not 1.
    std::vector<uint8_t> tail(got.end() - 6, got.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{3, 0x23, 0x81, 0, 0x56, 0x84}));

    // Handle 0, a handle already released and a null file are each refused with -1.
    EXPECT_EQ(bitmap_SaveKgf((dir_ + "/e.kgf").c_str(), 0), -1);
    bitmap_Release(small);
    EXPECT_EQ(bitmap_SaveKgf((dir_ + "/e.kgf").c_str(), small), -1);
    EXPECT_EQ(bitmap_WriteKgf(nullptr, h), -1);
}

// One row of the type table: the type byte in the file, the pixel stored there, the pixel expected
// after loading and the format the bitmap must report.
struct TypeCase {
    int type;
    uint16_t stored;
    uint16_t read; // 0xAAAA: the type stores no pixels
    int format;
};
// GoogleTest finds this by argument type and uses it to print the parameter, so a failing case is
// named by its type number.
void PrintTo(const TypeCase &c, std::ostream *os) {
    *os << "type " << c.type;
}

class KgfTypes : public BitmapFileTest, public ::testing::WithParamInterface<TypeCase> {};

// Five pixels hold the case's value and the sixth a different one, so both a converted colour and
// the last pixel of the data are checked for each type.
TEST_P(KgfTypes, EveryTypeReadsItsPixelsAndStoredName) {
    const TypeCase &c = GetParam();
    KgfImage image;
    image.type = c.type;
    image.name = "stored.kgf";
    image.width = 3;
    image.height = 2;
    image.levels = {std::vector<uint16_t>(6, c.stored)};
    // Types 121 and 122 keep their 16 bits as stored, so a plain value will do. The others get
    // 0x07E0, pure green in 5-6-5, which must load as the transparent pixel 0.
    image.levels[0][5] = c.type == 121 || c.type == 122 ? 0x8001 : 0x07E0;
    std::string path = Put("t.kgf", WriteKgf(image));
    BitmapHandle h = bitmap_LoadFile(path.c_str(), false, PIXFMT_1555);
    ASSERT_GT(h, 0);
    // The file on disk is t.kgf: the name stored in the header wins over the file name, both in
    // the record and in the name table.
    EXPECT_STREQ(Bitmaps[h].name, "stored.kgf");
    EXPECT_EQ(bitmap_FindByName("stored.kgf"), h);
    EXPECT_EQ(bitmap_Format(h), c.format);
    EXPECT_EQ(bitmap_IsMipped(h), 0);
    EXPECT_EQ(bitmap_GetPixel(h, 0, 0), c.read);
    uint16_t last = c.type == 126 ? 0xAAAA : c.type <= 122 ? 0x8001 : 0; // pure green is transparent
    EXPECT_EQ(bitmap_GetPixel(h, 2, 1), last);
}

// The 5-6-5 cases move red and green down one bit and set the opaque bit: 0xF800 becomes 0x7C00 |
// 0x8000 = 0xFC00. For 0x07C0 the six green bits are 62, their top five are 31, and 31 << 5 with
// the opaque bit is 0x83E0. The 122 case has bit 15 clear and must keep it clear.
INSTANTIATE_TEST_SUITE_P(Cases, KgfTypes,
                         ::testing::Values(TypeCase{121, 0x1234, 0x1234, PIXFMT_4444},
                                           TypeCase{122, 0x7C1F, 0x7C1F, PIXFMT_1555},
                                           // Pure red in 5-6-5 becomes opaque pure red.
                                           TypeCase{123, 0xF800, 0xFC00, PIXFMT_1555},
                                           TypeCase{124, 0x001F, 0x801F, PIXFMT_1555},
                                           TypeCase{126, 0x1111, 0xAAAA, PIXFMT_1555},
                                           // The top five of the six green bits.
                                           TypeCase{127, 0x07C0, 0x83E0, PIXFMT_1555}));

// The file holds three of the five levels a 16 × 16 picture needs. The stored ones must be kept as
// they are, and the 2 × 2 and 1 × 1 levels derived from the last stored one.
TEST_F(KgfTest, StoredLevelsAreReadAndTheRestPointSampled) {
    KgfImage image;
    image.name = "m";
    image.width = image.height = 16;
    image.mipCount = 3;
    image.levels = {Pattern(256, 0x8000), Pattern(64, 0x9000), Pattern(16, 0xA000)};
    // Indices 0, 2, 8 and 10 are the even columns and rows of the 4 × 4 level. Point sampling
    // takes exactly these for the 2 × 2 level and the first of them for the 1 × 1 level; averaging
    // would give other values.
    image.levels[2][0] = 0xA111;
    image.levels[2][2] = 0xA222;
    image.levels[2][8] = 0xA333;
    image.levels[2][10] = 0xA444;
    // A skip byte between runs is passed over.
    std::vector<uint8_t> bytes = WriteKgf(image);
    // The header of a one-letter name takes 21 bytes and the first run 3, so the new byte lands
    // between two packets. Inside a packet it would be taken for pixel data. 251 lies just above
    // the longest run, 250.
    bytes.insert(bytes.begin() + 21 + 3, 251);
    CFILE *f = cfile_OpenFile(Put("m.kgf", bytes).c_str(), "rb");
    // The caller's buffer is overwritten with the stored name, so the value given here must be
    // gone after the load.
    char name[36] = "given";
    BitmapHandle h = tga_Load(f, name, PIXFMT_1555);
    cfile_CloseFile(f);
    ASSERT_GT(h, 0);
    EXPECT_STREQ(name, "m");
    EXPECT_EQ(bitmap_MipCount(h), 5);
    for (int l = 0; l < 3; l++)
        EXPECT_EQ(LevelOf(h, l), image.levels[l]) << l;
    EXPECT_EQ(LevelOf(h, 3), (std::vector<uint16_t>{0xA111, 0xA222, 0xA333, 0xA444}));
    EXPECT_EQ(LevelOf(h, 4), (std::vector<uint16_t>{0xA111}));
}

// The loader must stop right after the last pixel of an image, because the second load starts
// wherever the first left the file. Reaching the end after two loads shows that neither read too
// much or too little.
TEST_F(KgfTest, ImagesFollowEachOtherInOneFile) {
    KgfImage a, b;
    a.name = "first";
    a.width = 2;
    a.height = 2;
    a.levels = {{0x8001, 0x8002, 0x8003, 0x8004}};
    b = a;
    b.name = "second";
    b.type = 121;
    b.levels = {{0x1001, 0x1001, 0x1001, 0x1002}};
    std::vector<uint8_t> bytes = WriteKgf(a), more = WriteKgf(b);
    bytes.insert(bytes.end(), more.begin(), more.end());
    CFILE *f = cfile_OpenFile(Put("two.kgf", bytes).c_str(), "rb");
    BitmapHandle first = bitmap_LoadFromOpenFile(f, false, PIXFMT_1555);
    BitmapHandle second = bitmap_LoadFromOpenFile(f, true, PIXFMT_1555);
    EXPECT_TRUE(cfile_AtEnd(f));
    cfile_CloseFile(f);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_STREQ(Bitmaps[first].name, "first");
    EXPECT_STREQ(Bitmaps[second].name, "second");
    EXPECT_EQ(LevelOf(first, 0), a.levels[0]);
    EXPECT_EQ(LevelOf(second, 0), b.levels[0]);
    EXPECT_EQ(bitmap_IsMipped(second), 1);
    EXPECT_EQ(bitmap_Format(second), PIXFMT_4444);
    // Neither is entered in the name table.
    EXPECT_EQ(bitmap_FindByName("first"), -1);
}

// Each case spoils one header byte of an otherwise good file. A refused load must also give its
// record back, which the last line shows by getting handle 1 again.
TEST_F(KgfTest, BadHeadersAndShortPixelDataAreRefused) {
    KgfImage good;
    good.name = "g";
    good.width = good.height = 4;
    good.levels = {std::vector<uint16_t>(16, 0x8000)};
    struct Case {
        const char *what;
        // Offset of the byte to overwrite. Offsets after the name hold for a one-letter name only,
        // hence the check on byte 19 below.
        size_t at;
        uint8_t value;
    } cases[] = {{"colour map", 1, 1},
                 {"type 125", 2, 125},
                 {"type 3", 2, 3},
                 {"16 bits", 19, 16},
                 {"descriptor bit 0", 20, 0x29}};
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = WriteKgf(good);
        ASSERT_EQ(bytes[19], 32); // the header of a one-letter name
        bytes[c.at] = c.value;
        EXPECT_EQ(bitmap_LoadFile(Put("bad.kgf", bytes).c_str(), false, PIXFMT_1555), -1) << c.what;
    }
    // Cuts off the final byte, leaving the last stored pixel half present.
    std::vector<uint8_t> shortData = WriteKgf(good);
    shortData.resize(shortData.size() - 1);
    EXPECT_EQ(bitmap_LoadFile(Put("bad.kgf", shortData).c_str(), false, PIXFMT_1555), -1);
    // Nothing was left behind.
    EXPECT_EQ(bitmap_Create(1, 1, 0), 1);
}

TEST_F(KgfTest, HugeStoredSizesAreRefusedBeforeTheirMipSpaceIsSized) {
    // 65535 x 65535 with stored levels: the mip space of such a picture does not fit an int.
    KgfImage huge;
    huge.name = "h";
    // That is 4294836225 pixels, already more than a 32-bit int can count, before the two bytes
    // per pixel.
    huge.width = huge.height = 0xFFFF;
    huge.mipCount = 2;
    std::vector<uint8_t> bytes = WriteKgf(huge);
    EXPECT_EQ(bitmap_LoadFile(Put("huge.kgf", bytes).c_str(), true, PIXFMT_1555), -1);
    // The same picture through the open-file route and without mips asked for: the stored level
    // count alone must not lead to a size being worked out.
    CFILE *f = cfile_OpenFile("huge.kgf", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bitmap_LoadFromOpenFile(f, false, PIXFMT_1555), -1);
    cfile_CloseFile(f);
    EXPECT_EQ(bitmap_Create(1, 1, 0), 1);
}

// Runs the same six pixels through all eight mixes of packet kind, depth and row order. The result
// must not depend on the kind or row order, and on the depth only where alpha matters.
TEST_F(KgfTest, TgaReadsBothRowOrdersDepthsAndPacketKinds) {
    TgaImage image;
    image.width = 3;
    image.height = 2;
    // The first row is one run and the second has three different pixels, so type 10 meets both
    // repeated and differing pixels. The fourth pixel has alpha 0, and the fifth has alpha 1 and
    // blue 8, which becomes 1 in five bits.
    image.pixels = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0x0000FF00, 0x01000008, 0xFF0000FF};
    const uint16_t want1555[] = {Rgb1555(31, 0, 0), Rgb1555(31, 0, 0), Rgb1555(31, 0, 0), 0,
                                 Rgb1555(0, 0, 1),  Rgb1555(0, 0, 31)};
    for (int type : {2, 10})
        for (int bits : {24, 32})
            for (bool top : {true, false}) {
                SCOPED_TRACE(testing::Message() << type << "/" << bits << "/" << top);
                image.type = type;
                image.bitsPerPixel = bits;
                image.topRowFirst = top;
                std::string path = Put("p.tga", WriteTga(image));
                BitmapHandle h = bitmap_LoadFile(path.c_str(), false, PIXFMT_1555);
                ASSERT_GT(h, 0);
                EXPECT_STREQ(Bitmaps[h].name, "p.kgf");
                for (int i = 0; i < 6; i++) {
                    uint16_t want = want1555[i];
                    if (bits == 24 && i == 3) want = Rgb1555(0, 31, 0); // no alpha: every pixel opaque
                    EXPECT_EQ(bitmap_GetPixel(h, i % 3, i / 3), want) << i;
                }
                // Without this the next round would load into the bitmap still held under p.kgf
                // and add a reference, instead of starting afresh.
                bitmap_Release(h);
            }
    image.type = 2;
    image.bitsPerPixel = 32;
    BitmapHandle h = bitmap_LoadFile(Put("q.tga", WriteTga(image)).c_str(), false, PIXFMT_4444);
    EXPECT_EQ(bitmap_Format(h), PIXFMT_4444);
    // In 4444 each channel keeps its top four bits. 0x01000008 therefore becomes 0, since alpha 1
    // and blue 8 both fall below 16.
    EXPECT_EQ(bitmap_GetPixel(h, 0, 0), 0xFF00);
    EXPECT_EQ(bitmap_GetPixel(h, 1, 1), 0x0000);
    EXPECT_EQ(bitmap_GetPixel(h, 2, 1), 0xF00F);
}

TEST_F(KgfTest, BottomFirstTgaPutsTheFilesFirstPixelOnTheLastRow) {
    // Built by hand: descriptor 0, 24 bits, 2 × 2; the file's first pixel is blue.
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    // Each value is written from its high byte down, so 0xFF0000 goes out as FF 00 00, which TGA
    // reads as blue, green, red.
    for (uint32_t bgr : {0xFF0000u, 0u, 0u, 0u})
        for (int k = 0; k < 3; k++)
            bytes.push_back(static_cast<uint8_t>(bgr >> (8 * (2 - k))));
    BitmapHandle h = bitmap_LoadFile(Put("b.tga", bytes).c_str(), false, PIXFMT_1555);
    EXPECT_EQ(bitmap_GetPixel(h, 0, 1), Rgb1555(0, 0, 31));
    EXPECT_EQ(bitmap_GetPixel(h, 0, 0), Rgb1555(0, 0, 0));
}

// In 1555, alpha 0 gives pixel 0 whatever the colour, while alpha 1 is already opaque. In 4444 the
// colour survives alpha 0. For 0x80F8F808 the channels are 31, 31 and 1, so the pixel is 0x8000 |
// 0x7C00 | 0x03E0 | 1 = 0xFFE1.
TEST(TgaConvert, AlphaDecidesTransparencyIn1555) {
    struct Case {
        uint32_t argb;
        int format;
        uint16_t pixel;
    } cases[] = {{0x00FFFFFF, PIXFMT_1555, 0},
                 {0x01000000, PIXFMT_1555, 0x8000},
                 {0x80F8F808, PIXFMT_1555, 0xFFE1},
                 {0x12345678, PIXFMT_4444, 0x1357},
                 {0x0FFFFFFF, PIXFMT_4444, 0x0FFF}};
    for (const Case &c : cases)
        EXPECT_EQ(tga_ConvertPixel(c.argb, c.format), c.pixel) << std::hex << c.argb;
}

// A second load of a name already in the table returns the same handle with one more reference,
// but reads the file again.
TEST_F(KgfTest, SameFileTwiceIsOneBitmapReadTwice) {
    TgaImage image;
    image.width = image.height = 2;
    image.pixels = std::vector<uint32_t>(4, 0xFF0000F8);
    std::string path = Put("twice.tga", WriteTga(image));
    BitmapHandle h = bitmap_LoadFile(path.c_str(), false, PIXFMT_1555);
    ASSERT_GT(h, 0);
    // Changing the file between the loads tells a fresh read from reused pixels. The second load
    // also asks for mips, so the shared bitmap gains them for both holders.
    image.pixels[0] = 0xFFF80000;
    Put("twice.tga", WriteTga(image));
    EXPECT_EQ(bitmap_LoadFile(path.c_str(), true, PIXFMT_1555), h);
    EXPECT_EQ(bitmap_RefCount(h), 2);
    EXPECT_EQ(bitmap_GetPixel(h, 0, 0), Rgb1555(31, 0, 0));
    EXPECT_EQ(bitmap_IsMipped(h), 1);
    // The lookup drops the directory and swaps the extension, so this reduces to the same
    // twice.kgf.
    EXPECT_EQ(bitmap_FindFile("somewhere\\twice.pcx"), h);
    bitmap_Release(h);
    EXPECT_EQ(bitmap_RefCount(h), 1);
    // Only the last reference takes the name out of the table.
    bitmap_Release(h);
    EXPECT_EQ(bitmap_FindFile(path.c_str()), -1);
}

TEST_F(KgfTest, MissingFilesAndLongNames) {
    // Not found at the path: the bare name after the last backslash is tried, and cannot be opened.
    EXPECT_EQ(bitmap_LoadFile("nodir\\nosuch.kgf", false, PIXFMT_1555), 0);
    EXPECT_EQ(bitmap_RefCount(0), 1);
    // With no backslash there is no second name to try, and the result is -1 rather than 0.
    EXPECT_EQ(bitmap_LoadFile("nosuch.kgf", false, PIXFMT_1555), -1);
    EXPECT_EQ(bitmap_DeclareFile("nosuch.kgf", false, PIXFMT_1555), -1);

    TgaImage image;
    image.width = image.height = 1;
    image.pixels = {0xFFFFFFFF};
    // The stored base is cut to 28 characters, so xyz and q both vanish and the two files collide.
    // With the extension a plain name has 32 characters, and one digit makes it 33.
    std::string base(28, 'n');
    std::string path = Put(base + "xyz.tga", WriteTga(image));
    BitmapHandle first = bitmap_LoadFile(path.c_str(), false, PIXFMT_1555);
    ASSERT_GT(first, 0);
    EXPECT_EQ(std::string(Bitmaps[first].name), base + ".kgf");
    // A second file of the same 28-character base gets a digit; the tenth would pass 33 characters.
    std::string other = Put(base + "q.tga", WriteTga(image));
    char unique[BITMAP_UNIQUE_NAME_LEN];
    bitmap_MakeUniqueName(other.c_str(), unique);
    EXPECT_EQ(std::string(unique), base + "0.kgf");
}

// A known extension decides the type, in any mix of case and even against the contents; otherwise
// the first bytes do. The position must be put back, or the load that follows would start inside
// the header.
TEST_F(KgfTest, FileTypeComesFromTheNameOrTheFirstBytes) {
    std::string path = Put("x.bin", {'F', 'O', 'R', 'M', 1, 2, 3});
    CFILE *f = cfile_OpenFile(path.c_str(), "rb");
    EXPECT_EQ(bitmap_DetectFileType(f, "a\\b.PcX"), 2);
    EXPECT_EQ(bitmap_DetectFileType(f, "x.bin"), 3);
    EXPECT_EQ(cfile_Position(f), 0);
    // A name without a dot has no extension, so the bytes decide.
    EXPECT_EQ(bitmap_DetectFileType(f, "pcx"), 3);
    cfile_CloseFile(f);
    f = cfile_OpenFile(Put("y.bin", {0, 0, 2, 0}).c_str(), "rb");
    EXPECT_EQ(bitmap_DetectFileType(f, "y.bin"), 1);
    cfile_CloseFile(f);
}

// Declaring a file makes a record without reading pixels, and the first call that needs them reads
// the file. The rest of the test frees the pixels and checks which calls bring them back.
TEST_F(KgfTest, DeclaredBitmapsPageInOnFirstUse) {
    KgfImage image;
    image.type = 124;
    image.name = "decl.kgf";
    image.width = 8;
    image.height = 4;
    image.levels = {std::vector<uint16_t>(32, 0x001F)};
    Put("decl.kgf", WriteKgf(image));
    // The counter is global, so the test compares differences and not absolute values.
    int filesBefore = PagedInFiles;

    BitmapHandle h = bitmap_DeclareFile("decl.kgf", true, PIXFMT_4444);
    BitmapHandle again = bitmap_DeclareFile("decl.kgf", false, PIXFMT_1555);
    ASSERT_GT(h, 0);
    EXPECT_NE(again, h); // declared records are not in the name table
    EXPECT_EQ(Bitmaps[h].pixels, nullptr);
    EXPECT_EQ(Bitmaps[h].flags, BITMAP_DIRTY | BITMAP_PAGED_OUT | BITMAP_NEVER_UPLOADED |
                                    BITMAP_MIPS_ON_LOAD | BITMAP_4444_ON_LOAD);
    EXPECT_EQ(PagedInFiles, filesBefore);

    // Asking for the width is enough to page the bitmap in, and this must come before the flag and
    // pixel checks below.
    EXPECT_EQ(bitmap_Width(h), 8);
    EXPECT_EQ(PagedInFiles, filesBefore + 1);
    EXPECT_FALSE(Bitmaps[h].flags & BITMAP_PAGED_OUT);
    EXPECT_EQ(bitmap_Format(h), PIXFMT_4444);
    EXPECT_EQ(bitmap_IsMipped(h), 1);
    // Width 8 gives the levels 8, 4, 2 and 1; counting from height 4 would give three.
    EXPECT_EQ(bitmap_MipCount(h), 4); // counted from the width
    // The stored 5-6-5 blue converts to the same 0x801F it gives in 1555, although h reports 4444:
    // the format asked for in the declaration does not change how these pixels convert.
    EXPECT_EQ(bitmap_GetPixel(h, 7, 3), 0x801F);
    EXPECT_EQ(bitmap_Pixels(h, 1)[0], 0x801F);
    EXPECT_EQ(bitmap_Format(again), PIXFMT_1555);
    EXPECT_EQ(bitmap_IsMipped(again), 0);

    // Pixels given back come again from the file, and the levels the file lacks are built again.
    image.levels[0].assign(32, 0xF800);
    Put("decl.kgf", WriteKgf(image));
    bitmap_FreePixels(h);
    EXPECT_EQ(bitmap_Pixels(h, 1)[0], 0xFC00);
    EXPECT_EQ(bitmap_Pixels(h, 2)[1], 0xFC00);
    image.levels[0].assign(32, 0x001F);
    Put("decl.kgf", WriteKgf(image));
    bitmap_FreePixels(again);
    // bitmap_GetPixel does not page in: it reads 0 from a bitmap without pixels. bitmap_Pixels
    // does, so the same call gives the real colour two lines later.
    EXPECT_EQ(bitmap_GetPixel(again, 0, 0), 0);
    EXPECT_NE(bitmap_Pixels(again), nullptr);
    EXPECT_EQ(bitmap_GetPixel(again, 0, 0), 0x801F);
}

TEST_F(KgfTest, FailedPageInLeavesTheBitmapNotResident) {
    // The backslash matters: a plain missing name is refused with -1 at once, while this one is
    // declared and fails on first use.
    BitmapHandle h = bitmap_DeclareFile(".\\gone.kgf", false, PIXFMT_1555);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(bitmap_PageIn(h));
    EXPECT_EQ(bitmap_Width(h), 0);
    EXPECT_EQ(bitmap_MipCount(h), 0);
    EXPECT_EQ(bitmap_Pixels(h), nullptr);
    EXPECT_TRUE(Bitmaps[h].flags & BITMAP_PAGED_OUT);

    // A declared file whose pixels end early fails the same way.
    KgfImage image;
    image.name = "gone.kgf";
    image.width = image.height = 4;
    image.levels = {std::vector<uint16_t>(16, 0x8000)};
    std::vector<uint8_t> bytes = WriteKgf(image);
    bytes.pop_back();
    Put("gone.kgf", bytes);
    // 0 means that the header was good but the pixels ran out. Setting the colour map byte below
    // makes the header itself bad, which gives -1.
    EXPECT_EQ(tga_PageIn(h), 0);
    EXPECT_EQ(bitmap_Pixels(h), nullptr);
    bytes[1] = 1;
    Put("gone.kgf", bytes);
    EXPECT_EQ(tga_PageIn(h), -1);
}

TEST_F(KgfTest, ScreenshotIsUncompressed32BitTopRowFirst) {
    BitmapHandle h = bitmap_Create(2, 1, 0);
    bitmap_Pixels(h)[0] = Rgb1555(31, 1, 2);
    bitmap_Pixels(h)[1] = 0;
    ASSERT_EQ(bitmap_SaveTga((dir_ + "/Screenshot001.tga").c_str(), h), 1);
    // Pixels go out as blue, green, red, alpha, with five-bit channels times 8: 2, 1 and 31 become
    // 16, 8 and 248. The transparent pixel 0 is written as opaque black.
    std::vector<uint8_t> want = {0, 0, 2, 0,  0,    0,  0, 0,   0,   0, 0, 0, 2,
                                 0, 1, 0, 32, 0x28, 16, 8, 248, 255, 0, 0, 0, 255};
    EXPECT_EQ(Get("Screenshot001.tga"), want);
    EXPECT_EQ(bitmap_SaveTga((dir_ + "/no/such/dir.tga").c_str(), h), 0);
}

// Starting the library with error1.kgf in the current directory must make handle 0 from that file,
// brought from 64 × 64 to 128 × 128 and left out of the name table.
TEST(BitmapErrorFile, ErrorBitmapIsTakenFromTheFileWhenPresent) {
    // Runs in a child process, so the changed directory and the second start of the heap and
    // library do not reach the other tests. Exit code 2 means that the scratch directory failed, 1
    // that a check did.
    EXPECT_EXIT(
        {
            std::string pattern = MakeScratchDir("h3error");
            if (pattern.empty() || chdir(pattern.c_str()) != 0) std::_Exit(2);
            KgfImage image;
            image.name = "error1.kgf";
            image.width = image.height = 64;
            image.levels = {std::vector<uint16_t>(64 * 64, 0x83E0)};
            h3writers::SaveBytes("error1.kgf", WriteKgf(image));
            mem_StartHeap();
            exit_Reset();
            bitmap_InitLibrary();
            bool ok = bitmap_Width(0) == 128 && bitmap_GetPixel(0, 127, 127) == 0x83E0 &&
                      bitmap_FindByName("error1.kgf") == -1 && bitmap_Create(1, 1, 0) == 1;
            std::filesystem::remove_all(pattern);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A page-in takes over the name stored in the file. The table entry must move with it, or a lookup
// would still find the old name and the final release would leave a stale entry.
TEST_F(KgfTest, PageInUnderANewStoredNameKeepsTheNameTableTrue) {
    KgfImage image;
    image.name = "old.kgf";
    image.width = image.height = 2;
    image.levels = {std::vector<uint16_t>(4, 0x8001)};
    Put("old.kgf", WriteKgf(image));
    BitmapHandle h = bitmap_LoadFile("old.kgf", false, PIXFMT_1555);
    ASSERT_GT(h, 0);
    image.name = "renamed.kgf";
    Put("old.kgf", WriteKgf(image));
    bitmap_FreePixels(h);
    ASSERT_TRUE(bitmap_PageIn(h));
    EXPECT_EQ(bitmap_FindByName("renamed.kgf"), h);
    EXPECT_EQ(bitmap_FindByName("old.kgf"), -1);
    bitmap_Release(h);
    EXPECT_EQ(bitmap_FindByName("renamed.kgf"), -1);
}

} // namespace
