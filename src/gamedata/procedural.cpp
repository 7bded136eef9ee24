/*
 * Animates square fire and water textures on the CPU. Each texture owns two fields: an update
 * changes the first, derives the second from it and swaps them, so the fields carry the state from
 * frame to frame. Fire fades its field, lets its elements draw bolts or spawn particles, moves the
 * particles, then blurs the result and colours it through a palette. Water adds bumps to a height
 * field, shows the texture's picture displaced by the slopes and advances the waves. Particles
 * come from one pool shared by all textures, and proc_Init must run first, since it fills the pool
 * and the tables.
 */
#include "gamedata/procedural.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/ddio/timer.h"
#include "core/gamestate.h"
#include "core/math/fixangle.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"

// A slot is either on FreeStack or linked into the list of one texture through prev and next,
// which hold indices and end with -1.
ProcParticle ProcParticles[MAX_PROC_PARTICLES];
int Num_proc_particles = 0;
uint16_t ProcDefaultPalette[256];
// Lighting tables for a 1555 colour split into its two bytes: the high one holds red and the upper
// two bits of green, the low one the other three bits of green and blue. Two lookups of 256
// entries replace one table of 32,768 per level.
uint16_t ProcWaterLightHigh[64][256];
uint8_t ProcWaterLightLow[64][256];
BitmapHandle ProcEyeBitmap = -1;

namespace {

// Wraps a coordinate by a bitwise and, which also works for negatives: with 128 texels, -1 becomes
// 127. This needs PROC_SIZE to be a power of two.
constexpr int Mask = PROC_SIZE - 1;
constexpr int Texels = PROC_SIZE * PROC_SIZE;
constexpr int One = 65536; // 1.0 in 16.16

// State of proc_Rand alone. proc_Init resets it, so the same calls in the same order give the same
// numbers again.
uint32_t RandState = 1;
int16_t FreeStack[MAX_PROC_PARTICLES];
int FreeTop = 0; // entries of FreeStack in use

// Black to blue over the low values, then through pink to white over the high ones.
void BuildDefaultPalette() {
    for (int i = 0; i < 128; i++) {
        float f = static_cast<float>(i) / 127.0f;
        ProcDefaultPalette[i] =
            static_cast<uint16_t>(0x8000 | static_cast<int>(16 * f) << 5 | static_cast<int>(31 * f));
    }
    // The halves meet without a step: entry 127 ends at green 16 and blue 31, and entry 128 starts
    // with exactly those and red 0.
    for (int k = 0; k < 128; k++) {
        float f = static_cast<float>(k) / 127.0f;
        ProcDefaultPalette[128 + k] = static_cast<uint16_t>(0x8000 | static_cast<int>(31 * f) << 10 |
                                                            static_cast<int>(16 + 15 * f) << 5 | 31);
    }
}

// Level 0 is black, 32 the colour as it is, 63 white.
void BuildWaterLight() {
    for (int j = 0; j < 64; j++) {
        float c = static_cast<float>(j) / 63.0f;
        // s scales the colour up to full over the lower half of the levels, d adds white over the
        // upper half. At level 32 s is 1 and d about 0.016, which adds less than one unit to a
        // channel and is lost in the truncation, so the colour stays exact.
        float s = std::min(2.0f * c, 1.0f);
        float d = std::max(2.0f * (c - 0.5f), 0.0f);
        for (int h = 0; h < 256; h++) {
            int r = h >> 2, g = h & 3;
            int red = static_cast<int>(std::min(static_cast<float>(r) * s + 31.0f * d, 31.0f));
            // Green is shared by the tables: at most 24 here and at most 7 in the low table. Their
            // sum never passes 31, so adding two entries cannot carry into red.
            int green = static_cast<int>(std::min(8.0f * static_cast<float>(g) * s + 24.0f * d, 24.0f));
            ProcWaterLightHigh[j][h] = static_cast<uint16_t>(0x8000 | red << 10 | green << 5);
        }
        for (int l = 0; l < 256; l++) {
            int g = l >> 5, b = l & 31;
            int green = static_cast<int>(std::min(static_cast<float>(g) * s + 7.0f * d, 7.0f));
            int blue = static_cast<int>(std::min(static_cast<float>(b) * s + 31.0f * d, 31.0f));
            ProcWaterLightLow[j][l] = static_cast<uint8_t>(green << 5 | blue);
        }
    }
}

// Makes the two fields of a buffer kind, zeroed, giving back those of another kind.
void MakeFields(ProceduralTexture *p, uint8_t kind, int texelBytes) {
    // Fields of the right kind keep their contents, which are the state of the animation. Only a
    // change between fire and water starts again from zero.
    if (p->buffer_kind == kind) return;
    if (p->field_a) mem_free(p->field_a);
    if (p->field_b) mem_free(p->field_b);
    p->field_a = mem_malloc(Texels * texelBytes);
    p->field_b = mem_malloc(Texels * texelBytes);
    std::memset(p->field_a, 0, Texels * texelBytes);
    std::memset(p->field_b, 0, Texels * texelBytes);
    p->buffer_kind = kind;
}

// A frequency of 0 means every frame; testing it first also avoids a modulo by zero.
bool Due(int frequency, int frame) {
    return frequency == 0 || frame % frequency == 0;
}

int32_t Fixed(double v) {
    return static_cast<int32_t>(v * One);
}

// A new particle of the element at (x, y) in 16.16; false when the pool is full.
bool Spawn(ProceduralTexture *p, const ProcElement &e, int32_t x, int32_t y, int32_t dx, int32_t dy, int life,
           bool elementSpeed) {
    int index = proc_AllocParticle();
    // With the pool exhausted the particle is simply dropped; the elements ignore the result and
    // try again when they next run.
    if (index < 0) return false;
    ProcParticle &q = ProcParticles[index];
    q.type = e.type;
    // The value is the brightness stamped into the field and falls by one per update. Lives given
    // in this file are at most 39, so life runs out long before the brightness does.
    q.value = 254;
    q.speed = elementSpeed ? e.speed : 0;
    q.x = x;
    q.y = y;
    q.dx = dx;
    q.dy = dy;
    q.life = static_cast<uint8_t>(life);
    proc_LinkParticle(p, index);
    return true;
}

// Types 1 and 2 draw straight into the field, the others spawn particles that MoveParticles stamps
// later in the same update. The element is passed by reference because type 7 moves it for good.
void RunFireElement(ProceduralTexture *p, uint8_t *a, ProcElement &e, int index) {
    const int32_t x = e.x1 * One, y = e.y1 * One;
    switch (e.type) {
    case 1:
        proc_DrawBolt(a, e.x1, e.y1, e.x2, e.y2, 254, e);
        break;
    case 2: {
        // The reach of the bolt is half the scaled size: 255 gives 128, then 64 texels.
        int length = static_cast<int>(static_cast<float>(static_cast<int>(e.size / 255.0f * 128.0f)) / 2.0f);
        // The 15 random bits doubled cover the whole 65,536-unit circle in even steps.
        Angle16 angle = static_cast<Angle16>(proc_Rand() << 1);
        int ex = static_cast<int>(e.x1 + length * angle_Cos(angle));
        int ey = static_cast<int>(e.y1 + length * angle_Sin(angle));
        proc_DrawBolt(a, e.x1, e.y1, ex, ey, 254, e);
        break;
    }
    case 4:
    case 5:
    case 7: {
        if (e.type == 7) {
            // The source wanders by a small random step at each run. Its 8-bit coordinates may
            // wrap, which does not show: 256 is a multiple of the field's 128 texels, so leaving
            // at 255 and entering at 0 are neighbours on the field as well.
            e.x1 = static_cast<uint8_t>(e.x1 + (rnd_Next() % 5) - 2);
            e.y1 = static_cast<uint8_t>(e.y1 + (rnd_Next() % 5) - 2);
        }
        int count = e.type == 4 ? proc_Rand() % 7 : (proc_Rand() % 4) + 1;
        for (int n = 0; n < count; n++)
            Spawn(p, e, e.x1 * One, e.y1 * One, 0, 0, proc_Rand() % 10 + 15, true);
        break;
    }
    case 6: {
        // From 1 step a frame at speed 0 to 6 at speed 255.
        int turn = static_cast<int>(e.speed / 255.0f * 5.0f + 1.0f);
        // 64 steps of 1,024 units make a full circle. The index keeps several such elements apart:
        // 60 steps modulo 64 is 4 back, so at one step a frame each trails the one before it by
        // 22.5 degrees.
        Angle16 angle = static_cast<Angle16>((((FrameCount + 60 * index) * turn) % 64) * 1024);
        // The particle starts on a circle of radius size and leaves outward at one texel an
        // update. Steer does not touch this type, so its path stays straight.
        float c = angle_Cos(angle), s = angle_Sin(angle);
        Spawn(p, e, Fixed(e.x1 + e.size * c), Fixed(e.y1 + e.size * s), static_cast<int32_t>(One * c),
              static_cast<int32_t>(One * s), proc_Rand() % 10 + 15, true);
        break;
    }
    case 8:
    case 9: {
        int count = (proc_Rand() % 4) + 1;
        // Sideways speed runs from -50 to 49 times this: about a quarter texel an update for type
        // 8, about 0.6 for type 9.
        double spread = e.type == 8 ? 0.005 : 0.0125;
        for (int n = 0; n < count; n++) {
            int32_t dx = Fixed(((proc_Rand() % 100) - 50) * spread);
            int32_t dy;
            int life;
            // One particle in ten goes toward lower rows, slowly and for only 3 to 8 updates; the
            // rest go toward higher rows and last 15 to 24.
            if (proc_Rand() % 10 == 0) {
                dy = Fixed(-(proc_Rand() % 100) * 0.0033333);
                life = proc_Rand() % 6 + 3;
            } else {
                dy = e.type == 8 ? Fixed((proc_Rand() % 100) * 0.02) : One;
                life = proc_Rand() % 10 + 15;
            }
            Spawn(p, e, x, y, dx, dy, life, true);
        }
        break;
    }
    case 10:
    case 11: {
        int count = (proc_Rand() % 2) + 1;
        for (int n = 0; n < count; n++) {
            int32_t sx = (e.x1 + (rnd_Next() % 5) - 2) * One;
            int32_t sy = (e.y1 + (rnd_Next() % 5) - 2) * One;
            int32_t dy = Fixed(-(proc_Rand() % 100) * 0.0033333);
            Spawn(p, e, sx, sy, e.type == 10 ? One : -One, dy, proc_Rand() % 15 + 25, false);
        }
        break;
    }
    default:
        break;
    }
}

// The speed change of a particle before it moves.
void Steer(ProcParticle &q) {
    // Types 4, 5 and 7 get a new random velocity at every update, and types 10 and 11 have theirs
    // adjusted. All others keep the velocity they were spawned with.
    switch (q.type) {
    case 4:
    case 5:
    case 7: {
        // Step size in whole texels, from 1 at speed 0 to 3 at speed 255.
        int f = static_cast<int>(q.speed / 255.0f * 2.0f + 1.0f);
        q.dx = ((proc_Rand() % 3) - 1) * f * One;
        // Type 4 draws -2 to 0 and so never moves toward higher rows; types 5 and 7 draw -1 to 1
        // and hover.
        q.dy = ((proc_Rand() % 3) - (q.type == 4 ? 2 : 1)) * f * One;
        break;
    }
    case 10:
    case 11:
        // Each update eases the fountain's spray back toward the fall: sideways speed fades, the fall
        // speed grows up to 2 texels an update.
        if (q.type == 10 ? q.dx >= One : q.dx < 0) {
            int32_t ease = Fixed((rnd_Next() % 100) * 0.0005);
            q.dx += q.type == 10 ? -ease : ease;
        }
        if (q.dy < 2 * One) q.dy += Fixed((rnd_Next() % 100) * 0.001);
        break;
    default:
        break;
    }
}

void MoveParticles(ProceduralTexture *p, uint8_t *a) {
    for (int i = p->first_particle; i != -1;) {
        ProcParticle &q = ProcParticles[i];
        // Read before the particle can go back to the pool, where its links no longer belong to
        // this list.
        int next = q.next;
        // Stamped before it moves, so a new particle shows at its starting place. A life of 15
        // gives 15 stamps. Positions may run outside the field; only this index is wrapped.
        a[((q.y >> 16) & Mask) * PROC_SIZE + ((q.x >> 16) & Mask)] = q.value;
        if (--q.life == 0 || --q.value == 0) {
            proc_KillParticle(p, i);
        } else {
            Steer(q);
            q.x += q.dx;
            q.y += q.dy;
        }
        i = next;
    }
}

// Adds height to the cells closer to the centre than r. Unlike the other drawing here it clips
// instead of wrapping, and it leaves the outermost rows and columns alone. A radius of 0 does
// nothing, so the division by r below never meets zero; a radius of 1 touches just the centre
// cell.
void Blob(int16_t *a, int x, int y, int r, int height, bool soft) {
    for (int dy = -r; dy < r; dy++) {
        int row = y + dy;
        if (row < 1 || row > PROC_SIZE - 2) continue;
        for (int dx = -r; dx < r; dx++) {
            int col = x + dx;
            if (col < 1 || col > PROC_SIZE - 2) continue;
            int d2 = dx * dx + dy * dy;
            if (d2 >= r * r) continue;
            int add = height;
            if (soft) {
                Angle16 angle =
                    static_cast<Angle16>(static_cast<int>(1024.0f * std::sqrt(static_cast<float>(d2)) / r));
                add = static_cast<int>(angle_Cos(angle) * height) / 8;
            }
            int16_t &cell = a[row * PROC_SIZE + col];
            cell = static_cast<int16_t>(cell + add);
        }
    }
}

// A drop of rain or a big drop somewhere around the element: its size, then its height (a draw to test
// against 0 and a fresh one for the value), then where it falls.
void Drop(int16_t *a, const ProcElement &e, int sizeRange, int sizeBase, int heightRange) {
    int size = (rnd_Next() % sizeRange) + sizeBase;
    int height = 0;
    if ((rnd_Next() % heightRange) + e.speed - heightRange / 2 >= 0)
        height = (rnd_Next() % heightRange) + e.speed - heightRange / 2;
    int x = e.x1, y = e.y1;
    // With size 0 the drop falls on the element itself, and the modulo by zero is avoided.
    if (e.size > 0) {
        x = static_cast<uint8_t>(e.x1 + (rnd_Next() % (2 * e.size)) - e.size);
        y = static_cast<uint8_t>(e.y1 + (rnd_Next() % (2 * e.size)) - e.size);
    }
    Blob(a, x, y, size, static_cast<uint8_t>(height), false);
}

// Only downhill slopes toward the right and lower neighbours shift the picture, one texel per 8
// units of height: a cell at 40 beside one at 16 shows the texel 3 columns to the right.
void DrawWaterPlain(const int16_t *a, const uint16_t *image, uint16_t *out) {
    for (int i = 0; i < PROC_SIZE; i++) {
        for (int j = 0; j < PROC_SIZE; j++) {
            int h = a[i * PROC_SIZE + j];
            int ex = std::max(0, h - a[i * PROC_SIZE + ((j + 1) & Mask)]);
            int ey = std::max(0, h - a[((i + 1) & Mask) * PROC_SIZE + j]);
            out[i * PROC_SIZE + j] = image[((i + (ey >> 3)) & Mask) * PROC_SIZE + ((j + (ex >> 3)) & Mask)];
        }
    }
}

void DrawWaterLit(const int16_t *a, const uint16_t *image, uint16_t *out, int shift) {
    for (int i = 0; i < PROC_SIZE; i++) {
        for (int j = 0; j < PROC_SIZE; j++) {
            // The slope is taken across both neighbours and keeps its sign, so the picture can
            // shift either way, and its sideways part also sets the light.
            int ex = a[i * PROC_SIZE + ((j - 1) & Mask)] - a[i * PROC_SIZE + ((j + 1) & Mask)];
            int ey = a[((i - 1) & Mask) * PROC_SIZE + j] - a[((i + 1) & Mask) * PROC_SIZE + j];
            // The top bit is cleared so that the high byte matches the index layout of
            // ProcWaterLightHigh, whose entries put the bit back.
            uint16_t colour = image[((i + (ey >> 3)) & Mask) * PROC_SIZE + ((j + (ex >> 3)) & Mask)] & 0x7FFF;
            // With a shift of 2, a slope of 64 gives level 16, about half as bright, and -64 gives
            // level 48, halfway to white. A larger shift weakens the light.
            int level = std::clamp(32 - (ex >> shift), 0, 63);
            // The parts must be added, not joined by an or, since scaled green can overlap: at
            // level 28 a high part of 8 becomes 7 and a low part of 7 becomes 6, which make 13.
            out[i * PROC_SIZE + j] = static_cast<uint16_t>(ProcWaterLightHigh[level][colour >> 8] +
                                                           ProcWaterLightLow[level][colour & 0xFF]);
        }
    }
}

} // namespace

void proc_Init() {
    ProcEyeBitmap = bitmap_LoadFile("FreakyEye.kgf", false, PIXFMT_1555);
    // The picture is optional: without it the handle is -1 and water updates skip the eye.
    if (ProcEyeBitmap < 1) ProcEyeBitmap = -1;
    // No texture may still have particles linked at this point, since its list would go on
    // pointing into slots that are now free.
    std::memset(ProcParticles, 0, sizeof ProcParticles);
    // Filled backwards, so that index 0 is handed out first.
    for (int i = 0; i < MAX_PROC_PARTICLES; i++)
        FreeStack[i] = static_cast<int16_t>(MAX_PROC_PARTICLES - 1 - i);
    FreeTop = MAX_PROC_PARTICLES;
    Num_proc_particles = 0;
    RandState = 1;
    BuildDefaultPalette();
    BuildWaterLight();
}

int proc_Rand() {
    // A linear congruential generator that relies on unsigned wrap-around. The result is 15 bits,
    // 0 to 32,767, from the upper half of the state; the first after a reset is 41.
    RandState = RandState * 214013u + 2531011u;
    return static_cast<int>((RandState >> 16) & 0x7FFF);
}

// Particles --------------------------------------------------------------------------------------------

int proc_AllocParticle() {
    if (FreeTop == 0) return -1;
    int index = FreeStack[--FreeTop];
    // The slot comes back unlinked; the caller fills it and passes it to proc_LinkParticle, or
    // nothing will ever move or free it.
    ProcParticles[index].prev = ProcParticles[index].next = -1;
    Num_proc_particles++;
    return index;
}

void proc_FreeParticle(int index) {
    // Bad indices are ignored, but a slot that is already free is not recognised: given back
    // twice, it would be handed to two owners.
    if (index < 0 || index >= MAX_PROC_PARTICLES || FreeTop >= MAX_PROC_PARTICLES) return;
    ProcParticles[index].type = 0;
    FreeStack[FreeTop++] = static_cast<int16_t>(index);
    Num_proc_particles--;
}

void proc_LinkParticle(ProceduralTexture *p, int index) {
    ProcParticle &q = ProcParticles[index];
    // New particles go to the head of the list, which takes constant time.
    q.prev = -1;
    q.next = p->first_particle;
    if (p->first_particle != -1) ProcParticles[p->first_particle].prev = static_cast<int16_t>(index);
    p->first_particle = static_cast<int16_t>(index);
}

void proc_KillParticle(ProceduralTexture *p, int index) {
    ProcParticle &q = ProcParticles[index];
    // The particle must belong to this texture: one without a predecessor is taken to be the head
    // of p's list.
    if (q.prev != -1)
        ProcParticles[q.prev].next = q.next;
    else
        p->first_particle = q.next;
    if (q.next != -1) ProcParticles[q.next].prev = q.prev;
    proc_FreeParticle(index);
}

void proc_KillAllParticles(ProceduralTexture *p) {
    // Each kill moves the head on to the next particle, until the list is empty.
    while (p->first_particle != -1)
        proc_KillParticle(p, p->first_particle);
}

// Drawing ------------------------------------------------------------------------------------------------

void proc_DrawLine(uint8_t *field, int x1, int y1, int x2, int y2, int value) {
    // Ordering the ends makes x run only rightward, so just y needs a signed step.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    int dx = x2 - x1, dy = y2 - y1;
    int ady = std::abs(dy), step = dy < 0 ? -1 : 1;
    int x = x1, y = y1, error = 0;
    // Steps along the longer axis and moves the other when the error reaches half a step. From
    // (0,0) to (4,2) it sets (0,0), (1,1), (2,1) and (3,2). The end with the larger x is left out
    // along this axis, and a line of no length draws nothing.
    if (dx >= ady) {
        for (int n = 0; n < dx; n++) {
            field[(y & Mask) * PROC_SIZE + (x & Mask)] = static_cast<uint8_t>(value);
            x++;
            error += ady;
            if (2 * error >= dx) {
                y += step;
                error -= dx;
            }
        }
    } else {
        for (int n = 0; n < ady; n++) {
            field[(y & Mask) * PROC_SIZE + (x & Mask)] = static_cast<uint8_t>(value);
            y += step;
            error += dx;
            if (2 * error >= ady) {
                x++;
                error -= ady;
            }
        }
    }
}

void proc_DrawBolt(uint8_t *field, int x1, int y1, int x2, int y2, int value, const ProcElement &element) {
    float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1);
    float length = std::sqrt(dx * dx + dy * dy);
    // Too short to have a direction; this also keeps the division below from meeting zero.
    if (length < 1.0f) return;
    // Whole segments of 8 texels: a length of 30 gives 3 and stops after 24, and one below 8 draws
    // nothing.
    int segments = static_cast<int>(length * 0.125f);
    float ux = dx / length, uy = dy / length;
    float px = static_cast<float>(x1), baseY = static_cast<float>(y1);
    int lastX = x1, lastY = y1;
    const float jitter = static_cast<float>(element.speed + 1);
    for (int i = 0; i < segments; i++) {
        px += 8.0f * ux;
        float ny = baseY + 8.0f * uy;
        baseY = ny;
        // The jitter acts mostly across the bolt: a horizontal one (ux 1, uy 0) strays only in y,
        // by up to 100/18 or about 5.6 texels, times speed plus one. The last segment adds none.
        if (i < segments - 1) {
            px += uy * static_cast<float>((proc_Rand() % 200) - 100) / 18.0f * jitter;
            ny += ux * static_cast<float>((proc_Rand() % 200) - 100) / 18.0f * jitter;
        }
        int nx = static_cast<int>(px), iy = static_cast<int>(ny);
        proc_DrawLine(field, lastX, lastY, nx, iy, value);
        lastX = nx;
        lastY = iy;
    }
}

// Updates ------------------------------------------------------------------------------------------------

void proc_UpdateTexture(int texture) {
    if (texture < 0 || texture >= MAX_TEXTURES) return;
    const TextureInfo &t = GameTextures[texture];
    // The updates write rows of PROC_SIZE texels and do not repeat this test, so a bitmap of
    // another width has to be turned away here.
    if (!t.procedural || bitmap_Width(t.procedural->bitmap) != PROC_SIZE) return;
    if (t.flags & TF_WATER_PROCEDURAL)
        proc_UpdateWater(texture);
    else
        proc_UpdateFire(texture);
}

void proc_UpdateFire(int texture) {
    ProceduralTexture *p = GameTextures[texture].procedural;
    if (!p) return;
    MakeFields(p, PROC_BUFFER_FIRE, 1);
    auto *a = static_cast<uint8_t *>(p->field_a);
    auto *b = static_cast<uint8_t *>(p->field_b);
    // From 1 a frame at heat 255 to 32 at heat 0, so hotter fires leave longer trails.
    const int fade = ((255 - p->heat) >> 3) + 1;
    for (int n = 0; n < Texels; n++)
        if (a[n]) a[n] = static_cast<uint8_t>(std::max(0, a[n] - fade));
    for (int i = 0; i < p->num_elements; i++) {
        ProcElement &e = p->elements[i];
        bool gate = e.type != 2 || RenderDetail.procedurals;
        if (gate && !Due(e.frequency, FrameCount)) continue;
        RunFireElement(p, a, e, i);
    }
    // After the elements, so that particles spawned in this frame are already stamped into the
    // field before the blur.
    MoveParticles(p, a);
    // Each texel becomes the average of itself, its left and right neighbours and the one below,
    // which makes the fire climb. The result goes to the second field because the neighbours must
    // still be read unblurred.
    for (int i = 0; i < PROC_SIZE; i++) {
        const uint8_t *row = a + i * PROC_SIZE;
        const uint8_t *below = a + ((i + 1) & Mask) * PROC_SIZE;
        for (int j = 0; j < PROC_SIZE; j++)
            b[i * PROC_SIZE + j] =
                static_cast<uint8_t>((row[j] + row[(j + 1) & Mask] + row[(j - 1) & Mask] + below[j]) >> 2);
    }
    // Without pixels to write to, the fire still advances.
    uint16_t *out = bitmap_Pixels(p->bitmap);
    if (out)
        for (int n = 0; n < Texels; n++)
            out[n] = p->palette[b[n]];
    // The blurred field is what the next update fades and draws on.
    std::swap(p->field_a, p->field_b);
}

void proc_UpdateWater(int texture) {
    TextureInfo &t = GameTextures[texture];
    ProceduralTexture *p = t.procedural;
    if (!p) return;
    MakeFields(p, PROC_BUFFER_WATER, 2);
    auto *a = static_cast<int16_t *>(p->field_a);
    auto *b = static_cast<int16_t *>(p->field_b);
    for (int i = 0; i < p->num_elements; i++) {
        const ProcElement &e = p->elements[i];
        // The index staggers elements of equal frequency: at 4, element 0 acts in frames 0 and 4,
        // element 1 in frames 3 and 7.
        if (e.frequency && (FrameCount + i) % e.frequency != 0) continue;
        switch (e.type) {
        case 1:
        case 2:
            Blob(a, e.x1, e.y1, e.size, e.speed, e.type == 2);
            break;
        case 3:
            Drop(a, e, 3, 1, 10);
            break;
        case 4:
            Drop(a, e, 6, 4, 50);
            break;
        default:
            break;
        }
    }
    if (p->eye_request && ProcEyeBitmap > 0) {
        int w = bitmap_Width(ProcEyeBitmap), h = bitmap_Height(ProcEyeBitmap);
        const uint16_t *eye = bitmap_Pixels(ProcEyeBitmap);
        // A larger picture would start before the field when centred and write outside it.
        if (eye && w <= PROC_SIZE && h <= PROC_SIZE) {
            for (int row = 0; row < h; row++)
                for (int col = 0; col < w; col++)
                    if (eye[row * w + col] & 0x8000) {
                        // Opaque texels raise the water by 200, so the picture appears as a bump
                        // that the wave step then carries away.
                        int16_t &cell =
                            a[(PROC_SIZE / 2 - h / 2 + row) * PROC_SIZE + PROC_SIZE / 2 - w / 2 + col];
                        cell = static_cast<int16_t>(cell + 200);
                    }
        }
    }
    // A request lasts one update, even when the picture could not be used.
    p->eye_request = false;

    // The water shows the texture's own picture, which must be a whole 128-texel field.
    const uint16_t *image = nullptr;
    if (!(t.flags & TF_ANIMATED) && t.image > 0 && bitmap_Width(t.image) == PROC_SIZE &&
        bitmap_Height(t.image) == PROC_SIZE)
        image = bitmap_Pixels(t.image);
    uint16_t *out = bitmap_Pixels(p->bitmap);
    if (image && out) {
        // Light 1 gives shift 0, the strongest shading. The cap keeps the shift within the width
        // of an int.
        if (p->light == 0)
            DrawWaterPlain(a, image, out);
        else
            DrawWaterLit(a, image, out, std::min(p->light - 1, 31));
    }

    // Shifts past the width of the values would mean nothing; the field damps fully well before.
    int thickness = p->thickness;
    if (p->osc_time > 0) {
        int lo = std::min<int>(p->thickness, p->osc_value), hi = std::max<int>(p->thickness, p->osc_value);
        if (hi > lo) {
            int span = hi - lo;
            // Thickness moves back and forth between the two values, one step every osc_time /
            // span seconds. For 4 and 8 it runs 4, 5, 6, 7, 7, 6, 5, 4 and repeats, so the upper
            // value itself is not reached.
            int k = static_cast<int>(timer_Seconds() / (p->osc_time / static_cast<float>(span)));
            int m = k % (2 * span);
            thickness = m < span ? lo + (m % span) : lo + span - (m % span) - 1;
        }
    }
    thickness = std::min(thickness, 31);
    for (int i = 0; i < PROC_SIZE; i++) {
        const int16_t *up = a + ((i - 1) & Mask) * PROC_SIZE;
        const int16_t *row = a + i * PROC_SIZE;
        const int16_t *down = a + ((i + 1) & Mask) * PROC_SIZE;
        int16_t *next = b + i * PROC_SIZE;
        for (int j = 0; j < PROC_SIZE; j++) {
            // Wave step: half the sum of the four neighbours less the cell's own height one update
            // earlier, which the second field still holds. Only that one old value is needed, so
            // it can be overwritten in place. Wrapped indices let waves leave at one edge and
            // return at the opposite one.
            int v = ((up[j] + down[j] + row[(j - 1) & Mask] + row[(j + 1) & Mask]) >> 1) - next[j];
            // Damping takes away 1/2^thickness of the height: at thickness 4, 160 becomes 150.
            // Higher values let waves last longer, and 0 flattens the water at once.
            next[j] = static_cast<int16_t>(v - (v >> thickness));
        }
    }
    // The new heights become current and the old ones stay as the earlier state that the next step
    // subtracts.
    std::swap(p->field_a, p->field_b);
}
