// The game's force-feedback effects over the deterministic joystick, which records every effect
// created, changed and started; and the same hooks feeding the motion device on a pseudo-terminal.
#include "input_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/ddio/forcefeedback.h"
#include "core/ddio/serial.h"
#include "core/feedback/ffeffects.h"
#include "game/gameframe.h"
#include "game/init.h"
#include "core/math/vecmat.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "platform/ffbdevice.h"
#include "platform/serial.h"
#include "robots/weapon.h"

namespace {

// Joins a fake force-feedback stick with a ship and a weapon object for the hooks. Weapon id 3
// selects Weapons[3], a global entry that is blanked before and after each test, so a test sets
// only the recoil or flags it needs.
class FfEffects : public InputTest {
  protected:
    FakeFfDevice stick;
    Object ship, weapon;

    void SetUp() override {
        InputTest::SetUp();
        angle_InitTables();
        ffb_Reset();
        serialout_Reset();
        GameClock = 10.0f;
        mat_SetIdentity(&ship.orient);
        weapon.type = OBJ_WEAPON;
        weapon.id = 3;
        Weapons[3] = WeaponDef{};
    }
    void TearDown() override {
        serialout_Reset();
        ffb_Reset();
        Weapons[3] = WeaponDef{};
        InputTest::TearDown();
    }

    // The stick is attached before Start and ffb_Init, since the effects are created on it during
    // ffb_Init. Settings meant to be applied at creation have to be made before this call.
    void StartWithStick() {
        plat_AttachDevice(&stick, 0);
        Start();
        ffb_Init();
        ASSERT_TRUE(ffb_IsActive());
    }
    // Goes from slot to effect number to the stick's record. The slot must hold an effect: an
    // empty one gives -1, which is no valid index.
    const FakeEffectRecord &Effect(int slot) { return *stick.effects[ffb_SlotEffect(slot)]; }
};

TEST_F(FfEffects, InitCreatesTheSevenBuiltInEffectsAndAppliesTheSettings) {
    FfbAutoCenter = false;
    FfbGain = 0.5f;
    StartWithStick();
    ASSERT_EQ(stick.effects.size(), 7u);
    const int types[7] = {FORCE_CONSTANT, FORCE_SINE,   FORCE_CONSTANT, FORCE_CONSTANT,
                          FORCE_SQUARE,   FORCE_SQUARE, FORCE_SINE};
    // Microseconds, as in DirectInput: 100000 is a tenth of a second.
    const uint32_t durations[7] = {100000, 600000, 100000, 100000, 200000, 200000, 200000};
    for (int slot = 0; slot < 7; slot++) {
        EXPECT_EQ(ffb_SlotEffect(slot), slot);
        EXPECT_EQ(Effect(slot).type, types[slot]) << slot;
        EXPECT_EQ(Effect(slot).params.duration, durations[slot]) << slot;
        EXPECT_EQ(Effect(slot).params.gain, 10000u);
        EXPECT_EQ(Effect(slot).params.direction[0], 0);
        // Only slot 1 has an envelope; the others must leave the pointer null.
        EXPECT_EQ(Effect(slot).params.envelope != nullptr, slot == 1) << slot;
    }
    for (int slot : {7, 29, 30, -1})
        EXPECT_EQ(ffb_SlotEffect(slot), -1);
    // Puts the value together byte by byte, lowest first, because typeParams is a plain byte
    // array. Each field takes 4 bytes, so the period, the fourth one, starts at byte 12.
    auto u32 = [](const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); };
    // Periodic parameters: magnitude, offset, phase, period.
    EXPECT_EQ(u32(Effect(0).typeParams), 10000u);
    EXPECT_EQ(u32(Effect(1).typeParams), 10000u);
    EXPECT_EQ(u32(Effect(1).typeParams + 12), 200000u);
    EXPECT_EQ(u32(Effect(4).typeParams + 12), 50000u);
    EXPECT_EQ(u32(Effect(6).typeParams), 3333u);
    EXPECT_EQ(u32(Effect(6).typeParams + 12), 100000u);
    EXPECT_EQ(Effect(1).envelope.attackLevel, 5000u);
    EXPECT_EQ(Effect(1).envelope.fadeLevel, 1000u);
    EXPECT_EQ(Effect(1).envelope.fadeTime, 600000u);

    // The device counts gain up to 10000, so the setting 0.5 arrives as 5000.
    EXPECT_EQ(stick.gain, 5000u);
    EXPECT_EQ(stick.autoCenter, 0u);
    ffb_AutoCenterOn();
    EXPECT_TRUE(ffb_AutoCenterState());
    EXPECT_EQ(stick.autoCenter, 1u);
}

TEST_F(FfEffects, WithoutAForceDeviceSlotsStayEmptyAndSettingsHold) {
    stick.forceFeedback = false;
    plat_AttachDevice(&stick, 0);
    Start();
    ffb_Init();
    EXPECT_FALSE(ffb_IsActive());
    EXPECT_TRUE(stick.effects.empty());
    EXPECT_EQ(ffb_SlotEffect(0), -1);
    // With no force device neither switch takes effect: feedback stays enabled and auto-centre
    // stays off. The gain is still stored, limited to 0 to 1.
    ffb_Disable();
    EXPECT_TRUE(ffb_IsEnabled());
    ffb_AutoCenterOn();
    EXPECT_FALSE(ffb_AutoCenterState());
    struct Case {
        float in, stored;
    } gains[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}};
    for (const Case &c : gains) {
        ffb_SetGain(c.in);
        EXPECT_FLOAT_EQ(ffb_Gain(), c.stored) << c.in;
    }
    Vector3 d{0, 0, 1};
    // The hooks are called with no effect behind them; the test is that they return.
    ffb_OnWallCollision(&ship, 50, 0, 0, &d);
    ffb_OnDamage(1);
}

TEST_F(FfEffects, AProjectFileIsCopiedToTheCacheAndTheCopyRemovedAfterLoading) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directories.
    fs::path root = fs::temp_directory_path() / ("h3ffb" + std::to_string(getpid()));
    fs::create_directories(root / "data");
    fs::create_directories(root / "custom" / "cache");
    std::ofstream(root / "data" / "H3Force.ifr") << "project";
    cfile_ClearSearchDirs();
    ASSERT_TRUE(cfile_AddSearchDir((root / "data").c_str(), nullptr));
    // The cache directory is found below BaseDirectory, so this has to be set before ffb_Init runs
    // in StartWithStick.
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", root.c_str());
    // Without the effect library the project gives no effect: the built-in ones stand in.
    StartWithStick();
    EXPECT_EQ(stick.effects.size(), 7u);
    EXPECT_EQ(Effect(FFB_SHIP_SHAKE).type, FORCE_SINE);
    // Only the copy in the cache is removed; the project in the data directory must survive.
    EXPECT_FALSE(fs::exists(root / "custom" / "cache" / "H3Force.ifr"));
    EXPECT_TRUE(fs::exists(root / "data" / "H3Force.ifr"));
    cfile_ClearSearchDirs();
    BaseDirectory[0] = 0;
    fs::remove_all(root);
}

TEST_F(FfEffects, WallHitsStrengthAndDirection) {
    StartWithStick();
    struct Case {
        float force;
        Vector3 direction;
        bool plays;
        uint32_t gain;
        int32_t angle;
    } cases[] = {
        {19.9f, {0, 0, -1}, false, 0, 0},
        {20, {0, 0, -1}, true, 2500, 0},            // from ahead, negated: straight ahead
        {100, {-1, 0, 0.0001f}, true, 10000, 9000}, // 1.25 clamped; negated: just past a quarter turn
    };
    for (const Case &c : cases) {
        // Starts add up over the cases, so each case looks at the difference.
        int before = Effect(FFB_WALL_HIT).starts;
        ffb_OnWallCollision(&ship, c.force, 0, 0, &c.direction);
        EXPECT_EQ(Effect(FFB_WALL_HIT).starts - before, c.plays ? 1 : 0) << c.force;
        // A hit that does not play leaves the gain and angle of an earlier case in place, so there
        // is nothing to compare.
        if (!c.plays) continue;
        EXPECT_EQ(Effect(FFB_WALL_HIT).params.gain, c.gain) << c.force;
        EXPECT_EQ(Effect(FFB_WALL_HIT).params.direction[0], c.angle) << c.force;
    }
}

TEST_F(FfEffects, PushesOnTheLocalShipPlaySlotZeroByTheirForce) {
    StartWithStick();
    Object pushed;
    pushed.type = OBJ_PLAYER;
    // The id must be the local player's, because the effect is for pushes on the ship flown at
    // this stick.
    pushed.id = static_cast<uint16_t>(LocalPlayer);
    pushed.movement_type = MT_PHYSICS;
    pushed.phys.mass = 2;
    mat_SetIdentity(&pushed.orient);
    // A force of 2500 gives the full gain, and 1000 gives 1000 / 2500 of it, that is 4000.
    for (auto [force, gain] : {std::pair{2500.0f, 10000u}, {1000.0f, 4000u}}) {
        int before = Effect(0).starts;
        Vector3 f{force, 0, 0};
        physics_Push(&pushed, &f);
        EXPECT_EQ(Effect(0).starts - before, 1) << force;
        EXPECT_EQ(Effect(0).params.gain, gain) << force;
    }
    // Both pushes add to the velocity: (2500 + 1000) / 2 = 1750.
    EXPECT_FLOAT_EQ(pushed.phys.velocity.x, 1750) << "force over mass";
}

TEST_F(FfEffects, RecoilFromTheWeaponsRecoilForceUnclamped) {
    StartWithStick();
    ship.pos = {0, 0, 0};
    weapon.pos = {0, 0, 5};
    weapon.movement_type = MT_PHYSICS;
    // The gain is (recoil - 1000) / 4000 of 10000, and play starts at 1100: 100 / 4000 gives 250
    // and 4000 / 4000 gives 10000. Nothing limits it above that, so 9000 gives 20000.
    struct Case {
        float recoil;
        bool plays;
        uint32_t gain;
    } cases[] = {
        {1000, false, 0}, {1099, false, 0}, {1100, true, 250}, {5000, true, 10000}, {9000, true, 20000}};
    for (const Case &c : cases) {
        Weapons[3].recoil_force = c.recoil;
        int before = Effect(FFB_RECOIL).starts;
        ffb_OnWeaponFire(&ship, &weapon);
        EXPECT_EQ(Effect(FFB_RECOIL).starts - before, c.plays ? 1 : 0) << c.recoil;
        if (c.plays) {
            EXPECT_EQ(Effect(FFB_RECOIL).params.gain, c.gain) << c.recoil;
        }
    }
    // A weapon that does not move by physics gives no recoil.
    weapon.movement_type = MT_NONE;
    int before = Effect(FFB_RECOIL).starts;
    ffb_OnWeaponFire(&ship, &weapon);
    EXPECT_EQ(Effect(FFB_RECOIL).starts, before);
}

TEST_F(FfEffects, ObjectCollisionsPlayOnlyForMicrowaveWeapons) {
    StartWithStick();
    ffb_OnObjectCollision(&ship, &weapon, nullptr);
    EXPECT_EQ(Effect(FFB_MICROWAVE).starts, 0);
    // This flag is the only change between the two calls, so it alone decides whether the
    // collision plays.
    Weapons[3].flags = 0x80000;
    ffb_OnObjectCollision(&ship, &weapon, nullptr);
    EXPECT_EQ(Effect(FFB_MICROWAVE).starts, 1);
    EXPECT_EQ(Effect(FFB_MICROWAVE).params.gain, 10000u);
    weapon.id = 200; // beyond the weapon table
    ffb_OnObjectCollision(&ship, &weapon, nullptr);
    // The id has to be checked before the weapon's flags are looked up; the count stays at the one
    // start from before.
    EXPECT_EQ(Effect(FFB_MICROWAVE).starts, 1);
}

TEST_F(FfEffects, DamageShakesAtMostEveryFifthOfASecondUntilTheClockIsReset) {
    StartWithStick();
    struct Step {
        float clock;
        // At 5.1 only 0.1 s have passed since the last shake, so nothing plays; 5.3 is 0.3 s after
        // it and plays. At 1.0 the clock lies before the last shake, which counts as a reset and
        // plays at once.
        bool plays;
    } steps[] = {{5.0f, true}, {5.1f, false}, {5.3f, true}, {1.0f, true}, {1.1f, false}};
    for (const Step &s : steps) {
        GameClock = s.clock;
        int before = Effect(FFB_SHIP_SHAKE).starts;
        ffb_OnDamage(2.0f);
        EXPECT_EQ(Effect(FFB_SHIP_SHAKE).starts - before, s.plays ? 1 : 0) << s.clock;
    }
    EXPECT_EQ(Effect(FFB_SHIP_SHAKE).params.gain, 10000u);
}

TEST_F(FfEffects, PlayingChecksTheSlotAndChangesOnlyWhatIsGiven) {
    StartWithStick();
    float half = 0.5f;
    // Slots -1 and 30 lie outside the table, and 7 lies inside it but holds no effect; none of
    // them may start anything.
    ffb_PlayDirectional(-1, &half, nullptr);
    ffb_PlayDirectional(30, &half, nullptr);
    ffb_PlayDirectional(7, &half, nullptr);
    for (FakeEffectRecord *e : stick.effects)
        EXPECT_EQ(e->starts, 0);
    ffb_PlayDirectional(FFB_TEST, nullptr, nullptr);
    EXPECT_EQ(Effect(FFB_TEST).starts, 1);
    // With neither gain nor direction given, the effect is started with the parameters it already
    // has and no change is sent to the device.
    EXPECT_TRUE(Effect(FFB_TEST).setFlags.empty());
    ffb_PlayDirectional(FFB_TEST, &half, nullptr);
    EXPECT_EQ(Effect(FFB_TEST).setFlags.back(), uint32_t(PLAT_EP_GAIN));
    EXPECT_EQ(Effect(FFB_TEST).params.gain, 5000u);
    // Disabled: nothing plays.
    ffb_Disable();
    ffb_PlayDirectional(FFB_TEST, nullptr, nullptr);
    // Two starts came from the calls before the switch-off; the third call adds none.
    EXPECT_EQ(Effect(FFB_TEST).starts, 2);
}

TEST_F(FfEffects, SuspendReleasesAndResumeSetsUpAgainWithTheSettings) {
    StartWithStick();
    // Switched off before the suspend to show that the choice outlives the release and the new
    // set-up.
    ffb_Disable();
    ffb_Suspend();
    EXPECT_FALSE(ffb_IsActive());
    EXPECT_EQ(ffb_SlotEffect(0), -1);
    EXPECT_EQ(ddio_FfEffectCount(), 0);
    for (FakeEffectRecord *e : stick.effects)
        EXPECT_TRUE(e->released);
    ffb_Resume();
    EXPECT_TRUE(ffb_IsActive());
    EXPECT_EQ(ddio_FfEffectCount(), 7);
    EXPECT_EQ(ffb_SlotEffect(6), 6);
    EXPECT_FALSE(ffb_IsEnabled());

    // Resumed without a release in between: the device is told to go on, and the effects are made again.
    size_t commands = stick.commands.size();
    ffb_Resume();
    ASSERT_GT(stick.commands.size(), commands);
    EXPECT_EQ(stick.commands[commands], uint32_t(PLAT_FFCMD_CONTINUE));
    // Nothing was released in between, so 7 new effects join the 7 existing ones.
    EXPECT_EQ(ddio_FfEffectCount(), 14);

    // The release runs at exit.
    exit_RunHandlers();
    // Setting up feedback has also registered its release as an exit handler, which frees all 14
    // effects here.
    EXPECT_FALSE(ffb_IsActive());
    EXPECT_EQ(ddio_FfEffectCount(), 0);
}

TEST_F(FfEffects, WithForceFeedbackOffTheHooksStillFeedTheMotionDevice) {
    // A pseudo-terminal stands in for the serial port: port 1 opens its slave side and the test
    // reads the master side. Without O_NONBLOCK the read in hits would wait for ever once the data
    // ran out.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    plat_SerialSetDevice(1, ptsname(master));
    StartWithStick();
    ffb_Disable();
    ASSERT_TRUE(serialout_Open(1));
    // Counts the H bytes that have arrived and takes everything out of the terminal, so each call
    // sees only what the latest hook sent.
    auto hits = [master] {
        int count = 0;
        unsigned char b;
        while (read(master, &b, 1) == 1)
            count += b == 'H';
        return count;
    };
    Vector3 d{0, 0, 1};
    weapon.movement_type = MT_PHYSICS;
    weapon.pos = {0, 0, 5};
    // Recoil, flag and force are all high enough that each hook would play its effect with
    // feedback on, so the zero starts at the end come from ffb_Disable alone.
    Weapons[3].recoil_force = 2000;
    Weapons[3].flags = 0x80000;
    const std::function<void()> hooks[] = {
        [&] { ffb_OnWallCollision(&ship, 50, 0, 0, &d); },
        [&] { ffb_OnWeaponFire(&ship, &weapon); },
        [&] { ffb_OnObjectCollision(&ship, &weapon, nullptr); },
        [&] { ffb_OnDamage(0.5f); },
    };
    for (const auto &hook : hooks) {
        // A full second between hooks keeps the damage hook clear of its limit of one shake in a
        // fifth of a second.
        GameClock += 1.0f;
        hook();
        EXPECT_EQ(hits(), 1);
    }
    for (FakeEffectRecord *e : stick.effects)
        EXPECT_EQ(e->starts, 0);
    // Output is shut down while the terminal still exists; only then is the port unassigned and
    // the master closed.
    serialout_Reset();
    plat_SerialSetDevice(1, nullptr);
    close(master);
}

} // namespace
