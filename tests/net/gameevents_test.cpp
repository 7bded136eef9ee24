// The game events a network game raises outside the damage and kill paths reach the game-type module with
// the objects they are about: a ship's explosion, a shot fired, observing begun and ended.
#include <gtest/gtest.h>

#include <vector>

#include "net/gamedll.h"
#include "objects/player.h"
#include "playerworld.h"
#include "robots/launch.h"

namespace {

using namespace playertest;

// Hooks GameModuleEvents, drives an explosion, a laser shot and an observing session, then
// compares the recorded event numbers and object handles with an exact ordered list. The log is
// one static vector shared by the listener and the test, so the fixture empties it around each
// run.
struct Heard {
    int event;
    int subject, actor;
};
std::vector<Heard> &HeardEvents() {
    static std::vector<Heard> heard;
    return heard;
}
void Listen(int event, GameModuleEvent *e) {
    // 1296 passes the filter though the test expects none, so a stray one fails the size check.
    if (event == 1281 || event == 1296 || (event >= 1568 && event <= 1570))
        HeardEvents().push_back({event, e->me_handle, e->it_handle});
}

class GameEvents : public PlayerWorld {
  protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        HeardEvents().clear();
        // Hooked only after the base set-up, so events raised while the world is built are not
        // recorded.
        GameModuleEvents = Listen;
    }
    void TearDown() override {
        GameModuleEvents = nullptr;
        HeardEvents().clear();
        PlayerWorld::TearDown();
    }
    int Handle(int slot) const { return static_cast<int>(Objects[ships[slot]].handle); }
};

TEST_F(GameEvents, ExplosionShotAndObservingReachTheModuleWithTheirObjects) {
    player_ExplodeShip(&Objects[ships[CLIENT]], 1.0f);
    int shot = weapon_ShootFromGunPoint(&Objects[ships[0]], LASER, 0, false, false);
    ASSERT_GE(shot, 0);
    player_Observe(OTHER, 1, ships[CLIENT]);
    player_StopObserving(OTHER);
    // Same order as the calls above; the end of observing carries no second object, hence -1.
    const Heard expected[] = {
        {1281, Handle(CLIENT), Handle(CLIENT)},
        {1568, static_cast<int>(Objects[shot].handle), Handle(0)},
        {1569, Handle(OTHER), Handle(CLIENT)},
        {1570, Handle(OTHER), -1},
    };
    ASSERT_EQ(HeardEvents().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(expected[i].event);
        EXPECT_EQ(HeardEvents()[i].event, expected[i].event);
        EXPECT_EQ(HeardEvents()[i].subject, expected[i].subject);
        EXPECT_EQ(HeardEvents()[i].actor, expected[i].actor);
    }
}

} // namespace
