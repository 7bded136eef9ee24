// The player's triggers: ordinary, charge and zoom weapons, letting go guided and detonating remote
// weapons, the flare, and the firing-state flags of the player's object.
#pragma once

struct Object;
struct TriggerState;
struct BatteryDef;

// Object weapon-fire flags (Object::weapon_fire_flags).
enum : unsigned char { WFF_SPRAY = 0x1, WFF_CONTINUOUS = 0x2 };
// Ship fire modes (ShipInfo::fire_flags).
enum : unsigned char { SFM_CHARGE = 0x1, SFM_ZOOM = 0x4 };

constexpr float NORMAL_FOV = 72.0f;
constexpr float ZOOMED_FOV = 18.0f;
// The field of view of the player's view, in degrees.
extern float PlayerFov;
// Seconds a full zoom lingers after a shot.
extern float ZoomTimer;
// The player's turn-rate factor while zoomed.
extern float PlayerTurnScale;
// Player flags the zoom sets.
constexpr unsigned PF_ZOOM_TARGET = 0x40000, PF_ZOOMED = 0x80000;
// Where the zoom's sight ray ends.
extern float ZoomDistance;

// One frame of a trigger (kind 0 primary, 1 secondary): pressed this frame, and the time it was held.
void weapon_HandlePlayerTrigger(Object *obj, int kind, bool pressed, float held);
void weapon_LaunchFlare(Object *obj);
// Ends everything of a trigger at once (weapon change, death, cinematics).
void weapon_ReleaseTrigger(Object *obj, int kind);
void weapon_StopBatteryFiring(Object *obj, TriggerState *state, const BatteryDef *bd);
void weapon_StartFiringFlag(Object *obj, int battery);
void weapon_StopFiringFlag(Object *obj);
// The local player's cycle when the server fires for it.
void weapon_AdvanceFireCycle(int battery);
void weapon_ZoomCharge(TriggerState *state, bool keep);
void weapon_ZoomTimer();
void weapon_ChargeEffects(Object *obj, int kind);
