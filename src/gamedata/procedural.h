// Procedural textures: fire drawn into a fading heat field, and water rippling over the texture's own
// image. The texture table owns one record per procedural texture.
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
};

// The palette every new procedural texture starts with.
extern uint16_t ProcDefaultPalette[256];

// Loads the eye picture, empties the particle pool and builds the palette and light tables.
void proc_Init();
