/*
 * Draws each effect image from a formula that maps a position, and for clips an age t, to one
 * 16-bit texel. Functions such as Explosion, Ring and Star return such formulas; Kgf samples one
 * into a single picture, and Kaf samples one once per frame into a clip. content_WithEffectImages
 * only lists the names with their builder functions, so nothing is drawn until a builder is
 * called. The noise depends on fixed seeds alone, so a rebuild draws the same pictures.
 */
#include "content/effects.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "writers/kafwriter.h"
#include "writers/kgfwriter.h"

namespace h3content {

namespace {

// Components may leave 0..1 while colours are mixed; Lit clamps them at the end.
struct Rgb {
    float r, g, b;
};

// A texel of light: its colour scaled by the coverage; clear where there is almost none.
uint16_t Lit(Rgb c, float coverage) {
    // A clear texel is 0 as a whole, while a covered black one is 0x8000 and still drawn. Coverage
    // has no bits of its own: it only darkens the colour.
    if (coverage < 0.04f) return 0;
    auto five = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f); };
    // One drawn bit, then five bits each of red, green and blue. {1.0, 0.55, 0.15} at full
    // coverage gives 31, 17 and 5, which pack to 0xFE25.
    return static_cast<uint16_t>(0x8000 | five(c.r * coverage) << 10 | five(c.g * coverage) << 5 |
                                 five(c.b * coverage));
}

// A hash of the grid point and seed, giving 0..1 with both ends possible. The arithmetic is
// unsigned, so it wraps in a defined way and negative coordinates work too.
float Grain(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth noise: grain at a coarse grid, blended between its corners.
float Noise(float x, float y, int seed) {
    // floor rather than a plain cast, which rounds towards zero: x = -0.5 must fall in cell -1
    // with fx = 0.5, or the cells on either side of zero would not join up.
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = x - ix, fy = y - iy;
    // Eases the blend so that its slope is zero at the grid lines, which hides the cell edges:
    // 0.25 becomes about 0.16, and 0.5 stays 0.5.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = Grain(ix, iy, seed), b = Grain(ix + 1, iy, seed), c = Grain(ix, iy + 1, seed),
          d = Grain(ix + 1, iy + 1, seed);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// Three layers of ever finer noise. The weights add up to 1, so the result stays within 0..1. A
// seed also uses the two after it.
float Turbulence(float x, float y, int seed) {
    return 0.5f * Noise(x, y, seed) + 0.3f * Noise(x * 2, y * 2, seed + 1) +
           0.2f * Noise(x * 4, y * 4, seed + 2);
}

using Shader = std::function<uint16_t(float u, float v)>;

// u and v run from -1 to 1 across the image.
h3writers::KgfImage Picture(const std::string &name, int size, const Shader &shade) {
    h3writers::KgfImage img;
    img.type = 122;
    img.name = name;
    img.width = img.height = size;
    std::vector<uint16_t> level(static_cast<size_t>(size) * size);
    // Samples are taken at texel centres: at size 64, u runs from -0.984 to 0.984. With an even
    // size no sample falls on the exact centre, where an angle would have no meaning. Row 0 is v
    // near -1.
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            level[static_cast<size_t>(y) * size + x] =
                shade((x + 0.5f) / size * 2 - 1, (y + 0.5f) / size * 2 - 1);
    img.levels.push_back(level);
    return img;
}

std::vector<uint8_t> Kgf(const std::string &name, int size, const Shader &shade) {
    return h3writers::WriteKgf(Picture(name, size, shade));
}

std::vector<uint8_t> Kaf(const std::string &stem, int size, int frames, float frameTime,
                         const std::function<uint16_t(float, float, float)> &shade) {
    h3writers::KafClip clip;
    clip.frame_time = frameTime;
    for (int f = 0; f < frames; f++) {
        // The first frame has t = 0 and the last t = 1, so eight frames step by 1/7. A single
        // frame gets t = 0 instead of a division by zero.
        float t = frames > 1 ? static_cast<float>(f) / (frames - 1) : 0;
        clip.frames.push_back(Picture(stem + std::to_string(f) + ".kgf", size,
                                      [&](float u, float v) { return shade(u, v, t); }));
    }
    return h3writers::WriteKaf(clip);
}

// Fire from white through yellow and orange to a dark red as the heat falls.
Rgb Heat(float h) {
    // The channels fade at different rates, blue first: heat 1 gives {1, 1, 0.9}, 0.5 gives the
    // orange {1, 0.55, 0}, and 0.2 a dark red near {0.44, 0.01, 0}.
    h = std::clamp(h, 0.0f, 1.0f);
    return {std::min(1.0f, h * 2.2f), std::clamp(h * 1.8f - 0.35f, 0.0f, 1.0f),
            std::clamp(h * 2.5f - 1.6f, 0.0f, 1.0f)};
}

// A fireball at age t (0..1): a hot turbulent core that swells, cools and breaks up into smoke.
std::function<uint16_t(float, float, float)> Explosion(int seed, float cool, Rgb smoke) {
    return [=](float u, float v, float t) {
        float r = std::sqrt(u * u + v * v);
        // The square root makes the ball swell fast and then slow down: half the growth from 0.35
        // to 0.95 is over by t = 0.25.
        float radius = 0.35f + 0.6f * std::sqrt(t);
        // Moving the sample point with t makes the flames churn from frame to frame instead of
        // only growing.
        float swirl = Turbulence(u * 3 + t * 2, v * 3 - t, seed);
        float edge = radius * (0.75f + 0.35f * swirl);
        // The cast matters: the lambda's return type is deduced, and a plain 0 would be an int, at
        // odds with the uint16_t from Lit.
        if (r >= edge) return uint16_t(0);
        float inner = 1 - r / edge;
        // A larger cool puts the fire out sooner. With 0.5 half of the heat is left in the last
        // frame, with 1.0 none.
        float heat = (inner * 1.3f + swirl * 0.4f) * (1 - t * cool);
        float cover = std::min(1.0f, inner * 3) * (1 - t * 0.6f);
        Rgb fire = Heat(heat);
        // Smoke mixes in only after t = 0.3 / 1.4, about 0.21, and least where it is still hot. In
        // a clip of eight frames the first two are pure fire.
        float k = std::clamp(t * 1.4f - 0.3f, 0.0f, 1.0f) * (1 - heat);
        Rgb c{fire.r * (1 - k) + smoke.r * k, fire.g * (1 - k) + smoke.g * k, fire.b * (1 - k) + smoke.b * k};
        return Lit(c, cover);
    };
}

std::function<uint16_t(float, float, float)> Smoke(int seed, float shade) {
    return [=](float u, float v, float t) {
        float r = std::sqrt(u * u + v * v);
        float billow = Turbulence(u * 2.5f + t, v * 2.5f + t * 1.5f, seed);
        // The size does not depend on t, unlike the fireball's: the puff keeps its reach of 0.55
        // to 0.9 and only its billows drift.
        float edge = 0.55f + 0.35f * billow;
        if (r >= edge) return uint16_t(0);
        float cover = (1 - r / edge) * (0.6f + 0.4f * billow);
        float g = shade * (0.6f + 0.5f * billow);
        return Lit({g, g, g * 1.05f}, std::min(1.0f, cover * 1.8f));
    };
}

// A soft ring of light between two radii.
Shader Ring(Rgb c, float inner, float outer) {
    return [=](float u, float v) {
        float r = std::sqrt(u * u + v * v);
        if (r < inner || r > outer) return uint16_t(0);
        // Brightness peaks midway and falls evenly to nothing at both radii, which therefore must
        // differ. For 0.55 to 0.98 the peak is at 0.765, and r = 0.65 gets about 0.47 before the
        // flicker.
        float mid = (inner + outer) / 2, half = (outer - inner) / 2;
        float k = 1 - std::abs(r - mid) / half;
        float flicker = 0.8f + 0.2f * Noise(std::atan2(v, u) * 6, r * 4, 3);
        return Lit(c, k * flicker);
    };
}

// A round glow, brightest at the centre.
Shader Ball(Rgb c, float falloff) {
    return [=](float u, float v) {
        float r = std::sqrt(u * u + v * v);
        if (r >= 1) return uint16_t(0);
        // A higher falloff gives a tighter ball: at r = 0.5, falloff 2 leaves 0.25 and falloff 3
        // leaves 0.125. With 3, Lit's cutoff clears everything beyond about r = 0.66.
        float k = std::pow(1 - r, falloff);
        return Lit(
            {std::min(1.0f, c.r + k * 0.5f), std::min(1.0f, c.g + k * 0.5f), std::min(1.0f, c.b + k * 0.5f)},
            k);
    };
}

// A glow crossed by thin rays.
Shader Star(Rgb c, int rays, float rayWidth) {
    return [=](float u, float v) {
        float r = std::sqrt(u * u + v * v);
        if (r >= 1) return uint16_t(0);
        // |cos| peaks once every half turn of a, so halving the product yields exactly as many
        // rays as asked: 8 rays take a through four full turns.
        float a = std::atan2(v, u) * rays / 2;
        // A smaller rayWidth means a higher power and thinner rays: 0.1 gives the power 10. abs is
        // needed because a negative base with a fractional power gives NaN.
        float ray = std::pow(std::abs(std::cos(a)), 1 / rayWidth) * (1 - r);
        float core = std::pow(std::max(0.0f, 1 - r * 2.5f), 2);
        return Lit(c, std::min(1.0f, core + ray));
    };
}

// A jagged bolt down the image with a glow about it.
Shader Bolt(int seed) {
    return [=](float u, float v) {
        // A coarse wander of up to 0.3 either way plus a finer jag of up to 0.15, so the bolt's
        // centre stays within 0.45 of the middle.
        float centre = 0.6f * (Noise(v * 3 + 10, 0, seed) - 0.5f) + 0.3f * (Noise(v * 9, 1, seed) - 0.5f);
        float d = std::abs(u - centre);
        float core = std::max(0.0f, 1 - d / 0.05f);
        float glow = std::max(0.0f, 1 - d / 0.3f) * 0.5f;
        float fade = 1 - std::abs(v) * 0.5f;
        return Lit({0.7f + core * 0.3f, 0.8f + core * 0.2f, 1.0f},
                   std::min(1.0f, (core + glow * glow) * fade));
    };
}

} // namespace

// Takes the list by value and returns it with the effects appended after the items already there;
// names are not checked for duplicates.
std::vector<Item> content_WithEffectImages(std::vector<Item> items) {
    // make is a plain function pointer, so the builder lambdas below must not capture anything;
    // their settings are written as constants inside them.
    auto add = [&items](const char *name, const char *purpose, std::vector<uint8_t> (*make)()) {
        items.push_back(Item{name, Place::H3Hog, purpose, make});
    };
    add("ExplosionAA.kaf", "a fireball swelling and cooling to smoke", [] {
        return Kaf("explaa", 64, 8, 0.1f, Explosion(11, 0.8f, {0.25f, 0.22f, 0.2f}));
    });
    add("ExplosionBB.kaf", "a small bright fireball", [] {
        return Kaf("explbb", 64, 8, 0.1f, Explosion(12, 0.9f, {0.3f, 0.25f, 0.2f}));
    });
    add("explosionCC.kaf", "a ragged fireball", [] {
        return Kaf("explcc", 64, 8, 0.1f, Explosion(13, 0.7f, {0.2f, 0.18f, 0.16f}));
    });
    add("explosionDD.kaf", "a fireball with thick smoke", [] {
        return Kaf("expldd", 64, 8, 0.1f, Explosion(14, 0.6f, {0.12f, 0.1f, 0.1f}));
    });
    add("ExplosionE.kaf", "the big explosion", [] {
        return Kaf("exple", 64, 10, 0.09f, Explosion(15, 0.75f, {0.2f, 0.18f, 0.16f}));
    });
    add("ExplosionFF.kaf", "a building's explosion", [] {
        return Kaf("explff", 64, 8, 0.12f, Explosion(16, 0.5f, {0.18f, 0.15f, 0.12f}));
    });
    add("explosionG.kaf", "a small flash of fire", [] {
        return Kaf("explg", 64, 6, 0.15f, Explosion(17, 1.0f, {0.3f, 0.3f, 0.3f}));
    });
    add("smokepuff.kaf", "a grey puff of smoke",
        [] { return Kaf("smokepuff", 64, 6, 0.12f, Smoke(21, 0.55f)); });
    add("black_smoke.kaf", "black smoke billowing",
        [] { return Kaf("blacksmoke", 64, 6, 0.12f, Smoke(22, 0.12f)); });
    add("warp.kaf", "a blue swirl of light", [] {
        return Kaf("warp", 128, 6, 0.15f, [](float u, float v, float t) {
            float r = std::sqrt(u * u + v * v);
            if (r >= 1) return uint16_t(0);
            // The r term bends the arms into a spiral, and t turns them once round, so the last
            // frame matches the first. |sin(2a)| below gives four arms.
            float a = std::atan2(v, u) + r * 6 - t * 6.28f;
            float arm = std::pow(std::abs(std::sin(a * 2)), 3.0f);
            return Lit({0.3f + 0.7f * arm * (1 - r), 0.5f + 0.5f * arm, 1.0f}, (1 - r) * (0.4f + 0.6f * arm));
        });
    });
    add("explosion.kaf", "a tiny explosion", [] {
        return Kaf("explsmall", 32, 6, 0.12f, Explosion(18, 0.9f, {0.3f, 0.25f, 0.2f}));
    });
    add("NapalmFire.kaf", "licking napalm flames", [] {
        return Kaf("napalm", 32, 6, 0.1f, [](float u, float v, float t) {
            // Tongues of flame, wide at the foot (v = 1) and licking up to points.
            float lick = Turbulence(u * 3, v * 2 + t * 4, 31);
            // About 0.9 wide at the foot and 0.15 at the top, give or take 0.125 for the flicker.
            // That can shrink to 0.025, hence the floor of 0.05 in the division below.
            float width = 0.15f + 0.75f * (v + 1) / 2 + 0.25f * (lick - 0.5f);
            float shape = 1 - std::abs(u) / std::max(width, 0.05f) - (1 - (v + 1) / 2) * 0.4f * lick;
            if (shape <= 0) return uint16_t(0);
            return Lit(Heat(shape * 0.8f + (v + 1) * 0.25f), std::min(1.0f, shape * 2.5f));
        });
    });
    add("lg.kaf", "a crackling electric glow", [] {
        return Kaf("lg", 64, 6, 0.08f, [](float u, float v, float t) {
            float r = std::sqrt(u * u + v * v);
            if (r >= 1) return uint16_t(0);
            // Cubing keeps only the peaks of the noise, so arcs stand out: 0.5 becomes 0.375 after
            // scaling, while 0.7 already passes 1.
            float arc = std::pow(Turbulence(std::atan2(v, u) * 3 + t * 20, r * 5, 41), 3.0f) * 3;
            float k = std::min(1.0f, std::pow(1 - r, 2.0f) + arc * (1 - r));
            return Lit({0.5f + 0.5f * k, 0.7f + 0.3f * k, 1.0f}, k);
        });
    });
    // A cool above 1 takes the heat to zero before the end, at about t = 0.83, so the last two of
    // the eight frames hold only the near-black smoke.
    add("ExplosionBlkShrk.kaf", "a dark shock of an explosion", [] {
        return Kaf("blkshrk", 64, 8, 0.1f, Explosion(19, 1.2f, {0.05f, 0.05f, 0.08f}));
    });

    add("BlastRingOrange.kgf", "the orange blast ring", [] {
        return Kgf("BlastRingOrange.kgf", 64, Ring({1.0f, 0.55f, 0.15f}, 0.55f, 0.98f));
    });
    add("explosionblast2.kgf", "the flash at a blast ring's centre", [] {
        return Kgf("explosionblast2.kgf", 128, Star({1.0f, 0.85f, 0.6f}, 8, 0.15f));
    });
    add("Hotspark.kgf", "a hot yellow spark", [] {
        return Kgf("Hotspark.kgf", 64, Ball({1.0f, 0.7f, 0.2f}, 3));
    });
    add("Coolspark.kgf", "a cool white-blue spark", [] {
        return Kgf("Coolspark.kgf", 64, Ball({0.6f, 0.75f, 1.0f}, 3));
    });
    add("muzzleflash.kgf", "a gun's muzzle flash", [] {
        return Kgf("muzzleflash.kgf", 64, Star({1.0f, 0.8f, 0.4f}, 6, 0.3f));
    });
    add("shiphit.kgf", "the shimmer of a hit on a ship's shield", [] {
        return Kgf("shiphit.kgf", 128, Ring({0.5f, 0.8f, 1.0f}, 0.2f, 1.0f));
    });
    add("BlastRingBlue.kgf", "the blue blast ring", [] {
        return Kgf("BlastRingBlue.kgf", 64, Ring({0.35f, 0.6f, 1.0f}, 0.55f, 0.98f));
    });
    add("LightningOriginA.kgf", "a bolt of sky lightning",
        [] { return Kgf("LightningOriginA.kgf", 64, Bolt(51)); });
    add("LightningOriginB.kgf", "another bolt of sky lightning",
        [] { return Kgf("LightningOriginB.kgf", 64, Bolt(52)); });
    add("Raindrop.kgf", "a falling streak of rain", [] {
        return Kgf("Raindrop.kgf", 32, [](float u, float v) {
            // At 32 texels across, only the four middle columns fall within 0.12 of the centre
            // line. The streak dims towards both ends.
            float k = std::max(0.0f, 1 - std::abs(u) / 0.12f) * (1 - std::abs(v) * 0.8f);
            return Lit({0.7f, 0.8f, 0.95f}, k);
        });
    });
    add("Puddle.kgf", "the ripple of a raindrop in a puddle", [] {
        return Kgf("Puddle.kgf", 32, Ring({0.6f, 0.7f, 0.85f}, 0.6f, 0.95f));
    });
    add("InvulnerabilityHit.kgf", "the flare of a hit on an invulnerable ship", [] {
        return Kgf("InvulnerabilityHit.kgf", 128, Star({1.0f, 0.9f, 0.5f}, 12, 0.2f));
    });
    add("StarFlare6.kgf", "a six-pointed flare of a glowing face", [] {
        return Kgf("StarFlare6.kgf", 128, Star({1.0f, 0.95f, 0.8f}, 6, 0.12f));
    });
    add("HeadlightFlare.kgf", "the flare of a headlight", [] {
        return Kgf("HeadlightFlare.kgf", 128, Ball({0.9f, 0.9f, 0.8f}, 2));
    });
    add("StarFlare.kgf", "a four-pointed flare", [] {
        return Kgf("StarFlare.kgf", 128, Star({0.9f, 0.95f, 1.0f}, 4, 0.1f));
    });
    add("SunFlare.kgf", "the flare of the sun and of lightning strikes", [] {
        return Kgf("SunFlare.kgf", 128, Star({1.0f, 0.95f, 0.75f}, 16, 0.25f));
    });
    add("Whiteball.kgf", "a soft white ball: snow and glows", [] {
        return Kgf("Whiteball.kgf", 32, Ball({0.8f, 0.8f, 0.8f}, 1.5f));
    });
    add("Rocklette1.kgf", "a tumbling chip of rock", [] {
        return Kgf("Rocklette1.kgf", 32, [](float u, float v) {
            // The noise varies only with the angle here, so it makes the outline lumpy, between
            // 0.7 and 0.95 from the centre.
            float edge = 0.7f + 0.25f * Noise(std::atan2(v, u) * 2 + 5, 0, 61);
            float r = std::sqrt(u * u + v * v);
            if (r >= edge) return uint16_t(0);
            // The last term shades the chip as if lit from the corner where u and v are both -1.
            // Coverage is always 1, so even dark texels stay opaque.
            float g = 0.35f + 0.3f * Turbulence(u * 4, v * 4, 62) - 0.15f * (u + v);
            return Lit({g, g * 0.9f, g * 0.8f}, 1);
        });
    });
    add("Rocklette2.kgf", "another chip of rock", [] {
        return Kgf("Rocklette2.kgf", 32, [](float u, float v) {
            float edge = 0.6f + 0.3f * Noise(std::atan2(v, u) * 2 + 9, 0, 63);
            float r = std::sqrt(u * u + v * v);
            if (r >= edge) return uint16_t(0);
            // Here the light comes from the corner with u = -1 and v = 1, so the two chips differ
            // in shading as well as shape.
            float g = 0.3f + 0.3f * Turbulence(u * 5, v * 5, 64) - 0.12f * (u - v);
            return Lit({g * 0.95f, g * 0.85f, g * 0.75f}, 1);
        });
    });
    return items;
}

} // namespace h3content
