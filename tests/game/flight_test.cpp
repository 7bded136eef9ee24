// The local ship's flight from the keys: the controls' record turned into thrust and turning by the object
// pass's flight control.
#include "core/controller_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/args.h"
#include "core/controls/controls.h"
#include "core/ddio/serial.h"
#include "core/feedback/ivibe.h"
#include "game/gameframe.h"
#include "frontend/pilot.h"
#include "game/appstart.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "mission/demofile.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/player.h"
#include "platform/serial.h"
#include "view/hud.h"

namespace {

class Flight : public ControllerTest {
  protected:
    Object ship;

    void SetUp() override {
        ControllerTest::SetUp();
        args_Reset();
        CurrentPilot = PilotProfile{};
        controls_Create();
        controls_Resume();
        KeyRampTime = 0;
        Advance(0);
        controls_Poll();
        // Only the local ship of a game played here flies from the keys.
        DedicatedServer = false;
        GameModeFlags = GM_NORMAL;
        DemoState = DEMO_NONE;
        GameRequest = GAMEREQ_NONE;
        HudMessageTyping = false;
        LocalPlayer = 0;
        player_ClearRecord(0);
        ship.type = OBJ_PLAYER;
        ship.id = 0;
        ship.movement_type = MT_PHYSICS;
        ship.control_type = CT_FLYING;
        ship.room = 1;
        ship.phys.max_thrust = 100;
        ship.phys.max_torque = 10;
        mat_SetIdentity(&ship.orient);
        // Facing +x: forward thrust must follow the ship's own axes.
        ship.orient.f = {1, 0, 0};
        ship.orient.r = {0, 0, -1};
        VestRecord = VestFrameRecord{};
        ViewShakeAmount = 0;
    }
    void TearDown() override {
        VestRecord = VestFrameRecord{};
        ViewShakeAmount = 0;
        PlayerObject = nullptr;
        controls_Destroy();
        args_Reset();
        player_ClearRecord(0);
        ControllerTest::TearDown();
    }
    void Frame(uint32_t ms) {
        Advance(ms);
        FrameDuration = float(ms) * 0.001f;
        object_PlayerFlightControl(&ship);
    }
};

TEST_F(Flight, TheForwardKeyThrustsAlongTheShipsNose) {
    Key(SDL_SCANCODE_A, true);
    Frame(50);
    EXPECT_GT(ship.phys.thrust.x, 0);
    EXPECT_NEAR(ship.phys.thrust.z, 0, 1e-4);
    EXPECT_TRUE(Players[0].flags & PF_THRUSTING);
    float indoor = ship.phys.thrust.x;

    // Outdoors the same key pushes 1.3 times as hard.
    ship.room = static_cast<int32_t>(0x80000000u | 5);
    Frame(50);
    EXPECT_NEAR(ship.phys.thrust.x, indoor * 1.3f, 1e-3);

    // A control mask without forward thrust leaves the ship coasting.
    Players[0].control_mask = ~0x1;
    Frame(50);
    EXPECT_EQ(ship.phys.thrust.x, 0);
    EXPECT_FALSE(Players[0].flags & PF_THRUSTING);
    Key(SDL_SCANCODE_A, false);
    Players[0].control_mask = -1;
    Frame(50);
    EXPECT_EQ(ship.phys.thrust.x, 0);
}

TEST_F(Flight, OnlyTheLocalShipFlies) {
    Key(SDL_SCANCODE_A, true);
    ship.id = 1;
    Frame(50);
    EXPECT_EQ(ship.phys.thrust.x, 0);
    Key(SDL_SCANCODE_A, false);
}

// The vest is told the controls as the ship may use them, with the ship's speed and the view's shake.
TEST_F(Flight, TheVestFeelsTheControlsTheShipIsAllowed) {
    PlayerObject = &ship;
    ship.phys.velocity = {3, 0, -2};
    ViewShakeAmount = 4;
    Key(SDL_SCANCODE_A, true);
    Frame(50);
    EXPECT_GT(VestRecord.controls[5], 0) << "forward thrust";
    EXPECT_EQ(VestRecord.controls[0], 0);
    EXPECT_EQ(VestRecord.velocity[0], 3);
    EXPECT_EQ(VestRecord.velocity[2], -2);
    EXPECT_EQ(VestRecord.shake, 4);
    Players[0].control_mask = ~0x1;
    Frame(50);
    EXPECT_EQ(VestRecord.controls[5], 0) << "held by the mask";
    // Another pilot's ship tells this machine's vest nothing.
    Players[0].control_mask = -1;
    VestRecord = VestFrameRecord{};
    ship.id = 1;
    Frame(50);
    EXPECT_EQ(VestRecord.controls[5], 0);
    EXPECT_EQ(VestRecord.velocity[0], 0);
    Key(SDL_SCANCODE_A, false);
}

TEST_F(Flight, TheMotionSeatFollowsTheControlsTheShipIsAllowed) {
    // A pseudo-terminal stands in for the seat's port: its master side reads what the game wrote.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    serialout_Reset();
    plat_SerialSetDevice(1, ptsname(master));
    ASSERT_TRUE(serialout_Open(1));
    auto sent = [master] {
        std::vector<int> bytes;
        unsigned char buffer[64];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        return bytes;
    };
    PlayerObject = &ship;
    Key(SDL_SCANCODE_RIGHT, true);
    GameClock = 10;
    Frame(50);
    std::vector<int> turning = sent();
    ASSERT_EQ(turning.size(), 3u);
    EXPECT_EQ(turning[0], 'P');
    EXPECT_GT(turning[1], 128) << "turning right";
    // A cinematic holds every control: the seat stays level although the key is held.
    Players[0].control_mask = 0;
    GameClock = 11;
    Frame(50);
    EXPECT_EQ(sent(), (std::vector<int>{'P', 128, 128}));
    // Only the viewer's own ship drives the seat.
    Players[0].control_mask = -1;
    PlayerObject = nullptr;
    GameClock = 12;
    Frame(50);
    EXPECT_TRUE(sent().empty());
    Key(SDL_SCANCODE_RIGHT, false);
    serialout_Reset();
    plat_SerialSetDevice(1, nullptr);
    close(master);
    GameClock = 0;
}

} // namespace
