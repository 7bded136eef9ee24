#include "content/hud.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "writers/kgfwriter.h"

namespace h3content {

namespace {

struct Rgb {
    float r, g, b;
};

// 1-5-5-5 with the top bit set for a drawn texel; clear texels are 0.
uint16_t Texel(Rgb c) {
    auto five = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f); };
    return static_cast<uint16_t>(0x8000 | five(c.r) << 10 | five(c.g) << 5 | five(c.b));
}

std::vector<uint8_t> Picture(const char *name, int w, int h, const std::function<uint16_t(int, int)> &texel) {
    h3writers::KgfImage img;
    img.type = 122;
    img.name = name;
    img.width = w;
    img.height = h;
    std::vector<uint16_t> level(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            level[static_cast<size_t>(y) * w + x] = texel(x, y);
    img.levels.push_back(level);
    return h3writers::WriteKgf(img);
}

const Rgb Green{0.25f, 1.0f, 0.35f};
const Rgb DimGreen{0.1f, 0.45f, 0.15f};
const Rgb Red{1.0f, 0.2f, 0.15f};
const Rgb Blue{0.3f, 0.6f, 1.0f};

// Brighter along the middle of a stroke: the glow of a HUD line.
uint16_t Stroke(Rgb c, float distance, float halfWidth) {
    if (distance > halfWidth) return 0;
    float k = 1.0f - 0.5f * distance / halfWidth;
    return Texel({c.r * k, c.g * k, c.b * k});
}

// A reticle part: a bracket, a tick or a pip on a 32 × 32 field.
enum class Mark {
    CentreDot,
    LeftBracket,
    RightBracket,
    LowPip,
    LeftTick,
    RightTick,
    LowLeftTick,
    LowRightTick
};

uint16_t MarkTexel(Mark m, Rgb c, int x, int y) {
    float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
    switch (m) {
    case Mark::CentreDot: {
        // A small open ring at the very centre of the view.
        float d = std::fabs(std::hypot(fx - 16, fy - 16) - 4.0f);
        return Stroke(c, d, 1.0f);
    }
    case Mark::LeftBracket:
    case Mark::RightBracket: {
        // An arc of the circle about the view's centre, on the part's far side.
        float cx = m == Mark::LeftBracket ? 32.0f : 0.0f;
        float r = std::hypot(fx - cx, fy - 16);
        bool side = std::fabs(fy - 16) < 12;
        return side ? Stroke(c, std::fabs(r - 22.0f), 1.2f) : 0;
    }
    case Mark::LowPip: {
        float d = std::hypot(fx - 16, fy - 8);
        return d < 2.5f ? Texel(c) : 0;
    }
    case Mark::LeftTick:
    case Mark::RightTick: {
        float x0 = m == Mark::LeftTick ? 18.0f : 14.0f;
        bool on = std::fabs(fy - 16) < 1.2f && std::fabs(fx - x0) < 6.0f;
        return on ? Stroke(c, std::fabs(fy - 16), 1.2f) : 0;
    }
    case Mark::LowLeftTick:
    case Mark::LowRightTick: {
        // A short slanted line below the centre.
        float t = m == Mark::LowLeftTick ? (fx - 26) : (6 - fx);
        float d = std::fabs(fy - 4 - 0.6f * t) / 1.17f;
        bool inside = t > -8 && t < 0 && fy < 12;
        return inside ? Stroke(c, d, 1.1f) : 0;
    }
    }
    return 0;
}

template <Mark M, bool Lit> std::vector<uint8_t> ReticleImage() {
    Rgb c = Lit ? Green : DimGreen;
    return Picture("reticle", 32, 32, [c](int x, int y) { return MarkTexel(M, c, x, y); });
}

// The secondary parts are the primary's, in amber.
template <Mark M, bool Lit> std::vector<uint8_t> SecondaryImage() {
    Rgb c = Lit ? Rgb{1.0f, 0.75f, 0.2f} : Rgb{0.45f, 0.32f, 0.08f};
    return Picture("reticle", 32, 32, [c](int x, int y) { return MarkTexel(M, c, x, y); });
}

// The gun pips of the outer guns: a short bar at the side.
template <bool Left> std::vector<uint8_t> GunImage() {
    return Picture(Left ? "ret_lgun" : "ret_rgun", 32, 32, [](int x, int y) {
        int x0 = Left ? 2 : 27;
        return (x >= x0 && x < x0 + 3 && y > 10 && y < 22) ? Texel(Green) : uint16_t{0};
    });
}

std::vector<uint8_t> Arrow() {
    return Picture("hudarrow", 32, 32, [](int x, int y) {
        // A right-pointing triangle.
        int dy = std::abs(y - 16);
        return (x >= 6 && x < 26 && dy <= (26 - x) * 3 / 5) ? Texel(Green) : uint16_t{0};
    });
}

// The two halves of the lock warning: a red chevron pointing in from each side.
template <bool Left> std::vector<uint8_t> Lock() {
    return Picture(Left ? "hudlockl" : "hudlockr", 64, 32, [](int x, int y) {
        int u = Left ? x : 63 - x;
        int dy = std::abs(y - 16);
        float d = std::fabs(static_cast<float>(u) - (20.0f + static_cast<float>(dy)));
        if (u > 56) return uint16_t{0};
        return Stroke(Red, d, 3.0f);
    });
}

std::vector<uint8_t> Icon() {
    // The frame the weapon icons sit in: a thin green box.
    return Picture("hudicon", 64, 32, [](int x, int y) {
        bool edge = x < 2 || x > 61 || y < 2 || y > 29;
        return edge ? Texel(DimGreen) : uint16_t{0};
    });
}

std::vector<uint8_t> Dot() {
    return Picture("huddot", 32, 32, [](int x, int y) {
        float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f);
        if (d > 14) return uint16_t{0};
        float k = 1.0f - 0.4f * d / 14.0f;
        return Texel({Red.r * k, Red.g * k, Red.b * k});
    });
}

// The antigravity warning: blue chevrons pointing up, the left and the right half.
template <bool Left> std::vector<uint8_t> AntiGrav() {
    return Picture(Left ? "hudantigravl" : "hudantigravr", 64, 32, [](int x, int y) {
        int u = Left ? 63 - x : x;
        for (int k = 0; k < 2; k++) {
            float line = 8.0f + 12.0f * static_cast<float>(k) + static_cast<float>(u) * 0.3f;
            if (std::fabs(static_cast<float>(y) - line) < 2.0f && u < 56) return Texel(Blue);
        }
        return uint16_t{0};
    });
}

h3writers::HudItemDesc Item(int type, int x, int y, int tx, int ty) {
    h3writers::HudItemDesc d;
    d.type = type;
    d.pos = h3writers::HudPoint{x, y};
    d.textpos = h3writers::HudPoint{tx, ty};
    return d;
}

} // namespace

h3writers::HudFileDesc content_HudDesc() {
    h3writers::HudFileDesc f;
    f.reticlePrefix = "ret";
    f.reticleOffset = h3writers::HudPoint{0, 0};
    f.extra.push_back(
        "@ The full HUD of the sample ship: readouts at the corners, energy beside the reticle.");
    // Shields: the number and the ring at the bottom left.
    auto shields = Item(3, 4, 326, 8, 396);
    shields.alpha = 208;
    f.items.push_back(shields);
    // Energy: the bars either side of the reticle, the number below it.
    auto energy = Item(4, 302, 318, 8, 410);
    energy.posA = h3writers::HudPoint{-92, -108};
    energy.posB = h3writers::HudPoint{128, -108};
    f.items.push_back(energy);
    auto burner = Item(5, 296, 392, 8, 424);
    burner.posA = h3writers::HudPoint{-24, 18};
    f.items.push_back(burner);
    auto primary = Item(1, 8, 444, 8, 438);
    primary.sat = 1;
    f.items.push_back(primary);
    auto secondary = Item(2, 520, 444, 520, 452);
    secondary.sat = 1;
    f.items.push_back(secondary);
    auto inventory = Item(6, 520, 300, 520, 300);
    inventory.textrgb = 0x40FF60;
    f.items.push_back(inventory);
    auto ship = Item(7, 560, 320, 540, 270);
    f.items.push_back(ship);
    auto warnings = Item(8, 280, 120, 270, 140);
    warnings.rgb = 0xFF4030;
    warnings.textrgb = 0xFF4030;
    f.items.push_back(warnings);
    auto counter = Item(11, 520, 420, 520, 420);
    counter.rgb = 0xFFC040;
    f.items.push_back(counter);
    return f;
}

std::vector<uint8_t> content_HudFile() {
    return h3writers::hud_Write(content_HudDesc());
}

const std::vector<NamedImage> &content_HudImages() {
    static const std::vector<NamedImage> images = {
        {"hudarrow.kgf", Arrow},
        {"hudlockl.kgf", Lock<true>},
        {"hudlockr.kgf", Lock<false>},
        {"hudicon.kgf", Icon},
        {"huddot.kgf", Dot},
        {"hudantigravl.kgf", AntiGrav<true>},
        {"hudantigravr.kgf", AntiGrav<false>},
        {"ret_pr0a.kgf", ReticleImage<Mark::CentreDot, true>},
        {"ret_pr0b.kgf", ReticleImage<Mark::CentreDot, false>},
        {"ret_pr13a.kgf", ReticleImage<Mark::LeftBracket, true>},
        {"ret_pr1b.kgf", ReticleImage<Mark::LeftBracket, false>},
        {"ret_pr3b.kgf", ReticleImage<Mark::LeftTick, false>},
        {"ret_pr24a.kgf", ReticleImage<Mark::RightBracket, true>},
        {"ret_pr2b.kgf", ReticleImage<Mark::RightBracket, false>},
        {"ret_pr4b.kgf", ReticleImage<Mark::RightTick, false>},
        {"ret_pr5a.kgf", ReticleImage<Mark::LowPip, true>},
        {"ret_pr5b.kgf", ReticleImage<Mark::LowPip, false>},
        {"ret_se0a.kgf", SecondaryImage<Mark::LowPip, true>},
        {"ret_se0b.kgf", SecondaryImage<Mark::LowPip, false>},
        {"ret_se1a.kgf", SecondaryImage<Mark::LowLeftTick, true>},
        {"ret_se1b.kgf", SecondaryImage<Mark::LowLeftTick, false>},
        {"ret_se2a.kgf", SecondaryImage<Mark::LowRightTick, true>},
        {"ret_se2b.kgf", SecondaryImage<Mark::LowRightTick, false>},
        {"ret_se3a.kgf", SecondaryImage<Mark::LeftTick, true>},
        {"ret_se3b.kgf", SecondaryImage<Mark::LeftTick, false>},
        {"ret_se4a.kgf", SecondaryImage<Mark::RightTick, true>},
        {"ret_se4b.kgf", SecondaryImage<Mark::RightTick, false>},
        {"ret_lguna.kgf", GunImage<true>},
        {"ret_rguna.kgf", GunImage<false>},
    };
    return images;
}

} // namespace h3content
