/*
 * Keeps the table of player records and carries each player's state from reset, through every
 * frame, to the loss of specials. A caller names a player by slot number or by object handle;
 * player_Ship and PlayerOfHandle turn these into an object or a slot, and a bad one ends the call
 * without effect. player_RunFrameAll picks the slots that are live in the current mode and runs
 * player_RunFrame on them, which uses FrameDuration to run timers down and to move the thrust and
 * afterburner levels that go with the ship's sounds. The reset functions each clear a different
 * part of a record, so a respawn or new level depends on which are called. Ids looked up by name
 * stay cached until player_SetupTable forgets them.
 */
#include "objects/player.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/feedback/ivibe.h"
#include "objects/gameevent.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "frontend/config.h"
#include "objects/chaseview.h"
#include "gamedata/gametexture.h"
#include "objects/simcalls.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/weapondraw.h"
#include "robots/weaponflight.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "world/roomflags.h"
#include "world/terrain.h"

namespace {
// Inventories live outside the records, which hold only pointers to them; whoever overwrites a
// whole PlayerRecord must link these again.
Inventory PlayerInventories[MAX_PLAYERS];
Inventory PlayerCountermeasures[MAX_PLAYERS];
} // namespace

PlayerRecord Players[MAX_PLAYERS];
int LocalPlayer = 0;
float PlayerDeadTime = 0;
int ChaseCamera = -1;
// Bit s stands for ship s, both here and in each record's allowed_ships.
uint32_t DefaultShipMask = 0;
uint32_t PlayerTypingMask = 0;
// The tangent of half the view angle, as player_SetViewAngleOverride stores it; -1 means no
// override.
float PlayerViewAngleOverride = -1.0f;

namespace {
// Every record points at its own inventories from the start.
struct InventoryLinks {
    // Links must stay defined below Players and both inventory arrays: globals in one source file
    // are initialized in order of definition, so the records exist before their pointers are set.
    InventoryLinks() {
        for (int p = 0; p < MAX_PLAYERS; p++) {
            Players[p].inventory = &PlayerInventories[p];
            Players[p].countermeasures = &PlayerCountermeasures[p];
        }
    }
} Links;

// Fixed sounds of the player frame.
constexpr int SOUND_AFTERBURNER = 8;
constexpr int SOUND_AFTERBURNER_TAIL = 16;
constexpr int SOUND_CONVERTER = 20;
constexpr int SOUND_SHIP_IDLE = 38;
constexpr int SOUND_FORWARD_THRUST = 39;
constexpr int SOUND_THRUST_RELEASE = 40;

constexpr int GUIDEBOT_TYPE = OBJ_ROBOT;
constexpr float CONVERTER_SOUND_INTERVAL = 0.5f;
constexpr int STRING_INVULNERABLE_OFF = 632;
constexpr int STRING_INVULNERABLE_ON = 640;
constexpr int STRING_CONVERTER_LOW = 691;
constexpr int STRING_SHIELDS_FULL = 692;

// Looked up on first use; -2 not yet.
int InvulnerableOnSound = -2, InvulnerableOffSound = -2;
// The -2 is distinct from the -1 of a failed lookup, so a name that is missing from the tables is
// not searched for again at every use.
int ConverterId = -2, QuadLaserId = -2;
float LastConverterSound = 0;

bool ValidSlot(int p) {
    return p >= 0 && p < MAX_PLAYERS;
}
bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
// True only in a multiplayer game on the machine that is not a client; a single-player game gives
// false, so callers that want "the machine that decides" also test NetworkGame.
bool NetServer() {
    return NetworkGame() && !NetIsClient;
}
int LookUp(int *cache, const char *name, bool sound) {
    if (*cache == -2) *cache = sound ? sound_LookupSound(name) : objinfo_IndexByName(name);
    return *cache;
}
int DefinitionId(int *cache, const char *name) {
    return LookUp(cache, name, false);
}

int ShipHandle(int p) {
    Object *ship = player_Ship(p);
    return ship ? ship->handle : OBJECT_HANDLE_NONE;
}
// A negative sound, such as a failed lookup, or a slot without a ship plays nothing, so callers
// need not check either.
void PlayOnShip(int p, int sound, float volume) {
    int handle = ShipHandle(p);
    if (sound >= 0 && handle != OBJECT_HANDLE_NONE) GameSound.Start3dOnObject(sound, handle, volume, 0, 0);
}
// Resetting the handle to -1 makes a second call harmless and lets the frame code read -1 as
// "nothing playing".
void Cut(int32_t *handle) {
    if (*handle != -1) GameSound.CutSound(*handle);
    *handle = -1;
}
// The negated test also catches a value that is not a number, which becomes 0 instead of staying
// broken forever.
void DropToZero(float *v, float by) {
    *v -= by;
    if (!(*v > 0)) *v = 0;
}
// As with DropToZero, a value that is not a number ends at the limit, here 1.
void RiseToOne(float *v, float by) {
    *v += by;
    if (!(*v < 1)) *v = 1;
}

// The ship the record names, or the next used one for a number that names none.
int ShipOf(const PlayerRecord &player) {
    // The result can index Ships only after a check for a negative number, which every caller
    // makes.
    int s = player.ship;
    if (s >= 0 && s < MAX_SHIPS && Ships[s].used) return s;
    return ship_NextUsed(s);
}

// The player a handle names: its ship's id, when it is a player ship of a real slot; -1 otherwise.
int PlayerOfHandle(int handle) {
    // Stricter than player_Ship: a ghost or an observer is not OBJ_PLAYER and gives -1, so
    // specials cannot be given to or taken from one.
    Object *obj = object_FromHandle(handle);
    if (!obj || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS) return -1;
    return obj->id;
}

// Indexes NetPlayers without a range check, so p must already be a valid slot.
bool Connected(int p) {
    return (NetPlayers[p].flags & NPF_CONNECTED) != 0;
}

// An entry already held is left alone, so repeated resets do not stack them. A bot that is still a
// robot object is out in the level, and no second one is handed over.
void GiveGuideBotBack(int p) {
    PlayerRecord &player = Players[p];
    if (player.inventory->HasEntry(GUIDEBOT_TYPE, 0)) return;
    Object *bot = object_FromHandle(GuideBotHandles[p]);
    if (bot && bot->type != OBJ_ROBOT) player.inventory->AddEntry(GUIDEBOT_TYPE, 0);
}
} // namespace

// Hands out the live table, not a copy: writes through the pointer land in Players, and the two
// record types must keep the same layout.
H3PlayerRecord *player_ModuleTable() {
    return reinterpret_cast<H3PlayerRecord *>(Players);
}

// The index is range-checked on each call because it is read from a record that others can write.
// Any object type except OBJ_NONE counts, so ghosts and observers are returned too.
Object *player_Ship(int p) {
    if (!ValidSlot(p)) return nullptr;
    int slot = Players[p].object_index;
    if (slot < 0 || slot >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[slot];
    return obj->type == OBJ_NONE ? nullptr : obj;
}

void player_ClearRecord(int p) {
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    // This wipes the inventory pointers as well, so both must be linked again before the
    // RemoveByMode calls below use them.
    player = PlayerRecord{};
    player.inventory = &PlayerInventories[p];
    player.countermeasures = &PlayerCountermeasures[p];
    player.inventory->RemoveByMode(InventoryObjectFlags::Clear, InventoryRemoval::All);
    player.countermeasures->RemoveByMode(InventoryObjectFlags::Clear, InventoryRemoval::All);
}

void player_SetupTable() {
    trace_Record("player_SetupTable");
    // Names are looked up again after the tables are read.
    InvulnerableOnSound = InvulnerableOffSound = ConverterId = QuadLaserId = -2;
    LastConverterSound = 0;
    // Rebuilt from bit 0x1 of each used ship's flags: if ships 0 and 2 carry it, the mask is 1 | 4
    // = 5.
    DefaultShipMask = 0;
    for (int s = 0; s < MAX_SHIPS; s++)
        if (Ships[s].used && (Ships[s].flags & 0x1)) DefaultShipMask |= 1u << s;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        PlayerRecord &player = Players[p];
        player.start_teams = 0;
        char name[sizeof(GameTextures[0].name)];
        std::snprintf(name, sizeof name, "Player %d texture", p);
        // Searching by name first means that a later call finds the slot named by an earlier one
        // instead of allocating another.
        int texture = gametexture_LookupByName(name);
        if (texture < 0) {
            texture = gametexture_AllocSlot();
            if (texture >= 0)
                std::snprintf(GameTextures[texture].name, sizeof GameTextures[texture].name, "%s", name);
        }
        // Stays negative when no texture slot was free, so users of custom_texture must allow for
        // that.
        player.custom_texture = texture;
        player.allowed_ships = DefaultShipMask;
    }
    PlayerTypingMask = 0;
}

void player_ClearCounters(int p) {
    trace_Record("player_ClearCounters");
    if (!ValidSlot(p)) return;
    Players[p].level_counter = 0;
    Players[p].deaths_this_level = 0;
    Players[p].score = 0;
    PlayerTypingMask &= ~(1u << p);
}

void player_ResetWeapons(int p) {
    trace_Record("player_ResetWeapons");
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    Object *ship = player_Ship(p);
    // Carried-over shields and energy count only above 100: 150 shields replace the ship's value,
    // while 80 leave it as it is. Both are then set to -1 so that they apply once and not again at
    // a later reset.
    if (p == LocalPlayer && !NetworkGame()) {
        if (LevelEndCarryOver[0] > 100 && ship) ship->shields = LevelEndCarryOver[0];
        if (LevelEndCarryOver[1] > 100) player.energy = LevelEndCarryOver[1];
        LevelEndCarryOver[0] = LevelEndCarryOver[1] = -1.0f;
    }
    player.kills = player.penalty_kills = 0;
    player.shots_hit = player.shots_fired = 0;
    player.marker_count = 0;
    player.keys = 0;
    player.deaths = 0;
    // The removal comes before the quad laser test below, so an entry that it drops no longer sets
    // the battery flags.
    player.inventory->RemoveByMode(InventoryObjectFlags::Clear, InventoryRemoval::Death);
    player.countermeasures->RemoveByMode(InventoryObjectFlags::Clear, InventoryRemoval::Death);
    if (p == LocalPlayer) ChaseCamera = -1;
    player.flags &= ~PF_REAR_VIEW;
    player.placement_room = -1;
    PlayerTypingMask &= ~(1u << p);
    // The inventory entry is what lasts; the quad flag on batteries 0 and 5 is derived from it and
    // has to be set again here.
    int quad = DefinitionId(&QuadLaserId, "QuadLaser");
    if (quad >= 0 && ship && player.inventory->HasEntry(OBJ_POWERUP, quad))
        for (int b : {0, 5})
            if (BatteryState *state = weapon_BatteryState(ship, b)) state->flags |= BSF_QUAD;
    if (!NetworkGame() && DemoState != DEMO_PLAYBACK) GiveGuideBotBack(p);
    // Ammo above the ship's limit is cut down to it: 12 held with a limit of 10 becomes 10. Slots
    // below 10 whose battery uses no ammo are skipped; slots from 10 up are always limited, and
    // testing i first keeps them from being looked up in static_wb.
    int s = ShipOf(player);
    if (s >= 0)
        for (int i = 0; i < PLAYER_WEAPON_SLOTS; i++)
            if (i >= 10 || Ships[s].static_wb[i].ammo_usage != 0)
                if (player.ammo[i] > Ships[s].max_ammo[i])
                    player.ammo[i] = static_cast<int16_t>(Ships[s].max_ammo[i]);
}

// inventoryMode is cast straight to InventoryRemoval, so it must be one of that enum's values; it
// decides how much of both inventories survives.
void player_ResetState(int p, int inventoryMode) {
    trace_Record("player_ResetState");
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    player.energy = 100;
    player.orbit_count = 0;
    player.reset_byte = 0;
    player.killer_object = -1;
    player.light_distance = 0;
    player.last_update_room = -1;
    player.guided_weapon = player.remote_weapon = nullptr;
    player.afterburner_charge = 5.0f;
    player.last_thrust_time = player.afterburner_time = 0;

    std::memset(player.ammo, 0, sizeof player.ammo);
    // Difficulty is held to 0 through 4, so the starting count in slot 10, the secondary selected
    // below, runs from 7 down to 3.
    int difficulty = GameDifficulty < 0 ? 0 : GameDifficulty > 4 ? 4 : GameDifficulty;
    player.ammo[10] = static_cast<int16_t>(7 - difficulty);
    player.weapon_flags = 0x100401;
    player.primary = 0;
    player.primary_time = 0;
    player.primary_extra = -1;
    player.secondary = 10;
    player.secondary_time = 0;
    player.secondary_extra = -1;
    for (int32_t &v : player.net_fire_values)
        v = -1;

    // Clears every state bit at once, among them dying, dead, invulnerable and the bit that denies
    // the headlight.
    player.flags = 0;
    player.invulnerable_time = 0;
    player.shield_flash = player.energy_flash = 0;
    if (Object *ship = player_Ship(p)) ship->weapon_fire_flags = 0;
    player.inventory->RemoveByMode(InventoryObjectFlags::Clear, static_cast<InventoryRemoval>(inventoryMode));
    player.countermeasures->RemoveByMode(InventoryObjectFlags::Clear,
                                         static_cast<InventoryRemoval>(inventoryMode));

    player.lock_warning_time = player.last_wall_hit_time = 0;
    player.reset_bytes[0] = player.reset_bytes[1] = 0;
    player.afterburner_level = player.thrust_level = 0;
    player.reset_word = 0;
    // The handle is forgotten, not cut, and so is engine_sound below. A sound still playing has to
    // be ended by player_StopSounds before this, because afterwards the record can no longer reach
    // it.
    player.afterburner_sound = -1;
    player.engine_thrusting = 0;
    player.engine_sound = -1;
    player.thrust_scale = player.damage_scale = player.damage_scale_b = 1.0f;
    player.zoom_scale = player.fire_delay_scale = player.weapon_scale = 1.0f;
    player.control_mask = -1;

    weapon_SetKeyToggleMask(0);
    hud_UpdateReticleWeapons();
    // The server's counterpart to the call in player_ResetWeapons, which covers games without a
    // network.
    if (SeqState == SEQ_PLAYING && NetServer() && (Netgame->flags & NF_ALLOW_GUIDEBOT)) GiveGuideBotBack(p);
    if (p == LocalPlayer) ivibe_NotePlayerEvent();
}

void player_StopSounds(int p) {
    trace_Record("player_StopSounds");
    if (!ValidSlot(p)) return;
    Cut(&Players[p].afterburner_sound);
    Cut(&Players[p].engine_sound);
}

void player_RunFrameAll() {
    trace_Record("player_RunFrameAll");
    // In playback the connection flags are not consulted; a slot runs when its object carries the
    // slot's own number and is not a ghost, which also passes over records whose index points at
    // some other object.
    if (DemoState == DEMO_PLAYBACK) {
        for (int p = 0; p < MAX_PLAYERS; p++) {
            Object *ship = player_Ship(p);
            if (ship && ship->id == p && ship->type != OBJ_GHOST) player_RunFrame(p);
        }
    } else if (NetworkGame()) {
        for (int p = 0; p < MAX_PLAYERS; p++)
            if (Connected(p)) player_RunFrame(p);
    } else {
        player_RunFrame(LocalPlayer);
    }
}

void player_RunFrame(int p) {
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    Object *ship = player_Ship(p);
    bool local = p == LocalPlayer;
    float dt = FrameDuration;
    // Modules and peers write the record; the name stays a string.
    player.callsign[sizeof player.callsign - 1] = 0;
    // Stamped before the ship test, so a player without a ship still has a current time.
    player.last_frame_time = GameClock;
    if (!ship) return;

    // An observer copies the pose and the whole movement record of the object it watches. The slot
    // is checked each frame because that object may have gone, and an observer set to watch itself
    // is skipped.
    if (ship->type == OBJ_OBSERVER && player.observe_object != -1) {
        int slot = player.observe_object;
        if (slot >= 0 && slot < MAX_OBJECTS && Objects[slot].type != OBJ_NONE && &Objects[slot] != ship) {
            Object &target = Objects[slot];
            object_MoveTo(ship, &target.pos, target.room, &target.orient);
            ship->phys = target.phys;
        }
    }
    if (local && (ship->type == OBJ_PLAYER || ship->type == OBJ_OBSERVER)) player_UpdateDeathCamera();
    if (DemoState != DEMO_PLAYBACK && (player.flags & (PF_DYING | PF_DEAD))) player_DeathFrame(p);

    // The flag gates the countdown, so the time left means nothing while the flag is clear. At 0
    // or less player_InvulnerableOff ends it in the same frame.
    if (player.flags & PF_INVULNERABLE) {
        player.invulnerable_time -= dt;
        if (player.invulnerable_time <= 0) player_InvulnerableOff(p);
    }

    // The high bit of room marks a terrain cell. A room of -1 has that bit set too, so it must be
    // ruled out first.
    if (Sky.lightDamage > 0 && !(player.flags & (PF_DYING | PF_DEAD)) && ship->room != -1 &&
        (ship->room & 0x80000000)) {
        float light = terrain_LightAtPoint(&ship->pos, room_CellOf(ship->room));
        if (light > 0 && local) {
            // The last value grows with the light, up to 0.25 at full light.
            float tint[4] = {1.0f, 1.0f, 0.8f, light * 0.25f};
            gameevent_Create(GEK_RENDER, 0, 0, tint, sizeof tint, fireball_FlashEventCallback, -1);
        }
        // Weaker light only tints the local view; above 0.7 the ship burns. Time and damage are
        // written again on every such frame, so the burn is renewed for as long as the ship stays
        // in the light.
        if (light > 0.7f) {
            int napalm = weapon_IndexOfName("Napalm");
            if (napalm >= 0 && ship->effect) {
                damage_StartNapalmBurn(ship, nullptr, napalm);
                ship->effect->burn_time = 1.0f;
                ship->effect->burn_damage = 2.0f;
            }
        }
    }

    // The local player's shield and energy flashes fade twice as fast: shield_flash drops by 40 a
    // second for the local ship and by 20 for others.
    float k = local ? 2.0f : 1.0f;
    DropToZero(&player.hit_flash, 2 * dt);
    DropToZero(&player.shield_flash, k * 20 * dt);
    DropToZero(&player.energy_flash, k * 18 * dt);

    // Bit 0x1 drives effects for every ship, local or not, while bit 0x2 below fires the battery
    // for other players' ships only.
    if ((ship->weapon_fire_flags & 0x1) && !(player.flags & PF_DEAD)) {
        int s = ShipOf(player);
        int battery = player.primary;
        if (s >= 0 && battery >= 0 && battery < MAX_WBS_PER_OBJ)
            weapon_BatteryGunEffects(ship, &Ships[s].static_wb[battery], battery);
    }
    if (!local && (ship->weapon_fire_flags & 0x2) && !(player.flags & PF_DEAD))
        weapon_ShootCurrentBattery(ship);

    // Cut on every frame while ship sounds are off, so switching them off during play silences a
    // running loop at once.
    if (local && !ShipSounds) Cut(&player.engine_sound);

    // engine_thrusting remembers the last frame's state so that sounds change only on a switch. On
    // release the thrust loop is cut, which sets the handle to -1; the release sound plays, and
    // the idle loop then starts in the same frame because it finds that -1. An idle loop that
    // failed to start is tried again next frame.
    if (!(player.flags & PF_THRUSTING)) {
        DropToZero(&player.thrust_level, 2 * dt);
        if (local) {
            if (player.engine_thrusting == 1) {
                Cut(&player.engine_sound);
                if (ShipSounds) PlayOnShip(p, SOUND_THRUST_RELEASE, 1.0f);
            }
            if (player.engine_sound == -1 && ShipSounds)
                player.engine_sound = GameSound.Start3dOnObject(SOUND_SHIP_IDLE, ship->handle, 1.0f, 0, 0);
            player.engine_thrusting = 0;
        }
    } else {
        // At 2 per second the level needs half a second to go from 0 to 1.
        RiseToOne(&player.thrust_level, 2 * dt);
        if (local && player.engine_thrusting == 0) {
            Cut(&player.engine_sound);
            if (ShipSounds)
                player.engine_sound =
                    GameSound.Start3dOnObject(SOUND_FORWARD_THRUST, ship->handle, 1.0f, 0, 0);
            player.engine_thrusting = 1;
        }
    }

    // A dying or dead player winds down even with the afterburner flag still set.
    if (!(player.flags & PF_AFTERBURNING) || (player.flags & (PF_DYING | PF_DEAD))) {
        DropToZero(&player.afterburner_level, 2 * dt);
        // The tail plays once, since cutting the loop sets the handle to -1 and later frames skip
        // this.
        if (player.afterburner_sound != -1) {
            Cut(&player.afterburner_sound);
            PlayOnShip(p, SOUND_AFTERBURNER_TAIL, 1.0f);
        }
    } else {
        if (player.afterburner_sound == -1)
            player.afterburner_sound = GameSound.Start3dOnObject(SOUND_AFTERBURNER, ship->handle, 1.0f, 0, 0);
        RiseToOne(&player.afterburner_level, 2 * dt);
    }
}

// A new call replaces the time left instead of adding to it. Without announce the ship becomes
// invulnerable with no sound or message.
void player_InvulnerableOn(int p, float seconds, bool announce) {
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    player.flags |= PF_INVULNERABLE;
    player.invulnerable_time = seconds;
    if (!announce) return;
    player.flags |= PF_INVULNERABLE_ANNOUNCED;
    PlayOnShip(p, LookUp(&InvulnerableOnSound, "Invulnerability on", true), 0.5f);
    if (p == LocalPlayer) hud_AddMessage("%s", loc_StringById(STRING_INVULNERABLE_ON));
}

// Serves both the timer in player_RunFrame and player_RemoveSpecial, so it clears the time left as
// well as the flag.
void player_InvulnerableOff(int p) {
    if (!ValidSlot(p)) return;
    PlayerRecord &player = Players[p];
    player.flags &= ~PF_INVULNERABLE;
    player.invulnerable_time = 0;
    if (!(player.flags & PF_INVULNERABLE_ANNOUNCED)) return;
    PlayOnShip(p, LookUp(&InvulnerableOffSound, "Invulnerability off", true), 0.5f);
    if (p == LocalPlayer) hud_AddMessage("%s", loc_StringById(STRING_INVULNERABLE_OFF));
}

// Turns energy above 100 into shields up to 200, two units of energy for one of shields, a frame's
// worth per call. It has to be called every frame while converting.
void player_ConvertEnergy(int p) {
    trace_Record("player_ConvertEnergy");
    Object *ship = player_Ship(p);
    if (!ship) return;
    PlayerRecord &player = Players[p];
    bool local = p == LocalPlayer;
    float excess = player.energy - 100.0f;
    // Written as a negation so that energy which is not a number is refused as well.
    if (!(excess > 0)) {
        char text[200];
        if (local) hud_AddMessage("%s", loc_Format(text, sizeof text, STRING_CONVERTER_LOW, 100));
        return;
    }
    if (!(ship->shields < 200.0f)) {
        if (local) hud_AddMessage("%s", loc_StringById(STRING_SHIELDS_FULL));
        return;
    }
    // The rate is 20 energy a second, limited by the excess and by the room left in the shields.
    // With a frame of 0.05 s the amount is 1 energy for 0.5 shields; at 199.8 shields only 0.4
    // energy is taken, which gives the last 0.2.
    float amount = FrameDuration * 20.0f;
    if (excess < amount) amount = excess;
    if ((200.0f - ship->shields) * 2.0f < amount) amount = (200.0f - ship->shields) * 2.0f;
    player.energy -= amount;
    // A client spends the energy but leaves its shields alone, and adds up the time spent
    // converting in ClientConverterTime instead.
    if (!NetworkGame() || NetServer())
        ship->shields += amount * 0.5f;
    else
        ClientConverterTime += FrameDuration;
    if (!local) return;
    // The clock can be behind the stored time after it restarts; without this the sound would stay
    // silent until the clock caught up.
    if (LastConverterSound > GameClock) LastConverterSound = 0;
    if (GameClock - LastConverterSound < CONVERTER_SOUND_INTERVAL) return;
    LastConverterSound = GameClock;
    PlayOnShip(p, SOUND_CONVERTER, 0.5f);
    // Sent only when the sound plays, so robots hear the converter at most once per interval and
    // not on every frame.
    AiNoiseRecord noise{1, Sounds[SOUND_CONVERTER].max_distance * 0.5f, 0.3f, 1.0f};
    ai_DeliverEvent(ship, AIE_NOISE, &noise);
}

// Only the map and the headlight are handled here; other kinds are ignored. For the map, rooms
// marked 2 become 1, which player_RemoveSpecial reverses, and rooms with other values stay
// untouched.
void player_GiveSpecial(int handle, int kind) {
    int p = PlayerOfHandle(handle);
    if (p < 0) return;
    PlayerRecord &player = Players[p];
    if (kind == PSPECIAL_FULL_MAP && p == LocalPlayer) {
        for (uint8_t &room : AutomapRooms)
            if (room == 2) room = 1;
    } else if (kind == PSPECIAL_HEADLIGHT) {
        player.flags &= ~PF_NO_HEADLIGHT;
    }
}

void player_RemoveSpecial(int handle, int kind) {
    int p = PlayerOfHandle(handle);
    // The range test relies on the special kinds being numbered in one run from the map to the
    // quad lasers.
    if (p < 0 || kind < PSPECIAL_FULL_MAP || kind > PSPECIAL_QUAD_LASERS) return;
    // The server passes the removal on before applying it to its own record.
    if (NetServer()) SimNet.sendRemoveSpecial(p, kind);
    PlayerRecord &player = Players[p];
    // Cannot be null here, because PlayerOfHandle has just resolved the same handle.
    Object *ship = object_FromHandle(handle);
    switch (kind) {
    case PSPECIAL_FULL_MAP:
        if (p == LocalPlayer)
            for (uint8_t &room : AutomapRooms)
                if (room == 1) room = 2;
        break;
    case PSPECIAL_HEADLIGHT:
        // Switches a burning headlight off as well as denying it, since the two are separate bits.
        player.flags = (player.flags & ~PF_HEADLIGHT) | PF_NO_HEADLIGHT;
        break;
    case PSPECIAL_CONVERTER: {
        int id = DefinitionId(&ConverterId, "Converter");
        if (id >= 0) player.inventory->RemoveEntry(OBJ_POWERUP, id);
        break;
    }
    case PSPECIAL_CLOAK:
        // A cloak still fading in counts as cloaked, so it is ended too.
        if (ship->effect && (ship->effect->flags & (EF_CLOAKED | EF_CLOAK_FADING_IN))) object_CloakOff(ship);
        break;
    case PSPECIAL_INVULNERABLE:
        if (player.flags & PF_INVULNERABLE) player_InvulnerableOff(p);
        break;
    case PSPECIAL_RAPID_FIRE:
        // Only a delay shorter than normal is rapid fire; a scale above 1 is left in place.
        if (player.fire_delay_scale < 1.0f) player.fire_delay_scale = 1.0f;
        break;
    // The battery flags and the inventory entry must go together: an entry left behind would make
    // player_ResetWeapons set the flags again.
    case PSPECIAL_QUAD_LASERS: {
        for (int b : {0, 5})
            if (BatteryState *state = weapon_BatteryState(ship, b)) state->flags &= ~BSF_QUAD;
        int id = DefinitionId(&QuadLaserId, "QuadLaser");
        if (id >= 0) player.inventory->RemoveEntry(OBJ_POWERUP, id);
        break;
    }
    }
}

bool player_HasSpecial(int handle, int kind) {
    int p = PlayerOfHandle(handle);
    if (p < 0) return false;
    // In a network game a slot whose player has left has no specials, even if its ship object
    // still exists.
    if (NetworkGame() && !Connected(p)) return false;
    const PlayerRecord &player = Players[p];
    Object *ship = object_FromHandle(handle);
    switch (kind) {
    case PSPECIAL_FULL_MAP:
        return !NetworkGame();
    case PSPECIAL_HEADLIGHT:
        return !(player.flags & PF_NO_HEADLIGHT);
    case PSPECIAL_CONVERTER: {
        int id = DefinitionId(&ConverterId, "Converter");
        return id >= 0 && player.inventory->AmountOf(OBJ_POWERUP, id) > 0;
    }
    case PSPECIAL_CLOAK:
        return ship->effect && (ship->effect->flags & (EF_CLOAKED | EF_CLOAK_FADING_IN));
    case PSPECIAL_INVULNERABLE:
        return (player.flags & PF_INVULNERABLE) != 0;
    case PSPECIAL_RAPID_FIRE:
        return player.fire_delay_scale < 1.0f;
    case PSPECIAL_QUAD_LASERS:
        // Battery 0 answers for both, because the quad flag is set and cleared on batteries 0 and
        // 5 together.
        if (const BatteryState *state = weapon_BatteryState(ship, 0)) return (state->flags & BSF_QUAD) != 0;
        return false;
    default:
        return false;
    }
}

// The sign of points chooses the counter, which moves by one whatever the size: -50 adds one
// penalty kill. The score and the on-screen notice follow only for the local player, and not once
// a cheat has been used; there the same call takes 50 off the score.
void player_AddScore(int p, int points) {
    if (!ValidSlot(p) || points == 0) return;
    PlayerRecord &player = Players[p];
    if (points >= 1)
        player.kills++;
    else
        player.penalty_kills++;
    if (p != LocalPlayer || CheatUsed) return;
    ScoreNotice.points = points;
    ScoreNotice.time_left = 2.0f;
    player.score += points;
}

void player_SetLight(int p, float distance, float red, float green, float blue) {
    if (!ValidSlot(p)) return;
    Players[p].light_distance = distance;
    Players[p].light_red = red;
    Players[p].light_green = green;
    Players[p].light_blue = blue;
}

// The count is held to the size of the record's arrays, and a null colour array gives 0 for that
// colour. Entries past the count keep their old values.
void player_SetOrbitPattern(int p, int count, float period, const float *reds, const float *greens,
                            const float *blues) {
    if (!ValidSlot(p)) return;
    if (count < 0) count = 0;
    if (count > PLAYER_ORBIT_LIGHTS) count = PLAYER_ORBIT_LIGHTS;
    PlayerRecord &player = Players[p];
    player.orbit_period = period;
    player.orbit_count = static_cast<uint8_t>(count);
    for (int i = 0; i < count; i++) {
        player.orbit_red[i] = reds ? reds[i] : 0;
        player.orbit_green[i] = greens ? greens[i] : 0;
        player.orbit_blue[i] = blues ? blues[i] : 0;
    }
    // Records the player's own arrays, not the arguments, which may be null.
    if (DemoState == DEMO_RECORDING)
        SimDemo.putPlayerFloatSets(p, count, player.orbit_red, player.orbit_green, player.orbit_blue);
}

void player_OrbitPosition(Vector3 *out, int p, int n) {
    Object *ship = player_Ship(p);
    if (!ship) {
        *out = Vector3{};
        return;
    }
    const PlayerRecord &player = Players[p];
    // A full turn is 65536 units, and each light is offset by 5000 from the one before. For light
    // 1 with a period of 1 and the clock at 3.25, this gives 5000 + 0.25 * 65536 = 21384.
    double turn = n * 5000.0;
    // A period of zero, or one that is not finite, leaves the light at its fixed offset, since
    // fmod by zero gives no number.
    if (player.orbit_period > 0 && std::isfinite(player.orbit_period))
        turn += std::fmod(static_cast<double>(GameClock), static_cast<double>(player.orbit_period)) * 65536.0;
    // Converting a value that is not finite to an integer is undefined, so it is replaced before
    // the cast below.
    if (!std::isfinite(turn)) turn = 0;
    Angle16 angle = static_cast<Angle16>(static_cast<int64_t>(std::fmod(turn, 65536.0)) & 0xFFFF);
    Matrix3 rotation, combined;
    // Lights 0, 1 and the rest each turn about a different axis, so their paths cross. The vector
    // read below must be one that the rotation moves, which is why light 1 takes forward and the
    // others take up.
    if (n == 0)
        mat_FromAngles(&rotation, 0, 0, angle);
    else if (n == 1)
        mat_FromAngles(&rotation, 0, angle, 0);
    else
        mat_FromAngles(&rotation, angle, 0, 0);
    mat_Multiply(&combined, &rotation, &ship->orient);
    const Vector3 &axis = n == 1 ? combined.f : combined.u;
    // Places the light one unit outside the ship's radius.
    vec_ScaleAdd(out, &ship->pos, &axis, ship->size + 1.0f);
}

void player_SetViewAngleOverride(int degrees) {
    if (degrees < 0) {
        PlayerViewAngleOverride = -1.0f;
        return;
    }
    // The halving is in whole degrees, so 90 and 91 both give 45. The factor is 3.14 / 180, and
    // tan(45 * factor) comes to about 0.9992.
    int half = degrees / 2;
    PlayerViewAngleOverride = static_cast<float>(std::tan(half * 0.017444444444444446));
}
