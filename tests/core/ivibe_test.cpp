// The vest module, with a stand-in module built by the tests that keeps every record it is handed.
#include <gtest/gtest.h>

#include <cstring>

#include "core/controls/controls.h"
#include "game/gameframe.h"
#include "game/init.h"
#include "core/feedback/ivibe.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "core/errors/exithandlers.h"
#include "core/math/vecmat.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "platform/modules.h"
#include "restore.h"

namespace {

class Vest : public ::testing::Test {
  protected:
    // The test's own hold on the stand-in: the same instance the game loads, so its counters can be read.
    void *self = nullptr;
    void (*reset)(int) = nullptr;
    int (*count)(int) = nullptr;
    const unsigned char *(*record)(int) = nullptr;

    void SetUp() override {
        mem_StartHeap();
        exit_Reset();
        self = plat_ModuleOpen(H3_VEST_DIR "/ivibe_H3.so");
        ASSERT_NE(self, nullptr);
        reset = reinterpret_cast<void (*)(int)>(plat_ModuleSymbol(self, "vest_Reset"));
        count = reinterpret_cast<int (*)(int)>(plat_ModuleSymbol(self, "vest_Count"));
        record = reinterpret_cast<const unsigned char *(*)(int)>(plat_ModuleSymbol(self, "vest_Record"));
        reset(1);
        // The module stands beside the program, as the game finds it.
        plat_SetProgramDirectory(H3_VEST_DIR);
        BaseDirectory[0] = 0;
        VestRecord = VestFrameRecord{};
        FrameDuration = 0.025f;
        GameClock = 12.5f;
        GamePaused = false;
    }
    void TearDown() override {
        ivibe_Unload();
        exit_Reset();
        BaseDirectory[0] = 0;
        plat_SetProgramDirectory(nullptr);
        if (self) plat_ModuleClose(self);
    }

    int Records() { return count(2); }
    int Inits() { return count(0); }
    int Shutdowns() { return count(1); }
    template <typename T> T At(int index, int offset) {
        T v;
        std::memcpy(&v, record(index) + offset, sizeof v);
        return v;
    }
};

// Mission content fills the data directory: a module there is never loaded, only the program's own.
TEST_F(Vest, LoadsOnlyFromTheProgramsDirectory) {
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", H3_VEST_DIR);
    plat_SetProgramDirectory(H3_TEST_SOURCE_DIR);
    ivibe_Load(nullptr);
    EXPECT_FALSE(ivibe_Loaded());
    EXPECT_EQ(Inits(), 0);
    plat_SetProgramDirectory(H3_VEST_DIR);
    BaseDirectory[0] = 0;
    ivibe_Load(nullptr);
    EXPECT_TRUE(ivibe_Loaded());
    EXPECT_EQ(Inits(), 1);
}

TEST_F(Vest, WithoutTheModuleNotesFillTheRecordAndFramesDoNothing) {
    plat_SetProgramDirectory("/nonexistent");
    ivibe_Load(nullptr);
    EXPECT_FALSE(ivibe_Loaded());
    ivibe_NoteWeapon(7);
    Vector3 push{1, 2, 3};
    ivibe_AddForce(&push);
    ivibe_AddDamage(4.5f);
    ivibe_NoteHit();
    ivibe_NotePlayerEvent();
    ivibe_Frame(true);
    EXPECT_EQ(VestRecord.weapon_value, 7);
    EXPECT_EQ(VestRecord.flags, VEST_WEAPON | VEST_FORCE | VEST_DAMAGE | VEST_KILLED | VEST_RESET);
    EXPECT_FLOAT_EQ(VestRecord.force[2], 3);
    EXPECT_FLOAT_EQ(VestRecord.damage, 4.5f);
    // The frame did not run: no clock stored and nothing cleared.
    EXPECT_EQ(VestRecord.game_clock, 0);
    ivibe_NoteLevelEnd();
    EXPECT_EQ(Inits(), 0);
    EXPECT_EQ(Records(), 0);
}

TEST_F(Vest, AModuleThatRefusesToStartIsClosedAndNeverCalledAgain) {
    reset(0);
    ivibe_Load(nullptr);
    EXPECT_EQ(Inits(), 1);
    EXPECT_FALSE(ivibe_Loaded());
    ivibe_Frame(true);
    ivibe_NoteLevelEnd();
    exit_RunHandlers();
    EXPECT_EQ(Records(), 0);
    EXPECT_EQ(Shutdowns(), 0);
}

TEST_F(Vest, FourHandOversPerFrameWithTheFramesSumsThenTheLevelEnd) {
    int window, instance;
    {
        // A console shell needs no display; its window is the test's marker.
        Win32AppShell app("vest", APPFLAG_CONSOLE, &instance);
        app.Window = &window;
        ivibe_Load(&app);
        app.Window = nullptr;
    }
    ASSERT_TRUE(ivibe_Loaded());
    ASSERT_EQ(Inits(), 1);
    auto info = reinterpret_cast<void *(*)(int)>(plat_ModuleSymbol(self, "vest_InitInfo"));
    EXPECT_EQ(info(0), &window);
    EXPECT_EQ(info(1), &instance);
    ivibe_Frame(true);
    Vector3 a{1, 0, 0}, b{0, 2, 0};
    ivibe_AddForce(&a);
    ivibe_AddForce(&b);
    ivibe_AddDamage(3.0f);
    GamePaused = true;
    for (int i = 0; i < 3; i++)
        ivibe_Frame(false);
    ivibe_NoteLevelEnd();
    ASSERT_EQ(Records(), 5);
    EXPECT_EQ(At<int32_t>(0, 76), 0x40);
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(At<int32_t>(i, 76), (0x40 << i) | VEST_FORCE | VEST_DAMAGE) << i;
        EXPECT_EQ(At<float>(i, 60), 1.0f);
        EXPECT_EQ(At<float>(i, 64), 2.0f);
        EXPECT_EQ(At<float>(i, 68), 0.0f);
        EXPECT_EQ(At<float>(i, 72), 3.0f);
        EXPECT_EQ(At<int32_t>(i, 8), 1);
    }
    EXPECT_EQ(At<float>(0, 0), 0.025f);
    EXPECT_EQ(At<float>(0, 4), 12.5f);
    EXPECT_EQ(At<int32_t>(0, 8), 0);
    // The fifth hand-over carries the level end and no quarter bit.
    EXPECT_EQ(At<int32_t>(4, 76), VEST_LEVEL_END | VEST_FORCE | VEST_DAMAGE);

    // The next frame starts from zero.
    ivibe_Frame(true);
    ASSERT_EQ(Records(), 6);
    EXPECT_EQ(At<int32_t>(5, 76), 0x40);
    EXPECT_EQ(At<float>(5, 60), 0.0f);
    EXPECT_EQ(At<float>(5, 64), 0.0f);
    EXPECT_EQ(At<float>(5, 72), 0.0f);
}

TEST_F(Vest, ControlsVelocityShakeAndWeaponLandAtTheirOffsets) {
    ivibe_Load(nullptr);
    ASSERT_TRUE(ivibe_Loaded());
    Object ship;
    ship.phys.velocity = {4, 5, 6};
    {
        Restore keepPlayer(PlayerObject);
        PlayerObject = &ship;
        ViewShakeAmount = 9.5f;
        PlayerControls c{};
        c.pitch = 0.1f, c.heading = 0.2f, c.bank = 0.3f, c.vertical_slide = 0.4f, c.side_slide = 0.5f;
        c.forward_thrust = 0.6f, c.afterburner = 0.7f;
        ivibe_Frame(true);
        ivibe_NoteControls(&c);
        ivibe_NoteWeapon(42);
        ivibe_Frame(false);
    }
    ViewShakeAmount = 0;
    ASSERT_EQ(Records(), 2);
    const float controls[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 4, 5, 6, 9.5f};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(At<float>(1, 16 + 4 * i), controls[i]) << i;
    EXPECT_EQ(At<int32_t>(1, 12), 42);
    EXPECT_EQ(At<int32_t>(1, 76), 0x80 | VEST_WEAPON);
}

TEST_F(Vest, NoQuarterBitFromTheFifthHandOverOnAndShutDownAtExit) {
    ivibe_Load(nullptr);
    ASSERT_TRUE(ivibe_Loaded());
    ivibe_Frame(true);
    // A count that wrapped round would mark the 257th extra hand-over as a first one.
    for (int i = 0; i < 256; i++)
        ivibe_Frame(false);
    ASSERT_EQ(Records(), 257);
    // Only the first sixteen are kept by the stand-in; the last one is in the game's record.
    EXPECT_EQ(At<int32_t>(4, 76) & VEST_QUARTERS, 0);
    EXPECT_EQ(VestRecord.flags & VEST_QUARTERS, 0);
    exit_RunHandlers();
    EXPECT_EQ(Shutdowns(), 1);
    EXPECT_FALSE(ivibe_Loaded());
    ivibe_Frame(true);
    EXPECT_EQ(Records(), 257);
}

} // namespace
