// The sample ship handles as a fighter of the genre does: it reaches its top speed within about a second
// of full thrust and stops within about a second of letting go, and a turn stops soon after the keys do.
// It turns briskly, at least 120 degrees a second, leaning only a little into the turn. Measured through
// the physics step in frames of 20 ms.
#include <cmath>

#include "objects/physics.h"
#include "samplemission.h"

namespace {

class SampleHandling : public SampleMissionTest {
  protected:
    static constexpr float Frame = 0.02f;
    Object ship;
    float savedFrame = 0;

    void SetUp() override {
        SampleMissionTest::SetUp();
        // The lean follows the turn at its rate per frame.
        savedFrame = FrameDuration;
        FrameDuration = Frame;
        ASSERT_GE(Players[0].ship, 0);
        ship.type = OBJ_PLAYER;
        ship.phys = Ships[Players[0].ship].phys_info;
        mat_SetIdentity(&ship.orient);
    }
    void TearDown() override {
        FrameDuration = savedFrame;
        SampleMissionTest::TearDown();
    }
    // Seconds until the speed along z, under the force, crosses the mark (upward or downward).
    float SecondsUntil(float startSpeed, float force, float mark, bool upward) {
        Vector3 v{0, 0, startSpeed};
        for (int frame = 1; frame <= 500; frame++) {
            ship.phys.velocity = v;
            Vector3 f{0, 0, force}, d, e;
            physics_LinearStep(&ship, &ship.pos, &f, &v, &d, &e, Frame, 1);
            if (upward ? v.z >= mark : v.z <= mark) return frame * Frame;
        }
        return 1e9f;
    }
};

TEST_F(SampleHandling, FullSpeedWithinASecondAndStoppedWithinASecond) {
    ASSERT_GT(ship.phys.drag, 0);
    const float top = ship.phys.max_thrust / ship.phys.drag;
    EXPECT_GE(top, 30) << "units a second";
    EXPECT_LE(SecondsUntil(0, ship.phys.max_thrust, 0.9f * top, true), 1.5f);
    EXPECT_LE(SecondsUntil(top, 0, 0.1f * top, false), 1.2f);
    // A short tap of thrust no longer carries the ship on: 0.3 s of it, and 3 s later it stands.
    Vector3 v{0, 0, 0};
    for (int frame = 0; frame < 165; frame++) {
        ship.phys.velocity = v;
        Vector3 f{0, 0, frame < 15 ? ship.phys.max_thrust : 0}, d, e;
        physics_LinearStep(&ship, &ship.pos, &f, &v, &d, &e, Frame, 1);
    }
    EXPECT_LT(v.z, 0.01f * top);
}

TEST_F(SampleHandling, ATurnStopsWithinAThirdOfASecondOfLettingGo) {
    Vector3 torque{0, ship.phys.max_torque, 0}, w{0, 0, 0};
    int16_t bank = 0;
    Matrix3 orient = ship.orient;
    for (int frame = 0; frame < 100; frame++)
        physics_RotationStep(&ship, Frame, &orient, &torque, &w, &bank);
    const float full = w.y;
    EXPECT_GE(full * 360 / 65536, 120) << "degrees a second at full turn";
    // It leans into the turn without tipping the view over.
    const float lean = std::abs(static_cast<float>(bank)) * 360 / 65536;
    EXPECT_GT(lean, 0) << "degrees of bank at full turn";
    EXPECT_LE(lean, 15) << "degrees of bank at full turn";
    torque = Vector3{0, 0, 0};
    float stopped = 1e9f;
    for (int frame = 1; frame <= 100 && stopped > 1e8f; frame++) {
        physics_RotationStep(&ship, Frame, &orient, &torque, &w, &bank);
        if (w.y < 0.1f * full) stopped = frame * Frame;
    }
    EXPECT_LE(stopped, 0.3f);
}

} // namespace
