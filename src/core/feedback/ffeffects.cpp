/*
 * Turns hits, recoil and damage into a strength and a direction, and sends them to the serial
 * output and the force-feedback device. ffb_Init asks whether a device is active, fills the slot
 * table and applies the stored settings. Each hook checks Gate, works out its values and ends in
 * ffb_PlayDirectional, which feeds the serial output first and then plays the slot's effect.
 * ffb_ReleaseEffects clears Active and the slots, so ffb_Init has to run again before a slot can
 * play.
 */
#include "core/feedback/ffeffects.h"

#include <cstring>

#include "core/cfile/cfile.h"
#include "core/ddio/forcefeedback.h"
#include "core/ddio/serial.h"
#include "core/ddio/winfile.h"
#include "core/clock.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "objects/object.h"
#include "robots/weapon.h"

bool FfbEnabled = true;
bool FfbAutoCenter = false;
float FfbGain = 1.0f;

namespace {

constexpr const char *PROJECT_FILE = "H3Force.ifr";
constexpr uint32_t WF_MICROWAVE = 0x80000;

bool Active = false;
struct SlotTable {
    int effect[FFB_MAX_SLOTS];
    SlotTable() { Clear(); }
    void Clear() {
        for (int &e : effect)
            e = -1;
    }
} Slots;
float LastShakeTime = 0;
bool FirstSetUp = true;

struct NamedEffect {
    const char *name;
    int desc; // index into the built-in descriptions
};
enum { DESC_CONSTANT, DESC_SINE_ENVELOPE, DESC_SQUARE, DESC_WEAK_SINE };
// The order has to follow the slot enum, since ffb_LoadEffects stores entry i in slot i: "Recoil"
// is entry 3 and FFB_RECOIL is 3.
constexpr NamedEffect Named[7] = {
    {"Test", DESC_CONSTANT},       {"Microwave", DESC_SINE_ENVELOPE}, {"WallHit", DESC_CONSTANT},
    {"Recoil", DESC_CONSTANT},     {"VaussRecoil", DESC_SQUARE},      {"Afterburner", DESC_SQUARE},
    {"ShipShake", DESC_WEAK_SINE},
};

// Writes the lowest byte first, whatever the machine's own order: 10000 (0x2710) becomes 10 27 00
// 00.
void Put32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        at[i] = uint8_t(v >> (8 * i));
}

// Describes the effect used when ddio_FfCreateNamedEffect returns -1. d starts zeroed, so a
// periodic effect's offset and phase, at bytes 4 and 8 of typeParams, stay 0.
ForceEffectDesc BuiltIn(int which) {
    ForceEffectDesc d{};
    d.gain = 10000;
    d.axisCount = 2;
    d.triggerButton = -1;
    // Periodic parameters: magnitude, offset, phase, period.
    auto periodic = [&d](uint32_t magnitude, uint32_t period) {
        Put32(d.typeParams, magnitude);
        Put32(d.typeParams + 12, period);
    };
    switch (which) {
    case DESC_CONSTANT:
        d.type = FORCE_CONSTANT;
        Put32(d.typeParams, 10000);
        d.duration = 100000;
        break;
    case DESC_SINE_ENVELOPE:
        d.flags = 1;
        d.type = FORCE_SINE;
        periodic(10000, 200000);
        d.duration = 600000;
        d.attackLevel = 5000;
        d.fadeLevel = 1000;
        d.fadeTime = 600000;
        break;
    case DESC_SQUARE:
        d.type = FORCE_SQUARE;
        periodic(10000, 50000);
        d.duration = 200000;
        break;
    default:
        d.type = FORCE_SINE;
        periodic(3333, 100000);
        d.duration = 200000;
        break;
    }
    return d;
}

void ClearSlots() {
    Slots.Clear();
}

// The hooks run when either output can take them.
bool Gate() {
    return serialout_IsOpen() || (Active && FfbEnabled);
}

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Applies the stored settings to device 0.
void ApplySettings() {
    if (FfbEnabled)
        ffb_Enable();
    else
        ffb_Disable();
    if (FfbAutoCenter)
        ffb_AutoCenterOn();
    else
        ffb_AutoCenterOff();
    ffb_SetGain(FfbGain);
}

} // namespace

// The slots are emptied before loading, and the settings follow only when a device is active.
// FirstSetUp keeps the exit handler to one registration, since ffb_Resume comes through here again
// and would use up another registry entry.
void ffb_Init() {
    ddio_ForceQuery(&Active, nullptr);
    ClearSlots();
    ffb_LoadEffects();
    if (Active) ApplySettings();
    if (FirstSetUp) {
        exit_Register(ffb_ReleaseEffects);
        FirstSetUp = false;
    }
}

// Clearing Active first makes a second call, such as the exit handler after a suspend, return at
// once. The three settings are kept for the next ffb_Init.
void ffb_ReleaseEffects() {
    if (!Active) return;
    Active = false;
    ddio_FfClearEffects();
    ClearSlots();
}

void ffb_ClearQueue() {
    ddio_FfClearEffects();
}

void ffb_Suspend() {
    trace_Record("ffb_Suspend");
    ffb_ReleaseEffects();
}

void ffb_Resume() {
    trace_Record("ffb_Resume");
    if (Active) {
        ddio_FfAcquire(0);
        ddio_FfContinue(0);
        ApplySettings();
    }
    ffb_Init();
}

void ffb_Enable() {
    if (Active) FfbEnabled = true;
}
void ffb_Disable() {
    if (Active) FfbEnabled = false;
}
void ffb_AutoCenterOn() {
    if (!Active) return;
    FfbAutoCenter = true;
    ddio_FfSetAutoCenter(0, true);
}
void ffb_AutoCenterOff() {
    if (!Active) return;
    FfbAutoCenter = false;
    ddio_FfSetAutoCenter(0, false);
}
bool ffb_IsEnabled() {
    return FfbEnabled;
}
bool ffb_AutoCenterState() {
    return FfbAutoCenter;
}
float ffb_Gain() {
    return FfbGain;
}

void ffb_SetGain(float gain) {
    FfbGain = Clamp01(gain);
    ddio_FfSetGain(0, FfbGain);
}

bool ffb_IsActive() {
    return Active;
}

int ffb_SlotEffect(int slot) {
    return slot >= 0 && slot < FFB_MAX_SLOTS ? Slots.effect[slot] : -1;
}

void ffb_LoadEffects() {
    LastShakeTime = 0;
    void *project = nullptr;
    char cached[DDIO_MAX_PATH] = "";
    // The project is loaded from a copy in the cache directory. When a step fails, project stays
    // null and cached is emptied, so the removal at the end is skipped.
    if (cfile_Exists(PROJECT_FILE) &&
        ddio_JoinPath(cached, BaseDirectory, "custom", "cache", PROJECT_FILE, nullptr) == 0 &&
        cfile_CopyTo(cached, PROJECT_FILE, false))
        project = ddio_FfLoadProject(cached, 0);
    else
        cached[0] = 0;
    for (int i = 0; i < 7; i++) {
        int effect = ddio_FfCreateNamedEffect(project, Named[i].name);
        if (effect == -1) effect = ddio_FfCreateEffect(0, BuiltIn(Named[i].desc));
        Slots.effect[i] = effect;
    }
    ddio_FfReleaseProject(project);
    if (cached[0] && cfile_Exists(cached)) ddio_RemoveFile(cached);
}

// The serial output needs a direction but neither Active nor FfbEnabled, and takes a null strength
// as 1.0.
void ffb_PlayDirectional(int slot, const float *strength, const Vector3 *direction) {
    if (serialout_IsOpen() && direction) serialout_SendHit(strength ? *strength : 1.0f, direction);
    if (!Active || !FfbEnabled || slot < 0 || slot >= FFB_MAX_SLOTS || Slots.effect[slot] == -1) return;
    int32_t effectDirection = 0;
    uint32_t gain = 0;
    if (direction) {
        // Only the heading of the direction is used. A heading of 16384 gives 90.001, which is cut
        // to 90 and sent as 9000.
        Matrix3 m;
        mat_FromVectors(&m, direction, nullptr, nullptr);
        AngleSet angles;
        mat_ToAngles(&angles, &m);
        // Hundredths of a degree, in whole degrees.
        effectDirection = int32_t(float(angles.h) * 1.5259022e-05f * 360.0f) * 100;
    }
    if (strength) gain = uint32_t(int64_t(*strength * 10000.0f));
    if (direction || strength)
        ddio_FfModifyEffect(Slots.effect[slot], direction ? &effectDirection : nullptr, nullptr,
                            strength ? &gain : nullptr, nullptr, nullptr, nullptr);
    ddio_FfPlayEffect(Slots.effect[slot]);
}

void ffb_OnObjectCollision(Object *object, Object *weapon, const Vector3 *) {
    if (!Gate() || !object || !weapon) return;
    if (weapon->id >= MAX_WEAPONS || !(Weapons[weapon->id].flags & WF_MICROWAVE)) return;
    Vector3 v;
    v.x = float(rnd_Next() % 10);
    v.z = float(rnd_Next() % 10);
    v.y = 0;
    vec_Normalize(&v);
    Vector3 d;
    vec_Rotate(&d, &v, &object->orient);
    d = {-d.x, -d.y, -d.z};
    float strength = 1.0f;
    ffb_PlayDirectional(FFB_MICROWAVE, &strength, &d);
}

// Forces below 20 are not felt. From there strength rises from 0.25 to 1 at a force of 80 and
// stays there. The direction is turned into the ship's frame and reversed.
void ffb_OnWallCollision(Object *object, float force, int, int, const Vector3 *direction) {
    if (!Gate() || !object || !direction || force < 20) return;
    float strength = Clamp01(force * 0.0125f);
    Vector3 d;
    vec_Rotate(&d, direction, &object->orient);
    d = {-d.x, -d.y, -d.z};
    ffb_PlayDirectional(FFB_WALL_HIT, &strength, &d);
}

// A recoil of 1100 gives a strength of 0.025, 3000 gives 0.5 and 5000 gives 1. The direction runs
// from the shooter to the weapon object and, unlike in the collision hooks, is not reversed.
void ffb_OnWeaponFire(Object *shooter, Object *weapon) {
    if (!Gate() || !shooter || !weapon || weapon->id >= MAX_WEAPONS) return;
    float recoil = Weapons[weapon->id].recoil_force;
    if (recoil < 1100) return;
    Vector3 toWeapon, d;
    vec_Sub(&toWeapon, &weapon->pos, &shooter->pos);
    vec_Rotate(&d, &toWeapon, &shooter->orient);
    if (weapon->movement_type != MT_PHYSICS) return;
    float strength = (recoil - 1000) * 0.00025f;
    ffb_PlayDirectional(FFB_RECOIL, &strength, &d);
}

void ffb_OnDamage(float strength) {
    if (!Gate()) return;
    // After a shake at 10.0, damage at 10.1 is dropped. The second test lets damage through at the
    // same GameClock value, and when the clock has gone back, say to 3.0, which would otherwise
    // silence shakes until 10.2.
    if (!(GameClock >= LastShakeTime + 0.2f || LastShakeTime >= GameClock)) return;
    LastShakeTime = GameClock;
    strength = Clamp01(strength);
    Vector3 d;
    d.x = float(rnd_Next() % 5);
    d.y = float(rnd_Next() % 5);
    d.z = float(rnd_Next() % 5);
    vec_Normalize(&d);
    ffb_PlayDirectional(FFB_SHIP_SHAKE, &strength, &d);
}

// Only the variables here change; the device is not told. With FirstSetUp set, the next ffb_Init
// registers the exit handler again, which fits a registry emptied by exit_Reset.
void ffb_Reset() {
    Active = false;
    ClearSlots();
    LastShakeTime = 0;
    FirstSetUp = true;
    FfbEnabled = true;
    FfbAutoCenter = false;
    FfbGain = 1.0f;
}
