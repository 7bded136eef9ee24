// Objects the server makes, removes and puts to sleep on the sample network level, and the players'
// markers: made on the server, replayed on a fresh load of the level as the client; and what the client
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "core/math/vecmat.h"
#include "net/objectsync.h"
#include "objects/damage.h"
#include "netlevel.h"

namespace {

// Both machines share one process and one Objects array, and the switch to the client reloads the
// level. What the server's objects looked like must therefore be copied out before AsFreshClient,
// and Expect holds that copy.
class ObjectSync : public NetLevel {
  protected:
    // What the client must end up with for one server object.
    struct Expect {
        int server;
        // The kind an object had before it went dormant; OBJ_NONE for one that is awake.
        int type, savedType, id, room;
        Vector3 pos, velocity;
        Matrix3 orient;
        bool timed;
        // The value life_left must have on the client. 255 stands for no lifetime, so
        // OF_USES_LIFETIME must then be clear.
        float life;
        // A server slot, not a handle. It is turned into the client's slot through TwinOf before
        // it is compared.
        int parentServer; // -1 none
        bool mapped;
    };
    // Copies the object in a slot by value, so the result outlives the reload. The life stays 0
    // here because the client gets a clamped whole number rather than the server's life_left; the
    // caller fills it in.
    static Expect Seen(int slot, int parentServer) {
        const Object &o = Objects[slot];
        return {slot,
                o.type,
                o.type == OBJ_DORMANT ? int{o.saved_type} : int{OBJ_NONE},
                o.id,
                o.room,
                o.pos,
                o.phys.velocity,
                o.orient,
                (o.flags & OF_USES_LIFETIME) != 0,
                0,
                parentServer,
                true};
    }
    // Reads a 16-bit field with its low byte first: 0xDB, 0x05 gives 0x05DB, which is 1499.
    static uint16_t Get16(const std::vector<uint8_t> &m, size_t at) {
        return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
    }
};

TEST_F(ObjectSync, EveryKindOfCreationArrivesAsTheServerMadeIt) {
    AsServer();
    Matrix3 turned;
    // A rotation about several axes, so that an orientation lost on the way cannot pass for the
    // identity.
    mat_FromAngles(&turned, 0x1000, 0x2000, 0x0800);
    // What the server makes while the level plays, beside the level's own objects.
    int robot = Make(OBJ_ROBOT, robotDef, REACTOR_HALL, {5, 0, 0});
    int orb = Make(OBJ_POWERUP, powerupDef, ENTRY_HALL, {0, 10, 0});
    // The crate hangs from the robot, so the robot has to be sent first: a creation whose parent
    // has no twin yet is dropped by the client.
    int crate = Make(OBJ_CLUTTER, clutterDef, STORE, {}, Objects[robot].handle);
    int lone = Make(OBJ_CLUTTER, clutterDef, STORE, {10, 0, 0});
    int sleeper = Make(OBJ_ROBOT, robotDef, CORRIDOR, {-20, 0, 0});
    int tower = Make(OBJ_BUILDING, buildingDef, REACTOR_HALL, {-30, 0, 0});
    int shot = Make(OBJ_WEAPON, LASER, ENTRY_HALL, {0, -10, 0}, Objects[player].handle);
    ASSERT_TRUE(robot >= 0 && orb >= 0 && crate >= 0 && lone >= 0 && sleeper >= 0 && tower >= 0 && shot >= 0);
    object_SetMatrix(&Objects[robot], &turned);
    Objects[robot].phys.velocity = {3.5f, -1, 0.25f};
    // Lifetimes: one far too long for the byte, one with a fraction, one that ran out.
    Objects[robot].flags |= OF_USES_LIFETIME;
    Objects[robot].life_left = 100000.0f;
    Objects[orb].flags |= OF_USES_LIFETIME;
    Objects[orb].life_left = 30.75f;
    Objects[lone].flags |= OF_USES_LIFETIME;
    Objects[lone].life_left = -1;
    // Its own parent: the client makes it with none.
    Objects[lone].parent_handle = Objects[lone].handle;
    // Put to sleep before it is sent, so its creation carries the dormant kind together with the
    // real one, which the client must keep in saved_type.
    object_MakeDormant(sleeper);
    for (int s : {robot, orb, crate, lone, sleeper, shot})
        multi_SendObject(&Objects[s]);
    multi_SendObject(&Objects[tower], false, true);
    // Dropping the marker sends its creation too. With the six objects of the loop and the tower
    // this makes the eight messages counted below.
    int marker = multi_DropMarkerFor(CLIENT, "over here");
    ASSERT_GE(marker, 0);

    // Sending marks the robot so that its removal will be announced. The weapon stays unmarked:
    // the client keeps no mapping for it, so a removal message could not name it.
    EXPECT_TRUE(Objects[robot].flags & OF_DIE_WITH_NOTICE);
    EXPECT_FALSE(Objects[shot].flags & OF_DIE_WITH_NOTICE);
    EXPECT_TRUE(Objects[tower].flags & 0x80000000u);
    std::vector<Expect> expected = {Seen(robot, -1),        Seen(orb, -1),     Seen(crate, robot),
                                    Seen(lone, -1),         Seen(sleeper, -1), Seen(tower, -1),
                                    Seen(marker, otherShip)};
    // In the order of expected: 100000 seconds is capped at 254, because 255 means no lifetime;
    // 30.75 loses its fraction; -1 becomes 0. The crate, sleeper, tower and marker have no
    // lifetime.
    float lives[] = {254, 30, 255, 0, 255, 255, 255};
    for (size_t i = 0; i < expected.size(); i++)
        expected[i].life = lives[i];
    Vector3 shotPos = Objects[shot].pos;
    auto created = sent.Messages(CLIENT);
    EXPECT_EQ(created.size(), 8u);
    for (const auto &m : created)
        EXPECT_EQ(m[0], 2);

    Messages toClient = AsFreshClient();
    MultiCreateCarriesFlags = true;
    Deliver(toClient);
    EXPECT_EQ(Leaves(), 0);
    for (const Expect &e : expected) {
        SCOPED_TRACE(e.server);
        int local = TwinOf(e.server);
        ASSERT_GE(local, 0);
        const Object &o = Objects[local];
        // The two maps must agree: TwinOf went from the server's slot to the local one, and this
        // goes back.
        EXPECT_EQ(LocalObjectMap[local], e.server);
        EXPECT_EQ(o.type, e.type);
        if (e.type == OBJ_DORMANT) {
            EXPECT_EQ(o.saved_type, e.savedType);
        }
        EXPECT_EQ(o.id, e.id);
        EXPECT_EQ(o.room, e.room);
        EXPECT_EQ(o.pos.x, e.pos.x);
        EXPECT_EQ(o.pos.y, e.pos.y);
        EXPECT_EQ(o.pos.z, e.pos.z);
        EXPECT_EQ(o.phys.velocity.x, e.velocity.x);
        EXPECT_EQ(o.phys.velocity.z, e.velocity.z);
        EXPECT_TRUE(o.flags & OF_SERVER_OBJECT);
        EXPECT_EQ((o.flags & OF_USES_LIFETIME) != 0, e.life != 255);
        if (e.life != 255) {
            EXPECT_EQ(o.life_left, e.life);
        }
        // Parents are compared by slot, since the same object may sit in different slots on the
        // two machines. The lone crate, which named itself, must come out without a parent.
        const Object *parent = object_FromHandle(o.parent_handle);
        if (e.parentServer < 0) {
            EXPECT_EQ(parent, nullptr);
        } else {
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(object_Slot(parent), TwinOf(e.parentServer));
        }
        // Powerups and dormant objects are left out of the orientation check. For the others two
        // axes are enough, as the third is perpendicular to both, and the tolerance allows for
        // rounding.
        if (e.type != OBJ_POWERUP && e.type != OBJ_DORMANT)
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR((&o.orient.r.x)[k], (&e.orient.r.x)[k], 1e-3f);
                EXPECT_NEAR((&o.orient.f.x)[k], (&e.orient.f.x)[k], 1e-3f);
            }
    }
    EXPECT_TRUE(Objects[TwinOf(tower)].flags & 0x80000000u);
    EXPECT_FALSE(Objects[TwinOf(robot)].flags & 0x80000000u);
    EXPECT_STREQ(MarkerMessages[Objects[TwinOf(marker)].id], "over here");
    // The marker hangs from this client's ship: it counts as one of ours.
    EXPECT_EQ(Players[CLIENT].marker_count, 1);
    // The weapon is made but never mapped nor marked as the server's.
    int weapon = -1;
    // The weapon has no entry in the maps, so it can only be found by its type. One was sent, so
    // the last match is the one.
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_WEAPON) weapon = i;
    ASSERT_GE(weapon, 0);
    EXPECT_EQ(Objects[weapon].pos.x, shotPos.x);
    EXPECT_FALSE(Objects[weapon].flags & OF_SERVER_OBJECT);
    EXPECT_EQ(LocalObjectMap[weapon], 0xFFFF);
    EXPECT_EQ(ServerObjectMap[shot], 0xFFFF);
    EXPECT_EQ(object_FromHandle(Objects[weapon].parent_handle), &Objects[player]);
}

// Three robots with three fates: the first stays asleep, the second is removed, and the third
// sleeps and wakes again. The third shows that the two state messages are applied in the order
// they were sent.
TEST_F(ObjectSync, RemovalAndSleepFollowTheServer) {
    AsServer();
    int a = Make(OBJ_ROBOT, robotDef, CORRIDOR), b = Make(OBJ_ROBOT, robotDef, REACTOR_HALL),
        c = Make(OBJ_ROBOT, robotDef, STORE);
    // The creations go first, because the later messages name objects by the server's index and do
    // nothing for an index without a twin.
    for (int s : {a, b, c})
        multi_SendObject(&Objects[s]);
    object_MakeDormant(a);
    multi_SendObjectDormant(&Objects[a], true);
    object_MakeDormant(c);
    multi_SendObjectDormant(&Objects[c], true);
    object_WakeDormant(c);
    multi_SendObjectDormant(&Objects[c], false);
    // The end of the object pass tells of removals, with the sound by the second notice flag.
    Objects[b].flags |= OF_DEAD | OF_NOTIFY_DELETE_ALT;
    // OF_DEAD only marks the robot. This pass takes it out and sends message 36, since sending the
    // robot earlier had marked it for a notice.
    object_RemoveDead();
    auto deleted = sent.Messages(CLIENT, 36);
    ASSERT_EQ(deleted.size(), 1u);
    // Three header bytes (the type and a 16-bit length), two for the index, one for the object's
    // kind and one for the sound.
    EXPECT_EQ(deleted[0].size(), 7u);
    EXPECT_EQ(Get16(deleted[0], 3), b);
    EXPECT_EQ(deleted[0][6], 1);

    Messages toClient = AsFreshClient();
    Deliver(toClient);
    int la = TwinOf(a), lc = TwinOf(c);
    ASSERT_GE(la, 0);
    ASSERT_GE(lc, 0);
    EXPECT_EQ(Objects[la].type, OBJ_DORMANT);
    EXPECT_EQ(Objects[lc].type, OBJ_ROBOT);
    EXPECT_EQ(TwinOf(b), -1);
    // The removal has already unmapped the robot, but its object still fills a slot with OF_DEAD
    // set, so it is looked for by its flags.
    int removed = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_ROBOT && (Objects[i].flags & OF_DEAD)) removed = i;
    ASSERT_GE(removed, 0);
    EXPECT_TRUE(Objects[removed].flags & OF_CLIENT_MAY_REMOVE);
    EXPECT_EQ(LocalObjectMap[removed], 0xFFFF);

    // Messages about indices without a twin change nothing.
    auto before = Snapshot();
    // The first delivery repeats the removal already applied, so the index it names has lost its
    // twin; the second names an index that had none.
    std::vector<uint8_t> gone = deleted[0];
    Deliver(gone);
    gone[3] = 0xDB; // 1499
    gone[4] = 0x05;
    Deliver(gone);
    std::vector<uint8_t> dormant = {78, 6, 0, 0xDB, 0x05, 1};
    Deliver(dormant);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Leaves(), 0);
}

// Only NetIsClient is switched here, so the same objects meet the client's checks. Leaves() is a
// running count: sending an object adds one, a sleep message for a real object is ignored, and one
// for a null object adds another.
TEST_F(ObjectSync, ClientsCannotSendOrRemoveWhatTheServerOwns) {
    AsServer();
    int a = Make(OBJ_ROBOT, robotDef, CORRIDOR);
    NetIsClient = true;
    multi_SendObject(&Objects[a]);
    EXPECT_EQ(Leaves(), 1);
    multi_SendObjectDormant(&Objects[a], true);
    EXPECT_EQ(Leaves(), 1);
    multi_SendObjectDormant(nullptr, true);
    EXPECT_EQ(Leaves(), 2);
    EXPECT_TRUE(sent.Messages(CLIENT).empty());
    // An ObjectDeleted naming a player's ship leaves the ship alone.
    std::vector<uint8_t> ship = {36, 7, 0, static_cast<uint8_t>(otherShip), 0, OBJ_PLAYER, 0};
    Deliver(ship);
    EXPECT_FALSE(Objects[otherShip].flags & OF_DEAD);
}

TEST_F(ObjectSync, APlayerKeepsTwoMarkersAndTheThirdTakesTheOldestsIndex) {
    // The client's first marker, asked for on its side and made by a fresh server.
    AsFreshClient();
    multi_SendDropMarker("first");
    Messages toServer = AsFreshServer();
    ASSERT_EQ(toServer.size(), 1u);
    // The clock moves on before each drop, so no two markers are made at the same time.
    GameClock += 1;
    DeliverFromClient(toServer);
    EXPECT_EQ(Players[CLIENT].marker_count, 1);
    EXPECT_STREQ(MarkerMessages[2], "first");
    // Builds the request by hand, because the slot it names and the real sender have to differ in
    // one case and the text has to be too long in another. The buffer starts at full size for the
    // writer, then shrinks to the bytes written.
    auto Drop = [](int slot, const std::string &text, int sender) {
        std::vector<uint8_t> m(MULTI_SEND_BUFFER);
        int count = 0;
        int at = multi_StartMessage(103, m.data(), count);
        MultiWriter w = multi_Writer(m.data(), MULTI_SEND_BUFFER, count);
        w.Byte(static_cast<uint8_t>(slot));
        w.Text(text.c_str());
        multi_EndMessage(w.count, m.data(), at);
        m.resize(static_cast<size_t>(w.count));
        multi_ProcessMessage(m.data(), w.count, sender);
    };
    // Dead markers are skipped: a replaced one keeps its slot until object_RemoveDead, and would
    // otherwise show its index twice.
    auto Markers = [&] {
        std::vector<int> ids;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_MARKER && !(Objects[i].flags & OF_DEAD)) ids.push_back(Objects[i].id);
        return ids;
    };
    // The rows build on each other, starting from the marker "first" with index 2. The first two
    // are refused. "second" takes index 3, and the third text replaces "first" under index 2, so
    // the list of living indices stays {2, 3}.
    const struct {
        int slot, sender;
        std::string text;
        std::vector<int> after;
    } drops[] = {
        {0, CLIENT, "not yours", {2}},                // another slot's request from this sender
        {CLIENT, CLIENT, std::string(100, 'x'), {2}}, // longer than the field
        {CLIENT, CLIENT, "second", {2, 3}},
        {CLIENT, CLIENT, "third, a long text that goes past the thirty-nine characters", {2, 3}},
    };
    for (const auto &d : drops) {
        GameClock += 1;
        Drop(d.slot, d.text, d.sender);
        std::vector<int> ids = Markers();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, d.after) << d.text;
    }
    EXPECT_EQ(Players[CLIENT].marker_count, 2);
    EXPECT_EQ(Players[0].marker_count, 0);
    // The 60 characters were cut to 39, while the text of 100 was refused outright.
    EXPECT_STREQ(MarkerMessages[2], "third, a long text that goes past the t");
    EXPECT_STREQ(MarkerMessages[3], "second");
    // The replaced marker goes at the end of the object pass, and the clients hear of it.
    object_RemoveDead();
    // Three creations for "first", "second" and "third", and one removal for the replaced "first".
    // The refused requests sent nothing.
    EXPECT_EQ(sent.Messages(CLIENT, 2).size(), 3u);
    EXPECT_EQ(sent.Messages(CLIENT, 36).size(), 1u);
    // The server's own player drops one without a message.
    multi_SendDropMarker("mine");
    EXPECT_EQ(Players[0].marker_count, 1);
    EXPECT_TRUE(sent.Messages(MULTI_TO_SERVER).empty());

    // The client counts its own markers as they come and go.
    Messages toClient = AsFreshClient();
    Deliver(toClient);
    // Three markers of its own arrived and one was removed, which leaves 2. The server player's
    // marker also arrives, yet the client does not count it for slot 0.
    EXPECT_EQ(Players[CLIENT].marker_count, 2);
    EXPECT_EQ(Players[0].marker_count, 0);
    EXPECT_STREQ(MarkerMessages[0], "mine");
}

TEST_F(ObjectSync, ACreationTheClientCannotTrustIsDropped) {
    AsServer();
    int robot = Make(OBJ_ROBOT, robotDef, REACTOR_HALL);
    int sleeper = Make(OBJ_ROBOT, robotDef, CORRIDOR);
    object_MakeDormant(sleeper);
    uint8_t bytes[MULTI_SEND_BUFFER];
    int n = multi_BuildObjectCreate(&Objects[robot], false, bytes);
    ASSERT_EQ(n, 50);
    // A well-formed message that every case copies and then spoils in one place. The offsets used
    // below are 4 for the index, 6 for the parent, 8 for the kind, 9 for the match id, 13 for the
    // position, 43 for the movement, 44 for the room and 48 for the drawing.
    std::vector<uint8_t> good(bytes, bytes + n);
    n = multi_BuildObjectCreate(&Objects[sleeper], false, bytes);
    std::vector<uint8_t> dormant(bytes, bytes + n);
    int robotSlot = robot;
    AsFreshClient();
    auto Set16 = [](std::vector<uint8_t> &m, size_t at, int v) {
        m[at] = static_cast<uint8_t>(v);
        m[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Takes the raw bits, so that a float field can be given a value that is not a number or is
    // infinite.
    auto Set32 = [](std::vector<uint8_t> &m, size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
    const struct {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> change;
        // A refusal comes in two grades. Broken indices, numbers or lengths just drop the message,
        // while an unknown match id, or a kind that disagrees with its definition, makes the
        // client leave the game. In the short case the header's length is changed as well, so it
        // agrees with the 40 bytes.
        bool made, leaves;
    } cases[] = {
        {"as sent", [](auto &) {}, true, false},
        {"an index past the maps", [&](auto &m) { Set16(m, 4, MULTI_OBJECT_MAP); }, false, false},
        {"a parent without a twin", [&](auto &m) { Set16(m, 6, 1400); }, false, false},
        {"a parent of a free slot", [&](auto &m) { Set16(m, 6, 0xFFFE); }, false, false},
        {"its own parent", [&](auto &m) { Set16(m, 6, robotSlot); }, true, false},
        {"an unknown match id", [&](auto &m) { Set32(m, 9, 0x1234567u); }, false, true},
        {"a kind its definition is not", [](auto &m) { m[8] = OBJ_CLUTTER; }, false, true},
        {"a kind no id names", [](auto &m) { m[8] = OBJ_CAMERA; }, false, false},
        {"a room not in the level", [&](auto &m) { Set16(m, 44, highest_room + 1); }, false, false},
        {"a position that is not a number", [&](auto &m) { Set32(m, 13, 0x7FC00000u); }, false, false},
        {"an infinite velocity", [&](auto &m) { Set32(m, 29, 0x7F800000u); }, false, false},
        {"cut short", [](auto &m) { m.resize(40), m[1] = 40; }, false, false},
        {"a movement and drawing it cannot have", [](auto &m) { m[43] = MT_MOUNTED, m[48] = RT_ROOM; }, true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the twins except those of the two ships, so that a twin found after the delivery
        // can only come from this case's message.
        for (uint16_t &m : ServerObjectMap)
            if (m != player && m != otherShip) m = 0xFFFF;
        std::vector<uint8_t> m = good;
        c.change(m);
        auto before = Snapshot();
        int leaves = Leaves();
        Deliver(m);
        EXPECT_EQ(Leaves() - leaves, c.leaves ? 1 : 0);
        int server = Get16(m, 4);
        // The range check comes first because one case sends MULTI_OBJECT_MAP itself, an index
        // just past the end of the map.
        bool made = server < MULTI_OBJECT_MAP && TwinOf(server) >= 0;
        EXPECT_EQ(made, c.made);
        if (!made) {
            EXPECT_EQ(Snapshot(), before);
        }
        if (made) {
            const Object &o = Objects[TwinOf(server)];
            EXPECT_EQ(o.parent_handle, OBJECT_HANDLE_NONE);
            EXPECT_NE(o.movement_type, MT_MOUNTED);
            EXPECT_NE(o.render_type, RT_ROOM);
            // Takes the twin away again so that the cases do not pile up objects.
            object_Remove(TwinOf(server));
        }
    }
    // A dormant object whose real kind is the dormant kind itself ends the game.
    dormant[13] = OBJ_DORMANT;
    int leaves = Leaves();
    Deliver(dormant);
    EXPECT_EQ(Leaves() - leaves, 1);
}

TEST_F(ObjectSync, ADeathChoiceDestroysOnlyABuildingAndCountsItOnce) {
    AsFreshClient();
    // The level's own: a pylon and a sentry of the reactor hall.
    int tower = InRoom(OBJ_BUILDING, REACTOR_HALL);
    int robot = InRoom(OBJ_ROBOT, REACTOR_HALL);
    ASSERT_GE(tower, 0);
    ASSERT_GE(robot, 0);
    // The message by hand: type 16, length 11, then the object and the killer as 16-bit indices
    // with the low byte first.
    auto Choice = [](int object, int killer) {
        return std::vector<uint8_t>{16,
                                    11,
                                    0,
                                    static_cast<uint8_t>(object),
                                    static_cast<uint8_t>(object >> 8),
                                    static_cast<uint8_t>(killer),
                                    static_cast<uint8_t>(killer >> 8),
                                    50,
                                    0,
                                    0x34,
                                    0x12};
    };
    // The count is the running total after each row. A robot, an object past the array and a
    // killer past the array leave it at 0. The tower then brings it to 1, and naming the tower
    // again keeps it at 1.
    const struct {
        int object, killer;
        int count;
    } cases[] = {
        {robot, 0xFFFF, 0}, {MAX_OBJECTS, 0xFFFF, 0}, {tower, MAX_OBJECTS, 0},
        {tower, player, 1}, {tower, 0xFFFF, 1},
    };
    for (const auto &c : cases) {
        Deliver(Choice(c.object, c.killer));
        EXPECT_EQ(MultiDestroyedBuildingCount, c.count) << c.object << " " << c.killer;
    }
    EXPECT_TRUE(Objects[tower].flags & (OF_DYING | OF_DEAD));
    EXPECT_FALSE(Objects[robot].flags & (OF_DYING | OF_DEAD));
    EXPECT_EQ(MultiDestroyedBuildings[tower], 1);
}

} // namespace
