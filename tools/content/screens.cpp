/*
 * Draws the screens' backgrounds by computing a colour for every pixel, and holds the credits as
 * plain text. Most pictures share Orbit for the scene and Kgf for packing and writing it; the
 * credits sky has its own loop and goes out as a TGA. Colours stay in floating point and may pass
 * 1 while light is added, because they are clamped only when packed.
 */
#include "content/screens.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "writers/kgfwriter.h"
#include "writers/tgawriter.h"

namespace h3content {

namespace {

constexpr int Width = 640, Height = 480;

struct Rgb {
    float r, g, b;
};

// Mixes the coordinates and the seed into a value from 0 to 1. The same arguments give the same
// value, so pictures repeat exactly from build to build. The unsigned arithmetic is meant to wrap.
float Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// A view from orbit: stars over a dark sky, a lit planet's limb along the bottom and a thin nebula band,
// tinted by the screen's colour. Bright enough to read as a scene, dark enough for text over it.
Rgb Orbit(int x, int y, Rgb tint, float planetX, int seed, bool panel = true) {
    Rgb c{0.01f, 0.012f, 0.03f};
    float n = Hash(x, y, seed);
    // About one pixel in 400 passes the threshold and becomes a star. The excess, at most 0.0025,
    // times 200 spreads brightness from 0.5 to 1.
    if (n > 0.9975f) {
        float s = 0.5f + (n - 0.9975f) * 200.0f;
        c = {s, s, s * 1.05f};
    }
    // The nebula's centre line slopes from y = 120 at the left edge to about y = 280 at the right.
    // Its strength falls to 1/e at 60 pixels above or below that line.
    float band = std::exp(-std::pow((y - 120 - 0.25f * x) / 60.0f, 2.0f));
    float cloud = 0.5f + 0.5f * std::sin(x * 0.021f + std::sin(y * 0.033f) * 2.0f);
    c.r += band * cloud * 0.10f * tint.r;
    c.g += band * cloud * 0.10f * tint.g;
    c.b += band * cloud * 0.14f * tint.b;
    // The planet is a circle of radius 560 centred at y = 900, well below the picture, so only its
    // cap shows, reaching up to y = 340 at x = planetX.
    float dx = (x - planetX) / 560.0f, dy = (y - 900.0f) / 560.0f;
    float r = std::sqrt(dx * dx + dy * dy);
    if (r < 1.0f) {
        // Light comes from the left: full up to 300 pixels left of the centre, two thirds at the
        // centre, and held at 0.05 on the far right so that the dark side never goes black.
        float lit = std::clamp(1.0f - (x - planetX + 300.0f) / 900.0f, 0.05f, 1.0f);
        // Dividing by 6 gives each 6 × 6 block one brightness, and the other seed keeps this
        // pattern apart from the stars.
        float surface = 0.6f + 0.4f * Hash(x / 6, y / 6, seed + 1);
        float v = lit * surface * 0.55f;
        c = {v * 0.55f * tint.r + 0.02f, v * 0.7f * tint.g + 0.02f, v * tint.b + 0.03f};
    } else if (r < 1.03f) {
        // The halo covers radii from 1 to 1.03, about 17 pixels, and fades outwards: 1 at the
        // limb, 0 at the outer edge. It adds to the sky, where the planet replaces it.
        float glow = (1.03f - r) / 0.03f;
        c.r += glow * 0.25f * tint.r;
        c.g += glow * 0.45f * tint.g;
        c.b += glow * 0.7f * tint.b;
    }
    if (!panel) return c;
    // A panel the statistics sit on: darker, with a thin bright frame.
    bool frame =
        (x >= 30 && x < 610 && (y == 110 || y == 420)) || ((x == 30 || x == 609) && y > 110 && y < 420);
    // The darkening leaves out the border pixels, which the next step paints over whatever lies
    // beneath, planet included.
    if (x > 30 && x < 609 && y > 110 && y < 420) c = {c.r * 0.45f, c.g * 0.45f, c.b * 0.5f};
    if (frame) c = {0.35f * tint.r + 0.1f, 0.5f * tint.g + 0.1f, 0.6f * tint.b + 0.1f};
    return c;
}

// Asks the callback for each pixel, row by row, and stores the picture as a single level of 16-bit
// colours.
std::vector<uint8_t> Kgf(const char *name, const std::function<Rgb(int, int)> &pixel) {
    h3writers::KgfImage image;
    image.type = 122;
    image.name = name;
    image.width = Width;
    image.height = Height;
    std::vector<uint16_t> level(static_cast<size_t>(Width) * Height);
    // Rounds to the nearest of 32 steps: 0.5 becomes 15.5 + 0.5 = 16. Clamping first keeps an
    // overbright channel from spilling into its neighbour's bits.
    auto five = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f); };
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            Rgb c = pixel(x, y);
            // The top bit is set on every pixel; red, green and blue follow with five bits each.
            level[static_cast<size_t>(y) * Width + x] =
                static_cast<uint16_t>(0x8000 | five(c.r) << 10 | five(c.g) << 5 | five(c.b));
        }
    image.levels.push_back(std::move(level));
    return h3writers::WriteKgf(image);
}

} // namespace

std::vector<uint8_t> content_ResultsBackground() {
    return Kgf("multimain.kgf", [](int x, int y) { return Orbit(x, y, {0.6f, 0.9f, 1.0f}, 220.0f, 11); });
}

std::vector<uint8_t> content_NetResultsBackground() {
    return Kgf("mplvlr.kgf", [](int x, int y) { return Orbit(x, y, {1.0f, 0.7f, 0.5f}, 420.0f, 23); });
}

std::vector<uint8_t> content_MainMenuBackground() {
    return Kgf("mainmenu.kgf", [](int x, int y) {
        // The planet on the left, the items' column on the right over a darker strip with a bright edge.
        Rgb c = Orbit(x, y, {0.8f, 0.85f, 1.0f}, 120.0f, 5, false);
        // The strip spans x 370 to 599 and y 160 to 349; the bright edge stands four pixels to its
        // left over the same rows.
        if (x >= 370 && x < 600 && y >= 160 && y < 350) c = {c.r * 0.4f, c.g * 0.4f, c.b * 0.5f};
        if (x == 366 && y >= 160 && y < 350) c = {0.5f, 0.6f, 0.8f};
        // The version line's corner.
        if (x >= 470 && y >= 445 && y < 470) c = {c.r * 0.5f, c.g * 0.4f, c.b * 0.4f};
        return c;
    });
}

std::vector<uint8_t> content_CreditsBackground() {
    h3writers::TgaImage image;
    image.width = Width;
    image.height = Height;
    image.bitsPerPixel = 24;
    image.pixels.resize(static_cast<size_t>(Width) * Height);
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            // The sky alone, without the statistics panel: the credits scroll over all of it.
            Rgb c{0.01f, 0.012f, 0.03f};
            float n = Hash(x, y, 37);
            if (n > 0.997f) c = {0.8f, 0.8f, 0.85f};
            // The glow's centre lies at (320, 520), 40 pixels below the last row, so it looks like
            // light rising from under the screen.
            float glow =
                std::exp(-std::pow((x - 320) / 260.0f, 2.0f)) * std::exp(-std::pow((y - 520) / 160.0f, 2.0f));
            // The glow is added to stars as well, so near the bottom a star's blue can pass 1;
            // byte() clamps it.
            c = {c.r + glow * 0.12f, c.g + glow * 0.2f, c.b + glow * 0.35f};
            auto byte = [](float v) {
                return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            // Pixels are packed as alpha, red, green, blue from the top byte down, with alpha
            // full.
            image.pixels[static_cast<size_t>(y) * Width + x] =
                0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
        }
    return h3writers::WriteTga(image);
}

std::vector<uint8_t> content_GameCredits() {
    static const char text[] = "; The credits of the sample data set. Lines starting with ';' are notes.\n"
                               "$128 200 255\n"
                               "^255 255 255\n"
                               "!HALVORN 3\n"
                               "\n"
                               "The engine, rebuilt\n"
                               "\n"
                               "!Engine\n"
                               "Rendering, physics and sound\n"
                               "Robots, weapons and missions\n"
                               "\n"
                               "!Sample mission\n"
                               "The mine of ten rooms\n"
                               "The outpost on the plain\n"
                               "\n"
                               "*0 0 0 0 1.5\n"
                               "^255 220 120\n"
                               "!Music and sound\n"
                               "Synthesised in code\n"
                               "\n"
                               "\n"
                               "!Thanks for playing\n"
                               "END\n"
                               "Nothing after the end mark is shown.\n";
    // Copying by strlen leaves the terminating zero out of the file.
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The list carries the builder functions, not their results, so nothing is drawn until a builder
// is called.
std::vector<Item> content_ScreenItems() {
    return {
        {"mainmenu.kgf", Place::H3Hog, "the main menu's background: a planet and the column of its items",
         content_MainMenuBackground},
        {"multimain.kgf", Place::H3Hog,
         "the single-player results screen's background: a planet seen from orbit",
         content_ResultsBackground},
        {"mplvlr.kgf", Place::H3Hog, "the network game's results background", content_NetResultsBackground},
        {"CreditsBackground.tga", Place::H3Hog, "the sky the credits scroll over", content_CreditsBackground},
        {"GameCredits.txt", Place::H3Hog, "the credits, with colour, highlight, comment and end lines",
         content_GameCredits},
    };
}

} // namespace h3content
