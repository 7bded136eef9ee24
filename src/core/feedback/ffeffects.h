// Force-feedback effects: the game's seven named effects on the first force-feedback device, the
// user's three settings, and the hooks the physics, collision, weapon and damage code call when
// something should be felt. The hooks feed the serial motion device too, with or without a joystick.
#pragma once

struct Object;
struct Vector3;

// The user's settings, as the configuration loads and saves them.
extern bool FfbEnabled;
extern bool FfbAutoCenter;
// 0..1.
extern float FfbGain;

constexpr int FFB_MAX_SLOTS = 30;

// The named effects' slots.
enum : int {
    FFB_TEST = 0,
    FFB_MICROWAVE = 1,
    FFB_WALL_HIT = 2,
    FFB_RECOIL = 3,
    FFB_VAUSS_RECOIL = 4,
    FFB_AFTERBURNER = 5,
    FFB_SHIP_SHAKE = 6,
};

// Set-up and settings --------------------------------------------------------------------------------
void ffb_Init();
void ffb_ReleaseEffects();
void ffb_ClearQueue();
// Releases the effects when the game window loses activation; sets them up again when it regains it.
void ffb_Suspend();
void ffb_Resume();
// These four do nothing while force feedback is not active.
void ffb_Enable();
void ffb_Disable();
void ffb_AutoCenterOn();
void ffb_AutoCenterOff();
bool ffb_IsEnabled();
bool ffb_AutoCenterState();
float ffb_Gain();
// Clamped to 0..1 and applied to the device whether or not force feedback is active.
void ffb_SetGain(float gain);
bool ffb_IsActive();
// The device layer's effect in a slot, -1 for none or a slot out of range.
int ffb_SlotEffect(int slot);
void ffb_LoadEffects();

// Playing ---------------------------------------------------------------------------------------------
// strength 0..1 and a direction already in the ship's frame; either may be null.
void ffb_PlayDirectional(int slot, const float *strength, const Vector3 *direction);
// object was hit by the weapon object; the third argument is not read.
void ffb_OnObjectCollision(Object *object, Object *weapon, const Vector3 *unused);
void ffb_OnWallCollision(Object *object, float force, int room, int face, const Vector3 *direction);
void ffb_OnWeaponFire(Object *shooter, Object *weapon);
void ffb_OnDamage(float strength);

// Back to the state of a fresh start (tests).
void ffb_Reset();
