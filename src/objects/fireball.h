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

struct Object;
struct Vector3;
// A fireball effect of the row id at pos; the effect index or -1.
// TODO: fireball objects, blasts and lightning come with fireballs; these make the effect and keep what
// they were given.
int fireball_Spawn(const Vector3 *pos, int id, int room, int parent);
// Fireball 6 or 1 at random.
int fireball_RandomSmallExplosion();
// The area damage of the weapon's impact values.
void fireball_StartBlast(Object *weapon, int parentHandle);
void fireball_CreateLightningObject(const Vector3 *pos, int room, float a, float b, int parentHandle);
// What the blast and the lightning were last given, for the tests.
extern int FireballBlastCount;
extern int FireballLightningCount;
