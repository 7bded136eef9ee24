#include "content/movies.h"

#include <cmath>
#include <cstdlib>

#include "writers/mvewriter.h"

namespace h3content {

namespace {

using h3writers::MveBlockCoder;
using h3writers::MveRect;
using h3writers::MveWriter;

// A small generator of our own, so the movies come out the same on every build.
struct Dice {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Range(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// The title's letters, 5 × 7, one row per byte (bit 4 the leftmost column).
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph GLYPHS[] = {
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph &GlyphFor(char c) {
    for (const Glyph &g : GLYPHS)
        if (g.c == c) return g;
    return GLYPHS[sizeof GLYPHS / sizeof GLYPHS[0] - 1];
}

uint16_t Rgb15(int r, int g, int b) {
    return static_cast<uint16_t>((r & 31) << 10 | (g & 31) << 5 | (b & 31));
}

struct Star {
    float x, y, speed;
};

// The intro: 640 × 480, the title over stars streaming past, 3 seconds at 10 frames a second, with a
// stereo chord that swells, compressed.
constexpr int INTRO_FRAMES = 30;
constexpr int INTRO_RATE = 22050;
constexpr int INTRO_SAMPLES_PER_FRAME = INTRO_RATE / 10;

std::vector<int16_t> IntroSound(int frame) {
    std::vector<int16_t> s;
    const double pi = 3.14159265358979;
    for (int i = 0; i < INTRO_SAMPLES_PER_FRAME; i++) {
        const double t = (frame * INTRO_SAMPLES_PER_FRAME + i) / static_cast<double>(INTRO_RATE);
        const double swell = std::min(1.0, t / 1.5) * 6000.0;
        const double left = std::sin(2 * pi * 220 * t) + 0.5 * std::sin(2 * pi * 330 * t);
        const double right = std::sin(2 * pi * 277 * t) + 0.5 * std::sin(2 * pi * 440 * t);
        s.push_back(static_cast<int16_t>(swell * left));
        s.push_back(static_cast<int16_t>(swell * right));
    }
    return s;
}

void DrawTitle(std::vector<uint16_t> &px, int width, int height, const char *text, int scale,
               uint16_t colour) {
    const int len = static_cast<int>(std::char_traits<char>::length(text));
    const int w = len * 6 * scale, x0 = (width - w) / 2, y0 = (height - 7 * scale) / 2;
    for (int i = 0; i < len; i++) {
        const Glyph &g = GlyphFor(text[i]);
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++)
                if (g.rows[r] & (0x10 >> c))
                    for (int dy = 0; dy < scale; dy++)
                        for (int dx = 0; dx < scale; dx++)
                            px[(y0 + r * scale + dy) * width + x0 + (i * 6 + c) * scale + dx] = colour;
    }
}

} // namespace

std::vector<uint8_t> content_IntroMovie() {
    constexpr int W = 640, H = 480;
    MveWriter w;
    w.CreateTimer(100000, 1);
    w.AudioBuffers(1 | 2 | 4, INTRO_RATE, INTRO_SAMPLES_PER_FRAME * 4 * 6, 1);
    w.VideoBuffers(W / 8, H / 8, 1, true, 2);
    // The sound runs two frames ahead of the pictures.
    uint16_t sequence = 0;
    auto sound = [&](int frame) {
        const auto samples = IntroSound(frame);
        w.AudioData(sequence++, 1, static_cast<uint16_t>(2 * samples.size()),
                    h3writers::mve_CompressAudio(samples, 2));
    };
    sound(0);
    sound(1);
    w.EndChunk();
    Dice dice{1234};
    std::vector<Star> stars(160);
    for (Star &s : stars)
        s = {static_cast<float>(dice.Range(W)), static_cast<float>(dice.Range(H)),
             2.0f + static_cast<float>(dice.Range(12))};
    MveBlockCoder coder(W, H, true);
    for (int f = 0; f < INTRO_FRAMES; f++) {
        std::vector<uint16_t> px(W * H, Rgb15(0, 0, 2));
        for (Star &s : stars) {
            const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
            const int v = 12 + static_cast<int>(s.speed);
            if (x >= 0 && x < W && y >= 0 && y < H) px[y * W + x] = Rgb15(v, v, v + 2);
            s.x -= s.speed;
            if (s.x < 0) s.x += W;
        }
        const int glow = std::min(31, 8 + f);
        DrawTitle(px, W, H, "HALVORN 3", 8, Rgb15(glow, glow * 3 / 4, glow / 4));
        const auto coded = coder.Code(px, true, 2);
        if (f + 2 < INTRO_FRAMES) sound(f + 2);
        w.DecodingMap15(coded.map);
        w.Frame(17, MveRect{0, 0, W / 8, H / 8}, 1, coded.data);
        w.FrameSync();
        w.ShowFrame(0, 0);
        w.EndChunk();
    }
    w.EndOfStream();
    return w.Build();
}

std::vector<uint8_t> content_EndMovie() {
    // 320 × 240 paletted: a bulkhead's doors slide apart onto the stars, 2 seconds at 10 frames a second.
    constexpr int W = 320, H = 240, FRAMES = 20;
    MveWriter w;
    w.CreateTimer(100000, 1);
    constexpr int RATE = 22050, PER_FRAME = RATE / 10;
    w.AudioBuffers(0, RATE, PER_FRAME * 6, 1);
    w.VideoBuffers(W / 8, H / 8, 1, false, 2);
    // Palette: 0 black, 1..63 a steel ramp, 64..71 star greys, 72 the warning light.
    std::vector<uint8_t> pal;
    pal.insert(pal.end(), {0, 0, 0});
    for (int i = 1; i < 64; i++)
        pal.insert(pal.end(), {static_cast<uint8_t>(i * 3 / 4), static_cast<uint8_t>(i * 3 / 4),
                               static_cast<uint8_t>(i)});
    for (int i = 0; i < 8; i++)
        pal.insert(pal.end(), {static_cast<uint8_t>(32 + 4 * i), static_cast<uint8_t>(32 + 4 * i),
                               static_cast<uint8_t>(36 + 3 * i)});
    pal.insert(pal.end(), {63, 20, 0});
    uint16_t sequence = 0;
    auto sound = [&](int frame) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < PER_FRAME; i++) {
            const double t = (frame * PER_FRAME + i) / static_cast<double>(RATE);
            const double hum = std::sin(2 * 3.14159265358979 * 90 * t) * 40 * std::min(1.0, t);
            bytes.push_back(static_cast<uint8_t>(128 + static_cast<int>(hum)));
        }
        w.AudioData(sequence++, 1, static_cast<uint16_t>(bytes.size()), bytes);
    };
    sound(0);
    sound(1);
    w.EndChunk();
    Dice dice{77};
    std::vector<std::pair<int, int>> stars;
    for (int i = 0; i < 90; i++)
        stars.emplace_back(dice.Range(W), dice.Range(H));
    MveBlockCoder coder(W, H, false);
    for (int f = 0; f < FRAMES; f++) {
        std::vector<uint16_t> px(W * H, 0);
        for (auto [x, y] : stars)
            px[y * W + x] = static_cast<uint16_t>(64 + (x + y) % 8);
        // The doors: each half slides away from the middle, 8 pixels a frame after the first four.
        const int open = std::max(0, f - 4) * 12;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool left = x < W / 2 - open, right = x >= W / 2 + open;
                if (left || right)
                    px[y * W + x] = static_cast<uint16_t>(20 + (y / 8) % 2 * 8 + (x % 32 == 0 ? 20 : 0));
            }
        if (f % 4 < 2) // the warning light blinks
            for (int y = 8; y < 24; y++)
                for (int x = W / 2 - 8; x < W / 2 + 8; x++)
                    px[y * W + x] = 72;
        const auto coded = coder.Code(px, true, 0);
        if (f + 2 < FRAMES) sound(f + 2);
        if (f == 0) w.Palette(0, pal);
        w.DecodingMap15(coded.map);
        w.Frame(17, MveRect{0, 0, W / 8, H / 8}, 1, coded.data);
        w.FrameSync();
        w.ShowFrame(0, f == 0 ? 73 : 0);
        w.EndChunk();
    }
    w.EndOfStream();
    return w.Build();
}

std::vector<uint8_t> content_EndSubtitles() {
    const std::string text =
        h3writers::msb_Build({{0, 6, "The exit doors part."}, {7, 19, "Beyond them, the stars."}});
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace h3content
