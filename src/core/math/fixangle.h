// 16-bit angles and the small tables their sines, cosines and inverses come from.
#pragma once

#include <cstdint>

// 65,536 units per turn; arithmetic wraps, so -0x4000 is 0xC000.
using Angle16 = uint16_t;

struct AngleSet {
    Angle16 p; // pitch
    Angle16 h; // heading
    Angle16 b; // bank
};

// Builds the sine, arcsine and arccosine tables and seeds the random generator with the time.
// Start-up calls it once, before any orientation is computed.
void angle_InitTables();

float angle_Sin(Angle16 a);
float angle_Cos(Angle16 a);
// Either output may be null.
void angle_SinCos(Angle16 a, float *sine, float *cosine);
Angle16 angle_Asin(float x);
Angle16 angle_Acos(float x);
// The angle whose cosine has the sign and proportion of c and whose sine those of s (c first).
Angle16 angle_Atan2(float c, float s);
