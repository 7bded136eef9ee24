// The cockpit: the inside of the ship drawn around the eye, opened and closed by its keyframes, shaken by
// hits, with the gauges drawn on its monitors between its two passes.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct PolyModel;
struct ShipInfo;

constexpr int COCKPIT_NAME_LENGTH = 35;

// The names a ship's cockpit info file gives: the model, then the images.
struct CockpitInfo {
    char model[COCKPIT_NAME_LENGTH];
    char shield_rings[5][COCKPIT_NAME_LENGTH];
    char ship[COCKPIT_NAME_LENGTH];
    char afterburner[COCKPIT_NAME_LENGTH];
    char energy[COCKPIT_NAME_LENGTH];
    char invulnerable[COCKPIT_NAME_LENGTH];
};

enum CockpitStateValue : int { COCKPIT_CLOSED = 0, COCKPIT_MOVING = 1, COCKPIT_OPEN = 2 };

// Sub-objects of neither pass: the monitors and the viewer.
constexpr uint32_t COCKPIT_SPECIAL_PROPS = 0x2FF0;
// The gauges the cockpit asks for, and the mask of every gauge slot.
constexpr int COCKPIT_GAUGES = 0x19E;
constexpr int COCKPIT_ALL_GAUGES = 0x3FFF;
constexpr int COCKPIT_SOUND = 21;
// Seconds the opening or closing takes.
constexpr float COCKPIT_ANIM_TIME = 2.0f;

// The next cockpit draw redraws every gauge.
void cockpit_RequestGaugeRedraw();
// Loads the cockpit of a ship: its description file, images and model.
void cockpit_Load(int ship);
void cockpit_Free();
bool cockpit_IsLoaded();
int cockpit_GetModelHandle();
PolyModel *cockpit_GetModel();
int cockpit_GetState();
// Fills the info with the defaults (when given) and reads the ship's cockpit info file as a HUD file.
void cockpit_ReadInfoFile(const ShipInfo *ship, CockpitInfo *info);
bool cockpit_InfoKeyword(const char *key, const char *value, void *info);
void cockpit_StartOpening();
void cockpit_StartClosing();
// Puts the cockpit open at once with all gauges enabled.
void cockpit_OpenNow();
void cockpit_CloseNow();
void cockpit_ShakeOnHit(float magnitude, const Vector3 *direction);
// Draws the cockpit and its gauges inside the 3D view; nothing while closed.
void cockpit_Draw();
// Advances the animation by the frame time; the keyframe to draw.
float cockpit_AnimationStep();
// The first sub-object whose properties hold the bits, -1 none.
int cockpit_FindSubmodelWithFlag(uint32_t bits);

// The state (tests): the animation time and keyframes, the two pass masks, the shake.
struct CockpitView {
    int state;
    int model;
    float time, from, to;
    uint32_t first_mask, second_mask;
    bool moving;
    float shake_magnitude;
    int shake_sign;
    float shake_phase;
};
CockpitView cockpit_View();
// The shake step of one draw (tests).
void cockpit_ShakeStep();
