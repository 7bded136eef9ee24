// The robot slots called from the probe: goals, the AI record and goal fields by code, and bad values.
#include <cmath>
#include <cstring>

#include "robots/ai.h"
#include "slotprobe.h"
#include "world/boa.h"
#include "world/namedpath.h"

namespace {

constexpr int REC_GOALS = 164; // the goal slots in the stored record

// Puts one AI robot in room 1 and a path of three zeroed nodes in path slot 0. The tests write
// through the script slots and then look either at the live AI data or at its stored form, so a
// wrong field shows up even if reading and writing agree with each other.
class ScriptRobotTest : public ScriptAccessTest {
  protected:
    Object *robot = nullptr;
    ObjectHandle h = -1;
    void SetUp() override {
        ScriptAccessTest::SetUp();
        int def = WalkerDefinition(turretModel);
        ASSERT_GE(def, 0);
        Vector3 at = RoomCentre(1);
        int slot = object_New(OBJ_ROBOT, def, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(slot, 0);
        robot = &Objects[slot];
        // The tests follow robot->ai without checking it, so a robot without AI data has to stop
        // them here.
        ASSERT_TRUE(robot->ai && robot->control_type == CT_AI);
        h = robot->handle;
        namedpath_ResetAll();
        NamedPath &p = NamedPaths[0];
        p.used = 1;
        p.node_count = 3;
        p.nodes = static_cast<PathNode *>(mem_malloc(3 * sizeof(PathNode)));
        std::memset(p.nodes, 0, 3 * sizeof(PathNode));
        named_path_count = 1;
    }
    void TearDown() override {
        ai_EventRecorder = nullptr;
        namedpath_ResetAll();
        ScriptAccessTest::TearDown();
    }
    void AccessAi(int op, int code, void *value) {
        std::vector<SlotCall> c = {{SLOT_ACCESS_AI, Args({h, op, code}, {}, {value})}};
        Run(c);
    }
    // Serialises the live AI data afresh on each call, so a copy taken earlier does not follow
    // later writes. Comparing stored bytes ties the codes to the record's offsets and not to the
    // layout of the struct in memory.
    std::vector<uint8_t> Stored() const {
        std::vector<uint8_t> bytes(AI_RECORD_BYTES);
        ai_WriteRecord(*robot->ai, bytes.data());
        return bytes;
    }
    // Copies the bytes out, since a stored offset need not be aligned for T. There is no range
    // check: offset plus the size of T must stay within the buffer.
    template <typename T> static T At(const std::vector<uint8_t> &b, int offset) {
        T v;
        std::memcpy(&v, b.data() + offset, sizeof v);
        return v;
    }
};

// For each code in the table: write a value, find it at its offset in the stored record, then read
// it back through the same code. The second step catches two codes that are swapped in both
// directions, which a plain round trip would pass.
TEST_F(ScriptRobotTest, RecordCodesNameTheFieldsAtTheirStoredOffsets) {
    struct Field {
        int code, offset, width; // width 1 byte, 4 a float or word, 12 a vector
    } fields[] = {{0, 60, 4},     {1, 64, 4},    {2, 68, 4},    {3, 72, 4},     {4, 76, 4},    {5, 80, 4},
                  {6, 84, 4},     {7, 88, 4},    {8, 92, 4},    {9, 96, 4},     {10, 100, 4},  {11, 104, 4},
                  {12, 108, 4},   {13, 154, 1},  {14, 155, 1},  {15, 156, 1},   {16, 157, 1},  {17, 158, 1},
                  {18, 159, 1},   {20, 3008, 4}, {21, 3016, 4}, {22, 3032, 12}, {23, 3044, 4}, {24, 3048, 12},
                  {25, 3060, 4},  {26, 3068, 4}, {27, 3072, 4}, {28, 3076, 4},  {29, 3080, 4}, {30, 3096, 12},
                  {31, 3108, 12}, {32, 3120, 4}, {33, 3128, 4}, {34, 3132, 4},  {35, 3136, 4}, {36, 3248, 4},
                  {37, 3144, 4},  {38, 3252, 4}, {39, 3256, 4}, {40, 3260, 4},  {41, 3264, 4}, {42, 3268, 4},
                  {43, 3272, 4},  {44, 3276, 4}, {45, 3280, 4}, {46, 3140, 4},  {47, 3296, 4}, {48, 3300, 4},
                  {49, 3304, 4},  {50, 3324, 4}, {51, 3088, 4}, {52, 3084, 4},  {53, 3064, 4}};
    // The first float written for a code below ends in .25, so it cannot equal this clock and code
    // 25 does not count as a sighting made now.
    GameClock = 5.0f;
    for (const Field &f : fields) {
        SCOPED_TRACE(f.code);
        // Values depend on the code, so a write that lands in another code's field is noticed:
        // code 22 writes 23.25, code 13 the byte 14, code 51 the word 0x01000033.
        float v[3] = {1.25f + f.code, 2.5f, 3.75f};
        uint8_t byte = static_cast<uint8_t>(f.code + 1);
        uint32_t word = 0x01000000u + static_cast<uint32_t>(f.code);
        // The width picks the buffer, except that codes 51 to 53 have width 4 but hold integer
        // words, so they need the code as well.
        void *value = f.width == 1   ? static_cast<void *>(&byte)
                      : f.code >= 51 ? static_cast<void *>(&word)
                                     : v;
        AccessAi(0, f.code, value);
        std::vector<uint8_t> b = Stored();
        if (f.width == 1)
            EXPECT_EQ(b[static_cast<size_t>(f.offset)], byte);
        else if (f.code >= 51)
            EXPECT_EQ(At<uint32_t>(b, f.offset), word);
        else
            EXPECT_EQ(At<float>(b, f.offset), v[0]);
        if (f.width == 12) {
            EXPECT_EQ(At<float>(b, f.offset + 8), v[2]);
        }
        float back[3] = {};
        uint32_t backWord = 0;
        uint8_t backByte = 0;
        void *out = f.width == 1   ? static_cast<void *>(&backByte)
                    : f.code >= 51 ? static_cast<void *>(&backWord)
                                   : back;
        AccessAi(f.code >= 51 ? 1 : 7, f.code, out); // any operation but 0 reads, but for the flag words
        EXPECT_EQ(std::memcmp(out, value, f.width == 1 ? 1 : 4), 0);
    }
    std::vector<uint8_t> b = Stored();
    // Code 21 wrote 1.25 + 21 = 22.25 at 3016 and code 22 wrote 23.25 at 3032; both must also turn
    // up at a second offset that no code in the table names.
    EXPECT_EQ(At<float>(b, 3012), 22.25f) << "the seen distance sets the target distance";
    EXPECT_EQ(At<float>(b, 3020), 23.25f) << "and the seen direction the target direction";

    // The flag words take bits; the target goes through the target change.
    uint32_t bits = 0x10;
    int32_t target = -1;
    AccessAi(2, 51, &bits);
    AccessAi(3, 52, &bits);
    AccessAi(0, 19, &target);
    // 0x01000033 already contains 0x10, so op 2 must leave it as it is with the other bits kept.
    // Op 3 takes 0x10 out of 0x01000034, giving 0x01000024.
    EXPECT_EQ(robot->ai->flags, 0x01000033u | 0x10u);
    EXPECT_EQ(robot->ai->state_bits, 0x01000034u & ~0x10u);
    EXPECT_EQ(robot->ai->target, -1);
}

TEST_F(ScriptRobotTest, ASightingTimeOfNowTellsTheRobotItSawItsTarget) {
    // Static so that a lambda without captures can reach it; the assignment below resets it,
    // because a static is initialised once even if the test is repeated in one process.
    static int seen;
    seen = 0;
    ai_EventRecorder = [](Object *, int event, const void *) { seen += event == AIE_SAW_TARGET; };
    GameClock = 7.0f;
    float earlier = 6.5f, now = 7.0f;
    AccessAi(0, 25, &earlier);
    EXPECT_EQ(seen, 0);
    AccessAi(0, 25, &now);
    EXPECT_EQ(seen, 1);
    ai_EventRecorder = nullptr;
}

TEST_F(ScriptRobotTest, GoalCodesNameTheSlotFieldsAtTheirStoredOffsets) {
    int32_t record[4] = {-1};
    // Slot 4 is used throughout, so the offsets are checked away from the start of the goal array.
    // Two conditions are attached because the rows with c = 1 address the second one.
    ASSERT_EQ(ai_PlaceGoal(robot, GOAL_DODGE, record, 100, 1.0f, 0, -1, 0), 4);
    ai_AttachGoalCondition(robot, 4, 1, record, 0, 0);
    ai_AttachGoalCondition(robot, 4, 1, record, 0, 0);
    // c is the sub-index passed with the code. Condition offsets are written as that of condition
    // 0 plus 24, the size of one condition in the record: code 41 at condition 1 is 72 + 24 = 96.
    struct Field {
        int code, offset, width, c;
    } fields[] = {{0, 0, 4, 0},        {1, 5, 1, 0},        {2, 12, 4, 0},       {3, 16, 4, 0},
                  {4, 28, 4, 2},       {5, 36, 4, 0},       {9, 4, 1, 0},        {10, 40, 4, 0},
                  {11, 40, 12, 0},     {13, 52, 4, 0},      {14, 56, 4, 0},      {15, 60, 4, 0},
                  {22, 56, 1, 0},      {23, 57, 1, 0},      {24, 58, 1, 0},      {25, 59, 1, 0},
                  {26, 188, 4, 0},     {27, 192, 4, 0},     {28, 196, 4, 0},     {29, 200, 4, 0},
                  {30, 204, 4, 0},     {31, 208, 12, 0},    {32, 220, 4, 0},     {33, 224, 12, 0},
                  {34, 236, 4, 0},     {35, 240, 4, 0},     {36, 244, 4, 0},     {37, 256, 12, 0},
                  {38, 268, 12, 0},    {39, 64, 1, 0},      {40, 68 + 24, 1, 1}, {41, 72 + 24, 4, 1},
                  {46, 76 + 24, 4, 1}, {47, 80 + 24, 4, 1}, {48, 84 + 24, 4, 1}};
    for (const Field &f : fields) {
        SCOPED_TRACE(f.code);
        float v[3] = {1.5f + f.code, -2.0f, 8.0f};
        uint8_t byte = static_cast<uint8_t>(f.code == 39 ? 2 : f.code);
        void *value = f.width == 1 ? static_cast<void *>(&byte) : v;
        std::vector<SlotCall> calls = {{SLOT_ACCESS_AI_GOAL, Args({h, 4, 0, f.code, f.c}, {}, {value})}};
        Run(calls);
        std::vector<uint8_t> b = Stored();
        // The goal array starts at 164 and slot 4 follows four whole slots, so code 2 is expected
        // at 164 + 4 * AI_GOAL_BYTES + 12.
        int at = REC_GOALS + AI_GOAL_BYTES * 4 + f.offset;
        EXPECT_EQ(std::memcmp(b.data() + at, value, f.width == 1 ? 1 : 4), 0);
        if (f.width == 12) {
            EXPECT_EQ(At<float>(b, at + 8), 8.0f);
        }
    }
    // Codes on a slot not in use do nothing, but code 50 reads 0; bad slots and conditions do nothing.
    uint8_t inUse = 7, unusedInUse = 7;
    uint32_t type = 99, badCondition = 99;
    std::vector<SlotCall> calls = {
        {SLOT_ACCESS_AI_GOAL, Args({h, 4, 1, 50, 0}, {}, {&inUse})},
        {SLOT_ACCESS_AI_GOAL, Args({h, 5, 1, 50, 0}, {}, {&unusedInUse})},
        {SLOT_ACCESS_AI_GOAL, Args({h, 5, 1, 0, 0}, {}, {&type})},
        {SLOT_ACCESS_AI_GOAL, Args({h, 10, 1, 0, 0}, {}, {&type})},
        {SLOT_ACCESS_AI_GOAL, Args({h, -1, 1, 0, 0}, {}, {&type})},
        {SLOT_ACCESS_AI_GOAL, Args({h, 4, 1, 41, 5}, {}, {&badCondition})},
        {SLOT_ACCESS_AI_GOAL, Args({h, 4, 1, 41, -1}, {}, {&badCondition})},
        {SLOT_ACCESS_AI_GOAL, Args({h, 4, 2, 0, 0}, {}, {&type})}, // set bits on a plain field
        {SLOT_ACCESS_AI_GOAL, Args({h, 4, 0, 0, 0}, {}, {nullptr})},
    };
    Run(calls);
    EXPECT_EQ(inUse, 1);
    EXPECT_EQ(unusedInUse, 0);
    EXPECT_EQ(type, 99u);
    EXPECT_EQ(badCondition, 99u);
}

TEST_F(ScriptRobotTest, GoalsArePlacedByTypeAndRefusedForBadArguments) {
    float there[3] = {150, 50, 50}, nan[3] = {NAN, 0, 0};
    int32_t own[4] = {0, 1, 1, 2};
    std::vector<SlotCall> calls = {
        {SLOT_AI_PUSH_GOAL, Args({h, 0x4000, 1, -1, 0, 0, 2, 0, 1}, {1.0f})}, // last node 0: the path's last
        {SLOT_AI_PUSH_GOAL, Args({h, 0x4000, 2, -1, 0, 0, 1, 9, 1}, {1.0f})}, // a node past the end
        {SLOT_AI_PUSH_GOAL, Args({h, 0x123, 2, -1, 0, 5}, {1.0f})},           // an unknown type
        {SLOT_AI_PUSH_GOAL, Args({h, 0x400, 3, -1, 0, 1}, {1.0f}, {there})},  // a room and a point
        {SLOT_AI_PUSH_GOAL, Args({h, 0x400, 3, -1, 0, 1}, {1.0f}, {nan})},    // a point that is not finite
        {SLOT_AI_PUSH_GOAL, Args({h, 0x400, 3, -1, 0, 5}, {1.0f}, {there})},  // a room not in use
        {SLOT_AI_PUSH_GOAL, Args({h, 0x1000, 3, -1, 0}, {1.0f}, {nullptr})},  // no record
        {SLOT_AI_PUSH_GOAL, Args({h, 0x1000, 1, -1, 0}, {NAN}, {own})},       // a priority that is no number
        {SLOT_AI_PUSH_GOAL, Args({0, 0x40, 1, -1, 0}, {1.0f})},               // no object
        {SLOT_AI_GO_ALONG_PATH, Args({h, 0, 7, static_cast<int>(GF_ROUTE_BACKWARDS), 2})},
        {SLOT_AI_GO_ALONG_PATH, Args({h, -1, 7, 0, 2})},
        {SLOT_AI_GO_ALONG_PATH, Args({h, 1, 7, 0, 2})}, // a path not in use
        {SLOT_AI_CURRENT_GOAL, Args({h})},
        {SLOT_AI_CURRENT_GOAL, Args({0})},
    };
    // A goal that is placed answers its slot, so 1 and 3 come from the pushes and 2 from the path
    // walk; a refusal answers -1. The current goal is then 3, the highest of the three slots
    // filled here, and an object that is missing gives 255.
    EXPECT_EQ(Run(calls), (std::vector<int>{1, -1, -1, 3, -1, -1, -1, -1, -1, 2, -1, -1, 3, 255}));
    const AiGoal &path = robot->ai->goals[1];
    EXPECT_EQ(path.type, GOAL_NAMED_PATH);
    EXPECT_EQ(path.path_first, 1);
    EXPECT_EQ(path.path_last, 2) << "a last node of 0 walks to the end";
    const AiGoal &back = robot->ai->goals[2];
    EXPECT_EQ(back.path_current, 2) << "walking backwards starts at the last node";
    EXPECT_EQ(back.notify_id, 7);
    EXPECT_EQ(robot->ai->goals[3].target, 1);

    // Goal flags and values: unused slots stay, bad slots answer 0; dropping slots retires them.
    std::vector<SlotCall> more = {
        {SLOT_AI_GOAL_FLAGS, Args({h, 3, 0x100, 1})},
        {SLOT_AI_GOAL_FLAGS, Args({h, 6, 0x100, 1})},
        {SLOT_AI_GOAL_FLAGS, Args({h, 10, 0x100, 1})},
        {SLOT_AI_GOAL_VALUE, Args({h, 3}, {NAN})},
        {SLOT_AI_GOAL_VALUE, Args({h, 3}, {12.0f})},
        {SLOT_AI_DROP_GOAL, Args({h, 2})},
        {SLOT_AI_DROP_GOAL, Args({h, 10})},
        {SLOT_AI_ADD_GOAL_CONDITION, Args({h, 3, 1, 0, 0}, {}, {nullptr})},
        {SLOT_AI_ADD_GOAL_CONDITION, Args({h, 3, 1, 2, 3}, {}, {there})},
    };
    // The calls build on the goals placed above: the flag and the range go to slot 3, and dropping
    // slot 2 must leave slot 1 in place.
    std::vector<int> r = Run(more);
    EXPECT_EQ(r[0] & 0x100, 0x100);
    EXPECT_EQ(r[1], 0) << "an unused slot keeps its flags";
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[7], -1) << "no value";
    EXPECT_EQ(r[8], 0);
    EXPECT_EQ(robot->ai->goals[3].close_range, 12.0f);
    EXPECT_FALSE(robot->ai->goals[2].in_use);
    EXPECT_TRUE(robot->ai->goals[1].in_use);
    // The condition without a value must not take up a place, so the accepted one is still
    // condition 0.
    EXPECT_EQ(robot->ai->goals[3].conditions[0].param2, 3);
}

TEST_F(ScriptRobotTest, SearchesAndQueriesAnswerForMissingObjectsWithTheirFailureValues) {
    // The nearest-room search and the reach queries measure along the route tables, built as a level start
    // would.
    boa_RecomputeIfChanged();
    int crate = Place(OBJ_CLUTTER, 3, 1.0f, 0);
    ObjectHandle c = Objects[crate].handle;
    // Keeps the slot of h but changes the part above it, so the slot is occupied and the handle
    // still finds no object.
    ObjectHandle stale = h + OBJECT_HANDLE_STEP;
    // The start values differ from the expected answers, so 0 in none and -1 in noneRoom prove
    // that the query wrote its failure values.
    float pos[3] = {-1, -1, -1}, other[3] = {-1, -1, -1}, cell[3] = {}, none[3] = {9, 9, 9};
    int room = 77, otherRoom = 77, noneRoom = 77;
    Rooms[3].flags |= 0x01;
    std::vector<SlotCall> calls = {
        {SLOT_AI_QUERY, Args({h, -1}, {5.0f}, {pos, &room})},
        {SLOT_AI_QUERY, Args({h, c}, {5.0f}, {other, &otherRoom})},
        {SLOT_AI_QUERY, Args({c, h}, {5.0f}, {none, &noneRoom})}, // not AI-controlled
        {SLOT_RANDOM_POINT, Args({Cell(2, 1)}, {}, {cell})},
        {SLOT_AI_NEAREST_ROOM, Args({h})},
        {SLOT_AI_NEAREST_ROOM, Args({stale})},
        {SLOT_CAN_REACH_ROOM, Args({h, 3})},
        {SLOT_CAN_REACH_ROOM, Args({h, 5})},
        {SLOT_CAN_REACH_OBJECT, Args({h, c})},
        {SLOT_CAN_REACH_OBJECT, Args({h, stale})},
        {SLOT_AI_IS_ENEMY, Args({h, 0})},
        {SLOT_AI_SET_ENABLED, Args({stale, 1})},
        {SLOT_AI_SET_ENABLED, Args({h, 0})},
        {SLOT_PATH_DISTANCE, Args({h, stale})},
    };
    std::vector<int> r = Run(calls);
    EXPECT_EQ(room, 1);
    EXPECT_EQ(pos[0], 150.0f);
    EXPECT_EQ(otherRoom, 3) << "beside another object: that object's place";
    EXPECT_EQ(other[0], 350.0f);
    EXPECT_EQ(noneRoom, -1);
    EXPECT_EQ(none[0], 0.0f);
    // Cells are 16 wide, so the middle of column 2 is 2 * 16 + 8 = 40.
    EXPECT_EQ(cell[0], 2 * 16 + 8.0f);
    EXPECT_GE(cell[1], 15.0f);
    EXPECT_LE(cell[1], 35.0f);
    EXPECT_EQ(r[4], 3) << "the flagged room";
    EXPECT_EQ(r[5], -1);
    // Results 6 to 12: room 3 and the crate can be reached, the unused room 5 and the stale handle
    // cannot; no object is no enemy; enabling a stale handle gives -1 and disabling the robot
    // gives 0.
    EXPECT_EQ(std::vector<int>(r.begin() + 6, r.begin() + 13), (std::vector<int>{1, 0, 1, 0, 0, -1, 0}));
    EXPECT_TRUE(robot->ai->flags & AIF_DISABLED);
    EXPECT_EQ(r[13], 0);
}

TEST_F(ScriptRobotTest, GatherNearbyKeepsToTheBufferAndSkipsTheDead) {
    std::vector<int> crates;
    for (int i = 0; i < 3; i++)
        crates.push_back(Place(OBJ_CLUTTER, 1, 1.0f, 0));
    for (int s : crates)
        Objects[s].render_type = RT_POLYOBJ;
    // One crate of three is dead, so the first search finds the robot and two crates and leaves
    // the fourth entry at -5.
    Objects[crates[1]].flags |= OF_DEAD;
    H3ObjectHandle found[4] = {-5, -5, -5, -5};
    float at[3] = {150, 50, 50}, nan[3] = {0, NAN, 0};
    std::vector<SlotCall> calls = {
        {SLOT_GATHER_NEARBY, Args({1, 4, 0, 0, 1, 0}, {60.0f}, {at, found})},
        {SLOT_GATHER_NEARBY, Args({1, 1, 0, 0, 1, 0}, {60.0f}, {at, found})},
        {SLOT_GATHER_NEARBY, Args({1, -3, 0, 0, 1, 0}, {60.0f}, {at, found})},
        {SLOT_GATHER_NEARBY, Args({1, 4, 0, 0, 1, 0}, {60.0f}, {nan, found})},
        {SLOT_GATHER_NEARBY, Args({5, 4, 0, 0, 1, 0}, {60.0f}, {at, found})},
        {SLOT_GATHER_NEARBY, Args({1, 4, 0, 0, 1, 0}, {60.0f}, {at, nullptr})},
    };
    std::vector<int> r = Run(calls);
    EXPECT_EQ(r[0], 3) << "the robot and the live crates with a render type";
    EXPECT_LE(r[1], 1);
    // A negative limit, a centre with NaN, the unused room 5 and a missing buffer answer 0 in
    // turn.
    EXPECT_EQ(std::vector<int>(r.begin() + 2, r.end()), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(found[3], -5) << "nothing past what was found";
}

} // namespace
