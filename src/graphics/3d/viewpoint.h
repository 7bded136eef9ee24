// The transformed point shared by the 3D library, the renderer front end and every back end, and the
// clip codes that say on which side of each clipping plane a point lies.
#pragma once

#include <cstdint>

using ClipCodes = uint8_t;

enum : ClipCodes {
    OUT_LEFT = 0x01,       // x < -z
    OUT_RIGHT = 0x02,      // x > z
    OUT_BELOW = 0x04,      // y < -z
    OUT_ABOVE = 0x08,      // y > z
    OUT_FAR = 0x10,        // z beyond the far distance
    OUT_USER_PLANE = 0x20, // behind the user clip plane by more than 0.005
    OUT_BEHIND = 0x80,     // z < 0; always comes with OUT_LEFT or OUT_RIGHT
};

// Point flags.
enum : uint8_t {
    VP_SCREEN_DONE = 0x01, // screen x and y are computed
    VP_POOLED = 0x04,      // a temporary point of the clip pool
    VP_TEXCOORD = 0x08,    // u, v valid
    VP_INTENSITY = 0x10,   // the light level in the first colour channel is valid
    VP_COLOR = 0x20,       // red, green, blue and alpha valid
    VP_TEXCOORD2 = 0x40,   // lightmap u, v valid
};

struct ViewPoint {
    float sx, sy; // screen position, set by the projection
    ClipCodes codes;
    uint8_t flags;
    float x, y, z; // position in the scaled view space
    float u, v;
    float lu, lv;     // lightmap coordinates
    float r, g, b, a; // colour; in intensity mode r is the light level
};

// The OR of a polygon's point codes (the planes it must be clipped against) and their AND, started from
// 0xFF (non-zero: every point is outside one plane).
struct ClipCodePair {
    ClipCodes or_codes;
    ClipCodes and_codes;
};
