/*
 * Carries out numbered actions that scripts ask for, each described by one ScriptSafeRecord, and
 * decides whether the action is passed on. scriptsafe_Perform routes the code by range to the
 * room, object or general handler, and these check the operands before changing rooms, objects,
 * players, sounds or the HUD. Results such as a new spewer or sound handle, or the slot of the
 * player found, are written back into the same record. The record must therefore be sent after the
 * action and not before, which is the order scriptsafe_Perform keeps. A handler that returns false
 * ends the matter there, either because nothing was done or because this action is not passed on
 * from here.
 */
#include "mission/scriptsafe.h"

#include <cmath>
#include <cstring>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/streamaudio/streamplayer.h"
#include "audio/soundtable.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "core/localization.h"
#include "mission/demofile.h"
#include "mission/levelgoal.h"
#include "mission/scriptsafe_checks.h"
#include "mission/talvor.h"
#include "objects/damage.h"
#include "objects/object_lighting.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "objects/weather.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "view/smallview.h"
#include "world/doorway.h"
#include "world/roomflags.h"
#include "world/trigger.h"

using namespace scriptsafe;

// While a demo plays, scriptsafe_Perform ignores every action unless this is nonzero.
uint8_t ScriptSafeReplay = 0;

// Clamps the setting so that the result lies in 0 to NUM_DIFFICULTIES - 1: -1 gives 0, and
// NUM_DIFFICULTIES gives NUM_DIFFICULTIES - 1.
int scriptsafe::Difficulty() {
    int d = GameDifficulty;
    return d < 0 ? 0 : d >= NUM_DIFFICULTIES ? NUM_DIFFICULTIES - 1 : d;
}

namespace {

// The room's change byte: what a joining player or a saved game must be given.
enum : uint8_t {
    RCF_WIND = 0x01,
    RCF_FOG = 0x02,
    // Shared by the pulse, flicker and strobe actions, so the bit alone does not tell which of
    // them changed.
    RCF_LIGHT = 0x08,
    // Goes with PORTALF_CHANGED on the portal itself: this bit marks the room, and that flag marks
    // which of its portals changed.
    RCF_PORTAL = 0x40,
    RCF_DAMAGE = 0x80,
};
// The object's change byte.
enum : uint8_t { OCF_RENDER = 0x01, OCF_LIGHT_DISTANCE = 0x02, OCF_LIGHT_COLOR = 0x04, OCF_PHYSICS = 0x08 };

constexpr int SOUND_PICKUP = 11;
constexpr int SOUND_BURNING = 29;
constexpr int SOUND_TIMED_TEXT = 43;

// Changes only the given bit and leaves the rest of the word: 0x05 with bit 0x04 switched off
// becomes 0x01.
void SetFlag(uint32_t &word, uint32_t bit, bool on) {
    if (on)
        word |= bit;
    else
        word &= ~bit;
}

// A player-directed action: finds its player, stores it in slot and says whether it happens here.
// False stops the action with no replication.
bool DirectAtPlayer(ScriptSafeRecord &r, bool &local, bool &replicate) {
    // Stays -1 when state is not 1. The action is then for everybody, runs here as well, and slot
    // carries the -1.
    int player = -1;
    if (r.state == 1) {
        Object *obj = object_FromHandle(r.object);
        player = PlayerOf(obj);
        Object *ship = ShipOf(player);
        if (player < 0 || !ship) return false;
        // The record now names the ship, whichever object the script gave, so whoever gets the
        // record finds the ship directly.
        r.object = ship->handle;
        local = player == LocalPlayer;
    } else {
        local = true;
    }
    r.slot = static_cast<int8_t>(player);
    // The server's own player is served on this machine, so there is nobody else to send it to. An
    // action for everybody (player -1) is still sent.
    if (IsServer() && player >= 0 && player == LocalPlayer) replicate = false;
    return true;
}

// Only marks the object. It stays in its slot for now, so its handle is still good for the sound
// started below. The two branches set different notify flags.
void FlagDead(Object *obj, bool withEffect) {
    if (withEffect) {
        obj->flags |= OF_DEAD | OF_NOTIFY_DELETE_ALT;
        GameSound.Start3dOnObjectWithPriority(SOUND_PICKUP, 3, obj->handle, 1.0f, 0, 0);
    } else {
        obj->flags |= OF_DEAD | OF_NOTIFY_DELETE;
    }
}

// Sets or clears one portal flag and marks portal and room as changed. With both set, the portal
// on the far side gets the same treatment, so that the two sides agree. A far side that cannot be
// found is no failure: the near side has changed, and the result is still true.
bool PortalChange(Room *room, int portal, uint32_t bit, bool on, bool both) {
    Portal &p = room->portals[portal];
    SetFlag(p.flags, bit, on);
    p.flags |= PORTALF_CHANGED;
    room->change_flags |= RCF_PORTAL;
    if (!both) return true;
    Room *other = RoomWithPortal(p.connected_room, p.connected_portal);
    if (!other) return true;
    Portal &q = other->portals[p.connected_portal];
    SetFlag(q.flags, bit, on);
    q.flags |= PORTALF_CHANGED;
    other->change_flags |= RCF_PORTAL;
    return true;
}

// Ammunition of slot w the ship can still take, and whether the slot takes any.
bool UsesAmmo(int player, int w) {
    // Slots from NUM_PRIMARY_SLOTS up always count ammunition. A primary slot does so only if the
    // player's ship gives it a nonzero ammo_usage.
    if (w >= NUM_PRIMARY_SLOTS) return true;
    const PlayerRecord &p = Players[player];
    if (p.ship < 0 || p.ship >= MAX_SHIPS) return false;
    return Ships[p.ship].static_wb[w].ammo_usage != 0;
}
// Adds up to n rounds and returns how many fitted. With a maximum of 20 and 15 held, n = 10 adds
// 5; a full slot returns 0.
int AddAmmo(int player, int w, int n) {
    PlayerRecord &p = Players[player];
    if (!UsesAmmo(player, w) || n <= 0) return 0;
    // A ship number outside the table gives a maximum of 0, so nothing can be added.
    int max = p.ship >= 0 && p.ship < MAX_SHIPS ? Ships[p.ship].max_ammo[w] : 0;
    int room = max - p.ammo[w];
    int add = n < room ? n : room;
    // Also covers a slot that already holds more than the maximum: room is negative then, and the
    // surplus is left alone.
    if (add <= 0) return 0;
    p.ammo[w] = static_cast<int16_t>(p.ammo[w] + add);
    return add;
}

// A primary counts as held by its flag alone. A secondary needs ammunition too, so one that has
// run out counts as not held even with its flag set.
bool Has(int player, int w) {
    const PlayerRecord &p = Players[player];
    if (!(p.weapon_flags & (1u << w))) return false;
    return w < NUM_PRIMARY_SLOTS || p.ammo[w] != 0;
}

// Spewers (33, 34) ---------------------------------------------------------------------------------------
void CreateSpewer(ScriptSafeRecord &r, Object *obj) {
    Spewer s{};
    // -1 and -2 make a spewer that stands free: it copies the object's position, room and one of
    // two directions now and does not refer to the object again. Other values tie it to that gun
    // point of the object.
    if (r.gun_point == -1 || r.gun_point == -2) {
        s.on_object = 0;
        s.position = obj->pos;
        s.room = obj->room;
        s.direction = r.gun_point == -2 ? obj->orient.u : obj->orient.f;
    } else {
        s.on_object = 1;
        s.object_handle = obj->handle;
        s.gun_point = r.gun_point;
    }
    s.effect_id = r.spew_kind;
    s.phys_flags = r.spew_physics;
    s.random_flags = r.spew_random;
    s.as_weapon = r.spew_weapon ? 1 : 0;
    s.drag = r.spew_drag;
    s.mass = r.spew_mass;
    s.interval = r.time;
    s.total_time = r.time2;
    s.lifetime = r.duration;
    s.size = r.size;
    s.speed = r.speed;
    int handle = spewer_Add(&s);
    // When mirroring, id arrives holding the server's number for the spewer. The table maps it to
    // the low byte of the local handle, so id 12 with handle 0x0305 stores 5 in entry 12; 0xFFFF
    // marks an entry with no spewer.
    if (Mirroring()) {
        if (r.id >= 0 && r.id < MAX_SPEWER_TRANSLATIONS)
            SpewerTranslation[r.id] = handle < 0 ? 0xFFFF : static_cast<uint16_t>(handle & 0xFF);
        return;
    }
    // Otherwise the new handle goes back in the record, for the caller and for the copy that is
    // sent.
    r.id = handle;
}

void FreeSpewer(ScriptSafeRecord &r, bool &replicate) {
    if (!Mirroring()) {
        // Here id is the handle that CreateSpewer returned, not an index as it is below.
        spewer_Free(r.id, true);
        return;
    }
    // The receiver put the client's spewer in id (-1 when the entry was empty) and the server's number
    // in index. With no entry there is nothing to free.
    if (r.id < 0 || r.id >= MAX_SPEWERS) {
        replicate = false;
        return;
    }
    // The mirrored id is an index into Spewers, so the handle is looked up first. The server's
    // number is then unmapped, so that it no longer leads to a freed spewer.
    spewer_Free(Spewers[r.id].handle, true);
    if (r.index >= 0 && r.index < MAX_SPEWER_TRANSLATIONS) SpewerTranslation[r.index] = 0xFFFF;
}

// Burning (67) -------------------------------------------------------------------------------------------
void Burn(ScriptSafeRecord &r, Object *obj) {
    EffectInfo *e = obj->effect;
    if (!e) return;
    if (r.time2 > 0) {
        e->flags |= EF_BURNING;
        // Burning time adds up while damage and burner are replaced: 3 left and 5 more gives 8,
        // all at the new damage and credited to the new burner.
        e->burn_time += r.time2;
        e->burn_damage = r.time;
        // A last burn more than a second old belongs to an earlier fire, so its time is reset
        // instead of carried over.
        if (GameClock - e->burn_last > 1.0f) e->burn_last = 0;
        e->burner = r.other;
        // Starts the sound only when no handle is held, so setting a burning object alight again
        // does not stack sounds.
        if (e->burn_sound <= 0)
            e->burn_sound = GameSound.Start3dOnObjectWithPriority(SOUND_BURNING, 4, obj->handle, 1.0f, 0, 0);
    } else {
        e->flags &= ~static_cast<uint32_t>(EF_BURNING);
        e->burn_time = 0;
    }
}

// Key pickup (62) ----------------------------------------------------------------------------------------
void PickUpKey(ScriptSafeRecord &r) {
    int player = PlayerOf(object_FromHandle(r.other));
    // Keys are numbered from 1 to 8 and map to the bits of one byte: key 3 is bit 1 << 2, or 0x04.
    if (player < 0 || r.index < 1 || r.index > 8) return;
    uint8_t bit = static_cast<uint8_t>(1u << (r.index - 1));
    // A key already held ends the action here, so a repeated pickup makes no second sound,
    // inventory entry or goal report.
    if (Players[player].keys & bit) return;
    Players[player].keys |= bit;
    robot_keys |= bit;
    // The key bits are granted even without a key object. Only the sound, the inventory entry and
    // the goal need one.
    Object *key = r.object == -1 ? nullptr : object_FromHandle(r.object);
    if (!key) return;
    GameSound.Start3dOnObjectWithPriority(SOUND_PICKUP, 3, key->handle, 1.0f, 0, 0);
    if (Inventory *inv = Players[player].inventory)
        inv->AddEntry(key->type, key->id, -1, -1, -1, 1, r.message[0] ? r.message : nullptr);
    // In a network game the key is not flagged dead and stays in the level, so the goal has to be
    // reported here.
    if (NetworkGame()) {
        if (key->flags & OF_GOAL_DESTROY) LevelGoals.ReportEvent(LIT_OBJECT, LGF_COMP_DESTROY, key->handle);
    } else {
        // Its removal reports the goal.
        key->flags |= OF_DEAD;
    }
}

// Robot sweep (74) ---------------------------------------------------------------------------------------
void SweepRobots(const ScriptSafeRecord &r) {
    // Without a list nothing is kept, and every robot and building the tests below select is
    // swept.
    int keeps = r.list ? r.count : 0;
    if (keeps < 0) keeps = 0;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &obj = Objects[i];
        // Robots with id 0 or 2 are never swept. Buildings count only when they have AI.
        bool robot = obj.type == OBJ_ROBOT && obj.id != 0 && obj.id != 2;
        bool building = obj.type == OBJ_BUILDING && obj.ai;
        if (!robot && !building) continue;
        bool keep = false;
        for (int k = 0; k < keeps && !keep; k++) {
            const ScriptSafeKeep &e = r.list[k];
            // Kind 0 keeps every swept object with that id, be it robot or building; kind 1 keeps
            // the one object with that handle. Other kinds match nothing.
            keep = e.kind == 0 ? e.id == obj.id : e.kind == 1 && e.handle == obj.handle;
        }
        if (!keep) obj.flags |= OF_DEAD | OF_NOTIFY_DELETE;
    }
}

// Lightning bolt (103) -----------------------------------------------------------------------------------
void Bolt(ScriptSafeRecord &r) {
    if (r.texture == -1) return;
    Object *obj = object_FromHandle(r.object);
    Object *other = object_FromHandle(r.other);
    // Nonzero flags draw the bolt between two gun points of one object. Otherwise it runs to the
    // other object, which must then exist.
    bool gunBolt = r.flags != 0;
    if (!obj || (!gunBolt && !other)) return;
    int index = viseffect_New(1, 40, r.room, reinterpret_cast<const Vector3 *>(&r.position));
    // With no effect slot to be had, the bolt is dropped here.
    if (index < 0 || index >= MAX_VIS_EFFECTS) return;
    VisEffect &v = VisEffects[index];
    v.lifetime = v.life_left = r.duration;
    v.end = Vector3{r.end_point.x, r.end_point.y, r.end_point.z};
    v.custom_handle = r.texture;
    v.light_color = static_cast<uint16_t>(r.color & 0xFFFF);
    v.width = static_cast<uint8_t>(static_cast<int>(r.size));
    v.texture_flag = r.state;
    // The three components of velocity take the record's count, index and time.
    v.velocity = Vector3{static_cast<float>(r.count), static_cast<float>(r.index), r.time};
    // The flags come to 0x0143 for a gun point bolt and 0x014B for one between two objects.
    v.flags = 0x0103 | (gunBolt ? 0x40 : 0x48);
    v.attach_handle = obj->handle;
    if (!gunBolt) {
        v.attach_handle2 = other->handle;
        v.end = other->pos;
    } else {
        // The first gun point number is a float stored in the bytes at light_color[1]. It is
        // copied out bytewise and then cut to a whole number.
        float first;
        std::memcpy(&first, &r.light_color[1], sizeof first);
        v.attach_model = static_cast<uint16_t>(obj->rend.pm.model_num);
        v.attach_point = static_cast<uint16_t>(static_cast<int>(first));
        v.attach_point2 = static_cast<uint16_t>(static_cast<int>(r.gun_point2));
        // Both ends are replaced by the world positions of the gun points, so the position and end
        // point given in the record do not count for this kind.
        weapon_GunPointWorld(&v.pos, nullptr, obj, v.attach_point);
        weapon_GunPointWorld(&v.end, nullptr, obj, v.attach_point2);
    }
    // The length must be taken last, once both ends are final: ends 3, 4 and 0 apart give 5.
    Vector3 d{v.end.x - v.pos.x, v.end.y - v.pos.y, v.end.z - v.pos.z};
    v.size = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Weapon and ammunition change (251) ----------------------------------------------------------------------
void PickupMessage(int w) {
    // The weapon's name is shown only when weapon_ChooseAfterChange returns false.
    if (weapon_ChooseAfterChange(w >= NUM_PRIMARY_SLOTS, w)) return;
    hud_AddPlayerMessage("%s", loc_StringById(WEAPON_NAME_STRINGS + w));
}

// False: stop without replication.
bool ChangeWeapon(ScriptSafeRecord &r) {
    // A count of 1 or more gives a weapon or ammunition; 0 or less takes away. An object that is
    // not a player yields -1 and is refused.
    int player = IsPlayerObject(object_FromHandle(r.object)) ? object_FromHandle(r.object)->id : -1;
    int w = r.index, n = r.count;
    if (player < 0 || w < 0 || w >= MAX_WBS_PER_OBJ) return false;
    PlayerRecord &p = Players[player];
    bool has = Has(player, w);
    // Nothing can be taken from a slot that holds nothing.
    if (!has && n < 1) return false;
    if (n >= 1) {
        bool ammo = UsesAmmo(player, w);
        // Has reports an empty secondary as not held, so refilling one also goes through
        // weapon_GivePlayerWeapon. A weapon that uses no ammunition is given with 0 rounds.
        if (!has) {
            weapon_GivePlayerWeapon(player, w, ammo ? n : 0);
            return false;
        }
        if (!ammo) return true;
        int before = p.ammo[w];
        if (AddAmmo(player, w, n) == 0) return true;
        // Only a primary can get here with 0 rounds, since an empty secondary took the branch
        // above. The rounds make it usable again, so the choice of weapon is looked at anew.
        if (player == LocalPlayer && before == 0) PickupMessage(w);
        return true;
    }
    bool emptied = false;
    if (w < NUM_PRIMARY_SLOTS) {
        // For a primary the count plays no part: state 1 takes the weapon, and any other state
        // changes nothing but is still passed on.
        if (r.state != 1) return true;
        p.weapon_flags &= ~(1u << w);
        emptied = true;
    } else {
        // n is 0 or negative here, so adding it takes rounds away. With 3 held and n = -5 the sum
        // is -2, which is stored as 0.
        int left = p.ammo[w] + n;
        p.ammo[w] = static_cast<int16_t>(left < 0 ? 0 : left);
        if (p.ammo[w] == 0) {
            emptied = true;
            if (r.state == 1) p.weapon_flags &= ~(1u << w);
        }
    }
    int kind = w >= NUM_PRIMARY_SLOTS;
    // Another weapon is chosen only if the lost one was in use. Losing a slot that is not selected
    // leaves the player's choice alone.
    if (emptied && player == LocalPlayer && p.weapon[kind].slot == w) weapon_ChooseAfterChange(kind, -1);
    return true;
}

// HUD messages of a player-directed action (150, 160).
void HudMessage(ScriptSafeRecord &r, int code) {
    char text[256];
    bool guidebot = scriptsafe_GuidebotText(text, r.message);
    bool added = code == 150 ? hud_AddColoredMessage(r.color, "%s", text)
                             : hud_AddPlayerColoredMessage(r.color, "%s", text);
    // The greeting sounds only for a guidebot text that was really added to the HUD. If the sound
    // name is not found, the message stays silent.
    if (guidebot && added) {
        int sound = sound_LookupSound("GBotGreetB1");
        if (sound >= 0) GameSound.Start2dWithPriority(sound, 4, 1.0f, 0, 22050);
    }
}

void TimedText(ScriptSafeRecord &r) {
    // The record may carry text without an end, so both strings are closed before they are read.
    // The first goes to the message log, the second to the screen.
    r.message[sizeof r.message - 1] = 0;
    r.message2[sizeof r.message2 - 1] = 0;
    hud_LogGameMessage(r.message);
    char text[256];
    scriptsafe_GuidebotText(text, r.message2);
    // A quarter of the way down the view, less 15: a height of 480 gives 105.
    int y = ViewHeight / 4 - 15;
    // While recording, the text is both stored in the demo and shown. During playback it is not
    // shown from here.
    if (DemoState == DEMO_RECORDING) demo_PutTimedHudText(text, r.color, -1, y, 10.0f, 3, SOUND_TIMED_TEXT);
    if (DemoState != DEMO_PLAYBACK) hud_ShowTextItem(r.color, -1, y, 10.0f, 3, SOUND_TIMED_TEXT, "%s", text);
}

void TimerItem(const ScriptSafeRecord &r) {
    int handle = talvor_TimerHandleForId(r.index);
    // An id that has no timer adds no HUD item.
    if (handle < 0) return;
    HudItem item{};
    item.type = HUD_ITEM_TIMER;
    item.stat = STAT_CUSTOM;
    item.flags = HUDF_SCRIPT;
    item.alpha = 192;
    item.color = r.color;
    item.render = hud_DrawTimerItem;
    item.timer_handle = handle;
    hud_AddItem(&item);
}

void CustomText(ScriptSafeRecord &r) {
    r.message[sizeof r.message - 1] = 0;
    // The item is made only once. Later calls replace its text, so it keeps the colour of the
    // first call.
    if (hud_FindCustomTextItem() < 0) {
        HudItem item{};
        item.type = HUD_ITEM_CUSTOM_TEXT;
        item.stat = STAT_CUSTOM;
        item.flags = HUDF_SCRIPT;
        item.alpha = 192;
        item.color = r.color;
        item.buffer_size = 255;
        hud_AddItem(&item);
    }
    hud_SetCustomText(r.message);
}

// Inventory actions (200-210): the player's two lists.
Inventory *ListOf(const Object *obj, bool charges) {
    // Null for anything but a player, so callers must test the result before they use it.
    if (!IsPlayerObject(obj)) return nullptr;
    return charges ? Players[obj->id].countermeasures : Players[obj->id].inventory;
}

// Rooms, portals and faces. False: stop without replication.
bool RoomAction(int code, ScriptSafeRecord &r) {
    Room *room = RoomAt(r.room);
    switch (code) {
    case 0:
        return RoomWithFace(r.room, r.face) && room_SetFaceTexture(r.room, r.face, r.index);
    case 4:
    case 13:
    case 14:
        // These actions need a room that has the given portal, so the room is looked up again with
        // that check.
        room = RoomWithPortal(r.room, r.portal);
        if (!room) return false;
        // Nonzero flags change the far side too. Otherwise the portal is drawn, or not, from this
        // room alone.
        if (code == 4) return PortalChange(room, r.portal, PORTALF_DRAWN, r.state == 1, r.flags != 0);
        if (code == 13) {
            damage_ShatterGlass(r.room, room->portals[r.portal].face, nullptr, nullptr);
            return false;
        }
        // Only a portal that is blocked now, or is marked as removable, can be switched. Blocking
        // always applies to both sides, or it would hold from one room only.
        if (!(room->portals[r.portal].flags & (PORTALF_BLOCKED | PORTALF_BLOCK_REMOVABLE))) return false;
        return PortalChange(room, r.portal, PORTALF_BLOCKED, r.state != 0, true);
    default:
        break;
    }
    if (!room) return false;
    switch (code) {
    case 1:
        // An infinite or undefined component would spread into whatever reckons with the wind, so
        // it is refused before the room is touched.
        if (!std::isfinite(r.wind[0]) || !std::isfinite(r.wind[1]) || !std::isfinite(r.wind[2])) return false;
        room->wind = Vector3{r.wind[0], r.wind[1], r.wind[2]};
        room->change_flags |= RCF_WIND;
        return true;
    case 2:
        room->fog_r = r.fog_color[0];
        room->fog_g = r.fog_color[1];
        room->fog_b = r.fog_color[2];
        room->fog_depth = r.fog_depth;
        // Setting the fog's values also switches it on. Case 5 switches it without touching them.
        room->flags |= ROOMF_FOG;
        room->change_flags |= RCF_FOG;
        return true;
    case 3:
        room->pulse_time = r.pulse_time;
        room->pulse_offset = r.pulse_offset;
        room->change_flags |= RCF_LIGHT;
        return true;
    case 5:
        SetFlag(room->flags, ROOMF_FOG, r.state != 0);
        room->change_flags |= RCF_FOG;
        return true;
    case 6: {
        // Kind 1 changes fog and kind 0, below, changes wind, both over the given time. The room's
        // change byte is not set here, unlike with the immediate forms.
        Vector3 colour{r.fog_color[0], r.fog_color[1], r.fog_color[2]};
        room_StartTimedChange(r.room, 1, &colour, r.fog_depth, r.time);
        return true;
    }
    case 7: {
        Vector3 wind{r.wind[0], r.wind[1], r.wind[2]};
        room_StartTimedChange(r.room, 0, &wind, 0, r.time);
        return true;
    }
    case 8:
        room->damage = r.amount;
        room->damage_type = static_cast<uint8_t>(r.index & 0xFF);
        room->change_flags |= RCF_DAMAGE;
        return true;
    case 9:
        SetFlag(room->flags, ROOMF_FLICKER, r.state != 0);
        room->change_flags |= RCF_LIGHT;
        return true;
    case 10:
        SetFlag(room->flags, ROOMF_STROBE, r.state != 0);
        room->change_flags |= RCF_LIGHT;
        return true;
    case 11:
        SetFlag(room->flags, ROOMF_REFUEL, r.state != 0);
        return true;
    // Clears the room of powerups except those named InvisiblePowerup. Objects are only flagged,
    // so the room's list stays whole while it is walked.
    case 15: {
        int invisible = objinfo_IndexByName("InvisiblePowerup");
        for (int i = room->first_object; i >= 0 && i < MAX_OBJECTS; i = Objects[i].next_in_room)
            if (Objects[i].type == OBJ_POWERUP && Objects[i].id != invisible)
                Objects[i].flags |= OF_DEAD | OF_NOTIFY_DELETE;
        return false;
    }
    default:
        return false;
    }
}

// Objects (20-74). False: stop without replication.
bool ObjectAction(int code, ScriptSafeRecord &r) {
    // May be null. The first switch holds the actions that can do without the object; those after
    // the null check need it.
    Object *obj = object_FromHandle(r.object);
    PlayerRecord *player = IsPlayerObject(obj) ? &Players[obj->id] : nullptr;
    switch (code) {
    case 34:
        return true; // handled by the caller
    case 50:
        for (int i = 0; i < MAX_PLAYERS; i++) {
            bool everyone = NetworkGame() && PlayerPresent(i);
            // In a network game every player present is cloaked or uncloaked, otherwise the local
            // player only.
            if (!everyone && !(!NetworkGame() && i == LocalPlayer)) continue;
            Object *ship = ShipOf(i);
            if (!ship) continue;
            if (r.state == 1)
                object_CloakOn(ship, r.duration, 1.0f, true);
            else
                object_CloakOff(ship);
        }
        return true;
    case 61:
        damage_AddShake(r.amount);
        return true;
    case 62:
        PickUpKey(r);
        return false;
    case 63: {
        if (!PlayerPresent(r.slot)) return false;
        if (r.state == 1) {
            // Motion is stopped only for the local player, while flight is restored for whichever
            // player slot names.
            if (r.slot == LocalPlayer) player_StopMotion(r.slot, 75.0f);
        } else if (r.state == 0) {
            player_RestoreFlight(r.slot);
        }
        return false;
    }
    case 74:
        SweepRobots(r);
        return false;
    default:
        break;
    }
    if (!obj) return false;
    switch (code) {
    case 20:
        if (!std::isfinite(r.shields)) return false;
        obj->shields = r.shields;
        // Setting the shields also takes away OF_IMMUNE.
        obj->flags &= ~static_cast<uint32_t>(OF_IMMUNE);
        return true;
    case 21:
        if (!player || !std::isfinite(r.energy)) return false;
        player->energy = r.energy;
        return true;
    case 23:
        object_CopyCustomLight(obj);
        // There may be no light even after the copy, so this is tested before the colours are
        // written.
        if (!obj->light) return false;
        obj->light->red_light1 = r.light_color[0];
        obj->light->green_light1 = r.light_color[1];
        obj->light->blue_light1 = r.light_color[2];
        obj->change_flags |= OCF_LIGHT_COLOR;
        return true;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28: {
        if (!player || !std::isfinite(r.value)) return false;
        // The order must match the codes 24 to 28: code 26 picks entry 2, weapon_scale.
        float *scalars[5] = {&player->thrust_scale, &player->fire_delay_scale, &player->weapon_scale,
                             &player->damage_scale, &player->damage_scale_b};
        *scalars[code - 24] = r.value;
        return true;
    }
    case 29: {
        // A killer of -1 means damage with no source.
        Object *source = r.killer == -1 ? nullptr : object_FromHandle(r.killer);
        if (!std::isfinite(r.amount)) return false;
        if (obj->type == OBJ_PLAYER)
            damage_HitPlayer(obj, source, r.damage_type, r.amount, false, 255, true);
        else
            damage_HitObject(obj, source, r.damage_type, r.amount, false, 255);
        return false;
    }
    case 30:
        obj->type = static_cast<uint8_t>(r.type & 0xFF);
        return true;
    case 31:
        obj->id = static_cast<uint16_t>(r.id & 0xFFFF);
        return true;
    case 32: {
        int slot = obj->id;
        if (slot >= MAX_PLAYERS || r.index < 0 || r.index >= MAX_WBS_PER_OBJ || !std::isfinite(r.ammo))
            return false;
        weapon_GivePlayerWeapon(slot, r.index, static_cast<int>(r.ammo));
        // Not passed on when the local player received the weapon, since it has been given here
        // already.
        return slot != LocalPlayer;
    }
    case 33:
        CreateSpewer(r, obj);
        return true;
    case 35:
        if (obj->type == OBJ_NONE || obj->type == OBJ_DORMANT || obj->type == OBJ_PLAYER ||
            obj->type == OBJ_GHOST)
            return false;
        object_MakeDormant(object_Slot(obj));
        return true;
    case 36:
        if (obj->type != OBJ_DORMANT) return false;
        object_WakeDormant(object_Slot(obj));
        return true;
    case 37:
        FlagDead(obj, r.with_effect != 0);
        return false;
    case 45: {
        // Whether the object holds model render data (and the turret arrays that go with it) is the
        // object's own: a flag word from a script cannot turn it off or on, or those would be lost.
        uint32_t flags = (r.flags & ~uint32_t(OF_POLYGON_MODEL)) | (obj->flags & OF_POLYGON_MODEL);
        // A word that changes nothing is not passed on, which spares needless traffic.
        if (obj->flags == flags) return false;
        obj->flags = flags;
        // The assignment above may have dropped this flag, so a client puts it back.
        if (IsClient()) obj->flags |= OF_SERVER_OBJECT;
        return true;
    }
    case 47:
        // A dying object keeps its control type, so that a script cannot break off its death.
        if (obj->flags & OF_DYING) return false;
        obj->control_type = r.control_type;
        return true;
    case 48:
        obj->movement_type = r.movement_type;
        return true;
    case 49:
        obj->creation_time = r.creation_time;
        return true;
    case 51:
        if (obj->phys.flags == r.physics_flags) return false;
        obj->phys.flags = r.physics_flags;
        obj->change_flags |= OCF_PHYSICS;
        return true;
    case 52:
        obj->parent_handle = r.other;
        return true;
    case 53:
        obj->phys.angular_drag = r.rot_drag;
        return false;
    case 54:
        if (player) {
            if (r.state == 1)
                player_InvulnerableOn(obj->id, r.duration, false);
            else
                player_InvulnerableOff(obj->id);
        } else {
            // Objects other than players have no timer: state 1 clears OF_DESTROYABLE and the
            // duration is not used.
            SetFlag(obj->flags, OF_DESTROYABLE, r.state != 1);
        }
        return true;
    case 55:
        if (r.state == 1)
            object_CloakOn(obj, r.duration, 1.0f, false);
        else
            object_CloakOff(obj);
        return true;
    case 57:
        if (!player) return false;
        // Touches only the bits in mask: clearing 0x04 from 0x0F leaves 0x0B.
        if (r.set)
            player->control_mask |= static_cast<int32_t>(r.mask);
        else
            player->control_mask &= ~static_cast<int32_t>(r.mask);
        return true;
    case 58:
        obj->render_type = RT_NONE;
        obj->change_flags |= OCF_RENDER;
        return true;
    case 59:
        object_CopyCustomLight(obj);
        if (!obj->light) return false;
        obj->light->light_distance = r.light_distance < 0 ? 0 : r.light_distance;
        obj->change_flags |= OCF_LIGHT_DISTANCE;
        return true;
    case 60:
        if (!obj->effect) return false;
        obj->effect->flags |= EF_HIT_EFFECT;
        obj->effect->hit_value = r.amount;
        obj->effect->hit_time = r.duration;
        return true;
    case 64: {
        if (r.room == -1) return false;
        Vector3 pos{r.position.x, r.position.y, r.position.z};
        Matrix3 orient;
        std::memcpy(&orient, &r.orientation, sizeof orient);
        object_MoveTo(obj, &pos, r.room, &orient);
        // Passed on only if the object really ended up in the room and at the exact position asked
        // for, so a move that did not succeed is not repeated elsewhere.
        return obj->room == r.room && obj->pos.x == pos.x && obj->pos.y == pos.y && obj->pos.z == pos.z;
    }
    case 66:
        // Written as a negated comparison so that an undefined amount is refused along with 0 and
        // negatives; the division below depends on it.
        if (!obj->effect || !(r.amount > 0)) return false;
        obj->effect->flags |= EF_SPARKING;
        // The amount is a rate: 4 gives an interval of 0.25.
        obj->effect->spark_interval = 1.0f / r.amount;
        obj->effect->spark_next = 0;
        obj->effect->spark_time = r.duration;
        return true;
    case 67:
        Burn(r, obj);
        return true;
    case 68: {
        if (!ViewerObject || !(r.value > 0)) return true;
        float dx = ViewerObject->pos.x - obj->pos.x, dy = ViewerObject->pos.y - obj->pos.y,
              dz = ViewerObject->pos.z - obj->pos.z;
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The shake fades evenly to nothing at the radius in value: radius 100, distance 25 and
        // amount 8 give 0.75 * 8 = 6.
        if (d < r.value) damage_AddShake((1 - d / r.value) * r.amount);
        return true;
    }
    case 72:
        if (!player) return false;
        HudControlsHelp = r.state != 0;
        return true;
    case 73:
        if (r.index >= 0 && r.index < MAX_WEAPONS && Weapons[r.index].used)
            weapon_ShootFromGunPoint(obj, r.index, r.gun_point, false, false);
        return false;
    default:
        return false;
    }
}

// Weather, sounds and effects (100-115); HUD, level, music, goals and timers (150-163); doors, triggers,
// inventory and weapons (170-251). False: stop without replication.
bool OtherAction(int code, ScriptSafeRecord &r, bool &replicate) {
    Object *obj = object_FromHandle(r.object);
    bool local = true;
    switch (code) {
    case 100:
        weather_SetRain(r.state != 0, r.value);
        return true;
    case 101:
        weather_SetSnow(r.state != 0, r.value);
        return true;
    case 102:
        weather_SetLightning(r.state != 0, r.value, r.chance);
        return true;
    case 103:
        Bolt(r);
        // Passed on whenever there is a texture, whether or not Bolt could make the effect here.
        return r.texture != -1;
    case 110:
        // Set before any check, so the caller reads -1 when the action fails or the sound plays on
        // another player's machine only.
        r.sound_handle = -1;
        if (r.index < 0 || r.index >= MAX_SOUNDS || !DirectAtPlayer(r, local, replicate)) return false;
        if (local) r.sound_handle = GameSound.Start2dWithPriority(r.index, 4, r.volume, 0, 22050);
        return true;
    case 111:
        r.sound_handle = -1;
        if (!obj || r.index < 0 || r.index >= MAX_SOUNDS) return false;
        r.sound_handle = GameSound.Start3dOnObjectWithPriority(r.index, 4, obj->handle, 1.0f, 0, 0);
        return true;
    case 112:
        r.sound_handle = -1;
        r.name[sizeof r.name - 1] = 0;
        // Takes bare names only: one with a slash or backslash could lead out of the usual place
        // for streams.
        if (!r.name[0] || std::strpbrk(r.name, "/\\") || !DirectAtPlayer(r, local, replicate)) return false;
        if (local) r.sound_handle = stream_PlayOneShot(r.name, r.volume);
        return true;
    case 113:
        return false;
    case 114:
        if (!obj) return false;
        GameSound.EndObjectSounds(obj->handle);
        return true;
    case 115:
        if (!obj) return false;
        GameSound.SetObjectSoundsVolume(obj->handle, r.volume);
        return true;
    case 150:
    case 160:
        r.message[sizeof r.message - 1] = 0;
        if (!DirectAtPlayer(r, local, replicate)) return false;
        if (local) HudMessage(r, code);
        return true;
    case 151:
        if (r.index < 0 || r.index > 31) return false;
        player_SetDefaultPlacement(r.index);
        return true;
    case 152:
        // A network game has its own way to end the level. Otherwise nonzero state finishes the
        // level and 0 restarts it.
        if (NetworkGame())
            multi_EndLevel();
        else
            SeqState = r.state ? SEQ_LEVEL_DONE : SEQ_LEVEL_RESTART;
        return false;
    case 153:
        // The zoom is a divisor below, so 0 is refused: a value of 2 gives 0.726 / 2 = 0.363.
        if (!obj || !(r.value != 0)) return false;
        smallview_Create(0, obj->handle, 3, r.time, 0.726f / r.value, r.gun_point, nullptr);
        return true;
    case 154:
        smallview_CloseIfTemporary(0);
        return true;
    case 155:
        if (!DirectAtPlayer(r, local, replicate)) return false;
        if (local) TimedText(r);
        return true;
    case 156:
        if (r.index < 0 || r.index > 0xFFFF || !DirectAtPlayer(r, local, replicate)) return false;
        if (local) music_RequestRegion(r.index & 0xFFFF, false);
        return true;
    case 157:
        r.name[sizeof r.name - 1] = 0;
        player_AllowShip(-1, r.name, r.state != 0);
        return true;
    case 158:
        r.message[sizeof r.message - 1] = 0;
        if (r.index < 0 || r.index >= LevelGoals.EntryCount()) return false;
        // Only a client takes the title, flags and order from the record. Elsewhere the goal is
        // not written here and the record is just passed on.
        if (IsClient()) {
            GoalEntry *goal = LevelGoals.Goal(r.index);
            goal->AssignTitle(r.message);
            goal->StateFlags(2, 0xFFFFFFFFu, true, false);
            goal->StateFlags(0, static_cast<uint32_t>(r.type), true, false);
            goal->OrderNumber(0, r.count);
        }
        return true;
    case 159:
        r.name[sizeof r.name - 1] = 0;
        // obj is tested first because ShipOf can return null, and two nulls would compare equal.
        if (obj && obj == ShipOf(LocalPlayer)) CurrentPilot.ChangeGuideBotName(r.name);
        return true;
    case 161:
        TimerItem(r);
        return false;
    case 163:
        CustomText(r);
        return true;
    case 170:
        doorway_SetLocked(r.object, r.state != 0);
        return true;
    case 171:
        doorway_StartOpening(r.object);
        return true;
    case 172:
        if (!std::isfinite(r.value)) return false;
        doorway_MoveTo(r.object, r.value);
        return true;
    case 173:
        doorway_Halt(r.object);
        return true;
    case 190:
        if (r.trigger < trigger_count) trigger_SetEnabled(r.trigger, r.state != 0);
        return false;
    case 200:
        if (r.id < 0) return false;
        // Entries of type OBJ_WEAPON belong to the countermeasures, all others to the inventory
        // proper.
        if (Inventory *inv = ListOf(obj, r.type == OBJ_WEAPON)) {
            inv->AddEntry(r.type, r.id, -1, -1, -1, static_cast<int>(r.flags), nullptr);
            return true;
        }
        return false;
    case 213:
        // The same removal as 203, but the type is forced, so it always works on the
        // countermeasures.
        r.type = OBJ_WEAPON;
        [[fallthrough]];
    case 203:
        if (r.id < 0) return false;
        if (Inventory *inv = ListOf(obj, r.type == OBJ_WEAPON)) {
            inv->RemoveEntry(r.type, r.id);
            return true;
        }
        return false;
    case 206: {
        Inventory *inv = ListOf(obj, false);
        Object *item = object_FromHandle(r.other);
        r.message[sizeof r.message - 1] = 0;
        return inv && item &&
               inv->AddCarriedObject(item->handle, static_cast<int>(r.flags),
                                     r.message[0] ? r.message : nullptr);
    }
    case 208: {
        // Cleared first because state carries the result back: it is 1 only if the item was in the
        // list and was removed.
        r.state = 0;
        Inventory *inv = ListOf(obj, false);
        Object *item = object_FromHandle(r.other);
        if (!inv || !item) return false;
        r.state = inv->RemoveEntry(item->handle, -1) ? 1 : 0;
        return r.state != 0;
    }
    case 210: {
        Inventory *inv = ListOf(obj, true);
        r.name[sizeof r.name - 1] = 0;
        int weapon = weapon_IndexOfName(r.name);
        if (!inv || r.count <= 0 || weapon < 0) return false;
        int added = 0;
        // Adds one entry at a time, since some may not fit. The bound keeps a huge count from a
        // script from holding up the game.
        for (int i = 0; i < r.count && i < Inventory::MAX_ENTRIES * 100; i++)
            if (inv->AddEntry(OBJ_WEAPON, weapon, obj->handle, r.item_type, r.item_id, 0, nullptr)) added++;
        // The record now tells what was really added: if 5 were asked for and 3 fitted, 3 is
        // passed on.
        r.count = added;
        // The message names the weapon by its match id.
        r.type = OBJ_WEAPON;
        r.id = weapon;
        return added != 0;
    }
    case 251:
        return ChangeWeapon(r);
    default:
        return false;
    }
}

} // namespace

void scriptsafe_Perform(int code, ScriptSafeRecord *record) {
    if (!record) return;
    if (DemoState == DEMO_PLAYBACK && !ScriptSafeReplay) return;
    // Only the low byte selects the action, so 0x0143 acts as 0x43, or 67.
    code &= 0xFF;
    ScriptSafeRecord &r = *record;
    // Code 34 is caught before ObjectAction because FreeSpewer reports through this variable. The
    // last branch passes it in and also tests it afterwards, so DirectAtPlayer can stop the
    // sending even when the action itself succeeded.
    bool replicate = true;
    if (code <= 15)
        replicate = RoomAction(code, r);
    else if (code == 34)
        FreeSpewer(r, replicate);
    else if (code <= 74)
        replicate = ObjectAction(code, r);
    else
        replicate = OtherAction(code, r, replicate) && replicate;
    if (!replicate) return;
    // A demo being recorded gets the action too, even where this machine is not a server.
    if (DemoState == DEMO_RECORDING || IsServer()) scriptsafe_SendPerform(code, record);
}
