// Procedural textures: fire drawn into a fading heat field, and water rippling over the texture's own
// image. The texture table owns one record per procedural texture; the particles of all fire textures
// share one pool.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

constexpr int PROC_SIZE = 128;
constexpr int MAX_PROC_ELEMENTS = 8000;
constexpr int MAX_PROC_PARTICLES = 8000;

// One element of a procedural texture's list: what it draws and where.
struct ProcElement {
    uint8_t type;
    uint8_t frequency; // act only every n-th frame; 0 every frame
    uint8_t speed;
    uint8_t unused;
    uint8_t size;
    uint8_t x1, y1, x2, y2;
};

enum ProcBufferKind : uint8_t { PROC_BUFFER_NONE = 0, PROC_BUFFER_FIRE = 1, PROC_BUFFER_WATER = 2 };

struct ProceduralTexture {
    int16_t first_particle; // head of the texture's live particles; -1 none
    void *field_a;          // the current field: bytes for fire, int16 for water
    void *field_b;          // the next field
    BitmapHandle bitmap;    // the output
    uint16_t palette[256];
    ProcElement *elements;
    uint16_t num_elements;
    uint8_t buffer_kind;
    uint8_t heat;
    uint8_t thickness;
    uint8_t light;
    float last_update_time;
    float eval_time;
    float osc_time;
    uint8_t osc_value;
    int32_t last_update_frame;
    // Set when a light falls on a face of the texture: the next water update stamps the eye.
    bool eye_request;
};

struct ProcParticle {
    uint8_t type;
    int32_t dx, dy; // 16.16 texels per update
    uint8_t life;
    uint8_t speed;
    uint8_t value;
    int32_t x, y; // 16.16
    int16_t prev, next;
};

extern ProcParticle ProcParticles[MAX_PROC_PARTICLES];
extern int Num_proc_particles;
// The palette every new procedural texture starts with.
extern uint16_t ProcDefaultPalette[256];
// The water-light tables: a 1-5-5-5 colour lit at level j is high[j][colour >> 8] + low[j][colour & 0xFF].
extern uint16_t ProcWaterLightHigh[64][256];
extern uint8_t ProcWaterLightLow[64][256];
// "FreakyEye.kgf", stamped into water where light falls; -1 when missing.
extern BitmapHandle ProcEyeBitmap;

// Loads the eye picture, empties the particle pool, starts the generator and builds the tables.
void proc_Init();
// The procedural generator's next value, 0..0x7FFF.
int proc_Rand();

// Particles ---------------------------------------------------------------------------------------------
// -1 when all are in use.
int proc_AllocParticle();
void proc_FreeParticle(int index);
// Puts the particle at the head of the texture's list.
void proc_LinkParticle(ProceduralTexture *p, int index);
// Unlinks it and frees it.
void proc_KillParticle(ProceduralTexture *p, int index);
void proc_KillAllParticles(ProceduralTexture *p);

// Drawing into a fire field -----------------------------------------------------------------------------
void proc_DrawLine(uint8_t *field, int x1, int y1, int x2, int y2, int value);
void proc_DrawBolt(uint8_t *field, int x1, int y1, int x2, int y2, int value, const ProcElement &element);

// Updates -----------------------------------------------------------------------------------------------
// Nothing unless the texture's output is 128 texels wide; water for water textures, else fire.
void proc_UpdateTexture(int texture);
void proc_UpdateFire(int texture);
void proc_UpdateWater(int texture);
