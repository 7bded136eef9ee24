/*
 * Draws the TelCom's pictures in code and holds the briefing scripts that name some of them. A
 * picture is a function from a pixel's position to a 16-bit colour; Kgf runs such a function over
 * the whole image and passes the result to the writer. The console's geometry stands once, in
 * Windows, PowerButton and Lamp: AlphaAt turns it into alpha codes, and the console pictures, the
 * TGA and the hotspot map all follow from it, so moving a shape there moves it in each of them.
 * content_TelComItems lists the console, menu, goals and ship art with their builders, while
 * content_BriefingArt lists the pictures the briefings quote by name.
 */
#include "content/telcom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/mem/mem.h"
#include "frontend/telcom/hotspotmap.h"
#include "writers/fontwriter.h"
#include "writers/kgfwriter.h"
#include "writers/tgawriter.h"

namespace h3content {

namespace {

constexpr int W = 640, H = 480;

// Left and top are inclusive, right and bottom exclusive, so the first window below covers columns
// 40 to 599 and rows 16 to 383, 560 by 368 pixels. The extra row above top belongs to it as well.
struct Window {
    int left, right, top, bottom; // the rounded rectangle; its first window row lies just above it
    uint8_t alpha;
};
// The alpha tells the two monitors apart, so each needs a value of its own, and one from 128 to
// 253 for ConsolePixel to paint it as glass.
constexpr Window Windows[2] = {{40, 600, 16, 384, 128}, {120, 520, 400, 472, 129}};
constexpr int CornerRadius = 10;
// A filled circle given by its centre and radius, with the alpha code that its pixels get in the
// map.
struct Spot {
    int x, y, r;
    uint8_t alpha;
};
constexpr Spot PowerButton = {578, 436, 16, 1};
constexpr Spot Lamp = {62, 436, 8, 2};

// Packs three channels as 5 bits each, red highest, and sets the top bit, which marks the pixel as
// opaque. Values outside 0 to 1 are clamped first, so callers may add bevels and grain without
// checking the range. Adding 0.5 rounds to nearest: 0.5 becomes 15.5 + 0.5 = 16. Black comes out
// as 0x8000 and so stays distinct from 0, the transparent pixel.
uint16_t Rgb5(float r, float g, float b) {
    auto five = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f); };
    return static_cast<uint16_t>(0x8000 | five(r) << 10 | five(g) << 5 | five(b));
}

// A hash of the position that serves as noise from 0 to 1 in steps of 1/255. It keeps no state, so
// a pixel gets the same grain on every run and the dark and lit consoles share the same metal. The
// unsigned products are meant to wrap.
float Grain(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 2246822519u + static_cast<uint32_t>(y) * 3266489917u;
    h = (h ^ (h >> 15)) * 668265263u;
    return static_cast<float>((h ^ (h >> 13)) & 0xFF) / 255.0f;
}

// Compares squares, so no root is needed, and the rim counts as inside: the lamp at 62 with radius
// 8 still takes in column 70 on its centre row.
bool InCircle(const Spot &s, int x, int y) {
    int dx = x - s.x, dy = y - s.y;
    return dx * dx + dy * dy <= s.r * s.r;
}

// 255 outside every window; the window's value inside; 254 for the rounded part of a corner square that
// belongs to the screen, so that the frame pixels of the square become the corner picture.
uint8_t AlphaAt(int x, int y) {
    if (InCircle(PowerButton, x, y)) return PowerButton.alpha;
    if (InCircle(Lamp, x, y)) return Lamp.alpha;
    for (const Window &w : Windows) {
        // The extra row has to be tested before the bounds check below, which would skip it as
        // lying above top. It runs the full width of the window, without rounding.
        if (y == w.top - 1 && x >= w.left && x < w.right) return w.alpha;
        if (x < w.left || x >= w.right || y < w.top || y >= w.bottom) continue;
        int r = CornerRadius;
        bool left = x < w.left + r, right = x >= w.right - r, top = y < w.top + r, bottom = y >= w.bottom - r;
        if ((left || right) && (top || bottom)) {
            // The half pixel puts the circle's centre between pixels, so that all four corners
            // come out as mirror images. In the first window's top left corner the centre is 49.5,
            // 25.5: pixel 40, 16 is 9.5 away on both axes, 180.5 against 100, and stays frame with
            // 255, while pixel 49, 25 gives 0.5 and becomes 254.
            float cx = left ? w.left + r - 0.5f : w.right - r - 0.5f;
            float cy = top ? w.top + r - 0.5f : w.bottom - r - 0.5f;
            float dx = x - cx, dy = y - cy;
            return dx * dx + dy * dy <= r * r ? 254 : 255;
        }
        return w.alpha;
    }
    return 255;
}

// The console: dark brushed metal with a lighter bezel around each monitor, the lamp and the power button.
uint16_t ConsolePixel(int x, int y, bool lit) {
    // Halving x makes neighbouring columns share their grain, which stretches it into short
    // horizontal streaks, the brushed look.
    float g = Grain(x / 2, y);
    float base = 0.18f + g * 0.05f;
    float r = base, gr = base + 0.01f, b = base + 0.04f;
    for (const Window &w : Windows) {
        // The distance to the nearest side of a rectangle somewhat larger than the window:
        // negative outside it, 0 to 5 on the bezel, 6 or more within. The shade falls inwards: at
        // the main monitor's left side column 34 has d = 0 and shade 0.59, column 39 has d = 5 and
        // 0.34.
        int d = std::min({x - (w.left - 6), (w.right + 6) - x, y - (w.top - 8), (w.bottom + 6) - y});
        if (d >= 0 && d < 6) {
            float shade = 0.34f + 0.05f * (5 - d);
            r = gr = shade;
            b = shade + 0.05f;
        }
    }
    // A slightly larger circle goes down first and the button is painted over its middle, which
    // leaves a rim three pixels wide. The lamp below is built the same way with a rim of two.
    if (InCircle({PowerButton.x, PowerButton.y, PowerButton.r + 3, 0}, x, y)) r = gr = b = 0.45f;
    if (InCircle(PowerButton, x, y)) {
        r = lit ? 1.0f : 0.35f;
        gr = lit ? 0.25f : 0.05f;
        b = lit ? 0.2f : 0.05f;
    }
    if (InCircle({Lamp.x, Lamp.y, Lamp.r + 2, 0}, x, y)) r = gr = b = 0.4f;
    if (InCircle(Lamp, x, y)) {
        r = lit ? 1.0f : 0.3f;
        gr = lit ? 0.8f : 0.22f;
        b = lit ? 0.2f : 0.05f;
    }
    // The screens themselves: a dark glass, cut out at load.
    uint8_t a = AlphaAt(x, y);
    // The range takes in both windows and their rounded corners at 254, and leaves out the button
    // and lamp at 1 and 2 and the frame at 255.
    if (a >= 128 && a <= 254 && y >= Windows[0].top - 1) return Rgb5(0.02f, 0.05f, 0.04f);
    return Rgb5(r, gr, b);
}

// Fills one level row by row, top row first. The pixel function is a plain function pointer, so
// only lambdas without captures fit; this is why the image's size is handed to them as arguments.
std::vector<uint8_t> Kgf(int w, int h, uint16_t (*pixel)(int, int, int, int)) {
    h3writers::KgfImage image;
    image.width = w;
    image.height = h;
    std::vector<uint16_t> level(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            level[static_cast<size_t>(y) * w + x] = pixel(x, y, w, h);
    image.levels.push_back(std::move(level));
    return h3writers::WriteKgf(image);
}

std::vector<uint8_t> ConsoleOff() {
    return Kgf(W, H, [](int x, int y, int, int) { return ConsolePixel(x, y, false); });
}
// Differs from the dark picture only within the circles of the button and the lamp, since nothing
// else in ConsolePixel looks at the lit flag.
std::vector<uint8_t> ConsoleOn() {
    return Kgf(W, H, [](int x, int y, int, int) { return ConsolePixel(x, y, true); });
}

// The dark console again, this time with the alpha codes in the top byte of each pixel.
std::vector<uint8_t> ConsoleTga() {
    h3writers::TgaImage image;
    image.width = W;
    image.height = H;
    image.topRowFirst = false;
    std::vector<uint8_t> alpha = content_TelComAlpha();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint16_t p = ConsolePixel(x, y, false);
            // Moves each 5-bit channel to the top of its own byte, red at bits 16 to 23, green at
            // 8 to 15, blue at 0 to 7. The low three bits stay zero, so a full 31 becomes 248 and
            // not 255. The colour's opaque bit is masked away, as the alpha map supplies that
            // byte.
            uint32_t rgb = static_cast<uint32_t>((p >> 10) & 31) << 19 |
                           static_cast<uint32_t>((p >> 5) & 31) << 11 | static_cast<uint32_t>(p & 31) << 3;
            image.pixels.push_back(static_cast<uint32_t>(alpha[static_cast<size_t>(y) * W + x]) << 24 | rgb);
        }
    return h3writers::WriteTga(image);
}

// The map comes from the engine's own builder over the picture's alpha, written by its own writer.
std::vector<uint8_t> ConsoleMap() {
    // The engine's heap is started ahead of the builder calls, whose results are released at the
    // end.
    mem_StartHeap();
    std::vector<uint8_t> alpha = content_TelComAlpha();
    HotspotMap spots{};
    HotspotWindowList windows{};
    std::vector<uint8_t> bytes;
    // A negative result ends the build with an empty vector, before any file is written.
    if (hotspot_BuildHotspots(alpha.data(), W, H, &spots) < 0) return bytes;
    hotspot_BuildWindows(alpha.data(), W, H, &windows);
    // The process id in the name keeps two runs at the same time from writing over each other's
    // file.
    std::string path =
        (std::filesystem::temp_directory_path() / ("h3telcom" + std::to_string(getpid()) + ".hsm")).string();
    // If the write fails, bytes stays empty and the clean-up below still runs.
    if (hotspot_WriteMapFile(path.c_str(), &spots, &windows)) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The stream was closed at the end of its block, so the file is no longer open here. Removing
    // a file that was never created is not an error.
    std::filesystem::remove(path);
    hotspot_FreeHotspots(&spots);
    hotspot_FreeWindows(&windows);
    return bytes;
}

// A tinted plate with a two-pixel bevel, light at the top and left, dark at the bottom and right.
// The light sides are tested first and so win the two corners where both meet. The tint may be
// near zero: Rgb5 clamps what the dark edge takes below it.
uint16_t Panel(int x, int y, int w, int h, float r, float g, float b) {
    float edge = (x < 2 || y < 2) ? 0.2f : (x >= w - 2 || y >= h - 2) ? -0.15f : 0;
    float grain = Grain(x, y / 2) * 0.05f;
    return Rgb5(r + edge + grain, g + edge + grain, b + edge + grain);
}

std::vector<uint8_t> MainMenuPicture() {
    return Kgf(512, 384, [](int x, int y, int w, int h) {
        // The lines start at column 0 and row 0 and are chosen before the panel, so they replace
        // the outermost pixels of its light bevel.
        bool grid = x % 32 == 0 || y % 32 == 0;
        return grid ? Rgb5(0.1f, 0.3f, 0.2f) : Panel(x, y, w, h, 0.02f, 0.08f, 0.06f);
    });
}
std::vector<uint8_t> MenuButton() {
    return Kgf(256, 40, [](int x, int y, int w, int h) { return Panel(x, y, w, h, 0.1f, 0.25f, 0.2f); });
}
// Keeps the size of the plain button and changes only the tint.
std::vector<uint8_t> MenuButtonGlow() {
    return Kgf(256, 40, [](int x, int y, int w, int h) { return Panel(x, y, w, h, 0.2f, 0.6f, 0.45f); });
}
std::vector<uint8_t> InitPicture() {
    return Kgf(512, 384, [](int x, int y, int w, int h) { return Panel(x, y, w, h, 0.01f, 0.03f, 0.05f); });
}
// Glare over a monitor: textures are square, 128 texels a side; a soft white that fades downwards (the
// drawing fades it further to nothing at its bottom).
std::vector<uint8_t> Highlight() {
    return Kgf(128, 128, [](int, int y, int, int) {
        // The fade lies in the colour, not in transparency: the value goes from 0.6 in row 0,
        // level 19 of 31, to black in the last row, and every pixel keeps its opaque bit.
        float v = 0.6f * (1.0f - y / 128.0f);
        return Rgb5(v, v, v);
    });
}
std::vector<uint8_t> SmallHighlight() {
    return Kgf(128, 128, [](int, int y, int, int) {
        float v = 0.45f * (1.0f - y / 128.0f);
        return Rgb5(v, v, v);
    });
}
// The line of light of a monitor powering up, drawn in 32-pixel tiles.
std::vector<uint8_t> PowerBar() {
    return Kgf(128, 128, [](int, int y, int, int) {
        // Row 63.5 lies between the two middle rows, so the bar is symmetric: rows 63 and 64 reach
        // 0.992, which rounds to full level 31 in green, and rows 0 and 127 round to black.
        float v = 1.0f - std::abs(y - 63.5f) / 64.0f;
        return Rgb5(v * 0.3f, v, v * 0.6f);
    });
}

// The briefing's pictures: a star chart, the mine's plan and a target; its next and previous buttons.
std::vector<uint8_t> StarChart() {
    return Kgf(256, 192, [](int x, int y, int w, int h) {
        float g = Grain(x, y);
        // Only the grain values 252 to 255 of 256 pass, about one pixel in 64. Stars are chosen
        // first and so may break the ring and the bevel.
        if (g > 0.985f) return Rgb5(1, 1, 0.9f);
        bool ring = std::abs(std::hypot(x - 128.0f, y - 96.0f) - 60) < 1.0f;
        return ring ? Rgb5(0.2f, 0.9f, 0.4f) : Panel(x, y, w, h, 0.0f, 0.02f, 0.08f);
    });
}
std::vector<uint8_t> MinePlan() {
    return Kgf(256, 192, [](int x, int y, int, int) {
        // Walls are three pixels thick, upright ones every 48 columns within rows 21 to 169 and
        // level ones every 40 rows within columns 17 to 239.
        bool wall = (x % 48 < 3 && y > 20 && y < 170) || (y % 40 < 3 && x > 16 && x < 240);
        // Walls come first, so they also cross the black block at the upper left. The cast keeps
        // the whole expression uint16_t; with a bare number the lambda would return int and no
        // longer fit Kgf's function pointer.
        return wall                ? Rgb5(0.3f, 0.8f, 1.0f)
               : x < 128 && y < 64 ? static_cast<uint16_t>(0x8000)
                                   : Rgb5(0.02f, 0.05f, 0.1f);
    });
}
std::vector<uint8_t> Target() {
    return Kgf(128, 128, [](int x, int y, int, int) {
        float d = std::hypot(x - 63.5f, y - 63.5f);
        // Pixels beyond the disc get 0, without the opaque bit, so the square texture shows a
        // round target. Inside, the rings repeat every 16 pixels from the centre and are three
        // wide: a distance of 33.4 leaves 1 and is ring, 40 leaves 8 and is ground.
        if (d > 62) return static_cast<uint16_t>(0);
        return static_cast<int>(d) % 16 < 3 ? Rgb5(1.0f, 0.3f, 0.2f) : Rgb5(0.2f, 0.05f, 0.05f);
    });
}
uint16_t Arrow(int x, int y, int w, int h, bool right, bool lit) {
    // Mirrors the column for the left-pointing form, so the shape below is written only once, for
    // an arrow to the right.
    int ax = right ? x : w - 1 - x;
    // A triangle in the middle third that narrows towards its tip. On the 48 by 32 buttons, column
    // 17 allows 15 * 32 / 48 = 10, rows 7 to 25, and column 30 allows 1, row 16 alone. The product
    // must come before the division, since h / w in whole numbers would be 0.
    bool mark = ax > w / 3 && ax < 2 * w / 3 && std::abs(y - h / 2) < (2 * w / 3 - ax) * h / w;
    if (mark) return lit ? Rgb5(1, 1, 0.4f) : Rgb5(0.7f, 0.9f, 0.7f);
    return Panel(x, y, w, h, lit ? 0.2f : 0.08f, lit ? 0.5f : 0.25f, lit ? 0.35f : 0.18f);
}
std::vector<uint8_t> NextButton() {
    return Kgf(48, 32, [](int x, int y, int w, int h) { return Arrow(x, y, w, h, true, false); });
}
std::vector<uint8_t> NextButtonLit() {
    return Kgf(48, 32, [](int x, int y, int w, int h) { return Arrow(x, y, w, h, true, true); });
}
std::vector<uint8_t> PrevButton() {
    return Kgf(48, 32, [](int x, int y, int w, int h) { return Arrow(x, y, w, h, false, false); });
}
std::vector<uint8_t> PrevButtonLit() {
    return Kgf(48, 32, [](int x, int y, int w, int h) { return Arrow(x, y, w, h, false, true); });
}

// The goals screen: its background, the tool tip's frame and the current objective's arrow.
std::vector<uint8_t> GoalBackground() {
    // 560 by 368 is the size of the main monitor's window, as it is for the ship selection's
    // background; a change to that window should be carried over to both.
    return Kgf(560, 368, [](int x, int y, int w, int h) {
        bool rule = y % 24 == 0 && x > 10 && x < w - 10;
        return rule ? Rgb5(0.12f, 0.14f, 0.35f) : Panel(x, y, w, h, 0.06f, 0.05f, 0.2f);
    });
}
std::vector<uint8_t> ToolTip() {
    return Kgf(32, 32, [](int x, int y, int w, int h) {
        // A frame one pixel wide around a flat, dark middle.
        bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        return edge ? Rgb5(0.6f, 0.7f, 1.0f) : Rgb5(0.05f, 0.06f, 0.15f);
    });
}
std::vector<uint8_t> ObjectiveArrow() {
    return Kgf(16, 16, [](int x, int y, int, int) {
        // A solid arrow to the right: column 3 allows 5.4 around the middle, rows 3 to 12, and
        // column 11 allows 0.6, rows 7 and 8. Column 12 allows 0, which no row meets because the
        // middle lies between two rows. The rest is transparent.
        bool mark = x >= 3 && x <= 12 && std::abs(y - 7.5f) <= (12 - x) * 0.6f;
        return mark ? Rgb5(1.0f, 0.85f, 0.2f) : static_cast<uint16_t>(0);
    });
}
// Ship selection: the background, the frames under two or three buttons and a button per ship, plain and
// lit, each in its ship's colour.
std::vector<uint8_t> ShipBackground() {
    return Kgf(560, 368, [](int x, int y, int w, int h) {
        bool ring = std::abs(std::hypot(x - 370.0f, y - 195.0f) - 95) < 1.0f;
        return ring ? Rgb5(0.2f, 0.5f, 0.8f) : Panel(x, y, w, h, 0.03f, 0.05f, 0.12f);
    });
}
std::vector<uint8_t> ButtonGroup(int buttons) {
    // Two buttons give 124 pixels and three give 182, just wider than two or three of the 60-pixel
    // ship buttons side by side.
    int w = buttons * 58 + 8;
    h3writers::KgfImage image;
    image.width = w;
    image.height = 24;
    std::vector<uint16_t> level(static_cast<size_t>(w) * 24);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < w; x++)
            level[static_cast<size_t>(y) * w + x] = Panel(x, y, w, 24, 0.15f, 0.18f, 0.25f);
    image.levels.push_back(std::move(level));
    return h3writers::WriteKgf(image);
}
std::vector<uint8_t> TwoButtonGroup() {
    return ButtonGroup(2);
}
std::vector<uint8_t> ThreeButtonGroup() {
    return ButtonGroup(3);
}
// A ship button: a panel in the ship's colour with its name on it, dim until it has the focus.
uint16_t ShipButtonPixel(const char *label, int x, int y, int w, int h, float r, float g, float b, bool lit) {
    // A letter takes a cell of 6 columns, 5 for its pattern and 1 as a gap, and is 7 rows high.
    // The last gap is not counted when centring: "Darerev" is 41 wide and starts at column 9, row
    // 6 of a 60 by 20 button.
    const int n = static_cast<int>(std::strlen(label)), left = (w - (6 * n - 1)) / 2, top = (h - 7) / 2;
    const int col = x - left, row = y - top;
    // The tests on col must stand before the lookup, as they keep col / 6 within the label. A
    // column with remainder 5 is the gap between letters and shows the panel.
    if (col >= 0 && row >= 0 && col < 6 * n && col % 6 < 5 &&
        h3writers::PatternPixel(label[col / 6], col % 6, row))
        return lit ? Rgb5(1.0f, 1.0f, 0.85f) : Rgb5(0.85f, 0.85f, 0.8f);
    // Only the tint is halved; Panel adds bevel and grain afterwards, so both keep their strength
    // on a dim button.
    float k = lit ? 1.0f : 0.5f;
    return Panel(x, y, w, h, r * k, g * k, b * k);
}
struct ShipLook {
    const char *label;
    float r, g, b;
};
// The position here is the Ship argument of ShipButton, so a reordering must be matched in the six
// functions that name it.
constexpr ShipLook ShipLooks[3] = {
    {"Zivo-VU", 0.3f, 0.6f, 0.3f}, {"Darerev", 0.6f, 0.4f, 0.2f}, {"Rizuve", 0.3f, 0.4f, 0.7f}};
// Ship and lit state are template arguments because the lambda may not capture anything, and each
// combination thereby becomes a function without parameters.
template <int Ship, bool Lit> std::vector<uint8_t> ShipButton() {
    return Kgf(60, 20, [](int x, int y, int w, int h) {
        const ShipLook &look = ShipLooks[Ship];
        return ShipButtonPixel(look.label, x, y, w, h, look.r, look.g, look.b, Lit);
    });
}
// The function follows the file name it is listed under, while the label drawn is that of entry 0,
// "Zivo-VU".
std::vector<uint8_t> ReraButton() {
    return ShipButton<0, false>();
}
std::vector<uint8_t> ReraButtonLit() {
    return ShipButton<0, true>();
}
std::vector<uint8_t> DarerevButton() {
    return ShipButton<1, false>();
}
std::vector<uint8_t> DarerevButtonLit() {
    return ShipButton<1, true>();
}
// Draws entry 2, whose label is "Rizuve".
std::vector<uint8_t> RidaroButton() {
    return ShipButton<2, false>();
}
std::vector<uint8_t> RidaroButtonLit() {
    return ShipButton<2, true>();
}

} // namespace

// One byte per pixel, row by row from the top, so the pixel at x, y is at y * W + x. ConsoleTga
// and ConsoleMap both call this, which keeps the picture's alpha and the hotspot map in step.
std::vector<uint8_t> content_TelComAlpha() {
    std::vector<uint8_t> alpha(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            alpha[static_cast<size_t>(y) * W + x] = AlphaAt(x, y);
    return alpha;
}

// The builders are listed and not called here, so asking for the list draws nothing.
std::vector<Item> content_TelComItems() {
    return {
        {"TelComOff.kgf", Place::H3Hog,
         "the TelCom console, dark: two monitors, the lamp and the power button", ConsoleOff},
        {"TelComOn.kgf", Place::H3Hog, "the TelCom console with its lamp and power button lit", ConsoleOn},
        {"TelComOff.TGA", Place::H3Hog,
         "the TelCom console whose alpha marks the power button, the lamp and the two monitors with their "
         "rounded corners",
         ConsoleTga},
        {"TelComon.HSM", Place::H3Hog, "the TelCom's hotspot map, made from the TGA by the engine's builder",
         ConsoleMap},
        {"TelComMainMenu.kgf", Place::H3Hog, "the TelCom main menu's picture", MainMenuPicture},
        {"TelComMenuButton.kgf", Place::H3Hog, "a TelCom main-menu button", MenuButton},
        {"TelComMenuButtonGlow.kgf", Place::H3Hog, "a TelCom main-menu button, glowing", MenuButtonGlow},
        {"TelComInit.kgf", Place::H3Hog, "the main monitor as the TelCom powers up", InitPicture},
        {"hilite.kgf", Place::H3Hog, "the glare along the top of the TelCom's main monitor", Highlight},
        {"smhilite.kgf", Place::H3Hog, "the glare along the top of the TelCom's small monitor",
         SmallHighlight},
        {"telcompowerbar.kgf", Place::H3Hog, "the line of light of a TelCom monitor powering up", PowerBar},
        {"TelcomGoalBkg.kgf", Place::H3Hog, "the background of the TelCom's goals page", GoalBackground},
        {"TelcomToolTip.kgf", Place::H3Hog, "the frame of a goal's tool tip on the goals page", ToolTip},
        {"CurrObjectiveArrow.kgf", Place::H3Hog, "the arrow that marks a current objective", ObjectiveArrow},
        {"SS Background.kgf", Place::H3Hog, "the background of the TelCom's ship selection", ShipBackground},
        {"SS 2 button group.kgf", Place::H3Hog, "the frame under two ship buttons", TwoButtonGroup},
        {"SS 3 button group.kgf", Place::H3Hog, "the frame under three ship buttons", ThreeButtonGroup},
        {"SS Rera button.kgf", Place::H3Hog, "the Zivo-VU's ship button", ReraButton},
        {"SS Lit Rera button.kgf", Place::H3Hog, "the Zivo-VU's ship button, lit", ReraButtonLit},
        {"SS Darerev button.kgf", Place::H3Hog, "the Darerev's ship button", DarerevButton},
        {"SS Lit Darerev button.kgf", Place::H3Hog, "the Darerev's ship button, lit", DarerevButtonLit},
        {"SS Ridaro button.kgf", Place::H3Hog, "the Rizuve-ZAV's ship button", RidaroButton},
        {"SS Lit Ridaro button.kgf", Place::H3Hog, "the Rizuve-ZAV's ship button, lit", RidaroButtonLit},
    };
}

// The list is made on the first call and lives until the program ends, so the reference stays
// valid. The names must match those quoted in the briefing scripts of this file; renaming one
// means changing both.
const std::vector<NamedFile> &content_BriefingArt() {
    static const std::vector<NamedFile> files = {
        {"briefstars.kgf", StarChart},       {"briefmine.kgf", MinePlan},
        {"brieftarget.kgf", Target},         {"briefnext.kgf", NextButton},
        {"briefnextlit.kgf", NextButtonLit}, {"briefprev.kgf", PrevButton},
        {"briefprevlit.kgf", PrevButtonLit},
    };
    return files;
}

std::vector<uint8_t> content_TrainingBriefing() {
    // The compiler joins the pieces into a single string, so each line of the script needs its own
    // newline, or the next command would run on behind it.
    static const char script[] = "; The briefing of pilot training: one screen, the keys of a first flight.\n"
                                 "$title \"Pilot Training\"\n"
                                 "$screen 0 desc \"Training\" start\n"
                                 "$text effect fade_in speed 2 font lg_brief box 24, 520, 16, 60 show\n"
                                 "PILOT TRAINING\n"
                                 "$endtext\n"
                                 "$text effect fade_in speed 1.5 starttime 0.5 box 24, 300, 70, 340 show\n"
                                 "Fly through the mine and its\n"
                                 "vault to the exit.\n"
                                 "\n"
                                 "A and Z: thrust. Arrows: turn.\n"
                                 "Ctrl: fire. F1: all the keys.\n"
                                 "\n"
                                 "Press Space, choose a ship\n"
                                 "and press Enter to launch.\n"
                                 "$endtext\n"
                                 "$bitmap effect Blur_in speed 1.5 position 290, 80 show \"briefstars.kgf\"\n"
                                 "$endscreen\n";
    // Leaves out the string's closing zero, so the data ends with the newline after the last
    // command.
    return std::vector<uint8_t>(script, script + sizeof script - 1);
}

std::vector<uint8_t> content_Level2Briefing() {
    // A single screen without buttons, laid out like the training briefing and showing the same
    // star chart.
    static const char script[] = "; The briefing of the sample mission's second level: one screen.\n"
                                 "$title \"Sample Run: the craters\"\n"
                                 "$screen 0 desc \"Outpost\" start\n"
                                 "$text effect fade_in speed 2 font lg_brief box 24, 520, 16, 60 show\n"
                                 "THE CRATER FIELDS\n"
                                 "$endtext\n"
                                 "$text effect fade_in speed 1.5 starttime 0.5 box 24, 300, 70, 340 show\n"
                                 "Cross the open ground to the\n"
                                 "bunker's radio mast.\n"
                                 "\n"
                                 "Choose your ship, then press\n"
                                 "Space to launch.\n"
                                 "$endtext\n"
                                 "$bitmap effect Blur_in speed 1.5 position 290, 80 show \"briefstars.kgf\"\n"
                                 "$endscreen\n";
    return std::vector<uint8_t>(script, script + sizeof script - 1);
}

std::vector<uint8_t> content_Level1Briefing() {
    // Each button command spans two pieces: the first ends in a blank instead of a newline, so
    // that all four picture names land on one script line. The first screen has only a next
    // button, the last only a previous one, and the middle screen has both.
    static const char script[] =
        "; The briefing of the sample mission's first level: three screens. It has static and no glitch:\n"
        "; a glitch's shift stays on every later TelCom screen and pushes the texts against the monitors'\n"
        "; edges.\n"
        "$title \"Sample Run: the mine\"\n"
        "$static 0.1\n"
        "$screen 0 desc \"Approach\" start\n"
        "$text effect flash speed 2 font lg_brief color 120, 255, 140 box 24, 520, 16, 60 show\n"
        "INCOMING TRANSMISSION\n"
        "$endtext\n"
        "$text effect fade_in speed 1.5 starttime 1 box 24, 300, 70, 340 show\n"
        "Pilot, a mining outpost has gone silent.\n"
        "\n"
        "Fly into its mine and find the way out\n"
        "beyond the vault.\n"
        "$endtext\n"
        "$bitmap effect Blur_in speed 1.5 position 290, 80 show \"briefstars.kgf\"\n"
        "$button 500, 320 type next glow show \"briefnext.kgf\" \"briefnextlit.kgf\" \"briefnextlit.kgf\" "
        "\"briefnextlit.kgf\"\n"
        "$endscreen\n"
        "$screen 1 desc \"The mine\" start\n"
        "$text effect fade_in speed 2 font lg_brief box 24, 520, 16, 60 show\n"
        "THE MINE\n"
        "$endtext\n"
        "$text effect flash speed 3 box 24, 250, 70, 340 show\n"
        "Ten rooms, lit, with doors\n"
        "between them. A sentry guards\n"
        "the vault. Its key opens the\n"
        "way to level #NLEVELNUM#.\n"
        "$endtext\n"
        "$bitmap effect Scan_in speed 2 position 270, 80 show \"briefmine.kgf\"\n"
        "$button 16, 320 type prev glow show \"briefprev.kgf\" \"briefprevlit.kgf\" \"briefprevlit.kgf\" "
        "\"briefprevlit.kgf\"\n"
        "$button 500, 320 type next glow show \"briefnext.kgf\" \"briefnextlit.kgf\" \"briefnextlit.kgf\" "
        "\"briefnextlit.kgf\"\n"
        "$endscreen\n"
        "$screen 2 desc \"Target\" start\n"
        "$text effect fade_in font lg_brief box 24, 520, 16, 60 show\n"
        "THE EXIT\n"
        "$endtext\n"
        "$text effect fade_in speed 2 starttime 0.5 box 24, 300, 70, 340 show\n"
        "Reach the exit and the crater\n"
        "fields beyond it.\n"
        "\n"
        "Press Space to launch.\n"
        "$endtext\n"
        "$bitmap effect Invert_in speed 2 position 330, 90 show \"brieftarget.kgf\"\n"
        "$button 16, 320 type prev glow show \"briefprev.kgf\" \"briefprevlit.kgf\" \"briefprevlit.kgf\" "
        "\"briefprevlit.kgf\"\n"
        "$endscreen\n";
    // The script has to stay an array: for a pointer, sizeof would give the pointer's own size and
    // cut the briefing to a few bytes.
    return std::vector<uint8_t>(script, script + sizeof script - 1);
}

} // namespace h3content
