// The movie player library: header, chunks and records, the frame clock and dropped frames, the sound
// ring, palettes and compressed sound, and what it refuses.
#include "content/movies.h"
#include "moviefixture.h"

using namespace movietest;
using h3writers::MveBlockCoder;
using h3writers::MveRect;
using h3writers::MveWriter;

namespace {

// A frame of 16 × 16 paletted pixels filled with one colour (codes 14).
std::vector<uint8_t> FillFrame(uint8_t colour, std::vector<uint8_t> *map) {
    *map = {0xEE, 0xEE};
    return {colour, colour, colour, colour};
}

// A paletted movie of `frames` 16 × 16 frames at the period (µs); a palette range on the frames listed.
MveWriter SmallMovie(int frames, uint32_t period, std::vector<int> paletteOn = {}) {
    MveWriter w;
    w.CreateTimer(period, 1);
    w.VideoBuffers(2, 2, 1, false, 2);
    w.EndChunk();
    for (int i = 0; i < frames; i++) {
        std::vector<uint8_t> map;
        const auto data = FillFrame(static_cast<uint8_t>(i + 1), &map);
        const bool pal = std::find(paletteOn.begin(), paletteOn.end(), i) != paletteOn.end();
        if (pal) w.Palette(0, std::vector<uint8_t>(3 * 4, static_cast<uint8_t>(i + 5)));
        w.DecodingMap15(map);
        w.Frame(17, MveRect{0, 0, 2, 2}, 1, data);
        w.FrameSync();
        w.ShowFrame(0, pal ? 4 : 0);
        w.EndChunk();
    }
    w.EndOfStream();
    return w;
}

} // namespace

TEST_F(MovieLib, TheHeaderCheckIsTheVersionsComplementPlus0x1234) {
    MveWriter good = SmallMovie(1, 100000);
    EXPECT_EQ(Begin(good), 0);
    EXPECT_EQ(PlayAll(), -1);
    EXPECT_EQ(Frames.size(), 1u);
    MveWriter bad = SmallMovie(1, 100000);
    bad.SetCheck(0x1134);
    EXPECT_EQ(Begin(bad), -8);
    EXPECT_EQ(mvelib_StepMovie(), -10);
    MveWriter otherVersion(0x0200);
    otherVersion.EndOfStream();
    EXPECT_EQ(Begin(otherVersion), 0);
    // Without a draw object nothing begins.
    mvelib_SetDrawObject(nullptr);
    EXPECT_EQ(Begin(good), -11);
}

TEST_F(MovieLib, OnlyTheSelectedTracksSoundIsWritten) {
    MveWriter w;
    w.CreateTimer(1000, 1);
    w.AudioBuffers(2, 22050, 4000, 1);
    w.AudioData(0, 1, 4, {1, 2, 3, 4});
    w.AudioData(0, 2, 4, {9, 9, 9, 9});
    w.AudioSilence(1, 1, 2);
    w.AudioData(2, 3, 2, {5, 6});
    w.EndOfStream();
    ASSERT_EQ(Begin(w, 0), 0);
    EXPECT_EQ(PlayAll(), -1);
    EXPECT_EQ(device.written, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 5, 6}));
    EXPECT_EQ(device.bits, 16);
    EXPECT_EQ(device.channels, 1);
    device.written.clear();
    ASSERT_EQ(Begin(w, 1), 0);
    EXPECT_EQ(PlayAll(), -1);
    EXPECT_EQ(device.written, (std::vector<uint8_t>{9, 9, 9, 9, 5, 6}));
}

// A frame shown after its deadline is dropped unless it changes the palette; the frame after a dropped one
// is never late.
TEST_F(MovieLib, LateFramesWithoutAPaletteChangeAreDroppedNeverTwoInARow) {
    // Every show takes three periods.
    mvelib_SetShowHook([](MveSurface *s, int p, int h, int a, int b, int c, int d, int l, int t, bool tc) {
        CaptureShow(s, p, h, a, b, c, d, l, t, tc);
        NowMs += 300;
    });
    MveWriter w = SmallMovie(6, 100000, {3});
    ASSERT_EQ(Begin(w), 0);
    int steps = 0;
    EXPECT_EQ(PlayAll(&steps), -1);
    EXPECT_EQ(steps, 6);
    // 0 on time, 1 late and dropped, 2 shown (after a drop), 3 late but with a palette, 4 dropped, 5 shown.
    ASSERT_EQ(Frames.size(), 4u);
    const uint8_t colours[4] = {1, 3, 4, 6};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Frames[i].pixels[0], colours[i]) << i;
    EXPECT_EQ(mvelib_Stats().frames_dropped, 2);
    EXPECT_EQ(mvelib_Stats().frames_shown, 6);
}

TEST_F(MovieLib, AStoppedBufferStartsAtTheRecordedStartWithTheNextDeadlineOnePeriodAway) {
    MveWriter w;
    w.CreateTimer(50000, 1);
    w.AudioBuffers(2, 22050, 8000, 1);
    w.AudioData(0, 1, 1000, std::vector<uint8_t>(1000, 7));
    w.AudioData(1, 1, 1000, std::vector<uint8_t>(1000, 8));
    w.VideoBuffers(2, 2, 1, false, 2);
    w.FrameSync();
    w.ShowFrame(0, 0);
    w.EndChunk();
    w.FrameSync();
    w.ShowFrame(0, 0);
    w.EndOfStream();
    ASSERT_EQ(Begin(w), 0);
    // The frame surfaces have no frame decoded, so the show is of a blank surface.
    ASSERT_EQ(mvelib_StepMovie(), 0);
    FakeBuffer *b = device.last;
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->playing);
    EXPECT_EQ(b->play, 0u);
    MveStats st = mvelib_Stats();
    EXPECT_EQ(st.period, 50000);
    EXPECT_EQ(st.clock, -50000);
    EXPECT_EQ(st.write_position, 2000u);
    EXPECT_EQ(st.ring_read, 1);
    EXPECT_EQ(st.ring_write, 2);
    // A buffer whose cursor ran past what was written is stopped by the next frame sync.
    b->play = 1500;
    ASSERT_EQ(mvelib_StepMovie(), 0);
    EXPECT_FALSE(device.last->playing);
    EXPECT_EQ(PlayAll(), -1);
}

TEST_F(MovieLib, TheDeltaTableAndCompressedStereoSound) {
    EXPECT_EQ(mvelib_AudioDelta(0), 0);
    EXPECT_EQ(mvelib_AudioDelta(128), 1);
    EXPECT_EQ(mvelib_AudioDelta(255), -1);
    EXPECT_EQ(mvelib_AudioDelta(129), 1);
    EXPECT_EQ(mvelib_AudioDelta(127), -1);
    EXPECT_EQ(mvelib_AudioDelta(44), 47);
    EXPECT_EQ(mvelib_AudioDelta(256 - 44), -47);
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(mvelib_AudioDelta(b), h3writers::mve_Delta(b)) << b;

    std::vector<int16_t> samples;
    for (int i = 0; i < 400; i++) {
        samples.push_back(static_cast<int16_t>(12000 * ((i / 20) % 2 ? 1 : -1) + i));
        samples.push_back(static_cast<int16_t>(-300 * (i % 7)));
    }
    std::vector<int16_t> decoded;
    const auto coded = h3writers::mve_CompressAudio(samples, 2, &decoded);
    ASSERT_EQ(coded.size(), 4 + samples.size() - 2);
    MveWriter w;
    w.CreateTimer(1000, 1);
    w.AudioBuffers(1 | 2 | 4, 22050, 8000, 1);
    w.AudioData(0, 1, static_cast<uint16_t>(2 * samples.size()), coded);
    w.EndOfStream();
    ASSERT_EQ(Begin(w), 0);
    EXPECT_EQ(PlayAll(), -1);
    ASSERT_EQ(device.written.size(), 2 * decoded.size());
    std::vector<int16_t> got(decoded.size());
    std::memcpy(got.data(), device.written.data(), device.written.size());
    EXPECT_EQ(got, decoded);
    EXPECT_EQ(device.channels, 2);
}

TEST_F(MovieLib, GradientAndCompressedPalettes) {
    MveWriter w;
    w.GradientPalette(0, 4, 8, 32, 2, 1);
    std::vector<uint8_t> groups;
    groups.push_back(0x81); // entries 0 and 7
    for (int i = 0; i < 6; i++)
        groups.push_back(static_cast<uint8_t>(10 + i));
    for (int g = 1; g < 31; g++)
        groups.push_back(0);
    groups.push_back(0x80); // entry 255
    groups.insert(groups.end(), {61, 62, 63});
    w.CompressedPalette(groups);
    w.EndOfStream();
    ASSERT_EQ(Begin(w), 0);
    // The palette stays with the library after the end.
    EXPECT_EQ(PlayAll(), -1);
    const uint8_t *p = mvelib_Stats().palette;
    auto entry = [p](int i) { return std::vector<int>{p[3 * i], p[3 * i + 1], p[3 * i + 2]}; };
    EXPECT_EQ(entry(0), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(entry(7), (std::vector<int>{13, 14, 15}));
    EXPECT_EQ(entry(1), (std::vector<int>{0, 0, 9 * 5 / 8}));   // row 0, column 1: 63 / 7 = 9
    EXPECT_EQ(entry(3 * 8 + 7), (std::vector<int>{63, 0, 39})); // last row and column
    EXPECT_EQ(entry(2 * 8 + 2), (std::vector<int>{42, 0, 18 * 5 / 8}));
    // One column gives blue 0 instead of a division by zero; green ramps over the rows.
    EXPECT_EQ(entry(32), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(33), (std::vector<int>{0, 63, 0}));
    EXPECT_EQ(entry(255), (std::vector<int>{61, 62, 63}));
}

TEST_F(MovieLib, PalettedFramesSeeBlackFirstThenTheirRange) {
    MveWriter w = SmallMovie(2, 100000, {0});
    ASSERT_EQ(Begin(w), 0);
    EXPECT_EQ(PlayAll(), -1);
    // Frame 0: black range, show, the range; frame 1: a count of 0 before it.
    ASSERT_EQ(PaletteCalls.size(), 3u);
    EXPECT_EQ(PaletteCalls[0], std::make_pair(0, 4));
    EXPECT_EQ(Palettes[0][0], 0);
    EXPECT_EQ(Palettes[1][0], 5);
    EXPECT_EQ(PaletteCalls[2], std::make_pair(0, 0));
    ASSERT_EQ(Frames.size(), 2u);
}

// What the player refuses, each with its code; the movie is finished after it.
TEST_F(MovieLib, BadRecordsEndTheMovieWithTheirCodes) {
    struct Case {
        const char *what;
        void (*build)(MveWriter &);
        int code;
    };
    const Case cases[] = {
        {"a period above a second", [](MveWriter &w) { w.CreateTimer(1000001, 1); }, -3},
        {"a rate times subdivision past 32 bits", [](MveWriter &w) { w.CreateTimer(0xFFFFFFFF, 0xFFFF); },
         -3},
        {"a sound buffer above 1 MiB", [](MveWriter &w) { w.AudioBuffers(2, 22050, 800000, 1); }, -4},
        {"a zero-width video buffer", [](MveWriter &w) { w.VideoBuffers(0, 2); }, -5},
        {"a zero buffer count", [](MveWriter &w) { w.VideoBuffers(2, 2, 0); }, -5},
        {"wider than the screen", [](MveWriter &w) { w.VideoBuffers(82, 2); }, -6},
        {"taller than the screen over its fields", [](MveWriter &w) { w.VideoBuffers(2, 31, 2); }, -6},
        // 8 × 9,505 × 56,483 rows is 2^32 + 192: in 32 bits it would pass as 24 block rows.
        {"a height times a count past 32 bits", [](MveWriter &w) { w.VideoBuffers(2, 9505, 56483); }, -6},
        {"the largest height and count", [](MveWriter &w) { w.VideoBuffers(65535, 65535, 65535); }, -6},
        {"true colour on a paletted layout", [](MveWriter &w) { w.VideoBuffers(2, 2, 1, true); }, -6},
        {"a palette past 256 entries", [](MveWriter &w) { w.Palette(250, std::vector<uint8_t>(3 * 7)); }, -2},
        {"a palette whose data is short",
         [](MveWriter &w) {
             w.Record(12, 0, {0, 0, 4, 0, 1, 2, 3});
         },
         -2},
        {"a compressed palette cut short",
         [](MveWriter &w) {
             w.CompressedPalette({0xFF, 1, 2});
         },
         -2},
        {"a frame without surfaces",
         [](MveWriter &w) {
             w.Frame(17, MveRect{0, 0, 2, 2}, 0, {});
         },
         -12},
        {"opcode 17 below version 3",
         [](MveWriter &w) {
             w.VideoBuffers(2, 2);
             w.DecodingMap15({0x11, 0x11});
             w.Frame(17, MveRect{0, 0, 2, 2}, 0, {}, 2);
         },
         -8},
        {"a region outside the surface",
         [](MveWriter &w) {
             w.VideoBuffers(2, 2);
             w.DecodingMap15({0x11, 0x11});
             w.Frame(17, MveRect{1, 0, 2, 2}, 0, {});
         },
         -8},
        {"an odd width",
         [](MveWriter &w) {
             w.VideoBuffers(3, 2);
             w.DecodingMap15({0x11, 0x11, 0x11});
             w.Frame(17, MveRect{0, 0, 3, 2}, 0, {});
         },
         -8},
        {"a map too short",
         [](MveWriter &w) {
             w.VideoBuffers(2, 2);
             w.DecodingMap15({0x11});
             w.Frame(17, MveRect{0, 0, 2, 2}, 0, {});
         },
         -8},
        {"a vector out of the surface",
         [](MveWriter &w) {
             w.VideoBuffers(2, 2);
             w.DecodingMap15({0x15, 0x11});
             w.Frame(17, MveRect{0, 0, 2, 2}, 0, {0xF0, 0x00});
         },
         -8},
        {"opcode 17 over two fields",
         [](MveWriter &w) {
             w.VideoBuffers(2, 2, 2);
             w.DecodingMap15({0x11, 0x11});
             w.Frame(17, MveRect{0, 0, 2, 2}, 0, {});
         },
         -8},
        {"a video mode before any layout", nullptr, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MveWriter w;
        if (c.build)
            c.build(w);
        else {
            mvelib_Reset();
            mvelib_SetReadHook(ReadMem);
            mvelib_SetDrawObject(this);
            w.VideoMode(3);
        }
        w.EndOfStream();
        ASSERT_EQ(Begin(w), 0);
        EXPECT_EQ(PlayAll(), c.code);
        EXPECT_EQ(mvelib_StepMovie(), -10);
        mvelib_ReleaseAll();
    }
    // A record that runs past its chunk.
    MveWriter w;
    w.Record(12, 0, {0, 0, 1, 0, 1, 2, 3});
    w.EndOfStream();
    file.bytes = w.Build();
    file.bytes[26] = static_cast<uint8_t>(file.bytes[26] - 1); // the chunk one byte shorter
    file.pos = 0;
    ASSERT_EQ(mvelib_BeginMovie(&file, -1, -1, 0), 0);
    EXPECT_EQ(PlayAll(), -2);
    // A file that ends inside a chunk.
    file.bytes.resize(file.bytes.size() - 6);
    file.pos = 0;
    EXPECT_EQ(mvelib_BeginMovie(&file, -1, -1, 0), -2);
}

// Movies as a writer apart from the player makes them: the header alone, a frame placed where the screen
// cannot hold it, and a paletted frame a little wider than the screen, which shows its first 640 columns.
TEST_F(MovieLib, TheScreenLayoutDecidesWhatFits) {
    struct Case {
        const char *what;
        int blocksWide, blocksHigh, left, top;
        int begin, end; // what beginning and then playing to the end give
        int shown;
    };
    const Case cases[] = {
        {"the header alone", 0, 0, -1, -1, -2, -10, 0},
        {"placed past the right edge", 2, 2, 630, 0, 0, -6, 0},
        {"placed past the bottom", 2, 2, 0, 470, 0, -6, 0},
        {"taller than the screen", 2, 61, -1, -1, 0, -6, 0},
        {"648 wide, paletted", 81, 2, -1, -1, 0, -1, 1},
        {"640 wide at the left edge", 80, 60, 0, 0, 0, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Frames.clear();
        MveWriter w;
        if (c.blocksWide) {
            w.CreateTimer(1000, 1);
            w.VideoBuffers(c.blocksWide, c.blocksHigh, 1, false, 2);
            w.EndChunk();
            // Every block left as it is: the frame shows the cleared surface.
            w.DecodingMap15(std::vector<uint8_t>(
                static_cast<size_t>(c.blocksWide / 2 + c.blocksWide % 2) * c.blocksHigh, 0x11));
            w.Frame(17, MveRect{0, 0, c.blocksWide & ~1, c.blocksHigh}, 0, {});
            w.ShowFrame(0, 0);
            w.EndOfStream();
        }
        file.bytes = w.Build();
        if (!c.blocksWide) file.bytes.resize(26);
        file.pos = 0;
        EXPECT_EQ(mvelib_BeginMovie(&file, c.left, c.top, 0), c.begin);
        EXPECT_EQ(PlayAll(), c.end);
        ASSERT_EQ(Frames.size(), static_cast<size_t>(c.shown));
        if (c.shown) {
            EXPECT_EQ(Frames[0].pitch, c.blocksWide * 8);
            EXPECT_EQ(Frames[0].height, c.blocksHigh * 8);
            EXPECT_GE(Frames[0].screenLeft, 0);
        }
        EXPECT_EQ(mvelib_StepMovie(), -10) << "finished";
        mvelib_ReleaseAll();
    }
}

TEST_F(MovieLib, TheFrameReaderGivesPalettedFramesOneAtATime) {
    MveWriter w = SmallMovie(3, 1000, {1});
    w.Record(30, 0, {1, 2, 3}); // past the end: never reached
    file.bytes = w.Build();
    file.pos = 0;
    MveReader *r = mvelib_FramesBegin(ReadMem, &file, nullptr);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; i++) {
        MveSurface *s = nullptr;
        int width = 0, height = 0;
        ASSERT_EQ(mvelib_FramesNext(r, &s, &width, &height), 0) << i;
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 16);
        EXPECT_EQ(s->pixels[17], i + 1);
        int first = -1, count = -1;
        const uint8_t *pal = nullptr;
        mvelib_FramesInfo(r, &pal, &first, &count);
        EXPECT_EQ(count, i == 1 ? 4 : 0);
        if (i == 1) {
            EXPECT_EQ(pal[0], 6);
        }
    }
    MveSurface *s;
    int width, height;
    EXPECT_EQ(mvelib_FramesNext(r, &s, &width, &height), -1);
    mvelib_FramesEnd(r);
    // The player's own state is not touched by the reader.
    EXPECT_EQ(mvelib_StepMovie(), -10);

    // True colour and several fields are refused at opcode 5.
    for (int count : {1, 2}) {
        MveWriter t;
        t.VideoBuffers(2, 2, count, count == 1);
        t.EndOfStream();
        file.bytes = t.Build();
        file.pos = 0;
        r = mvelib_FramesBegin(ReadMem, &file, [](int, int, const uint8_t *, int) { return 0; });
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(mvelib_FramesNext(r, &s, &width, &height), -5);
        mvelib_FramesEnd(r);
    }
    file.bytes[0] = 'X';
    file.pos = 0;
    EXPECT_EQ(mvelib_FramesBegin(ReadMem, &file, nullptr), nullptr);
    // Nothing after the header: no first chunk to read.
    file.bytes = MveWriter().Build();
    file.bytes.resize(26);
    file.pos = 0;
    EXPECT_EQ(mvelib_FramesBegin(ReadMem, &file, nullptr), nullptr);

    // The reader has no screen to fit: it takes frames up to the movie screen's 640 × 480 and no larger,
    // whatever a height times a count would come to in 32 bits.
    struct Size {
        int w, h, count, version, code;
    };
    for (const Size &z : {Size{80, 60, 1, 2, 0}, Size{81, 2, 1, 2, -5}, Size{2, 61, 1, 2, -5},
                          Size{2, 9505, 56483, 2, -5}, Size{2, 9505, 1, 0, -5}}) {
        SCOPED_TRACE(testing::Message() << z.w << " x " << z.h << " x " << z.count);
        MveWriter t;
        t.VideoBuffers(z.w, z.h, z.count, false, z.version);
        t.EndOfStream();
        file.bytes = t.Build();
        file.pos = 0;
        r = mvelib_FramesBegin(ReadMem, &file, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(mvelib_FramesNext(r, &s, &width, &height), z.code == 0 ? -1 : z.code);
        mvelib_FramesEnd(r);
    }
}

// The sample data set's level-end movies play through to their end, every frame shown, on their palette.
TEST_F(MovieLib, TheSampleLevelEndMoviesPlayThrough) {
    struct Case {
        const char *name;
        std::vector<uint8_t> (*build)();
        int frames;
    } cases[] = {{"level 1", h3content::content_EndMovie, 20},
                 {"level 2", h3content::content_OutpostEndMovie, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frames.clear();
        Palettes.clear();
        mvelib_Reset();
        UseCaptures();
        file.bytes = c.build();
        file.pos = 0;
        ASSERT_EQ(mvelib_BeginMovie(&file, -1, -1, 0), 0);
        EXPECT_EQ(PlayAll(), -1) << "the end of the stream";
        EXPECT_EQ(static_cast<int>(Frames.size()), c.frames);
        EXPECT_FALSE(Palettes.empty());
    }
}
