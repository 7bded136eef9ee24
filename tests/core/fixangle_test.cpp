#include "core/math/fixangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "core/errors/error.h"

namespace {
constexpr double kStep = 2 * 3.141592654 / 256;

class AngleTables : public ::testing::Test {
  protected:
    void SetUp() override { angle_InitTables(); }
};

// The tables as they are meant to be: built in double precision with the game's π, then stored.
float sinEntry(int i) {
    return static_cast<float>(std::sin(i * kStep));
}
int acosEntry(int j) {
    return static_cast<int>(std::acos(j / 256.0) * 0.15915494307111402 * 65536.0);
}
} // namespace

TEST_F(AngleTables, SineAndCosineReadTheTableAtWholeSteps) {
    for (int i = 0; i < 256; i++) {
        Angle16 a = static_cast<Angle16>(i << 8);
        ASSERT_EQ(angle_Sin(a), sinEntry(i)) << i;
        ASSERT_EQ(angle_Cos(a), sinEntry(i + 64)) << i;
    }
    EXPECT_EQ(angle_Sin(0x4000), 1.0f);
    EXPECT_EQ(angle_Cos(0), 1.0f);
    // With π as 3.141592654 the half-turn entry is a tiny negative number, not 0 and not sinf's.
    EXPECT_NEAR(angle_Cos(0x4000), 0.0, 1e-9);
    EXPECT_NE(angle_Sin(0x8000), 0.0f);
}

TEST_F(AngleTables, SineInterpolatesBetweenEntries) {
    EXPECT_EQ(angle_Sin(0x0080), sinEntry(1) * 0.5f);
    // The last step of the cosine reads past entry 319 without wrapping.
    float expect = sinEntry(319) + (sinEntry(320) - sinEntry(319)) * 255 * 0.00390625f;
    EXPECT_EQ(angle_Cos(0xFFFF), expect);
    float s = -1, c = -1;
    angle_SinCos(0x2000, &s, nullptr);
    angle_SinCos(0x2000, nullptr, &c);
    EXPECT_EQ(s, angle_Sin(0x2000));
    EXPECT_EQ(c, angle_Cos(0x2000));
}

TEST_F(AngleTables, InverseEdgeValues) {
    struct Case {
        const char *what;
        Angle16 got, want;
    } cases[] = {
        {"asin 0.5", angle_Asin(0.5f), 0x1555},
        {"asin -0.5", angle_Asin(-0.5f), 0xEAAB},
        {"asin 1", angle_Asin(1.0f), 0x4000},
        {"asin -1", angle_Asin(-1.0f), 0xC000},
        {"asin 7", angle_Asin(7.0f), 0x4000},
        {"asin 0", angle_Asin(0.0f), 0},
        {"acos 1", angle_Acos(1.0f), 0},
        {"acos -1", angle_Acos(-1.0f), 0x8000},
        {"acos 0", angle_Acos(0.0f), 0x3FFF},
        {"acos -0.5", angle_Acos(-0.5f), static_cast<Angle16>(0x8000 - angle_Acos(0.5f))},
        {"atan2 0,1", angle_Atan2(0, 1), 0x3FFF},
        {"atan2 0,-1", angle_Atan2(0, -1), 0xC001},
        {"atan2 0,0", angle_Atan2(0, 0), 0},
        {"atan2 -1,0", angle_Atan2(-1, 0), 0x8000},
        {"atan2 1,1", angle_Atan2(1, 1), 0x2000},
        {"atan2 1,0", angle_Atan2(1, 0), 0},
        {"atan2 -1,-1", angle_Atan2(-1, -1), static_cast<Angle16>(-angle_Atan2(-1, 1))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // A NaN or an infinity lands on an edge rather than in an integer conversion.
    EXPECT_EQ(angle_Asin(INFINITY), 0x4000);
    angle_Asin(NAN);
    angle_Acos(-INFINITY);
}

TEST_F(AngleTables, InverseInterpolationShiftsArithmetically) {
    // The arccosine falls, so its steps are negative and the shift rounds them down, not toward zero.
    int floorsDiffer = 0;
    for (int j = 1; j < 255; j += 7) {
        float x = (j + 0.5f) / 256.0f;
        int diff = acosEntry(j + 1) - acosEntry(j);
        int want = acosEntry(j) + ((diff * 128) >> 8);
        if ((diff * 128) % 256 != 0) floorsDiffer++;
        ASSERT_EQ(angle_Acos(x), want) << j;
        ASSERT_EQ(angle_Acos(-x), 0x8000 - want) << j;
    }
    EXPECT_GT(floorsDiffer, 0);
}

TEST_F(AngleTables, Atan2FollowsTheQuadrant) {
    for (int a = 0; a < 0x10000; a += 0x0400) {
        double rad = a * (2 * M_PI / 65536);
        Angle16 got = angle_Atan2(static_cast<float>(std::cos(rad)), static_cast<float>(std::sin(rad)));
        int err = static_cast<int16_t>(static_cast<Angle16>(got - a));
        ASSERT_LE(std::abs(err), 4) << std::hex << a;
    }
}

TEST(AngleInit, SeedsTheGeneratorWithTheTime) {
    long before = static_cast<long>(std::time(nullptr));
    angle_InitTables();
    int got[3] = {rnd_Next(), rnd_Next(), rnd_Next()};
    long after = static_cast<long>(std::time(nullptr));
    bool matched = false;
    for (long t = before; t <= after && !matched; t++) {
        rnd_Seed(static_cast<int>(t));
        matched = got[0] == rnd_Next() && got[1] == rnd_Next() && got[2] == rnd_Next();
    }
    EXPECT_TRUE(matched);
}
