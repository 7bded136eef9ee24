// Corrupted object messages on a client (and marker requests on the server): a seeded loop of cut,
// renumbered, poisoned and scrambled copies of real messages. Each is refused or read; nothing crashes, and
// a message known to be bad creates, moves and removes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "net/objectlinks.h"
#include "net/objectstate.h"
#include "net/objectsync.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/player.h"
#include "serverworld.h"
#include "world/roomflags.h"

namespace {

// Where a message's fields lie: the server object numbers a client looks up, the floats it reads, and the
// least length it is read at.
struct Layout {
    // Byte offsets from the start of the message, whose byte 0 is the type. Each marks a 16-bit
    // number stored low byte first, the form put16 writes.
    std::vector<size_t> objects;
    std::vector<size_t> floats;
};
// Keyed by the type byte. Types 16, 112 and 113 have no entry because the loop renumbers them in
// branches of their own; with no floats listed, a poisoning round scrambles them instead.
const std::map<uint8_t, Layout> Layouts = {
    {2, {{6}, {13, 17, 21, 25, 29, 33}}}, // ObjectCreate: the parent (its own index may be any free one)
    {36, {{3}, {}}},
    {78, {{3}, {}}},
    {47, {{3, 5}, {7}}},
    {48, {{3, 5}, {7, 15}}},
    {51, {{3}, {5, 13, 17}}},
    {58, {{3}, {5, 11}}},
    {54, {{3}, {}}},
    {56, {{3}, {}}},
    {89, {{3}, {}}},
    {87, {{3, 6}, {}}},
    {90, {{3, 6}, {8}}},
    {88, {{3}, {}}},
};

class ReplicationFuzz : public ServerWorld {};

// Real messages are recorded from the server role, then the same process turns client and gets
// altered copies of them. When the alteration makes refusal certain, a snapshot of the world must
// be the same before and after delivery; otherwise surviving is enough.
TEST_F(ReplicationFuzz, CorruptedMessagesAreRefusedOrReadAndNeverCrash) {
    AsServer();
    for (int p = 0; p < Rooms[1].portal_count; p++)
        Rooms[1].portals[p].flags |= PORTALF_DRAWN;
    Object_info[robotDef].flags |= OIF_DESTROYABLE;
    // The roles are kept apart so that no send spoils a later one: doomed dies, gone is deleted
    // and orb goes dormant, while the sends after those use only robot, gunner, crate and box.
    int robot = Make(OBJ_ROBOT, robotDef, 1), gunner = Make(OBJ_ROBOT, robotDef, 2, {10, 0, 0}),
        doomed = Make(OBJ_ROBOT, robotDef, 2, {-10, 0, 0}), tower = Make(OBJ_BUILDING, buildingDef, 3),
        crate = Make(OBJ_CLUTTER, clutterDef, 1, {20, 0, 0}),
        box = Make(OBJ_CLUTTER, clutterDef, 1, {-20, 0, 0}), orb = Make(OBJ_POWERUP, powerupDef, 0),
        gone = Make(OBJ_CLUTTER, clutterDef, 0, {0, 20, 0});
    for (int s : {robot, gunner, doomed, tower, crate, box, orb, gone})
        multi_SendObject(&Objects[s], s == orb);
    multi_DropMarkerFor(CLIENT, "fuzz");
    object_MakeDormant(orb);
    multi_SendObjectDormant(&Objects[orb], true);
    multi_SendObjectDeleted(&Objects[gone], true);
    multi_SendObjectDamage(&Objects[robot], Objects[gunner].handle, 3, LASER);
    multi_SendObjectDeath(&Objects[doomed], Objects[gunner].handle, 20, DF_RING, 0.5f, 4242);
    uint8_t buffer[MULTI_SEND_BUFFER];
    // This pass only proves that both builders produce something. They share one buffer, so below
    // each message is built again and appended before the next build overwrites it.
    for (int n : {multi_BuildObjectAnimState(robot, buffer), multi_BuildObjectModelState(robot, buffer)})
        ASSERT_GT(n, 0);
    multi_AppendToPacketBuffer(CLIENT, buffer, multi_BuildObjectAnimState(robot, buffer));
    multi_AppendToPacketBuffer(CLIENT, buffer, multi_BuildObjectModelState(robot, buffer));
    multi_FlushPacketBuffer(CLIENT);
    multi_SendObjectSound(fireSound, robot, 1);
    multi_SendBatteryFire(fireSound, gunner);
    multi_SendObjectFireFlags(&Objects[gunner], 1, 0);
    multi_SendObjectAttach(&Objects[crate], 0, &Objects[box], 1, true);
    multi_SendObjectAttachRadius(&Objects[crate], 1, &Objects[box], 0.5f);
    multi_SendObjectDetach(&Objects[box]);
    int face = -1;
    // Stops at the first face of room 1 that belongs to a portal, since a found face ends the loop
    // condition.
    for (int f = 0; f < Rooms[1].face_count && face < 0; f++)
        if (Rooms[1].faces[f].portal >= 0) face = f;
    multi_SendBreakGlass(1, face);
    multi_SendRemoveSpecial(CLIENT, PSPECIAL_HEADLIGHT);

    Messages samples = AsFreshClient();
    for (int p = 0; p < Rooms[1].portal_count; p++)
        Rooms[1].portals[p].flags |= PORTALF_DRAWN;
    Object_info[robotDef].flags |= OIF_DESTROYABLE;
    Messages creates;
    // Creations go in first so that the object numbers in the other samples have twins. Without
    // them a cut or poisoned message could be refused merely for an unknown object, and the
    // intended check would go untested.
    for (const auto &m : samples)
        if (m[0] == 2) creates.push_back(m);
    Deliver(creates);
    int building = TwinOf(tower);
    ASSERT_GE(building, 0);
    // Built by hand because it carries the client's own object index, not a server number. Byte 1
    // holds the length, 11, and the index follows low byte first: 300 would be stored as 44, 1.
    samples.push_back({16, 11, 0, static_cast<uint8_t>(building), static_cast<uint8_t>(building >> 8), 0xFF,
                       0xFF, 10, 0, 1, 0});
    std::map<uint8_t, int> kinds;
    for (const auto &m : samples)
        kinds[m[0]]++;
    // The loop draws only from the samples, so a type that was never recorded would otherwise go
    // untested without notice.
    for (uint8_t type : {2, 16, 36, 47, 48, 51, 54, 56, 58, 78, 87, 88, 89, 90, 112, 113})
        EXPECT_GT(kinds[type], 0) << int{type};

    // An index with no twin and one past the maps; a local index that is no building.
    std::vector<int> unmapped;
    for (int i = 0; i < MULTI_OBJECT_MAP; i++)
        if (ServerObjectMap[i] == 0xFFFF) unmapped.push_back(i);
    ASSERT_FALSE(unmapped.empty());
    uint32_t seed = 1226;
    // Text that is no number makes strtoul return 0, so the run then uses seed 0 rather than the
    // default.
    if (const char *s = std::getenv("H3_TEST_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, and n must not be zero, hence the emptiness checks before its calls. The
    // standard fixes mt19937's output and no library distribution is used, so a seed repeats the
    // same draws everywhere.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Keeps only the low 16 bits, so a value meant to be out of range must fit or it could wrap to
    // a valid one. With pick(60000) adding at most 59999, the base may be up to 5536.
    auto put16 = [](std::vector<uint8_t> &m, size_t at, int v) {
        m[at] = static_cast<uint8_t>(v);
        m[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // All exponent bits are set, which in IEEE 754 means no finite number: two NaNs and two
    // infinities, one of each sign.
    const uint32_t poisons[] = {0x7FC00000u, 0xFFC00000u, 0x7F800000u, 0xFF800000u};
    int refusedChecks = 0;
    for (int round = 0; round < 4000; round++) {
        std::vector<uint8_t> m = samples[pick(samples.size())];
        uint8_t type = m[0];
        auto layout = Layouts.find(type);
        // 0 cuts, 1 renumbers, 2 poisons a float and 3 scrambles. A cut or poisoning that doesn't
        // suit the message falls through to scrambling.
        int kind = static_cast<int>(pick(4));
        bool bad = true;
        // An 11-byte message keeps 3 to 9 bytes, so at least two are lost; losing just one could
        // leave a creation readable. The length in the header is not adjusted.
        if (kind == 0 && m.size() > 4) {
            // Cut short of its last field (the creation's trailing flag byte may be missing).
            m.resize(3 + pick(m.size() - 4));
        } else if (kind == 1) {
            // Either the room lies past the last one, or the face lies past those of room 1, which
            // the sample names.
            if (type == 112) {
                if (pick(2))
                    put16(m, 3, highest_room + 1 + static_cast<int>(pick(60000)));
                else
                    put16(m, 5, Rooms[1].face_count + static_cast<int>(pick(60000)));
            } else if (type == 113) {
                uint32_t slot = MAX_NET_PLAYERS + static_cast<uint32_t>(rng() % 1000000);
                std::memcpy(&m[7], &slot, 4);
            } else if (type == 16) {
                // Either an index past the object array or the robot's twin, an object that exists
                // but is of the wrong type.
                put16(m, 3, pick(2) ? MAX_OBJECTS + static_cast<int>(pick(60000)) : TwinOf(robot));
            } else if (layout != Layouts.end() && !layout->second.objects.empty()) {
                // Only one number is replaced. In a type with two, such as 47, the other stays as
                // recorded, so each lookup is tried separately.
                size_t at = layout->second.objects[pick(layout->second.objects.size())];
                // Scrambled creations earlier in the loop may have given an index a twin: only one that
                // has none now is a bad number.
                unmapped.clear();
                for (int i = 0; i < MULTI_OBJECT_MAP; i++)
                    if (ServerObjectMap[i] == 0xFFFF) unmapped.push_back(i);
                // Half the draws take an index without a twin, if there is one. The others lie
                // past the map and reach at most 0xFFFD, short of 0xFFFF, the map's own mark for
                // no twin.
                int v = pick(2) && !unmapped.empty()
                            ? static_cast<int>(unmapped[pick(unmapped.size())])
                            : MULTI_OBJECT_MAP + static_cast<int>(pick(0xFFFE - MULTI_OBJECT_MAP));
                put16(m, at, v);
            } else {
                bad = false;
            }
        } else if (kind == 2 && layout != Layouts.end() && !layout->second.floats.empty()) {
            size_t at = layout->second.floats[pick(layout->second.floats.size())];
            // A sample that ends before this float is delivered unaltered and not judged.
            if (at + 4 <= m.size()) {
                std::memcpy(&m[at], &poisons[pick(4)], 4);
            } else {
                bad = false;
            }
        } else {
            // Scrambled: any outcome but a crash will do.
            bad = false;
            // Changes up to four bytes from offset 3 on, so the type survives and the message
            // still reaches its own reader.
            int flips = 1 + static_cast<int>(pick(4));
            for (int f = 0; f < flips && m.size() > 3; f++)
                m[3 + pick(m.size() - 3)] = static_cast<uint8_t>(rng());
        }
        // Taken anew each time, because earlier scrambled messages may rightly have changed the
        // world.
        auto before = bad ? Snapshot() : std::vector<uint32_t>{};
        Deliver(m);
        if (bad) {
            refusedChecks++;
            ASSERT_EQ(Snapshot(), before) << "round " << round << " type " << int{type} << " kind " << kind;
        }
    }
    // Guards against a loop that hardly checks anything: three of the four kinds can be bad, so
    // about 3000 of the 4000 rounds qualify before exceptions.
    EXPECT_GT(refusedChecks, 1000);
}

// Cut requests must leave the client's marker count alone; scrambled ones may be accepted, but
// must keep the stored texts terminated.
TEST_F(ReplicationFuzz, CorruptedMarkerRequestsNeverCrashTheServer) {
    AsServer();
    std::vector<uint8_t> request(MULTI_SEND_BUFFER);
    int count = 0;
    int at = multi_StartMessage(103, request.data(), count);
    MultiWriter w = multi_Writer(request.data(), MULTI_SEND_BUFFER, count);
    w.Byte(CLIENT);
    w.Text("a marker");
    multi_EndMessage(w.count, request.data(), at);
    // Trimmed to the written length, so that cuts and scrambled bytes fall inside the message and
    // not in unused buffer.
    request.resize(static_cast<size_t>(w.count));
    std::mt19937 rng(1226);
    for (int round = 0; round < 500; round++) {
        std::vector<uint8_t> m = request;
        bool cut = rng() % 2;
        if (cut) {
            // Keeps at least the three header bytes and always drops at least the last byte.
            m.resize(3 + rng() % (m.size() - 3));
        } else {
            for (int f = 0; f < 3; f++)
                m[3 + rng() % (m.size() - 3)] = static_cast<uint8_t>(rng());
        }
        int markers = Players[CLIENT].marker_count;
        multi_ProcessMessage(m.data(), static_cast<int>(m.size()), CLIENT);
        if (cut) {
            ASSERT_EQ(Players[CLIENT].marker_count, markers) << round;
        }
        // Checks each slot, used or not: a zero in the last place keeps any text from running past
        // its end.
        for (int i = 0; i < MAX_MARKER_MESSAGES; i++)
            ASSERT_EQ(MarkerMessages[i][MARKER_MESSAGE_LENGTH - 1], 0);
        object_RemoveDead();
    }
    // Some 250 requests arrive uncut, yet the count must settle at two.
    EXPECT_EQ(Players[CLIENT].marker_count, 2);
}

} // namespace
