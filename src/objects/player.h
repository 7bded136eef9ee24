// The players: one record for each of the 32 player slots, the resets at a new game, level and life,
// the player frame, invulnerability, the converter, the special abilities, scores and the player lights.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/vecmat.h"
#include "h3player.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "robots/inventory.h"
#include "robots/weapon.h"

constexpr int MAX_PLAYERS = 32;
constexpr int PLAYER_WEAPON_SLOTS = 21;
constexpr int PLAYER_ORBIT_LIGHTS = 3;

struct Object;

// Control-mask bits of a player: which ways it may turn.
enum : uint32_t {
    PCP_PITCH_NEGATIVE = 0x40,
    PCP_PITCH_POSITIVE = 0x80,
    PCP_HEADING_NEGATIVE = 0x100,
    PCP_HEADING_POSITIVE = 0x200,
};

// Special abilities (player_GiveSpecial and its kin).
enum : int {
    PSPECIAL_FULL_MAP = 1,
    PSPECIAL_HEADLIGHT = 2,
    PSPECIAL_CONVERTER = 3,
    PSPECIAL_CLOAK = 4,
    PSPECIAL_INVULNERABLE = 5,
    PSPECIAL_RAPID_FIRE = 6,
    PSPECIAL_QUAD_LASERS = 7,
};

// The record modules see byte for byte (h3player.h); the engine's own types over the same layout.
static_assert(sizeof(TriggerState) == 12, "a trigger holds the slot, its time and its extra state");

struct PlayerRecord {
    int32_t start_index = 0;
    Vector3 start_pos{};
    int32_t start_room = -1;
    Matrix3 start_orient{};
    uint32_t start_teams = 0;
    int32_t ship = 0;
    char callsign[20] = {};
    uint32_t flags = 0;
    int32_t score = 0;
    float shield_flash = 0;
    float energy_flash = 0;
    float hit_flash = 0;
    float energy = 100;
    uint8_t unused_108[3] = {};
    // Door-key bits.
    uint8_t keys = 0;
    int16_t killer_object = -1;
    uint8_t unused_114[2] = {};
    float invulnerable_time = 0;
    float last_wall_hit_time = 0;
    float lock_warning_time = 0;
    // GameClock of the last frame with thrust or torque.
    float last_thrust_time = 0;
    float afterburner_time = 0;
    int16_t object_index = -1;
    uint8_t team = 0;
    uint8_t unused_139 = 0;
    int32_t placement_room = -1;
    float last_frame_time = 0;
    uint8_t unused_148[4] = {};
    int32_t shots_hit = 0;
    int32_t shots_fired = 0;
    int16_t kills = 0;
    int16_t penalty_kills = 0;
    int16_t level_counter = 0;
    uint8_t unused_166[2] = {};
    uint32_t weapon_flags = 0;
    int16_t ammo[PLAYER_WEAPON_SLOTS] = {};
    uint8_t unused_214[2] = {};
    // The primary and secondary triggers: the selected slot, its firing time and its extra state.
    union {
        TriggerState weapon[2] = {{0, 0, -1}, {10, 0, -1}};
        struct {
            int32_t primary;
            float primary_time;
            int32_t primary_extra;
            int32_t secondary;
            float secondary_time;
            int32_t secondary_extra;
        };
    };
    uint8_t reset_byte = 0;
    uint8_t unused_241[3] = {};
    float light_distance = 0;
    float light_red = 0, light_green = 0, light_blue = 0;
    float orbit_period = 0;
    uint8_t orbit_count = 0;
    uint8_t unused_265[3] = {};
    float orbit_red[PLAYER_ORBIT_LIGHTS] = {};
    float orbit_green[PLAYER_ORBIT_LIGHTS] = {};
    float orbit_blue[PLAYER_ORBIT_LIGHTS] = {};
    int32_t last_update_room = -1;
    uint8_t unused_308[4] = {};
    // The engine's own inventories of this slot; never null once the table is built.
    Inventory *inventory = nullptr;
    Inventory *countermeasures = nullptr;
    float last_fire_time = 0;
    float afterburner_level = 0;
    float thrust_level = 0;
    int32_t afterburner_sound = -1;
    float afterburner_charge = 5.0f;
    int32_t engine_sound = -1;
    int32_t engine_thrusting = 0;
    int32_t net_fire_values[3] = {-1, -1, -1};
    uint8_t reset_bytes[2] = {};
    uint8_t unused_370[2] = {};
    int32_t reset_word = 0;
    uint8_t net_info[12] = {};
    int32_t net_kills = 0;
    int32_t net_deaths = 0;
    int32_t net_suicides = 0;
    float net_rank = 0;
    int32_t net_counters[2] = {};
    int32_t join_time = 0;
    Object *guided_weapon = nullptr;
    Object *remote_weapon = nullptr;
    float zoom_distance = 0;
    float thrust_scale = 1.0f;
    float damage_scale = 1.0f;
    float damage_scale_b = 1.0f;
    float zoom_scale = 1.0f;
    float fire_delay_scale = 1.0f;
    float weapon_scale = 1.0f;
    int32_t observe_object = -1;
    uint32_t observe_handle = 0;
    int32_t custom_texture = -1;
    // Bit s: the player may fly ship s.
    uint32_t allowed_ships = 0;
    Vector3 last_hit_dir{};
    // -1 normal play; otherwise the restrictions cinematics and scripts set.
    int32_t control_mask = -1;
    int16_t marker_count = 0;
    int16_t deaths = 0;
    int16_t deaths_this_level = 0;
    uint8_t unused_498[2] = {};
    uint8_t unused_500[4] = {};
};

#define H3_SAME_PLACE(field)                                                                                 \
    static_assert(offsetof(PlayerRecord, field) == offsetof(H3PlayerRecord, field), #field)
static_assert(sizeof(PlayerRecord) == sizeof(H3PlayerRecord), "the module layout of a player record");
H3_SAME_PLACE(start_pos);
H3_SAME_PLACE(start_orient);
H3_SAME_PLACE(ship);
H3_SAME_PLACE(callsign);
H3_SAME_PLACE(flags);
H3_SAME_PLACE(energy);
H3_SAME_PLACE(keys);
H3_SAME_PLACE(killer_object);
H3_SAME_PLACE(object_index);
H3_SAME_PLACE(team);
H3_SAME_PLACE(placement_room);
H3_SAME_PLACE(kills);
H3_SAME_PLACE(weapon_flags);
H3_SAME_PLACE(ammo);
H3_SAME_PLACE(primary);
H3_SAME_PLACE(secondary_extra);
H3_SAME_PLACE(reset_byte);
H3_SAME_PLACE(light_distance);
H3_SAME_PLACE(orbit_count);
H3_SAME_PLACE(orbit_blue);
H3_SAME_PLACE(last_update_room);
H3_SAME_PLACE(inventory);
H3_SAME_PLACE(countermeasures);
H3_SAME_PLACE(last_fire_time);
H3_SAME_PLACE(engine_thrusting);
H3_SAME_PLACE(net_fire_values);
H3_SAME_PLACE(reset_word);
H3_SAME_PLACE(net_info);
H3_SAME_PLACE(join_time);
H3_SAME_PLACE(guided_weapon);
H3_SAME_PLACE(remote_weapon);
H3_SAME_PLACE(zoom_distance);
H3_SAME_PLACE(weapon_scale);
H3_SAME_PLACE(observe_handle);
H3_SAME_PLACE(custom_texture);
H3_SAME_PLACE(allowed_ships);
H3_SAME_PLACE(last_hit_dir);
H3_SAME_PLACE(control_mask);
H3_SAME_PLACE(marker_count);
H3_SAME_PLACE(deaths_this_level);
#undef H3_SAME_PLACE

extern PlayerRecord Players[MAX_PLAYERS];
// The table as modules see it.
H3PlayerRecord *player_ModuleTable();
// The number of the player at this computer.
extern int LocalPlayer;
// While the local player is dead: seconds since the death began.
extern float PlayerDeadTime;
// The handle of the chase view's camera object (a slot is reused); -1 none.
extern int ChaseCamera;
// Bit s for every used ship whose flags allow it by default.
extern uint32_t DefaultShipMask;
// Bit n while player n types a message.
extern uint32_t PlayerTypingMask;
// The view code's field-of-view override: tan of half the angle, -1 off.
extern float PlayerViewAngleOverride;

// A record back to its start values, its inventories emptied and kept.
void player_ClearRecord(int slot);

void player_Revive(int slot);
void player_RunFrameAll();
void player_RunFrame(int slot);
// Default ship mask and one custom texture per player slot.
void player_SetupTable();
// A new life; the inventories drop their entries by mode (0 everything).
void player_ResetState(int slot, int inventoryMode = 0);
void player_ResetWeapons(int slot);
void player_ResetShip(int slot, int full);
void player_ClearCounters(int slot);
void player_StopSounds(int slot);
void player_SetShipModel(int slot, int ship);
bool player_IsShipAllowed(int slot, const char *shipName);
void player_RemoveOtherPlayers();
void player_ResetPlacements();
void player_CollectPlacementPoints();

void player_InvulnerableOn(int slot, float seconds, bool announce);
void player_InvulnerableOff(int slot);
// Converts the player's energy above 100 into shields over time; once per frame while the converter runs.
void player_ConvertEnergy(int slot);

void player_GiveSpecial(int handle, int kind);
void player_RemoveSpecial(int handle, int kind);
bool player_HasSpecial(int handle, int kind);

void player_AddScore(int slot, int points);

void player_SetLight(int slot, float distance, float red, float green, float blue);
// At most three lights; a count outside 0..3 is clamped.
void player_SetOrbitPattern(int slot, int count, float period, const float *reds, const float *greens,
                            const float *blues);
void player_OrbitPosition(Vector3 *out, int slot, int n);
void player_SetViewAngleOverride(int degrees);

// The player's ship object, or null when object_index names no used player ship or observer.
Object *player_Ship(int slot);

// Deaths -------------------------------------------------------------------------------------------

// One player's death: the camera of the local player's death view, the timing and the parts broken off.
struct DeathRecord {
    // The camera object, none once removed; kept as a handle so that a camera removed at level end is not
    // removed twice.
    ObjectHandle camera = OBJECT_HANDLE_NONE;
    Object *saved_viewer = nullptr;
    struct PolyModel *dying_model = nullptr;
    int16_t kind = 0;
    int16_t parts_broken = 0;
    float start_time = 0;
    float elapsed = 0;
    float duration = 0;
    float last_damp_time = 0;
    float last_break_time = 0;
    float velocity_scale = 1.0f;
    int32_t saved_hud_mode = 0;
    uint8_t view_pending = 0;
};
extern DeathRecord PlayerDeaths[MAX_PLAYERS];
constexpr int DEATH_VIEW_DIRECTIONS = 18;
extern const Vector3 DeathViewDirections[DEATH_VIEW_DIRECTIONS];

// The kind of death (0..3) a player's ship dies by the amount of the killing hit.
int player_ChooseDeathKind(int slot, float overkill, bool forced = false);
// The player's death sequence begins (forced when a robot or an AI building killed it); kind -1, or any
// value outside 0..3, is chosen here. A second call while dying or dead does nothing.
void player_Die(Object *ship, bool forced, int kind);
void player_BeginDeathSequence(int slot, float overkill, bool forced, int kind);
void player_DeathFrame(int slot);
void player_ExplodeShip(Object *ship, float strength);
void player_BreakOffPart(Object *ship, float strength);
void player_ThrowSubobject(Object *ship, int subobject, float strength);
void player_FindDeathViewPoint(int slot, float distance);
// The explosion follows in the next death frame.
void player_EndDeathView(int slot);
// One step of the field-of-view sweep after a respawn; the event carries the time left (a float).
void player_DeathViewTimer(int eventIndex, void *timeLeft);
void player_ClearDeathCameras();

// Starts, placement points and teams -------------------------------------------------------------------

constexpr int MAX_PLACEMENT_POINTS = 25;
struct PlacementPoint {
    Vector3 pos;
    int32_t room;
    Matrix3 orient;
};
extern PlacementPoint PlacementPoints[MAX_PLACEMENT_POINTS];
extern int PlacementCount;
extern int HighestStart;
extern int DefaultPlacement;
extern int TeamsOn;
extern int TeamCount;
extern int TeamScores[4];

// Copies the level's player objects into the starts; in a network game every slot gets a start and a
// ship. False for a network level without any player object.
bool player_CollectStarts();
int player_PickStart(int slot);
void player_MoveToStart(int slot, int start);
void player_NotePlacementRoom(Object *ship);
void player_MoveToPlacement(Object *ship);
void player_SetDefaultPlacement(int start);
int player_FindTeamBaseRoom(int team);
void player_SetTeamCount(int count);
int player_AddTeamScore(int team, int points);
void player_ClearTeamScores();

// Ships, observers and outside control -------------------------------------------------------------------

bool player_AllowShip(int slot, const char *shipName, bool allow);
bool player_ResetShipMask(int slot, bool allowDefaults);
bool player_IsShipIndexAllowed(int slot, int ship);
bool player_SetCustomTexture(int slot, const char *file);
void player_Observe(int slot, int mode, int target);
void player_StopObserving(int slot);
void player_StopMotion(int slot, float speed);
void player_RestoreFlight(int slot);

// Dropped goods ---------------------------------------------------------------------------------------

void player_DropItems(Object *ship, bool shieldAndEnergy, bool everything);
int player_SpawnDrop(Object *ship, int type, int id, int lifetimeKind);
void player_ScatterObject(Object *obj, int lifetimeKind, int room, const Vector3 *pos);
int player_MapDropDefinition(int definition);
void player_CreateShipDebris(Object *ship);
