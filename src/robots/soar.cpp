/*
 * Connects the game to an optional agent library that steers objects from outside. Starting a
 * level loads the library if needed and hands it the terrain, room and object arrays plus a table
 * of callbacks; each tick then gives it the frame time, and ending the level calls it a last time.
 * The callbacks answer only while one of those three calls is running on the same thread. Through
 * them the library reads the world, stops game time and sends control records, which become
 * torque, thrust, trigger states and flares on the object.
 */
#include "robots/soar.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "core/modules/module.h"
#include "core/trace.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/trigger.h"
#include "robots/weapon.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

bool SoarActive = false;

// The terrain cells are handed over whole: their layout is the interface's.
static_assert(sizeof(TerrainCell) == sizeof(SoarTerrainCell));
// The library reads the raw array through its own struct, and equal sizes alone would not reveal
// two fields that had changed places.
static_assert(offsetof(TerrainCell, renderY) == offsetof(SoarTerrainCell, render_y) &&
              offsetof(TerrainCell, l) == offsetof(SoarTerrainCell, light) &&
              offsetof(TerrainCell, objects) == offsetof(SoarTerrainCell, first_object) &&
              offsetof(TerrainCell, tile) == offsetof(SoarTerrainCell, tile) &&
              offsetof(TerrainCell, flags) == offsetof(SoarTerrainCell, flags) &&
              offsetof(TerrainCell, heightByte) == offsetof(SoarTerrainCell, height_byte));
static_assert(sizeof(Vector3) == sizeof(SoarVector) && sizeof(Matrix3) == sizeof(SoarMatrix));

namespace {

DllHandle Library;
SoarInitFn Init = nullptr;
SoarTickFn Tick = nullptr;
SoarEndFn End = nullptr;
// Remembers a load attempt, so a missing library is not looked for again at each level start;
// soar_Unload clears it.
bool Tried = false;
bool Said = false;
// Set while one of the library's three calls runs, on the thread that made it.
int Inside = 0;
// Means something only while Inside is above zero; afterwards it keeps the id of the last caller.
std::thread::id CallingThread;
// Game time stopped by the library and not yet resumed.
bool HeldPause = false;

// Prints the first message and drops later ones until soar_Unload resets Said.
void Say(const char *text) {
    if (Said) return;
    Said = true;
    std::fprintf(stderr, "Agent library: %s\n", text);
}

// The three pointers lead into the library's code, so they must not outlive the open module.
void Forget() {
    Init = nullptr;
    Tick = nullptr;
    End = nullptr;
}

bool Load() {
    if (Library.module) return true;
    if (Tried) return false;
    Tried = true;
    if (!dll_OpenBesideProgram(&Library, "Soar.dll")) {
        dll_TakeError();
        // The library is optional: without it robots think for themselves, and there is nothing to tell.
        trace_Record("Agent library: none beside the program");
        return false;
    }
    // The last argument matches the size of the parameters at four bytes each: seven for Init give
    // 28, one float for Tick gives 4, none for End gives 0.
    Init = reinterpret_cast<SoarInitFn>(dll_LookupSymbol(&Library, H3_SOAR_ENTRY_INIT, 28));
    Tick = reinterpret_cast<SoarTickFn>(dll_LookupSymbol(&Library, H3_SOAR_ENTRY_TICK, 4));
    End = reinterpret_cast<SoarEndFn>(dll_LookupSymbol(&Library, H3_SOAR_ENTRY_END, 0));
    // All three entries or nothing: a library with only some of them is closed again, so the level
    // code can rely on the full set.
    if (Init && Tick && End) return true;
    dll_TakeError();
    dll_Close(&Library);
    Forget();
    Say("the library lacks one of SoarInit, SoarTick and SoarEnd and was closed");
    return false;
}

// Runs one of the library's calls with the callbacks open.
template <typename Call> void Within(Call call) {
    // Only the outermost call records the thread. The depth count keeps the callbacks open until
    // that call returns, even if another runs nested within it.
    if (Inside == 0) CallingThread = std::this_thread::get_id();
    Inside++;
    call();
    Inside--;
}

// False for a callback the library kept and uses after its call has returned, and for one made
// from another thread.
bool Open() {
    return Inside > 0 && std::this_thread::get_id() == CallingThread;
}

// ObjectHighest is itself a valid index, hence the test with > beside the >= against the array
// size. Free slots give null.
Object *ObjectAt(int index) {
    if (!Open() || index < 0 || index > ObjectHighest || index >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[index];
    return obj->type == OBJ_NONE ? nullptr : obj;
}

bool RoomInUse(int room) {
    return Open() && room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}

// Turns NaN and infinities into 0, since one such value would otherwise spread through torque and
// thrust.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

SoarVector ToSoar(const Vector3 &v) {
    return SoarVector{v.x, v.y, v.z};
}

// Gives an index and not a count: a loop over the objects has to include it.
bool HighestObject(int *out) {
    if (!Open() || !out) return false;
    *out = ObjectHighest;
    return true;
}
// Shared path of the simple object queries: get runs on a checked object, and on failure the
// output is left untouched.
template <typename T, typename Get> bool Answer(int object, T *out, Get get) {
    Object *obj = ObjectAt(object);
    if (!obj || !out) return false;
    *out = get(*obj);
    return true;
}
bool Size(int o, float *out) {
    return Answer(o, out, [](const Object &obj) { return obj.size; });
}
bool Mass(int o, float *out) {
    return Answer(o, out, [](const Object &obj) { return obj.phys.mass; });
}
bool Shields(int o, float *out) {
    return Answer(o, out, [](const Object &obj) { return obj.shields; });
}
bool Position(int o, SoarVector *out) {
    return Answer(o, out, [](const Object &obj) { return ToSoar(obj.pos); });
}
bool Orient(int o, SoarMatrix *out) {
    return Answer(o, out, [](const Object &obj) {
        return SoarMatrix{ToSoar(obj.orient.r), ToSoar(obj.orient.u), ToSoar(obj.orient.f)};
    });
}
bool Velocity(int o, SoarVector *out) {
    return Answer(o, out, [](const Object &obj) { return ToSoar(obj.phys.velocity); });
}
bool RotVel(int o, SoarVector *out) {
    return Answer(o, out, [](const Object &obj) { return ToSoar(obj.phys.angular_velocity); });
}
bool RoomOf(int o, int *out) {
    return Answer(o, out, [](const Object &obj) { return static_cast<int>(obj.room); });
}
// Checks the range itself because ObjectAt would refuse a free slot.
bool TypeOf(int o, int *out) {
    // Free slots answer too, with 255.
    if (!Open() || !out || o < 0 || o > ObjectHighest || o >= MAX_OBJECTS) return false;
    *out = Objects[o].type;
    return true;
}
bool IdOf(int o, int *out) {
    return Answer(o, out, [](const Object &obj) { return static_cast<int>(obj.id); });
}
bool NextInRoom(int o, int *out) {
    return Answer(o, out, [](const Object &obj) { return static_cast<int>(obj.next_in_room); });
}
// The number has two meanings: with SOAR_TERRAIN_CELL_BIT set, the remaining bits are a terrain
// cell, so 300 left over reads TerrainCells[300]; without it, the number is a room index.
bool FirstInRoom(int room, int *out) {
    if (!Open() || !out) return false;
    uint32_t r = static_cast<uint32_t>(room);
    if (r & SOAR_TERRAIN_CELL_BIT) {
        uint32_t cell = r & ~SOAR_TERRAIN_CELL_BIT;
        if (cell >= 65536 || cell >= uint32_t(TERRAIN_CELLS)) return false;
        *out = TerrainCells[cell].objects;
        return true;
    }
    if (!RoomInUse(room)) return false;
    *out = Rooms[room].first_object;
    return true;
}
// Two pauses in a row suspend time once, so a single Resume is enough to undo them.
bool Pause() {
    if (!Open()) return false;
    if (!HeldPause) Game.suspendTime();
    HeldPause = true;
    return true;
}
bool Resume() {
    if (!Open()) return false;
    // Only a pause the library made itself is lifted.
    if (HeldPause) Game.resumeTime();
    HeldPause = false;
    return true;
}
bool Bounds(int o, SoarVector *min, SoarVector *max) {
    Object *obj = ObjectAt(o);
    if (!obj || !min || !max) return false;
    *min = ToSoar(obj->box_min);
    *max = ToSoar(obj->box_max);
    return true;
}
bool WeaponKey(int key) {
    if (!Open() || key < 0 || key > 9) return false;
    weapon_SelectByKey(key);
    return true;
}
// This and the next two queries answer for LocalPlayer, whichever object the library is steering.
bool Primary(int *out) {
    if (!Open() || !out) return false;
    *out = Players[LocalPlayer].weapon[0].slot;
    return true;
}
bool Secondary(int *out) {
    if (!Open() || !out) return false;
    *out = Players[LocalPlayer].weapon[1].slot;
    return true;
}
bool Owned(int *out) {
    if (!Open() || !out) return false;
    *out = static_cast<int>(Players[LocalPlayer].weapon_flags);
    return true;
}
bool PortalCount(int room, int *out) {
    if (!RoomInUse(room) || !out) return false;
    *out = Rooms[room].portal_count;
    return true;
}
bool PortalRoom(int room, int portal, int *out) {
    if (!RoomInUse(room) || !out || portal < 0 || portal >= Rooms[room].portal_count || !Rooms[room].portals)
        return false;
    *out = Rooms[room].portals[portal].connected_room;
    return true;
}
// Reduced to 0 or 1 before the cast, because 0x400 cut down to a byte would be 0.
bool FlagBit10(int o, uint8_t *out) {
    return Answer(o, out,
                  [](const Object &obj) { return static_cast<uint8_t>((obj.flags & 0x400) ? 1 : 0); });
}
// The sense is turned round: a locked door gives 0, an unlocked one 1. Objects that are not doors
// are refused, as in DoorState.
bool DoorUnlocked(int o, int *out) {
    Object *obj = ObjectAt(o);
    if (!obj || !out || obj->type != OBJ_DOOR) return false;
    *out = doorway_IsLockedByHandle(obj->handle) ? 0 : 1;
    return true;
}
bool DoorState(int o, int *out) {
    Object *obj = ObjectAt(o);
    if (!obj || !out || obj->type != OBJ_DOOR) return false;
    *out = doorway_StateOf(obj->handle);
    return true;
}
// The open-call test stands here and not in soar_ApplyControls, which can therefore also be used
// outside a library call.
bool Controls(int o, const SoarControlRecord *controls) {
    return Open() && soar_ApplyControls(o, controls);
}

// Copies the bytes because the address comes from a plain byte pointer; the result is made finite
// as well.
float ReadFloat(const uint8_t *at) {
    float v;
    std::memcpy(&v, at, sizeof v);
    return Finite(v);
}
int32_t ReadInt(const uint8_t *at) {
    int32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

// Entries are matched to the table's members by position. Swapping two with the same signature,
// such as Size and Mass, would still compile and give the library wrong answers. NextInRoom fills
// two places.
const SoarCallbackTable SoarCallbacks = {
    HighestObject, Size,        Mass,       Shields,   Position,     Orient,     Velocity,
    RotVel,        RoomOf,      TypeOf,     IdOf,      NextInRoom,   NextInRoom, Controls,
    FirstInRoom,   Pause,       Resume,     Bounds,    WeaponKey,    Primary,    Secondary,
    Owned,         PortalCount, PortalRoom, FlagBit10, DoorUnlocked, DoorState,
};

// Accepts only a live object under CT_SOAR control, and refuses before anything is changed. An
// object without physics movement skips torque and thrust but still gets its triggers and flares.
bool soar_ApplyControls(int object, const SoarControlRecord *controls) {
    if (object < 0 || object > ObjectHighest || object >= MAX_OBJECTS || !controls) return false;
    Object *obj = &Objects[object];
    if (obj->type == OBJ_NONE || obj->control_type != CT_SOAR) return false;
    // Field by field from the record's bytes: the library's compiler decides nothing here.
    const uint8_t *b = reinterpret_cast<const uint8_t *>(controls);
    float rotate[3] = {ReadFloat(b + 0), ReadFloat(b + 4), ReadFloat(b + 8)};
    // The record holds up before right, at offsets 12 and 16, with forward last at 20.
    float up = ReadFloat(b + 12), right = ReadFloat(b + 16), forward = ReadFloat(b + 20);
    if (obj->movement_type == MT_PHYSICS) {
        PhysicsInfo &p = obj->phys;
        p.torque = Vector3{rotate[0] * p.max_torque, rotate[1] * p.max_torque, rotate[2] * p.max_torque};
        const Matrix3 &m = obj->orient;
        // Turns the thrust from the object's own axes into world axes: with forward 1 and the
        // others 0, the result is m.f, which is then scaled by max_thrust.
        Vector3 t{m.r.x * right + m.u.x * up + m.f.x * forward, m.r.y * right + m.u.y * up + m.f.y * forward,
                  m.r.z * right + m.u.z * up + m.f.z * forward};
        p.thrust = Vector3{t.x * p.max_thrust, t.y * p.max_thrust, t.z * p.max_thrust};
    }
    for (int kind = 0; kind < 2; kind++) {
        // Each trigger takes 12 bytes, starting at 32 and 44; the pressed byte lies 4 in and the
        // float 8 in, so the second block ends at 56, where the flare count begins.
        const uint8_t *trigger = b + 32 + 12 * kind;
        bool pressed = static_cast<int8_t>(trigger[4]) != 0;
        // Called for a trigger that is not pressed too, so the weapon code also learns of a
        // release.
        weapon_HandlePlayerTrigger(obj, kind, pressed, ReadFloat(trigger + 8));
    }
    int32_t flares = ReadInt(b + 56);
    // Limits how many flares one record can launch; a negative count needs no test, as the loop
    // then never runs.
    if (flares > SOAR_MAX_FLARES) flares = SOAR_MAX_FLARES;
    for (int i = 0; i < flares; i++)
        weapon_LaunchFlare(obj);
    return true;
}

// A level still active is ended first, so the library gets its End before the next Init. Without a
// library this returns with SoarActive false, and ticks do nothing.
void soar_StartLevel() {
    trace_Record("soar_StartLevel");
    if (SoarActive) soar_EndLevel();
    if (!Load()) return;
    Within([] {
        Init(TerrainCells, static_cast<int>(sizeof(TerrainCell)), Rooms, static_cast<int>(sizeof(Room)),
             Objects, static_cast<int>(sizeof(Object)), &SoarCallbacks);
    });
    // Set after Init has returned, so a tick before that point is ignored.
    SoarActive = true;
}

void soar_Tick(float frameTime) {
    if (!SoarActive) return;
    trace_Record("soar_Tick");
    if (!Tick) return;
    Within([frameTime] { Tick(frameTime); });
}

void soar_EndLevel() {
    trace_Record("soar_EndLevel");
    if (SoarActive && End) Within([] { End(); });
    // Cleared after End has run. The held pause is dealt with later still, because the library may
    // call Pause during End.
    SoarActive = false;
    // A pause the library still holds would leave the game stopped for good.
    if (HeldPause) {
        HeldPause = false;
        Game.resumeTime();
    }
}

// The level is ended while the module is still open, since End is code inside it. Clearing Tried
// lets the next level start look for the library again.
void soar_Unload() {
    if (SoarActive) soar_EndLevel();
    if (Library.module) dll_Close(&Library);
    Forget();
    Tried = false;
    Said = false;
}

// Tells whether the module is open, which can be true with no level active.
bool soar_Loaded() {
    return Library.module != nullptr;
}
