#include "content/movies.h"

#include <cmath>
#include <cstdlib>
#include <functional>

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

namespace {

// The level-end movies' frame: 320 × 240 paletted, 10 frames a second, with an 8-bit mono sound track at
// 22,050 Hz. `level` gives the sound's offset from silence at each time in seconds, `paint` a frame's
// palette indices; the palette goes out with the first frame, and that frame's show step sets every colour.
std::vector<uint8_t> TenFramesASecond(int frames, const std::vector<uint8_t> &pal,
                                      const std::function<double(double)> &level,
                                      const std::function<void(int, std::vector<uint16_t> &)> &paint) {
    constexpr int W = 320, H = 240;
    MveWriter w;
    w.CreateTimer(100000, 1);
    constexpr int RATE = 22050, PER_FRAME = RATE / 10;
    w.AudioBuffers(0, RATE, PER_FRAME * 6, 1);
    w.VideoBuffers(W / 8, H / 8, 1, false, 2);
    uint16_t sequence = 0;
    auto sound = [&](int frame) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < PER_FRAME; i++)
            bytes.push_back(static_cast<uint8_t>(
                128 + static_cast<int>(level((frame * PER_FRAME + i) / static_cast<double>(RATE)))));
        w.AudioData(sequence++, 1, static_cast<uint16_t>(bytes.size()), bytes);
    };
    // The sound runs two frames ahead of the pictures.
    sound(0);
    sound(1);
    w.EndChunk();
    MveBlockCoder coder(W, H, false);
    for (int f = 0; f < frames; f++) {
        std::vector<uint16_t> px(W * H, 0);
        paint(f, px);
        const auto coded = coder.Code(px, true, 0);
        if (f + 2 < frames) sound(f + 2);
        if (f == 0) w.Palette(0, pal);
        w.DecodingMap15(coded.map);
        w.Frame(17, MveRect{0, 0, W / 8, H / 8}, 1, coded.data);
        w.FrameSync();
        w.ShowFrame(0, f == 0 ? static_cast<uint16_t>(pal.size() / 3) : 0);
        w.EndChunk();
    }
    w.EndOfStream();
    return w.Build();
}

// The star greys both level-end movies put after their own colours.
void AddStarGreys(std::vector<uint8_t> &pal) {
    for (int i = 0; i < 8; i++)
        pal.insert(pal.end(), {static_cast<uint8_t>(32 + 4 * i), static_cast<uint8_t>(32 + 4 * i),
                               static_cast<uint8_t>(36 + 3 * i)});
}

} // namespace

std::vector<uint8_t> content_EndMovie() {
    // A bulkhead's doors slide apart onto the stars, 2 seconds.
    constexpr int W = 320, H = 240;
    // Palette: 0 black, 1..63 a steel ramp, 64..71 star greys, 72 the warning light.
    std::vector<uint8_t> pal;
    pal.insert(pal.end(), {0, 0, 0});
    for (int i = 1; i < 64; i++)
        pal.insert(pal.end(), {static_cast<uint8_t>(i * 3 / 4), static_cast<uint8_t>(i * 3 / 4),
                               static_cast<uint8_t>(i)});
    AddStarGreys(pal);
    pal.insert(pal.end(), {63, 20, 0});
    Dice dice{77};
    std::vector<std::pair<int, int>> stars;
    for (int i = 0; i < 90; i++)
        stars.emplace_back(dice.Range(W), dice.Range(H));
    // A low hum rising over the first second.
    auto hum = [](double t) { return std::sin(2 * 3.14159265358979 * 90 * t) * 40 * std::min(1.0, t); };
    return TenFramesASecond(20, pal, hum, [&](int f, std::vector<uint16_t> &px) {
        for (auto [x, y] : stars)
            px[y * W + x] = static_cast<uint16_t>(64 + (x + y) % 8);
        // The doors: each half slides away from the middle, 12 pixels a frame after the first four.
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
    });
}

std::vector<uint8_t> content_OutpostEndMovie() {
    // 3 seconds: the crater fields under the stars, the radio mast on the ridge sending its beacon in
    // rings, and the ship's engine glow climbing away into the sky.
    constexpr int W = 320, H = 240, HORIZON = 168;
    // Palette: 0 black, 1..31 the night sky's blues, 32..63 the ground's dusty browns, 64..71 star greys,
    // 72 the beacon's red, 73..76 its rings fading, 77 the mast's steel, 78 the engine's glow.
    std::vector<uint8_t> pal;
    pal.insert(pal.end(), {0, 0, 0});
    for (int i = 1; i < 32; i++)
        pal.insert(pal.end(), {0, static_cast<uint8_t>(i / 4), static_cast<uint8_t>(4 + i / 2)});
    for (int i = 0; i < 32; i++)
        pal.insert(pal.end(), {static_cast<uint8_t>(14 + i), static_cast<uint8_t>(10 + i * 3 / 4),
                               static_cast<uint8_t>(6 + i / 2)});
    AddStarGreys(pal);
    pal.insert(pal.end(), {63, 8, 4});
    for (int i = 0; i < 4; i++)
        pal.insert(pal.end(),
                   {static_cast<uint8_t>(50 - 10 * i), static_cast<uint8_t>(6), static_cast<uint8_t>(4)});
    pal.insert(pal.end(), {40, 42, 46});
    pal.insert(pal.end(), {63, 52, 20});
    // A low wind, and the beacon's ping every second.
    auto wind = [](double t) {
        const double since = t - std::floor(t);
        double v = std::sin(2 * 3.14159265358979 * 60 * t) * 18;
        if (since < 0.15) v += std::sin(2 * 3.14159265358979 * 880 * t) * 50 * (1 - since / 0.15);
        return v;
    };
    Dice dice{4242};
    std::vector<std::pair<int, int>> stars;
    for (int i = 0; i < 70; i++)
        stars.emplace_back(dice.Range(W), dice.Range(HORIZON - 20));
    struct Crater {
        int x, y, rx, ry;
    };
    std::vector<Crater> craters;
    for (int i = 0; i < 9; i++) {
        const int y = HORIZON + 8 + dice.Range(H - HORIZON - 16);
        const int rx = 6 + (y - HORIZON) / 2 + dice.Range(8);
        craters.push_back({dice.Range(W), y, rx, std::max(2, rx / 4)});
    }
    constexpr int MAST_X = 212, MAST_TOP = HORIZON - 46;
    return TenFramesASecond(30, pal, wind, [&](int f, std::vector<uint16_t> &px) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint16_t c;
                if (y < HORIZON)
                    c = static_cast<uint16_t>(1 +
                                              std::min(30, y * 30 / HORIZON)); // lighter towards the horizon
                else
                    c = static_cast<uint16_t>(32 + std::min(31, 8 + (y - HORIZON) / 3 + (x * 7 + y * 3) % 5));
                px[y * W + x] = c;
            }
        for (auto [x, y] : stars)
            px[y * W + x] = static_cast<uint16_t>(64 + (x + y + f) % 8);
        // The craters: dark bowls with a lit far rim.
        for (const Crater &c : craters)
            for (int y = c.y - c.ry; y <= c.y + c.ry; y++)
                for (int x = c.x - c.rx; x <= c.x + c.rx; x++) {
                    if (x < 0 || x >= W || y < HORIZON || y >= H) continue;
                    const float dx = static_cast<float>(x - c.x) / c.rx,
                                dy = static_cast<float>(y - c.y) / c.ry;
                    const float d = dx * dx + dy * dy;
                    if (d <= 1.0f) px[y * W + x] = static_cast<uint16_t>(d > 0.7f && dy < 0 ? 60 : 34);
                }
        // The mast: a steel lattice on the ridge, the beacon at its top.
        for (int y = MAST_TOP; y < HORIZON; y++) {
            const int half = 1 + (y - MAST_TOP) / 12;
            px[y * W + MAST_X - half] = px[y * W + MAST_X + half] = 77;
            if ((y - MAST_TOP) % 6 == 0)
                for (int x = MAST_X - half; x <= MAST_X + half; x++)
                    px[y * W + x] = 77;
        }
        // Once a second the beacon flashes and a ring goes out from it, fading as it grows.
        const int since = f % 10;
        if (since < 3)
            for (int y = MAST_TOP - 3; y <= MAST_TOP; y++)
                for (int x = MAST_X - 1; x <= MAST_X + 1; x++)
                    px[y * W + x] = 72;
        if (since < 8) {
            const int r = 4 + since * 6;
            for (int a = 0; a < 360; a += 2) {
                const double rad = a * 3.14159265358979 / 180;
                const int x = MAST_X + static_cast<int>(r * std::cos(rad));
                const int y = MAST_TOP - 1 + static_cast<int>(r * std::sin(rad) * 0.6);
                if (x >= 0 && x < W && y >= 0 && y < HORIZON)
                    px[y * W + x] = static_cast<uint16_t>(73 + since / 2);
            }
        }
        // The ship: a glow rising from the ridge to the upper left, smaller as it goes.
        const int sx = 150 - f * 4, sy = HORIZON - 10 - f * 5, size = std::max(1, 4 - f / 8);
        for (int y = sy - size; y <= sy + size; y++)
            for (int x = sx - size; x <= sx + size; x++)
                if (x >= 0 && x < W && y >= 0 && y < H) px[y * W + x] = 78;
    });
}

std::vector<uint8_t> content_EndSubtitles() {
    const std::string text =
        h3writers::msb_Build({{0, 6, "The exit doors part."}, {7, 19, "Beyond them, the stars."}});
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace h3content
