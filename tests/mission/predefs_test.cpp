/*
 * Calls script slots through the probe for lookups, mission bits, data files, rooms, objects,
 * markers, paths, object lists and attach points, and compares the answers from Run and the
 * buffers the slots fill. The tests set up global tables directly, then put valid and refused
 * calls side by side. Calls in one Run work on the same state in order, so a later call sees what
 * an earlier one changed. Several buffers start with a value that no accepted call would give, so
 * a refusal can be told from an answer. The path and marker tests clear their global entries
 * afterwards.
 */
#include <cmath>
#include <fstream>

#include "core/cfile/cfile.h"
#include "mission/mission.h"
#include "objects/marker.h"
#include "slotprobe.h"
#include "world/namedpath.h"

namespace {

TEST_F(ScriptSlotTest, LookupsAndMissionBitsGiveTheirFailureValueForBadArguments) {
    // Two triggers make index 1 the last valid one; it carries the name, room and face that the
    // calls ask for.
    trigger_count = 2;
    std::snprintf(Triggers[1].name, sizeof Triggers[1].name, "Exit");
    Triggers[1].room = 3;
    Triggers[1].face = 4;
    // The top bit marks a terrain cell and the rest is its number. 65535 is the highest one
    // accepted, so the second value tests the first number past the end.
    int cell = static_cast<int>(0x80000000u | 65535), bigCell = static_cast<int>(0x80000000u | 65536);
    EXPECT_EQ(Run({Slot(SLOT_CLASSIFY_ROOM, 1), Slot(SLOT_CLASSIFY_ROOM, 5), Slot(SLOT_CLASSIFY_ROOM, -1),
                   Slot(SLOT_CLASSIFY_ROOM, cell), Slot(SLOT_CLASSIFY_ROOM, bigCell),
                   Slot(SLOT_TRIGGER_ROOM, 1), Slot(SLOT_TRIGGER_FACE, 1), Slot(SLOT_TRIGGER_ROOM, 2),
                   Slot(SLOT_TRIGGER_FACE, -1), Slot(SLOT_LOOKUP_TRIGGER, 0, 0, "exit"),
                   Slot(SLOT_LOOKUP_TRIGGER, 0, 0, "none"), Slot(SLOT_LOOKUP_TRIGGER, 0, 0, nullptr),
                   Slot(SLOT_LOOKUP_OBJECT_TYPE, 0, 0, "Sentry"), Slot(SLOT_LOOKUP_PATH, 0, 0, nullptr)}),
              (std::vector<int>{2, 0, 0, 1, 0, 3, 4, -1, -1, 1, -1, -1, robotDef, -1}));

    std::vector<int> bits =
        Run({Slot(SLOT_SET_MISSION_BIT, 1, 1), Slot(SLOT_SET_MISSION_BIT, 32, 1),
             Slot(SLOT_SET_MISSION_BIT, 0, 1), Slot(SLOT_SET_MISSION_BIT, 33, 1),
             Slot(SLOT_GET_MISSION_BIT, 32), Slot(SLOT_GET_MISSION_BIT, 0), Slot(SLOT_GET_MISSION_BIT, 33),
             Slot(SLOT_SET_MISSION_BIT, 1, 0), Slot(SLOT_GET_MISSION_BIT, 1)});
    // Bits count from 1, so bit n is 1 << (n - 1) and bit 32 is 0x80000000; 0 and 33 fall outside.
    // Setting answers 0 whether it was accepted or not, so the reads and the flags word have to
    // show the difference.
    EXPECT_EQ(bits, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Current_mission.flags, 0x80000000u) << "only bit 32 is left set";
}

TEST_F(ScriptSlotTest, ScriptsOpenBareDataFilesForReadingOnly) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // slot opens it.
    std::ofstream(root + "/notes.txt") << "hello";
    ASSERT_TRUE(cfile_AddSearchDir(root.c_str(), nullptr));
    // Just the bare name with mode 0 opens. The absolute path names the same existing file, so its
    // refusal comes from the form of the name. The string built for it lives until the whole
    // expression ends, which covers the Run call.
    EXPECT_EQ(Run({Slot(SLOT_OPEN_DATA_FILE, 0, 0, "notes.txt"), Slot(SLOT_OPEN_DATA_FILE, 0, 1, "notes.txt"),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, "../notes.txt"),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, (root + "/notes.txt").c_str()),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, "scripts\\notes.txt"),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, nullptr), Slot(SLOT_OPEN_DATA_FILE, 0, 0, "missing.txt")}),
              (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
}

} // namespace

namespace {

TEST_F(ScriptAccessTest, RoomsAnswerOnlyForRoomsInUseAndFacesTheyHave) {
    struct Case {
        const char *what;
        int room, op, code, index;
        bool changes; // the value buffer is written (read) or the room changes (write)
    } cases[] = {
        {"flags", 1, 1, 0, 0, true},
        {"unused room", 5, 1, 0, 0, false},
        {"negative", -1, 1, 5, 0, false},
        {"faces", 2, 1, 5, 0, true},
        {"face texture", 2, 1, 6, 5, true},
        {"face past the end", 2, 1, 6, 6, false},
        {"negative face", 2, 1, 8, -1, false},
        {"portal face", 1, 1, 13, 1, true},
        {"portal past the end", 0, 1, 11, 1, false},
        {"damage", 3, 1, 16, 0, true},
        {"unknown code", 1, 1, 15, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An integer answer changes the bits of this float as well, so one comparison serves codes
        // of either kind.
        float value[3] = {-7, -7, -7};
        Run({Access(SLOT_ACCESS_ROOM, c.room, c.op, c.code, value, c.index)});
        EXPECT_EQ(value[0] != -7.0f, c.changes);
    }
    uint8_t used = 9;
    Run({Access(SLOT_ACCESS_ROOM, 5, 1, 2, &used)});
    EXPECT_EQ(used, 0) << "code 2 answers for an unused room too";
    // Code 14: a face's centre, or the room's for a face it does not have.
    Rooms[1].centre = Vector3{1, 2, 3};
    float centre[3], fallback[3];
    Run({Access(SLOT_ACCESS_ROOM, 1, 1, 14, centre, 0), Access(SLOT_ACCESS_ROOM, 1, 1, 14, fallback, 99)});
    EXPECT_FLOAT_EQ(centre[0], 100.0f) << "the -x face of room 1";
    EXPECT_FLOAT_EQ(centre[1], 50.0f);
    EXPECT_EQ(fallback[0], 1.0f);
    // Writes: bits, and a wind that is not finite.
    uint32_t bits = 0x100;
    float nan[3] = {NAN, 0, 0};
    uint32_t before = Rooms[1].flags;
    Run({Access(SLOT_ACCESS_ROOM, 1, 2, 0, &bits), Access(SLOT_ACCESS_ROOM, 1, 0, 1, nan),
         Access(SLOT_ACCESS_ROOM, 1, 0, 0, nullptr)});
    // Also shows that the null write was refused, since it came after the bits were set.
    EXPECT_EQ(Rooms[1].flags, before | 0x100);
    EXPECT_TRUE(std::isfinite(Rooms[1].wind.x));
}

TEST_F(ScriptAccessTest, ObjectsAnswerThroughTheirHandles) {
    int robot = Place(OBJ_ROBOT, 1, 1.0f, robotDef);
    ObjectHandle h = Objects[robot].handle;
    Object_info[robotDef].hit_points = 150;
    Objects[robot].name = mem_strdup("a name longer than the thirty-two bytes of the bound");
    int32_t type = 0;
    float full = 0, pos[3] = {};
    char name[64];
    std::memset(name, 'x', sizeof name);
    // Starts at 0 because the expected answer for a stale handle is 255.
    int32_t stale = 0;
    Run({Access(SLOT_ACCESS_OBJECT, h, 1, 1, &type), Access(SLOT_ACCESS_OBJECT, h, 1, 19, &full),
         Access(SLOT_ACCESS_OBJECT, h, 1, 3, pos), Access(SLOT_ACCESS_OBJECT, h, 1, 24, name),
         Access(SLOT_ACCESS_OBJECT, h + OBJECT_HANDLE_STEP, 1, 1, &stale)});
    EXPECT_EQ(type, OBJ_ROBOT);
    EXPECT_EQ(full, 150.0f);
    EXPECT_EQ(pos[0], 150.0f);
    EXPECT_EQ(std::strlen(name), static_cast<size_t>(H3_OBJECT_NAME - 1)) << "cut and terminated";
    EXPECT_EQ(name[H3_OBJECT_NAME], 'x') << "nothing written past the bound";
    EXPECT_EQ(stale, 255) << "type of an object that is gone";

    // Position writes stay in the room; non-finite ones and unknown rooms change nothing.
    float there[3] = {160, 40, 40}, bad[3] = {NAN, 0, 0};
    // Room 5 is not in use and cell 70000 lies past 65535, the highest cell number. These writes
    // follow the good one, so a position of 160 in room 1 afterwards means that they changed
    // nothing.
    int32_t unused = 5, cell = static_cast<int32_t>(0x80000000u | 70000);
    Run({Access(SLOT_ACCESS_OBJECT, h, 0, 3, there), Access(SLOT_ACCESS_OBJECT, h, 0, 3, bad),
         Access(SLOT_ACCESS_OBJECT, h, 0, 5, &unused), Access(SLOT_ACCESS_OBJECT, h, 0, 5, &cell),
         Access(SLOT_ACCESS_OBJECT, 0, 0, 3, there), Access(SLOT_ACCESS_OBJECT, h, 1, 6, nullptr)});
    EXPECT_EQ(Objects[robot].pos.x, 160.0f);
    EXPECT_EQ(Objects[robot].room, 1);
    EXPECT_TRUE(Objects[robot].flags & OF_MOVED);
}

TEST_F(ScriptAccessTest, AMarkersTextIsItsMessage) {
    // The last argument is the marker's id, 3, which is also the index of its message.
    int marker = Place(OBJ_MARKER, 1, 1.0f, 3);
    int robot = Place(OBJ_ROBOT, 1, 1.0f, robotDef);
    std::snprintf(MarkerMessages[3], MARKER_MESSAGE_LENGTH, "Reactor this way");
    char text[H3_MARKER_TEXT], none[H3_MARKER_TEXT];
    std::memset(none, 'x', sizeof none);
    Run({Access(SLOT_ACCESS_OBJECT, Objects[marker].handle, 1, 20, text),
         Access(SLOT_ACCESS_OBJECT, Objects[robot].handle, 1, 20, none)});
    EXPECT_STREQ(text, "Reactor this way");
    EXPECT_STREQ(none, "") << "only a marker has a text";
    MarkerMessages[3][0] = 0;
}

TEST_F(ScriptAccessTest, PathsGiveTheirNodesByTheSelector) {
    namedpath_ResetAll();
    NamedPath &p = NamedPaths[0];
    p.used = 1;
    p.node_count = 2;
    p.nodes = static_cast<PathNode *>(mem_malloc(2 * sizeof(PathNode)));
    std::memset(p.nodes, 0, 2 * sizeof(PathNode));
    p.nodes[1].position = Vector3{5, 6, 7};
    p.nodes[1].room = 2;
    std::snprintf(p.name, sizeof p.name, "Patrol");
    named_path_count = 1;
    int32_t count = 0, nodes = 0;
    char name[40] = {};
    ScriptPathNode node{}, past{};
    // Both refused reads share this buffer, so one check of 77 covers node 2 of a two-node path
    // and path 1.
    past.room = 77;
    Run({Access(SLOT_ACCESS_PATH, 0, 1, PATH_SEL_PATH_COUNT, &count),
         Access(SLOT_ACCESS_PATH, 0, 1, PATH_SEL_NODE_COUNT, &nodes),
         Access(SLOT_ACCESS_PATH, 0, 1, PATH_SEL_NAME, name),
         Access(SLOT_ACCESS_PATH, 0, 1, PATH_SEL_NODE_COUNT | PATH_SEL_POSITION | PATH_SEL_ROOM, &node, 1),
         Access(SLOT_ACCESS_PATH, 0, 1, PATH_SEL_ROOM, &past, 2),
         Access(SLOT_ACCESS_PATH, 1, 1, PATH_SEL_ROOM, &past, 0)});
    EXPECT_EQ(count, 1);
    EXPECT_EQ(nodes, 2);
    EXPECT_STREQ(name, "Patrol");
    EXPECT_EQ(node.position.y, 6.0f) << "node bits win over the count";
    EXPECT_EQ(node.room, 2);
    EXPECT_EQ(past.room, 77) << "a node past the end and a path not in use";
    ScriptPathNode bad{};
    bad.position.x = INFINITY;
    Run({Access(SLOT_ACCESS_PATH, 0, 0, PATH_SEL_POSITION, &bad, 1)});
    EXPECT_EQ(p.nodes[1].position.x, 5.0f);
    namedpath_ResetAll();
}

} // namespace

namespace {

class ScriptObjectSlotTest : public ScriptAccessTest {};

TEST_F(ScriptObjectSlotTest, ObjectListsAttachPointsAndEffectFlags) {
    int self = Place(OBJ_ROBOT, 0, 1.0f, robotDef);
    ObjectHandle h = Objects[self].handle;
    std::vector<int> crates;
    // Six crates: one in the caller's room 0, five elsewhere, the two in room 3 with id 1. The
    // full count and the count without the caller's room both exceed 4, so both lists stop at the
    // limit.
    for (int room : {0, 1, 1, 2, 3, 3})
        crates.push_back(Place(OBJ_CLUTTER, room, 1.0f, room == 3 ? 1 : 0));
    H3ObjectHandle found[4][8];
    std::memset(found, 0, sizeof found);
    EXPECT_EQ(Run({{1000, 0, SLOT_LIST_OBJECTS, h, OBJ_CLUTTER, -1, 0, found[0]},
                   {1000, 0, SLOT_LIST_OBJECTS, h, OBJ_CLUTTER, -1, 1, found[1]},
                   {1000, 0, SLOT_LIST_OBJECTS, h, OBJ_CLUTTER, 1, 0, found[2]},
                   {1000, 0, SLOT_LIST_OBJECTS, h, OBJ_ROBOT, -1, 0, found[3]},
                   {1000, 0, SLOT_LIST_OBJECTS, static_cast<int32_t>(h + OBJECT_HANDLE_STEP), OBJ_CLUTTER, -1,
                    0, found[3]}}),
              (std::vector<int>{4, 4, 2, 0, -1}))
        << "stopped at 4; without its own room; by id; never itself; a caller that is gone";
    EXPECT_EQ(found[1][0], Objects[crates[1]].handle) << "the first crate outside the caller's room";
    EXPECT_EQ(found[0][4], 0) << "nothing past the count";

    // Attach points of a model object; a point outside them or negative gives -1.
    Objects[self].flags |= OF_POLYGON_MODEL;
    Objects[self].rend.pm.model_num = static_cast<int16_t>(hullModel);
    // Keeps an array the object already has; two entries match the two attach points the hull
    // model is expected to report, and -1 marks a free one.
    if (!Objects[self].attach_children)
        Objects[self].attach_children = static_cast<int32_t *>(mem_malloc(2 * sizeof(int32_t)));
    Objects[self].attach_children[0] = -1;
    Objects[self].attach_children[1] = Objects[crates[0]].handle;
    // Index 2 is one past the last point. The crate is not made a model object here, so it answers
    // a count of 0.
    EXPECT_EQ(Run({Slot(SLOT_ATTACH_POINT_COUNT, h), Slot(SLOT_ATTACHED_CHILD, h, 1),
                   Slot(SLOT_ATTACHED_CHILD, h, 2), Slot(SLOT_ATTACHED_CHILD, h, -1),
                   Slot(SLOT_ATTACH_POINT_COUNT, Objects[crates[0]].handle)}),
              (std::vector<int>{2, Objects[crates[0]].handle, -1, -1, 0}));

    EXPECT_EQ(Run({Slot(SLOT_TEST_EFFECT_FLAGS, h, 0x8)}), (std::vector<int>{0})) << "no effect record";
}

} // namespace
