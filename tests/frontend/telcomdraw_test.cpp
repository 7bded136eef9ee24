// TelCom frames and effect drawing on the injected clock and the recording back end.
#include <algorithm>

#include "audio/movie/movie.h"
#include "frontend/telcom/telcomrender.h"
#include "gamedata/gametexture.h"
#include "soundfake.h"
#include "writers/mvewriter.h"
#include "telcomfixture.h"

namespace {

// Drives TelCom drawing with chosen frame times and checks the result in three places: the
// recorded drawing calls, the effect's own fields and the pixels of its chunked bitmaps. A test
// typically creates an effect, takes its index from the page list, draws it for a counted number
// of frames and compares the state just before and just after a time limit. The recorder and the
// chunks' dirty flags accumulate, so tests clear them right before the frames they want to judge.
class TelcomDrawing : public TelcomHarness {
  protected:
    // Draws the effect started, `frames` times, each frame `step` seconds long.
    static void Draw(int effect, int frames, float step) {
        for (int i = 0; i < frames; i++)
            telcom_DrawEffects(effect, step, 0, 0, true);
    }
    static int Bitmap(int type, int flags, float speed, const char *file = "pic.kgf") {
        TelComBitmapDesc d{};
        d.type = type;
        d.effect_flags = flags;
        // The given flags say which optional fields of the descriptor are filled in; the rest of
        // it stays zero from the initialiser.
        d.given = TBF_SPEED;
        d.speed = speed;
        snprintf(d.file, sizeof d.file, "%s", file);
        EXPECT_TRUE(telcom_AddBitmapEffect(&d, 0, 0, TELCOM_NO_ID));
        return LastCreated(0);
    }
    static std::vector<uint16_t> ChunkPixels(const ChunkedBitmap &c, int w, int h) {
        std::vector<uint16_t> out;
        // The first chunk's width serves as both width and height of all chunks, so they must be
        // square and of one size. With 32-pixel chunks, pixel (40, 5) is read from chunk 1 at (8,
        // 5). The result runs row by row, so index 40 is x 40 of the top row.
        int size = bitmap_Width(c.chunks[0]);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out.push_back(
                    bitmap_GetPixel(c.chunks[(y / size) * c.columns + x / size], x % size, y % size));
        return out;
    }
    // Counting also clears the flags, so a call reports the chunks touched since the call before.
    // Some tests call it just for that and drop the result.
    static int DirtyChunks(const ChunkedBitmap &c) {
        int n = 0;
        for (int i = 0; i < c.columns * c.rows; i++) {
            n += (Bitmaps[c.chunks[i]].flags & BITMAP_DIRTY) != 0;
            Bitmaps[c.chunks[i]].flags &= static_cast<uint8_t>(~BITMAP_DIRTY);
        }
        return n;
    }
};

TEST_F(TelcomDrawing, PowerUpOpensTheMonitorOnItsTimeline) {
    // The power bar's texture, as the table file names it.
    ASSERT_TRUE(gametexture_Init());
    Picture("powerbar.kgf", 32, 32, 0xFFE0);
    int texture = gametexture_AllocSlot();
    ASSERT_GE(texture, 0);
    snprintf(GameTextures[texture].name, sizeof GameTextures[texture].name, "TelcomPowerbar");
    GameTextures[texture].image = bitmap_LoadFile("powerbar.kgf", false, PIXFMT_1555);
    ASSERT_GT(GameTextures[texture].image, 0);
    // Starts from a level other than zero, so that the check after loading proves a reset and not
    // a value that was zero anyway.
    TelcomFrame.power_level = 0.5f;
    telcom_LoadVisitArt();
    EXPECT_EQ(TelcomFrame.power_level, 0) << "the bar exists: the power comes up from nothing";
    const int bar = gametexture_CurrentBitmap(texture, 0, false);
    // Black tiles and power-bar tiles drawn per frame of 0.01 s.
    struct Drawn {
        float t;
        size_t black, bar;
    };
    std::vector<Drawn> drawn;
    for (int frame = 0; frame < 50; frame++) {
        Rec.Clear();
        telcom_DrawPower(false, 0.01f);
        Drawn d{frame * 0.01f, 0, 0};
        // The first recorded argument is the bitmap handle: a polygon with the bar's handle counts
        // as bar, and any other counts as black.
        for (const RecordedCall *p : Rec.Polygons())
            (static_cast<int>(p->args[0]) == bar ? d.bar : d.black)++;
        drawn.push_back(d);
    }
    // Partly covered tiles count whole: 500 / 32 is 15.6, so 16 columns, and 300 / 32 is 9.4, so
    // 10 rows, 160 tiles in all.
    const size_t full = 16u * 10u; // 500 × 300 in 32-pixel tiles
    size_t line = 0;
    // The time ranges leave gaps around the changes of phase, so a frame that falls on a limit is
    // not judged. Frame 5, at 0.05 s, lies between the first two ranges and is skipped. In the
    // second range line keeps the last count, so the bar has to gain at least one tile per frame
    // there.
    for (const Drawn &d : drawn) {
        SCOPED_TRACE(d.t);
        if (d.t < 0.045f) {
            // Black, and no line yet.
            EXPECT_EQ(d.black, full);
            EXPECT_EQ(d.bar, 0u);
        } else if (d.t > 0.055f && d.t < 0.145f) {
            // Still black, with a line across the middle that grows frame by frame.
            EXPECT_EQ(d.black, full);
            EXPECT_GT(d.bar, line);
            line = d.bar;
        } else if (d.t > 0.16f && d.t < 0.38f) {
            // Opening from the middle: black above and below, the bar on the inner edge of each.
            EXPECT_LT(d.black, full);
            // Two edges of 16 tiles make 32. When no black tile is left there is no edge to draw
            // on either, so the expected count drops to zero.
            EXPECT_EQ(d.bar, d.black > 0 ? 2u * 16u : 0u);
        } else if (d.t > 0.405f) {
            EXPECT_EQ(d.black + d.bar, 0u);
        }
    }
    // The line has grown to span the monitor's width before the monitor opens.
    EXPECT_GE(line, 15u);
    // Once open it is no longer drawn and stays where it opened.
    EXPECT_GE(TelcomFrame.power_level, 0.8f);
    telcom_FreeVisitArt();
    // The image handle is read out of the slot, so the bitmap is released before the slot is
    // freed.
    bitmap_Release(GameTextures[texture].image);
    gametexture_FreeSlot(texture);
}

TEST_F(TelcomDrawing, GlitchesFollowTheirAmountAndTheirOffsetsStay) {
    ReadyPages(1);
    telcom_ShowPage(0);
    // A fixed seed makes the random glitches, and so the counts below, repeatable.
    telcom_SeedRandom(82);
    int effect = telcom_AllocEffect(EFX_FILL, 0, 0, TELCOM_NO_ID, false);
    (void)effect;
    auto frames = [&](int n) {
        int glitches = 0;
        for (int i = 0; i < n; i++) {
            int x = TelcomFrame.glitch_x, y = TelcomFrame.glitch_y;
            telcom_DrawFrame(false, false, 0);
            // A glitch that happens to repeat the offsets still counts through the static.
            glitches += TelcomFrame.glitch_x != x || TelcomFrame.glitch_y != y;
        }
        return glitches;
    };
    telcom_GlitchOn(1.0f);
    int always = frames(50);
    EXPECT_GE(always, 40); // offsets may repeat; nearly every frame moves them
    telcom_GlitchOn(0.0f);
    // An amount of zero still lets a glitch through now and then: 8 to 40 in 2000 frames is 0.4 to
    // 2 percent. It takes telcom_GlitchOff to stop them, and that leaves the last offsets in place
    // instead of returning them to zero.
    int rare = frames(2000);
    EXPECT_GE(rare, 8);
    EXPECT_LE(rare, 40);
    int x = TelcomFrame.glitch_x, y = TelcomFrame.glitch_y;
    telcom_GlitchOff();
    frames(20);
    EXPECT_EQ(TelcomFrame.glitch_x, x);
    EXPECT_EQ(TelcomFrame.glitch_y, y);
    EXPECT_TRUE(x >= -10 && x <= 10 && y >= -6 && y <= 6);
}

TEST_F(TelcomDrawing, FramesArePacedToThirtyASecondOnTheClock) {
    ReadyPages(1);
    telcom_ShowPage(0);
    uint32_t start = NowMs;
    for (int i = 0; i < 30; i++)
        telcom_DrawFrame(false, false, 0);
    // A thirtieth of a second is 33 whole milliseconds on this clock, and 30 × 33 is 990, hence
    // the lower limit just under a second.
    EXPECT_GE(NowMs - start, 990u);
    EXPECT_LE(NowMs - start, 1100u);
    EXPECT_EQ(Rec.Count("Flip"), 30);
}

TEST_F(TelcomDrawing, StaticLevelsAreBounded) {
    telcom_LoadVisitArt();
    telcom_StaticOn(0.5f);
    // Both starting levels lie outside the range, so one overlay draw has to bring them to its
    // ends: 95 down to 40 and -75 up to 0.
    struct {
        float level, after;
    } cases[] = {{95, 40}, {-75, 0}};
    for (auto c : cases) {
        TelcomFrame.static_level = c.level;
        telcom_DrawOverlays();
        EXPECT_FLOAT_EQ(TelcomFrame.static_level, c.after) << c.level;
    }
    // A level inside the range may still change during the draw, so the check accepts either
    // static on the screen or a level that has fallen to zero or below.
    TelcomFrame.static_level = 30;
    telcom_DrawOverlays();
    EXPECT_TRUE(TelcomFrame.static_drawn || TelcomFrame.static_level <= 0);
    telcom_StaticOff();
    EXPECT_FALSE(TelcomFrame.static_drawn);
    telcom_FreeVisitArt();
}

TEST_F(TelcomDrawing, TheLampIsLitOnlyInItsOnStates) {
    BitmapHandle lamp = bitmap_Create(4, 4, 0);
    ASSERT_GT(lamp, 0);
    ASSERT_TRUE(bitmap_MakeChunked(lamp, &TelcomLitHotspots[2]));
    bitmap_Release(lamp);
    HotspotMap &map = TelcomHotspots;
    map.count = 3;
    map.hotspots = new Hotspot[3];
    // Three hotspots are set up so that index 2, the one whose lit picture was just made, exists
    // in the map.
    for (int i = 0; i < 3; i++)
        map.hotspots[i] = {10, 1, new HotspotScanline[1]{{5, 8}}};
    telcom_SeedRandom(5);
    telcom_DrawMonitorFrame(false, true);
    std::vector<int> seen;
    // The loop ends after twelve recorded states or 4000 rounds of 5 ms, which is 20 s on the test
    // clock, so a stuck lamp fails the size check below instead of hanging the test.
    for (int i = 0; i < 4000 && seen.size() < 12; i++) {
        Rec.Clear();
        Advance(5);
        telcom_DrawMonitorFrame(false, false);
        int state = TelcomFrame.lamp_state;
        // A state lasts for many draws, so it is recorded just when it differs from the one
        // before.
        if (seen.empty() || seen.back() != state) seen.push_back(state);
        bool lit = Rec.Polygons().size() > 0;
        EXPECT_EQ(lit, state >= 10) << state;
    }
    // Unlit states 0, 1 and 2 alternate with lit states 10, 11 and 12, and the seventh entry shows
    // the return to the start.
    std::vector<int> cycle = {0, 10, 1, 11, 2, 12, 0};
    ASSERT_GE(seen.size(), cycle.size());
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 7), cycle);
    bitmap_FreeChunked(&TelcomLitHotspots[2]);
    // The lit picture is a global, so it is emptied after freeing to leave no handles of freed
    // chunks behind.
    TelcomLitHotspots[2] = ChunkedBitmap{};
}

TEST_F(TelcomDrawing, FadingAndTypedTextsKeepTheirPace) {
    int fade = Text(0, "fading", 0, TC_TEXT_FADE, TC_FADE_IN);
    int frames = 0;
    while (TelcomEffects[fade].alpha < 255 && frames < 100) {
        Draw(fade, 1, 0.04f);
        frames++;
    }
    // Eight frames of 0.04 s are 0.32 s and seven are 0.28 s, so the fade ends between those
    // times. The limit of 100 frames in the loop stops a fade that does not finish.
    EXPECT_EQ(frames, 8);

    // The typing sound as the sound library plays it: 0 none, 1 playing, 2 asked to end.
    sound_ClearTables();
    int typing = sound_TakeSoundSlot();
    ASSERT_GE(typing, 0);
    snprintf(Sounds[typing].name, sizeof Sounds[typing].name, "Briefingtype");
    GameSoundOnFake sound;
    sound.Start();
    // Reads the state from the sounds heard so far: those that no longer play are passed over,
    // which gives 0. Both the state and the count are set under the one condition, through the
    // comma.
    auto typingSound = [typing] {
        int state = 0, count = 0;
        for (const HeardSound &h : GameSoundOnFake::Heard())
            if (h.sound == typing && h.playing) state = h.ending ? 2 : 1, count++;
        EXPECT_LE(count, 1) << "one typing sound at a time";
        return state;
    };

    std::string hundred(100, 'x');
    TelComTextDesc d{};
    d.flags = TDF_BOX | TDF_SPEED;
    d.right = 600;
    d.bottom = 400;
    // At speed 2 the hundred characters take 2 s, or 50 a second: 25 frames of 0.04 s type 50, and
    // 24 more bring it to 98.
    d.speed = 2;
    d.style = TC_TEXT_FLASH;
    ASSERT_TRUE(telcom_AddTextEffect(&d, hundred.c_str(), 0, 1, TELCOM_NO_ID));
    int typed = PageList(1)[0];
    Draw(typed, 25, 0.04f);
    EXPECT_NEAR(TelcomEffects[typed].txt.typed, 50, 0.01);
    EXPECT_EQ(typingSound(), 1);
    Draw(typed, 24, 0.04f);
    EXPECT_NEAR(TelcomEffects[typed].txt.typed, 98, 0.01);
    EXPECT_EQ(typingSound(), 1) << "still typing at 98";
    // A shorter frame: 99 shown, one still to come.
    Draw(typed, 1, 0.021f);
    EXPECT_GE(TelcomEffects[typed].txt.typed, 99);
    EXPECT_LT(TelcomEffects[typed].txt.typed, 99.5);
    EXPECT_EQ(typingSound(), 2) << "the sound ends at 99";
    Draw(typed, 2, 0.04f);
    EXPECT_NE(typingSound(), 1) << "and does not start again";
    sound.Stop();
    sound_ClearTables();
}

TEST_F(TelcomDrawing, TextsScrollByEventsAndStopAtTheirBox) {
    TelComTextDesc d{};
    d.flags = TDF_BOX;
    d.right = 400;
    // A text line takes the font's height plus one pixel, so the box below holds exactly three of
    // the six lines.
    int lineHeight = grfont_LineHeight(Font) + 1;
    d.bottom = lineHeight * 3;
    ASSERT_TRUE(telcom_AddTextEffect(&d, "1\n2\n3\n4\n5\n6", 0, 0, TELCOM_NO_ID));
    int text = PageList(0)[0];
    grtext_ClearQueue();
    Draw(text, 1, 0.04f);
    EXPECT_TRUE(TelcomEffects[text].txt.more_below);
    telcom_PostEffectEvent(text, TEVT_SCROLL_UP, 0, 0);
    Draw(text, 1, 0.04f);
    EXPECT_EQ(TelcomEffects[text].txt.first_line, 0);
    for (int i = 0; i < 3; i++) {
        telcom_PostEffectEvent(text, TEVT_SCROLL_DOWN, 0, 0);
        Draw(text, 1, 0.04f);
    }
    EXPECT_EQ(TelcomEffects[text].txt.first_line, 3);
    grtext_ClearQueue();
}

TEST_F(TelcomDrawing, BlurBlocksAverageAndBlackBecomesClear) {
    // Left half black, right half white: the black blocks go clear, the white stay white.
    std::vector<uint16_t> pixels(64 * 32);
    // In the 1555 format the top bit marks a pixel opaque, so 0x8000 is opaque black and 0xFFFF
    // opaque white. A shown value of 0 therefore means that the black has lost its opaque bit.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            pixels[y * 64 + x] = x < 32 ? 0x8000 : 0xFFFF;
    Picture("pic.kgf", 64, 32, 0, pixels);
    int in = Bitmap(1, 0, 1.0f);
    const TelComEffect &e = TelcomEffects[in];
    Draw(in, 1, 0.04f);
    std::vector<uint16_t> shown = ChunkPixels(e.bmp.chunked, 64, 32);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[40], 0xFFFF);
    // With the first draw this makes 124 frames, or 4.96 s, just short of level 5. Two more reach
    // 5.04 s, so the frame at exactly 5 s, where rounding could decide, is not tested.
    Draw(in, 123, 0.04f);
    EXPECT_LE(e.bmp.level, 5.0f);
    Draw(in, 2, 0.04f);
    EXPECT_GT(e.bmp.level, 5.0f);

    int out = Bitmap(1, TC_BMPF_OUT, 1.0f);
    Draw(out, 126, 0.04f);
    EXPECT_LE(TelcomEffects[out].bmp.level, 0);
    Rec.Clear();
    // The recorder was cleared after the level ran out, so this one frame shows that a finished
    // outward blur draws no polygon.
    Draw(out, 1, 0.04f);
    EXPECT_TRUE(Rec.Polygons().empty());
}

TEST_F(TelcomDrawing, ScanCompletesAndThenStopsUploading) {
    Picture("pic.kgf", 64, 64, 0xFC00);
    int scan = Bitmap(2, 0, 2.0f);
    const TelComEffect &e = TelcomEffects[scan];
    Draw(scan, 1, 0.04f);
    DirtyChunks(e.bmp.chunked);
    // 52 frames in all are 2.08 s, past the scan's 2 s but before the 2.4 s at which rewriting
    // stops.
    Draw(scan, 51, 0.04f); // past 2 s
    std::vector<uint16_t> shown = ChunkPixels(e.bmp.chunked, 64, 64);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0xFC00), 64 * 64);
    // Until 2.4 s the picture is still rewritten (and only a changed chunk is uploaded again) ...
    uint16_t *pixel = bitmap_Pixels(e.bmp.chunked.chunks[0]);
    // Writing through the pointer spoils a pixel without setting the dirty flag. If the next draw
    // restores it and marks one chunk, the effect has compared and rewritten the picture; the draw
    // after that finds nothing to change and marks none.
    pixel[0] = 0;
    DirtyChunks(e.bmp.chunked);
    Draw(scan, 1, 0.04f);
    EXPECT_EQ(pixel[0], 0xFC00);
    EXPECT_EQ(DirtyChunks(e.bmp.chunked), 1);
    Draw(scan, 1, 0.04f);
    EXPECT_EQ(DirtyChunks(e.bmp.chunked), 0);
    // ... and after it no more.
    Draw(scan, 10, 0.04f);
    pixel[0] = 0;
    Rec.Clear();
    Draw(scan, 3, 0.04f);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(DirtyChunks(e.bmp.chunked), 0);
    EXPECT_FALSE(Rec.Polygons().empty());
}

TEST_F(TelcomDrawing, InvertShowsItsFirstPictureEarlyUnlessToldNot) {
    Picture("pic.kgf", 32, 32, 0x8000); // opaque black inverts to white at progress 0
    for (bool noEarly : {false, true}) {
        SCOPED_TRACE(noEarly);
        telcom_FreeScreenEffects(0);
        int invert = Bitmap(3, noEarly ? TC_NO_EARLY_RENDER : 0, 1.0f);
        Rec.Clear();
        // Passing false draws the effect as not yet started. Its first picture may appear, but its
        // elapsed time has to stay at zero.
        telcom_DrawEffects(invert, 0.04f, 0, 0, false);
        EXPECT_EQ(Rec.Polygons().empty(), noEarly);
        if (!noEarly) {
            EXPECT_EQ(bitmap_GetPixel(TelcomEffects[invert].bmp.chunked.chunks[0], 0, 0), 0xFFFF);
        }
        EXPECT_FLOAT_EQ(TelcomEffects[invert].elapsed, 0);
    }
}

TEST_F(TelcomDrawing, ASoundPlaysOnceWhenItsStartArrives) {
    ReadyPages(2);
    TelComSoundDesc d{};
    d.given = TSF_START;
    d.start = 0.1f;
    snprintf(d.name, sizeof d.name, "nosuchsound");
    ASSERT_TRUE(telcom_AddSoundEffect(&d, 0, 0, TELCOM_NO_ID));
    int sound = PageList(0)[0];
    // The index is set by hand so that the effect has a sound to play although its name is made
    // up.
    TelcomEffects[sound].snd.index = 3;
    // Two frames use 0.08 s of the 0.1 s delay. The third would end it at 0.12 s, but it is drawn
    // for page 1 and so does not count; the next one on page 0 does.
    for (int i = 0; i < 2; i++)
        telcom_DrawScreenEffects(0, &Telcom, 0.04f);
    EXPECT_FALSE(TelcomEffects[sound].snd.played);
    telcom_DrawScreenEffects(1, &Telcom, 0.04f); // another page shown: the delay waits
    EXPECT_GT(TelcomEffects[sound].start_delay, 0);
    for (int i = 0; i < 5; i++)
        telcom_DrawScreenEffects(0, &Telcom, 0.04f);
    EXPECT_TRUE(TelcomEffects[sound].snd.played);
}

TEST_F(TelcomDrawing, AMovieSlowerThanTheFramesAdvancesOneFramePerDrawnFrame) {
    // 26 paletted frames of 32 × 16 pixels at 20 a second (50 ms each), each frame its own grey.
    h3writers::MveWriter w;
    w.CreateTimer(50000, 1);
    // Sizes are in blocks of 8 pixels, so 4 by 2 gives the 32 × 16 picture.
    w.VideoBuffers(4, 2, 1, false, 2);
    std::vector<uint8_t> palette(768);
    // Palette components have six bits, so dividing by 4 brings 0 to 255 into 0 to 63.
    for (int i = 0; i < 256; i++)
        palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = static_cast<uint8_t>(i / 4);
    w.Palette(0, palette);
    w.EndChunk();
    h3writers::MveBlockCoder coder(32, 16, false);
    const int frames = 26;
    // Frame f is filled with palette index 8 × (f + 1), from 8 to 208, which fits a byte.
    // Neighbouring frames differ by 2 of 63 grey levels, enough to stay apart in the five bits per
    // colour of a 16-bit bitmap.
    for (int f = 0; f < frames; f++) {
        const auto coded =
            coder.Code(std::vector<uint16_t>(32 * 16, static_cast<uint16_t>(8 * (f + 1))), true, 0);
        w.DecodingMap15(coded.map);
        w.Frame(17, h3writers::MveRect{0, 0, 4, 2}, 1, coded.data);
        w.FrameSync();
        w.ShowFrame(0, f == 0 ? 256 : 0);
        w.EndChunk();
    }
    w.EndOfStream();
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/clip.mve", w.Build()));
    movie_Reset();
    ASSERT_TRUE(movies_Setup());
    TelComMovieDesc d{};
    d.given = TMF_FPS;
    d.fps = 20;
    snprintf(d.file, sizeof d.file, "clip.mve");
    ASSERT_TRUE(telcom_AddMovieEffect(&d, 0, 0, TELCOM_NO_ID));
    int movie = LastCreated(0);
    ASSERT_NE(TelcomEffects[movie].mov.clip, nullptr);

    // Drawn 25 times a second: each drawn frame shows the frame held and then the next one, never two.
    std::vector<int> shades;
    // One draw fewer than there are frames, since each draw moves on by one from the frame held:
    // after 25 draws the 26th is on the screen.
    for (int i = 0; i < frames - 1; i++) {
        Rec.Clear();
        Draw(movie, 1, 0.04f);
        EXPECT_EQ(Rec.Count("CopyBitmapToScreen"), 2) << "frame " << i;
        ASSERT_NE(TelcomEffects[movie].mov.clip, nullptr) << "frame " << i;
        shades.push_back(bitmap_GetPixel(movie_FrameBitmap(), 3, 3));
    }
    for (size_t i = 1; i < shades.size(); i++)
        EXPECT_NE(shades[i], shades[i - 1]) << "frame " << i;
    // The elapsed time follows the movie's 0.05 s per frame, giving 1.25 s, and not the 1 s of
    // drawing time passed in.
    EXPECT_NEAR(TelcomEffects[movie].elapsed, 25 * 0.05f, 0.001f);
    // The movie's frames are all shown: the next drawn frame finds none and closes it.
    Draw(movie, 1, 0.04f);
    EXPECT_EQ(TelcomEffects[movie].mov.clip, nullptr);
    Rec.Clear();
    Draw(movie, 1, 0.04f);
    EXPECT_EQ(Rec.Count("CopyBitmapToScreen"), 0);
    telcom_FreeScreenEffects(0);
    movie_Reset();
}

} // namespace
