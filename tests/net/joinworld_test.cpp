// A joining client's view of the server's world: the object lists and the world-state bundle, built on
// the weapon world as the server, taken in by a fresh build of the same world as the client; and what
// damaged list messages do.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <random>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "gamedata/gametexture.h"
#include "mission/levelgoal.h"
#include "net/clientjoin.h"
#include "net/joinobjects.h"
#include "net/multiframe.h"
#include "net/server.h"
#include "net/worldstate.h"
#include "objects/damage.h"
#include "objects/marker.h"
#include "objects/object_lighting.h"
#include "objects/spewer.h"
#include "objects/weather.h"
#include "mutation.h"
#include "net/dedicated.h"
#include "netfixture.h"
#include "robots/weaponworld.h"
#include "robots/inventory.h"
#include "view/hudmessage.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/roomflags.h"

namespace {

// The sink installed in BuildLevel captures nothing, so the record of sent messages has to be
// reachable without the fixture. It is one store for the whole process, and each level build
// empties it, including the build AsFreshClient makes in the middle of a test.
std::vector<std::vector<uint8_t>> &Outbox() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}

// One process plays both machines in turn. A test calls AsServer, changes the world and sends; the
// sink collects the messages in Outbox; AsFreshClient then throws the world away and builds it
// again before the messages are taken in. Whatever the test compares against must therefore be
// copied out before AsFreshClient runs.
class JoinWorld : public WeaponWorld {
  protected:
    // Level objects (present in both builds) and the definitions they use.
    int keptDef = -1, wreckDef = -1, bareDef = -1, orbDef = -1;
    // Set by a test that swaps the timer's source, so that TearDown puts the real source back even
    // when a fatal assertion has ended the test early.
    bool fakeClock = false;
    int kept = -1, keptKilled = -1, wreck = -1, bare = -1, levelRobot = -1, door = -1;

    void SetUp() override {
        WeaponWorld::SetUp();
        BuildLevel();
    }
    // This runs in mid-test too, from AsFreshClient. Each global reset here is one that could
    // otherwise carry the server's state into the client's build and let a comparison pass without
    // any message having brought the value.
    void TearDown() override {
        MultiReliableSink = nullptr;
        LevelGoals.ClearAll();
        // 0xFFFF marks a slot with no counterpart on the other machine. Zero would not do, since
        // it is itself a slot number.
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        multi_ResetJoinObjectLists();
        multi_ClearSpewerTranslation();
        spewer_ResetAll();
        Weather = WeatherState{};
        DefaultPlacement = 0;
        PlayerTypingMask = 0;
        BrokenGlassCount = 0;
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        for (int p = 0; p < MAX_PLAYERS; p++) {
            GuideBotHandles[p] = -1;
            NetPlayers[p] = NetPlayer{};
        }
        hud_ClearTextItems();
        doorway_ResetAll();
        GameModeFlags = 0;
        NetIsClient = false;
        LocalJoinState = JOIN_STATE_PLAYING;
        LocalPlayer = 0;
        err_SetFatalHook(nullptr);
        MultiLeaveStandIn = nullptr;
        DedicatedMotd[0] = 0;
        if (fakeClock) {
            timer_SetSource(nullptr);
            timer_Reset();
            fakeClock = false;
        }
        WeaponWorld::TearDown();
        door_ClearAll();
    }

    // A destroyed value of -1 means that the definition has no wreck model. The handling value
    // decides what AsFreshClient does with objects of this definition: NET_HANDLING_KEPT ones stay
    // and are listed, the others it sends for are removed.
    int Def(int type, const char *name, int model, int destroyed, uint8_t handling) {
        int d = objinfo_Alloc(type, false, false, false);
        std::strcpy(Object_info[d].name, name);
        Object_info[d].render_handle = model;
        Object_info[d].destroyed_model = static_cast<int16_t>(destroyed);
        Object_info[d].net_handling = handling;
        return d;
    }
    // The offset counts from the room's centre, so {10, 0, 0} and {-10, 0, 0} put two objects 20
    // units apart. The result is the object's slot, negative on failure, which callers have to
    // check.
    int Make(int type, int def, int room, Vector3 offset = {}) {
        Vector3 at = RoomCentre(room);
        at.x += offset.x;
        at.y += offset.y;
        at.z += offset.z;
        return object_New(type, def, room, &at, nullptr, OBJECT_HANDLE_NONE);
    }

    // What the level file holds: the same objects at the same slots on both machines.
    void BuildLevel() {
        // The order of creation below is a rule: slots match between the server's build and the
        // client's only because each build makes the same objects in the same order. An object
        // made under a condition would shift the ones after it.
        keptDef = Def(OBJ_ROBOT, "Keeper", robotModel, -1, NET_HANDLING_KEPT);
        wreckDef = Def(OBJ_BUILDING, "Tower", robotModel, shipModel, NET_HANDLING_KEPT);
        bareDef = Def(OBJ_BUILDING, "Shed", robotModel, -1, NET_HANDLING_KEPT);
        orbDef = Def(OBJ_POWERUP, "Shield", -1, -1, 0);
        kept = Make(OBJ_ROBOT, keptDef, 1, {10, 0, 0});
        keptKilled = Make(OBJ_ROBOT, keptDef, 1, {-10, 0, 0});
        wreck = Make(OBJ_BUILDING, wreckDef, 2);
        bare = Make(OBJ_BUILDING, bareDef, 3);
        levelRobot = Make(OBJ_ROBOT, robotDef, 2, {0, 20, 0});
        door_ClearAll();
        // The door belongs to room 0, so tests reach its moving part through Rooms[0].doorway. The
        // object itself stands on the room's first vertex, the position the mirror test checks
        // again after the lists have been applied.
        int doorDef = door_AllocSlot();
        doorway_Create(0, doorDef);
        door = object_New(OBJ_DOOR, doorDef, 0, &Rooms[0].verts[0], nullptr, OBJECT_HANDLE_NONE);
        // A fatal assertion only returns from BuildLevel. In the framework's own SetUp call that
        // also keeps the test body from running, but when AsFreshClient calls SetUp the test
        // carries on with whatever was built.
        ASSERT_TRUE(kept >= 0 && keptKilled >= 0 && wreck >= 0 && bare >= 0 && levelRobot >= 0 && door >= 0);
        int texture = gametexture_AllocSlot();
        std::strcpy(GameTextures[texture].name, "Rock");
        LevelGoals.ClearAll();
        LevelGoals.AddGoal(true);
        multi_ResetJoinObjectLists();
        // The match ids are built once the definitions above exist. A test that adds definitions
        // later has to build them again, as the guide-bot test does.
        multi_BuildMatchIds();
        Outbox().clear();
        // The sink drops the destination slot, its unnamed first parameter, so Outbox shows what
        // was sent and in which order but not to whom. Tests that care about the receivers count
        // messages instead.
        MultiReliableSink = [](int, const uint8_t *bytes, int length) {
            Outbox().emplace_back(bytes, bytes + length);
        };
    }

    void AsServer() {
        GameModeFlags = GM_NETWORK;
        NetIsClient = false;
        LocalPlayer = 0;
        ViewerObject = &Objects[player];
        for (int p = 0; p < 2; p++)
            NetPlayers[p] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        // Only objects that exist now get the flag. One made after AsServer goes without it unless
        // the test sets it, as ProcessesJoinOverRealUdp does for its robot.
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE) Objects[i].flags |= OF_DIE_WITH_NOTICE;
    }
    // A fresh build of the level as player 1's machine, after its network level start: kept objects
    // listed, the other robots, powerups, clutter and buildings gone (the server sends them).
    void AsFreshClient() {
        // The whole world is rebuilt, so pointers into the server's objects and the contents of
        // Outbox are gone after this. The slot members are assigned again and come out with the
        // same numbers.
        TearDown();
        SetUp();
        GameModeFlags = GM_NETWORK;
        NetIsClient = true;
        LocalPlayer = 1;
        LocalJoinState = JOIN_STATE_LEVEL_OBJECTS;
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_LEVEL_OBJECTS);
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &o = Objects[i];
            // This also guards the lookup below: a door's id is a door definition and not an index
            // into Object_info, so the table is read only for the four types named here.
            bool sent = o.type == OBJ_ROBOT || o.type == OBJ_POWERUP || o.type == OBJ_CLUTTER ||
                        o.type == OBJ_BUILDING;
            if (o.type == OBJ_DOOR || (sent && Object_info[o.id].net_handling == NET_HANDLING_KEPT)) {
                // Of the level's own objects, both keeper robots, the tower, the shed and the door
                // end up on this list, in ascending slot order. The list includes keptKilled,
                // because a fresh build cannot know that the server has lost it.
                MultiKeptObjects[MultiKeptObjectCount++] = static_cast<uint16_t>(i);
            } else if (sent) {
                // On the client side the flag goes on just before the removal, here and in the
                // damaged-message loop. The server-side code removes its objects without it.
                o.flags |= OF_CLIENT_MAY_REMOVE;
                object_Remove(i);
            }
        }
        // Player objects stand at the same slots in both builds, so each one maps to itself in
        // both directions.
        for (int i = 0; i < MULTI_OBJECT_MAP; i++)
            if (Objects[i].type == OBJ_PLAYER)
                ServerObjectMap[i] = LocalObjectMap[i] = static_cast<uint16_t>(i);
    }
    // Messages go in as if they came from the server's slot, in the order they were sent. Pass a
    // copy and not Outbox() itself: the rebuild empties it, and a reply sent while a message is
    // handled is appended to it, which could invalidate the loop's iterators.
    static void Deliver(const std::vector<std::vector<uint8_t>> &messages) {
        for (const auto &m : messages)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);
    }
    static int CountType(const std::vector<std::vector<uint8_t>> &messages, uint8_t type) {
        int n = 0;
        for (const auto &m : messages)
            n += m[0] == type;
        return n;
    }

    // A joinable object as the comparison sees it.
    struct Seen {
        // Plain copies of the fields, with no pointer or reference into Objects, so a list taken
        // on the server outlives the rebuild.
        int type, saved, id, room;
        Vector3 pos;
        Matrix3 orient;
        uint32_t lifetime;
        float life;
    };
    // With mapped false the key is the object's own slot; with mapped true it is the server's slot
    // from LocalObjectMap. A server robot at 12 that landed at client slot 7 has LocalObjectMap[7]
    // == 12, so both lists give it key 12. Sorting by key then lets callers compare entry k with
    // entry k, and an object without a mapping gets 0xFFFF and sorts last.
    static std::vector<std::pair<int, Seen>> Joinable(bool mapped) {
        std::vector<std::pair<int, Seen>> out;
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            int real = o.type == OBJ_DORMANT ? o.saved_type : o.type;
            if (o.type == OBJ_NONE || !multi_IsJoinableType(real)) continue;
            int key = mapped ? LocalObjectMap[i] : i;
            // The saved type is reported as 0 unless the object is dormant, so that a leftover
            // value in an active object cannot cause a false difference.
            out.push_back({key,
                           {o.type, o.type == OBJ_DORMANT ? o.saved_type : 0, o.id, o.room, o.pos, o.orient,
                            o.flags & OF_USES_LIFETIME, o.life_left}});
        }
        std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.first < b.first; });
        return out;
    }
};

TEST_F(JoinWorld, MatrixElementsTravelAsSignedSixteenths) {
    // Elements are scaled by 32767 and the fraction is cut: 0.5 gives 16383.5, sent as 16383. A
    // value of 2 is clamped to the largest step and comes back as 1, and NaN comes back as 0. Nine
    // elements of two bytes fill the 18-byte array.
    const struct {
        float in, out;
    } cases[] = {{1.0f, 1.0f}, {-1.0f, -1.0f}, {0.0f, 0.0f}, {0.5f, 16383 / 32767.0f},
                 {2.0f, 1.0f}, {NAN, 0.0f}};
    for (const auto &c : cases) {
        Matrix3 m{{c.in, 0, 0}, {0, c.in, 0}, {0, 0, c.in}};
        uint8_t packed[18];
        multi_PackMatrix(&m, packed);
        Matrix3 back{};
        multi_UnpackMatrix(packed, &back);
        EXPECT_FLOAT_EQ(back.r.x, c.out) << c.in;
        EXPECT_FLOAT_EQ(back.f.z, c.out) << c.in;
        if (c.in == 1.0f) {
            EXPECT_EQ(packed[0] | (packed[1] << 8), 32767);
        }
        if (c.in == -1.0f) {
            // The two bytes, low one first, have to be read as signed: -32767 travels as 0x8001,
            // which without the cast would compare as 32769.
            EXPECT_EQ(static_cast<int16_t>(packed[0] | (packed[1] << 8)), -32767);
        }
    }
}

TEST_F(JoinWorld, TheClientsObjectsMirrorTheServersAfterTheLists) {
    AsServer();
    // The game moved on after the level start.
    Vector3 moved = RoomCentre(2);
    moved.z += 12;
    // A quarter turn, chosen so that f.x is -1 and r.z is 1, the two elements compared at the end.
    // Both are 0 in an unturned matrix, so an orientation lost on the way would show.
    Matrix3 turned{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    object_MoveTo(&Objects[kept], &moved, 2, &turned, 0);
    object_Remove(keptKilled);
    // Both buildings count as destroyed, but only the shed's object is removed. The tower, whose
    // definition has a wreck model, stays on the server, so it has to appear in both lists of the
    // final comparison.
    MultiDestroyedBuildings[wreck] = MultiDestroyedBuildings[bare] = 1;
    object_Remove(bare);
    int created = Make(OBJ_ROBOT, robotDef, 3, {5, 5, 5});
    int orb = Make(OBJ_POWERUP, orbDef, 1, {0, -20, 0});
    Objects[orb].flags |= OF_USES_LIFETIME;
    // The lifetime travels in whole seconds, so 30.7 is expected to arrive as 30, which the
    // comparison below checks exactly.
    Objects[orb].life_left = 30.7f;
    int sleeper = Make(OBJ_ROBOT, robotDef, 1, {0, 0, 20});
    object_MakeDormant(sleeper);
    int camera = Make(OBJ_CAMERA, 0, 2, {-20, 0, 0});
    // The marker's id 3 is also its index in MarkerMessages, so the text set below belongs to this
    // object.
    int marker = Make(OBJ_MARKER, 3, 3);
    ASSERT_TRUE(created >= 0 && orb >= 0 && camera >= 0 && marker >= 0);
    std::strcpy(MarkerMessages[3], "over here");
    // One object with the top flag bit set is enough to call for the separate flags message, of
    // which exactly one is expected below.
    Objects[created].flags |= 0x80000000u;
    // Taken after the last change to the world and before the client's build wipes it.
    auto server = Joinable(false);

    // The order is the one a joining client goes through: the object list and its end, then the
    // objects and their end. That sequence carries the client's join state from
    // JOIN_STATE_LEVEL_OBJECTS to JOIN_STATE_WORLD_REQUESTED.
    multi_SendObjectList(1);
    multi_SendObjectListEnd(1);
    multi_SendJoinObjects(1);
    multi_SendJoinObjectsEnd(1);
    auto messages = Outbox();
    EXPECT_EQ(CountType(messages, MP_JOIN_OBJECT_FLAGS), 1);

    AsFreshClient();
    // The robot has to be there before the messages arrive; otherwise its absence afterwards would
    // say nothing about the sweep.
    ASSERT_NE(Objects[keptKilled].type, OBJ_NONE);
    Deliver(messages);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_WORLD_REQUESTED);
    // The destroyed building with a wreck stays, drawn destroyed and immune; the other is gone.
    EXPECT_EQ(Objects[wreck].type, OBJ_BUILDING);
    EXPECT_TRUE(Objects[wreck].rend.pm.anim_flags & AIF_DESTROYED);
    EXPECT_EQ(Objects[wreck].rend.pm.model_num, shipModel);
    EXPECT_TRUE(Objects[wreck].flags & OF_NO_DAMAGE);
    EXPECT_EQ(MultiDestroyedBuildingCount, 2);
    // The kept robot killed before the join is swept; the door never moved.
    EXPECT_EQ(Objects[keptKilled].type, OBJ_NONE);
    EXPECT_EQ(Objects[door].type, OBJ_DOOR);
    EXPECT_FLOAT_EQ(Objects[door].pos.x, Rooms[0].verts[0].x);
    EXPECT_STREQ(MarkerMessages[3], "over here");
    EXPECT_TRUE(MultiCreateCarriesFlags);
    EXPECT_TRUE(Objects[ServerObjectMap[created]].flags & 0x80000000u);

    auto client = Joinable(true);
    // A fatal check, because the loop below indexes both lists with the same k.
    ASSERT_EQ(client.size(), server.size());
    for (size_t k = 0; k < server.size(); k++) {
        const Seen &s = server[k].second, &c = client[k].second;
        SCOPED_TRACE(server[k].first);
        EXPECT_EQ(client[k].first, server[k].first);
        EXPECT_EQ(c.type, s.type);
        EXPECT_EQ(c.saved, s.saved);
        EXPECT_EQ(c.id, s.id);
        EXPECT_EQ(c.room, s.room);
        EXPECT_NEAR(c.pos.x, s.pos.x, 1e-4);
        EXPECT_NEAR(c.pos.z, s.pos.z, 1e-4);
        // One step of the 16-bit packing is allowed as the error.
        EXPECT_NEAR(c.orient.f.x, s.orient.f.x, 1.0 / 32767);
        EXPECT_NEAR(c.orient.r.z, s.orient.r.z, 1.0 / 32767);
        EXPECT_EQ(c.lifetime, s.lifetime);
        if (s.lifetime) {
            EXPECT_FLOAT_EQ(c.life, 30.0f);
        }
    }
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type != OBJ_NONE && Objects[i].type != OBJ_PLAYER) {
            EXPECT_TRUE(Objects[i].flags & OF_SERVER_OBJECT) << i;
        }
}

TEST_F(JoinWorld, ListsSplitIntoMessagesThatFit) {
    AsServer();
    // 120 joinable objects give at least three JoinObjects.
    while (ObjectHighest < 130)
        ASSERT_GE(Make(OBJ_ROBOT, robotDef, 1 + ObjectHighest % 3), 0);
    for (int i = 0; i <= ObjectHighest; i++)
        Objects[i].flags |= 0x80000000u;
    // 600 destroyed buildings' indices (the table is by slot).
    for (int i = 0; i < 600; i++)
        MultiDestroyedBuildings[i * 2] = 1;
    multi_SendObjectList(1);
    multi_SendJoinObjects(1);
    int joins = 0, lists = 0, flagged = 0, destroyed = 0;
    for (const auto &m : Outbox()) {
        EXPECT_LE(m.size(), size_t(MULTI_SEND_BUFFER));
        // Bytes 1 and 2 hold the message length, low byte first, and that length includes the
        // header itself.
        int declared = m[1] | (m[2] << 8);
        EXPECT_EQ(declared, static_cast<int>(m.size()));
        if (m[0] == MP_JOIN_OBJECTS) {
            joins++;
            EXPECT_LE(m[3], MULTI_JOIN_ENTRIES);
            EXPECT_LT(m.size(), size_t(MULTI_JOIN_MESSAGE_LIMIT));
        }
        if (m[0] == MP_OBJECT_LIST) {
            lists++;
            // The number of destroyed buildings is a single byte and so at most 255 a message,
            // which means that 600 need at least three messages.
            destroyed += m[3];
        }
        // This count takes two bytes, unlike the one-byte counts of the other two kinds. Every
        // slot up to ObjectHighest had the bit set, so the counts have to add up to ObjectHighest
        // + 1.
        if (m[0] == MP_JOIN_OBJECT_FLAGS) flagged += m[3] | (m[4] << 8);
    }
    EXPECT_GE(joins, 3);
    EXPECT_EQ(lists, 3);
    EXPECT_EQ(destroyed, 600);
    EXPECT_EQ(flagged, ObjectHighest + 1);
}

// Each kind written on the server side, applied by the client side, gives the server's state.
TEST_F(JoinWorld, EveryWorldStateKindRoundTrips) {
    AsServer();
    // The longest entry is the MOTD, with two leading bytes and up to 255 of text, 257 in all.
    uint8_t e[300];
    std::vector<std::vector<uint8_t>> entries;
    // Each entry is copied out because the next writer uses the same buffer. An entry holds the
    // state at the moment it is written, so each value has to be set before its keep call. The
    // assertion returns only from the lambda, and the test goes on without that entry.
    auto keep = [&](int n) {
        ASSERT_GT(n, 0);
        entries.emplace_back(e, e + n);
    };
    Rooms[1].wind = {1, 2, 3};
    keep(multi_WorldStateRoom(WS_ROOM_WIND, 1, e));
    Rooms[2].fog_depth = 80;
    Rooms[2].fog_r = 1;
    Rooms[2].fog_g = 0.5f;
    Rooms[2].fog_b = 0;
    Rooms[2].flags |= ROOMF_FOG;
    keep(multi_WorldStateRoom(WS_ROOM_FOG, 2, e));
    Rooms[1].pulse_time = 7;
    Rooms[1].pulse_offset = 9;
    Rooms[1].flags |= ROOMF_FLICKER;
    keep(multi_WorldStateRoom(WS_ROOM_SETTINGS, 1, e));
    int rock = gametexture_LookupByName("Rock");
    Rooms[1].faces[2].texture = static_cast<int16_t>(rock);
    keep(multi_WorldStateFace(1, 2, e));
    Rooms[1].portals[0].flags = PORTALF_BLOCKED | PORTALF_CHANGED;
    keep(multi_WorldStatePortal(WS_PORTAL_FLAGS, 1, 0, e));
    Rooms[2].portals[0].flags = PORTALF_BLOCK_REMOVABLE;
    keep(multi_WorldStatePortal(WS_PORTAL_FLAGS_ALT, 2, 0, e));
    Weather.weather_flags = WEATHER_RAIN | WEATHER_LIGHTNING;
    Weather.rain_density = 0.25f;
    Weather.snow_density = 0.5f;
    Weather.lightning_interval = 3;
    Weather.lightning_chance = 400;
    keep(multi_WorldStateWeather(e));
    DefaultPlacement = 2;
    keep(multi_WorldStatePlacement(e));
    PlayerTypingMask = 0x5;
    keep(multi_WorldStateTyping(e));
    Rooms[3].damage = 4.5f;
    Rooms[3].damage_type = 2;
    keep(multi_WorldStateRoom(WS_ROOM_DAMAGE, 3, e));
    // Room 2 gets no WS_ROOM_FLAGS entry, so for its flags to match at the end, the fog entry and
    // this one must each bring their own bit.
    Rooms[2].flags |= ROOMF_REFUEL;
    keep(multi_WorldStateRoom(WS_ROOM_REFUEL, 2, e));
    Rooms[3].flags |= ROOMF_MESSAGE | ROOMF_STROBE;
    keep(multi_WorldStateRoom(WS_ROOM_FLAGS, 3, e));
    object_CopyCustomLight(&Objects[levelRobot]);
    LightInfo *light = object_GetLightInfo(&Objects[levelRobot]);
    ASSERT_NE(light, nullptr);
    light->light_distance = 33;
    light->red_light1 = 0.25f;
    light->green_light1 = 0.5f;
    light->blue_light1 = 0.75f;
    keep(multi_WorldStateObject(WS_LIGHT_DISTANCE, levelRobot, e));
    keep(multi_WorldStateObject(WS_LIGHT_COLOR, levelRobot, e));
    // The kind alone carries the meaning. The test leaves the server's render type as it was, yet
    // the client's twin has to end up as RT_NONE.
    keep(multi_WorldStateObject(WS_NOT_DRAWN, levelRobot, e));
    Objects[levelRobot].phys.flags = 0x1234;
    keep(multi_WorldStateObject(WS_PHYSICS_FLAGS, levelRobot, e));
    Spewer s{};
    s.position = RoomCentre(2);
    s.direction = {0, 1, 0};
    s.room = 2;
    s.effect_id = 5;
    s.interval = 0.5f;
    s.size = 2;
    s.speed = 10;
    s.lifetime = 1;
    // The low byte of the returned value is the spewer number the entry carries, and later the
    // index into SpewerTranslation, which leads to the client's own spewer.
    int spewer = spewer_Add(&s) & 0xFF;
    keep(multi_WorldStateSpewer(spewer, e));
    keep(multi_WorldStateGuideBot(WS_GUIDEBOT, 1, levelRobot, e));
    keep(multi_WorldStateGuideBot(WS_GUIDEBOT_ITEM, 0, kept, e));
    LevelGoals.Goal(0)->AssignTitle("Hold the tower");
    LevelGoals.Goal(0)->OrderNumber(0, 4);
    keep(multi_WorldStateGoal(0, e));
    // Started before it is written, so that the entry describes a door in motion, half open and
    // locked, and the client's doorway must leave DOORWAY_STOPPED.
    doorway_StartOpening(Objects[door].handle);
    Rooms[0].doorway->position = 0.5f;
    Rooms[0].doorway->flags |= DF_LOCKED;
    keep(multi_WorldStateDoor(door, e));
    keep(multi_WorldStateMotd("Welcome", e));
    std::string motdText = "Welcome";

    // The expected values are held by copy, the light included, since the pointer to it leads into
    // an object the rebuild destroys. The initialisers are matched to the members by position, so
    // both lists must change together.
    struct Server {
        Vector3 wind;
        float fogDepth, fogG, damage;
        uint32_t flags1, flags2, flags3;
        int texture;
        uint32_t portal1, portal2;
        WeatherState weather;
        LightInfo light;
        uint32_t phys;
        uint8_t doorFlags;
    } want{Rooms[1].wind,
           Rooms[2].fog_depth,
           Rooms[2].fog_g,
           Rooms[3].damage,
           Rooms[1].flags,
           Rooms[2].flags,
           Rooms[3].flags,
           Rooms[1].faces[2].texture,
           Rooms[1].portals[0].flags,
           Rooms[2].portals[0].flags,
           Weather,
           *light,
           Objects[levelRobot].phys.flags,
           Rooms[0].doorway->flags};

    AsFreshClient();
    // The objects named are the client's twins at other slots.
    int twinRobot = Make(OBJ_ROBOT, robotDef, 1);
    Objects[twinRobot].flags |= OF_SERVER_OBJECT;
    // The entries name objects by their server slot, and ServerObjectMap turns that into the local
    // one. No object list was delivered in this test, so the mappings are made by hand; kept and
    // door stand at the same slot in both builds.
    ServerObjectMap[levelRobot] = static_cast<uint16_t>(twinRobot);
    ServerObjectMap[kept] = static_cast<uint16_t>(kept);
    ServerObjectMap[door] = static_cast<uint16_t>(door);
    std::vector<uint8_t> body;
    for (const auto &entry : entries)
        body.insert(body.end(), entry.begin(), entry.end());
    body.push_back(WS_END);
    uint8_t message[2048];
    int count = 0;
    // The call moves count past the header, so the body goes in behind it, and the returned
    // position lets multi_EndMessage complete the header once the total size is known.
    int at = multi_StartMessage(MP_WORLD_STATE, message, count);
    std::memcpy(message + count, body.data(), body.size());
    count += static_cast<int>(body.size());
    multi_EndMessage(count, message, at);
    multi_ProcessMessage(message, count, SERVER_PLAYER_SLOT);

    EXPECT_FLOAT_EQ(Rooms[1].wind.z, want.wind.z);
    EXPECT_FLOAT_EQ(Rooms[2].fog_depth, want.fogDepth);
    // Fog colours travel as single bytes: 0.5 falls between 127 and 128 of 255, so it comes back
    // about 0.002 off, within the one step allowed.
    EXPECT_NEAR(Rooms[2].fog_g, want.fogG, 1.0 / 255);
    EXPECT_EQ(Rooms[1].flags, want.flags1);
    EXPECT_EQ(Rooms[2].flags, want.flags2);
    EXPECT_EQ(Rooms[3].flags, want.flags3);
    EXPECT_EQ(Rooms[1].pulse_time, 7);
    EXPECT_EQ(Rooms[1].faces[2].texture, want.texture);
    // This kind is compared on the low eight bits only, while the alternative kind on the next
    // line has to bring the whole value.
    EXPECT_EQ(Rooms[1].portals[0].flags, want.portal1 & 0xFF);
    EXPECT_EQ(Rooms[2].portals[0].flags, want.portal2);
    EXPECT_EQ(Weather.weather_flags, want.weather.weather_flags);
    EXPECT_FLOAT_EQ(Weather.snow_density, want.weather.snow_density);
    EXPECT_EQ(Weather.lightning_chance, want.weather.lightning_chance);
    EXPECT_EQ(DefaultPlacement, 2);
    EXPECT_EQ(PlayerTypingMask, 0x5u);
    EXPECT_FLOAT_EQ(Rooms[3].damage, want.damage);
    EXPECT_EQ(Rooms[3].damage_type, 2);
    const LightInfo *got = object_GetLightInfo(&Objects[twinRobot]);
    ASSERT_NE(got, nullptr);
    EXPECT_FLOAT_EQ(got->light_distance, want.light.light_distance);
    EXPECT_FLOAT_EQ(got->blue_light1, want.light.blue_light1);
    EXPECT_EQ(Objects[twinRobot].render_type, RT_NONE);
    EXPECT_EQ(Objects[twinRobot].phys.flags, want.phys);
    EXPECT_EQ(Spewers[SpewerTranslation[spewer]].effect_id, 5);
    EXPECT_FLOAT_EQ(Spewers[SpewerTranslation[spewer]].speed, 10);
    EXPECT_EQ(GuideBotHandles[1], Objects[twinRobot].handle);
    EXPECT_EQ(GuideBotHandles[0], Objects[kept].handle);
    EXPECT_FALSE(Players[0].inventory->HasEntry(OBJ_ROBOT, 0)); // a robot guide-bot is no item
    EXPECT_STREQ(LevelGoals.Goal(0)->title, "Hold the tower");
    EXPECT_EQ(Rooms[0].doorway->flags & DF_LOCKED, want.doorFlags & DF_LOCKED);
    EXPECT_NE(Rooms[0].doorway->state, DOORWAY_STOPPED);
    // The received position becomes the doorway's target and not its position: the client's door
    // travels there instead of jumping.
    EXPECT_FLOAT_EQ(Rooms[0].doorway->target, 0.5f);
    // The MOTD leaves its trace as timed text on the screen, and 255 is the answer when there is
    // none.
    EXPECT_NE(hud_TimedTextSlot(), 255);
}

TEST_F(JoinWorld, WorldStateEdgeCases) {
    AsFreshClient();
    // Calls the body reader directly, so these byte lists have no message header and start with
    // the first kind.
    auto apply = [](std::vector<uint8_t> body) {
        multi_DoWorldStateBody(body.data(), static_cast<int>(body.size()));
    };
    auto i16 = [](std::vector<uint8_t> &b, int v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    // The end kind alone changes nothing; a kind above 23 has no fields.
    uint32_t flags = Rooms[2].flags;
    apply({WS_END});
    // The reader passes over 77 as a single byte and takes the next one as a new kind: refuel for
    // room 2 (bytes 2, 0) with the value 1. Had it skipped more or less, the room would not get
    // its flag.
    apply({77, WS_ROOM_REFUEL, 2, 0, 1, WS_END});
    EXPECT_TRUE(Rooms[2].flags & ROOMF_REFUEL);
    // A room-flags value of 0 clears only the bits outside the mask.
    Rooms[2].flags = 0xFFFFFFFFu;
    // The bytes after the kind are room 2 in two bytes and the value 0 in four. Starting from all
    // bits set, exactly the bits of WS_ROOM_FLAGS_KEPT remain.
    apply({WS_ROOM_FLAGS, 2, 0, 0, 0, 0, 0, WS_END});
    EXPECT_EQ(Rooms[2].flags, WS_ROOM_FLAGS_KEPT);
    Rooms[2].flags = flags;
    // A field that would read past the bundle ends it; the entries before it stand.
    apply({WS_TYPING, 9, 0, 0, 0, WS_ROOM_WIND, 1, 0, 0, 0});
    EXPECT_EQ(PlayerTypingMask, 9u);
    // A door in state 2 with a doorway not waiting only moves toward the position.
    ServerObjectMap[door] = static_cast<uint16_t>(door);
    std::vector<uint8_t> d = {WS_DOOR};
    i16(d, door);
    float half = 0.75f;
    // After the door's slot come the state, the flags and the raw bytes of the position. The flags
    // byte is 0, so the doorway must not be locked afterwards; the variable named half holds 0.75.
    d.push_back(DOORWAY_CLOSING);
    d.push_back(0);
    uint8_t f[4];
    std::memcpy(f, &half, 4);
    d.insert(d.end(), f, f + 4);
    d.push_back(WS_END);
    apply(d);
    EXPECT_FLOAT_EQ(Rooms[0].doorway->target, 0.75f);
    EXPECT_FALSE(Rooms[0].doorway->flags & DF_LOCKED);
    // Point 0 empty, point 1 a child: only point 1 is taken.
    int crate = Def(OBJ_CLUTTER, "Crate", hullModel, -1, 0);
    int parent = Make(OBJ_CLUTTER, crate, 2);
    int child = Make(OBJ_CLUTTER, crate, 2, {0, 30, 0});
    // The crate's model has to provide attach points, as otherwise there is no attach_children
    // array to check.
    ASSERT_TRUE(parent >= 0 && child >= 0 && Objects[parent].attach_children);
    ServerObjectMap[parent] = static_cast<uint16_t>(parent);
    ServerObjectMap[child] = static_cast<uint16_t>(child);
    std::vector<uint8_t> a = {WS_ATTACHMENTS};
    i16(a, parent);
    // The layout is the parent, a count of points, one two-byte object number for each point with
    // 0xFFFF for none, and then one more byte for each point.
    a.push_back(2);
    i16(a, 0xFFFF);
    i16(a, child);
    a.push_back(0);
    a.push_back(1);
    a.push_back(WS_END);
    apply(a);
    EXPECT_EQ(Objects[parent].attach_children[0], -1);
    // The array holds handles and not slots, with -1 for an empty point.
    EXPECT_EQ(Objects[parent].attach_children[1], Objects[child].handle);
    // A 399-character MOTD goes out cut to 254, the rest of the bundle intact.
    std::string longText(399, 'm');
    uint8_t e[300];
    int n = multi_WorldStateMotd(longText.c_str(), e);
    // The length is one byte, so text and terminator together may take 255: 254 characters and the
    // zero. With the kind and the length byte the entry is 257 long. The typing entry appended
    // below is read properly only if the reader steps over exactly that many.
    ASSERT_EQ(n, 2 + 255);
    EXPECT_EQ(e[1], 255);
    std::vector<uint8_t> bundle(e, e + n);
    bundle.insert(bundle.end(), {WS_TYPING, 3, 0, 0, 0, WS_END});
    apply(bundle);
    EXPECT_EQ(PlayerTypingMask, 3u);
}

} // namespace

namespace {

// Damaged list and bundle messages are refused or read; nothing made from a refused entry stays, and
// nothing reads or writes outside its tables (the loop runs under ASan).
TEST_F(JoinWorld, DamagedListsAreRefusedOrRead) {
    AsServer();
    MultiDestroyedBuildings[wreck] = 1;
    int orb = Make(OBJ_POWERUP, orbDef, 1, {0, -20, 0});
    int marker = Make(OBJ_MARKER, 5, 3);
    ASSERT_TRUE(orb >= 0 && marker >= 0);
    Objects[orb].flags |= 0x80000000u;
    Rooms[1].change_flags |= ROOMCHG_WIND | ROOMCHG_FOG;
    Rooms[1].wind = {1, 0, 0};
    BrokenGlassList[0] = {1, 2};
    BrokenGlassCount = 1;
    std::snprintf(DedicatedMotd, sizeof DedicatedMotd, "hello");
    multi_SendObjectList(1);
    multi_SendJoinObjects(1);
    multi_SendWorldStates(1);
    std::vector<MutationSample> samples;
    for (const auto &m : Outbox()) {
        MutationSample s{m, {1, 3, 4, 5, 6, 7}};
        samples.push_back(s);
    }
    ASSERT_GE(samples.size(), 3u);

    AsFreshClient();
    // A refused entry leaves the game, which waits: on a clock that does not really wait.
    nettest::FakeClock::Now = 0;
    timer_SetSource(&nettest::FakeClock::Source);
    fakeClock = true;
    // Types as they stand after the fresh build. A slot that was empty here and is filled later
    // can only hold something a message made.
    std::vector<uint8_t> before(MAX_OBJECTS);
    for (int i = 0; i < MAX_OBJECTS; i++)
        before[i] = Objects[i].type;
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 rng(87);
    for (int round = 0; round < 400; round++) {
        const MutationSample &s = samples[round % samples.size()];
        std::vector<uint8_t> bytes = mutation_Damage(s, rng);
        if (bytes.size() >= 3 && rng() % 2) {
            // The declared length agrees with the bytes, so the receivers see the damage itself.
            bytes[1] = static_cast<uint8_t>(bytes.size());
            // A length of 300, for example, is written as 0x2C and 0x01. Only about half the
            // rounds are corrected like this, so wrong lengths are tried as well.
            bytes[2] = static_cast<uint8_t>(bytes.size() >> 8);
        }
        int declared = bytes.size() >= 3 ? bytes[1] | (bytes[2] << 8) : 0;
        // The smaller of the two lengths counts: 500 declared with 40 bytes present passes on 40,
        // and a message shorter than its header is not delivered at all.
        int length = std::min(declared, static_cast<int>(bytes.size()));
        if (length >= MULTI_HEADER_SIZE) multi_ProcessMessage(bytes.data(), length, SERVER_PLAYER_SLOT);
        // Every object made here is a mapped twin that the server made.
        for (int i = 0; i < MAX_OBJECTS; i++) {
            if (Objects[i].type == OBJ_NONE || before[i] != OBJ_NONE) continue;
            EXPECT_TRUE(Objects[i].flags & OF_SERVER_OBJECT) << i;
            int server = LocalObjectMap[i];
            // This comes before the lookup below because an unmapped object has 0xFFFF here, which
            // must not be used as an index.
            ASSERT_LT(server, MULTI_OBJECT_MAP);
            EXPECT_EQ(ServerObjectMap[server], i);
            // What the round made is taken out again, so that each round starts with the slots
            // that before describes and the object table does not fill up.
            Objects[i].flags |= OF_CLIENT_MAY_REMOVE;
            object_Remove(i);
        }
        // Leaving the game over a refused entry changes these globals. Setting them again lets the
        // next message meet a joining client once more.
        GameModeFlags = GM_NETWORK;
        NetIsClient = true;
        LocalPlayer = 1;
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_LEVEL_OBJECTS);
    }
}

} // namespace

namespace {

// The fixture's world has one ship, for player 0, so the player descriptions have no ships to check the
// other slots against: a stand-in only marks each described slot used, so that the list end's count
// agrees.
void PlayerInfoStandIn() {
    // This replaces the receiver for the whole process, so it is called only in a client's
    // process, where the server's handling stays untouched. The length is checked before the slot
    // byte behind the header is read, and the slot before it is used as an index.
    multi_SetReceiver(MP_PLAYER_INFO, [](const uint8_t *m, int length, int, const NetworkAddress *) {
        if (length > MULTI_HEADER_SIZE && m[3] < MAX_NET_PLAYERS) NetPlayers[m[3]].flags |= NPF_CONNECTED;
    });
}

// A server and its clients as processes of their own over the system's UDP on 127.0.0.1, each with its
// own build of the level: three clients reach playing and mirror the server's objects; one killed in the
// middle of its join is dropped and its slot goes to the next joiner.
TEST_F(JoinWorld, ProcessesJoinOverRealUdp) {
    AsServer();
    Vector3 moved = RoomCentre(2);
    object_MoveTo(&Objects[kept], &moved, 2, nullptr, 0);
    object_Remove(keptKilled);
    int created = Make(OBJ_ROBOT, robotDef, 3, {5, 5, 5});
    ASSERT_GE(created, 0);
    Objects[created].flags |= OF_DIE_WITH_NOTICE;
    // With the sink gone, reliable messages take the real network path instead of ending up in
    // Outbox.
    MultiReliableSink = nullptr;
    // The level has one ship, the server's: each arrival would end the game where it is applied.
    MultiLeaveStandIn = [] {};
    // Taken before the forks, so every client's process inherits a copy to compare its own objects
    // with.
    const auto server = Joinable(false);
    nettest::Machine machine = nettest::StartMachine(true);
    machine.Select();
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    Netgame->maxPlayers = 8;
    Netgame->pps = 10;
    std::strcpy(Netgame->missionFile, "sample.mn3");
    std::strcpy(Netgame->gameName, "Test game");
    std::strcpy(Netgame->moduleName, "anarchy");
    NetIsClient = false;
    LocalPlayer = 0;
    LocalJoinState = JOIN_STATE_PLAYING;
    GameModeFlags = GM_NETWORK;

    // A client's process: exit 0 when it plays with the server's objects, 9 when told to die mid-join.
    auto client = [&](bool dieMidJoin) -> int {
        // The forked process still has the server's network context selected. It lets go of it
        // here, before it starts a machine of its own.
        nw_SelectContext(nullptr);
        // The fresh build removes the world's scratch directory, which the other processes still use:
        // this process takes a copy of its own.
        std::string copy = modelDir + "-" + std::to_string(getpid());
        std::filesystem::copy(modelDir, copy);
        modelDir = copy;
        AsFreshClient();
        MultiReliableSink = nullptr;
        MultiLeaveStandIn = [] {};
        PlayerInfoStandIn();
        nettest::Machine own = nettest::StartMachine(true);
        own.Select();
        NetIsClient = true;
        // AsFreshClient set up player 1 in the middle of a join. Here the join starts from
        // nothing, and the slot is settled by the connection, which is why LocalPlayer is used as
        // the index only after multi_ConnectToServer.
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_NONE;
        GameModeFlags = GM_NETWORK;
        // Each failure has its own exit code, the only thing the parent sees: 2 no join, 3 no
        // connection, 4 not playing within 30 seconds, 5 a different number of objects, 6 an
        // object that differs.
        if (!multi_TryToJoin(&machine.address)) return 2;
        if (!multi_ConnectToServer()) return 3;
        LocalJoinState = JOIN_STATE_SHIP_ACCEPTED;
        NetPlayers[LocalPlayer].joinState = JOIN_STATE_SHIP_ACCEPTED;
        float start = timer_Seconds();
        // The limit is shorter than the 60 seconds the server side waits, so a stuck client
        // normally reports 4 itself instead of being killed.
        while (LocalJoinState != JOIN_STATE_PLAYING && timer_Seconds() - start < 30) {
            FrameDuration = 0.01f;
            multi_DoFrame();
            nw_DoNetworkWork();
            if (dieMidJoin && LocalJoinState >= JOIN_STATE_OBJECTS) {
                // The scratch copy goes first, because nothing runs after the signal. SIGKILL also
                // means that no goodbye reaches the server, which has to notice the loss by
                // itself.
                std::filesystem::remove_all(modelDir);
                raise(SIGKILL);
            }
            timer_SleepMs(5);
        }
        if (LocalJoinState != JOIN_STATE_PLAYING) return 4;
        auto mine = Joinable(true);
        if (mine.size() != server.size()) return 5;
        for (size_t k = 0; k < mine.size(); k++)
            if (mine[k].first != server[k].first || mine[k].second.type != server[k].second.type ||
                std::fabs(mine[k].second.pos.x - server[k].second.pos.x) > 1e-3f)
                return 6;
        return 0;
    };
    auto spawn = [&](bool die) {
        pid_t pid = fork();
        if (pid == 0) {
            int code = client(die);
            std::filesystem::remove_all(modelDir);
            // _exit ends the child on the spot. A plain return would carry it on into the rest of
            // the test and the tests after it, as a second copy of the test program.
            _exit(code);
        }
        return pid;
    };
    // Runs the server's frames until the processes end; their exit codes.
    auto serve = [&](std::vector<pid_t> pids, float limit) {
        // -1 means still running, and it stays as the result of a process that had to be killed at
        // the limit.
        std::vector<int> codes(pids.size(), -1);
        float start = timer_Seconds();
        size_t done = 0;
        while (done < pids.size() && timer_Seconds() - start < limit) {
            FrameDuration = 0.01f;
            multi_DoFrame();
            nw_DoNetworkWork();
            timer_SleepMs(5);
            for (size_t k = 0; k < pids.size(); k++) {
                int status = 0;
                // WNOHANG keeps the server's frames going while the clients run, since they depend
                // on its answers. A process with a code is not asked about again, because it has
                // already been reaped.
                if (codes[k] == -1 && waitpid(pids[k], &status, WNOHANG) == pids[k]) {
                    // A normal exit gives its own code and a signal gives 100 plus its number, so
                    // a client killed by signal 9 shows as 109 and cannot be mistaken for an
                    // ordinary failure.
                    codes[k] = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
                    done++;
                }
            }
        }
        for (size_t k = 0; k < pids.size(); k++)
            if (codes[k] == -1) {
                kill(pids[k], SIGKILL);
                // This wait blocks, so no finished child is left behind unreaped.
                waitpid(pids[k], nullptr, 0);
            }
        return codes;
    };
    std::vector<int> codes = serve({spawn(false), spawn(false), spawn(false)}, 60);
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
    // The server and three clients. The client processes have already ended, but the server has
    // not yet counted their silence as a loss.
    EXPECT_EQ(multi_CountPlayers(), 4);

    std::vector<int> killed = serve({spawn(true)}, 30);
    EXPECT_EQ(killed, (std::vector<int>{100 + SIGKILL}));
    // The finished clients' slots may still be connected, but in one of the two states excluded
    // here. A connected slot in another state is therefore the one whose process died during its
    // join.
    int lost = -1;
    for (int p = 1; p < MAX_NET_PLAYERS; p++)
        if ((NetPlayers[p].flags & NPF_CONNECTED) && NetPlayers[p].joinState != JOIN_STATE_PLAYING &&
            NetPlayers[p].joinState != JOIN_STATE_WORLD)
            lost = p;
    ASSERT_GT(lost, 0);
    // Silent for the playing time-out (or its connection gone), it is dropped.
    float start = timer_Seconds();
    // The limit is a little above the server's own time-out, so the loop also ends if the slot is
    // never dropped, and the check below then reports it.
    while ((NetPlayers[lost].flags & NPF_CONNECTED) && timer_Seconds() - start < SERVER_PLAY_TIMEOUT + 5) {
        multi_DoFrame();
        nw_DoNetworkWork();
        timer_SleepMs(10);
    }
    EXPECT_FALSE(NetPlayers[lost].flags & NPF_CONNECTED);
    // The next joiner takes the first free slot; the clients that ended meanwhile have been dropped too.
    int firstFree = -1;
    // Going down from the top means the last assignment is the lowest free slot: with 2 and 5
    // free, 5 is stored first and then 2. The lost slot is free by now, so the result cannot lie
    // above it.
    for (int p = MAX_NET_PLAYERS - 1; p > 0; p--)
        if (!(NetPlayers[p].flags & NPF_CONNECTED)) firstFree = p;
    ASSERT_GT(firstFree, 0);
    EXPECT_LE(firstFree, lost);
    std::vector<int> next = serve({spawn(false)}, 60);
    EXPECT_EQ(next, (std::vector<int>{0}));
    EXPECT_TRUE(NetPlayers[firstFree].flags & NPF_CONNECTED);
    // The machine is a local object, so its context is deselected before it goes out of scope.
    nw_SelectContext(nullptr);
}

} // namespace

namespace {

// A dropped or quitting player's guide-bot is made again at the viewer, asleep, and every client at
// least at the join-objects step is told with a single-entry bundle.
TEST_F(JoinWorld, AGuideBotIsRecreatedAndAnnounced) {
    for (const char *name : {"GuideBot", "ChaffChunk", "GuideBotRed"})
        Def(OBJ_ROBOT, name, robotModel, -1, 0);
    objinfo_PlaceFixedEntries();
    // BuildLevel built the match ids before these three definitions existed, so they are built
    // again after the entries have been placed.
    multi_BuildMatchIds();
    AsServer();
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_OBJECTS);
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_LEVEL_OBJECTS);
    int old = Make(OBJ_ROBOT, 0, 2);
    ASSERT_GE(old, 0);
    GuideBotHandles[1] = Objects[old].handle;
    // The fixture has a single ship, so player 1 borrows player 0's object. That is why the new
    // bot's parent is checked against Objects[player].
    Players[1].object_index = static_cast<int16_t>(player);

    // Outside a game with guide-bots nothing happens.
    multi_RecreateGuideBot(1);
    EXPECT_EQ(GuideBotHandles[1], Objects[old].handle);
    Netgame->flags |= NF_ALLOW_GUIDEBOT;
    Outbox().clear();
    multi_RecreateGuideBot(1);
    // The old bot is only marked dead and keeps its slot for now, so the new one has to get a
    // different slot.
    EXPECT_TRUE(Objects[old].flags & OF_DEAD);
    EXPECT_TRUE(Objects[old].flags & OF_NOTIFY_DELETE);
    const Object *bot = object_FromHandle(GuideBotHandles[1]);
    ASSERT_NE(bot, nullptr);
    EXPECT_NE(object_Slot(bot), old);
    EXPECT_EQ(bot->type, OBJ_DORMANT);
    EXPECT_EQ(bot->saved_type, OBJ_ROBOT);
    EXPECT_EQ(bot->room, ViewerObject->room);
    EXPECT_EQ(bot->parent_handle, Objects[player].handle);
    // Slot 1 plays and slot 3 has its join objects: both hear of the new bot, of its sleep and of the
    // world state; slot 2, still before them, does not.
    ASSERT_EQ(Outbox().size(), 6u);
    EXPECT_EQ(CountType(Outbox(), 2), 2);  // ObjectCreate
    EXPECT_EQ(CountType(Outbox(), 78), 2); // ObjectDormant
    ASSERT_EQ(CountType(Outbox(), MP_WORLD_STATE), 2);
    // The length of 8 is the 3-byte header plus five bytes of body: the kind, player 1, the bot's
    // slot in two bytes with the low one first, and the end kind.
    const std::vector<uint8_t> want = {MP_WORLD_STATE,
                                       8,
                                       0,
                                       WS_GUIDEBOT,
                                       1,
                                       static_cast<uint8_t>(object_Slot(bot)),
                                       static_cast<uint8_t>(object_Slot(bot) >> 8),
                                       WS_END};
    // The index checks the order as well: both clients are told of the bot and its sleep before
    // the first bundle names its slot. If the messages were grouped by client, a dormant message
    // would stand here.
    EXPECT_EQ(Outbox()[4], want);
    // TearDown does not touch Netgame, so the flag has to be cleared here or it would stay set for
    // the tests that follow.
    Netgame->flags &= ~NF_ALLOW_GUIDEBOT;
}

} // namespace
