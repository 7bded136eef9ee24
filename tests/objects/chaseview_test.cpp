#include <gtest/gtest.h>

#include <limits>

#include "objects/chaseview.h"
#include "objworld.h"

namespace {

class ChaseView : public ObjectWorld {
  protected:
    Object *ship = nullptr;
    void SetUp() override {
        ObjectWorld::SetUp();
        LocalPlayer = 0;
        int slot = Place(OBJ_PLAYER, 1, 4);
        Players[0].object_index = slot;
        ship = &Objects[slot];
        PlayerObject = ViewerObject = ship;
        ChaseViewOn = true;
        ChaseCamera = -1;
        FrameDuration = 0;
    }
    void TearDown() override {
        ChaseViewOn = false;
        ChaseCamera = -1;
        Players[0].object_index = -1;
        FrameDuration = 0;
        ObjectWorld::TearDown();
    }
    Object *Camera() { return object_FromHandle(ChaseCamera); }
    void Frame(float t) {
        FrameDuration = t;
        player_UpdateDeathCamera();
    }
};

TEST_F(ChaseView, AtRestTheCameraSitsBehindAndAbove) {
    Frame(0.02f);
    Object *camera = Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(ViewerObject, camera);
    Vector3 expect = ship->pos;
    expect.z -= 3 * ship->size;
    expect.y += 0.5f * ship->size;
    EXPECT_NEAR(camera->pos.x, expect.x, 1e-3);
    EXPECT_NEAR(camera->pos.y, expect.y, 1e-3);
    EXPECT_NEAR(camera->pos.z, expect.z, 1e-3);
    EXPECT_NEAR(camera->orient.f.z, 1, 1e-4);

    // Backed against the z = 0 wall the camera stops short of it.
    Vector3 nearWall{150, 50, 6};
    object_MoveTo(ship, &nearWall, 1, nullptr, 0);
    Frame(0.2f);
    Frame(0.2f);
    EXPECT_GT(camera->pos.z, 0.4f);
    EXPECT_LT(camera->pos.z, nearWall.z);

    // Off: the camera is flagged dead and forgotten.
    ChaseViewOn = false;
    Frame(0.02f);
    EXPECT_TRUE(camera->flags & OF_DEAD);
    EXPECT_EQ(ChaseCamera, -1);
}

TEST_F(ChaseView, SamplesAtFiveHundredASecond) {
    Frame(0);
    ASSERT_NE(Camera(), nullptr);
    EXPECT_EQ(chase_write_index, 50);
    EXPECT_EQ(chase_read_index, 0);
    Frame(0.002f);
    EXPECT_EQ(chase_write_index, 51) << "one sample";
    EXPECT_EQ(chase_read_index, 1);

    // A long frame in a new room: 25 samples between the old place and the new, the first 12 in the old room.
    Vector3 next = RoomCentre(2);
    object_MoveTo(ship, &next, 2, nullptr, 0);
    int first = chase_write_index;
    Frame(0.05f);
    EXPECT_EQ(chase_write_index, (first + 25) % CHASE_SAMPLES);
    for (int k = 0; k < 25; k++) {
        SCOPED_TRACE(k);
        const ChaseSample &s = ChaseSamples[(first + k) % CHASE_SAMPLES];
        EXPECT_EQ(s.room, k < 12 ? 1 : 2);
        EXPECT_NEAR(s.pos.x, RoomCentre(1).x + 100.0f * k / 25, 1e-3);
    }
    EXPECT_EQ(ChaseSamples[chase_write_index].room, 2) << "the last sample is the ship now";

    // A frame time that is not a number writes and reads nothing.
    int w = chase_write_index, r = chase_read_index;
    Frame(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(chase_write_index, w);
    EXPECT_EQ(chase_read_index, r);
}

TEST_F(ChaseView, ACameraThatCannotBeMadeTurnsTheSwitchOff) {
    ship->room = 5; // not a room in use: the camera cannot be linked there
    Frame(0.02f);
    ship->room = 1;
    EXPECT_FALSE(ChaseViewOn);
    EXPECT_EQ(ChaseCamera, -1);
    EXPECT_EQ(ViewerObject, ship);
}

TEST_F(ChaseView, RemovingTheCameraForgetsIt) {
    Frame(0.02f);
    ASSERT_NE(Camera(), nullptr);
    object_Remove(object_Slot(Camera()));
    EXPECT_EQ(ChaseCamera, -1);
    Frame(0.02f);
    EXPECT_NE(Camera(), nullptr) << "made again while the switch is on";
}

} // namespace
