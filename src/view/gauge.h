// The cockpit's gauges: the ship's state drawn as textured quads on the cockpit model's monitors.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"

struct PolyModel;

constexpr int MAX_GAUGES = 16;

// Gauge kinds: bits of the gauge mask.
enum : int {
    GGF_SHIELDS = 0x002,
    GGF_ENERGY = 0x004,
    GGF_PRIMARY = 0x008,
    GGF_SECONDARY = 0x010,
    GGF_SHIP = 0x080,
    GGF_AFTERBURNER = 0x100,
};

struct GaugeSlot {
    PolyModel *model;
    int monitor; // the monitor sub-object, -1 none
    int start;   // the first of the monitor face's corners whose u is below 0.5
    uint8_t enabled;
    uint8_t changed;
    int kind;
    int side; // the energy bars: 0 left, 1 right
    ViewPoint corners[4];
};

// Small views on the weapon monitors: 0 the left ("$monitor01"), 1 the right ("$monitor03").
extern bool GaugeMonitorBusy[2];

void gauge_Init(int mask);
void gauge_Free();
void gauge_EnableMask(int bits);
void gauge_DisableMask(int bits);
void gauge_RenderAll(const Vector3 *position, const Matrix3 *orientation, const float *values, bool recompute,
                     bool force);
// The screen rectangle of a weapon monitor (0 left, else right); false while the cockpit moves or when it
// has no such monitor.
bool gauge_DrawMonitorView(int monitor, int *x0, int *y0, int *x1, int *y1);
void gauge_DrawMonitorImage(int slot, BitmapHandle bitmap, int alpha, bool additive);
void gauge_DrawMonitorRegion(ViewPoint corners[4], BitmapHandle bitmap, float u0, float v0, float u1,
                             float v1, int alpha, bool additive);
void gauge_DrawMonitorBitmap(ViewPoint corners[4], BitmapHandle bitmap, float fraction,
                             const float alphas[4]);

// The slots (tests).
const GaugeSlot *gauge_Slot(int index);
int gauge_Count();
int gauge_Mask();
