// The fireball and effect image table.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

constexpr int NUM_FIREBALLS = 52;

// A row of the built-in table of explosion, smoke and spark images; the row is a fireball object's id.
struct FireballInfo {
    char name[35];
    // 0 explosion, 1 smoke, 2 other, 4 spark.
    uint8_t type;
    // 1 = 128, 2 = 64, 3 = 32 texels square.
    uint8_t size_class;
    float lifetime;
    float size;
    // The row's bitmap or clip once loaded; 0 before.
    int16_t bitmap;
};

extern FireballInfo Fireballs[NUM_FIREBALLS];

// TODO: loading the images comes with fireballs.
void InitFireballs();

// The image of model glows and thruster trails, "thrustball.kgf"; the error bitmap when it is missing.
BitmapHandle fireball_GlowImage();
