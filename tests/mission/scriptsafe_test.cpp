// The script-safe gate on the weapon world: its actions and queries, their replication as messages 94 and
// 95 through the loopback to a fresh build of the world as a client, and what a peer's bad message does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "game/gamesequence.h"
#include "frontend/pilot.h"
#include "gamedata/gametexture.h"
#include "mission/levelgoal.h"
#include "mission/scriptsafe.h"
#include "mission/talvor.h"
#include "objects/object_lighting.h"
#include "objects/spewer.h"
#include "objects/damage.h"
#include "objects/weather.h"
#include "robots/inventory.h"
#include "robots/weaponworld.h"
#include "objects/viseffect.h"
#include "view/hud.h"
#include "view/smallview.h"
#include "audio/music/music.h"
#include "audio/streamaudio/streamplayer.h"
#include "view/hudmessage.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/roomflags.h"

namespace {

// One message as it was handed to the network, with its own copy of the bytes and the player slot
// it was meant for.
struct Sent {
    int slot;
    std::vector<uint8_t> bytes;
};
// The sink set in Build is a lambda without captures, so it cannot reach a member of the fixture
// and stores its messages through this static list instead.
std::vector<Sent> &Outbox() {
    static std::vector<Sent> sent;
    return sent;
}

// One process plays both machines in turn. A test acts as the server, copies the messages out of
// the outbox, calls Fresh and then feeds them to the rebuilt world as player 1's client. This
// works because Build creates the same objects in the same order, so slots, handles and
// definitions agree between the two worlds.
class ScriptSafe : public WeaponWorld {
  public:
    // The record the last performed step left, for a step that needs what it answered.
    ScriptSafeRecord last{};
    // Object slots, not handles; Build fills them, and Handle turns one into the handle a record
    // needs.
    int remote = -1, robot = -1, powerup = -1, door = -1;
    int orbDef = -1, chaff = -1, texture = -1;

    void SetUp() override {
        WeaponWorld::SetUp();
        Build();
    }
    // Runs in the middle of tests too, through Fresh. State that Snapshot prints and this did not
    // reset would be carried from the server's half into the client's, and the comparison would
    // pass without any message having done its work.
    void TearDown() override {
        // Unhooked first, so nothing that the cleanup below sends is recorded as a message of the
        // test.
        MultiReliableSink = nullptr;
        LevelGoals.ClearAll();
        for (int p = 0; p < MAX_PLAYERS; p++) {
            Players[p].inventory->Empty();
            Players[p].countermeasures->Empty();
            NetPlayers[p] = NetPlayer{};
        }
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        multi_ClearSpewerTranslation();
        spewer_ResetAll();
        Weather = WeatherState{};
        HudControlsHelp = false;
        CurrentPilot.ChangeGuideBotName("GB");
        DemoState = DEMO_NONE;
        ScriptSafeReplay = 0;
        room_ClearTimedChanges();
        LocalPlayer = 0;
        DefaultPlacement = 0;
        smallview_ResetAll();
        doorway_ResetAll();
        // The bolt's effect goes with its record: a later test's effect may take the same index.
        viseffect_RemoveAll();
        viseffect_FreeAtExit();
        viseffect_SetupPool();
        WeaponWorld::TearDown();
        door_ClearAll();
    }
    // Tear the world down and build it again as it was.
    void Fresh() {
        // Anything needed from the old world must be copied before this call: Build empties the
        // outbox, and the objects are made anew.
        TearDown();
        SetUp();
    }

    void Build() {
        Vector3 at = RoomCentre(2);
        remote = object_New(OBJ_PLAYER, 1, 2, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(remote, 0);
        // Ties player 1's record to its ship, so actions aimed at the remote object find player 1
        // and not the local player.
        Players[1].object_index = static_cast<int16_t>(remote);
        at = RoomCentre(1);
        robot = object_New(OBJ_ROBOT, robotDef, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(robot, 0);
        orbDef = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::strcpy(Object_info[orbDef].name, "Shield");
        at.y += 10;
        powerup = object_New(OBJ_POWERUP, orbDef, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(powerup, 0);
        door_ClearAll();
        int doorDef = door_AllocSlot();
        doorway_Create(0, doorDef);
        door = object_New(OBJ_DOOR, doorDef, 0, &Rooms[0].verts[0], nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(door, 0);
        chaff = weapon_TakeFreeSlot();
        AddWeapon(chaff, "Chaff", 10);
        texture = gametexture_AllocSlot();
        std::strcpy(GameTextures[texture].name, "Rock");
        // Room 1's portal 1 is marked removable for action 14. Portal 0 of room 2 gets no such
        // mark here, and the gate test relies on the action being refused there.
        Rooms[1].portals[1].flags |= PORTALF_BLOCK_REMOVABLE;
        // Marks all objects that exist by now, those from the base world as well as the ones made
        // above, so this has to stay behind the last object_New.
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE) Objects[i].flags |= OF_SERVER_OBJECT;
        // Only slots 0 and 1 are connected and playing, so a message for everyone reaches player 1
        // alone and SentTo(1) shows all of it.
        for (int p = 0; p < 2; p++)
            NetPlayers[p] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        // A known start value: the action test sets 150 and the "Energy" item has to raise it
        // above 100.
        Players[1].energy = 100;
        LevelGoals.ClearAll();
        LevelGoals.AddGoal(true);
        multi_ClearSpewerTranslation();
        // Definitions are named by their match ids, built as a network level start builds them.
        multi_BuildMatchIds();
        ViewShakeAmount = 0;
        // Emptied last, so messages caused by building the world do not count as the test's own.
        Outbox().clear();
        MultiReliableSink = [](int slot, const uint8_t *bytes, int length) {
            Outbox().push_back({slot, std::vector<uint8_t>(bytes, bytes + length)});
        };
    }

    void AsServer() {
        GameModeFlags = GM_NETWORK;
        NetIsClient = false;
        LocalPlayer = 0;
        ViewerObject = &Objects[player];
    }
    // Player 1 on its own machine: every object known through the server-slot table.
    void AsClient() {
        // Both builds fill the same slots, so the server's slot i is slot i here as well. Empty
        // slots get 0xFFFF, which makes a message about a missing object fail to find one.
        GameModeFlags = GM_NETWORK;
        NetIsClient = true;
        LocalPlayer = 1;
        ViewerObject = &Objects[remote];
        for (int i = 0; i < MAX_OBJECTS; i++)
            ServerObjectMap[i] = Objects[i].type == OBJ_NONE ? 0xFFFF : static_cast<uint16_t>(i);
    }
    static void SinglePlayer() {
        GameModeFlags = 0;
        NetIsClient = false;
        LocalPlayer = 0;
    }

    int Handle(int slot) const { return Objects[slot].handle; }

    // The shared state the replicated actions change, as text to compare and show.
    std::string Snapshot() const {
        // Byte-sized fields are cast to int because a stream would print them as characters.
        // Floats appear with the stream's default six significant digits, so smaller differences
        // do not show. Goals, the pilot's guide-bot name and the view shake are not included;
        // cases that change those need a check of their own.
        std::ostringstream s;
        for (int r = 0; r < ROOM_COUNT; r++) {
            const Room &room = Rooms[r];
            s << "room " << r << ": " << room.flags << ' ' << room.wind.x << ',' << room.wind.y << ','
              << room.wind.z << " fog " << room.fog_r << ',' << room.fog_g << ',' << room.fog_b << ' '
              << room.fog_depth << " pulse " << int(room.pulse_time) << ',' << int(room.pulse_offset)
              << " damage " << room.damage << ',' << int(room.damage_type) << " changed "
              << int(room.change_flags) << " portals";
            for (int p = 0; p < room.portal_count; p++)
                s << ' ' << room.portals[p].flags;
            s << " faces";
            for (int f = 0; f < room.face_count; f++)
                s << ' ' << room.faces[f].texture;
            s << '\n';
        }
        // Timed changes are listed by their targets and duration, so a transition that has just
        // started is compared although the room itself may not differ yet.
        for (const RoomChange &c : RoomChanges)
            if (c.active)
                s << "change " << c.room << ' ' << int(c.kind) << ' ' << c.target.x << ',' << c.target.y
                  << ',' << c.target.z << ' ' << c.target_depth << ' ' << c.duration << '\n';
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            // Free slots are left out, but the index is printed, so the same object in another
            // slot counts as a difference.
            if (o.type == OBJ_NONE) continue;
            s << "object " << i << ": " << int(o.type) << ' ' << o.id << ' ' << o.flags << ' ' << o.shields
              << " ctl " << int(o.control_type) << ',' << int(o.movement_type) << ',' << int(o.render_type)
              << " t " << o.creation_time << " parent " << o.parent_handle << " phys " << o.phys.flags << ' '
              << o.phys.angular_drag << " at " << o.room << ' ' << o.pos.x << ',' << o.pos.y << ',' << o.pos.z
              << " changed " << int(o.change_flags);
            // The light and effect records are optional. An object that has one on the server and
            // none on the client differs by the missing text.
            if (o.light)
                s << " light " << o.light->light_distance << ' ' << o.light->red_light1 << ','
                  << o.light->green_light1 << ',' << o.light->blue_light1;
            if (o.effect)
                s << " effect " << o.effect->flags << ' ' << o.effect->hit_value << ' ' << o.effect->hit_time
                  << ' ' << o.effect->cloak_time << ' ' << o.effect->burn_time << ' ' << o.effect->burn_damage
                  << ' ' << o.effect->spark_interval << ' ' << o.effect->spark_time;
            s << '\n';
        }
        for (int p = 0; p < 2; p++) {
            const PlayerRecord &pl = Players[p];
            s << "player " << p << ": " << pl.energy << ' ' << pl.thrust_scale << ' ' << pl.fire_delay_scale
              << ' ' << pl.weapon_scale << ' ' << pl.damage_scale << ' ' << pl.damage_scale_b << " mask "
              << pl.control_mask << " keys " << int(pl.keys) << " weapons " << pl.weapon_flags << " ammo";
            for (int16_t a : pl.ammo)
                s << ' ' << a;
            // Of the player's flags only the invulnerable bit is compared; the other bits may
            // differ between the two machines without failing a case.
            s << " flags " << (pl.flags & PF_INVULNERABLE) << ' ' << pl.invulnerable_time << " ships "
              << pl.allowed_ships;
            // Both lists are printed entry by entry in their own order, so the same items in a
            // different order count as different.
            for (const Inventory *inv : {pl.inventory, pl.countermeasures})
                for (int e = 0; e < inv->EntryCount(); e++) {
                    int type, id, count, flags;
                    inv->Entry(e, &type, &id, &count, &flags);
                    s << " [" << type << ' ' << id << ' ' << count << ']';
                }
            s << '\n';
        }
        for (const Spewer &sp : Spewers)
            if (sp.in_use) s << "spewer " << sp.effect_id << ' ' << sp.interval << ' ' << sp.size << '\n';
        s << "weather " << Weather.weather_flags << ' ' << Weather.rain_density << ' ' << Weather.snow_density
          << ' ' << Weather.lightning_chance << " placement " << DefaultPlacement << " help "
          << HudControlsHelp << '\n';
        // The effect's index is not printed, so two worlds match as long as their effects come in
        // the same order.
        for (int v = 0; v < MAX_VIS_EFFECTS; v++)
            if (VisEffects[v].in_use)
                s << "effect " << int(VisEffects[v].id) << ' ' << VisEffects[v].custom_handle << ' '
                  << VisEffects[v].lifetime << ' ' << VisEffects[v].attach_handle2 << '\n';
        // Looks at small view 0 alone, the one that the 153 cases below are compared by.
        if (const SmallView *view = smallview_Get(0))
            s << "view " << view->object << ' ' << view->time << '\n';
        if (Rooms[0].doorway)
            s << "door " << int(Rooms[0].doorway->flags) << ' ' << int(Rooms[0].doorway->state) << ' '
              << Rooms[0].doorway->target << '\n';
        return s.str();
    }

    // The messages sent to one slot, in order.
    static std::vector<std::vector<uint8_t>> SentTo(int slot) {
        std::vector<std::vector<uint8_t>> out;
        for (const Sent &m : Outbox())
            if (m.slot == slot) out.push_back(m.bytes);
        return out;
    }

    // Whether one of the HUD's message lines reads the text.
    static bool OnHud(const char *text) {
        // Compares the whole line, so a message whose "%s" had been expanded on the way would not
        // be found.
        for (int i = 0; i < HUD_MESSAGE_LINES; i++)
            if (std::strcmp(HudMessages.text[i], text) == 0) return true;
        return false;
    }

    static ScriptSafeRecord Record() {
        ScriptSafeRecord r;
        // Clears the whole record, texts included, so a field that a step does not set goes out as
        // zero or as an empty string. The three object fields then become -1, which stands for no
        // object.
        std::memset(static_cast<void *>(&r), 0, sizeof r);
        r.object = r.other = r.killer = -1;
        return r;
    }
};

using Fill = std::function<void(ScriptSafeRecord &, const ScriptSafe &)>;
// One action of a case. A null fill performs the code with the record as Record made it, which
// suits actions without arguments such as 74 or 154.
struct Step {
    int code;
    Fill fill;
};

// Every code of the message-94 table, performed on the server and received by player 1's client: each
// leaves the client in the state the server is in; a few whose effect is the client's own are checked
// there.
TEST_F(ScriptSafe, EveryReplicatedActionReachesAFreshClientAndLeavesTheSameState) {
    // Turns a member of the fixture into a fill. The handle is looked up when the step runs and
    // not when the table is built, because Fresh makes the objects again before each case.
    auto obj = [](int ScriptSafe::*member) {
        return [member](ScriptSafeRecord &r, const ScriptSafe &t) { r.object = t.Handle(t.*member); };
    };
    // The case lambdas capture these helpers by reference, so the helpers must stay in scope for
    // as long as the table is in use.
    auto onRobot = obj(&ScriptSafe::robot);
    auto onRemote = obj(&ScriptSafe::remote);
    auto room1 = [](ScriptSafeRecord &r, const ScriptSafe &) {
        r.room = 1;
        r.state = 1;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        // Checks on the client, for the effects that are the client's own; a case with one need not change
        // the compared state.
        std::function<void(const ScriptSafe &)> clientCheck;
        // False where the snapshots of server and client are not expected to match, for instance
        // for the carried object, whose dormancy travels in a message of its own. The client check
        // then carries the case alone.
        bool compare;
        Case(const char *n, std::vector<Step> s, std::function<void(const ScriptSafe &)> check = nullptr,
             bool same = true)
            : name(n), steps(std::move(s)), clientCheck(std::move(check)), compare(same) {}
    };
    const Case cases[] = {
        {"0 face texture", {{0, [](auto &r, auto &t) { r.room = 1, r.face = 2, r.index = t.texture; }}}},
        {"1 wind", {{1, [](auto &r, auto &) { r.room = 1, r.wind[0] = 1, r.wind[1] = 2, r.wind[2] = -3; }}}},
        {"2 fog", {{2, [](auto &r, auto &) {
             r.room = 1, r.fog_color[0] = 0.2f, r.fog_color[1] = 0.4f, r.fog_color[2] = 0.6f, r.fog_depth = 80;
         }}}},
        {"3 pulse", {{3, [](auto &r, auto &) { r.room = 1, r.pulse_time = 50, r.pulse_offset = 20; }}}},
        {"4 portal both sides", {{4, [](auto &r, auto &) { r.room = 1, r.portal = 0, r.state = 1, r.flags = 1; }}}},
        {"5 fog flag", {{5, room1}}},
        {"6 timed fog", {{6, [](auto &r, auto &) { r.room = 2, r.fog_color[1] = 0.6f, r.fog_depth = 40, r.time = 3; }}}},
        {"7 timed wind", {{7, [](auto &r, auto &) { r.room = 2, r.wind[2] = 5, r.time = 2; }}}},
        {"8 room damage", {{8, [](auto &r, auto &) { r.room = 1, r.amount = 5, r.index = 2; }}}},
        {"9 flicker", {{9, room1}}},
        {"10 strobe", {{10, room1}}},
        {"11 refuel", {{11, room1}}},
        {"14 removable block", {{14, [](auto &r, auto &) { r.room = 1, r.portal = 1, r.state = 1; }}}},
        {"20 shields", {{20, [&](auto &r, auto &t) { onRobot(r, t), r.shields = 42; }}}},
        {"21 energy", {{21, [&](auto &r, auto &t) { onRemote(r, t), r.energy = 150; }}}},
        {"23 light colour", {{23, [&](auto &r, auto &t) {
             onRobot(r, t), r.light_color[0] = 0.5f, r.light_color[1] = 0.25f, r.light_color[2] = 1;
         }}}},
        {"24-28 scalars", {{24, [&](auto &r, auto &t) { onRemote(r, t), r.value = 1.5f; }},
                           {25, [&](auto &r, auto &t) { onRemote(r, t), r.value = 0.5f; }},
                           {26, [&](auto &r, auto &t) { onRemote(r, t), r.value = 2; }},
                           {27, [&](auto &r, auto &t) { onRemote(r, t), r.value = 3; }},
                           {28, [&](auto &r, auto &t) { onRemote(r, t), r.value = 0.25f; }}}},
        {"30 type", {{30, [&](auto &r, auto &t) { onRobot(r, t), r.type = OBJ_CLUTTER; }}}},
        {"31 id", {{31, [&](auto &r, auto &t) { onRobot(r, t), r.id = 5; }}}},
        {"32 weapon to its player", {{32, [&](auto &r, auto &t) { onRemote(r, t), r.index = 2, r.ammo = 0; }}}},
        {"33, 34 spewer made and freed",
         {{33, [&](auto &r, auto &t) {
               // Performing 33 writes the new spewer's id back into the record. The loop keeps
               // that record in last, and the step for 34 takes the id from there.
               onRobot(r, t), r.gun_point = -1, r.spew_kind = 5, r.time = 0.1f, r.duration = 1, r.size = 2;
           }},
          {34, [](auto &r, auto &t) { r.id = t.last.id; }}},
         [](const ScriptSafe &) {
             // Entry 0 belongs to the first spewer the server made. It leads from the server's
             // number to the client's own and must be empty again once 34 has freed the spewer.
             EXPECT_EQ(SpewerTranslation[0], 0xFFFF) << "the entry was filled and cleared again";
         }},
        {"33 spewer", {{33, [&](auto &r, auto &t) {
             onRobot(r, t), r.gun_point = -2, r.spew_kind = 7, r.time = 0.2f, r.duration = 1, r.size = 3, r.speed = 4;
         }}}},
        {"35, 36 dormant and woken", {{35, onRobot}, {36, onRobot}},
         [](const ScriptSafe &t) { EXPECT_EQ(Objects[t.robot].type, OBJ_ROBOT); }},
        {"35 dormant", {{35, onRobot}}},
        {"45 flags", {{45, [&](auto &r, auto &t) { onRobot(r, t), r.flags = Objects[t.robot].flags | OF_NOT_TARGET; }}}},
        {"47, 48, 49 control, movement, creation", {{47, [&](auto &r, auto &t) { onRobot(r, t), r.control_type = 0; }},
                                                   {48, [&](auto &r, auto &t) { onRobot(r, t), r.movement_type = 0; }},
                                                   {49, [&](auto &r, auto &t) { onRobot(r, t), r.creation_time = 7; }}}},
        {"50 cloak every player", {{50, [](auto &r, auto &) { r.state = 1, r.duration = 5; }}}},
        {"51 physics flags", {{51, [&](auto &r, auto &t) { onRobot(r, t), r.physics_flags = Objects[t.robot].phys.flags ^ 0x80; }}}},
        {"52 parent", {{52, [&](auto &r, auto &t) { onRobot(r, t), r.other = t.Handle(t.remote); }}}},
        {"52 parent and none", {{52, [&](auto &r, auto &t) { onRobot(r, t), r.other = t.Handle(t.remote); }},
                                {52, [&](auto &r, auto &t) { onRobot(r, t), r.other = -1; }}},
         [](const ScriptSafe &t) { EXPECT_EQ(Objects[t.robot].parent_handle, -1); }},
        {"54 damageable", {{54, [&](auto &r, auto &t) { onRobot(r, t), r.state = 0; }}}},
        {"54 invulnerable player", {{54, [&](auto &r, auto &t) { onRemote(r, t), r.state = 1, r.duration = 9; }}}},
        {"55 cloak", {{55, [&](auto &r, auto &t) { onRobot(r, t), r.state = 1, r.duration = 4; }}}},
        {"57 controls mask", {{57, [&](auto &r, auto &t) { onRemote(r, t), r.mask = 0x40, r.set = 0; }}}},
        {"58 render none", {{58, onRobot}}},
        {"59 light reach", {{59, [&](auto &r, auto &t) { onRobot(r, t), r.light_distance = 33; }}}},
        {"60 effect", {{60, [&](auto &r, auto &t) { onRobot(r, t), r.amount = 0.5f, r.duration = 2; }}}},
        {"61 shake", {{61, [](auto &r, auto &) { r.amount = 3; }}},
         [](const ScriptSafe &) { EXPECT_FLOAT_EQ(ViewShakeAmount, 3); }},
        {"64 move", {{64, [&](auto &r, auto &t) {
             onRobot(r, t), r.room = 2;
             Vector3 c = RoomCentre(2);
             // Offsets of 1, 2 and 3 from the room's centre differ on each axis, so swapped
             // coordinates would show in the comparison.
             r.position = H3Vector{c.x + 1, c.y + 2, c.z + 3};
             r.orientation = H3Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
         }}}},
        {"66 sparks", {{66, [&](auto &r, auto &t) { onRobot(r, t), r.amount = 4, r.duration = 3; }}}},
        {"67 burning", {{67, [&](auto &r, auto &t) { onRobot(r, t), r.time = 2, r.time2 = 5; }}}},
        {"67 burning set by a player", {{67, [&](auto &r, auto &t) { onRobot(r, t), r.other = t.Handle(t.remote), r.time = 2, r.time2 = 5; }}}},
        {"68 shake near players", {{68, [&](auto &r, auto &t) { onRobot(r, t), r.value = 1000, r.amount = 2; }}},
         [](const ScriptSafe &) { EXPECT_GT(ViewShakeAmount, 0); }},
        {"72 controls help", {{72, [&](auto &r, auto &t) { onRemote(r, t), r.state = 1; }}}},
        {"100 rain", {{100, [](auto &r, auto &) { r.state = 1, r.value = 0.5f; }}}},
        {"101 snow", {{101, [](auto &r, auto &) { r.state = 1, r.value = 0.25f; }}}},
        {"102 lightning", {{102, [](auto &r, auto &) { r.state = 1, r.value = 0.5f, r.chance = 40; }}}},
        {"110 2D sound for player 1", {{110, [&](auto &r, auto &t) { onRemote(r, t), r.state = 1, r.index = 4, r.volume = 0.5f; }}},
         [](const ScriptSafe &) {
             // The last sound the fake heard is the client's. On the server the sound was meant
             // for player 1 and was not played there.
             const HeardSound *h = GameSoundOnFake::Last();
             ASSERT_NE(h, nullptr);
             EXPECT_TRUE(h->two_d);
             EXPECT_EQ(h->sound, 4);
             EXPECT_EQ(h->priority, 2) << "sounds without a position always play at 2";
             EXPECT_FLOAT_EQ(h->slot_volume, 0.5f);
         }},
        {"111 sound on an object", {{111, [&](auto &r, auto &t) { onRobot(r, t), r.index = 4; }}},
         [](const ScriptSafe &t) {
             const HeardSound *h = GameSoundOnFake::Last();
             ASSERT_NE(h, nullptr);
             EXPECT_EQ(h->sound, 4);
             // The handle can be compared directly because both builds give the robot the same
             // one.
             EXPECT_EQ(h->object, Objects[t.robot].handle);
             EXPECT_EQ(h->priority, 4);
         }},
        // Without the sound library the client's one-shot opens nothing; the action still reaches it.
        {"112 stream for player 1", {{112, [&](auto &r, auto &t) {
             onRemote(r, t), r.state = 1, r.volume = 1, std::strcpy(r.name, "briefing.ksf");
         }}},
         [](const ScriptSafe &) { EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED); }},
        {"115 object sounds' volume", {{111, [&](auto &r, auto &t) { onRobot(r, t), r.index = 4; }},
                                       {115, [&](auto &r, auto &t) { onRobot(r, t), r.volume = 0.25f; }}},
         [](const ScriptSafe &) {
             // The sound was started by the first step, 111; 115 then changes the volume of a
             // sound that is already playing instead of starting another.
             ASSERT_NE(GameSoundOnFake::Last(), nullptr);
             EXPECT_FLOAT_EQ(GameSoundOnFake::Last()->volume, 0.25f);
         }},
        {"114 object sounds end", {{111, [&](auto &r, auto &t) { onRobot(r, t), r.index = 4; }}, {114, onRobot}},
         [](const ScriptSafe &) { EXPECT_TRUE(GameSoundOnFake::Heard().empty()); }},
        {"150 HUD message for player 1", {{150, [&](auto &r, auto &t) {
             onRemote(r, t), r.state = 1, r.color = 0xFF00, std::strcpy(r.message, "Hello 100%s");
         }}},
         [](const ScriptSafe &) { EXPECT_TRUE(OnHud("Hello 100%s")) << "shown as it stands"; }},
        {"160 player message to everyone", {{160, [](auto &r, auto &) { r.color = 0xFF, std::strcpy(r.message, "All"); }}},
         [](const ScriptSafe &) { EXPECT_TRUE(OnHud("All")); }},
        {"151 placement", {{151, [](auto &r, auto &) { r.index = 3; }}}},
        {"153 small view", {{153, [&](auto &r, auto &t) { onRobot(r, t), r.time = 5, r.value = 1; }}}},
        {"153, 154 small view closed", {{153, [&](auto &r, auto &t) { onRobot(r, t), r.time = 5, r.value = 1; }}, {154, nullptr}},
         [](const ScriptSafe &) {}},
        {"103 bolt between objects", {{103, [&](auto &r, auto &t) {
             onRobot(r, t), r.other = t.Handle(t.remote), r.texture = static_cast<int16_t>(t.texture), r.room = 1;
             Vector3 c = RoomCentre(1);
             r.position = H3Vector{c.x, c.y, c.z}, r.duration = 1, r.size = 2, r.count = 3, r.index = 2, r.time = 0.5f;
         }}}},
        {"155 timed text", {{155, [](auto &r, auto &) {
             // The two texts part ways on arrival: the first goes to the message log, which the
             // check reads, and the second is meant for the screen. Its "%d" must not be used as a
             // format.
             std::strcpy(r.message, "logged"), std::strcpy(r.message2, "shown %d");
         }}},
         [](const ScriptSafe &) {
             ASSERT_GT(GameMessageLog.Count(), 0);
             // The newest line is the last one, and the ASSERT above keeps the index from becoming
             // -1 on an empty log.
             EXPECT_STREQ(GameMessageLog.GetLine(GameMessageLog.Count() - 1), "logged");
         }},
        {"156 music region", {{156, [](auto &r, auto &) { r.index = 2; }}},
         [](const ScriptSafe &) { EXPECT_EQ(music_RequestedRegion(), 2); }},
        {"157 ship refused", {{157, [](auto &r, auto &) { r.state = 1, std::strcpy(r.name, "Pyro"); }}}},
        {"158 goal", {{158, [](auto &r, auto &) { r.index = 0, std::strcpy(r.message, "Reach the core"), r.type = 0x1C, r.count = 3; }}},
         [](const ScriptSafe &) {
             // The title is tested before it is compared because a goal may have none. The
             // record's type arrives as the goal's flags and its count as the order.
             GoalEntry *g = LevelGoals.Goal(0);
             ASSERT_TRUE(g && g->title);
             EXPECT_STREQ(g->title, "Reach the core");
             EXPECT_EQ(g->flags, 0x1Cu);
             EXPECT_EQ(g->order, 3);
         },
         false},
        {"159 guide-bot name", {{159, [&](auto &r, auto &t) { onRemote(r, t), std::strcpy(r.name, "Buddy"); }}},
         [](const ScriptSafe &) {
             char name[32];
             CurrentPilot.GuideBotName(name, sizeof name);
             EXPECT_STREQ(name, "Buddy") << "player 1's own pilot";
         },
         false},
        {"163 custom text", {{163, [](auto &r, auto &) { r.color = 0xFF, std::strcpy(r.message, "Custom"); }}},
         [](const ScriptSafe &) { EXPECT_GE(hud_FindCustomTextItem(), 0); }},
        {"170-173 doors", {{170, [](auto &r, auto &t) { r.object = t.Handle(t.door), r.state = 1; }},
                           {171, [](auto &r, auto &t) { r.object = t.Handle(t.door); }},
                           {172, [](auto &r, auto &t) { r.object = t.Handle(t.door), r.value = 0.5f; }},
                           {173, [](auto &r, auto &t) { r.object = t.Handle(t.door); }}}},
        {"200, 203 item given and taken",
         {{200, [&](auto &r, auto &t) { onRemote(r, t), r.type = OBJ_POWERUP, r.id = t.orbDef; }},
          {200, [&](auto &r, auto &t) { onRemote(r, t), r.type = OBJ_POWERUP, r.id = t.orbDef; }},
          {203, [&](auto &r, auto &t) { onRemote(r, t), r.type = OBJ_POWERUP, r.id = t.orbDef; }}}},
        {"200, 213 charge given and taken",
         {{200, [&](auto &r, auto &t) { onRemote(r, t), r.type = OBJ_WEAPON, r.id = t.chaff; }},
          {200, [&](auto &r, auto &t) { onRemote(r, t), r.type = OBJ_WEAPON, r.id = t.chaff; }},
          {213, [&](auto &r, auto &t) { onRemote(r, t), r.id = t.chaff; }}}},
        // The carried object's dormancy reaches a client in ObjectDormant; the entry is compared.
        {"206 carried object", {{206, [&](auto &r, auto &t) { onRemote(r, t), r.other = t.Handle(t.powerup), std::strcpy(r.message, "Orb"); }}},
         [](const ScriptSafe &t) { EXPECT_TRUE(Players[1].inventory->HasEntry(t.Handle(t.powerup), -1)); },
         false},
        {"206, 208 carried and dropped",
         {{206, [&](auto &r, auto &t) { onRemote(r, t), r.other = t.Handle(t.powerup); }},
          {208, [&](auto &r, auto &t) { onRemote(r, t), r.other = t.Handle(t.powerup); }}},
         [](const ScriptSafe &t) {
             EXPECT_FALSE(Players[1].inventory->HasEntry(t.Handle(t.powerup), -1));
             // An empty list, not just a missing entry: the drop must not leave an entry with a
             // count of 0 behind.
             EXPECT_EQ(Players[1].inventory->EntryCount(), 0);
         },
         false},
        {"210 charges", {{210, [&](auto &r, auto &t) {
             onRemote(r, t), r.slot = 1, std::strcpy(r.name, "Chaff"), r.count = 3, r.item_type = -1, r.item_id = -1;
         }}}},
        {"251 secondary rounds", {{32, [&](auto &r, auto &t) { onRemote(r, t), r.index = 11, r.ammo = 1; }},
                                  {251, [&](auto &r, auto &t) { onRemote(r, t), r.index = 11, r.count = 3; }}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no case sees what the one before it changed and the
        // snapshot taken next is a clean starting point.
        Fresh();
        AsServer();
        std::string before = Snapshot();
        for (const Step &s : c.steps) {
            ScriptSafeRecord r = Record();
            if (s.fill) s.fill(r, *this);
            scriptsafe_Perform(s.code, &r);
            // Kept after the action and not before it, because the action writes its answers into
            // the record and the next step may need them.
            last = r;
        }
        // The state and the messages are both copied here, since the Fresh below destroys the
        // world and empties the outbox.
        std::string server = Snapshot();
        std::vector<std::vector<uint8_t>> messages = SentTo(1);
        // One script message a step; a carried object's sleep and waking go as the object's own messages.
        size_t scriptMessages = 0;
        for (const std::vector<uint8_t> &m : messages) {
            // The comparison adds 1 for a script message and 0 for anything else. In the
            // carried-object cases ObjectDormant messages come along, so the plain number of
            // messages could be larger than the number of steps.
            scriptMessages += m[0] == MP_SCRIPT_STATE_CHANGE;
            EXPECT_TRUE(m[0] == MP_SCRIPT_STATE_CHANGE || m[0] == 78) << int{m[0]}; // 78 ObjectDormant
        }
        EXPECT_EQ(scriptMessages, c.steps.size());
        // Without a visible change, the comparison with an untouched client would pass even if no
        // message had any effect. Cases with a check of their own are let off, such as 35 followed
        // by 36, which puts the robot back as it was.
        if (c.compare && !c.clientCheck) {
            EXPECT_NE(server, before) << "the case changes something";
        }

        // The client starts from the world the server had before its first step, so any match with
        // the server's snapshot is the work of the messages alone.
        Fresh();
        AsClient();
        for (const std::vector<uint8_t> &m : messages)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);
        // Compares with the server's state after its last step. All of the case's messages have
        // been applied in the order they were sent, which matters where a later step undoes an
        // earlier one.
        if (c.compare) {
            EXPECT_EQ(Snapshot(), server);
        }
        if (c.clientCheck) c.clientCheck(*this);
        EXPECT_TRUE(Outbox().empty()) << "a client sends nothing on";
    }
}

TEST_F(ScriptSafe, CodesWithoutARowActButSendNothing) {
    AsServer();
    // The steps run one after another in the same world. The later ones on the robot therefore act
    // on an object that 37 has already marked for removal.
    const Step steps[] = {
        {13, [](auto &r, auto &) { r.room = 1, r.portal = 0; }},
        {15, [](auto &r, auto &) { r.room = 1; }},
        {29, [](auto &r, auto &t) { r.object = t.Handle(t.robot), r.amount = 1; }},
        {37, [](auto &r, auto &t) { r.object = t.Handle(t.robot); }},
        {53, [](auto &r, auto &t) { r.object = t.Handle(t.robot), r.rot_drag = 2; }},
        {62, [](auto &r, auto &t) { r.other = t.Handle(t.remote), r.index = 2; }},
        {63, [](auto &r, auto &) { r.slot = 1, r.state = 0; }},
        {73, [](auto &r, auto &t) { r.object = t.Handle(t.robot), r.index = LASER; }},
        {74, nullptr},
        {113, nullptr},
        {152, [](auto &r, auto &) { r.state = 1; }},
        {161, nullptr},
        {190, [](auto &r, auto &) { r.trigger = 0, r.state = 1; }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.code);
        ScriptSafeRecord r = Record();
        if (s.fill) s.fill(r, *this);
        scriptsafe_Perform(s.code, &r);
        // The refusal is checked at both places, the test for whether a code is replicated and the
        // encoder, which answers 0 bytes for a code without a row.
        EXPECT_FALSE(scriptsafe_Replicates(s.code));
        uint8_t buffer[SCRIPTSAFE_MESSAGE_BYTES];
        EXPECT_EQ(scriptsafe_EncodePerform(s.code, &r, buffer, sizeof buffer), 0);
    }
    EXPECT_TRUE(Outbox().empty());
    // Code 62 was given index 2 and player 1's object in other, and the key shows up as bit 0x2 of
    // that player's keys.
    EXPECT_TRUE(Players[1].keys & 0x2) << "the key pickup acted";
    EXPECT_TRUE(Objects[robot].flags & OF_DEAD) << "the sweep and 37 acted";
}

// The object and player access slots write through the gate: each write sends the action it stands for.
TEST_F(ScriptSafe, AccessSlotWritesLandAsTheirActions) {
    AsServer();
    // Starts with null entries, so the ASSERT below tells whether the two slots were really filled
    // in.
    void *table[H3_FUNCTION_SLOTS] = {};
    talvor_FillFunctionTable(table);
    auto access = reinterpret_cast<fn_AccessObject>(table[SLOT_ACCESS_OBJECT]);
    // Inside this test the name hides the fixture's player slot; the writes that follow are aimed
    // at robot and remote.
    auto player = reinterpret_cast<fn_AccessObject>(table[SLOT_ACCESS_PLAYER]);
    ASSERT_TRUE(access && player);
    // Player 1 owns the weapon with one round. The write of 3 adds to that and gives 4, so the
    // slot passes on a change in rounds and not a new total.
    Players[1].weapon_flags |= 1u << HOMING;
    Players[1].ammo[HOMING] = 1;
    // The slots take untyped pointers to these variables, so each has to have the width its field
    // is accessed with, such as 16 bits for the id and 8 for the control and movement types.
    float shields = 42, created = 7, drag = 3;
    int32_t type = OBJ_CLUTTER, parent = Handle(remote);
    uint16_t id = 5;
    uint8_t control = 0, movement = 0;
    uint32_t flags = OF_NOT_TARGET, physics = 0x80;
    int32_t rounds = 3;
    char name[] = "Buddy";
    // The code is the access slot's number for the field, the action is the gate's number for the
    // change it causes: field 0, the shields, becomes action 20.
    struct Write {
        fn_AccessObject slot;
        int handleOf, code, index;
        void *value;
        int action; // -1: applied, never sent
        std::function<bool()> landed;
    } writes[] = {
        {access, robot, 0, 0, &shields, 20, [&] { return Objects[robot].shields == 42; }},
        {access, robot, 2, 0, &id, 31, [&] { return Objects[robot].id == 5; }},
        // The word replaces the flags, all but whether the object holds model render data.
        {access, robot, 10, 0, &flags, 45,
         [&] { return (Objects[robot].flags & OF_NOT_TARGET) && (Objects[robot].flags & OF_POLYGON_MODEL); }},
        {access, robot, 12, 0, &control, 47, [&] { return Objects[robot].control_type == 0; }},
        {access, robot, 13, 0, &movement, 48, [&] { return Objects[robot].movement_type == 0; }},
        {access, robot, 14, 0, &created, 49, [&] { return Objects[robot].creation_time == 7; }},
        {access, robot, 15, 0, &drag, -1, [&] { return Objects[robot].phys.angular_drag == 3; }},
        {access, robot, 16, 0, &physics, 51, [&] { return (Objects[robot].phys.flags & 0x80) != 0; }},
        {access, robot, 17, 0, &parent, 52, [&] { return Objects[robot].parent_handle == Handle(remote); }},
        {access, robot, 1, 0, &type, 30, [&] { return Objects[robot].type == OBJ_CLUTTER; }},
        {player, remote, 7, HOMING, &rounds, 251, [] { return Players[1].ammo[HOMING] == 4; }},
        {player, remote, 11, 0, name, 159, [] { return true; }},
    };
    for (const Write &w : writes) {
        SCOPED_TRACE(w.code);
        // Cleared for each write, so the count below belongs to this write alone. The world itself
        // is not rebuilt, and the changes add up down the table.
        Outbox().clear();
        w.slot(Handle(w.handleOf), 0, w.code, w.value, w.index);
        EXPECT_TRUE(w.landed());
        std::vector<std::vector<uint8_t>> sent = SentTo(1);
        if (w.action < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            // A message begins with one byte of type and two of length, so the action's code is
            // the byte at offset 3.
            EXPECT_EQ(sent[0][3], w.action);
        }
    }
}

// The gate's rules beside the actions.
TEST_F(ScriptSafe, GateRulesAndTheActionsEdgeCases) {
    SinglePlayer();
    // Code 256 + n is code n; single player sends nothing.
    ScriptSafeRecord r = Record();
    r.room = 1;
    r.state = 1;
    // Only the low byte of the code counts: 261 is 256 + 5 and sets the fog flag as 5 would.
    scriptsafe_Perform(256 + 5, &r);
    EXPECT_TRUE(Rooms[1].flags & ROOMF_FOG);
    EXPECT_TRUE(Outbox().empty());

    // During playback a script's call does nothing; the same action as a recorded message applies.
    DemoState = DEMO_PLAYBACK;
    // The same record is used twice: Perform has to ignore it because playback is on, while the
    // encoded message has to get through.
    r = Record();
    r.room = 2;
    r.state = 1;
    scriptsafe_Perform(10, &r);
    EXPECT_FALSE(Rooms[2].flags & ROOMF_STROBE);
    uint8_t message[SCRIPTSAFE_MESSAGE_BYTES];
    // Encoding only builds the bytes. It does not perform the action, so the strobe flag is still
    // clear when the message is received.
    int length = scriptsafe_EncodePerform(10, &r, message, sizeof message);
    ASSERT_GT(length, 0);
    scriptsafe_ReceivePerform(message, length, 5);
    EXPECT_TRUE(Rooms[2].flags & ROOMF_STROBE);
    // The mark that lets a recorded message pass during playback must be taken back afterwards, or
    // later script calls would pass as well.
    EXPECT_EQ(ScriptSafeReplay, 0);

    DemoState = DEMO_NONE;

    // Action 32 for the local player applies but is not replicated; for another player it is.
    AsServer();
    r = Record();
    r.object = Handle(player);
    r.index = 6;
    r.ammo = 5;
    scriptsafe_Perform(32, &r);
    // Shows that the weapon was given, so the empty outbox that follows means a change kept local
    // and not one refused.
    EXPECT_TRUE(Players[0].weapon_flags & (1u << 6));
    EXPECT_TRUE(Outbox().empty());
    // Only the object changes, so the difference in what is sent comes from whose ship it is.
    r.object = Handle(remote);
    scriptsafe_Perform(32, &r);
    EXPECT_EQ(SentTo(1).size(), 1u);
    Outbox().clear();

    // 45 with the flags the object has changes nothing and sends nothing; 14 on a fixed portal neither.
    AsServer();
    r = Record();
    r.object = Handle(robot);
    // Writes back exactly the word the object already has.
    r.flags = Objects[robot].flags;
    scriptsafe_Perform(45, &r);
    r = Record();
    r.room = 2;
    r.portal = 0;
    r.state = 1;
    scriptsafe_Perform(14, &r);
    EXPECT_FALSE(Rooms[2].portals[0].flags & PORTALF_BLOCKED);
    EXPECT_TRUE(Outbox().empty());

    // 35 leaves players, ghosts and dormant objects alone.
    for (int slot : {player, remote}) {
        r = Record();
        r.object = Handle(slot);
        scriptsafe_Perform(35, &r);
        EXPECT_EQ(Objects[slot].type, OBJ_PLAYER);
    }
    // The ship is turned into a ghost by hand and back again, because the checks further down use
    // it as a player.
    Objects[remote].type = OBJ_GHOST;
    r.object = Handle(remote);
    scriptsafe_Perform(35, &r);
    EXPECT_EQ(Objects[remote].type, OBJ_GHOST);
    Objects[remote].type = OBJ_PLAYER;
    EXPECT_TRUE(Outbox().empty());

    // Player-directed actions: for the server's own player local and unsent; for another player not
    // local and sent to that player alone.
    GameSoundOnFake::Clear();
    r = Record();
    r.object = Handle(player);
    r.state = 1;
    r.index = 4;
    scriptsafe_Perform(110, &r);
    // One sound is now in the fake's list. After the same action for player 1 the count must still
    // be 1, which shows that the server did not play that one itself.
    EXPECT_EQ(GameSoundOnFake::Heard().size(), 1u);
    EXPECT_EQ(r.slot, 0);
    EXPECT_TRUE(Outbox().empty());
    r.object = Handle(remote);
    scriptsafe_Perform(110, &r);
    EXPECT_EQ(GameSoundOnFake::Heard().size(), 1u);
    // The gate writes the player it found for the object into the record: 0 for the server's own
    // ship before, 1 for the remote one here.
    EXPECT_EQ(r.slot, 1);
    ASSERT_EQ(Outbox().size(), 1u);
    EXPECT_EQ(Outbox()[0].slot, 1);

    // 251 taking the last secondary round with state 0 leaves the weapon owned with 0 rounds.
    Players[0].weapon_flags |= 1u << HOMING;
    Players[0].ammo[HOMING] = 1;
    r = Record();
    r.object = Handle(player);
    r.index = HOMING;
    r.count = -1;
    r.state = 0;
    scriptsafe_Perform(251, &r);
    EXPECT_EQ(Players[0].ammo[HOMING], 0);
    EXPECT_TRUE(Players[0].weapon_flags & (1u << HOMING));

    // 63 with state 1 for a remote player's slot does nothing.
    r = Record();
    r.slot = 1;
    r.state = 1;
    // Taken before the call, since the check is that the remote ship's control type does not move.
    uint8_t control = Objects[remote].control_type;
    scriptsafe_Perform(63, &r);
    EXPECT_EQ(Objects[remote].control_type, control);

    // Indices the table leaves unchecked are refused: a sound, a key, a spewer, a weapon, a goal.
    struct Bad {
        int code;
        Fill fill;
    } bad[] = {
        {111, [](auto &r, auto &t) { r.object = t.Handle(t.robot), r.index = 5000; }},
        {62, [](auto &r, auto &t) { r.other = t.Handle(t.remote), r.index = 9; }},
        {251, [](auto &r, auto &t) { r.object = t.Handle(t.remote), r.index = 40, r.count = 1; }},
        {32, [](auto &r, auto &t) { r.object = t.Handle(t.remote), r.index = -1; }},
        {158, [](auto &r, auto &) { r.index = 7; }},
        {112, [](auto &r, auto &) { std::strcpy(r.name, "../secret.osf"); }},
        {151, [](auto &r, auto &) { r.index = 32; }},
    };
    // One snapshot serves the whole batch because none of its steps may change anything. Goals are
    // not part of the snapshot, so for 158 the refusal shows in the number of messages.
    std::string before = Snapshot();
    size_t sent = Outbox().size();
    for (const Bad &b : bad) {
        r = Record();
        b.fill(r, *this);
        scriptsafe_Perform(b.code, &r);
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Outbox().size(), sent) << "nothing more sent";
}

TEST_F(ScriptSafe, QueriesAnswerTheirNoneValuesForBadArguments) {
    SinglePlayer();
    ScriptSafeRecord r = Record();
    // The handle is read while the robot still exists; after the removal it is a handle to
    // nothing, which the queries below have to notice.
    int gone = Handle(robot);
    object_Remove(robot);
    r.object = gone;
    scriptsafe_Query(20, &r);
    EXPECT_EQ(r.shields, -1.0f);
    // Set to something else first, so the 1 that follows proves that the query wrote an identity
    // orientation and did not leave the field alone.
    r.orientation.rvec.x = 5;
    scriptsafe_Query(39, &r);
    EXPECT_EQ(r.orientation.rvec.x, 1.0f);
    EXPECT_EQ(r.orientation.uvec.y, 1.0f);

    // 53: an object that does not move by physics answers 1.
    r.object = Handle(powerup);
    // Set by hand, so the answer of 1 belongs to the kind of movement and not to the drag value
    // stored in the object.
    Objects[powerup].movement_type = MT_NONE;
    scriptsafe_Query(53, &r);
    EXPECT_EQ(r.rot_drag, 1.0f);
    // 56 answers slot 0 alone in single player.
    r.slot = 1;
    scriptsafe_Query(56, &r);
    EXPECT_EQ(r.object, -1);
    r.slot = 0;
    scriptsafe_Query(56, &r);
    EXPECT_EQ(r.object, Handle(player));
    // 159: "GB" for any object but the local ship.
    CurrentPilot.ChangeGuideBotName("Buddy");
    r.object = Handle(remote);
    scriptsafe_Query(159, &r);
    EXPECT_STREQ(r.name, "GB");
    r.object = Handle(player);
    scriptsafe_Query(159, &r);
    EXPECT_STREQ(r.name, "Buddy");

    // 205: index = count is the first entry again; an empty list answers index 0 with zeros.
    r.object = Handle(player);
    r.index = 0;
    // A leftover value that the query has to clear: with an empty list both the count and the type
    // come back as 0.
    r.type = 7;
    scriptsafe_Query(205, &r);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.type, 0);
    // Two of the same item make one entry with a count of 2. Index 1 then equals the number of
    // entries and answers the first entry again, while index 2 lies beyond that and answers type
    // 255.
    Players[0].inventory->AddEntry(OBJ_POWERUP, orbDef);
    Players[0].inventory->AddEntry(OBJ_POWERUP, orbDef);
    r.index = 1;
    scriptsafe_Query(205, &r);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.id, orbDef);
    r.index = 2;
    scriptsafe_Query(205, &r);
    EXPECT_EQ(r.type, 255);

    // 250: a primary that takes no ammunition answers -1 rounds.
    Players[0].weapon_flags = 1u << LASER;
    r.index = LASER;
    scriptsafe_Query(250, &r);
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(r.count, -1);
    r.index = 99;
    scriptsafe_Query(250, &r);
    EXPECT_EQ(r.state, 0);
    // Codes outside 4..250 and action-only codes leave the record alone.
    ScriptSafeRecord same = r;
    // 3 lies just under the range and 300 above it, and 152 is an action without a query. For
    // queries 300 is not reduced to its low byte, 44, as it would be for Perform.
    scriptsafe_Query(3, &r);
    scriptsafe_Query(152, &r);
    scriptsafe_Query(300, &r);
    EXPECT_EQ(std::memcmp(&same, &r, sizeof r), 0);
}

// The item groups on the server, and their message 95 applied by player 1's client.
TEST_F(ScriptSafe, PowerupsGiveByNameAndEveryGroupRoundTripsThroughItsMessage) {
    struct Case {
        // The gate knows an item by its definition's name, so one powerup object plays all the
        // parts by being renamed for each case.
        const char *item;
        int count;
        std::function<void(ScriptSafe &)> check; // on the server, after the give
    } cases[] = {
        {"Shield", 0, [](ScriptSafe &t) { EXPECT_GT(Objects[t.remote].shields, 100); }},
        {"Energy", 0, [](ScriptSafe &) { EXPECT_GT(Players[1].energy, 100); }},
        {"Vauss", 5, [](ScriptSafe &) { EXPECT_TRUE(Players[1].weapon_flags & (1u << 1)); }},
        {"4PackConc", 4, [](ScriptSafe &) { EXPECT_EQ(Players[1].ammo[10], 4); }},
        {"MassDriverAmmo", 6, [](ScriptSafe &) { EXPECT_EQ(Players[1].ammo[6], 6); }},
        {"Chaff", 0,
         [](ScriptSafe &t) { EXPECT_EQ(Players[1].countermeasures->AmountOf(OBJ_WEAPON, t.chaff), 4); }},
        {"Afterburner", 0,
         [](ScriptSafe &t) { EXPECT_TRUE(Players[1].inventory->HasEntry(OBJ_POWERUP, t.orbDef)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        Fresh();
        AsServer();
        std::strcpy(Object_info[orbDef].name, c.item);
        Objects[powerup].ctl.powerup.count = c.count;
        // 100 lies below the full 200, so the "Shield" item has room to add something and is
        // taken.
        Objects[remote].shields = 100;
        ScriptSafeRecord r = Record();
        r.object = Handle(powerup);
        r.other = Handle(remote);
        EXPECT_EQ(scriptsafe_GivePowerup(&r), 1);
        c.check(*this);
        EXPECT_TRUE(Objects[powerup].flags & OF_DEAD);
        std::string server = Snapshot();
        std::vector<std::vector<uint8_t>> messages = SentTo(1);
        // A pickup goes out as a single message 95, whatever the item gave.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0][0], MP_ITEM_PICKUP);

        Fresh();
        AsClient();
        // The message carries just the slots of the item and the player. The client works out the
        // gift from its own copy, so name, count and shields must be set as they were on the
        // server.
        std::strcpy(Object_info[orbDef].name, c.item);
        Objects[powerup].ctl.powerup.count = c.count;
        Objects[remote].shields = 100;
        // The server's removal, which reaches the client on its own.
        Objects[powerup].flags |= OF_DEAD | OF_NOTIFY_DELETE;
        multi_ProcessMessage(messages[0].data(), static_cast<int>(messages[0].size()), SERVER_PLAYER_SLOT);
        EXPECT_EQ(Snapshot(), server);
    }
}

TEST_F(ScriptSafe, PowerupEdgeCases) {
    SinglePlayer();
    ScriptSafeRecord r = Record();
    r.object = Handle(powerup);
    r.other = Handle(player);
    // Full shields: not picked, the message still goes out on a server.
    AsServer();
    // At 200 the shields are full, so the item is not used up and is not marked dead. The message
    // is sent all the same.
    Objects[player].shields = 200;
    EXPECT_EQ(scriptsafe_GivePowerup(&r), 0);
    EXPECT_FALSE(Objects[powerup].flags & OF_DEAD);
    EXPECT_EQ(SentTo(1).size(), 1u);
    SinglePlayer();

    // 4PackHoming adds up to the pack but never above the ship's maximum.
    std::strcpy(Object_info[orbDef].name, "4PackHoming");
    // With no rounds carried the pack's 4 are added in full. The second call answers 0 because the
    // first one marked the object dead.
    Objects[powerup].ctl.powerup.count = 4;
    EXPECT_EQ(scriptsafe_GivePowerup(&r), 1);
    EXPECT_EQ(Players[0].ammo[HOMING], 4);
    EXPECT_EQ(scriptsafe_GivePowerup(&r), 0) << "a second touch before the removal";
    EXPECT_EQ(Players[0].ammo[HOMING], 4);
    // The dead mark would make the next pickup fail before the limit is reached, so it is taken
    // off first.
    Objects[powerup].flags &= ~static_cast<uint32_t>(OF_DEAD);
    // 18 + 4 would be 22, and the ship's limit of 20 cuts that down.
    Players[0].ammo[HOMING] = 18;
    scriptsafe_GivePowerup(&r);
    EXPECT_EQ(Players[0].ammo[HOMING], 20);

    // 12 chaff charges carried: full, not picked.
    std::strcpy(Object_info[orbDef].name, "Chaff");
    Objects[powerup].flags &= ~static_cast<uint32_t>(OF_DEAD);
    // Charges are added directly and not by pickups, to reach the limit of 12 in the "Chaff"
    // item's own list.
    for (int i = 0; i < 12; i++)
        Players[0].countermeasures->AddWeaponCharge(chaff, OBJ_POWERUP, orbDef, nullptr);
    EXPECT_EQ(scriptsafe_GivePowerup(&r), 0);
    EXPECT_EQ(Players[0].countermeasures->AmountOf(OBJ_WEAPON, chaff), 12);

    // An unknown name is nobody's item: nothing happens.
    std::strcpy(Object_info[orbDef].name, "Mystery");
    // Still single player, and the dead mark was cleared above, so the 0 comes from the name
    // alone.
    EXPECT_EQ(scriptsafe_GivePowerup(&r), 0);
}

TEST_F(ScriptSafe, GuidebotMessagesBecomeTheColouredName) {
    CurrentPilot.ChangeGuideBotName("Buddy");
    char out[256];
    // The prefix is accepted in any case, lower here and upper below. The spaces and the quotation
    // marks around the text are dropped.
    EXPECT_TRUE(scriptsafe_GuidebotText(out, "guidebot:  \"Follow me\"  "));
    // The literal is split before "Buddy" because B is a hex digit and would be read as part of
    // the \x01 escape.
    EXPECT_STREQ(out, "\x01\xAD\xAD\x01"
                      "Buddy:\x01\x01\xAD\x01 Follow me");
    EXPECT_FALSE(scriptsafe_GuidebotText(out, "GUIDE: no"));
    // When the prefix does not match, the text is still copied to the output, so a caller can show
    // the output either way.
    EXPECT_STREQ(out, "GUIDE: no");
    std::string longText = "GUIDEBOT:" + std::string(400, 'x');
    EXPECT_TRUE(scriptsafe_GuidebotText(out, longText.c_str()));
    // The buffer has 256 bytes, so the long text is cut to 255 characters and the terminating zero
    // takes the last place.
    EXPECT_EQ(std::strlen(out), 255u);
}

// Peers' messages: every truncation, wrong length, unknown code, bad slot, long text and non-finite
// float is dropped whole; random damage never reads outside the message.
TEST_F(ScriptSafe, DamagedMessagesAreDroppedWhole) {
    AsServer();
    std::vector<std::vector<uint8_t>> valid;
    // Collects the messages one action really sends, so the tests below damage genuine messages
    // and not hand-made ones. The order of the calls fixes the indices used later: 0 wind, 1
    // shields, 2 burning, 3 two texts, 4 item, 5 spewer.
    auto perform = [&](int code, const Fill &fill) {
        Outbox().clear();
        ScriptSafeRecord r = Record();
        fill(r, *this);
        scriptsafe_Perform(code, &r);
        for (const Sent &s : Outbox())
            valid.push_back(s.bytes);
    };
    perform(1, [](auto &r, auto &) { r.room = 1, r.wind[0] = 1; });
    perform(20, [](auto &r, auto &t) { r.object = t.Handle(t.robot), r.shields = 5; });
    perform(67, [](auto &r, auto &t) {
        r.object = t.Handle(t.robot), r.other = t.Handle(t.remote), r.time2 = 1;
    });
    // Fills 255 characters of a record that was zeroed before, one more than the 254 a message can
    // carry, so the encoder has to shorten it.
    perform(155, [](auto &r, auto &) { std::strcpy(r.message, "abc"), std::memset(r.message2, 'b', 255); });
    perform(200,
            [](auto &r, auto &t) { r.object = t.Handle(t.remote), r.type = OBJ_POWERUP, r.id = t.orbDef; });
    perform(33, [](auto &r, auto &t) { r.object = t.Handle(t.robot), r.gun_point = -1, r.time = 1; });
    ASSERT_EQ(valid.size(), 6u);
    EXPECT_LE(valid[3].size(), 3u + 1 + 1 + 2 + 4 + 256 + 256) << "texts cut to 254 characters";

    // The messages were copied out of the outbox, so they survive this rebuild.
    Fresh();
    AsClient();
    std::string before = Snapshot();
    ScriptSafeRecord r;
    int code;
    for (std::vector<uint8_t> m : valid) {
        SCOPED_TRACE(int(m[3]));
        ASSERT_TRUE(scriptsafe_DecodePerform(m.data(), static_cast<int>(m.size()), &code, &r));
        for (size_t cut = 0; cut < m.size(); cut++) {
            std::vector<uint8_t> shorter(m.begin(), m.begin() + static_cast<long>(cut));
            // The length field is corrected to the cut size, so the refusal must come from the
            // missing data and not from a length that disagrees. Below three bytes there is no
            // complete length field to correct.
            if (shorter.size() >= 3)
                shorter[1] = static_cast<uint8_t>(cut), shorter[2] = static_cast<uint8_t>(cut >> 8);
            EXPECT_FALSE(scriptsafe_DecodePerform(shorter.data(), static_cast<int>(cut), &code, &r)) << cut;
        }
        std::vector<uint8_t> longer = m;
        longer.push_back(0);
        // Here the length field still gives the old size, so the header and the real length
        // disagree.
        EXPECT_FALSE(scriptsafe_DecodePerform(longer.data(), static_cast<int>(longer.size()), &code, &r));
        // Now the length field agrees again, and the message is one byte longer than the action's
        // row allows, which must be refused as well.
        longer[1]++;
        EXPECT_FALSE(scriptsafe_DecodePerform(longer.data(), static_cast<int>(longer.size()), &code, &r))
            << "a byte past the row";
    }
    // Unknown codes, unknown slots, a text running past the end, NaN.
    std::vector<uint8_t> unknown = {MP_SCRIPT_STATE_CHANGE, 4, 0, 13};
    EXPECT_FALSE(scriptsafe_DecodePerform(unknown.data(), 4, &code, &r));
    std::vector<uint8_t> badSlot = valid[1];
    // The object's slot follows the code at offset 4, low byte first. This makes it 0x05EE, or
    // 1518, which belongs to no object here.
    badSlot[4] = 0xEE, badSlot[5] = 0x05;
    EXPECT_FALSE(scriptsafe_DecodePerform(badSlot.data(), static_cast<int>(badSlot.size()), &code, &r));
    std::vector<uint8_t> longText = valid[3];
    // Offset 11 is where the first text's length byte stands. "abc" needs far less than 255.
    longText[3 + 1 + 1 + 2 + 4] = 255;
    EXPECT_FALSE(scriptsafe_DecodePerform(longText.data(), static_cast<int>(longText.size()), &code, &r));
    std::vector<uint8_t> nan = valid[0];
    // The first wind value starts at offset 6 after the room, low byte first. Its 1.0 is 00 00 80
    // 3F, and changing the two upper bytes gives 00 00 C0 7F, a NaN.
    nan[3 + 1 + 2 + 3] = 0x7F, nan[3 + 1 + 2 + 2] = 0xC0;
    EXPECT_FALSE(scriptsafe_DecodePerform(nan.data(), static_cast<int>(nan.size()), &code, &r));
    // A match id that names nothing gives -1 and the action refuses it.
    std::vector<uint8_t> badMatch = valid[4];
    // Offset 7 is the first byte of the match id, after the player's slot and the item type. The
    // message keeps its shape and decodes; the id then names no definition here, and the action
    // must cope with -1.
    badMatch[3 + 1 + 2 + 1] ^= 0xFF;
    ASSERT_TRUE(scriptsafe_DecodePerform(badMatch.data(), static_cast<int>(badMatch.size()), &code, &r));
    EXPECT_EQ(r.id, -1);
    multi_ProcessMessage(badMatch.data(), static_cast<int>(badMatch.size()), SERVER_PLAYER_SLOT);
    // None of the above was applied; a server's or a stranger's message is never applied.
    for (const std::vector<uint8_t> &m : {unknown, badSlot, longText, nan})
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);
    // An intact message that would change the wind, but it comes from slot 3 and not from the
    // server, so the client must ignore it.
    multi_ProcessMessage(valid[0].data(), static_cast<int>(valid[0].size()), 3);
    // Taken against the snapshot from before the first damaged message, so a change by any of them
    // would show here.
    EXPECT_EQ(Snapshot(), before);

    // Random damage to every message, 95 and item 18: decode, apply, and nothing reads outside.
    rnd_Seed(56);
    uint8_t goal[300];
    LevelGoals.Goal(0)->AssignTitle("Reach the core");
    int goalLength = LevelGoals.WorldStateMessage(0, goal, sizeof goal);
    ASSERT_GT(goalLength, 0);
    // ReceiveWorldState takes the data without the three header bytes, which are type and length
    // as in the other messages.
    std::vector<uint8_t> item(goal + 3, goal + goalLength);
    EXPECT_TRUE(LevelGoals.ReceiveWorldState(item.data(), static_cast<int>(item.size())));
    for (size_t cut = 0; cut + 1 < item.size(); cut++)
        EXPECT_FALSE(LevelGoals.ReceiveWorldState(item.data(), static_cast<int>(cut))) << cut;
    // Seven bytes: the type, the length 7 and the slots of the item and the player, each of the
    // last three as two bytes with the low one first.
    std::vector<uint8_t> pickup = {
        MP_ITEM_PICKUP, 7, 0, static_cast<uint8_t>(powerup), 0, static_cast<uint8_t>(remote), 0};
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> m = round % 3 == 0   ? pickup
                                 : round % 3 == 1 ? item
                                                  : valid[round % valid.size()];
        // Between one and four bytes are overwritten, possibly with the value they had, and up to
        // two bytes are cut from the end. Damage may therefore leave a valid message, so this loop
        // compares no state.
        int flips = 1 + rnd_Next() % 4;
        for (int f = 0; f < flips; f++)
            m[rnd_Next() % m.size()] = static_cast<uint8_t>(rnd_Next());
        size_t length = m.size() - rnd_Next() % 3;
        // The copy is exactly as long as the message claims to be to its reader, so a read past
        // the end leaves the vector's data, where a memory checker can report it.
        std::vector<uint8_t> exact(m.begin(), m.begin() + static_cast<long>(length));
        if (round % 3 == 1)
            LevelGoals.ReceiveWorldState(exact.data(), static_cast<int>(exact.size()));
        else
            multi_ProcessMessage(exact.data(), static_cast<int>(exact.size()), SERVER_PLAYER_SLOT);
    }
    std::vector<uint8_t> shortPickup(pickup.begin(), pickup.end() - 1);
    // The length field is lowered to match the six bytes, so the header is consistent and what is
    // wrong is the missing half of the player's slot.
    shortPickup[1] = 6;
    int energy = static_cast<int>(Players[1].energy);
    multi_ProcessMessage(shortPickup.data(), 6, SERVER_PLAYER_SLOT);
    EXPECT_EQ(static_cast<int>(Players[1].energy), energy);
}

} // namespace
