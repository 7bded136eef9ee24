/*
 * Owns the object table and takes it through each frame. A slot comes off a stack of free ones, is
 * linked into the list of its room or terrain cell, and in the frame pass goes through control,
 * lifetime, movement, effects and the script's interval event. An object that dies there is marked
 * OF_DEAD; the sweep that ends the pass announces it, unlinks it, frees what it owns and returns
 * its slot. FrameDuration, the slot stack, ObjectHighest and the position history are shared by
 * these steps, so their order matters.
 */
#include "objects/object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/gamestate.h"
#include "view/hud.h"
#include "net/netrecords.h"
#include "core/controls/controls.h"
#include "core/errors/error.h"
#include "core/feedback/ivibe.h"
#include "core/localization.h"
#include "core/math/fixangle.h"
#include "objects/simcalls.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/object_lighting.h"
#include "objects/spewer.h"
#include "robots/ai.h"
#include "robots/inventory.h"
#include "robots/soar.h"
#include "robots/trigger.h"
#include "robots/weaponflight.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "frontend/telcom/automap.h"
#include "core/ddio/serial.h"
#include "core/trace.h"
#include "gamedata/model/polymodel.h"
#include "mission/levelgoal.h"
#include "scriptapi.h"
#include "net/gamedll.h"
#include "objects/collide.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/weapon.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

Object Objects[MAX_OBJECTS];
int ObjectHighest = -1;
Object *PlayerObject = nullptr;
PlayerControls LocalPlayerControls{};
Object *ViewerObject = nullptr;
int16_t LargeObjectList[MAX_BIG_OBJECTS];
int LargeObjectCount = 0;
PositionHistory ObjectHistory;

namespace {
// Entries from UsedCount up hold the free slots; the next allocation takes the one at UsedCount.
int16_t FreeSlots[MAX_OBJECTS];
// Doubles as the number of slots in use and the index of the top of the stack: allocation reads
// FreeSlots[UsedCount] and then raises it, freeing lowers it and then writes.
int UsedCount = 0;

constexpr int32_t CELL_BIT = static_cast<int32_t>(0x80000000u);
// Events the object table raises.
constexpr int GOAL_EVENT_ENTER_ROOM = 1;
constexpr int GOAL_VALUE_ENTER_ROOM = 512;
constexpr int EVT_GAMEOBJ_PLAYER_CHANGE_ROOM = 1283;
constexpr int EVT_GAMEOBJ_CHANGE_ROOM = 1300;
// Reclaiming starts at this many used slots and marks objects dead until this many remain.
constexpr int RECLAIM_THRESHOLD = 1498;
constexpr int RECLAIM_TARGET = 1490;
// A client may not remove server objects while its join state lies in this range.
constexpr int JOIN_STATE_REMOVAL_GUARD = 10;

// The "no room" value -1 has its top bit set as well, so it must be ruled out before the bit is
// tested.
bool IsCell(int32_t room) {
    return room != -1 && (room & CELL_BIT) != 0;
}

bool NetworkServer() {
    return (GameModeFlags & GM_MULTI) && !NetIsClient;
}

bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The head of the list a room or cell keeps; null for a place that has none.
bool ListHead(int32_t room, int32_t **roomHead, int16_t **cellHead) {
    *roomHead = nullptr;
    *cellHead = nullptr;
    if (room == -1) return false;
    if (IsCell(room)) {
        // Dropping the top bit leaves the cell's index: 0x80000005 is cell 5.
        int cell = room & 0x7FFFFFFF;
        if (cell >= TERRAIN_CELLS) return false;
        *cellHead = &TerrainCells[cell].objects;
        return true;
    }
    if (room < 0 || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used) return false;
    *roomHead = &Rooms[room].first_object;
    return true;
}

bool ValidPlace(int32_t room) {
    int32_t *r;
    int16_t *c;
    return ListHead(room, &r, &c);
}

template <typename T> void FreeOwned(T *&block) {
    mem_FreeTracked(block);
    block = nullptr;
}

// Lowers ObjectHighest past the free slots at the top.
void LowerHighest() {
    // Looks at the types alone, so a slot being freed must already be OBJ_NONE when this runs.
    while (ObjectHighest >= 0 && Objects[ObjectHighest].type == OBJ_NONE)
        ObjectHighest--;
}
} // namespace

namespace {
// Slots of the objects riding on a parent's sub-object, placed after every object has moved.
int16_t MountedSlots[MAX_OBJECTS];
int MountedCount = 0;
// Set once an object left in its slot while dead has had its removal notices; cleared when the slot is
// freed, so a dead player ship or a server object a client may not remove is announced once.
bool RemovalAnnounced[MAX_OBJECTS];

constexpr int EVT_GAMECONTROLS = 1298;
constexpr int EVT_GAMEOBJECTREMOVED = 1301;
constexpr int GOAL_EVENT_OBJECT = 2;
constexpr int GOAL_VALUE_DESTROYED = 1024;
constexpr float OUTDOOR_THRUST_SCALE = 1.3f;
constexpr float AFTERBURNER_FULL = 5.0f;
constexpr float REAR_VIEW_HOLD_TIME = 0.0625f;
constexpr float REFUEL_RATE = 25.0f;
constexpr float MAX_ENERGY = 100.0f;
constexpr int SOUND_REFUEL = 1;
constexpr int SOUND_BURNING = 29;
constexpr int SOUND_ROOM_MESSAGE = 43;
constexpr int ROOM_MESSAGE_STRING = 834;
constexpr uint32_t ROOM_MESSAGE_COLOR = 0x0080FF;
constexpr float ROOM_MESSAGE_TIME = 5.0f;

bool IsNetClient() {
    return (GameModeFlags & GM_MULTI) && NetIsClient;
}
bool IsGenericKind(int type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

void RaiseObjectEvent(Object *obj, int event, ScriptEventData *data) {
    SimScript.raiseObjectEvent(obj->handle, event, data);
}

void SendModuleEvent(int event, int me, int it) {
    if (!(GameModeFlags & GM_MULTI)) return;
    GameModuleEventData.me_handle = me;
    GameModuleEventData.it_handle = it;
    gamedll_CallEvent(event, &GameModuleEventData);
}

// The value -2 means the name has not been looked up yet, so the lookup is not repeated each
// frame. If the table has no such entry the id is negative and the answer is false.
bool AfterburnerHeld(const PlayerRecord &player) {
    static int afterburnerId = -2;
    if (afterburnerId == -2) afterburnerId = objinfo_IndexByName("Afterburner");
    return afterburnerId >= 0 && player.inventory && player.inventory->HasEntry(OBJ_POWERUP, afterburnerId);
}

// Rear view: a short press toggles, a long press shows it only while held.
bool RearViewHeldMark = false;
float RearViewStart = 0;

// Controls that are not numbers (a damaged demo, a faulty device) count as none.
void ScrubControls(PlayerControls *c) {
    for (float *f : {&c->pitch, &c->heading, &c->bank, &c->vertical_slide, &c->side_slide, &c->forward_thrust,
                     &c->afterburner, &c->primary_held, &c->secondary_held})
        if (!std::isfinite(*f)) *f = 0;
}

// Each axis has one bit per direction, and a value whose direction is not allowed becomes 0. With
// bit 0x1 set and 0x2 clear, a forward thrust of 0.5 stays and one of -0.5 is zeroed. The last
// three bits allow primary fire, secondary fire and the afterburner as a whole.
void ApplyControlMask(PlayerControls *c, uint32_t mask) {
    auto keep = [&](float *value, uint32_t positiveBit, uint32_t negativeBit) {
        if ((*value > 0 && !(mask & positiveBit)) || (*value < 0 && !(mask & negativeBit))) *value = 0;
    };
    keep(&c->forward_thrust, 0x1, 0x2);
    keep(&c->side_slide, 0x8, 0x4);
    keep(&c->vertical_slide, 0x10, 0x20);
    keep(&c->pitch, 0x40, 0x80);
    keep(&c->heading, 0x200, 0x100);
    keep(&c->bank, 0x800, 0x400);
    if (!(mask & 0x1000)) {
        c->primary_fire_count = 0;
        c->primary_firing = 0;
        c->primary_held = 0;
    }
    if (!(mask & 0x2000)) {
        c->secondary_fire_count = 0;
        c->secondary_firing = 0;
        c->secondary_held = 0;
    }
    if (!(mask & 0x4000)) c->afterburner = 0;
}

// Tells the rest of the game that an object is going, while its slot and handle are still valid.
// Goals, inventories, attached objects, scripts, the game module and the clients hear of it here;
// object_Remove sends none of these notices itself.
void AnnounceRemoval(Object *obj, int slot) {
    if (obj->flags & OF_GOAL_DESTROY)
        LevelGoals.ReportEvent(GOAL_EVENT_OBJECT, GOAL_VALUE_DESTROYED, obj->handle);
    if (obj->flags & OF_INVENTORY_ITEM) inventory_DropObjectEverywhere(obj->handle);
    if (obj->type == OBJ_DORMANT) {
        // The real type has to be back before the steps below: a dormant guide robot would
        // otherwise miss the OBJ_ROBOT test at the end and leave its handle in GuideBotHandles.
        object_WakeDormant(slot);
        if (NetworkServer()) SimNet.sendObjectDormant(obj, false);
    }
    if (obj->flags & OF_POLYGON_MODEL) {
        if (obj->flags & OF_ATTACHED) {
            // The root is told before attach_Detach is called, while attach_root still names it.
            if (Object *root = object_FromHandle(obj->attach_root)) {
                ScriptEventData data{};
                data.u.object.other = obj->handle;
                RaiseObjectEvent(root, EVT_CHILD_DIED, &data);
            }
        }
        attach_Detach(obj);
        attach_DetachAll(obj);
    }
    ScriptEventData destroyed{};
    destroyed.u.destroyed.dead = 1;
    RaiseObjectEvent(obj, EVT_DESTROYED, &destroyed);
    SendModuleEvent(EVT_GAMEOBJECTREMOVED, obj->handle, obj->handle);
    if (NetworkServer()) {
        if (obj->flags & OF_NOTIFY_DELETE)
            SimNet.sendObjectDeleted(obj, false);
        else if (obj->flags & OF_NOTIFY_DELETE_ALT)
            SimNet.sendObjectDeleted(obj, true);
    }
    if (obj->type == OBJ_ROBOT && (obj->id == 0 || obj->id == 2))
        for (int &h : GuideBotHandles)
            if (h == obj->handle) h = OBJECT_HANDLE_NONE;
}
} // namespace

void object_RunFrameAll() {
    trace_Record("object_RunFrameAll");
    PositionHistory &h = ObjectHistory;
    // The second test catches a clock that has gone back; without it no snapshot would be taken
    // until the clock had passed the old time again.
    bool snapshot = GameClock >= h.last_time + HISTORY_INTERVAL || h.last_time > GameClock;
    if (snapshot) {
        // The index steps down and wraps, 0, 2, 1, 0, overwriting the oldest of the three
        // snapshots. The entry after the current one, wrapping at 3, is therefore the previous
        // snapshot.
        h.snapshot = h.snapshot == 0 ? 2 : h.snapshot - 1;
        h.last_time = GameClock;
        h.times[h.snapshot] = GameClock;
    }
    soar_Tick(FrameDuration);
    MountedCount = 0;
    // ObjectHighest is read each time round: objects made during the loop run in this pass.
    for (int i = 0; i <= ObjectHighest; i++) {
        Object *obj = &Objects[i];
        if (obj->type == OBJ_NONE || (obj->flags & OF_DEAD)) continue;
        object_RunFrame(obj);
        // A handler may have freed the object during its own frame; its history entry is then
        // released and slot_of is -1, so nothing is written.
        if (snapshot && h.slot_of[i] >= 0) h.positions[h.slot_of[i]][h.snapshot] = obj->pos;
    }
    for (int k = 0; k < MountedCount; k++)
        physics_PlaceOnParentSubobject(&Objects[MountedSlots[k]]);
    viseffect_MoveAll();
    lighting_PadChangedLightmaps();
    // Removal waits until the whole table has run, so objects marked dead during the pass can
    // still be reached by the ones that run after them.
    object_RemoveDead();
}

// One object's frame: control by control_type, animation, lifetime, movement by movement_type,
// then effects, script event and light. The global FrameDuration may be lengthened for this object
// and is put back on the last line, so a return added in between would pass the longer frame on to
// the objects that follow.
void object_RunFrame(Object *obj) {
    const float savedFrame = FrameDuration;
    obj->attach_effect_cache = -1;
    // A client adds half its latency to a single frame of the object: with 0.1 s of latency, a
    // frame of 0.02 s runs as 0.07 s. Clearing the flag keeps this from happening twice.
    if (IsNetClient() && (obj->flags & OF_LAG_STEP)) {
        FrameDuration += SimNet.localLatency() * 0.5f;
        obj->flags &= ~OF_LAG_STEP;
    }
    obj->last_pos = obj->pos;
    if (obj->flags & OF_USES_LIFETIME) obj->life_left -= FrameDuration;

    switch (obj->control_type) {
    case CT_NONE:
    case CT_POWERUP:
    case CT_SOAR:
    case CT_SOUNDSOURCE:
        break;
    case CT_AI:
        ai_UpdateRobot(obj);
        break;
    case CT_FIREBALL:
        fireball_Control(obj);
        break;
    case CT_FLYING:
        object_PlayerFlightControl(obj);
        break;
    case CT_WEAPON:
        weapon_FrameEffects(obj);
        break;
    case CT_DEBRIS:
        fireball_DebrisControl(obj);
        break;
    case CT_FRAGMENT:
        fragment_Control(obj);
        break;
    case CT_DYING:
        fireball_DyingControl(obj);
        break;
    case CT_DYING_AI:
        ai_UpdateRobot(obj);
        fireball_DyingControl(obj);
        break;
    default:
        err_Fatal("Unknown control type %d in object %i, handle/type/id = %i/%i/%i", obj->control_type,
                  object_Slot(obj), obj->handle, obj->type, obj->id);
    }

    // An end frame of 0 in the table counts as no animation. Objects under AI or debris control
    // are left out.
    if (obj->control_type != CT_AI && obj->control_type != CT_DEBRIS && obj->control_type != CT_DYING_AI &&
        IsGenericKind(obj->type) && obj->id < MAX_OBJECT_IDS && Object_info[obj->id].anim &&
        Object_info[obj->id].anim[0][0].to != 0)
        object_AdvanceAnimation(obj);

    // Scales the velocity left by ai_UpdateRobot, so it has to come after the control step and
    // before the movement that uses it.
    if ((obj->type == OBJ_ROBOT || obj->type == OBJ_BUILDING) && obj->control_type == CT_AI && obj->effect &&
        (obj->effect->flags & EF_SLOWED))
        vec_Scale(&obj->phys.velocity, &obj->phys.velocity, obj->effect->speed_factor);

    bool skipRest = false;
    if ((obj->flags & OF_USES_LIFETIME) && obj->life_left < 0) {
        if (IsNetClient() && IsGenericKind(obj->type) && !(obj->flags & OF_CLIENT_MAY_REMOVE)) {
            // The server removes it; until then it waits.
            obj->life_left = 0.001f;
            skipRest = true;
        } else {
            // The detonation or blast runs first, while the object is not yet marked dead. A
            // server then flags the generic kinds so that AnnounceRemoval tells the clients.
            object_LifetimeExpired(obj);
            obj->flags |= OF_DEAD;
            if (NetworkServer() && IsGenericKind(obj->type)) obj->flags |= OF_NOTIFY_DELETE;
        }
    }

    if (!skipRest && !(obj->flags & OF_DEAD)) {
        switch (obj->movement_type) {
        case MT_NONE:
            if (obj->flags & OF_STUCK) {
                // A stuck object lives as long as the portal it is anchored to: once the room is
                // unused, the portal number is out of range or PORTALF_DRAWN is cleared, it dies
                // in place.
                int room = obj->phys.anchor_room, portal = obj->phys.anchor_portal;
                bool held = room >= 0 && room < MAX_ROOMS && Rooms[room].used && portal >= 0 &&
                            portal < Rooms[room].portal_count &&
                            (Rooms[room].portals[portal].flags & PORTALF_DRAWN);
                if (!held) {
                    obj->flags |= OF_DEAD;
                    if (IsGenericKind(obj->type) && (obj->flags & OF_DIE_WITH_NOTICE))
                        obj->flags |= OF_NOTIFY_DELETE;
                }
            }
            break;
        case MT_PHYSICS:
            physics_Simulate(obj);
            object_CheckFaceTriggers(obj);
            break;
        case MT_WALKING:
            physics_Walk(obj);
            object_CheckFaceTriggers(obj);
            break;
        case MT_BLAST:
            // Runs on each frame of the blast's life, and object_LifetimeExpired applies it once
            // more at the end.
            fireball_ApplyBlast(obj, obj->parent_handle, 1);
            break;
        case MT_MOUNTED:
            if (MountedCount < MAX_OBJECTS)
                MountedSlots[MountedCount++] = static_cast<int16_t>(object_Slot(obj));
            break;
        default:
            break;
        }
        // The frame's handlers may have freed the slot (a removal inside a handler): nothing more then.
        if (obj->type != OBJ_NONE) {
            if (obj->effect) object_EffectsFrame(obj);
            if (obj->type == OBJ_PLAYER) object_PlayerRoomEffects(obj);
            ScriptEventData frame{};
            frame.u.interval.frame_time = FrameDuration;
            frame.u.interval.game_time = GameClock;
            RaiseObjectEvent(obj, EVT_INTERVAL, &frame);
            object_CastLight(obj);
            // OF_DRAWN still tells here whether the object was drawn since its last frame; the
            // line below clears it, so anything that depends on it must come before.
            if (obj->movement_type == MT_WALKING && (obj->flags & OF_DRAWN) && IsCell(obj->room))
                terrain_ForceCellDetail(obj->room & 0x7FFFFFFF);
            obj->flags &= ~OF_DRAWN;
        }
    }
    FrameDuration = savedFrame;
}

// Weapons go off and blasts are applied a last time. Other types have no closing act and are just
// marked dead by the caller.
void object_LifetimeExpired(Object *obj) {
    if (obj->type == OBJ_WEAPON)
        weapon_Detonate(obj);
    else if (obj->type == OBJ_BLAST)
        fireball_ApplyBlast(obj, obj->parent_handle, 1);
}

// Plays the first animation of the object's table row in a loop, spc being the seconds one pass
// takes. Frames 0 to 10 over 2 seconds with a 0.1 s frame give a step of 10 / 2 * 0.1 = 0.5.
void object_AdvanceAnimation(Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL) || obj->id >= MAX_OBJECT_IDS || !Object_info[obj->id].anim) return;
    const AnimState &a = Object_info[obj->id].anim[0][0];
    float s = a.from, e = a.to, t = a.spc;
    // Written as a negation so that a time that is not a number is turned away along with zero and
    // negative ones.
    if (!(t > 0)) return;
    float &frame = obj->rend.pm.anim_frame;
    if (frame < s || frame > e) frame = s;
    float span = e - s;
    if (span <= 0) {
        frame = s;
        return;
    }
    float step = span / t * FrameDuration;
    if (!std::isfinite(step)) return;
    // A long frame wraps whole passes off first; the loop stays short because step / span is bounded.
    if (step > span) step = std::fmod(step, span);
    frame += step;
    // Subtracting the span keeps the overshoot: with a range of 0 to 10, a frame of 10.3 becomes
    // 0.3, so the speed does not depend on the frame rate.
    if (frame >= e) frame -= span;
}

// Turns the local player's controls into torque, thrust and shots. Ships of other players,
// dedicated servers and demo playback return early. The order counts: values are scrubbed and
// masked first, the game module may then change them, the afterburner rewrites the forward thrust,
// and the forces are computed last.
void object_PlayerFlightControl(Object *obj) {
    if (obj->type != OBJ_PLAYER && obj->type != OBJ_OBSERVER) return;
    if (obj->id >= MAX_PLAYERS || obj->id != LocalPlayer || DedicatedServer) return;
    if (DemoState == DEMO_PLAYBACK) return;
    PlayerRecord &player = Players[obj->id];
    PlayerControls &c = LocalPlayerControls;
    controls_Read(&c);
    ScrubControls(&c);
    // A mask of -1 leaves all controls allowed. Observers are not masked.
    if (obj->type == OBJ_PLAYER && player.control_mask != -1)
        ApplyControlMask(&c, static_cast<uint32_t>(player.control_mask));
    // The motion seat and the vest follow what the ship is allowed to do: a cinematic that holds the
    // controls holds the seat still.
    if (obj == PlayerObject) serialout_SendControls(&c);
    ivibe_NoteControls(&c);
    if (GameModeFlags & GM_MULTI) {
        GameModuleEventData.me_handle = obj->handle;
        GameModuleEventData.it_handle = obj->handle;
        // The module gets a pointer to the live controls, so its changes reach the code below. The
        // pointer is taken back after the call, because GameModuleEventData is shared with other
        // events.
        GameModuleEventData.controls = &c;
        gamedll_CallEvent(EVT_GAMECONTROLS, &GameModuleEventData);
        GameModuleEventData.controls = nullptr;
    }
    if (obj->type == OBJ_PLAYER) {
        player.flags &= ~PF_THRUSTING;
        // Has to run before the thrust is summed, because it replaces forward_thrust while the
        // afterburner burns.
        object_UpdateAfterburner(&c, obj);
    }
    if (obj->movement_type == MT_PHYSICS) {
        Object *guided = player.guided_weapon;
        // A guided weapon in flight takes over the turning controls, while the thrust below still
        // goes to the ship.
        if (guided && guided->type != OBJ_NONE) {
            guided->phys.torque = Vector3{c.pitch, c.heading, c.bank};
            vec_Scale(&guided->phys.torque, &guided->phys.torque, guided->phys.max_torque);
        } else {
            Vector3 torque{c.pitch, c.heading, c.bank};
            vec_Scale(&obj->phys.torque, &torque, obj->phys.max_torque * player.zoom_scale);
        }
        if (obj->type == OBJ_PLAYER && c.forward_thrust > 0) player.flags |= PF_THRUSTING;
        // The factors multiply: a ship slowed to 0.5 over terrain gets 0.5 * 1.3 = 0.65 of its
        // thrust.
        float k = 1.0f;
        if (obj->effect && (obj->effect->flags & EF_SLOWED)) k = obj->effect->speed_factor;
        if (IsCell(obj->room)) k *= OUTDOOR_THRUST_SCALE;
        Vector3 thrust{};
        vec_ScaleAdd(&thrust, &thrust, &obj->orient.r, c.side_slide);
        vec_ScaleAdd(&thrust, &thrust, &obj->orient.u, c.vertical_slide);
        vec_ScaleAdd(&thrust, &thrust, &obj->orient.f, c.forward_thrust);
        vec_Scale(&obj->phys.thrust, &thrust, obj->phys.max_thrust * k * player.thrust_scale);
    }
    if (obj->type == OBJ_PLAYER) {
        weapon_HandlePlayerTrigger(obj, 0, c.primary_firing != 0, c.primary_held);
        weapon_HandlePlayerTrigger(obj, 1, c.secondary_firing != 0, c.secondary_held);
        // At most 16 flares leave in one frame, whatever the count says.
        for (int i = 0; i < c.flare_count && i < 16; i++)
            weapon_LaunchFlare(obj);
        player_RearViewControl(c.rear_view_presses != 0, c.rear_view_held != 0);
    }
}

// Burns or refills the afterburner, whose charge runs from 0 to 5 seconds. Burning uses it up in
// real time. Refilling happens only with the control released, since the burning branch returns
// early even when the charge is empty.
void object_UpdateAfterburner(PlayerControls *c, Object *obj) {
    if (obj->id >= MAX_PLAYERS) return;
    PlayerRecord &player = Players[obj->id];
    float &charge = player.afterburner_charge;
    if (c->afterburner > 0) {
        player.afterburner_time = GameClock;
        if (charge > 0) {
            // The exact comparison works because refilling is capped at precisely this value. The
            // shake therefore comes on the first burning frame of a full charge and not on the
            // next ones.
            if (charge == AFTERBURNER_FULL) damage_AddShake(obj->phys.mass * 0.5f);
            // A nearly full charge kicks harder: above 4.5 the boost is 1.8, at 4.25 it is 1 +
            // 0.25 * 2 * 0.8 = 1.4, and from 4.0 down it is 1. With the control fully pressed, the
            // forward thrust is then 2.88, 2.24 or 1.6.
            float boost = 1.0f;
            if (charge > 4.5f)
                boost = 1.8f;
            else if (charge > 4.0f)
                boost = 1.0f + (charge - 4.0f) * 2 * 0.8f;
            c->forward_thrust = boost * c->afterburner * 1.6f;
            player.flags |= PF_THRUSTING | PF_AFTERBURNING;
            charge = std::max(0.0f, charge - FrameDuration);
        } else {
            charge = 0;
            player.flags &= ~PF_AFTERBURNING;
        }
        return;
    }
    player.flags &= ~PF_AFTERBURNING;
    // Each second of charge costs one unit of energy, and none is taken once the player is down to
    // 5. The inventory item doubles the rate and with it the energy spent per second, not the
    // price of a full charge.
    if (charge < AFTERBURNER_FULL && player.energy > 5.0f) {
        float step = FrameDuration;
        if (AfterburnerHeld(player)) step *= 2;
        charge = std::min(charge + step, AFTERBURNER_FULL);
        player.energy -= step;
    }
}

void player_RearViewControl(bool pressed, bool held) {
    if (LocalPlayer < 0 || LocalPlayer >= MAX_PLAYERS) return;
    PlayerRecord &player = Players[LocalPlayer];
    if (pressed) {
        if (!(player.flags & PF_REAR_VIEW)) {
            player.flags |= PF_REAR_VIEW;
            RearViewHeldMark = false;
            RearViewStart = GameClock;
        } else {
            player.flags &= ~PF_REAR_VIEW;
        }
    } else if (held) {
        // A button still down 0.1 s after the press has passed the 0.0625 s limit and sets the
        // mark, so letting go ends the view. Released after 0.05 s, the mark is still clear and
        // the view stays until the next press.
        if ((player.flags & PF_REAR_VIEW) && GameClock - RearViewStart > REAR_VIEW_HOLD_TIME)
            RearViewHeldMark = true;
    } else if (RearViewHeldMark) {
        player.flags &= ~PF_REAR_VIEW;
        RearViewHeldMark = false;
    }
}

// Counts down the timed effects of one object; each has its own flag and timer, and several can
// run together. Damage dealt in here may free the effect record, so the code after it checks
// obj->effect before using the reference again.
void object_EffectsFrame(Object *obj) {
    EffectInfo &e = *obj->effect;
    const float dt = FrameDuration;
    if (e.flags & EF_ROOM_BLEND) {
        e.blend -= dt;
        if (e.blend <= 0) e.flags &= ~EF_ROOM_BLEND;
    }
    if (e.flags & EF_CLOAK_FADING_OUT) {
        e.cloak_fade_left -= dt;
        if (e.cloak_fade_left <= 0) e.flags &= ~EF_CLOAK_FADING_OUT;
    }
    // Tested before the fade-in below, so an object that finishes fading in on this frame starts
    // using up its cloak time on the next one.
    if (e.flags & EF_CLOAKED) {
        e.cloak_time -= dt;
        if (e.cloak_time <= 0) object_CloakOff(obj);
    }
    if (e.flags & EF_CLOAK_FADING_IN) {
        e.cloak_fade_left -= dt;
        if (e.cloak_fade_left <= 0) {
            e.flags &= ~EF_CLOAK_FADING_IN;
            e.flags |= EF_CLOAKED;
        }
    }
    if (e.flags & EF_VIEW_WOBBLE) {
        e.wobble_time -= dt;
        if (e.wobble_time <= 0) {
            e.flags &= ~EF_VIEW_WOBBLE;
            // The field of view is a global that belongs to the viewer, so wobbles of other
            // objects run out without touching it.
            if (obj == ViewerObject) RenderFov = NORMAL_FOV;
        } else if (obj == ViewerObject) {
            float whole;
            float fraction = std::modf(GameClock, &whole);
            Angle16 angle = static_cast<Angle16>(static_cast<int64_t>(fraction * 262140.0f));
            // The swing follows the fraction of the clock's current second and is centred on the
            // normal field of view. The last factor is the time left once that is below one
            // second, so the wobble dies away instead of stopping short.
            RenderFov = NORMAL_FOV + angle_Sin(angle) * e.wobble_amount * std::min(1.0f, e.wobble_time);
        }
    }
    if (e.flags & EF_HIT_EFFECT) {
        e.hit_time -= dt;
        if (e.hit_time <= 0) e.flags &= ~EF_HIT_EFFECT;
    }
    if (e.flags & EF_SLOWED) {
        // Speed comes back at a third per second: an object slowed to 0.4 is at full speed after
        // 1.8 seconds.
        e.speed_factor += dt * 0.33333334f;
        if (e.speed_factor >= 1.0f) e.flags &= ~EF_SLOWED;
    }
    if (e.flags & EF_BURNING) {
        // Fire hurts in steps, burn_damage at a time and more than a second apart, however short
        // the frames are.
        if (GameClock - e.burn_last > 1.0f) {
            e.burn_last = GameClock;
            Object *burner = object_FromHandle(e.burner);
            if (obj->type == OBJ_PLAYER)
                damage_HitPlayer(obj, burner, 0, e.burn_damage, false, WEAPON_NONE, true);
            else if (IsGenericKind(obj->type) || obj->type == OBJ_DOOR)
                damage_HitObject(obj, burner, 3, e.burn_damage, false, WEAPON_NONE);
        }
        // The damage may have removed the record (a death that frees the effect).
        if (obj->effect == &e && (e.flags & EF_BURNING)) {
            e.burn_time -= dt;
            if (e.burn_time <= 0) {
                e.flags &= ~EF_BURNING;
                // Zero makes the next fire hurt at once, provided the clock is past its first
                // second.
                e.burn_last = 0;
                if (e.burn_sound) GameSound.CutSound(e.burn_sound);
                e.burn_sound = 0;
            }
            viseffect_ObjectFlames(obj);
        }
    }
    // Catches a record that was freed by the burn damage above; the sparks below would otherwise
    // work on released memory.
    if (obj->effect != &e) return;
    if (e.flags & EF_SPARKING) {
        e.spark_next -= dt;
        int bursts = 0;
        // A zero or negative interval would never climb back: one burst then.
        if (e.spark_interval > 0) {
            // Pays out the bursts owed for the frame, so their number per second does not depend
            // on frame length. With 0.05 left, a frame of 0.3 and an interval of 0.1, the timer
            // goes from -0.25 to 0.05 in three bursts. The limit of 1000 bounds the work for a
            // tiny interval.
            while (e.spark_next < 0 && bursts < 1000) {
                e.spark_next += e.spark_interval;
                bursts++;
            }
        } else if (e.spark_next < 0) {
            e.spark_next = 0;
            bursts = 1;
        }
        for (int i = 0; i < bursts; i++)
            fireball_EmitModelSparks(obj, 1);
        e.spark_time -= dt;
        if (e.spark_time <= 0) e.flags &= ~EF_SPARKING;
    }
}

// Applies what the room does to a player ship inside it. Terrain cells and unused rooms do
// nothing.
void object_PlayerRoomEffects(Object *obj) {
    int room = obj->room;
    if (room < 0 || IsCell(room) || room >= MAX_ROOMS || !Rooms[room].used) return;
    Room &r = Rooms[room];
    if (obj == PlayerObject) automap_MarkVisited(room);
    if (r.flags & ROOMF_REFUEL) object_RefuelPlayer(obj);
    if (obj == PlayerObject && (r.flags & ROOMF_MESSAGE)) object_ShowRoomMessage(room, obj);
    // A harmful room sets the ship on fire for one second and lights it again when that has run
    // out, for as long as the ship stays. A fire already burning keeps its own damage and burner.
    if (r.damage > 0 && obj->effect && !(obj->effect->flags & EF_BURNING)) {
        EffectInfo &e = *obj->effect;
        e.flags |= EF_BURNING;
        e.burn_time = 1.0f;
        e.burn_damage = r.damage;
        if (GameClock - e.burn_last > 1.0f) e.burn_last = 0;
        e.burner = OBJECT_HANDLE_NONE;
        if (e.burn_sound == 0) {
            int h = GameSound.Start3dOnObjectWithPriority(SOUND_BURNING, 4, obj->handle, 1.0f, 0, 0);
            // A sound that could not start is stored as 0, the same value that means no sound, so
            // it is neither cut later nor taken for a running one.
            e.burn_sound = h > 0 ? h : 0;
        }
    }
    if (r.flags & ROOMF_PLACEMENT) player_NotePlacementRoom(obj);
}

// Adds 25 units of energy a second up to 100: a frame of 0.04 s gives 1 unit, but only 0.5 when
// the player has 99.5. At 100 or more the amount is not positive, and neither the sound nor the
// noise event is made.
void object_RefuelPlayer(Object *obj) {
    if (obj->id >= MAX_PLAYERS) return;
    PlayerRecord &player = Players[obj->id];
    float add = std::min(FrameDuration * REFUEL_RATE, MAX_ENERGY - player.energy);
    if (add > 0) {
        player.energy += add;
        GameSound.Start3dOnObjectWithPriority(SOUND_REFUEL, 2, obj->handle, 1.0f, 0, 0);
        AiNoiseRecord noise{};
        noise.spread = 1;
        noise.radius = SOUND_REFUEL < Num_sounds ? Sounds[SOUND_REFUEL].max_distance : 0;
        noise.value = 0.1f;
        noise.extra = 0.5f;
        ai_DeliverEvent(obj, AIE_NOISE, &noise);
    }
}

void object_ShowRoomMessage(int room, Object *) {
    hud_ShowTextItem(ROOM_MESSAGE_COLOR, -1, ScreenHeight / 4, ROOM_MESSAGE_TIME, 0, SOUND_ROOM_MESSAGE, "%s",
                     loc_StringById(ROOM_MESSAGE_STRING));
    // Clears the flag in the connected rooms as well, so entering the next room of the group does
    // not show the same message again.
    room_ClearMessageFlag(room);
}

void room_ClearMessageFlag(int room) {
    // An explicit stack in place of recursion: rooms from a file may link in long chains.
    static int16_t stack[MAX_ROOMS];
    if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used || !(Rooms[room].flags & ROOMF_MESSAGE)) return;
    int top = 0;
    // The flag is cleared before a room is pushed, here and in the loop. A room is thus pushed at
    // most once, which keeps the stack within MAX_ROOMS entries and ends the walk when rooms link
    // in a circle.
    Rooms[room].flags &= ~ROOMF_MESSAGE;
    stack[top++] = static_cast<int16_t>(room);
    while (top > 0) {
        const Room &r = Rooms[stack[--top]];
        for (int p = 0; p < r.portal_count; p++) {
            int next = r.portals[p].connected_room;
            if (next < 0 || next >= MAX_ROOMS || !Rooms[next].used || !(Rooms[next].flags & ROOMF_MESSAGE))
                continue;
            Rooms[next].flags &= ~ROOMF_MESSAGE;
            stack[top++] = static_cast<int16_t>(next);
        }
    }
}

// Works from a shared list of faces rather than one belonging to the object, so it is called
// directly after the move that it concerns.
void object_CheckFaceTriggers(Object *obj) {
    for (int i = 0; i < CastTriggerCount && i < MAX_CAST_TRIGGERS; i++)
        trigger_ObjectTouchedFace(CastTriggerFaces[i].room, CastTriggerFaces[i].face, obj, false);
}

// Removes what the frame marked dead. Player ships keep their slot, and object_Remove may refuse a
// client's request, so a dead object can meet this loop again on later frames. Notices go out
// before the removal because they need the handle and the data.
void object_RemoveDead() {
    for (int i = 0; i <= ObjectHighest; i++) {
        Object *obj = &Objects[i];
        if (obj->type == OBJ_NONE || !(obj->flags & OF_DEAD)) continue;
        if (!RemovalAnnounced[i]) {
            RemovalAnnounced[i] = true;
            AnnounceRemoval(obj, i);
        }
        if (obj->type != OBJ_PLAYER) object_Remove(i);
    }
    viseffect_RemoveQueued();
}

void object_InitSystem() {
    trace_Record("object_InitSystem");
    collide_InitKindTable();
    object_InitTable();
    for (Room &room : Rooms) {
        room.first_object = -1;
        room.first_effect = -1;
    }
    viseffect_SetupPool();
    exit_Register(object_RemoveAllAtExit);
}

void object_InitTable() {
    for (int i = 0; i < MAX_OBJECTS; i++) {
        Objects[i].type = OBJ_NONE;
        Objects[i].handle = i;
        Objects[i].room = -1;
        RemovalAnnounced[i] = false;
    }
    object_RebuildFreeList();
    object_ClearBigList();
    object_ResetHistory();
}

// Rebuilds the stack, UsedCount and ObjectHighest from the types alone. Running downwards puts the
// lowest free slot where the next allocation looks. With slots 0 and 2 in use, UsedCount is 2,
// FreeSlots[2] is 1, FreeSlots[3] is 3 and ObjectHighest is 2.
void object_RebuildFreeList() {
    int top = MAX_OBJECTS;
    ObjectHighest = -1;
    for (int i = MAX_OBJECTS - 1; i >= 0; i--) {
        if (Objects[i].type == OBJ_NONE)
            FreeSlots[--top] = static_cast<int16_t>(i);
        else if (ObjectHighest < 0)
            ObjectHighest = i;
    }
    UsedCount = top;
}

int object_AllocSlot() {
    // Reclaiming just marks objects dead; their slots come back at the next sweep. This call is
    // still served from the few slots that remain, and fails with -1 when there are none.
    if (UsedCount >= RECLAIM_THRESHOLD) object_ReclaimSlots(RECLAIM_TARGET);
    if (UsedCount >= MAX_OBJECTS) return -1;
    int slot = FreeSlots[UsedCount++];
    if (slot > ObjectHighest) ObjectHighest = slot;
    return slot;
}

// The caller sets the type to OBJ_NONE first, or ObjectHighest would not drop. The slot goes on
// top of the stack and is the next one to be handed out.
void object_FreeSlot(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS || UsedCount <= 0) return;
    object_ReleaseHistory(&Objects[slot]);
    RemovalAnnounced[slot] = false;
    FreeSlots[--UsedCount] = static_cast<int16_t>(slot);
    if (slot == ObjectHighest) LowerHighest();
}

void object_ReclaimSlots(int target) {
    // With the highest slot below the target, the number in use cannot have reached it either.
    if (ObjectHighest + 1 < target) return;
    int free = MAX_OBJECTS - 1 - ObjectHighest;
    static int16_t candidates[MAX_OBJECTS];
    int count = 0;
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        if (obj.type == OBJ_NONE || (obj.flags & OF_DEAD)) {
            free++;
            continue;
        }
        if (obj.type == OBJ_FIREBALL || obj.type == OBJ_WEAPON || obj.type == OBJ_DEBRIS ||
            obj.type == OBJ_FRAGMENT)
            candidates[count++] = static_cast<int16_t>(i);
    }
    // MAX_OBJECTS - free is the number of live objects, since those already dead were counted as
    // free. With 1493 alive and a target of 1490, three are marked. A negative result marks none.
    int wanted = MAX_OBJECTS - free - target;
    int toMark = wanted < count ? wanted : count;
    // Debris goes first, then weapons; fireballs and fragments are counted but kept.
    for (uint8_t kind : {OBJ_DEBRIS, OBJ_WEAPON}) {
        for (int c = 0; c < count && toMark > 0; c++) {
            Object &obj = Objects[candidates[c]];
            if (obj.type != kind || (obj.flags & OF_DEAD)) continue;
            obj.flags |= OF_DEAD;
            toMark--;
        }
    }
}

bool object_SetSlotHandle(int slot, ObjectHandle handle) {
    if (slot < 0 || slot >= MAX_OBJECTS || handle == 0 || handle == OBJECT_HANDLE_NONE) return false;
    Objects[slot].handle = handle;
    return true;
}

// Puts the object at the head of the list of its room or cell. The place is checked before
// anything changes, so a bad room returns false and leaves the object where it was.
bool object_LinkToRoom(int slot, int room) {
    if (slot < 0 || slot >= MAX_OBJECTS) return false;
    int32_t *roomHead;
    int16_t *cellHead;
    if (!ListHead(room, &roomHead, &cellHead)) return false;
    Object &obj = Objects[slot];
    // An object is in one list at a time.
    if (obj.room != -1 || (obj.flags & OF_IN_BIG_LIST)) object_UnlinkFromRoom(slot);
    // Big objects are listed when they are in a room; one in a terrain cell is not entered.
    if (roomHead && obj.size >= BIG_OBJECT_SIZE) object_AddToBigList(slot);
    obj.room = room;
    int head = roomHead ? *roomHead : *cellHead;
    obj.next_in_room = static_cast<int16_t>(head);
    obj.prev_in_room = -1;
    if (head >= 0 && head < MAX_OBJECTS) Objects[head].prev_in_room = static_cast<int16_t>(slot);
    if (roomHead)
        *roomHead = slot;
    else
        *cellHead = static_cast<int16_t>(slot);
    return true;
}

// Takes the object out of its list and out of the big list. Calling it for an object that is in
// neither does no harm.
void object_UnlinkFromRoom(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object &obj = Objects[slot];
    if (obj.flags & OF_IN_BIG_LIST) object_RemoveFromBigList(slot);
    if (obj.room == -1) return;
    int32_t *roomHead;
    int16_t *cellHead;
    if (ListHead(obj.room, &roomHead, &cellHead)) {
        // No predecessor means the object is the head, so the room's or cell's own pointer has to
        // move on to the next one.
        if (obj.prev_in_room == -1) {
            if (roomHead)
                *roomHead = obj.next_in_room;
            else
                *cellHead = obj.next_in_room;
        } else if (obj.prev_in_room >= 0 && obj.prev_in_room < MAX_OBJECTS) {
            Objects[obj.prev_in_room].next_in_room = obj.next_in_room;
        }
        if (obj.next_in_room >= 0 && obj.next_in_room < MAX_OBJECTS)
            Objects[obj.next_in_room].prev_in_room = obj.prev_in_room;
    }
    obj.next_in_room = obj.prev_in_room = -1;
    obj.room = -1;
}

// The object is unlinked before the new place is checked, so an invalid room would leave it in no
// list. object_MoveTo tests the place beforehand.
void object_ChangeRoom(int slot, int room) {
    object_UnlinkFromRoom(slot);
    object_LinkToRoom(slot, room);
}

void object_ClearBigList() {
    LargeObjectCount = 0;
}

void object_AddToBigList(int slot) {
    // When the list is full the object is left out and its flag stays clear, so the flag still
    // tells truly whether the slot is listed.
    if (LargeObjectCount >= MAX_BIG_OBJECTS) return;
    LargeObjectList[LargeObjectCount++] = static_cast<int16_t>(slot);
    Objects[slot].flags |= OF_IN_BIG_LIST;
}

void object_RemoveFromBigList(int slot) {
    Objects[slot].flags &= ~OF_IN_BIG_LIST;
    for (int i = 0; i < LargeObjectCount; i++) {
        if (LargeObjectList[i] != slot) continue;
        std::memmove(&LargeObjectList[i], &LargeObjectList[i + 1],
                     (LargeObjectCount - i - 1) * sizeof(int16_t));
        LargeObjectCount--;
        return;
    }
}

// Sets the orientation and recomputes the two sphere offsets, which are kept in world axes and so
// are out of date after a turn. The object's own matrix may be passed to refresh the offsets
// alone.
void object_SetMatrix(Object *obj, const Matrix3 *orient) {
    trace_Record("object_SetMatrix");
    if (orient != &obj->orient) obj->orient = *orient;
    bool offsets = (obj->flags & OF_POLYGON_MODEL) && obj->type != OBJ_WEAPON && obj->type != OBJ_POWERUP &&
                   obj->type != OBJ_DEBRIS && obj->type != OBJ_ROOM;
    const PolyModel *model = offsets ? polymodel_Get(obj->rend.pm.model_num) : nullptr;
    if (!model) {
        obj->rest_sphere_offset = obj->anim_sphere_offset = Vector3{0, 0, 0};
        return;
    }
    // The offsets are in the model's frame; the transposed orientation takes them into world axes.
    vec_RotateTransposed(&obj->rest_sphere_offset, &model->rest_offset, &obj->orient);
    vec_RotateTransposed(&obj->anim_sphere_offset, &model->anim_offset, &obj->orient);
}

// Sets the axis-aligned box around the object's sphere. Most models use the sphere of their
// animation instead: with x at 10, an offset of 1 and a radius of 4, the box spans 7 to 15. A room
// object takes over the box of its room.
void object_UpdateBounds(Object *obj) {
    if (obj->type == OBJ_ROOM) {
        int r = obj->id;
        if (r >= 0 && r < MAX_ROOMS) {
            obj->box_min = Rooms[r].box_min;
            obj->box_max = Rooms[r].box_max;
        }
        return;
    }
    Vector3 centre = obj->pos;
    float extent = obj->size;
    bool modelBox = (obj->flags & OF_POLYGON_MODEL) && obj->type != OBJ_PLAYER && obj->type != OBJ_WEAPON &&
                    obj->type != OBJ_POWERUP && obj->type != OBJ_DEBRIS;
    if (const PolyModel *model = modelBox ? polymodel_Get(obj->rend.pm.model_num) : nullptr) {
        vec_Add(&centre, &obj->pos, &obj->anim_sphere_offset);
        extent = model->anim_radius;
    }
    obj->box_min = Vector3{centre.x - extent, centre.y - extent, centre.z - extent};
    obj->box_max = Vector3{centre.x + extent, centre.y + extent, centre.z + extent};
}

void object_MoveTo(Object *obj, const Vector3 *pos, int room, const Matrix3 *orient, int) {
    // Bad coordinates or a place that does not exist end the call before anything is written, so
    // the object stays whole at its old position.
    if (!Finite(*pos)) return;
    if (orient && (!Finite(orient->r) || !Finite(orient->u) || !Finite(orient->f))) return;
    int slot = object_Slot(obj);
    int oldRoom = obj->room;
    if (room != oldRoom && !ValidPlace(room)) return;
    Vector3 oldPos = obj->pos;
    obj->pos = *pos;
    object_UpdateBounds(obj);
    if (orient) object_SetMatrix(obj, orient);
    obj->flags &= ~OF_LEVEL_FLAG;
    // Beside the simulation's own mark: objects placed outside it (cinematic and chase cameras, script,
    // network and demo placements) must reach the demo recorder and their spewers as moved ones do.
    obj->flags |= OF_MOVED;
    if (room == oldRoom) return;

    ScriptEventData data{};
    data.u.room.new_room = room;
    // Raised before the lists change: a handler sees the new position but still finds the old room
    // in obj->room, with the new one in the event data.
    SimScript.raiseObjectEvent(obj->handle, EVT_CHANGE_SEGMENT, &data);
    if (obj->type == OBJ_PLAYER && !IsCell(room) && (Rooms[room].flags & ROOMF_GOAL))
        LevelGoals.ReportEvent(GOAL_EVENT_ENTER_ROOM, GOAL_VALUE_ENTER_ROOM, room);
    object_ChangeRoom(slot, room);
    if (NetworkServer()) {
        // Works on a copy, so the shared record keeps its contents for other events.
        GameModuleEvent record = GameModuleEventData;
        record.me_handle = record.it_handle = obj->handle;
        record.old_room = oldRoom;
        record.new_room = room;
        gamedll_CallEvent(obj->type == OBJ_PLAYER ? EVT_GAMEOBJ_PLAYER_CHANGE_ROOM : EVT_GAMEOBJ_CHANGE_ROOM,
                          &record);
    }
    if (EffectInfo *effect = obj->effect; effect && (effect->flags & EF_ROOM_BLEND_ON)) {
        // The blend from the old room lasts one second and applies between rooms; a move to or
        // from terrain stops it. A blend already running is not restarted, so it keeps the room it
        // began from.
        if (IsCell(oldRoom) || IsCell(room)) {
            effect->flags &= ~EF_ROOM_BLEND;
        } else if (!(effect->flags & EF_ROOM_BLEND)) {
            effect->flags |= EF_ROOM_BLEND;
            effect->blend = 1.0f;
            effect->blend_room = oldRoom;
            effect->blend_pos = oldPos;
        }
    }
}

// Frees an object at once, without the notices of object_RemoveDead. References held elsewhere are
// cleared first, then lists and script bindings, then owned memory, and the slot goes last.
void object_Remove(int slot) {
    trace_Record("object_Remove");
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object *obj = &Objects[slot];
    if (obj->type == OBJ_NONE) return;
    object_WakeDormant(slot);
    // A client keeps a server object unless the object is marked as removable by clients; the
    // server decides when it goes.
    if ((GameModeFlags & GM_MULTI) && NetIsClient && LocalJoinState > JOIN_STATE_REMOVAL_GUARD &&
        LocalJoinState != JOIN_STATE_LEAVING && (obj->flags & OF_SERVER_OBJECT) &&
        !(obj->flags & OF_CLIENT_MAY_REMOVE))
        return;
    // Every camera that names the object forgets it.
    if (obj == ViewerObject) ViewerObject = PlayerObject;
    if (obj->handle == DeathCameraHandle) DeathCameraHandle = OBJECT_HANDLE_NONE;
    if (obj->handle == ChaseCamera) ChaseCamera = -1;
    if (obj->type == OBJ_WEAPON && obj->ctl.weapon.parent_type == OBJ_PLAYER) {
        Object *shooter = object_FromHandle(obj->parent_handle);
        if (shooter && shooter->id < MAX_PLAYERS) {
            PlayerRecord &player = Players[shooter->id];
            // These are plain pointers into the table, not handles. Left in place, they would
            // point at whatever object takes the slot next.
            if (player.guided_weapon == obj) player.guided_weapon = nullptr;
            if (player.remote_weapon == obj) player.remote_weapon = nullptr;
        }
    }
    object_UnlinkFromRoom(slot);
    if (NetworkServer() && obj->type == OBJ_POWERUP && obj->id < MAX_OBJECT_IDS &&
        Object_info[obj->id].respawn_scalar > 0)
        SimNet.requestPowerupRespawn(slot, obj->id, Object_info[obj->id].respawn_scalar);
    SimScript.unbind(obj, false);

    // The route has to be dropped while the AI record still exists; object_FreeOwned releases it
    // on the next line.
    if (obj->ai) ai_DropRoute(obj);
    object_FreeOwned(obj);
    obj->type = OBJ_NONE;
    obj->room = -1;
    object_FreeSlot(slot);
}

void object_FreeOwned(Object *obj) {
    // The turret tables are the model's: another render type keeps other data in their place.
    if ((obj->flags & OF_POLYGON_MODEL) || obj->render_type == RT_POLYOBJ) {
        FreeOwned(obj->rend.pm.turret_prev);
        FreeOwned(obj->rend.pm.turret_target);
        obj->rend.pm.turret_count = 0;
    }
    object_FreeLightmaps(obj);
    FreeOwned(obj->effect);
    FreeOwned(obj->ai);
    FreeOwned(obj->battery_state);
    FreeOwned(obj->attach_children);
    FreeOwned(obj->light);
    FreeOwned(obj->name);
    FreeOwned(obj->custom_script);
    FreeOwned(obj->custom_module);
}

void object_RemoveAllAtExit() {
    trace_Record("object_RemoveAllAtExit");
    for (int i = 0; i <= ObjectHighest; i++) {
        Object &obj = Objects[i];
        if (obj.type == OBJ_NONE) continue;
        // Without this flag a client would be refused the removal of server objects.
        obj.flags |= OF_CLIENT_MAY_REMOVE;
        obj.flags &= ~OF_INVENTORY_ITEM;
        object_Remove(i);
    }
    viseffect_RemoveAll();
}

void object_RemoveTransient() {
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        bool transient = false;
        switch (obj.type) {
        case OBJ_FIREBALL:
        case OBJ_SHARD:
        case OBJ_DEBRIS:
        case OBJ_BLAST:
        case OBJ_TRANSIENT:
        case OBJ_FRAGMENT:
            transient = true;
            break;
        case OBJ_WEAPON:
            // The range test comes first because the id is used as an index into Weapons. An id
            // outside the table counts as transient.
            transient = obj.id >= MAX_WEAPONS || !(Weapons[obj.id].flags & WF_SURVIVES_RESPAWN);
            break;
        default:
            transient = obj.type != OBJ_NONE && (obj.flags & OF_DYING);
        }
        if (transient) object_Remove(i);
    }
}

// Climbs the parent handles to the topmost object, which is the object itself when it has no
// living parent. The step limit ends the climb when handles form a loop that does not pass through
// the starting object.
Object *object_GetRootParent(Object *obj) {
    Object *current = obj;
    for (int steps = 0; steps < MAX_OBJECTS; steps++) {
        Object *parent = object_FromHandle(current->parent_handle);
        if (!parent || parent == obj) break;
        current = parent;
    }
    return current;
}

void object_MakeDormant(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object &obj = Objects[slot];
    // Turning away an object that is already dormant protects saved_type, which would otherwise be
    // overwritten with OBJ_DORMANT and lose the real type.
    if (obj.type == OBJ_PLAYER || obj.type == OBJ_GHOST || obj.type == OBJ_DORMANT || obj.type == OBJ_NONE)
        return;
    obj.saved_type = obj.type;
    obj.type = OBJ_DORMANT;
}

void object_WakeDormant(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object &obj = Objects[slot];
    if (obj.type != OBJ_DORMANT) return;
    obj.type = obj.saved_type;
    obj.saved_type = OBJ_NONE;
}

void object_ResetHistory() {
    PositionHistory &h = ObjectHistory;
    // Filled in reverse so that entry 0 is on top of the stack and is given out first.
    for (int i = 0; i < MAX_HISTORY_SLOTS; i++)
        h.free_stack[i] = static_cast<int16_t>(MAX_HISTORY_SLOTS - 1 - i);
    h.free_count = MAX_HISTORY_SLOTS;
    for (int16_t &s : h.slot_of)
        s = -1;
    h.snapshot = 0;
    // The start times are spaced as if snapshots had been taken every 0.1 s, newest first, so the
    // three entries are in order from the beginning.
    h.times[0] = 0.0f;
    h.times[1] = -0.1f;
    h.times[2] = -0.2f;
    h.last_time = 0;
}

// Gives robots, weapons and debris a history entry when one is free; otherwise slot_of stays -1
// and the object goes without. An entry it already holds is released first, so repeated calls do
// not use up the pool.
void object_AttachHistory(Object *obj) {
    PositionHistory &h = ObjectHistory;
    int slot = object_Slot(obj);
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    object_ReleaseHistory(obj);
    bool wants = obj->type == OBJ_ROBOT || obj->type == OBJ_WEAPON || obj->type == OBJ_DEBRIS;
    if (!wants || h.free_count == 0) return;
    int16_t entry = h.free_stack[--h.free_count];
    h.slot_of[slot] = entry;
    // All three snapshots start at the present position, so a reader finds a valid place before
    // the first real one is taken.
    for (Vector3 &p : h.positions[entry])
        p = obj->pos;
}

void object_ReleaseHistory(Object *obj) {
    PositionHistory &h = ObjectHistory;
    int slot = object_Slot(obj);
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    int16_t entry = h.slot_of[slot];
    if (entry < 0) return;
    h.free_stack[h.free_count++] = entry;
    h.slot_of[slot] = -1;
}

// Deals the entries out afresh in slot order. Earlier positions are lost, and when entries run
// short the lower slots get them.
void object_RebuildHistory() {
    object_ResetHistory();
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type != OBJ_NONE) object_AttachHistory(&Objects[i]);
}

void object_RemapAfterTableLoad() {
    objinfo_PlaceFixedEntries();
    weapon_FixStaticIndices();
    sound_PlaceFixedSounds();
    polymodel_RefreshTextureLists();
}
