/*
 * Runs the level's matcens, which create objects in a repeating cycle of idle, warming and
 * cooling. RunFrame drives it on a server or in a game without a network: CheckActivation settles
 * the active bit, BeginProducing starts the warm-up, CreateProduct makes the object, and the end
 * of the cool-down calls PickNextProduct for the next round. ComputeCreationPoint derives the
 * creation point, its room and the spawn positions from the anchor, and the sounds, push, effects
 * and creation all work from those shared fields. Write and Read carry settings and cycle state in
 * one fixed field order. The table functions at the end own the matcens and pass each call on to
 * them.
 */
#include "robots/matcen.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "scriptapi.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/battery.h"
#include "world/fvi.h"
#include "world/room.h"
#include "world/terrain.h"

// Filled from index 0 without gaps; matcen_NewNamed allocates the entries and matcen_DeleteTable
// frees them.
Matcen *Matcens[MAX_MATCENS];
int matcen_count = 0;
// True just while CreateProduct is inside object_New, so code reached from there can tell a
// matcen's product from other new objects.
bool MatcenCreatingRobot = false;

namespace {

constexpr float PUSH_FORCE = 60000.0f;
// Scaled by the frame time: a frame of 0.05 seconds costs a player 1.0.
constexpr float BURN_PER_SECOND = 20.0f;
// Measured from the player's surface, not from its centre.
constexpr float PUSH_REACH = 10.0f;
constexpr float NEAR_DISTANCE = 150.0f;
// Only the first definitions carry a size the push and the creation effect may read.
constexpr int SIZED_PRODUCTS = 27;
constexpr uint32_t VIEW_CAST_FLAGS = 0x6001;
constexpr uint32_t ANCHOR_CAST_FLAGS = 0x800;
constexpr uint32_t FLOOR_CAST_FLAGS = 0x100109;

// The bounds come before the used flag, so a room number from a record, a portal or a script can
// be tested without indexing outside Rooms.
bool UsedRoom(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}
// Terrain cells are named by room numbers too; the cell index behind such a number must also lie
// inside the grid.
bool GridCell(int room) {
    return room_IsCell(room) && room_CellOf(room) < TERRAIN_CELLS;
}
bool OutdoorPlace(int room) {
    return room_IsCell(room) || (UsedRoom(room) && (Rooms[room].flags & ROOMF_OUTSIDE));
}
// An outside room stands for the terrain cell under the point.
int CastRoom(int room, const Vector3 *at) {
    if (UsedRoom(room) && (Rooms[room].flags & ROOMF_OUTSIDE)) return terrain_CellRoomAt(at);
    return room;
}
bool ServerOrAlone() {
    return !multi_InGame() || multi_IsServer();
}
// An id out of range answers the same as an unused definition, so callers need a single test
// before they read Object_info.
int DefinitionType(int id) {
    if (id < 0 || id >= MAX_OBJECT_IDS) return OBJ_NONE;
    return Object_info[id].type;
}
int DefaultEffectTexture() {
    // Falls back to texture 0 when the name is not found, so effect_texture starts as a valid
    // index.
    int t = gametexture_LookupByName("Matcen Lightning");
    return t < 0 ? 0 : t;
}

} // namespace

// Construction and settings ------------------------------------------------------------------------------

Matcen::Matcen() {
    // A negative entry means unset here and in the effect table; the code that walks these arrays
    // skips it.
    for (int &p : spawn_points)
        p = -1;
    for (auto &set : effects)
        for (int16_t &e : set)
            e = -1;
    for (int s = 0; s < MAX_MATCEN_PRODUCTS; s++) {
        product_ids[s] = -1;
        production_times[s] = 1.0f;
        weights[s] = 100;
        slot_limits[s] = 3;
    }
    effect_texture = static_cast<int16_t>(DefaultEffectTexture());
    sounds[MCSND_RUNNING] = sound_LookupSound("AmbMatCenRun");
    sounds[MCSND_PRODUCE] = sound_LookupSound("AmbMatCenProduce");
    // Comes last because it computes the creation point and picks a product, and both read the
    // slot settings made above.
    Restart();
}

// A limit of -1 means no limit. Picking again at once lets a raised limit clear MCF_DONE and a
// limit already reached set it; the pick also starts the production time afresh.
bool Matcen::SetProductionLimit(int limit) {
    if (limit < -1) return false;
    production_limit = limit;
    PickNextProduct();
    return true;
}

// The number is a room for MCP_ROOM and an object handle for MCP_OBJECT. It is stored unchecked;
// ComputeCreationPoint leaves the old point and room in place when it names nothing.
bool Matcen::SetAnchor(int a) {
    anchor = a;
    ComputeCreationPoint();
    return true;
}

bool Matcen::SetSpawnPointCount(int count) {
    if (count < 0 || count > MAX_MATCEN_SPAWNS) return false;
    spawn_count = count;
    ComputeCreationPoint();
    return true;
}

// What the point means depends on the placement: a face of the anchor room, or a gun point of the
// anchor object.
bool Matcen::SetSpawnPoint(int i, int point) {
    if (i < 0 || i >= MAX_MATCEN_SPAWNS) return false;
    spawn_points[i] = point;
    ComputeCreationPoint();
    return true;
}

int Matcen::SpawnPoint(int i) const {
    return i >= 0 && i < MAX_MATCEN_SPAWNS ? spawn_points[i] : -1;
}

// Does not recompute the creation point; the next call that runs ComputeCreationPoint applies the
// new kind.
bool Matcen::SetPlacementKind(int kind) {
    if (kind < MCP_OBJECT || kind > MCP_NONE) return false;
    placement = static_cast<int8_t>(kind);
    return true;
}

bool Matcen::SetActivationMode(int mode) {
    if (mode < MCA_SCRIPT || mode > MCA_VIEW_LATCHED) return false;
    activation = static_cast<int8_t>(mode);
    return true;
}

// Asking also updates: the point is computed afresh from the anchor first, unless a script has
// taken it over.
bool Matcen::GetCreationPoint(Vector3 *point) {
    ComputeCreationPoint();
    if (point) *point = creation_point;
    return true;
}

int Matcen::CreationRoom() {
    ComputeCreationPoint();
    return creation_room;
}

// Needs MCF_SCRIPT_POINT, the flag that also keeps ComputeCreationPoint from overwriting the value
// given here.
bool Matcen::SetCreationPoint(const Vector3 *point) {
    if (!(flags & MCF_SCRIPT_POINT) || !point) return false;
    creation_point = *point;
    return true;
}

bool Matcen::SetCreationRoom(int room) {
    if (!(flags & MCF_SCRIPT_POINT)) return false;
    creation_room = room;
    return true;
}

void Matcen::AssignName(const char *text) {
    // Clearing the whole field and copying one character less than it holds leaves a closing zero
    // even for a name that is too long.
    std::memset(name, 0, sizeof name);
    if (text) std::strncpy(name, text, MATCEN_NAME_LEN - 1);
}

void Matcen::CopyNameTo(char *out, int size) const {
    if (!out || size <= 0) return;
    std::strncpy(out, name, static_cast<size_t>(size - 1));
    // strncpy adds no zero when the name fills the space, so the last byte is set by hand.
    out[size - 1] = 0;
}

bool Matcen::GetProduct(int slot, int *id, int *weight, float *time, int *limit) const {
    if (slot < 0 || slot >= MAX_MATCEN_PRODUCTS) return false;
    if (id) *id = product_ids[slot];
    if (weight) *weight = weights[slot];
    if (time) *time = production_times[slot];
    if (limit) *limit = slot_limits[slot];
    return true;
}

// A null pointer leaves its field alone. A value below its minimum is skipped while the others are
// still stored, and the result stays true. The slot already chosen keeps its planned time, because
// no new pick is made here.
bool Matcen::SetProduct(int slot, const int *id, const int *weight, const float *time, const int *limit) {
    if (slot < 0 || slot >= MAX_MATCEN_PRODUCTS) return false;
    if (id && *id >= -1) product_ids[slot] = *id;
    if (weight && *weight >= 0) weights[slot] = *weight;
    if (time && *time >= 0) production_times[slot] = *time;
    if (limit && *limit >= -1) slot_limits[slot] = *limit;
    return true;
}

bool Matcen::SetSoundVolume(float volume) {
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(volume >= 0)) return false;
    sound_volume = volume;
    return true;
}

// Overwrites both times with the defaults of the kind, so a custom warm-up or cool-down must be
// set after this call.
bool Matcen::SetEffectKind(int kind) {
    if (kind < 0 || kind > 3) return false;
    effect_kind = static_cast<int8_t>(kind);
    if (kind == 1) {
        warm_up = 0.25f;
        cool_down = 0;
    } else {
        warm_up = 1.5f;
        cool_down = 1.0f;
    }
    return true;
}

bool Matcen::SetEffectTexture(int texture) {
    if (texture < 0 || texture >= MAX_TEXTURES) return false;
    effect_texture = static_cast<int16_t>(texture);
    return true;
}

int Matcen::Sound(int i) const {
    return i >= 0 && i < MATCEN_SOUNDS ? sounds[i] : -1;
}

bool Matcen::SetSound(int i, int sound) {
    if (i >= 0 && i < MATCEN_SOUNDS) sounds[i] = sound;
    return false;
}

// A limit of -1 drops the list and stops the tracking. A lower limit forgets the handles past its
// end, though their objects live on: going from 5 to 3 with 4 alive leaves the first 3 counted.
bool Matcen::SetAliveLimit(int limit) {
    if (limit != -1 && (limit < 1 || limit > MATCEN_MAX_ALIVE)) return false;
    if (limit == -1) {
        alive.clear();
        alive_count = 0;
    } else {
        alive.resize(static_cast<size_t>(limit), -1);
        if (alive_count > limit) alive_count = static_cast<int16_t>(limit);
    }
    alive_limit = static_cast<int16_t>(limit);
    return true;
}

bool Matcen::SetWarmUpTime(float seconds) {
    // The negated range test refuses NaN too, which would otherwise keep the warm-up from ever
    // ending.
    if (!(seconds >= 0 && seconds <= 2)) return false;
    warm_up = seconds;
    return true;
}

bool Matcen::SetCoolDownTime(float seconds) {
    if (!(seconds >= 0 && seconds <= 2)) return false;
    cool_down = seconds;
    return true;
}

int Matcen::EffectHandle(int set, int point) const {
    if (set < 0 || set >= MATCEN_EFFECT_SETS || point < 0 || point >= MAX_MATCEN_SPAWNS) return -1;
    return effects[set][point];
}

// The cycle ---------------------------------------------------------------------------------------------

void Matcen::PickNextProduct() {
    // A disabled matcen keeps its earlier choice and time.
    if (flags & MCF_DISABLED) return;
    // Worked out anew on each pick, so a matcen that had finished can go on once a limit is raised
    // or the counts are cleared.
    flags &= ~MCF_DONE;
    if (production_limit != -1 && products_made >= production_limit) {
        flags |= MCF_DONE;
        return;
    }
    // A slot limit of -1 means no limit. An id of -1 passes as well: such a turn goes through the
    // cycle and counts, but creates no object.
    auto eligible = [&](int s) {
        return (slot_limits[s] == -1 || slot_limits[s] > made_per_slot[s]) && product_ids[s] >= -1;
    };
    int slots = slots_in_use < MAX_MATCEN_PRODUCTS ? slots_in_use : MAX_MATCEN_PRODUCTS;
    int chosen = -1;
    if (flags & MCF_RANDOM) {
        int64_t sum = 0;
        for (int s = 0; s < slots; s++)
            if (eligible(s)) sum += weights[s];
        // Guards the modulo against zero: when the eligible slots all weigh 0, nothing is chosen
        // and the matcen is done.
        if (sum > 0) {
            // Takes the weights off a random number until it is used up. With weights 100 and 50
            // and r = 120, slot 0 leaves 20 and slot 1 leaves -30, so slot 1 is chosen.
            int64_t r = rnd_Next() % sum;
            for (int s = 0; s < slots && chosen < 0; s++) {
                if (!eligible(s)) continue;
                r -= weights[s];
                if (r <= 0) chosen = s;
            }
        }
    } else {
        // Without MCF_RANDOM the heaviest eligible slot wins, and the lowest slot among equals.
        // Starting at -1 lets a weight of 0 win; a lighter slot gets its turn when the heavier
        // ones reach their limits.
        int best = -1;
        for (int s = 0; s < slots; s++)
            if (eligible(s) && weights[s] > best) {
                best = weights[s];
                chosen = s;
            }
    }
    if (chosen >= 0) {
        chosen_slot = chosen;
        next_production = GameClock + production_times[chosen];
    } else {
        // Every slot in use has reached its limit or none could be drawn, so the matcen counts as
        // finished.
        chosen_slot = -1;
        flags |= MCF_DONE;
    }
}

void Matcen::StopRunningLoop() {
    if (running_sound != -1) GameSound.EndSound(running_sound);
    // Forgetting the handle makes a second call harmless to whatever sound may hold that number
    // later.
    running_sound = -1;
}

void Matcen::FollowActiveBit() {
    // Compares the bit with was_active, so a caller must save the old bit there before changing
    // it. This method does not update was_active itself.
    bool active = (flags & MCF_ACTIVE) != 0;
    if (!active && was_active) {
        StopRunningLoop();
    } else if (active && !was_active) {
        int sound = sounds[MCSND_RUNNING];
        if (sound >= 0) {
            // In a room the loop plays at the creation point; on an object it is tied to the
            // anchor's handle.
            SoundPosition at{&creation_point, nullptr, nullptr, creation_room};
            if (placement == MCP_ROOM)
                running_sound = GameSound.Start3dAtPosition(sound, 2, &at, 1.0f, 0, 0);
            else if (placement == MCP_OBJECT)
                running_sound = GameSound.Start3dOnObjectWithPriority(sound, 2, anchor, 1.0f, 0, 0);
        }
    }
}

void Matcen::CheckActivation() {
    if (state != MCS_IDLE || GameClock < next_check) return;
    // The next check falls between 3.5 and 4.5 seconds ahead for random values from 0 to 32767,
    // which spreads the checks of several matcens over different frames.
    next_check = GameClock + 4.0f + rnd_Next() / 32767.0f - 0.5f;
    was_active = (flags & MCF_ACTIVE) != 0;
    Object *player = PlayerObject;
    // A latched matcen stays active without further tests until the latch bit is cleared, as
    // Restart does. With MCA_SCRIPT no branch applies, and the bit stays as ChangeFlags left it.
    if (flags & MCF_LATCHED) {
        flags |= MCF_ACTIVE;
    } else if (activation == MCA_NEAR || activation == MCA_NEAR_LATCHED) {
        flags &= ~MCF_ACTIVE;
        if (player && creation_room != -1) {
            bool near = vec_Distance(&player->pos, &creation_point) <= NEAR_DISTANCE;
            // Outdoors the distance alone decides. Indoors the player must be in the same room or
            // one portal away; being near counts there only if a portal leads to an outside room.
            if (OutdoorPlace(creation_room)) {
                if (near) flags |= MCF_ACTIVE;
            } else if (UsedRoom(creation_room)) {
                const Room &room = Rooms[creation_room];
                bool on = player->room == creation_room;
                for (int p = 0; !on && p < room.portal_count; p++) {
                    int next = room.portals[p].connected_room;
                    if (next == player->room && next >= 0) on = true;
                    if (near && UsedRoom(next) && (Rooms[next].flags & ROOMF_OUTSIDE)) on = true;
                }
                if (on) flags |= MCF_ACTIVE;
            }
        }
    } else if (activation == MCA_VIEW || activation == MCA_VIEW_LATCHED) {
        flags &= ~MCF_ACTIVE;
        if (player) {
            // Looks from the creation point to the player; a cast that hits nothing means a clear
            // view. The start room is tested first, so no cast begins in a room that does not
            // exist.
            int from = CastRoom(creation_room, &creation_point);
            CastQuery q = fvi_Query(&creation_point, &player->pos, from, 0, -1, nullptr, VIEW_CAST_FLAGS);
            CastResult hit{};
            if ((UsedRoom(from) || GridCell(from)) && fvi_Cast(&q, &hit) == HIT_NONE) flags |= MCF_ACTIVE;
        }
    }
    FollowActiveBit();
    // Latched after the test, so the latch is set by a check that found the matcen active.
    if ((flags & MCF_ACTIVE) && (activation == MCA_NEAR_LATCHED || activation == MCA_VIEW_LATCHED))
        flags |= MCF_LATCHED;
}

void Matcen::ChangeFlags(uint32_t bits, bool set) {
    // These two bits belong to the cycle and cannot be changed from outside.
    bits &= ~(MCF_NOT_BEGUN | MCF_DONE);
    was_active = (flags & MCF_ACTIVE) != 0;
    if (set)
        flags |= bits;
    else
        flags &= ~bits;
    // Picking at the moment of activation makes the production time count from now, not from an
    // earlier pick that may already have run out.
    if (set && (bits & MCF_ACTIVE) && state == MCS_IDLE && !was_active) PickNextProduct();
    FollowActiveBit();
}

// How far the creation point has to stand off each spawn point: the size of the product plus 1, so
// size 4 gives 5. Without a product whose size may be read it is 8.
float Matcen::PushDistance() const {
    if (chosen_slot >= 0 && chosen_slot < MAX_MATCEN_PRODUCTS) {
        int id = product_ids[chosen_slot];
        if (id >= 0 && id < SIZED_PRODUCTS && DefinitionType(id) != OBJ_NONE)
            return Object_info[id].size + 1.0f;
    }
    return 8.0f;
}

// The condition UpdateCreationEffect needs before it indexes Object_info with the chosen product.
bool Matcen::ChosenProductShown() const {
    if (chosen_slot < 0 || chosen_slot >= MAX_MATCEN_PRODUCTS) return false;
    int id = product_ids[chosen_slot];
    return id >= 0 && id < SIZED_PRODUCTS && DefinitionType(id) != OBJ_NONE;
}

// Averages the usable spawn points, finds the room of the result, then moves it away from each
// spawn point along that point's normal. It does nothing when a script owns the point or there is
// no placement.
void Matcen::ComputeCreationPoint() {
    if ((flags & MCF_SCRIPT_POINT) || placement == MCP_NONE) return;
    float d = PushDistance();
    // Reset before the anchor is checked, so a missing anchor leaves no spawn points for effects,
    // though the old creation point stays.
    valid_spawns = 0;
    int points = spawn_count < MAX_MATCEN_SPAWNS ? spawn_count : MAX_MATCEN_SPAWNS;
    if (placement == MCP_ROOM) {
        if (!UsedRoom(anchor)) return;
        const Room &room = Rooms[anchor];
        Vector3 sum{0, 0, 0};
        for (int i = 0; i < points; i++) {
            int face = spawn_points[i];
            // Bad faces are left out and the rest packed together, so an index into spawn_pos need
            // not match the index into spawn_points.
            if (face < 0 || face >= room.face_count) continue;
            room_FaceCenter(&spawn_pos[valid_spawns], &room, &room.faces[face]);
            spawn_normal[valid_spawns] = room.faces[face].normal;
            vec_Add(&sum, &sum, &spawn_pos[valid_spawns]);
            valid_spawns++;
        }
        if (valid_spawns > 0)
            vec_Scale(&creation_point, &sum, 1.0f / static_cast<float>(valid_spawns));
        else
            creation_point = room.centre;
        creation_room = anchor;
    } else {
        Object *obj = object_FromHandle(anchor);
        if (!obj) return;
        Vector3 sum{0, 0, 0};
        for (int i = 0; i < points; i++) {
            if (spawn_points[i] < 0) continue;
            // When a gun point cannot be found, valid_spawns does not advance and the next one
            // overwrites the entry.
            if (!weapon_GunPointWorld(&spawn_pos[valid_spawns], &spawn_normal[valid_spawns], obj,
                                      spawn_points[i]))
                continue;
            vec_Add(&sum, &sum, &spawn_pos[valid_spawns]);
            valid_spawns++;
        }
        if (valid_spawns > 0)
            vec_Scale(&creation_point, &sum, 1.0f / static_cast<float>(valid_spawns));
        else
            creation_point = obj->pos;
        // The averaged point may lie in another room than the object, so a cast from the object's
        // centre finds where it ends. The object's own room is filled in beforehand as the
        // starting answer.
        CastQuery q = fvi_Query(&obj->pos, &creation_point, obj->room, 0, -1, nullptr, ANCHOR_CAST_FLAGS);
        CastResult hit{};
        hit.end_room = obj->room;
        fvi_Cast(&q, &hit);
        creation_room = hit.end_room;
    }
    for (int i = 0; i < valid_spawns; i++) {
        Vector3 rel;
        vec_Sub(&rel, &creation_point, &spawn_pos[i]);
        // The distance from the spawn point along its normal. With d = 5 and s = 2 the point moves
        // 3 further out. Each step starts from the result of the one before, so the order of the
        // spawn points matters.
        float s = vec_Dot(&spawn_normal[i], &rel);
        if (s < d) vec_ScaleAdd(&creation_point, &creation_point, &spawn_normal[i], d - s);
    }
}

bool Matcen::BeginProducing() {
    if (chosen_slot < 0 || slot_limits[chosen_slot] >= made_per_slot[chosen_slot]) PickNextProduct();
    // Tested after the pick, because picking can itself set MCF_DONE.
    if (flags & (MCF_DISABLED | MCF_STOPPED | MCF_DONE)) return false;
    if (state != MCS_IDLE || !(flags & MCF_ACTIVE) || chosen_slot < 0) return false;
    if (production_limit != -1 && products_made >= production_limit) {
        flags |= MCF_DONE;
        return false;
    }
    int sound = sounds[MCSND_PRODUCE];
    SoundPosition at{&creation_point, nullptr, nullptr, creation_room};
    if (sound >= 0) GameSound.Start3dAtPosition(sound, 3, &at, 1.0f, 0, 0);
    time_in_state = 0;
    flags &= ~MCF_NOT_BEGUN;
    // Makes UpdateCreationEffect build new effects for this warm-up. The object itself appears
    // when RunFrame sees warm_up pass.
    effect_sets = 0;
    state = MCS_WARMING;
    return true;
}

void Matcen::CreateProduct() {
    int parent = -1;
    if (placement == MCP_OBJECT) {
        Object *a = object_FromHandle(anchor);
        // An AI object or a player becomes the parent of the product; any other anchor gives none.
        if (a && (a->control_type == CT_AI || a->type == OBJ_PLAYER)) parent = a->handle;
    }
    ComputeCreationPoint();
    Matrix3 orient;
    mat_SetIdentity(&orient);
    if (PlayerObject) {
        Vector3 toward;
        vec_Sub(&toward, &PlayerObject->pos, &creation_point);
        // Turns the product towards the local player. If the player is exactly at the point there
        // is no direction, and the identity stays.
        if (vec_Normalize(&toward) > 0) mat_FromVectors(&orient, &toward, nullptr, nullptr);
    }
    int id = chosen_slot >= 0 && chosen_slot < MAX_MATCEN_PRODUCTS ? product_ids[chosen_slot] : -1;
    ObjectHandle handle = -1;
    if (id >= 0 && id < MAX_OBJECT_IDS && DefinitionType(id) != OBJ_NONE) {
        const ObjectTypeInfo &def = Object_info[id];
        int room = CastRoom(creation_room, &creation_point);
        MatcenCreatingRobot = true;
        int slot = object_New(def.type, id, room, &creation_point, &orient, parent);
        MatcenCreatingRobot = false;
        if (slot >= 0) {
            Object *obj = &Objects[slot];
            handle = obj->handle;
            // Products with AI are set on the floor below, except those with movement type 1. The
            // cast runs 2000 units down along the object's own up vector.
            if ((def.flags & OIF_USES_AI) && !(def.ai_info && def.ai_info->movement_type == 1)) {
                Vector3 down;
                vec_ScaleAdd(&down, &obj->pos, &obj->orient.u, -2000.0f);
                CastQuery q = fvi_Query(&obj->pos, &down, obj->room, 0, slot, nullptr, FLOOR_CAST_FLAGS);
                CastResult hit{};
                int kind = fvi_Cast(&q, &hit);
                Vector3 ground;
                if (kind != HIT_NONE && physics_ModelPointNormal(&ground, nullptr, obj, 0)) {
                    Vector3 gap;
                    vec_Sub(&gap, &hit.hit_point, &ground);
                    // The signed way from the model's ground point to the floor: ground point at
                    // height 10 and floor at 4 give -6, so the object moves down by 6. The
                    // creation point moves equally, as PushPlayers measures from it while cooling.
                    float rise = vec_Dot(&gap, &obj->orient.u);
                    Vector3 to;
                    vec_ScaleAdd(&to, &obj->pos, &obj->orient.u, rise);
                    object_MoveTo(obj, &to, obj->room, nullptr);
                    vec_ScaleAdd(&creation_point, &creation_point, &obj->orient.u, rise);
                }
            }
            // The one-second cloak fade is kept in the effect record, which may be absent and may
            // fail to be allocated, hence the second test.
            if (!obj->effect) object_AllocEffectInfo(obj);
            if (obj->effect) {
                obj->effect->flags |= EF_CLOAK_FADING_OUT;
                obj->effect->cloak_fade_left = obj->effect->cloak_fade_time = 1.0f;
            }
            // Peers are sent the object before the sound message that refers to it by slot.
            if (multi_IsServer()) SimNet.sendObject(obj, false, false);
            SimScript.bind(obj, true);
            int type = def.type;
            if ((type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING) &&
                def.sounds[0] > 0) {
                GameSound.Start3dOnObjectWithPriority(def.sounds[0], 0, obj->handle, 1.0f, 0, 0);
                if (multi_IsServer()) SimNet.sendObjectSound(def.sounds[0], slot, 1);
                if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(def.sounds[0], slot, 0, 0.5f);
            }
        }
    }
    // Raised even when no object was made, with created at -1. At this moment the state is still
    // MCS_WARMING and the counts do not yet include this product.
    ScriptEventData data{};
    data.u.matcen.created = handle;
    // The event names the matcen by its table index, found by searching for this; it is -1 if the
    // matcen is not in the table.
    int self = -1;
    for (int i = 0; i < matcen_count; i++)
        if (Matcens[i] == this) self = i;
    data.u.matcen.matcen = self;
    SimScript.raiseLevelEvent(EVT_MATCEN_CREATE, &data);
    if (alive_limit > 0 && alive_count < alive_limit && handle != -1)
        alive[static_cast<size_t>(alive_count++)] = handle;
    last_product = handle;
    last_slot = chosen_slot;
    flags |= MCF_CREATED;
    // A failed creation counts as well, so a product that cannot be made still uses up its limit
    // and the cycle moves on.
    if (chosen_slot >= 0 && chosen_slot < MAX_MATCEN_PRODUCTS) made_per_slot[chosen_slot]++;
    products_made++;
    state = MCS_COOLING;
    time_in_state = 0;
    effect_sets = 0;
}

// Drops the handles of objects that are gone and closes the gaps in place; kept does not pass i,
// so no handle is overwritten before it is read. The places freed let RunFrame start production
// again.
void Matcen::PruneAlive() {
    if (alive_limit <= 0) return;
    int kept = 0;
    for (int i = 0; i < alive_count; i++)
        if (object_FromHandle(alive[static_cast<size_t>(i)]))
            alive[static_cast<size_t>(kept++)] = alive[static_cast<size_t>(i)];
    alive_count = static_cast<int16_t>(kept);
}

void Matcen::PushPlayers() {
    bool network = multi_InGame();
    for (int p = 0; p < MAX_PLAYERS; p++) {
        // In a network game this takes connected players whose joinState is above 12, otherwise
        // the local player alone.
        if (network ? !(NetPlayers[p].flags & NPF_CONNECTED) || NetPlayers[p].joinState <= 12
                    : p != LocalPlayer)
            continue;
        int slot = Players[p].object_index;
        if (slot < 0 || slot >= MAX_OBJECTS) continue;
        Object *obj = &Objects[slot];
        if (obj->type != OBJ_PLAYER || obj->room != creation_room) continue;
        Vector3 away;
        float distance = vec_UnitDelta(&away, &obj->pos, &creation_point);
        // A player of size 4 at distance 13 has 9 units left and is caught; at distance 14 it is
        // exactly 10 and is let go.
        if (distance - obj->size >= PUSH_REACH) continue;
        // In a network game damage is dealt by the server alone. The velocity change further down
        // applies to the local player's object.
        if (!network || multi_IsServer())
            damage_HitPlayer(obj, obj, 0, BURN_PER_SECOND * FrameDuration, false, 255, true);
        if (p != LocalPlayer) continue;
        Vector3 force;
        vec_Scale(&force, &away, PUSH_FORCE);
        // The step works on a copy, and its movement and end position are dropped: only the speed
        // is taken over, and only if each part is finite.
        Vector3 velocity = obj->phys.velocity, moved, end;
        physics_LinearStep(obj, &obj->pos, &force, &velocity, &moved, &end, FrameDuration, 1);
        if (std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z))
            obj->phys.velocity = velocity;
    }
}

void Matcen::RunFrame() {
    // Network clients stop here and do not run the cycle themselves.
    if (!ServerOrAlone() || placement == MCP_NONE) return;
    // Disabling stops an idle matcen; one that is warming or cooling finishes its cycle first.
    if (state == MCS_IDLE && (flags & MCF_DISABLED)) return;
    if (placement == MCP_OBJECT) {
        Object *obj = object_FromHandle(anchor);
        // The anchor object is gone. Setting MCP_NONE switches the matcen off until a new
        // placement is set or a record is read.
        if (!obj) {
            time_in_state = 0;
            state = MCS_IDLE;
            effect_sets = 0;
            placement = MCP_NONE;
            return;
        }
        bool moving = obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
        // An anchor that can move carries the creation point with it during a cycle. While idle,
        // the point is refreshed only when the flag asks for it.
        if ((state != MCS_IDLE && moving) || (flags & MCF_POINT_EVERY_FRAME)) ComputeCreationPoint();
    } else if (flags & MCF_POINT_EVERY_FRAME) {
        ComputeCreationPoint();
    }
    time_in_state += FrameDuration;
    PruneAlive();
    switch (state) {
    case MCS_IDLE:
        // With no limit, alive_limit is -1 and differs from a count of 0, so the test passes. With
        // a limit of 3 and 3 products alive, nothing starts until one is gone.
        if (!(flags & (MCF_STOPPED | MCF_DONE)) && alive_count != alive_limit) {
            CheckActivation();
            if ((flags & MCF_ACTIVE) && GameClock >= next_production && chosen_slot >= 0) BeginProducing();
        }
        // A finished matcen is switched off, and its loop is stopped directly because
        // FollowActiveBit is not called here.
        if ((flags & MCF_DONE) && (flags & MCF_ACTIVE)) {
            StopRunningLoop();
            flags &= ~MCF_ACTIVE;
        }
        break;
    case MCS_WARMING:
        if (time_in_state >= warm_up) CreateProduct();
        break;
    case MCS_COOLING:
        // MCF_CREATED was set by CreateProduct and so lasts until the next frame, giving others
        // one frame to see it.
        flags &= ~MCF_CREATED;
        if (time_in_state >= cool_down) {
            state = MCS_IDLE;
            time_in_state = 0;
            effect_sets = 0;
            // The next production time is counted from the end of the cool-down.
            PickNextProduct();
        }
        break;
    }
    // Uses the state as the switch left it, so the push already acts in the frame the warm-up
    // begins.
    if (!(flags & MCF_NO_PUSH) && (state == MCS_WARMING || state == MCS_COOLING)) PushPlayers();
}

// Forgets the indices and does not end the effects themselves.
void Matcen::ClearEffects() {
    for (auto &set : effects)
        for (int16_t &e : set)
            e = -1;
}

void Matcen::UpdateCreationEffect() {
    if (state != MCS_WARMING || !ChosenProductShown()) return;
    const ObjectTypeInfo &def = Object_info[product_ids[chosen_slot]];
    float size = def.size;
    if (def.render_handle >= 0) polymodel_PageIn(def.render_handle, def.type, nullptr);
    // Kind 2 builds two sets, kind 3 none and the others one. As kind 3 never enters the loop, the
    // three entries of ids are enough for all four kinds.
    int wanted = effect_kind == 2 ? 2 : effect_kind == 3 ? 0 : 1;
    static const uint8_t ids[3] = {VIS_JAGGED_LINE, VIS_HELIX, VIS_TEXTURED_BEAM};
    // Runs once per warm-up, since effect_sets keeps the number built until the cycle resets it.
    while (effect_sets < wanted) {
        int set = effect_sets++;
        for (int i = 0; i < MAX_MATCEN_SPAWNS; i++) {
            effects[set][i] = -1;
            if (i >= valid_spawns) continue;
            int e =
                viseffect_New(1, ids[effect_kind], CastRoom(creation_room, &creation_point), &creation_point);
            if (e < 0) continue;
            VisEffect &v = VisEffects[e];
            v.end = spawn_pos[i];
            // The effect lasts as long as the warm-up; if that is 0 it gets one frame, not a life
            // of zero.
            v.life_left = v.lifetime = warm_up > 0 ? warm_up : FrameDuration;
            v.flags |= VF_LIFETIME;
            if (effect_kind == 0) v.size = 0.8f;
            if (effect_kind == 1) v.size = 1.0f;
            if (effect_kind == 2) {
                v.custom_handle = effect_texture;
                // Held between 1 and 255 before it is narrowed to a byte: size 10 gives 7.5 and is
                // stored as 7.
                float strength = 0.75f * size;
                v.width = static_cast<uint8_t>(strength > 1 ? (strength < 255 ? strength : 255) : 1);
                v.size = vec_Distance(&creation_point, &spawn_pos[i]);
                if (v.velocity.x < 1) v.velocity.x = 1;
                if (v.velocity.z == 0) v.velocity.z = 1;
                v.light_color = 0x7FFF;
            }
            effects[set][i] = static_cast<int16_t>(e);
        }
    }
    // Moves the effects along with the creation and spawn points on each call. An effect that has
    // already ended is passed over.
    for (int set = 0; set < effect_sets && set < MATCEN_EFFECT_SETS; set++)
        for (int i = 0; i < valid_spawns; i++) {
            int e = effects[set][i];
            if (e < 0 || e >= MAX_VIS_EFFECTS || !VisEffects || !VisEffects[e].in_use) continue;
            VisEffects[e].pos = creation_point;
            VisEffects[e].end = spawn_pos[i];
        }
    // The glow grows evenly over the warm-up: 0.75 of 1.5 seconds at size 4 gives 0.5 * 4 * 1.5 =
    // 3. The division is left out when there is no warm-up.
    float radius = (warm_up > 0 ? time_in_state / warm_up : 1.0f) * size * 1.5f;
    if (effect_kind == 1)
        fireball_DrawGlow(&creation_point, 0.6f, 0.4f, 1.0f, 0.7f, 0, radius, true, -1);
    else
        fireball_DrawGlow(&creation_point, 0.3f, 0.5f, 1.0f, 0.7f, 0, radius, true, -1);
}

void Matcen::Restart() {
    // Other bits, such as MCF_DISABLED and MCF_SCRIPT_POINT, survive a restart.
    flags &= ~(MCF_ACTIVE | MCF_STOPPED | MCF_DONE | MCF_LATCHED | MCF_RESTART_100 | MCF_RESTART_200);
    products_made = 0;
    for (int &m : made_per_slot)
        m = 0;
    last_slot = -1;
    spare_value = 0;
    was_active = false;
    next_check = 0;
    time_in_state = 0;
    last_product = -1;
    ComputeCreationPoint();
    // A matcen in the middle of a cycle keeps its state and its chosen slot, and its phase starts
    // again from time 0. The pick needs the counts cleared above, or a limit already reached would
    // finish it at once.
    if (state == MCS_IDLE) {
        chosen_slot = -1;
        next_production = 0;
        PickNextProduct();
    }
}

// The record ------------------------------------------------------------------------------------------

namespace {

void PutString(CFILE *f, const char *text) {
    // The length includes the closing zero, so an empty string is written as length 1 and one zero
    // byte.
    int n = static_cast<int>(std::strlen(text)) + 1;
    cfile_WriteInt16(f, static_cast<int16_t>(n));
    cfile_WriteBlock(text, n, f);
}
// Products go into the record by name and are looked up again on reading, so the record does not
// depend on definition numbers. An empty name stands for no product.
const char *ProductName(int id) {
    if (id < 0 || id >= MAX_OBJECT_IDS || DefinitionType(id) == OBJ_NONE) return "";
    return Object_info[id].name;
}
const char *SoundName(int sound) {
    if (sound < 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return "";
    return Sounds[sound].name;
}

// Thrown by RecordReader to leave a nested read at once; Matcen::Read turns it into false.
struct Refused {};

// Reads within the record's byte budget; anything past it, or a value that cannot be, refuses the record.
struct RecordReader {
    CFILE *file;
    int64_t left;
    // Charged before the read, so a damaged length is refused before any byte is taken. Negative
    // counts are refused because they would enlarge the budget.
    void Need(int64_t n) {
        if (n < 0 || n > left) throw Refused{};
        left -= n;
    }
    int8_t I8() {
        Need(1);
        return static_cast<int8_t>(cfile_ReadInt8(file));
    }
    int16_t I16() {
        Need(2);
        return cfile_ReadInt16(file);
    }
    int32_t I32() {
        Need(4);
        return cfile_ReadInt32(file);
    }
    float F32() {
        Need(4);
        float v = cfile_ReadFloat32(file);
        // Keeps NaN and infinity out of the times and positions, where later comparisons would go
        // wrong unnoticed.
        if (!std::isfinite(v)) throw Refused{};
        return v;
    }
    Vector3 Vec() {
        Vector3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    // The counted string whole, its zero checked; the first size - 1 characters kept.
    void String(char *out, int size) {
        int n = I16();
        if (n < 0 || n > MATCEN_MAX_STRING) throw Refused{};
        Need(n);
        char buffer[MATCEN_MAX_STRING];
        if (n > 0 && cfile_ReadBlock(buffer, n, file) != n) throw Refused{};
        if (n > 0 && buffer[n - 1] != 0) throw Refused{};
        // A length of 0 is accepted as an empty string. Longer text is cut to fit out, but the
        // file has still moved past the whole string.
        int keep = n > 0 ? n - 1 : 0;
        if (keep > size - 1) keep = size - 1;
        std::memcpy(out, buffer, static_cast<size_t>(keep));
        out[keep] = 0;
    }
};

} // namespace

// The order of these writes is the format, and Read takes the fields in the same order. A change
// here needs a new version number and a matching branch there.
void Matcen::Write(CFILE *f) const {
    cfile_WriteInt32(f, MATCEN_RECORD_VERSION);
    // The three array sizes go first, so Read can accept a record with shorter arrays and refuse
    // one with longer arrays.
    cfile_WriteInt16(f, MAX_MATCEN_SPAWNS);
    cfile_WriteInt16(f, MAX_MATCEN_PRODUCTS);
    cfile_WriteInt16(f, MATCEN_SOUNDS);
    PutString(f, name);
    cfile_WriteInt8(f, slots_in_use);
    cfile_WriteInt8(f, activation);
    cfile_WriteInt8(f, placement);
    cfile_WriteInt8(f, effect_kind);
    cfile_WriteInt16(f, effect_texture);
    cfile_WriteInt32(f, spawn_count);
    cfile_WriteInt32(f, anchor);
    cfile_WriteVector(f, creation_point);
    cfile_WriteInt32(f, creation_room);
    for (int i = 0; i < MAX_MATCEN_SPAWNS; i++) {
        cfile_WriteInt32(f, spawn_points[i]);
        cfile_WriteVector(f, spawn_pos[i]);
        cfile_WriteVector(f, spawn_normal[i]);
    }
    cfile_WriteInt32(f, production_limit);
    for (int s = 0; s < MAX_MATCEN_PRODUCTS; s++) {
        PutString(f, ProductName(product_ids[s]));
        cfile_WriteFloat32(f, production_times[s]);
        cfile_WriteInt32(f, weights[s]);
        cfile_WriteInt32(f, slot_limits[s]);
    }
    cfile_WriteInt16(f, alive_limit);
    // The list of handles is present only with a limit; Read makes the same test before it expects
    // one.
    if (alive_limit > 0) {
        cfile_WriteInt16(f, alive_count);
        for (int i = 0; i < alive_count; i++)
            cfile_WriteInt32(f, alive[static_cast<size_t>(i)]);
    }
    cfile_WriteFloat32(f, warm_up);
    cfile_WriteFloat32(f, cool_down);
    for (int s = 0; s < MATCEN_SOUNDS; s++)
        PutString(f, SoundName(sounds[s]));
    cfile_WriteFloat32(f, sound_volume);
    cfile_WriteInt8(f, state);
    cfile_WriteFloat32(f, time_in_state);
    cfile_WriteInt32(f, static_cast<int32_t>(flags));
    cfile_WriteInt32(f, products_made);
    cfile_WriteInt32(f, last_slot);
    cfile_WriteFloat32(f, spare_value);
    cfile_WriteInt32(f, chosen_slot);
    cfile_WriteFloat32(f, next_production);
    cfile_WriteFloat32(f, next_check);
    cfile_WriteInt8(f, was_active ? 1 : 0);
    cfile_WriteInt32(f, last_product);
    for (int s = 0; s < MAX_MATCEN_PRODUCTS; s++)
        cfile_WriteInt32(f, made_per_slot[s]);
    cfile_WriteInt32(f, running_sound);
}

// Fields are stored as they are read, so after false the matcen is partly overwritten and should
// not be run. textureMap turns stored texture numbers into current ones; when it is null they are
// used unchanged.
bool Matcen::Read(CFILE *file, int bytesLeft, const int16_t *textureMap, int mapSize) {
    RecordReader r{file, bytesLeft};
    try {
        int version = r.I32();
        if (version < 1 || version > 3) return false;
        int spawnEntries = r.I16(), productEntries = r.I16(), soundEntries = r.I16();
        if (spawnEntries < 0 || spawnEntries > MAX_MATCEN_SPAWNS || productEntries < 0 ||
            productEntries > MAX_MATCEN_PRODUCTS || soundEntries < 0 || soundEntries > MATCEN_SOUNDS)
            return false;
        char text[MATCEN_MAX_STRING];
        r.String(name, MATCEN_NAME_LEN);
        int slots = r.I8(), mode = r.I8(), place = r.I8(), kind = r.I8();
        // Checked as ints before being narrowed. Kinds and slot counts are used later to choose
        // branches and index arrays.
        if (slots < 0 || slots > MAX_MATCEN_PRODUCTS || mode < 0 || mode > MCA_VIEW_LATCHED || place < 0 ||
            place > MCP_NONE || kind < 0 || kind > 3)
            return false;
        slots_in_use = static_cast<int8_t>(slots);
        activation = static_cast<int8_t>(mode);
        placement = static_cast<int8_t>(place);
        effect_kind = static_cast<int8_t>(kind);
        // Set first because a version 1 record has no texture, and a number that cannot be mapped
        // leaves this default in place.
        effect_texture = static_cast<int16_t>(DefaultEffectTexture());
        if (version >= 2) {
            int number = r.I16();
            int texture = number;
            if (textureMap) texture = number >= 0 && number < mapSize ? textureMap[number] : -1;
            if (texture >= 0 && texture < MAX_TEXTURES) effect_texture = static_cast<int16_t>(texture);
        }
        int count = r.I32();
        if (count < 0 || count > MAX_MATCEN_SPAWNS) return false;
        spawn_count = count;
        anchor = r.I32();
        creation_point = r.Vec();
        int room = r.I32();
        // The room must already exist as a used room or terrain cell, so the level's rooms have to
        // be loaded before this is called.
        if (room != -1 && !UsedRoom(room) && !GridCell(room)) return false;
        creation_room = room;
        for (int i = 0; i < spawnEntries; i++) {
            spawn_points[i] = r.I32();
            spawn_pos[i] = r.Vec();
            spawn_normal[i] = r.Vec();
        }
        // Not stored in the record, so it is derived, and kept within the entries just read.
        valid_spawns = spawn_count < spawnEntries ? spawn_count : spawnEntries;
        production_limit = r.I32();
        for (int s = 0; s < productEntries; s++) {
            r.String(text, sizeof text);
            product_ids[s] = text[0] ? objinfo_IndexByName(text) : -1;
            production_times[s] = r.F32();
            weights[s] = r.I32();
            slot_limits[s] = r.I32();
        }
        int limit = r.I16();
        if (limit != -1 && (limit < 1 || limit > MATCEN_MAX_ALIVE)) return false;
        alive_limit = static_cast<int16_t>(limit);
        // Sized to the full limit, not the stored count, because CreateProduct writes at
        // alive_count without growing the list.
        alive.assign(limit > 0 ? static_cast<size_t>(limit) : 0, -1);
        alive_count = 0;
        if (limit > 0) {
            int n = r.I16();
            if (n < 0 || n > limit) return false;
            for (int i = 0; i < n; i++)
                alive[static_cast<size_t>(i)] = r.I32();
            alive_count = static_cast<int16_t>(n);
        }
        warm_up = r.F32();
        cool_down = r.F32();
        for (int s = 0; s < soundEntries; s++) {
            r.String(text, sizeof text);
            sounds[s] = text[0] ? sound_LookupSound(text) : -1;
        }
        sound_volume = r.F32();
        int st = r.I8();
        if (st < MCS_IDLE || st > MCS_COOLING) return false;
        state = static_cast<int8_t>(st);
        time_in_state = r.F32();
        flags = static_cast<uint32_t>(r.I32());
        products_made = r.I32();
        int lastSlot = r.I32();
        spare_value = r.F32();
        int chosen = r.I32();
        // BeginProducing indexes slot_limits with chosen_slot after testing only for a negative
        // value, so the upper bound has to be enforced here.
        if (lastSlot < -1 || lastSlot >= MAX_MATCEN_PRODUCTS || chosen < -1 || chosen >= MAX_MATCEN_PRODUCTS)
            return false;
        last_slot = lastSlot;
        chosen_slot = chosen;
        next_production = r.F32();
        next_check = r.F32();
        was_active = r.I8() != 0;
        last_product = r.I32();
        for (int s = 0; s < productEntries; s++)
            made_per_slot[s] = r.I32();
        running_sound = version >= 3 ? r.I32() : -1;
        // Effect indices are not part of the record. A matcen read while warming builds its
        // effects again on the next UpdateCreationEffect.
        effect_sets = 0;
        ClearEffects();
    } catch (const Refused &) {
        return false;
    } catch (cfile_error *) {
        return false;
    }
    return true;
}

// The table --------------------------------------------------------------------------------------------

void matcen_DeleteTable() {
    trace_Record("matcen_DeleteTable");
    for (int i = 0; i < matcen_count; i++) {
        delete Matcens[i];
        Matcens[i] = nullptr;
    }
    // With the count at 0 a second call finds nothing to delete, so it may run at level end and
    // again at exit.
    matcen_count = 0;
}

// Clears the table without freeing anything, so it belongs before the first matcen_NewNamed.
// Registering matcen_DeleteTable has the matcens freed at exit.
void matcen_StaticInit() {
    trace_Record("matcen_StaticInit");
    for (Matcen *&m : Matcens)
        m = nullptr;
    matcen_count = 0;
    exit_Register(matcen_DeleteTable);
}

int matcen_NewNamed(const char *name) {
    // Tested before allocating, so a full table costs nothing. The index returned is the old
    // count, where the new matcen was put.
    if (matcen_count >= MAX_MATCENS) return -1;
    Matcen *m = new Matcen();
    m->AssignName(name);
    Matcens[matcen_count] = m;
    return matcen_count++;
}

// Ignores case; if several matcens share a name, the one with the lowest index is found.
int matcen_FindByName(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < matcen_count; i++)
        if (Matcens[i] && strcasecmp(Matcens[i]->Name(), name) == 0) return i;
    return -1;
}

void matcen_RunAllFrames() {
    trace_Record("matcen_RunAllFrames");
    for (int i = 0; i < matcen_count; i++)
        if (Matcens[i]) Matcens[i]->RunFrame();
}

void matcen_RestartAll() {
    trace_Record("matcen_RestartAll");
    for (int i = 0; i < matcen_count; i++)
        if (Matcens[i]) Matcens[i]->Restart();
}

// Kept apart from the frame step because drawing is not limited to the server:
// UpdateCreationEffect looks at the state, not at who runs the cycle.
void matcen_UpdateAllEffects() {
    trace_Record("matcen_UpdateAllEffects");
    for (int i = 0; i < matcen_count; i++)
        if (Matcens[i]) Matcens[i]->UpdateCreationEffect();
}
