// The AI record's stored form: where each field lies, that every field comes back, and that a damaged
// record is refused or harmless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "aiworld.h"

namespace {

// The top byte is cast to unsigned before its shift, because a byte of 0x80 or more promoted to
// int would be shifted into the sign bit.
uint32_t U32(const uint8_t *b, int at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const uint8_t *b, int at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void Put16(uint8_t *b, int at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *b, int at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The bits go through memcpy, since reading the integer through a float pointer would break the
// aliasing rules.
float F32(const uint8_t *b, int at) {
    uint32_t v = U32(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// A stored record with every byte drawn at random, then held inside the ranges a reader accepts and with
// its reserved bytes zero. Bytes below 0x40 keep every float finite.
std::vector<uint8_t> RandomStoredRecord(uint32_t seed) {
    // The generator's sequence is fixed by the standard, so a seed named in a failure message
    // rebuilds the same record.
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(AI_RECORD_BYTES);
    // The largest float these bytes can form is 0x3F3F3F3F, about 0.747.
    for (uint8_t &x : b)
        x = static_cast<uint8_t>(gen() % 0x40);
    auto zero = [&](int at, int n) { std::memset(&b[at], 0, n); };
    zero(2, 2);
    zero(161, 3);
    zero(3284, 12);
    zero(3328, 36);
    b[154] %= 5;
    b[156] %= 30;
    // 255 is accepted beside 0 to 29 and means that no animation comes next, so half of the
    // records carry it.
    b[157] = gen() % 2 ? 255 : b[157] % 30;
    b[159] %= 21;
    b[160] %= 21;
    // The route: two segments, a pooled one and a named path past a byte.
    const int r = 4;
    zero(r + 6, 2);
    Put16(&b[0], r + 4, 2);
    Put16(&b[0], r + 0, 1);
    // The subtraction wraps, so a draw of 0 stores 0xFFFFFFFF, which is slot -1; the other draws
    // give slots 0 to 9.
    Put32(&b[0], r + 12, gen() % 11 - 1);
    b[r + 16] = static_cast<uint8_t>(gen() % 50);
    // A path index is stored in two places. 299 is 256 + 43, so 43 goes here and the 1 goes into
    // the second segment's high part further down.
    b[r + 17] = static_cast<uint8_t>(299 & 0xFF);
    b[r + 21] = 1;
    b[r + 22] = 0;
    // All five segments get ordered node ranges, with the last node 0 to 8 past the first.
    // Segments 2 to 4 lie beyond the count and keep random source and flag bytes, which the reader
    // has to accept and the writer has to return.
    for (int s = 0; s < 5; s++) {
        Put16(&b[0], r + 26 + 2 * s, static_cast<uint16_t>(gen() % 40));
        Put16(&b[0], r + 36 + 2 * s, static_cast<uint16_t>(U16(&b[0], r + 26 + 2 * s) + gen() % 9));
        Put16(&b[0], r + 46 + 2 * s, 0);
    }
    // This must follow the loop, which clears the high part of every segment.
    Put16(&b[0], r + 46 + 2, 299 >> 8);
    // The current node sits on the last node of segment 1, the current segment, which is the
    // highest value still accepted.
    Put16(&b[0], r + 2, U16(&b[0], r + 36 + 2));
    for (int g = 0; g < AI_MAX_GOALS; g++) {
        int at = 164 + AI_GOAL_BYTES * g;
        zero(at + 6, 2);
        zero(at + 65, 3);
        zero(at + 281, 3);
        b[at + 64] %= 6;
        b[at + 280] %= 2;
        // The reserved bytes are cleared in all five conditions, whatever the condition count,
        // because the whole record is compared later.
        for (int k = 0; k < 5; k++) {
            int c = at + 68 + 24 * k;
            zero(c + 1, 3);
            zero(c + 20, 4);
        }
    }
    return b;
}

} // namespace

class AiRecordStore : public AiWorld {};

// Checks the writer against literal offsets. A round trip alone would not notice a field that
// moved in the reader and the writer together.
TEST_F(AiRecordStore, FieldsLieAtTheirOffsets) {
    AiRecord r;
    r.route.segment_count = 2;
    r.route.cur_segment = 1;
    // The node has to lie within segment 1's range, 2 to 5, or the read at the end of the test
    // would refuse the record.
    r.route.cur_node = 3;
    r.route.goal_number = 77;
    r.route.goal_slot = 4;
    r.route.source[0] = 7;
    r.route.dynamic[0] = 1;
    r.route.source[1] = 299;
    r.route.first_node[1] = 2;
    r.route.last_node[1] = 5;
    r.route.last_node[0] = 10;
    r.max_velocity = 12.5f;
    r.goals[0].type = GOAL_NAMED_PATH;
    r.goals[0].target = 299;
    r.goals[0].flags = 0x11223344;
    r.goals[0].unique = 4242;
    r.goals[0].in_use = 1;
    r.goals[9].type = GOAL_WANDER;
    r.target = 0x12345;
    r.flags = 0x8000100;
    r.event_mask = 0x01E30EB2;
    r.history[0].shields = 55.0f;
    r.awareness = 88.0f;
    uint8_t b[AI_RECORD_BYTES];
    // The fill makes a byte that the writer skips show up as 0xCD, even where zero is expected, as
    // in the record's last byte.
    std::memset(b, 0xCD, sizeof b);
    ai_WriteRecord(r, b);
    struct Golden {
        int at, width;
        uint32_t value;
    };
    // Path 299 appears as 43 at offset 21 and 1 at offset 52. Goal records are 284 bytes long, so
    // goal 9 starts at 164 + 9 * 284 = 2720.
    const Golden golden[] = {
        {4, 2, 1},
        {6, 2, 3},
        {8, 2, 2},
        {12, 4, 77},
        {16, 4, 4},
        {20, 1, 7},
        {21, 1, 299 & 0xFF},
        {25, 1, 1},
        {50, 2, 0},
        {52, 2, 299 >> 8},
        {164, 4, GOAL_NAMED_PATH},
        {164 + 36, 4, 299},
        {164 + 244, 4, 0x11223344},
        {164 + 252, 4, 4242},
        {164 + 280, 1, 1},
        {2720, 4, GOAL_WANDER},
        {3004, 4, 0x12345},
        {3088, 4, 0x8000100},
        {3092, 4, 0x01E30EB2},
        {3363, 1, 0},
    };
    for (const Golden &g : golden) {
        uint32_t v = g.width == 1 ? b[g.at] : g.width == 2 ? U16(b, g.at) : U32(b, g.at);
        EXPECT_EQ(v, g.value) << "offset " << g.at;
    }
    EXPECT_FLOAT_EQ(F32(b, 60), 12.5f);
    EXPECT_FLOAT_EQ(F32(b, 3168), 55.0f);
    EXPECT_FLOAT_EQ(F32(b, 3324), 88.0f);
    EXPECT_EQ(sizeof b, 3364u);

    AiRecord back;
    ASSERT_TRUE(ai_ReadRecord(&back, b));
    EXPECT_EQ(back.route.source[1], 299);
    EXPECT_EQ(back.route.source[0], 7);
    EXPECT_EQ(back.goals[0].target, 299);
}

// Compares bytes, not fields, so a field dropped by either side is reported by its offset. This
// works only because the reserved bytes of the stored record are zero, as the writer leaves them.
TEST_F(AiRecordStore, EveryFieldComesBack) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        std::vector<uint8_t> stored = RandomStoredRecord(seed);
        AiRecord r;
        ASSERT_TRUE(ai_ReadRecord(&r, stored.data())) << seed;
        uint8_t again[AI_RECORD_BYTES];
        ai_WriteRecord(r, again);
        for (int i = 0; i < AI_RECORD_BYTES; i++)
            ASSERT_EQ(again[i], stored[i]) << "seed " << seed << " offset " << i;
    }
}

TEST_F(AiRecordStore, RefusesIndicesOutOfRange) {
    struct Damage {
        const char *what;
        int at, width;
        uint32_t value;
    };
    const int g3 = 164 + 3 * AI_GOAL_BYTES;
    // Many values are the first one past their range, such as 5 where 0 to 4 is accepted. 0xFF
    // would pass as -1 if only an upper bound were checked on a signed byte. The named path's high
    // part of 2 joins the low byte 43 to make 555, and node 60 is beyond any last node the
    // generator can draw, at most 39 + 8 = 47.
    const Damage damages[] = {
        {"movement class", 154, 1, 5},
        {"animation state", 156, 1, 30},
        {"next animation state", 157, 1, 30},
        {"animation battery", 159, 1, 21},
        {"fire battery", 160, 1, 0xFE},
        {"condition count", g3 + 64, 1, 6},
        {"negative condition count", g3 + 64, 1, 0xFF},
        {"in-use byte", g3 + 280, 1, 2},
        {"segment count", 4 + 4, 2, 6},
        {"current segment", 4 + 0, 2, 2},
        {"goal slot", 4 + 12, 4, 10},
        {"goal slot below -1", 4 + 12, 4, 0xFFFFFFFE},
        {"dynamic source", 4 + 16, 1, 50},
        {"named path", 4 + 46 + 2, 2, 2},
        {"dynamic flag", 4 + 21, 1, 2},
        {"node past its segment", 4 + 2, 2, 60},
    };
    const std::vector<uint8_t> good = RandomStoredRecord(7);
    AiRecord r;
    // The undamaged record has to be accepted first, so that each refusal below is due to its one
    // damaged field.
    ASSERT_TRUE(ai_ReadRecord(&r, good.data()));
    for (const Damage &d : damages) {
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < d.width; i++)
            bad[d.at + i] = static_cast<uint8_t>(d.value >> (8 * i));
        AiRecord out;
        // A marker value that survives only if the reader finishes its checks before it writes to
        // the output.
        out.awareness = 42.0f;
        EXPECT_FALSE(ai_ReadRecord(&out, bad.data())) << d.what;
        EXPECT_EQ(out.awareness, 42.0f) << d.what << ": a refused record changes nothing";
    }
    // A named-path goal on path 300, and the same goal on path 299.
    std::vector<uint8_t> path = good;
    Put32(&path[0], g3, GOAL_NAMED_PATH);
    Put32(&path[0], g3 + 36, 300);
    EXPECT_FALSE(ai_ReadRecord(&r, path.data()));
    Put32(&path[0], g3 + 36, 299);
    EXPECT_TRUE(ai_ReadRecord(&r, path.data()));
}

// Bad floats are repaired and the record is still accepted, unlike bad indices, which refuse it.
// Awareness and fear start nonzero, so a zero read back comes from the repair.
TEST_F(AiRecordStore, FloatsThatAreNoNumberReadAsZero) {
    AiRecord r;
    r.awareness = 50;
    r.fear = 0.5f;
    uint8_t b[AI_RECORD_BYTES];
    ai_WriteRecord(r, b);
    float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::memcpy(&b[3324], &nan, 4);
    std::memcpy(&b[3140], &inf, 4);
    std::memcpy(&b[164 + 68 + 4], &nan, 4); // a float condition's value
    AiRecord back;
    ASSERT_TRUE(ai_ReadRecord(&back, b));
    EXPECT_EQ(back.awareness, 0.0f);
    EXPECT_EQ(back.fear, 0.0f);
    EXPECT_EQ(back.goals[0].conditions[0].fvalue, 0.0f);
}

// Damaged records either fail to read or give a record the AI can run on.
TEST_F(AiRecordStore, DamagedRecordsAreRefusedOrHarmless) {
    MakeGuideDefinition();
    Object *robot = Robot(1);
    ASSERT_NE(robot, nullptr);
    Object *other = Robot(2);
    ASSERT_NE(other, nullptr);
    std::mt19937 gen(1226);
    int read = 0;
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> b = RandomStoredRecord(round);
        int flips = 1 + gen() % 8;
        // The new bytes span 0 to 255, so they can produce the negative, huge and non-finite
        // values that the generator avoids.
        for (int i = 0; i < flips; i++)
            b[gen() % AI_RECORD_BYTES] = static_cast<uint8_t>(gen());
        AiRecord r;
        if (!ai_ReadRecord(&r, b.data())) continue;
        read++;
        // Point the target at a real object now and then.
        if (round % 3 == 0) r.target = gen() % 2 ? other->handle : Ship().handle;
        *robot->ai = r;
        // The damaged flags may have switched the AI off, so the bit is cleared before the calls.
        robot->ai->flags &= ~AIF_DISABLED;
        // The calls run on one record in turn, each on what the last one left. Only the AI record
        // is replaced between rounds, so the robot's position and orientation carry over too.
        ai_LookForTarget(robot);
        ai_ChooseTarget(robot);
        ai_TargetCloseRange(robot);
        ai_TrackNeighbours(robot);
        ai_NeighbourRadius(robot);
        ai_DeliverEvent(robot, AIE_FRAME_TICK, nullptr);
        ai_DeliverEvent(robot, AIE_OWN_SHOT_HIT, other);
        ai_DeliverEvent(robot, AIE_BUMPED, &Ship());
        ai_DeliverEvent(robot, AIE_GOAL_COMPLETE, nullptr);
        // Starts at -1 because a stored goal slot may hold that value.
        for (int slot = -1; slot < AI_MAX_GOALS; slot++)
            ai_OrientForGoal(robot, slot);
        Vector3 up{0, 1, 0};
        ai_TurnTowardDirection(robot, &up, robot->ai->max_turn_rate);
        ai_GoalUpkeep(robot);
        ai_Move(robot);
        ai_AimAndFire(robot);
        ai_AnimateAndTime(robot, FrameDuration);
        ai_UpdateRobot(robot);
        ai_SetUpRobot(robot, robot->ai->ai_class, robot->ai->behaviour, robot->ai->anim_class);
        EXPECT_TRUE(std::isfinite(robot->orient.f.x) && std::isfinite(robot->orient.u.y)) << round;
    }
    // Without this the test would pass if every record were refused and no AI code had run.
    EXPECT_GT(read, 0);
}
