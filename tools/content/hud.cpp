#include "content/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "writers/kafwriter.h"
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
    return Picture(Left ? "hudlockl" : "hudlockr", 64, 64, [](int x, int y) {
        y -= 16;
        int u = Left ? x : 63 - x;
        int dy = std::abs(y - 16);
        float d = std::fabs(static_cast<float>(u) - (20.0f + static_cast<float>(dy)));
        if (u > 56) return uint16_t{0};
        return Stroke(Red, d, 3.0f);
    });
}

std::vector<uint8_t> Icon() {
    // The frame the weapon icons sit in: a thin green box.
    return Picture("hudicon", 64, 64, [](int x, int y) {
        bool edge = x < 2 || x > 61 || y < 2 || y > 61;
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
    return Picture(Left ? "hudantigravl" : "hudantigravr", 64, 64, [](int x, int y) {
        y -= 16;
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

// A ring of the shield gauge: full at 0, a growing gap cut from the top as the shields fall.
template <int Index> std::vector<uint8_t> ShieldRing() {
    return Picture("shieldring", 128, 128, [](int x, int y) {
        float dx = static_cast<float>(x) - 63.5f, dy = static_cast<float>(y) - 63.5f;
        float r = std::hypot(dx, dy);
        if (r < 44 || r > 60) return uint16_t{0};
        // The angle from the top, 0..1 around the ring.
        float a = std::atan2(dx, -dy) / 6.2831853f;
        if (a < 0) a += 1;
        float gap = 0.1f * Index;
        if (a < gap || a > 1 - gap) return uint16_t{0};
        float k = 1.0f - std::fabs(r - 52) / 10.0f;
        Rgb c = Index < 3 ? Rgb{0.2f, 0.6f + 0.4f * k, 1.0f} : Rgb{1.0f, 0.5f * k, 0.1f};
        return Texel(c);
    });
}

std::vector<uint8_t> ShipImage() {
    // The ship seen from above: a hull, swept wings and the canopy.
    return Picture("hudship", 64, 64, [](int x, int y) {
        float fx = static_cast<float>(x) - 31.5f, fy = static_cast<float>(y);
        bool hull = std::fabs(fx) < 5 + fy * 0.05f && fy > 6 && fy < 58;
        bool wing = fy > 30 && fy < 50 && std::fabs(fx) < (fy - 26) * 1.3f;
        bool canopy = std::fabs(fx) < 3 && fy > 14 && fy < 24;
        if (canopy) return Texel({0.6f, 0.9f, 1.0f});
        if (hull || wing) return Texel({0.3f, 0.85f, 0.4f});
        return uint16_t{0};
    });
}

// The bars are square pictures, as every back end can hold them; the HUD file's scales give them their
// shape.
std::vector<uint8_t> EnergyBar() {
    // A tall bar of rungs, bright blue at the top to violet at the bottom.
    return Picture("hudenergy", 128, 128, [](int x, int y) {
        if (x < 24 || x > 103 || y % 8 == 7) return uint16_t{0};
        float t = static_cast<float>(y) / 127.0f;
        return Texel({0.3f + 0.4f * t, 0.6f - 0.3f * t, 1.0f});
    });
}

std::vector<uint8_t> BurnerBar() {
    return Picture("hudburn", 128, 128, [](int x, int y) {
        if (y < 32 || y > 95 || x % 8 == 7) return uint16_t{0};
        float t = static_cast<float>(x) / 127.0f;
        return Texel({1.0f, 0.4f + 0.5f * t, 0.1f});
    });
}

std::vector<uint8_t> InvulnerablePulse() {
    return Picture("shieldinv", 64, 64, [](int x, int y) {
        float r = std::hypot(static_cast<float>(x) - 31.5f, static_cast<float>(y) - 31.5f);
        return Stroke({1.0f, 0.9f, 0.3f}, std::fabs(r - 28), 3.0f);
    });
}

h3writers::KofSubobject CockpitPart(const char *name, int parent, Vector3 offset, const char *props = "") {
    h3writers::KofSubobject s;
    s.name = name;
    s.parent = parent;
    s.offset = offset;
    s.props = props;
    return s;
}

// A monitor: a screen facing the pilot (the model's +z faces the eye), mapped 0..1.
h3writers::KofSubobject Monitor(int number, Vector3 at, float halfWidth, float halfHeight) {
    char props[16];
    std::snprintf(props, sizeof props, "$monitor%02d", number);
    h3writers::KofSubobject s = CockpitPart(props, 0, at, props);
    h3writers::KofAddQuad(s, {0, 0, 0}, halfWidth, halfHeight, 1);
    return s;
}

// A weapon's monitor, whose text and small view start at its first corner. The model is drawn turned
// round, so its +x is the pilot's left: the face starts at the pilot's top left with u = 0 and runs
// clockwise as he sees it.
h3writers::KofSubobject WeaponMonitor(int number, Vector3 at, float halfWidth, float halfHeight) {
    char props[16];
    std::snprintf(props, sizeof props, "$monitor%02d", number);
    h3writers::KofSubobject s = CockpitPart(props, 0, at, props);
    h3writers::KofAddPlate(s, {0, 0, 0}, {-halfWidth, 0, 0}, {0, halfHeight, 0}, {0, 0, 1}, 1);
    return s;
}

} // namespace

h3writers::KofModel content_CockpitModelDesc() {
    h3writers::KofModel m;
    m.version = 1900;
    m.textures = {"Metal floor", "Ceiling panel", "Glass window"};
    // The dashboard: the model's forward is the pilot's backward (it is drawn turned round), so what is in
    // front of the eye lies at negative z and the pilot's left at positive x.
    h3writers::KofSubobject dash = CockpitPart("dashboard", -1, {0, 0, 0});
    h3writers::KofAddBox(dash, {-2.6f, -2.2f, -3.4f}, {2.6f, -0.7f, -3.05f}, 0); // the panel under the view
    h3writers::KofAddBox(dash, {2.3f, -2.2f, -3.4f}, {2.9f, 2.0f, -1.0f}, 0);    // the left strut
    h3writers::KofAddBox(dash, {-2.9f, -2.2f, -3.4f}, {-2.3f, 2.0f, -1.0f}, 0);  // the right strut
    h3writers::KofAddBox(dash, {-2.9f, 1.7f, -3.4f}, {2.9f, 2.2f, -1.0f}, 0);    // the canopy frame
    // The frame rises into place while the cockpit opens: three keys over its two seconds.
    dash.posKeys = {{0, {0, -3.0f, 0}}, {0, {0, -1.2f, 0}}, {0, {0, 0, 0}}};
    dash.rotKeys = {{0, {0, 0, 1}, 0}, {0, {0, 0, 1}, 0}, {0, {0, 0, 1}, 0}};
    m.subobjects.push_back(dash);
    // The monitors on the panel, facing the eye, in the lower part of the view. At this depth the cockpit's
    // view reaches about 1.68 to either side and 1.26 down: every monitor lies whole within it, the weapons'
    // texts too. The ship stands between the energy bars with the shield ring above it and the afterburner
    // below, so none covers another.
    constexpr float Z = -3.0f;
    m.subobjects.push_back(WeaponMonitor(1, {1.2f, -1.0f, Z}, 0.45f, 0.2f));  // primary, on the left
    m.subobjects.push_back(Monitor(2, {0.0f, -0.95f, Z}, 0.17f, 0.17f));      // the ship
    m.subobjects.push_back(WeaponMonitor(3, {-1.2f, -1.0f, Z}, 0.45f, 0.2f)); // secondary, on the right
    m.subobjects.push_back(Monitor(4, {0.55f, -0.98f, Z}, 0.09f, 0.24f));     // energy, left
    m.subobjects.push_back(Monitor(5, {-0.55f, -0.98f, Z}, 0.09f, 0.24f));    // energy, right
    m.subobjects.push_back(Monitor(6, {0.0f, -0.58f, Z}, 0.18f, 0.18f));      // the shield ring
    m.subobjects.push_back(Monitor(7, {0.0f, -1.18f, Z}, 0.36f, 0.05f));      // the afterburner
    // The eye sits at the model's origin.
    h3writers::KofSubobject viewer = CockpitPart("$viewer", 0, {0, 0, 0}, "$viewer");
    m.subobjects.push_back(viewer);
    // The canopy glass, drawn over the gauges.
    h3writers::KofSubobject glass = CockpitPart("$layer", 0, {0, 0, 0}, "$layer");
    h3writers::KofAddQuad(glass, {0, 1.6f, -2.5f}, 2.3f, 0.1f, 2);
    m.subobjects.push_back(glass);
    return m;
}

std::vector<uint8_t> content_CockpitModel() {
    return h3writers::WriteKof(content_CockpitModelDesc());
}

h3writers::HudFileDesc content_CockpitInfoDesc() {
    h3writers::HudFileDesc f;
    f.cockpitModel = "cockpit.kof";
    for (int i = 0; i < 5; i++)
        f.shieldImages[i] = "shieldring0" + std::to_string(i + 1) + ".kgf";
    f.shipImage = "hudship.kgf";
    f.afterburnImage = "hudburn.kgf";
    f.energyImage = "hudenergy.kgf";
    f.invulnerableImage = "shieldinv.kgf";
    f.fullHudFile = "hud.inf";
    f.reticlePrefix = "ret";
    // In the cockpit the monitors show the gauges: the HUD keeps the inventory, the warnings and the
    // countermeasures.
    h3writers::HudItemDesc inventory;
    inventory.type = 6;
    inventory.pos = h3writers::HudPoint{520, 60};
    f.items.push_back(inventory);
    h3writers::HudItemDesc warnings;
    warnings.type = 8;
    warnings.pos = h3writers::HudPoint{280, 100};
    warnings.rgb = 0xFF4030;
    f.items.push_back(warnings);
    h3writers::HudItemDesc counter;
    counter.type = 11;
    counter.pos = h3writers::HudPoint{520, 40};
    counter.rgb = 0xFFC040;
    f.items.push_back(counter);
    return f;
}

std::vector<uint8_t> content_CockpitInfo() {
    return h3writers::hud_Write(content_CockpitInfoDesc());
}

const std::vector<NamedImage> &content_CockpitImages() {
    static const std::vector<NamedImage> images = {
        {"shieldring01.kgf", ShieldRing<0>},  {"shieldring02.kgf", ShieldRing<1>},
        {"shieldring03.kgf", ShieldRing<2>},  {"shieldring04.kgf", ShieldRing<3>},
        {"shieldring05.kgf", ShieldRing<4>},  {"hudship.kgf", ShipImage},
        {"hudburn.kgf", BurnerBar},           {"hudenergy.kgf", EnergyBar},
        {"shieldinv.kgf", InvulnerablePulse},
    };
    return images;
}

std::vector<uint8_t> content_StaticClip() {
    h3writers::KafClip clip;
    clip.frame_time = 0.0625f;
    for (int f = 0; f < 4; f++) {
        h3writers::KgfImage img;
        img.type = 122;
        img.name = "static" + std::to_string(f);
        img.width = img.height = 128;
        std::vector<uint16_t> level(128 * 128);
        uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(f + 1);
        for (uint16_t &p : level) {
            seed = seed * 1664525u + 1013904223u;
            float v = static_cast<float>(seed >> 24) / 255.0f;
            p = Texel({v, v, v});
        }
        img.levels.push_back(level);
        clip.frames.push_back(img);
    }
    return h3writers::WriteKaf(clip);
}

std::vector<uint8_t> content_ScorchMark() {
    // A soft dark blot: drawn multiplied over the wall, white leaves the wall as it is. Its stored name is
    // its file's: a game texture's picture is read again by that name after a level frees it.
    return Picture("scorch.kgf", 128, 128, [](int x, int y) {
        float r = std::hypot(static_cast<float>(x) - 63.5f, static_cast<float>(y) - 63.5f) / 63.5f;
        float k = std::clamp(r * r, 0.15f, 1.0f);
        return Texel({k, k * 0.95f, k * 0.9f});
    });
}

h3writers::HudFileDesc content_HudDesc() {
    h3writers::HudFileDesc f;
    f.reticlePrefix = "ret";
    f.reticleOffset = h3writers::HudPoint{0, 0};
    f.extra.push_back(
        "@ The full HUD of the sample ship: the gauges and weapons along the bottom, energy beside "
        "the reticle, the ship and the inventory on the right.");
    // Shields: the ring at the bottom left, its number at the ring's top right.
    auto shields = Item(3, 4, 338, 8, 396);
    shields.alpha = 208;
    f.items.push_back(shields);
    // Energy: the bars either side of the reticle, the number below it.
    auto energy = Item(4, 302, 318, 8, 410);
    energy.posA = h3writers::HudPoint{-92, -108};
    energy.posB = h3writers::HudPoint{128, -108};
    energy.grscale = std::make_pair(0.125f, 0.5f);
    f.items.push_back(energy);
    auto burner = Item(5, 296, 392, 8, 424);
    burner.posA = h3writers::HudPoint{-24, 18};
    burner.grscale = std::make_pair(0.5f, 0.125f);
    f.items.push_back(burner);
    // The weapons either side of the afterburner, each name beside its icon. The icon picture is twice as
    // high as the icon frame is wide, so half the height scale draws it square.
    auto primary = Item(1, 150, 428, 8, 438);
    primary.grscale = std::make_pair(0.75f, 0.375f);
    primary.sat = 1;
    f.items.push_back(primary);
    auto secondary = Item(2, 470, 428, 520, 452);
    secondary.grscale = std::make_pair(0.75f, 0.375f);
    secondary.sat = 1;
    f.items.push_back(secondary);
    // The inventory lists down from above the ship, which leaves room for its texts on the right edge.
    auto inventory = Item(6, 490, 150, 490, 150);
    inventory.textrgb = 0x40FF60;
    f.items.push_back(inventory);
    auto ship = Item(7, 540, 300, 540, 270);
    f.items.push_back(ship);
    auto warnings = Item(8, 280, 120, 270, 140);
    warnings.rgb = 0xFF4030;
    warnings.textrgb = 0xFF4030;
    f.items.push_back(warnings);
    auto counter = Item(11, 540, 404, 520, 420);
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
