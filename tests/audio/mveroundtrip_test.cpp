// Writer to player: every frame the player shows is the frame the writer coded, and the sound it writes
// is the delta coder's output; then the same movies corrupted, which play or end with their error code.
#include <filesystem>
#include <random>
#include <unistd.h>

#include "audio/movie/subtitles.h"
#include "core/cfile/cfile.h"
#include "moviefixture.h"

using namespace movietest;
using h3writers::MveBlockCoder;
using h3writers::MveRect;
using h3writers::MveWriter;

namespace {

struct Made {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint16_t>> frames; // what the writer coded, frame by frame
    std::vector<int16_t> sound;                // what the player is to make of the sound
};

// A movie of seeded pictures: blocks that move, flat areas and noise, with sound in every frame.
Made MakeMovie(bool wide, uint32_t seed, int frames) {
    const int W = 64, H = 48;
    std::mt19937 rng(seed);
    MveWriter w;
    w.CreateTimer(50000, 1);
    w.AudioBuffers(static_cast<uint16_t>(wide ? (1 | 2 | 4) : 2), 22050, 60000, 1);
    w.VideoBuffers(W / 8, H / 8, 1, wide, 2);
    if (!wide) {
        std::vector<uint8_t> pal(768);
        for (auto &v : pal)
            v = static_cast<uint8_t>(rng() % 64);
        w.Palette(0, pal);
    }
    w.EndChunk();
    Made m;
    MveBlockCoder coder(W, H, wide);
    std::vector<uint16_t> picture(W * H);
    for (auto &p : picture)
        p = static_cast<uint16_t>(wide ? rng() % 0x8000 : rng() % 256);
    for (int f = 0; f < frames; f++) {
        // Scroll the picture, paint a flat box and sprinkle noise.
        std::vector<uint16_t> next(W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                next[y * W + x] = picture[y * W + (x + 3) % W];
        const int bx = static_cast<int>(rng() % (W - 16)), by = static_cast<int>(rng() % (H - 16));
        const uint16_t c = static_cast<uint16_t>(wide ? rng() % 0x8000 : rng() % 256);
        for (int y = by; y < by + 12; y++)
            for (int x = bx; x < bx + 12; x++)
                next[y * W + x] = c;
        for (int i = 0; i < 20; i++)
            next[rng() % (W * H)] = static_cast<uint16_t>(wide ? rng() % 0x8000 : rng() % 256);
        picture = next;
        const auto coded = coder.Code(picture, true, static_cast<int>(f % 3));
        m.frames.push_back(coded.result);
        std::vector<int16_t> samples(2 * 300);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = static_cast<int16_t>(static_cast<int>(rng() % 20000) - 10000);
        if (wide) {
            std::vector<int16_t> decoded;
            const auto bytes = h3writers::mve_CompressAudio(samples, 2, &decoded);
            w.AudioData(static_cast<uint16_t>(f), 1, static_cast<uint16_t>(2 * samples.size()), bytes);
            m.sound.insert(m.sound.end(), decoded.begin(), decoded.end());
        } else {
            std::vector<uint8_t> bytes(2 * samples.size());
            std::memcpy(bytes.data(), samples.data(), bytes.size());
            w.AudioData(static_cast<uint16_t>(f), 1, static_cast<uint16_t>(bytes.size()), bytes);
            m.sound.insert(m.sound.end(), samples.begin(), samples.end());
        }
        w.DecodingMap15(coded.map);
        w.Frame(17, MveRect{0, 0, W / 8, H / 8}, 1, coded.data);
        w.FrameSync();
        w.ShowFrame(0, 0);
        w.EndChunk();
    }
    w.EndOfStream();
    m.bytes = w.Build();
    return m;
}

// The shown surface as pixel values: palette indices, or 565 words back to 15 bits.
std::vector<uint16_t> Values(const Shown &s, bool wide) {
    std::vector<uint16_t> out;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < (wide ? s.pitch / 2 : s.pitch); x++) {
            if (!wide) {
                out.push_back(s.pixels[y * s.pitch + x]);
                continue;
            }
            uint16_t v;
            std::memcpy(&v, s.pixels.data() + y * s.pitch + 2 * x, 2);
            out.push_back(static_cast<uint16_t>((v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31)));
        }
    return out;
}

} // namespace

TEST_F(MovieLib, WriterToPlayerFramesAndSoundAreWhatWasCoded) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16 bits" : "8 bits");
        Frames.clear();
        device.written.clear();
        mvelib_SetScreenLayout(640, 480, 480, 0, 0, 0, 0, 0, wide);
        const Made m = MakeMovie(wide, wide ? 11 : 12, 10);
        file.bytes = m.bytes;
        file.pos = 0;
        ASSERT_EQ(mvelib_BeginMovie(&file, -1, -1, 0), 0);
        int steps = 0;
        EXPECT_EQ(PlayAll(&steps), -1);
        EXPECT_EQ(steps, 10);
        ASSERT_EQ(Frames.size(), m.frames.size());
        for (size_t f = 0; f < Frames.size(); f++)
            EXPECT_EQ(Values(Frames[f], wide), m.frames[f]) << f;
        // The frame is centred: (640 - 64) / 2, in bytes for 16 bits.
        EXPECT_EQ(Frames[0].screenLeft, wide ? 576 : 288);
        EXPECT_EQ(Frames[0].screenTop, (480 - 48) / 2);
        std::vector<int16_t> got(device.written.size() / 2);
        std::memcpy(got.data(), device.written.data(), 2 * got.size());
        EXPECT_EQ(got, m.sound);
    }
}

// Corrupted movies play or end with one of their codes; nothing is read or written out of bounds (the
// sanitizer runs watch) and nothing hangs (the clock is the test's: every wait is bounded).
TEST_F(MovieLib, CorruptedMoviesPlayOrEndWithTheirCode) {
    const std::vector<int> codes = {-1, -2, -3, -4, -5, -6, -7, -8, -12};
    std::mt19937 rng(99);
    mvelib_SetShowHook([](MveSurface *, int, int, int, int, int, int, int, int, bool) {});
    for (bool wide : {false, true}) {
        mvelib_SetScreenLayout(640, 480, 480, 0, 0, 0, 0, 0, wide);
        const Made m = MakeMovie(wide, 5, 6);
        for (int round = 0; round < 150; round++) {
            file.bytes = m.bytes;
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < flips; i++) {
                const size_t at = 26 + rng() % (file.bytes.size() - 26);
                file.bytes[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
            }
            file.pos = 0;
            const int begun = mvelib_BeginMovie(&file, -1, -1, 0);
            if (begun != 0) {
                EXPECT_TRUE(begun == -2 || begun == -8) << begun;
                continue;
            }
            int steps = 0;
            const int r = PlayAll(&steps, 1000);
            EXPECT_LT(steps, 1000);
            EXPECT_NE(std::find(codes.begin(), codes.end(), r), codes.end())
                << "round " << round << ": " << r;
            mvelib_ReleaseAll();
        }
    }
    // Cut short anywhere.
    const Made m = MakeMovie(false, 6, 3);
    for (size_t n = 0; n < m.bytes.size(); n += 7) {
        file.bytes.assign(m.bytes.begin(), m.bytes.begin() + static_cast<long>(n));
        file.pos = 0;
        if (mvelib_BeginMovie(&file, -1, -1, 0) != 0) continue;
        const int r = PlayAll(nullptr, 100);
        EXPECT_TRUE(r == -2 || r == -1) << n << ": " << r;
    }
    mvelib_ReleaseAll();
}

// The same for subtitle files: any bytes load some entries or none.
TEST_F(MovieLib, CorruptedSubtitleFilesLoadOrNot) {
    const std::string good = h3writers::msb_Build({{0, 5, "one"}, {6, 9, "two words"}, {-3, 2, "three"}});
    std::mt19937 rng(3);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("msbfuzz" + std::to_string(getpid()) + ".msb")).string();
    for (int round = 0; round < 200; round++) {
        std::string text = good;
        for (int i = 0; i < 4; i++)
            text[rng() % text.size()] = static_cast<char>(rng() % 256);
        if (round % 5 == 0) text += std::string(400, 'x') + "\n";
        {
            FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        CFILE *f = cfile_OpenFile(path.c_str(), "rt");
        ASSERT_NE(f, nullptr);
        subtitle_ParseFile(f);
        cfile_CloseFile(f);
        EXPECT_LE(SubtitleCount, 3 + 1);
        for (int i = 0; i < SubtitleCount; i++)
            EXPECT_NE(Subtitles[i].text, nullptr);
        subtitle_Free();
    }
    std::remove(path.c_str());
}
