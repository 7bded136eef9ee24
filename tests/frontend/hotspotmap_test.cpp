// Hotspot maps: built from a TGA's alpha channel, written as ".HSM" and read back, and damaged files refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "frontend/telcom/hotspotmap.h"
#include "gamedata/manage/manage.h"
#include "mutation.h"
#include "testdir.h"
#include "writers/kgfwriter.h"
#include "writers/tgawriter.h"

namespace {

// A hot spot's alpha is its own number, window alphas count up from 128, and the two highest
// values are kept for corner pixels and for nothing.
constexpr uint8_t NONE = 255, CORNER = 254, WIN0 = 128, WIN1 = 129;

// An alpha picture drawn by rows of characters: '.' nothing, '0'..'9' that hot spot, 'a'/'b' windows 0/1,
// '*' a corner pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
    explicit Picture(std::initializer_list<const char *> rows) {
        for (const char *row : rows) {
            // The width is that of the last row read, so the rows of a picture must all be equally
            // long. Otherwise alpha would not hold width * height values and everything indexing
            // it by row would go astray.
            width = static_cast<int>(strlen(row));
            for (const char *p = row; *p; p++) {
                uint8_t a = NONE;
                if (*p >= '0' && *p <= '9') a = static_cast<uint8_t>(*p - '0');
                if (*p == 'a') a = WIN0;
                if (*p == 'b') a = WIN1;
                if (*p == '*') a = CORNER;
                alpha.push_back(a);
            }
            height++;
        }
    }
    // Colours that differ per pixel, so the colour side of a reader is checked too.
    h3writers::TgaImage Tga(bool topRowFirst) const {
        h3writers::TgaImage image;
        image.width = width;
        image.height = height;
        image.topRowFirst = topRowFirst;
        // The product wraps at 32 bits and is shifted down by 8, which leaves the top byte free
        // for the alpha. Pixel 0 gets colour 0 and pixel 1 gets 0x9E3779. The pixels are pushed in
        // the same order whatever topRowFirst says.
        for (int i = 0; i < width * height; i++)
            image.pixels.push_back(static_cast<uint32_t>(alpha[i]) << 24 |
                                   static_cast<uint32_t>(i * 2654435761u) >> 8);
        return image;
    }
};

// A window with rounded corners (two corner pixels at each), and hot spots 1 and 2 beside it.
const Picture Console({
    "............",
    "..aaaaaaaa..",
    ".*aaaaaaaa*.",
    "*aaaaaaaaaa*",
    "aaaaaaaaaaaa",
    "*aaaaaaaaaa*",
    ".*aaaaaaaa*.",
    "..aaaaaaaa..",
    "..11....22..",
});

// Map and Windows are shared by the helpers and freed in TearDown. A test that fills them a second
// time frees them first, since building replaces what they hold.
class HotspotMaps : public ::testing::Test {
  protected:
    std::string Dir;
    HotspotMap Map{};
    HotspotWindowList Windows{};

    void SetUp() override {
        mem_StartHeap();
        exit_Reset();
        bitmap_InitLibrary();
        Dir = MakeScratchDir("h3hsm");
        ASSERT_FALSE(Dir.empty());
        // This is a global path, so TearDown empties it again and no later test works with a
        // directory that has been removed.
        snprintf(GraphicsDir, sizeof GraphicsDir, "%s", Dir.c_str());
    }
    void TearDown() override {
        // The map and windows are freed before the exit handlers run, so that nothing they hold
        // outlives what the handlers close.
        hotspot_FreeHotspots(&Map);
        hotspot_FreeWindows(&Windows);
        GraphicsDir[0] = 0;
        exit_RunHandlers();
        exit_Reset();
        std::filesystem::remove_all(Dir);
    }
    std::string Save(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = Dir + "/" + name;
        EXPECT_TRUE(h3writers::SaveBytes(path, bytes));
        return path;
    }
    // A file that is missing gives an empty vector and no failure, so a test comparing two files
    // has to check first that one of them is not empty.
    static std::vector<uint8_t> Load(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Build(const Picture &p) {
        hotspot_BuildHotspots(p.alpha.data(), p.width, p.height, &Map);
        hotspot_BuildWindows(p.alpha.data(), p.width, p.height, &Windows);
    }
};

// Flattens a hot spot to start, end, start, end and so on, one pair a row from its first row down.
// Both ends are inclusive, so a row "11.." gives 0, 1.
std::vector<int> Spans(const Hotspot &spot) {
    std::vector<int> out;
    for (int r = 0; r < spot.rows; r++) {
        out.push_back(spot.scanlines[r].start_x);
        out.push_back(spot.scanlines[r].end_x);
    }
    return out;
}

TEST_F(HotspotMaps, HotSpotsKeepEveryRowFromTheirFirstToTheirLast) {
    struct Case {
        const char *what;
        Picture picture;
        // The count is the highest hot spot number plus one, as records are indexed by number: a
        // picture with only 0 and 2 gives three records, and record 1 has no rows.
        int count;
        int spot, firstRow;
        // A row inside the spot without any of its pixels still takes a pair, 640 and 0. Its start
        // lies beyond its end, so it covers nothing, and the rows after it keep their right Y.
        std::vector<int> spans;
    } cases[] = {
        {"values 0 and 2 leave record 1 empty", Picture({"0..", "..2"}), 3, 1, 0, {}},
        {"value 2 itself", Picture({"0..", "..2"}), 3, 2, 1, {2, 2}},
        {"a second spot starting on the first's last row, the first",
         Picture({"11..", "1122", "..22"}),
         3,
         1,
         0,
         {0, 1, 0, 1}},
        {"the same, the second", Picture({"11..", "1122", "..22"}), 3, 2, 1, {2, 3, 2, 3}},
        {"a gap row stays, empty, and the last rows are kept",
         Picture({".3", "33", "..", ".3", "3."}),
         4,
         3,
         0,
         {1, 1, 0, 1, 640, 0, 1, 1, 0, 0}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        hotspot_FreeHotspots(&Map);
        hotspot_BuildHotspots(c.picture.alpha.data(), c.picture.width, c.picture.height, &Map);
        ASSERT_EQ(Map.count, c.count);
        EXPECT_EQ(Map.hotspots[c.spot].first_row, c.firstRow);
        EXPECT_EQ(Spans(Map.hotspots[c.spot]), c.spans);
    }
    hotspot_FreeHotspots(&Map);
    Picture windowsOnly({"ab*", "..."});
    // Windows and corners alone make no hot spot: the builder answers -1 and the map stays at
    // count 0.
    EXPECT_EQ(hotspot_BuildHotspots(windowsOnly.alpha.data(), 3, 2, &Map), -1);
    EXPECT_EQ(Map.count, 0);
    EXPECT_EQ(hotspot_BuildHotspots(Console.alpha.data(), Console.width, Console.height, &Map), 1);
}

TEST_F(HotspotMaps, WindowsTakeTheirCornersAndMasks) {
    Build(Console);
    ASSERT_EQ(Windows.count, 1);
    const HotspotWindow &w = Windows.windows[0];
    // x and y are the first window pixel in reading order, column 2 of row 1, although row 4
    // begins at column 0. Width and height are distances to the rightmost column and the last row,
    // not pixel counts: 11 - 2 = 9 and 7 - 1 = 6.
    EXPECT_EQ(std::vector<int>({w.x, w.y, w.width, w.height}), std::vector<int>({2, 1, 9, 6}));
    // The corner pixels at the left stand in columns 0 and 1, those at the right in columns 10 and
    // 11. The rows checked next are 2 and 3 at the top, 5 and 6 at the bottom.
    EXPECT_EQ(std::vector<int>({w.left_min, w.left_max, w.right_min, w.right_max}),
              std::vector<int>({0, 1, 10, 11}));
    EXPECT_EQ(std::vector<int>({w.top_first, w.top_last, w.bottom_first, w.bottom_last}),
              std::vector<int>({2, 3, 5, 6}));
    // The masks cover the columns and rows up to but not including the larger bound: one pixel each here.
    uint8_t expected[4] = {0, 1, 1, 0}; // (0,2) nothing, (10,2) a corner, (0,5) a corner, (10,5) window
    for (int c = 0; c < 4; c++) {
        ASSERT_NE(w.masks[c], nullptr);
        EXPECT_EQ(w.masks[c][0], expected[c]) << c;
    }

    // Without corner pixels: no regions and nothing after the twelve fields in the file.
    hotspot_FreeHotspots(&Map);
    hotspot_FreeWindows(&Windows);
    Picture plain({"1...", ".aa.", ".aa."});
    Build(plain);
    ASSERT_EQ(Windows.count, 1);
    // A bound of -1 marks a missing corner region, since 0 is a real row.
    EXPECT_EQ(Windows.windows[0].top_first, -1);
    EXPECT_EQ(Windows.windows[0].bottom_first, -1);
    for (uint8_t *mask : Windows.windows[0].masks)
        EXPECT_EQ(mask, nullptr);
    std::string path = Dir + "/plain.HSM";
    // The hot spot count takes one byte and every other field four, which makes 77 bytes.
    ASSERT_TRUE(hotspot_WriteMapFile(path.c_str(), &Map, &Windows));
    // count, spot 1's first row, rows and span, empty spot 0, window count, twelve fields
    EXPECT_EQ(Load(path).size(), 1u + 8 + 8 + 8 + 4 + 48);

    // A window starting on row 0 measures its height like any other.
    hotspot_FreeHotspots(&Map);
    hotspot_FreeWindows(&Windows);
    // Window 0 covers rows 0 and 1 and window 1 rows 0 to 2, so the heights are 1 - 0 and 2 - 0. A
    // first row of 0 must not be taken for one that is still unset.
    Picture top({".b.a", ".b.a", ".b..", "1..."});
    Build(top);
    ASSERT_EQ(Windows.count, 2);
    EXPECT_EQ(Windows.windows[0].height, 1);
    EXPECT_EQ(Windows.windows[1].height, 2);
}

TEST_F(HotspotMaps, BothRowOrdersGiveOneMapAndItReadsBackTheSame) {
    std::string bottomUp = Save("ConsoleB.tga", h3writers::WriteTga(Console.Tga(false)));
    std::string topDown = Save("ConsoleT.tga", h3writers::WriteTga(Console.Tga(true)));
    ASSERT_TRUE(hotspot_BuildMapFile(bottomUp.c_str()));
    ASSERT_TRUE(hotspot_BuildMapFile(topDown.c_str()));
    std::vector<uint8_t> fromBottomUp = Load(Dir + "/ConsoleB.HSM");
    // Without this check two missing files would compare as equal.
    ASSERT_FALSE(fromBottomUp.empty());
    EXPECT_EQ(fromBottomUp, Load(Dir + "/ConsoleT.HSM"));

    uint8_t *alpha = nullptr;
    int w = 0, h = 0;
    // The alpha comes back top row first even from a file stored bottom row first, in an array
    // that the caller has to delete.
    BitmapHandle picture = hotspot_ReadTga(bottomUp.c_str(), &alpha, &w, &h);
    ASSERT_GT(picture, 0);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + w * h), Console.alpha);
    delete[] alpha;

    // The reference is built straight from the drawn characters, so the comparison below also
    // covers the way through the TGA and the map file.
    Build(Console);
    HotspotMap read{};
    HotspotWindowList readWindows{};
    ASSERT_TRUE(hotspot_ReadMapFile(picture, (Dir + "/ConsoleB.HSM").c_str(), &read, &readWindows));
    ASSERT_EQ(read.count, Map.count);
    for (int i = 0; i < Map.count; i++) {
        EXPECT_EQ(read.hotspots[i].first_row, Map.hotspots[i].first_row);
        EXPECT_EQ(Spans(read.hotspots[i]), Spans(Map.hotspots[i]));
    }
    ASSERT_EQ(readWindows.count, 1);
    const HotspotWindow &a = Windows.windows[0], &b = readWindows.windows[0];
    // The comparison stops before left_phase because the rest has to differ: a built window
    // carries masks, while one read from a file carries corner pictures instead.
    EXPECT_EQ(0, memcmp(&a, &b, offsetof(HotspotWindow, left_phase)));
    // The corner pictures hold the source where the mask is 0 and are clear where it marks a corner.
    BitmapHandle topRight = b.corners[HSC_TOP_RIGHT];
    ASSERT_GT(topRight, 0);
    EXPECT_EQ(bitmap_Width(topRight), 1);
    EXPECT_EQ(bitmap_Height(topRight), 1);
    EXPECT_EQ(bitmap_GetPixel(topRight, 0, 0), 0);
    BitmapHandle topLeft = b.corners[HSC_TOP_LEFT];
    ASSERT_GT(topLeft, 0);
    // The top left region starts at column 0 of row 2, where the mask is 0, so its one pixel is
    // copied from the picture.
    EXPECT_EQ(bitmap_GetPixel(topLeft, 0, 0), bitmap_GetPixel(picture, 0, 2));
    for (uint8_t *mask : b.masks)
        EXPECT_EQ(mask, nullptr);
    // These two are locals that TearDown does not know of, so they are freed here.
    hotspot_FreeHotspots(&read);
    hotspot_FreeWindows(&readWindows);
    bitmap_Release(picture);
}

TEST_F(HotspotMaps, PicturesTheBuilderCannotUseAreRefused) {
    auto tga = [](int width, int height, auto change) {
        h3writers::TgaImage image;
        image.width = width;
        image.height = height;
        // Alpha 1 everywhere makes the unchanged picture a valid one with hot spot 1, so each case
        // fails only for the one thing it changes.
        image.pixels.assign(static_cast<size_t>(width) * height, 0x01000000);
        change(image);
        return h3writers::WriteTga(image);
    };
    auto same = [](h3writers::TgaImage &) {};
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"641 pixels wide", tga(641, 1, same)},
        {"481 rows high", tga(1, 481, same)},
        {"24 bits", tga(2, 2, [](h3writers::TgaImage &i) { i.bitsPerPixel = 24; })},
        {"run-length", tga(2, 2, [](h3writers::TgaImage &i) { i.type = 10; })},
        {"no hot spot", tga(2, 2, [](h3writers::TgaImage &i) { i.pixels.assign(4, 0xFF000000); })},
        {"pixels cut short",
         [&] {
             std::vector<uint8_t> b = tga(4, 4, same);
             // A single missing byte is enough to be refused.
             b.resize(b.size() - 1);
             return b;
         }()},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Save("bad.tga", c.bytes);
        EXPECT_FALSE(hotspot_BuildMapFile(path.c_str()));
        // A refusal must leave no map file behind. All the cases use one name, so a file left by
        // any of them would show.
        EXPECT_FALSE(std::filesystem::exists(Dir + "/bad.HSM"));
    }
    // Both limits are inclusive: 640 by 480 is accepted, one column or one row more is not.
    std::string edge = Save("edge.tga", tga(640, 480, same));
    EXPECT_TRUE(hotspot_BuildMapFile(edge.c_str()));
    EXPECT_FALSE(hotspot_BuildMapFile((Dir + "/missing.tga").c_str()));
}

TEST_F(HotspotMaps, TheTextDumpListsEveryRowWhereItIsTold) {
    // Hot spot 0 is not in the picture but still gets its heading with no rows, because the dump
    // goes through the records by number.
    Picture p({".1", "1."});
    Build(p);
    std::string path = Dir + "/dump.txt";
    ASSERT_TRUE(hotspot_WriteTextDump(path.c_str(), &Map));
    std::vector<uint8_t> bytes = Load(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Number of HotSpots = 2\n"
                                                       "\n-0-Scanlines = 0\n"
                                                       "\n-1-Scanlines = 2\n"
                                                       "----Y=0 StartX=1 EndX=1\n"
                                                       "----Y=1 StartX=0 EndX=0\n");
}

TEST_F(HotspotMaps, DamagedMapsAndPicturesAreReadOrRefused) {
    std::string tga = Save("Console.tga", h3writers::WriteTga(Console.Tga(false)));
    ASSERT_TRUE(hotspot_BuildMapFile(tga.c_str()));
    uint8_t *alpha = nullptr;
    int w, h;
    BitmapHandle picture = hotspot_ReadTga(tga.c_str(), &alpha, &w, &h);
    ASSERT_GT(picture, 0);
    delete[] alpha;

    // The hot spot counts and rows, the window count and its region fields are the fields worth blowing up.
    MutationSample map{Load(Dir + "/Console.HSM"), {0, 1, 5, 9, 13, 17, 25, 29, 41, 61, 65, 77, 81, 85, 89}};
    // In the TGA header these are the width, the height, the bits per pixel and the descriptor
    // byte.
    MutationSample pic{Load(tga), {12, 14, 16, 17}};
    // Specific faults a careless reader would follow out of bounds.
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = map.bytes;
        // The offsets are not multiples of four, so the value is copied in bytewise instead of
        // being stored through an int pointer.
        memcpy(&b[at], &value, 4);
        return b;
    };
    std::vector<std::vector<uint8_t>> refused = {
        patched(1, -5),       // hot spot 0's first row
        patched(5, 481),      // its row count
        patched(17, 700),     // hot spot 1's first span
        patched(41, 1000000), // window count (after the three hot spots)
        patched(65, 500),     // the left corners reaching past the picture
    };
    // The offsets above hold only for a map of three hot spot records.
    ASSERT_EQ(map.bytes[0], 3);
    std::string path = Dir + "/damaged.HSM";
    for (const std::vector<uint8_t> &bytes : refused) {
        Save("damaged.HSM", bytes);
        EXPECT_FALSE(hotspot_ReadMapFile(picture, path.c_str(), &Map, &Windows));
        EXPECT_EQ(Map.count, 0);
        EXPECT_EQ(Windows.count, 0);
    }
    // The seed is fixed, so each run goes through the same 300 damaged files and a failure can be
    // repeated.
    std::mt19937 rng(82);
    for (int i = 0; i < 300; i++) {
        Save("damaged.HSM", mutation_Damage(map, rng));
        // The result is ignored because a damaged map may still be a valid one. What counts is
        // that reading and freeing it stay within bounds.
        hotspot_ReadMapFile(picture, path.c_str(), &Map, &Windows);
        hotspot_FreeHotspots(&Map);
        hotspot_FreeWindows(&Windows);
        std::string damaged = Save("damaged.tga", mutation_Damage(pic, rng));
        BitmapHandle b = hotspot_ReadTga(damaged.c_str(), &alpha, &w, &h);
        if (b >= 0) {
            EXPECT_TRUE(w <= 640 && h <= 480 && alpha);
            bitmap_Release(b);
        }
        // The array is deleted whether or not the picture was accepted, so hotspot_ReadTga has to
        // set alpha on every call. A pointer left from the round before would be deleted twice.
        delete[] alpha;
        hotspot_BuildMapFile(damaged.c_str());
    }
    bitmap_Release(picture);
}

} // namespace
