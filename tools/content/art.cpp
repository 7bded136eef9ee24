#include "content/art.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "writers/kafwriter.h"
#include "writers/kgfwriter.h"

namespace h3content {

namespace {

struct Rgb {
    float r, g, b; // 0..1
};

uint16_t Pixel(Rgb c, bool opaque = true) {
    auto five = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f); };
    return static_cast<uint16_t>((opaque ? 0x8000 : 0) | five(c.r) << 10 | five(c.g) << 5 | five(c.b));
}

// A small repeatable noise: the same texel always gets the same grain.
float Grain(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Each level halves the one before by averaging 2 × 2 texels; clear texels stay clear when most are.
std::vector<uint16_t> Halve(const std::vector<uint16_t> &level, int size) {
    int half = size / 2;
    std::vector<uint16_t> out(static_cast<size_t>(half) * half);
    for (int y = 0; y < half; y++) {
        for (int x = 0; x < half; x++) {
            int r = 0, g = 0, b = 0, opaque = 0;
            for (int k = 0; k < 4; k++) {
                uint16_t p = level[static_cast<size_t>(2 * y + k / 2) * size + 2 * x + k % 2];
                r += (p >> 10) & 31;
                g += (p >> 5) & 31;
                b += p & 31;
                opaque += p >> 15;
            }
            out[static_cast<size_t>(y) * half + x] =
                static_cast<uint16_t>((opaque >= 2 ? 0x8000 : 0) | (r / 4) << 10 | (g / 4) << 5 | (b / 4));
        }
    }
    return out;
}

h3writers::KgfImage Image(const char *name, int size, int mips,
                          const std::function<uint16_t(int, int)> &texel) {
    h3writers::KgfImage img;
    img.type = 122;
    img.name = name;
    img.width = img.height = size;
    std::vector<uint16_t> level(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            level[static_cast<size_t>(y) * size + x] = texel(x, y);
    img.levels.push_back(level);
    for (int m = 1, s = size; m < mips; m++, s /= 2)
        img.levels.push_back(Halve(img.levels.back(), s));
    img.mipCount = mips;
    return img;
}

std::vector<uint8_t> Texture(const char *name, int size, int mips,
                             const std::function<uint16_t(int, int)> &texel) {
    return h3writers::WriteKgf(Image(name, size, mips, texel));
}

// Hue 0..1 to a full colour.
Rgb Hue(float h) {
    float r = std::clamp(std::abs(h * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f);
    float g = std::clamp(2.0f - std::abs(h * 6.0f - 2.0f), 0.0f, 1.0f);
    float b = std::clamp(2.0f - std::abs(h * 6.0f - 4.0f), 0.0f, 1.0f);
    return {r, g, b};
}

// An exit sign: green letters' bar on a dark plate, lit to `glow`.
uint16_t Sign(int x, int y, float glow) {
    if (x < 4 || y < 36 || x >= 124 || y >= 92) return Pixel({0.15f, 0.15f, 0.15f});
    bool letter = (y > 48 && y < 80) && ((x / 12) % 2 == 0) && x > 16 && x < 112;
    return letter ? Pixel({0.2f * glow, glow, 0.3f * glow}) : Pixel({0.05f, 0.08f, 0.05f});
}

std::vector<uint8_t> Wall128(const char *name, const std::function<uint16_t(int, int)> &texel) {
    return Texture(name, 128, 5, texel);
}

} // namespace

// Courses of grey-brown blocks, every other course shifted by half a block, with dark mortar lines.
std::vector<uint8_t> content_StoneWall() {
    return Wall128("stonewall.kgf", [](int x, int y) {
        int course = y / 32;
        int bx = (x + (course % 2) * 32) % 64;
        bool mortar = y % 32 < 2 || bx < 2;
        float grain = Grain(x, y, 1) * 0.15f + Grain(x / 4, y / 4, 2) * 0.1f;
        float shade = 0.45f + 0.08f * static_cast<float>((course * 3 + (x + (course % 2) * 32) / 64) % 3);
        if (mortar) return Pixel({0.18f, 0.17f, 0.15f});
        float v = shade + grain;
        return Pixel({v, v * 0.92f, v * 0.8f});
    });
}

// Riveted steel plates of 64 texels with raised diamond treads.
std::vector<uint8_t> content_MetalFloor() {
    return Wall128("floorplate.kgf", [](int x, int y) {
        int px = x % 64, py = y % 64;
        if (px < 1 || py < 1) return Pixel({0.1f, 0.1f, 0.12f});
        bool rivet = (px - 6) * (px - 6) + (py - 6) * (py - 6) < 6 ||
                     (px - 58) * (px - 58) + (py - 58) * (py - 58) < 6;
        bool tread = (std::abs((px % 16) - 8) + std::abs((py % 16) - 8)) < 3;
        float v = 0.42f + Grain(x, y, 3) * 0.08f + (tread ? 0.15f : 0.0f) + (rivet ? 0.25f : 0.0f);
        return Pixel({v * 0.9f, v * 0.95f, v});
    });
}

// Square acoustic tiles in a dark grid.
std::vector<uint8_t> content_CeilingPanel() {
    return Wall128("ceiling.kgf", [](int x, int y) {
        int px = x % 32, py = y % 32;
        if (px < 2 || py < 2) return Pixel({0.12f, 0.12f, 0.14f});
        float v = 0.55f + Grain(x, y, 4) * 0.1f - (Grain(x / 2, y / 2, 5) > 0.93f ? 0.2f : 0.0f);
        return Pixel({v, v, v * 1.05f});
    });
}

// A framed panel glowing warm white, brightest at its centre.
std::vector<uint8_t> content_LightPanel() {
    return Wall128("lightpanel.kgf", [](int x, int y) {
        if (x < 8 || y < 8 || x >= 120 || y >= 120) return Pixel({0.25f, 0.25f, 0.28f});
        float dx = (x - 64) / 56.0f, dy = (y - 64) / 56.0f;
        float glow = 1.0f - 0.35f * (dx * dx + dy * dy);
        return Pixel({glow, glow * 0.95f, glow * 0.8f});
    });
}

// The light panel shattered: its frame, a dark inside and a few bright shards.
std::vector<uint8_t> content_BrokenLight() {
    return Wall128("brokenlight.kgf", [](int x, int y) {
        if (x < 8 || y < 8 || x >= 120 || y >= 120) return Pixel({0.25f, 0.25f, 0.28f});
        bool crack = std::abs((x - 64) - (y - 64) / 2) < 2 || std::abs((y - 40) + (x - 70) / 3) < 2;
        float v = crack ? 0.7f : 0.08f + Grain(x, y, 6) * 0.06f;
        return Pixel({v, v * 0.95f, v * 0.85f});
    });
}

// Planks of a wooden crate with a darker cross brace.
std::vector<uint8_t> content_Crate() {
    return Wall128("crate.kgf", [](int x, int y) {
        bool frame = x < 8 || y < 8 || x >= 120 || y >= 120;
        bool brace = std::abs(x - y) < 6 || std::abs(x + y - 127) < 6;
        float plank = (y % 24 < 1) ? 0.6f : 1.0f;
        float v = (0.5f + Grain(x / 2, y, 7) * 0.12f) * plank * (frame || brace ? 0.7f : 1.0f);
        return Pixel({v, v * 0.72f, v * 0.42f});
    });
}

// A silvered pane, faintly streaked: the surface a mirror's reflection shows through.
std::vector<uint8_t> content_MirrorGlass() {
    return Wall128("mirror.kgf", [](int x, int y) {
        float streak = 0.06f * std::sin((x + y) * 0.09f) + 0.04f * Grain(x / 4, y, 11);
        return Pixel({0.72f + streak, 0.78f + streak, 0.86f + streak});
    });
}

// Brushed metal in 4-4-4-4: its alpha is where the surface shines, strongest along the brushing.
std::vector<uint8_t> content_ShinyMetal() {
    h3writers::KgfImage img;
    img.type = 121;
    img.name = "shiny.kgf";
    img.width = img.height = 128;
    std::vector<uint16_t> level(128 * 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float brush = 0.5f + 0.5f * std::sin(y * 0.8f + Grain(x / 8, y, 3) * 2.0f);
            int a = std::clamp(static_cast<int>((0.55f + 0.45f * brush) * 15 + 0.5f), 0, 15);
            int v = std::clamp(static_cast<int>((0.55f + 0.2f * brush) * 15 + 0.5f), 0, 15);
            level[static_cast<size_t>(y) * 128 + x] =
                static_cast<uint16_t>(a << 12 | v << 8 | v << 4 | (v + 1 > 15 ? 15 : v + 1));
        }
    img.levels.push_back(level);
    return h3writers::WriteKgf(img);
}

std::vector<uint8_t> content_LightFlare() {
    return Texture("lightflare.kgf", 64, 1, [](int x, int y) {
        float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d >= 1.0f) return Pixel({0, 0, 0}, false);
        float v = (1.0f - d) * (1.0f - d);
        return Pixel({v + 0.2f, v + 0.1f, v * 0.6f});
    });
}

// The sky as seen from below, the zenith at the centre: deep blue overhead, paler toward the rim, with
// drifting bands of thin cloud.
std::vector<uint8_t> content_NightSky() {
    return Wall128("nightsky.kgf", [](int x, int y) {
        float dx = (x - 63.5f) / 64.0f, dy = (y - 63.5f) / 64.0f;
        float d = std::min(std::sqrt(dx * dx + dy * dy), 1.0f);
        float cloud = std::clamp(std::sin(x * 0.11f + std::sin(y * 0.07f) * 2.0f) * 0.5f + 0.5f, 0.0f, 1.0f);
        cloud = cloud * cloud * (0.2f + 0.3f * Grain(x / 3, y / 3, 5));
        return Pixel({0.05f + 0.25f * d + cloud, 0.08f + 0.28f * d + cloud, 0.25f + 0.3f * d + cloud});
    });
}

// A pale moon with darker seas and rims of craters; clear outside its disc.
std::vector<uint8_t> content_Moon() {
    return Texture("moon.kgf", 64, 1, [](int x, int y) {
        float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d >= 1.0f) return Pixel({0, 0, 0}, false);
        float sea = std::sin(x * 0.21f) * std::cos(y * 0.17f) > 0.4f ? 0.18f : 0.0f;
        float v = 0.85f - sea - 0.1f * Grain(x, y, 9) - 0.25f * d * d;
        return Pixel({v, v, v * 0.95f});
    });
}

// Grass over earth, rough enough to show its tiling at a distance.
std::vector<uint8_t> content_Grass() {
    return Wall128("grass.kgf", [](int x, int y) {
        float g = Grain(x, y, 3) * 0.2f + Grain(x / 4, y / 4, 4) * 0.15f + Grain(x / 16, y / 16, 6) * 0.1f;
        bool earth = Grain(x / 8, y / 8, 7) > 0.85f;
        if (earth) return Pixel({0.35f + g, 0.27f + g, 0.15f + g * 0.5f});
        return Pixel({0.18f + g * 0.6f, 0.38f + g, 0.12f + g * 0.4f});
    });
}

std::vector<uint8_t> content_LaserImage() {
    return Texture("laser.kgf", 32, 1, [](int x, int y) {
        float dy = std::abs(y - 15.5f), dx = std::abs(x - 15.5f);
        if (dy > 3.0f || dx > 13.0f) return Pixel({0, 0, 0}, false);
        float v = 1.0f - dy / 3.5f;
        return Pixel({v * 0.4f, 1.0f, v * 0.4f});
    });
}

// The weapons' icon on the weapon monitors and in the inventory: a gun barrel over its mount, green on
// clear, as a full-size texture.
std::vector<uint8_t> content_WeaponIcon() {
    return Wall128("weaponicon.kgf", [](int x, int y) {
        float dy = std::abs(y - 63.5f), dx = std::abs(x - 63.5f);
        bool barrel = dy < 10.0f && dx < 52.0f;
        bool mount = y > 63 && y < 100 && std::abs(x - 40.0f) < 14.0f;
        if (!barrel && !mount) return Pixel({0, 0, 0}, false);
        float v = barrel ? 1.0f - dy / 12.0f : 0.6f;
        return Pixel({v * 0.3f, 0.4f + 0.6f * v, v * 0.3f});
    });
}

std::vector<uint8_t> content_MultiColor() {
    return Wall128("multicolor.kgf", [](int x, int y) {
        Rgb c = Hue(static_cast<float>((x + y / 2) % 128) / 128.0f);
        float v = 0.6f + 0.4f * static_cast<float>(y) / 127.0f;
        return Pixel({c.r * v, c.g * v, c.b * v});
    });
}

std::vector<uint8_t> content_Water() {
    return Wall128("water.kgf", [](int x, int y) {
        float wave = std::sin(x * 0.2f + std::sin(y * 0.15f) * 2.0f) * std::cos(y * 0.17f + x * 0.05f);
        float v = 0.3f + 0.15f * wave + Grain(x, y, 9) * 0.05f;
        return Pixel({v * 0.3f, v * 0.7f, v + 0.3f});
    });
}

std::vector<uint8_t> content_FreakyEye() {
    return Texture("FreakyEye.kgf", 32, 1, [](int x, int y) {
        float dx = (x - 15.5f) / 15.5f, dy = (y - 15.5f) / 9.0f;
        float d = dx * dx + dy * dy;
        if (d >= 1.0f) return Pixel({0, 0, 0}, false);
        float r = std::sqrt((x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f));
        if (r < 3.0f) return Pixel({0.02f, 0.02f, 0.02f});
        if (r < 7.0f) return Pixel({0.2f, 0.6f, 0.3f});
        return Pixel({0.95f, 0.9f, 0.85f});
    });
}

std::vector<uint8_t> content_FlickerClip() {
    h3writers::KafClip clip;
    const float glows[] = {1.0f, 0.7f, 0.35f, 0.7f};
    for (int f = 0; f < 4; f++) {
        float glow = glows[f];
        std::string name = "flicker" + std::to_string(f) + ".kgf";
        clip.frames.push_back(Image(name.c_str(), 128, 5, [glow](int x, int y) {
            if (x < 8 || y < 8 || x >= 120 || y >= 120) return Pixel({0.25f, 0.25f, 0.28f});
            bool stripe = ((x + y) / 16) % 2 == 0;
            return stripe ? Pixel({glow, glow * 0.6f, 0.05f}) : Pixel({0.1f, 0.1f, 0.1f});
        }));
    }
    return h3writers::WriteKaf(clip);
}

std::vector<uint8_t> content_SignFrame1() {
    return Wall128("sign1.kgf", [](int x, int y) { return Sign(x, y, 1.0f); });
}
std::vector<uint8_t> content_SignFrame2() {
    return Wall128("sign2.kgf", [](int x, int y) { return Sign(x, y, 0.6f); });
}
std::vector<uint8_t> content_SignFrame3() {
    return Wall128("sign3.kgf", [](int x, int y) { return Sign(x, y, 0.2f); });
}
std::vector<uint8_t> content_SignList() {
    return h3writers::WriteFrameList(
        {"; the exit sign blinks", "sign1.kgf", "sign2.kgf", "sign3.kgf", "sign2.kgf"});
}

} // namespace h3content

namespace h3content {

// The loading picture: a lit tunnel running into the distance, rings of rib lights closing on a bright
// far end.
std::vector<uint8_t> content_TunnelLoad() {
    return Texture("tunnelload.kgf", 512, 1, [](int x, int y) {
        float dx = (x - 256) / 256.0f, dy = (y - 230) / 256.0f;
        float r = std::sqrt(dx * dx + dy * dy) + 1e-3f;
        float depth = 0.12f / r;
        float ring = std::fmod(depth * 6.0f, 1.0f);
        float angle = std::atan2(dy, dx);
        float ribs = std::abs(std::sin(angle * 8.0f)) > 0.92f ? 0.25f : 0.0f;
        float fade = std::clamp(r * 1.6f, 0.0f, 1.0f);
        if (r < 0.06f) return Pixel({1.0f, 0.95f, 0.8f});
        float light = ring < 0.08f ? 0.9f : 0.0f;
        float v = (0.18f + ribs + Grain(x, y, 7) * 0.06f) * fade + light * (1.0f - fade * 0.5f);
        return Pixel({std::min(v * 0.85f, 1.0f), std::min(v * 0.9f, 1.0f), std::min(v, 1.0f)});
    });
}

// The emblem the jump transition grows and shrinks: a blue shield ring around a bright core on clear
// texels, so the view shows around it.
std::vector<uint8_t> content_ShieldBitmap() {
    return Texture("ShieldBitmap.kgf", 128, 1, [](int x, int y) -> uint16_t {
        float dx = (x - 63.5f) / 64.0f, dy = (y - 63.5f) / 64.0f;
        float r = std::sqrt(dx * dx + dy * dy);
        if (r > 0.98f) return 0;
        float ring = std::max(0.0f, 1.0f - std::abs(r - 0.82f) * 9.0f);
        float core = std::max(0.0f, 1.0f - r * 1.6f);
        float v = std::clamp(ring + core * 0.8f + 0.12f, 0.0f, 1.0f);
        return Pixel({v * 0.45f, v * 0.75f, std::min(1.0f, v * 1.1f + 0.1f)});
    });
}

// The mouse cursor: a white arrow outlined in black, its tip at (2, 2) where the mouse points; clear around.
std::vector<uint8_t> content_StdCursor() {
    return Texture("StdCursor.kgf", 32, 1, [](int x, int y) -> uint16_t {
        int row = y - 2, col = x - 2;
        if (row < 0 || row > 17 || col < 0) return 0;
        // The arrow widens by one column a row down to row 12, then narrows into the tail.
        int width = row <= 12 ? row + 1 : (col >= 4 && col <= 6 ? 8 : 0);
        bool inside = row <= 12 ? col < width : (col >= 4 && col < 4 + 3 && row <= 17);
        if (!inside) return 0;
        bool edge =
            col == 0 || col == width - 1 || row == 12 || (row > 12 && (col == 4 || col == 6 || row == 17));
        return edge ? Pixel({0, 0, 0}) : Pixel({1, 1, 1});
    });
}

} // namespace h3content
