// Matter centres: places on an object or in a room that produce objects (as a rule robots) in cycles of
// warming up, creating and cooling down, woken by the player's nearness or view or by scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/math/vecmat.h"

struct CFILE;

constexpr int MAX_MATCENS = 60;
constexpr int MATCEN_NAME_LEN = 32;
constexpr int MAX_MATCEN_SPAWNS = 4;
constexpr int MAX_MATCEN_PRODUCTS = 8;
constexpr int MATCEN_SOUNDS = 3;
constexpr int MATCEN_EFFECT_SETS = 2;
constexpr int MATCEN_MAX_ALIVE = 32;
constexpr int MATCEN_RECORD_VERSION = 3;
// The longest string a record may hold, its zero counted.
constexpr int MATCEN_MAX_STRING = 256;

// Flags.
enum : uint32_t {
    MCF_DISABLED = 0x1,
    MCF_ACTIVE = 0x2,
    MCF_STOPPED = 0x4,
    MCF_CREATED = 0x8,
    MCF_NOT_BEGUN = 0x10,
    MCF_DONE = 0x20,
    MCF_RANDOM = 0x40,
    MCF_LATCHED = 0x80,
    MCF_RESTART_100 = 0x100,
    MCF_RESTART_200 = 0x200,
    MCF_SCRIPT_POINT = 0x400,
    MCF_POINT_EVERY_FRAME = 0x800,
    MCF_NO_PUSH = 0x1000,
};

// Placement kinds.
enum : int8_t { MCP_OBJECT = 0, MCP_ROOM = 1, MCP_NONE = 2 };
// Activation modes.
enum : int8_t { MCA_SCRIPT = 0, MCA_NEAR = 1, MCA_NEAR_LATCHED = 2, MCA_VIEW = 3, MCA_VIEW_LATCHED = 4 };
// States.
enum : int8_t { MCS_IDLE = 0, MCS_WARMING = 1, MCS_COOLING = 2 };
// Sound slots: the loop while active, one that is kept but never played, and the production sound.
enum { MCSND_RUNNING = 0, MCSND_SPARE = 1, MCSND_PRODUCE = 2 };

class Matcen {
  public:
    Matcen();

    // Settings. Setters answer false and leave the field alone for a value out of range.
    bool SetProductionLimit(int limit);
    int ProductionLimit() const { return production_limit; }
    bool SetAnchor(int anchor);
    int Anchor() const { return anchor; }
    bool SetSpawnPointCount(int count);
    int SpawnPointCount() const { return spawn_count; }
    bool SetSpawnPoint(int i, int point);
    int SpawnPoint(int i) const;
    bool SetPlacementKind(int kind);
    int PlacementKind() const { return placement; }
    bool SetActivationMode(int mode);
    int ActivationMode() const { return activation; }
    // Both compute the creation point first.
    bool GetCreationPoint(Vector3 *point);
    int CreationRoom();
    // Only with MCF_SCRIPT_POINT.
    bool SetCreationPoint(const Vector3 *point);
    bool SetCreationRoom(int room);
    // At most 31 characters are kept.
    void AssignName(const char *name);
    // size includes the zero.
    void CopyNameTo(char *out, int size) const;
    const char *Name() const { return name; }
    int ProductSlotCount() const { return slots_in_use; }
    bool GetProduct(int slot, int *id, int *weight, float *time, int *limit) const;
    // Each given value (non-null) is stored when valid.
    bool SetProduct(int slot, const int *id, const int *weight, const float *time, const int *limit);
    float SoundVolume() const { return sound_volume; }
    bool SetSoundVolume(float volume);
    uint32_t Flags() const { return flags; }
    // set true sets the bits, false clears them; MCF_NOT_BEGUN and MCF_DONE never change.
    void ChangeFlags(uint32_t bits, bool set);
    int EffectKind() const { return effect_kind; }
    bool SetEffectKind(int kind);
    int EffectTexture() const { return effect_texture; }
    bool SetEffectTexture(int texture);
    int Sound(int i) const;
    // Stores the sound (i 0..2) and answers false all the same; scripts may rely on that answer.
    bool SetSound(int i, int sound);
    int AliveLimit() const { return alive_limit; }
    bool SetAliveLimit(int limit);
    float WarmUpTime() const { return warm_up; }
    bool SetWarmUpTime(float seconds);
    float CoolDownTime() const { return cool_down; }
    bool SetCoolDownTime(float seconds);

    void Restart();
    void RunFrame();
    // Once per drawn frame.
    void UpdateCreationEffect();

    // The record (version 3). Write raises the file layer's error on a failed write.
    void Write(CFILE *file) const;
    // Reads a record of version 1..3 from at most bytesLeft bytes; texture numbers go through textureMap
    // (of mapSize entries) when it is given. False for a damaged or refused record, with this matter centre
    // then in an undefined but safe state.
    bool Read(CFILE *file, int bytesLeft, const int16_t *textureMap, int mapSize);

    // The steps of a cycle.
    void PickNextProduct();
    void CheckActivation();
    void ComputeCreationPoint();
    bool BeginProducing();
    void CreateProduct();

    // The state, for the game and the tests.
    int State() const { return state; }
    float TimeInState() const { return time_in_state; }
    int ChosenSlot() const { return chosen_slot; }
    float NextProductionTime() const { return next_production; }
    int ProductsMade() const { return products_made; }
    int MadeInSlot(int slot) const {
        return slot >= 0 && slot < MAX_MATCEN_PRODUCTS ? made_per_slot[slot] : 0;
    }
    int LastSlot() const { return last_slot; }
    int LastProduct() const { return last_product; }
    int AliveCount() const { return alive_count; }
    int AliveHandle(int i) const { return i >= 0 && i < alive_count ? alive[static_cast<size_t>(i)] : -1; }
    int EffectSets() const { return effect_sets; }
    int EffectHandle(int set, int point) const;
    bool WasActive() const { return was_active; }
    float NextActivationCheck() const { return next_check; }
    int RunningSound() const { return running_sound; }
    float SpareValue() const { return spare_value; }
    const Vector3 &SpawnPosition(int i) const { return spawn_pos[i]; }
    int ValidSpawnCount() const { return valid_spawns; }

  private:
    void FollowActiveBit();
    void StopRunningLoop();
    void PruneAlive();
    void PushPlayers();
    void ClearEffects();
    float PushDistance() const;
    bool ChosenProductShown() const;

    char name[MATCEN_NAME_LEN] = {};
    int8_t slots_in_use = 0;
    int8_t activation = MCA_SCRIPT;
    int8_t placement = MCP_NONE;
    int8_t effect_kind = 0;
    int16_t effect_texture = 0;
    uint8_t effect_sets = 0;
    int32_t spawn_count = 0;
    int32_t anchor = -1;
    Vector3 creation_point{};
    int32_t creation_room = -1;
    int32_t spawn_points[MAX_MATCEN_SPAWNS];
    Vector3 spawn_pos[MAX_MATCEN_SPAWNS] = {};
    Vector3 spawn_normal[MAX_MATCEN_SPAWNS] = {};
    // The spawn points found valid at the last computation, packed from the first.
    int valid_spawns = 0;
    int16_t effects[MATCEN_EFFECT_SETS][MAX_MATCEN_SPAWNS];
    int32_t production_limit = 0;
    int32_t product_ids[MAX_MATCEN_PRODUCTS];
    float production_times[MAX_MATCEN_PRODUCTS];
    int32_t weights[MAX_MATCEN_PRODUCTS];
    int32_t slot_limits[MAX_MATCEN_PRODUCTS];
    int16_t alive_limit = -1;
    int16_t alive_count = 0;
    // Sized to the alive limit; empty without one.
    std::vector<int32_t> alive;
    float warm_up = 1.5f;
    float cool_down = 1.0f;
    int32_t sounds[MATCEN_SOUNDS] = {-1, -1, -1};
    float sound_volume = 1.0f;
    int8_t state = MCS_IDLE;
    float time_in_state = 0;
    uint32_t flags = 0;
    int32_t products_made = 0;
    int32_t last_slot = -1;
    float spare_value = 0;
    int32_t chosen_slot = -1;
    float next_production = 0;
    int32_t running_sound = -1;
    float next_check = 0;
    bool was_active = false;
    int32_t last_product = -1;
    int32_t made_per_slot[MAX_MATCEN_PRODUCTS] = {};
};

// The table: owned matter centres in creation order; the index is the matter centre's number.
extern Matcen *Matcens[MAX_MATCENS];
extern int matcen_count;

// Empties the table and registers its exit clean-up.
void matcen_StaticInit();
// Destroys every matter centre.
void matcen_DeleteTable();
// A new matter centre under the name; its index, -1 when the table is full.
int matcen_NewNamed(const char *name);
// The matter centre whose name equals name without regard to case; -1 when none.
int matcen_FindByName(const char *name);
void matcen_RunAllFrames();
// Restarts every matter centre at level start.
void matcen_RestartAll();
// Draws the creation effect of every matter centre; called while the main view is drawn.
void matcen_UpdateAllEffects();

// Set while a matter centre creates a product, so that the robot set-up starts it in its birth animation.
extern bool MatcenCreatingRobot;
