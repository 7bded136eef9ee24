// What others do to a player from outside normal flight: another ship, the ships it may choose, its own
// texture, observing and coming back, and lending the ship to the AI for a cinematic.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "core/localization.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/model/polysize.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/simcalls.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/aigoal.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "view/hud.h"

namespace {
constexpr int EVT_OBSERVER_ON = 1569;
constexpr int EVT_OBSERVER_OFF = 1570;
constexpr int STRING_OBSERVING = 687;
constexpr int STRING_OTHER_OBSERVING = 688;
constexpr int STRING_NOT_OBSERVING = 689;
constexpr int STRING_OTHER_NOT_OBSERVING = 690;
constexpr int FIREBALL_HOT_SPARK = 15;
// A custom texture's name from a peer: a bare file name of at most this length.
constexpr size_t CUSTOM_NAME_MAX = 64;

bool ValidSlot(int p) {
    return p >= 0 && p < MAX_PLAYERS;
}
bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
// When asking about a mask, -1 means the local player. When changing masks, in player_AllowShip
// and player_ResetShipMask, it means all players.
int MaskOwner(int p) {
    return p == -1 ? LocalPlayer : p;
}
// The local player gets the first string as it stands; for others the second is formatted with
// that player's callsign.
void Message(int p, int local, int other) {
    if (p == LocalPlayer)
        hud_AddMessage("%s", loc_StringById(local));
    else {
        char text[200];
        hud_AddMessage("%s", loc_Format(text, sizeof text, other, Players[p].callsign));
    }
}
// A bare file name: no directory part, no "..", not empty and not too long.
bool BareName(const char *name) {
    // Reads at most 65 bytes, enough to tell a name of 64 from a longer one. Passing this test
    // also proves a terminator is there, which the searches below need.
    size_t n = strnlen(name, CUSTOM_NAME_MAX + 1);
    if (n == 0 || n > CUSTOM_NAME_MAX) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
    return std::strstr(name, "..") == nullptr;
}
} // namespace

// Gives a player's ship object the size, physics and models of ship s, falling back to the first
// used ship when s is invalid. Slots without a start room are left alone.
void player_SetShipModel(int p, int s) {
    trace_Record("player_SetShipModel");
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    if (player.start_room == -1) return;
    if (s < 0 || s >= MAX_SHIPS || !Ships[s].used) s = ship_NextUsed(0);
    if (s < 0) return;
    const ShipInfo &info = Ships[s];
    // Stored before the object is looked up, so the choice is kept even when the player has no
    // ship object at the moment.
    player.ship = s;
    Object *ship = player_Ship(p);
    if (!ship) return;
    ship->size = info.size;
    ship->phys = info.phys_info;
    // Saved around object_SetModel so that changing the model cannot make a hidden ship visible,
    // such as an observer that player_Observe set to RT_NONE.
    uint8_t renderType = ship->render_type;
    object_SetModel(ship, info.model_handle, info.dying_model_handle);
    ship->render_type = renderType;
    ship->rend.pm.model_num = static_cast<int16_t>(info.model_handle);
    ship->rend.pm.dying_model_num = static_cast<int16_t>(info.dying_model_handle);
    // Paging writes to this local copy, so loading the detail and dying models leaves the ship's
    // own size alone.
    float size = ship->size;
    for (int model :
         {info.model_handle, info.dying_model_handle, info.med_render_handle, info.lo_render_handle})
        if (model >= 0) polymodel_PageIn(model, OBJ_PLAYER, &size);
    if (ship->type == OBJ_PLAYER && polymodel_Get(info.model_handle)) {
        size = ship->size;
        polymodel_ComputeSizeForType(OBJ_PLAYER, info.model_handle, &size);
        ship->size = size;
    }
    weapon_ResetBatteryStates(ship);
}

// Sets or clears bit s of the mask, so ship 3 is the value 8. An unknown name returns false before
// any mask is changed.
bool player_AllowShip(int p, const char *shipName, bool allow) {
    if (p < -1 || p >= MAX_PLAYERS) return false;
    int s = shipName ? ship_IndexByName(shipName) : -1;
    if (s < 0) return false;
    for (int i = 0; i < MAX_PLAYERS; i++) {
        if (p != -1 && i != p) continue;
        if (allow)
            Players[i].allowed_ships |= 1u << s;
        else
            Players[i].allowed_ships &= ~(1u << s);
    }
    return true;
}

bool player_ResetShipMask(int p, bool allowDefaults) {
    if (p < -1 || p >= MAX_PLAYERS) return false;
    for (int i = 0; i < MAX_PLAYERS; i++)
        if (p == -1 || i == p) Players[i].allowed_ships = allowDefaults ? DefaultShipMask : 0;
    return true;
}

// Also rejects the negative index of a failed name lookup, which player_IsShipAllowed passes in
// unchecked.
bool player_IsShipIndexAllowed(int p, int s) {
    if (p < -1 || p >= MAX_PLAYERS || s < 0 || s >= MAX_SHIPS) return false;
    return (Players[MaskOwner(p)].allowed_ships & (1u << s)) != 0;
}

bool player_IsShipAllowed(int p, const char *shipName) {
    if (p < -1 || p >= MAX_PLAYERS || !shipName) return false;
    return player_IsShipIndexAllowed(p, ship_IndexByName(shipName));
}

// Replaces the image in the texture already reserved for the player. A null file just removes the
// image and counts as success.
bool player_SetCustomTexture(int p, const char *file) {
    if (!ValidSlot(p)) return false;
    int t = Players[p].custom_texture;
    if (t < 0 || t >= MAX_TEXTURES) return false;
    TextureInfo &texture = GameTextures[t];
    // The image index refers to a clip or a bitmap depending on TF_ANIMATED, so it must be
    // released under the old flag, before the new image changes it. Every failure after this
    // leaves the texture without an image.
    if (texture.image >= 0) {
        if (texture.flags & TF_ANIMATED)
            vclip_Release(texture.image);
        else
            bitmap_Release(texture.image);
        texture.image = -1;
    }
    if (!file) return true;
    // Names come from peers: only a bare name in the custom graphics directory is loaded.
    if (!BareName(file)) return false;
    char path[300];
    // snprintf returns the length it needed, so 300 or more means the path was cut short and must
    // not be opened.
    if (std::snprintf(path, sizeof path, "%s/%s", CustomGraphicsDir, file) >= static_cast<int>(sizeof path))
        return false;
    bool animated = false;
    int image = gametexture_LoadImageFile(path, &animated, 2, false, false, 0);
    if (image < 0) return false;
    texture.image = image;
    if (animated)
        texture.flags |= TF_ANIMATED;
    else
        texture.flags &= ~TF_ANIMATED;
    texture.flags |= TF_TEXTURE_64;
    // An eighth of a second for each frame: a clip of 16 frames takes 2 seconds.
    if (animated && image < MAX_VCLIPS) texture.anim_time = GameVClips[image].num_frames * 0.125f;
    return true;
}

// Turns a player into an observer. Mode 1 follows the target object; mode 0 flies free and is also
// the fallback for a target that is out of range, empty or the ship itself.
void player_Observe(int p, int mode, int target) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    PlayerRecord &player = Players[p];
    // The followed object must resolve; anything else flies free.
    Object *followed = nullptr;
    if (mode == 1 && target >= 0 && target < MAX_OBJECTS && Objects[target].type != OBJ_NONE &&
        &Objects[target] != ship)
        followed = &Objects[target];
    if (!followed) mode = 0;
    if (NetworkGame())
        SimNet.callGameEvent(EVT_OBSERVER_ON, ship->handle, followed ? followed->handle : -1, 0);
    player_StopSounds(p);
    Message(p, STRING_OBSERVING, STRING_OTHER_OBSERVING);
    if (p == LocalPlayer) {
        hud_SetMode(HUD_RESTORE);
        player.thrust_scale = 2.0f;
    }
    viseffect_SpraySparks(30, &ship->pos, ship->room, FIREBALL_HOT_SPARK,
                          static_cast<float>(rnd_Next() % 3 + 2));
    // Must come before the type changes, because player_DropItems returns early for an observer.
    // Shield and energy are not dropped, and entries marked to be kept stay.
    if (DemoState != DEMO_PLAYBACK) player_DropItems(ship, false, false);
    ship->type = OBJ_OBSERVER;
    ship->render_type = RT_NONE;
    if (DemoState == DEMO_RECORDING) SimDemo.putObserverMode(p, 0, mode, followed ? target : -1);
    if (mode == 0) {
        object_ChangeControl(ship, CT_FLYING);
        player.observe_object = -1;
        ship->movement_type = MT_PHYSICS;
    } else {
        // A following observer has no flight control of its own. A free one gets normal flying
        // control and physics.
        object_ChangeControl(ship, CT_NONE);
        player.observe_object = target;
        // Keeps only the handle bits outside the slot mask; the slot itself is in observe_object.
        // Together they identify the object, not merely its place in the table.
        player.observe_handle =
            static_cast<uint32_t>(followed->handle) & ~static_cast<uint32_t>(OBJECT_HANDLE_SLOT_MASK);
    }
}

// Undoes player_Observe: the ship becomes a player again, the followed object is forgotten, and
// state and ship are reset.
void player_StopObserving(int p) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    if (NetworkGame()) SimNet.callGameEvent(EVT_OBSERVER_OFF, ship->handle, -1, 0);
    Message(p, STRING_NOT_OBSERVING, STRING_OTHER_NOT_OBSERVING);
    if (p == LocalPlayer) {
        int mode = 0;
        // Reads the pilot's chosen display mode to replace the one set while observing; the other
        // settings are not wanted, hence the null pointers.
        CurrentPilot.HudSettings(&mode, nullptr, nullptr, nullptr, nullptr);
        hud_SetMode(mode);
    }
    player_StopSounds(p);
    ship->type = OBJ_PLAYER;
    Players[p].observe_object = -1;
    player_ResetState(p, 0);
    player_ResetShip(p, 1);
    // The second argument tells the demo which way the change goes: 1 here for leaving, 0 in
    // player_Observe for entering.
    if (DemoState == DEMO_RECORDING) SimDemo.putObserverMode(p, 1, -1, -1);
}

// Stops the ship and hands it to the AI, with speed as its top velocity. player_RestoreFlight is
// the way back, as drag, flags and control type all stay changed until then.
void player_StopMotion(int p, float speed) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    PhysicsInfo &phys = ship->phys;
    phys.drag = 0.1f;
    phys.flags &= ~(PHYS_SELF_LEVELS | PHYS_THRUST_DRIVEN);
    phys.velocity = phys.thrust = phys.angular_velocity = phys.torque = Vector3{};
    object_ChangeControl(ship, CT_AI);
    // Without an AI record the ship is still stopped and under AI control, but none of the
    // settings below apply.
    if (!ship->ai) return;
    // The record starts from nothing but what follows.
    AiRecord &r = *ship->ai;
    r = AiRecord{};
    r.next_anim_state = 0;
    r.ai_class = 0;
    r.behaviour = 5;
    // Called after the record is cleared, or the clearing would wipe what it sets, and with the
    // same number as the behaviour above.
    ai_SetDefaultGoals(ship, 5);
    r.flags = 0x1880040;
    r.max_velocity = speed;
    r.max_delta_velocity = 40.0f;
    r.max_turn_rate = 14000.0f;
    r.aux_value_1 = 0;
    r.goal_speed_factor_3 = 1.0f;
    r.flee_speed_factor = 0;
    r.dodge_speed_factor = 1.0f;
    r.circle_distance = 10.0f;
    r.dodge_chance = 0;
    r.state_sound = -1;
    r.anim_class = 1;
    r.anim_state = 255;
    r.target = -1;
    r.state_bits = 0;
    r.awareness = 60.0f;
    // The five timers start now; the value kept between the fourth and the fifth is unknown (-1).
    r.next_target_time = r.next_look_time = r.last_seen_time = r.last_heard_time = r.next_melee_time =
        GameClock;
    r.lead_weapon_speed = -1.0f;
    // Combined with the existing bits, unlike the plain assignment to flags, so bits set since the
    // record was cleared survive.
    r.event_mask |= 0x1e30ea2;
    airoute_ResetPathInfo(&r.route);
}

// Copies the ship's whole physics record back, which replaces the drag and flags changed by
// player_StopMotion. A player whose ship is no longer valid gets the physics of the next used one,
// if any.
void player_RestoreFlight(int p) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    int s = Players[p].ship;
    if (s < 0 || s >= MAX_SHIPS || !Ships[s].used) s = ship_NextUsed(s);
    if (s >= 0) ship->phys = Ships[s].phys_info;
    // Must follow the copy, which brings its own values for these vectors; the ship therefore
    // resumes from rest.
    ship->phys.velocity = ship->phys.thrust = ship->phys.angular_velocity = ship->phys.torque = Vector3{};
    ship->phys.bank_angle = 0;
    if (p == LocalPlayer) {
        object_ChangeControl(ship, CT_FLYING);
        ship->movement_type = MT_PHYSICS;
    } else {
        // Other players' ships are not flown here, so they get no control type, and the flags are
        // replaced outright by fixed velocity.
        object_ChangeControl(ship, CT_NONE);
        ship->movement_type = MT_PHYSICS;
        ship->phys.flags = PHYS_FIXED_VELOCITY;
    }
}
