/*
 * Checks the weather code by running its frames in a small object world and counting what they
 * leave behind. The fixture puts one ship outdoors as both player and viewer, clears the weather
 * globals and starts a fake sound system that records what is played. Tests then set rain, snow or
 * lightning, call weather_RunFrame, and look at the effect table, the flake count or the heard
 * sounds. The state is global, so the steps inside a test build on one another and their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "objects/viseffect.h"
#include "objects/weather.h"
#include <cstring>

#include "objworld.h"
#include "soundfake.h"
#include "world/terrainrender.h"

namespace {

class WeatherTest : public ObjectWorld {
  protected:
    Object *ship = nullptr;
    void SetUp() override {
        ObjectWorld::SetUp();
        weather_Reset();
        Weather = WeatherState{};
        SnowflakeCount = 0;
        GameClock = 20;
        FrameDuration = 0.05f;
        // The terrain was drawn this frame: effects are made over it.
        TerrainLastDrawTime = GameClock;
        // Place gives an index into Objects, so the ship pointer is taken from the table itself.
        ship = &Objects[Place(OBJ_PLAYER, Cell(100, 100), 4)];
        Vector3 p{1608, 60, 1608};
        object_MoveTo(ship, &p, Cell(100, 100), nullptr, 0);
        ship->movement_type = MT_PHYSICS;
        PlayerObject = ViewerObject = ship;
        sound_ClearTables();
        std::strcpy(Sounds[sound_TakeSoundSlot()].name, "ThunderA");
        std::strcpy(Sounds[sound_TakeSoundSlot()].name, "ThunderB");
        sound.Start();
    }
    void TearDown() override {
        Weather = WeatherState{};
        SnowflakeCount = 0;
        GameClock = 0;
        FrameDuration = 0;
        // Undoes SetUp in reverse: the sound stops before the tables it was started on are
        // cleared, and the base world goes last.
        sound.Stop();
        sound_ClearTables();
        ObjectWorld::TearDown();
    }
    GameSoundOnFake sound;
    // Free slots may still hold an old id, so in_use has to be tested along with it.
    static int Effects(uint8_t kind) {
        int n = 0;
        for (int i = 0; i < MAX_VIS_EFFECTS; i++)
            n += VisEffects[i].in_use && VisEffects[i].id == kind;
        return n;
    }
    static int Played(int sound) {
        int n = 0;
        for (const HeardSound &h : GameSoundOnFake::Heard())
            n += h.sound == sound;
        return n;
    }
};

TEST_F(WeatherTest, TheDropIntervalFollowsDensitySpeedAndAttitude) {
    Weather.rain_density = 1.0f;
    EXPECT_EQ(weather_DropInterval(ship), 20) << "c is 1, raised to 20; at rest d = c";
    Weather.rain_density = 0.0f;
    EXPECT_EQ(weather_DropInterval(ship), 51);
    ship->phys.velocity = {0, 0, 100};
    EXPECT_EQ(weather_DropInterval(ship), 31) << "flying forward at 100: 51 - 1 x 2 x 10";
    ship->phys.velocity = {0, 0, 1000};
    EXPECT_EQ(weather_DropInterval(ship), 2);
    ship->phys.velocity = {0, 0, -1000};
    EXPECT_EQ(weather_DropInterval(ship), 80);
    // The velocity of -1000 is still set here, so the expected 8000 is a hundred times the 80
    // above, not a multiple of the resting 51.
    mat_FromAngles(&ship->orient, 0, 0, 32768);
    EXPECT_EQ(weather_DropInterval(ship), 8000) << "upside down";
}

TEST_F(WeatherTest, NoRainIndoors) {
    weather_SetRain(true, 1.0f);
    // The slot is kept because ViewerObject moves to the camera and must come back to the ship for
    // the outdoor half.
    int slot = object_Slot(ship);
    Vector3 inside = RoomCentre(1);
    object_MoveTo(ship, &inside, 1, nullptr, 0);
    for (int i = 0; i < 200; i++)
        weather_RunFrame();
    EXPECT_EQ(viseffect_Count(), 0) << "a ship in a room: no drops, no streaks";
    int camera = Place(OBJ_CAMERA, 1);
    ViewerObject = &Objects[camera];
    for (int i = 0; i < 50; i++)
        weather_RunFrame();
    EXPECT_EQ(viseffect_Count(), 0) << "nor a camera there";

    ViewerObject = &Objects[slot];
    Vector3 out{1608, 60, 1608};
    object_MoveTo(ship, &out, Cell(100, 100), nullptr, 0);
    // A fixed seed makes the lower bounds below repeatable.
    rnd_Seed(7);
    weather_RunFrame();
    EXPECT_GE(Effects(19), 20) << "streaks outdoors";
    EXPECT_GE(Effects(29), 10) << "and splashes";
    weather_SetRain(false, 0);
    EXPECT_FLOAT_EQ(Weather.rain_density, 1.0f) << "off keeps the density";
}

TEST_F(WeatherTest, SnowStopsAtTwoHundredAndFiftyFlakes) {
    weather_SetSnow(true, 0.5f);
    SnowflakeCount = 250;
    weather_RunFrame();
    EXPECT_EQ(Effects(39), 0);
    EXPECT_EQ(SnowflakeCount, 0) << "counted again by the next frame's moves";
    // 240 leaves room for 10 under the limit of 250, so this frame adds exactly 10 flakes.
    SnowflakeCount = 240;
    weather_RunFrame();
    EXPECT_EQ(Effects(39), 10);
    // No effects are moved here, so the count is not rebuilt and this frame has more room than the
    // last: at least 20 flakes join the first 10.
    weather_RunFrame();
    EXPECT_GE(Effects(39), 30);
}

TEST_F(WeatherTest, ThunderNeedsTheSkyAFlashDoesNot) {
    Vector3 inside = RoomCentre(1);
    object_MoveTo(ship, &inside, 1, nullptr, 0);
    ASSERT_FALSE(weather_SkyVisible(ship));
    weather_SetLightning(true, 0, 32767);
    weather_RunFrame();
    EXPECT_EQ(lightning_state, 1) << "the flash waits for the sky drawing";
    lightning_state = 0;
    weather_SetLightning(true, 0, 1);
    // 300 steps of 0.05, the frame duration from SetUp, cover 15 seconds of game time.
    for (int i = 0; i < 300; i++) {
        GameClock += 0.05f;
        weather_RunFrame();
    }
    EXPECT_TRUE(GameSoundOnFake::Heard().empty()) << "no thunder without the sky";

    // The ship stays in room 1; only the room beyond its portal changes, which is enough to make
    // the sky visible.
    Rooms[2].flags |= ROOMF_OUTSIDE; // room 1's portal leads outside
    EXPECT_TRUE(weather_SkyVisible(ship));
    for (int i = 0; i < 300; i++) {
        GameClock += 0.05f;
        weather_RunFrame();
    }
    EXPECT_GT(GameSoundOnFake::Heard().size(), 50u) << "a third of the checks thunder";
    // Heard keeps growing, so silence is shown by an unchanged size, not by an empty list.
    size_t before = GameSoundOnFake::Heard().size();
    weather_SetLightning(true, 0, 0);
    for (int i = 0; i < 100; i++) {
        GameClock += 0.05f;
        weather_RunFrame();
    }
    EXPECT_EQ(GameSoundOnFake::Heard().size(), before) << "no chance, no thunder";
    // No ASSERT stands between setting the flag and this line, so it is cleared even if an
    // expectation fails.
    Rooms[2].flags &= ~ROOMF_OUTSIDE;
}

TEST_F(WeatherTest, SeededFramesGiveTheSameEffects) {
    ship->phys.velocity = {0, 0, 50};
    weather_SetRain(true, 0.5f);
    // One seed serves both frames: the snow draws its numbers after the rain, so a change in how
    // many the rain uses also shifts the flakes.
    rnd_Seed(1234);
    weather_RunFrame();
    weather_SetRain(false, 0);
    weather_SetSnow(true, 1);
    weather_RunFrame();
    std::string got;
    for (int i = 0; i <= VisEffectHighest && i < 8; i++) {
        const VisEffect &v = VisEffects[i];
        char line[96];
        // Rounding to two or three decimals keeps tiny float differences out of the text
        // comparison.
        std::snprintf(line, sizeof line, "%d %.2f %.2f %.2f %.3f|", v.id, v.pos.x, v.pos.y, v.pos.z,
                      v.lifetime);
        got += line;
    }
    // Walks down from the highest slot, so the golden text lists the flakes last slot first. With
    // at least 11 slots in range the two loops never print the same one.
    for (int i = VisEffectHighest; i > VisEffectHighest - 3 && i >= 0; i--) {
        const VisEffect &v = VisEffects[i];
        char line[96];
        std::snprintf(line, sizeof line, "%d %.2f %.2f %.2f %.3f|", v.id, v.pos.x, v.pos.y, v.pos.z,
                      v.lifetime);
        got += line;
    }
    // The first eight streaks of the rain frame and the last three flakes of the snow frame.
    const char *golden = "19 1764.60 163.20 1622.20 0.001|"
                         "19 1738.20 -30.40 1938.60 0.001|"
                         "19 1341.60 -18.40 2244.50 0.001|"
                         "19 1858.80 168.40 2271.10 0.001|"
                         "19 1678.80 108.40 2050.60 0.001|"
                         "19 1319.40 -95.20 2055.50 0.001|"
                         "19 1589.40 109.60 1767.80 0.001|"
                         "19 1408.20 -89.20 1842.00 0.001|"
                         "39 1495.20 65.00 1669.20 2.090|"
                         "39 1428.80 98.00 1666.80 1.560|"
                         "39 1788.80 107.00 1750.50 1.540|";
    EXPECT_EQ(got, golden);
}

} // namespace
