/*
 * Runs the doors placed in rooms. A request finds the doorway through the room its object stands
 * in, sets a target and a state, and enters the room in a compact list; one pass per frame then
 * moves the listed doors and writes the animation frame to the door object. Position runs from 0,
 * shut, to 1, open. Each doorway's moving_slot mirrors its place in the list, so the two must
 * change together.
 */
#include "world/doorway.h"

#include "audio/sndlib/soundmanager.h"
#include "core/clock.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "scriptapi.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/door.h"
#include "world/room.h"

int MovingDoors[MAX_MOVING_DOORS];
int moving_door_count = 0;
uint32_t robot_keys = 0;

namespace {

constexpr int DOOR_SOUND_PRIORITY = 3;

// The gate for room lookups here: outdoor cells, unused rooms and numbers out of range all give
// null, and so does a room without a doorway. Callers must test the result.
Doorway *DoorwayOfRoom(int room) {
    if (room < 0 || room > highest_room || room_IsCell(room) || !Rooms[room].used) return nullptr;
    return Rooms[room].doorway;
}

// An index outside the table gives null; callers then work with times of 0 and no model, so such a
// door still moves, in one step.
const DoorInfo *DefinitionOf(const Doorway *dw) {
    return dw->door >= 0 && dw->door < MAX_DOORS ? &Doors[dw->door] : nullptr;
}

void RaiseOnDoor(int room, int event) {
    Object *door = doorway_DoorObjectOfRoom(room);
    if (!door) return;
    ScriptEventData data{};
    SimScript.raiseObjectEvent(door->handle, event, &data);
}

void StopSound(Doorway *dw) {
    if (dw->sound != -1) GameSound.CutSound(dw->sound);
    dw->sound = -1;
}

void PlaySound(int room) {
    Object *door = doorway_DoorObjectOfRoom(room);
    if (door) doorway_PlayMoveSound(door);
}

// Into the moving list; a door that finds the list full ends its move at once, as if it had arrived
// this frame, so no door waits for a slot.
void StartMoving(int room, Doorway *dw) {
    // True also for a door already listed, so a door that reverses keeps its slot and takes no
    // second one.
    if (doorway_Activate(room)) return;
    dw->position = dw->target;
    if (dw->state == DOORWAY_CLOSING) RaiseOnDoor(room, EVT_DOOR_CLOSE);
    dw->state = DOORWAY_STOPPED;
    StopSound(dw);
    doorway_UpdateObjectFrame(room);
}

int RoomOfHandle(int handle) {
    Object *obj = object_FromHandle(handle);
    if (!obj || room_IsCell(obj->room)) return -1;
    return obj->room;
}

// The door's share of the way per second: 1 / time, or all of it at once for a time of 0 or less.
float Step(float time) {
    // A frame of 0.02 s on a 2 s door moves it by 0.01. The 2.0 is more than the whole range from
    // 0 to 1, so one step passes the target and is cut back to it.
    return time > 0 ? FrameDuration / time : 2.0f;
}

} // namespace

Doorway *doorway_Create(int room, int door) {
    Room &r = Rooms[room];
    r.flags |= ROOMF_DOOR;
    mem_free(r.doorway);
    r.doorway = static_cast<Doorway *>(mem_malloc(sizeof(Doorway)));
    *r.doorway = Doorway{door, DOORWAY_STOPPED, DF_AUTO_CLOSE, 0, -1, 0.0f, 0.0f, -1};
    return r.doorway;
}

Doorway *doorway_OfObject(int handle) {
    return DoorwayOfRoom(RoomOfHandle(handle));
}

Object *doorway_DoorObjectOfRoom(int room) {
    if (room < 0 || room > highest_room || room_IsCell(room) || !Rooms[room].used) return nullptr;
    // The walk stops after as many steps as there are slots: a damaged list cannot hang it.
    int slot = Rooms[room].first_object;
    for (int steps = 0; slot >= 0 && slot < MAX_OBJECTS && steps < MAX_OBJECTS; steps++) {
        if (Objects[slot].type == OBJ_DOOR) return &Objects[slot];
        slot = Objects[slot].next_in_room;
    }
    return nullptr;
}

void doorway_StartOpening(int handle) {
    int room = RoomOfHandle(handle);
    Doorway *dw = DoorwayOfRoom(room);
    if (!dw || (dw->flags & DF_BLOWN_OPEN)) return;
    // A door already opening or waiting ignores the request, so its wait and sound do not start
    // over. A closing door gets past this test and turns round from where it is.
    if (dw->state == DOORWAY_OPENING || dw->state == DOORWAY_WAITING || dw->state == DOORWAY_OPENING_AUTO)
        return;
    dw->target = 1.0f;
    dw->state = (dw->flags & DF_AUTO_CLOSE) ? DOORWAY_OPENING_AUTO : DOORWAY_OPENING;
    PlaySound(room);
    RaiseOnDoor(room, EVT_DOOR_ACTIVATE);
    StartMoving(room, dw);
}

void doorway_MoveTo(int handle, float target) {
    int room = RoomOfHandle(handle);
    Doorway *dw = DoorwayOfRoom(room);
    if (!dw) return;
    dw->target = target;
    if (target == dw->position) return;
    dw->state = target > dw->position ? DOORWAY_OPENING : DOORWAY_CLOSING;
    PlaySound(room);
    StartMoving(room, dw);
}

void doorway_Halt(int handle) {
    int room = RoomOfHandle(handle);
    Doorway *dw = DoorwayOfRoom(room);
    if (!dw) return;
    dw->target = dw->position;
    dw->state = DOORWAY_STOPPED;
    StopSound(dw);
    if (dw->moving_slot >= 0) doorway_Deactivate(dw->moving_slot);
}

void doorway_BlowOpen(Object *door) {
    if (!door) return;
    int room = room_IsCell(door->room) ? -1 : door->room;
    Doorway *dw = DoorwayOfRoom(room);
    if (!dw) return;
    dw->position = 1.0f;
    dw->state = DOORWAY_STOPPED;
    // The flag makes doorway_StartOpening ignore this door from now on.
    dw->flags |= DF_BLOWN_OPEN;
    if (dw->moving_slot >= 0) doorway_Deactivate(dw->moving_slot);
}

void doorway_ResetAll() {
    trace_Record("doorway_ResetAll");
    for (int r = 0; r <= highest_room; r++) {
        Doorway *dw = DoorwayOfRoom(r);
        if (!dw || dw->state == DOORWAY_STOPPED) continue;
        dw->moving_slot = -1;
        dw->position = dw->target;
        dw->state = DOORWAY_STOPPED;
        StopSound(dw);
        doorway_UpdateObjectFrame(r);
    }
    moving_door_count = 0;
}

void doorway_AdvanceAll() {
    trace_Record("doorway_AdvanceAll");
    // The pass works on the list as it stood: doors leaving it do not make others skip their frame.
    int rooms[MAX_MOVING_DOORS];
    int count = moving_door_count;
    for (int i = 0; i < count; i++)
        rooms[i] = MovingDoors[i];
    for (int i = 0; i < count; i++) {
        int room = rooms[i];
        Doorway *dw = DoorwayOfRoom(room);
        if (!dw) continue;
        const DoorInfo *def = DefinitionOf(dw);
        float open_time = def ? def->open_time : 0, close_time = def ? def->close_time : 0;
        switch (dw->state) {
        case DOORWAY_OPENING:
        case DOORWAY_OPENING_AUTO:
            dw->position += Step(open_time);
            // Written as a negation so that a position that is not a number also ends the move
            // instead of staying in the list for good.
            if (!(dw->position < dw->target)) {
                dw->position = dw->target;
                if (dw->state == DOORWAY_OPENING_AUTO) {
                    dw->state = DOORWAY_WAITING;
                    // While waiting, target holds the seconds left, not a position: a wait_time of
                    // 3 counts down from 3 in the waiting case below.
                    dw->target = def ? def->wait_time : 0;
                } else {
                    dw->state = DOORWAY_STOPPED;
                    doorway_Deactivate(dw->moving_slot);
                }
            }
            break;
        case DOORWAY_CLOSING:
            dw->position -= Step(close_time);
            if (!(dw->position > dw->target)) {
                dw->position = dw->target;
                dw->state = DOORWAY_STOPPED;
                doorway_Deactivate(dw->moving_slot);
                // Raised after the door is stopped and off the list, so a move that the handler
                // starts is not undone here.
                RaiseOnDoor(room, EVT_DOOR_CLOSE);
            }
            break;
        case DOORWAY_WAITING: {
            dw->target -= FrameDuration;
            if (dw->target > 0) break;
            Object *door = doorway_DoorObjectOfRoom(room);
            // Only once nothing else stands in the doorway.
            if (door && door->next_in_room == -1 && door->prev_in_room == -1) {
                // From a countdown back to a position, 0 being shut. While something blocks the
                // doorway this is not reached, and the test is made again the next frame.
                dw->target = 0;
                dw->state = DOORWAY_CLOSING;
                doorway_PlayMoveSound(door);
            }
            break;
        }
        default:
            break;
        }
        doorway_UpdateObjectFrame(room);
    }
}

// The frame is the position as a share of the model's frame count: half open with 20 frames gives
// 10. Without a valid model the count is 0 and so is the frame.
void doorway_UpdateObjectFrame(int room) {
    Doorway *dw = DoorwayOfRoom(room);
    Object *door = doorway_DoorObjectOfRoom(room);
    if (!dw || !door) return;
    const DoorInfo *def = DefinitionOf(dw);
    int model = def ? def->model : -1;
    int frames = model >= 0 && model < MAX_POLY_MODELS ? PolyModels[model].frame_count : 0;
    door->rend.pm.anim_frame = dw->position * static_cast<float>(frames);
}

// A lock refuses whatever the keys, and a door that needs no keys lets anything through. A weapon
// is judged by the object at the root of its parents. With keys 0x3 needed and 0x1 held, the door
// opens only under DF_ANY_KEY; otherwise all the needed bits must be held.
bool doorway_KeysAllow(int door_handle, int object_handle) {
    Doorway *dw = doorway_OfObject(door_handle);
    if (!dw || (dw->flags & DF_LOCKED)) return false;
    if (dw->keys == 0) return true;
    Object *obj = object_FromHandle(object_handle);
    if (!obj) return false;
    if (obj->type == OBJ_WEAPON) obj = object_GetRootParent(obj);
    uint32_t held;
    if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS)
        held = Players[obj->id].keys;
    else if (obj->type == OBJ_ROBOT || (obj->type == OBJ_BUILDING && obj->ai))
        held = robot_keys;
    else
        return false;
    if (dw->flags & DF_ANY_KEY) return (held & dw->keys) != 0;
    return (held & dw->keys) == dw->keys;
}

bool doorway_IsLockedByHandle(int handle) {
    Doorway *dw = doorway_OfObject(handle);
    return dw && (dw->flags & DF_LOCKED);
}

bool doorway_IsRoomLocked(int room) {
    Doorway *dw = DoorwayOfRoom(room);
    return dw && (dw->flags & DF_LOCKED);
}

void doorway_SetLocked(int handle, bool locked) {
    Doorway *dw = doorway_OfObject(handle);
    if (!dw) return;
    if (locked)
        dw->flags |= DF_LOCKED;
    else
        dw->flags &= static_cast<uint8_t>(~DF_LOCKED);
}

int doorway_StateOf(int handle) {
    Doorway *dw = doorway_OfObject(handle);
    return dw ? dw->state : 0;
}

float doorway_PositionInRoom(int room) {
    Doorway *dw = DoorwayOfRoom(room);
    return dw ? dw->position : 0.0f;
}

float doorway_PositionOf(int handle) {
    Doorway *dw = doorway_OfObject(handle);
    return dw ? dw->position : 0.0f;
}

bool doorway_Activate(int room) {
    Doorway *dw = DoorwayOfRoom(room);
    if (!dw) return false;
    if (dw->moving_slot >= 0) return true;
    if (moving_door_count >= MAX_MOVING_DOORS) return false;
    MovingDoors[moving_door_count] = room;
    dw->moving_slot = static_cast<int8_t>(moving_door_count++);
    return true;
}

// Closes the gap by moving the later entries down one and correcting their moving_slot, so list
// order is kept. The leaving doorway is looked up first because its entry is overwritten. Any slot
// number taken before this call may be out of date after it.
void doorway_Deactivate(int slot) {
    if (slot < 0 || slot >= moving_door_count) return;
    Doorway *gone = DoorwayOfRoom(MovingDoors[slot]);
    for (int i = slot + 1; i < moving_door_count; i++) {
        MovingDoors[i - 1] = MovingDoors[i];
        if (Doorway *dw = DoorwayOfRoom(MovingDoors[i - 1])) dw->moving_slot = static_cast<int8_t>(i - 1);
    }
    moving_door_count--;
    if (gone) gone->moving_slot = -1;
}

void doorway_PlayMoveSound(Object *door) {
    if (!door || room_IsCell(door->room)) return;
    Doorway *dw = DoorwayOfRoom(door->room);
    if (!dw) return;
    StopSound(dw);
    const DoorInfo *def = DefinitionOf(dw);
    if (!def) return;
    bool opening = dw->state == DOORWAY_OPENING || dw->state == DOORWAY_OPENING_AUTO;
    int sound = opening ? def->open_sound : def->close_sound;
    if (sound < 0) return;
    // Part-way in: a door reversing mid-way plays the rest of its sound.
    float offset = opening ? def->open_time * dw->position : (1.0f - dw->position) * def->close_time;
    // The offset is in seconds: a door a quarter open with times of 2 s starts the opening sound
    // at 0.5 s and the closing sound at 1.5 s. The handle is kept so that StopSound can cut the
    // sound later.
    dw->sound =
        GameSound.Start3dOnObjectWithPriority(sound, DOOR_SOUND_PRIORITY, door->handle, 1.0f, 0, offset);
}
