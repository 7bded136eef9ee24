#include <gtest/gtest.h>

#include <cmath>

#include "core/errors/error.h"
#include "core/math/vecmat.h"
#include "objects/fireball.h"

namespace {

TEST(FireballChoices, ExplosionsBySizeAndJaggedLines) {
    rnd_Seed(3);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(fireball_ExplosionForSize(15.01f), 4);
        int medium = fireball_ExplosionForSize(15.0f);
        EXPECT_TRUE(medium == 0 || medium == 2 || medium == 3) << medium;
        int building = fireball_RandomBuildingExplosion();
        EXPECT_TRUE(building == 0 || building == 5) << building;
    }
    Vector3 start{0, 0, 0}, end{10, 0, 0}, points[8];
    fireball_JaggedLinePoints(&start, &end, points, 2, 5, false);
    EXPECT_FLOAT_EQ(points[0].x, 0);
    EXPECT_FLOAT_EQ(points[1].x, 10) << "two points: the ends alone";
    fireball_JaggedLinePoints(&start, &end, points, 5, 1, true);
    for (int k = 1; k < 4; k++) {
        EXPECT_NEAR(points[k].x, 2.0f * k, 1e-4) << "a fifth apart on the spine, the last gap twice";
        EXPECT_LE(std::hypot(points[k].y, points[k].z), 1.0f + 1e-4);
    }
    EXPECT_FLOAT_EQ(points[4].x, 10);
}

} // namespace
