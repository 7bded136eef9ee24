// The agent-library bridge, with a stand-in library built by the tests that records its calls and steers
// the player ships it finds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "aiworld.h"
#include "core/app/appshell.h"
#include "game/gameframe.h"
#include "game/init.h"
#include "platform/modules.h"
#include "robots/soar.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// What a test's tick hook found, read back after the tick.
struct HookResults {
    // One entry per callback, pushed in the order of the calls, so a test can compare the whole
    // list at once.
    std::vector<bool> answers;
    int steerTarget = -1;
    SoarControlRecord controls{};
} Results;

class SoarBridge : public AiWorld {
  protected:
    void *self = nullptr;
    void (*reset)() = nullptr;
    // The tests read index 0 as level starts, 1 as ticks, 2 as level ends and 3 as ships steered.
    int (*count)(int) = nullptr;
    int (*size)(int) = nullptr;
    // Shares its index with size: 0 is the terrain cells, 1 the rooms and 2 the objects.
    void *(*table)(int) = nullptr;
    // Hands out the table the bridge gave the library, so a test can also call it when no tick is
    // running.
    const SoarCallbackTable *(*callbacks)() = nullptr;
    void (*setHook)(void (*)(const SoarCallbackTable *)) = nullptr;

    void SetUp() override {
        AiWorld::SetUp();
        self = plat_ModuleOpen(H3_SOAR_DIR "/Soar.so");
        // A fatal failure here skips the test body but not TearDown, which is why that checks the
        // handle before closing it.
        ASSERT_NE(self, nullptr);
        auto sym = [&](const char *name) { return plat_ModuleSymbol(self, name); };
        reset = reinterpret_cast<void (*)()>(sym("soarstub_Reset"));
        count = reinterpret_cast<int (*)(int)>(sym("soarstub_Count"));
        size = reinterpret_cast<int (*)(int)>(sym("soarstub_Size"));
        table = reinterpret_cast<void *(*)(int)>(sym("soarstub_Table"));
        callbacks = reinterpret_cast<const SoarCallbackTable *(*)()>(sym("soarstub_Callbacks"));
        setHook = reinterpret_cast<void (*)(void (*)(const SoarCallbackTable *))>(sym("soarstub_SetHook"));
        reset();
        soar_Unload();
        plat_SetProgramDirectory(H3_SOAR_DIR);
        BaseDirectory[0] = 0;
        Results = HookResults{};
        Object &ship = Ship();
        ship.control_type = CT_SOAR;
        ship.movement_type = MT_PHYSICS;
        // Steering commands are fractions of these limits: a command of 0.5 against a thrust of 10
        // gives 5.
        ship.phys.max_thrust = 10.0f;
        ship.phys.max_torque = 2.0f;
        PlayerObject = &ship;
        GamePaused = false;
    }
    // The bridge lets go of the library before the test closes its own handle. A pause still on,
    // perhaps from a test that stopped halfway, is lifted so that it cannot reach the next one.
    void TearDown() override {
        soar_Unload();
        if (GamePaused) game_ResumeTime();
        plat_SetProgramDirectory(nullptr);
        BaseDirectory[0] = 0;
        if (self) plat_ModuleClose(self);
        PlayerObject = nullptr;
        AiWorld::TearDown();
    }
    // Runs one tick of the stand-in with a hook of the test's in place of its steering.
    void TickWith(void (*hook)(const SoarCallbackTable *)) {
        // The hook is a plain function pointer, so the lambdas passed in cannot capture; they
        // report through Results and take their inputs from globals or statics.
        setHook(hook);
        soar_Tick(0.05f);
        setHook(nullptr);
    }
};

TEST_F(SoarBridge, TheStandInSteersTheShipOfControlTypeFourteen) {
    Vector3 at = RoomCentre(1);
    at.x += 10;
    int other = object_New(OBJ_PLAYER, 1, 1, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(other, 0);
    // A second player ship with another control type: the library must pass it by, and its thrust
    // has to stay 0.
    Objects[other].control_type = CT_FLYING;
    Players[1].object_index = static_cast<int16_t>(other);

    soar_StartLevel();
    ASSERT_TRUE(SoarActive);
    EXPECT_EQ(count(0), 1);
    // The library gets the addresses of the live arrays and not copies, so the record sizes it is
    // told must match the structures exactly.
    EXPECT_EQ(table(0), static_cast<void *>(TerrainCells));
    EXPECT_EQ(table(2), static_cast<void *>(Objects));
    EXPECT_EQ(size(0), 20);
    EXPECT_EQ(size(1), static_cast<int>(sizeof(Room)));
    EXPECT_EQ(size(2), static_cast<int>(sizeof(Object)));

    int shots = Shots();
    soar_Tick(0.05f);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(3), 1) << "only the ship of control type 14";
    const Object &ship = Ship();
    EXPECT_FLOAT_EQ(ship.phys.thrust.x, 5.0f) << "half a right command";
    EXPECT_FLOAT_EQ(ship.phys.thrust.z, 10.0f) << "a whole forward command";
    EXPECT_FLOAT_EQ(ship.phys.torque.y, 0.5f);
    // At least two, because the primary may launch more than one shot at a time.
    EXPECT_GE(Shots(), shots + 2) << "the primary and a flare";
    EXPECT_FLOAT_EQ(Objects[other].phys.thrust.z, 0.0f);

    soar_EndLevel();
    EXPECT_EQ(count(2), 1);
    EXPECT_FALSE(SoarActive);
    soar_Tick(0.05f);
    EXPECT_EQ(count(1), 1) << "no ticks after the end";
}

TEST_F(SoarBridge, ControlsAndTheirRefusals) {
    soar_StartLevel();
    Object &ship = Ship();
    // Slot 13 on another control type changes nothing.
    ship.control_type = CT_FLYING;
    TickWith([](const SoarCallbackTable *t) {
        SoarControlRecord c{};
        c.move_forward = 1;
        Results.answers.push_back(t->ApplyControls(Players[0].object_index, &c));
    });
    EXPECT_EQ(Results.answers, std::vector<bool>{false});
    EXPECT_FLOAT_EQ(ship.phys.thrust.z, 0.0f);

    // A walking object gets its triggers and flares but no thrust.
    ship.control_type = CT_SOAR;
    ship.movement_type = MT_WALKING;
    // Drops the answers of the previous tick, so the list compared below holds only the next one.
    Results = HookResults{};
    int shots = Shots();
    TickWith([](const SoarCallbackTable *t) {
        SoarControlRecord c{};
        c.move_forward = 1;
        c.primary_fire = 1;
        c.primary_held = 0.05f;
        Results.answers.push_back(t->ApplyControls(Players[0].object_index, &c));
    });
    // The call still succeeds: only the thrust is left out for a walking object.
    EXPECT_EQ(Results.answers, std::vector<bool>{true});
    EXPECT_FLOAT_EQ(ship.phys.thrust.z, 0.0f);
    EXPECT_GT(Shots(), shots);

    // Hostile values: NaN commands count as 0, a huge flare count is cut to what one call may launch.
    ship.movement_type = MT_PHYSICS;
    Results = HookResults{};
    TickWith([](const SoarCallbackTable *t) {
        SoarControlRecord c{};
        c.move_forward = std::numeric_limits<float>::quiet_NaN();
        c.rotate_right = std::numeric_limits<float>::infinity();
        c.move_up = 1;
        // The largest 32-bit count would keep a simple launching loop busy for ages, so the cut is
        // what lets this tick end.
        c.flares = std::numeric_limits<int32_t>::max();
        Results.answers.push_back(t->ApplyControls(Players[0].object_index, &c));
        Results.answers.push_back(t->ApplyControls(Players[0].object_index, nullptr));
    });
    EXPECT_EQ(Results.answers, (std::vector<bool>{true, false}));
    EXPECT_FLOAT_EQ(ship.phys.thrust.z, 0.0f);
    // The good upward command gets its full 10, so one bad field does not throw away the rest of
    // the record.
    EXPECT_FLOAT_EQ(ship.phys.thrust.y, 10.0f);
    EXPECT_FLOAT_EQ(ship.phys.torque.x, 0.0f);
}

TEST_F(SoarBridge, CallbacksCheckTheirArguments) {
    // A free slot below the highest one in use.
    int freed = MakeRobot(2), robot = MakeRobot(2);
    ASSERT_GE(freed, 0);
    // The order matters: after its removal the lower slot lies under the highest index, so it is
    // in range but empty.
    ASSERT_GT(robot, freed);
    object_Remove(freed);
    // 0x400 is 1 << 10, the bit that GetObjectFlagBit10 must report as 1.
    Objects[robot].flags |= 0x400;
    soar_StartLevel();
    // Static because the hook below cannot capture locals.
    static int Robot, Free;
    Robot = robot;
    Free = freed;
    TickWith([](const SoarCallbackTable *t) {
        int highest = -1, v = 0;
        float f = 0;
        SoarVector a, b;
        uint8_t byte = 0;
        auto &r = Results.answers;
        // Has to come first, as the later call with highest + 1 needs the value it fills in.
        r.push_back(t->GetHighestObjectIndex(&highest));
        r.push_back(t->GetObjectSize(-1, &f));
        r.push_back(t->GetObjectSize(highest + 1, &f));
        r.push_back(t->GetObjectMass(Robot, &f));
        r.push_back(t->GetObjectShields(Robot, nullptr));
        r.push_back(t->GetObjectBounds(Robot, &a, &b));
        // An empty slot in range still answers with type 255, while the request for its id just
        // after is refused.
        r.push_back(t->GetObjectType(Free, &v) && v == 255);
        r.push_back(t->GetObjectId(Free, &v));
        // With the top bit set, a low part of 65536 is refused and 5 is accepted. The -1 after
        // them has all bits set and is refused too.
        r.push_back(t->FirstObjectInRoom(static_cast<int>(0x80000000u | 65536u), &v));
        r.push_back(t->FirstObjectInRoom(static_cast<int>(0x80000000u | 5u), &v));
        r.push_back(t->FirstObjectInRoom(-1, &v));
        r.push_back(t->DoorUnlocked(Robot, &v));
        r.push_back(t->DoorState(Robot, &v));
        r.push_back(t->GetObjectFlagBit10(Robot, &byte) && byte == 1);
        r.push_back(t->SelectWeaponKey(10));
        r.push_back(t->SelectWeaponKey(-1));
        r.push_back(t->GetPortalRoom(1, -1, &v));
        r.push_back(t->GetRoomPortalCount(100000, &v));
        // From another thread nothing is answered, also during a tick.
        bool other = true;
        // The flag starts as true, so the false expected at the end of the list really comes from
        // the call. The join makes sure it is written before it is read.
        std::thread([&] { other = t->GetHighestObjectIndex(&v); }).join();
        r.push_back(other);
    });
    EXPECT_EQ(Results.answers,
              (std::vector<bool>{true, false, false, true, false, true, true, false, false, true, false,
                                 false, false, true, false, false, false, false, false}));
    // Outside the library's own calls the table refuses.
    int v = 0;
    // The table pointer outlives the tick, but each call made now is refused, and a refused pause
    // must leave the game running.
    EXPECT_FALSE(callbacks()->GetHighestObjectIndex(&v));
    EXPECT_FALSE(callbacks()->PauseGame());
    EXPECT_FALSE(GamePaused);
}

TEST_F(SoarBridge, APauseHeldAtTheEndIsResumed) {
    soar_StartLevel();
    TickWith([](const SoarCallbackTable *t) { Results.answers.push_back(t->PauseGame()); });
    EXPECT_TRUE(GamePaused);
    // The library paused and never resumed, so ending the level has to do it.
    soar_EndLevel();
    EXPECT_FALSE(GamePaused) << "the library's pause does not outlive it";
    // A resume without a pause of its own leaves the game's pause alone.
    soar_StartLevel();
    game_SuspendTime();
    // This pause belongs to the game, so the library's resume must not lift it; the test does that
    // itself at the end.
    TickWith([](const SoarCallbackTable *t) { Results.answers.push_back(t->ResumeGame()); });
    EXPECT_TRUE(GamePaused);
    game_ResumeTime();
}

TEST_F(SoarBridge, OnlyAWholeLibraryBesideTheProgramIsLoaded) {
    // Mission content fills the data directory: a library there is never loaded.
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", H3_SOAR_DIR);
    plat_SetProgramDirectory(H3_TEST_SOURCE_DIR);
    soar_StartLevel();
    EXPECT_FALSE(soar_Loaded());
    EXPECT_FALSE(SoarActive);
    // Read through the fixture's own handle: the library in the data directory was not even
    // started.
    EXPECT_EQ(count(0), 0);
    soar_Unload();
    // One without its tick is closed.
    plat_SetProgramDirectory(H3_SOAR_NOTICK_DIR);
    soar_StartLevel();
    EXPECT_FALSE(soar_Loaded());
    EXPECT_FALSE(SoarActive);
    // With nothing loaded, a tick and a level end must simply do nothing.
    soar_Tick(0.05f);
    soar_EndLevel();
    soar_Unload();
    plat_SetProgramDirectory(H3_SOAR_DIR);
    soar_StartLevel();
    EXPECT_TRUE(soar_Loaded());
    // Exactly one start: neither of the two failed attempts reached this library.
    EXPECT_EQ(count(0), 1);
}

} // namespace
