#include "core/math/fixangle.h"

#include <cmath>
#include <ctime>

#include "core/errors/error.h"

// The cosine reads the sine table a quarter turn (64 entries) further on; the entries past 255 let
// both the cosine and the interpolation run without wrapping.
namespace {
float sinTable[321];
uint16_t asinTable[257];
uint16_t acosTable[257];

// The angle of one table step, 2π/256, with π as 3.141592654: every stored orientation was computed
// against these values, so they are kept rather than replaced by a more exact π.
constexpr double kStep = 0.024543692609375;
constexpr double kTurnsPerRadian = 0.15915494307111402;

float interpolate(const float *table, Angle16 a) {
    int i = a >> 8;
    int f = a & 0xFF;
    return table[i] + (table[i + 1] - table[i]) * static_cast<float>(f) * 0.00390625f;
}

// Shared steps of the arcsine and arccosine; |x| < 1 here.
int lookupInverse(const uint16_t *table, float ax) {
    int v = static_cast<int>(ax * 65536.0f);
    int i = v >> 8;
    int f = v & 0xFF;
    return table[i] + (((table[i + 1] - table[i]) * f) >> 8);
}
} // namespace

void angle_InitTables() {
    for (int i = 0; i < 321; i++)
        sinTable[i] = static_cast<float>(std::sin(i * kStep));
    for (int j = 0; j < 256; j++) {
        double x = j / 256.0;
        asinTable[j] = static_cast<uint16_t>(std::asin(x) * kTurnsPerRadian * 65536.0);
        acosTable[j] = static_cast<uint16_t>(std::acos(x) * kTurnsPerRadian * 65536.0);
    }
    asinTable[256] = asinTable[255];
    acosTable[256] = acosTable[255];
    rnd_Seed(static_cast<int>(std::time(nullptr)));
}

float angle_Sin(Angle16 a) {
    return interpolate(sinTable, a);
}

float angle_Cos(Angle16 a) {
    return interpolate(sinTable + 64, a);
}

void angle_SinCos(Angle16 a, float *sine, float *cosine) {
    if (sine) *sine = angle_Sin(a);
    if (cosine) *cosine = angle_Cos(a);
}

Angle16 angle_Asin(float x) {
    float ax = std::fabs(x);
    // Written as "not below 1" so that a NaN or a huge value never reaches the integer conversion.
    if (!(ax < 1.0f)) return x > 0 ? 0x4000 : 0xC000;
    int r = lookupInverse(asinTable, ax);
    return static_cast<Angle16>(x < 0 ? 0x10000 - r : r);
}

Angle16 angle_Acos(float x) {
    float ax = std::fabs(x);
    if (!(ax < 1.0f)) return x > 0 ? 0 : 0x8000;
    int r = lookupInverse(acosTable, ax);
    return static_cast<Angle16>(x < 0 ? 0x8000 - r : r);
}

Angle16 angle_Atan2(float c, float s) {
    float m = std::sqrt(c * c + s * s);
    if (m == 0) return 0;
    if (std::fabs(c) > std::fabs(s)) {
        int r = angle_Asin(s / m);
        return static_cast<Angle16>(c < 0 ? 0x8000 - r : r);
    }
    int r = angle_Acos(c / m);
    return static_cast<Angle16>(s < 0 ? -r : r);
}
