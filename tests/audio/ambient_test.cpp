// Ambient sound patterns read from writer-made "ambient.dat" files and run frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio/ambient.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/errors/error.h"
#include "core/mem/mem.h"
#include "objects/object.h"
#include "soundfake.h"
#include "testdir.h"
#include "world/room.h"
#include "writers/ambientwriter.h"
#include "restore.h"

namespace {

namespace fs = std::filesystem;
using namespace h3writers;

// Gives each test its own directory with an "ambient.dat", two named sounds in an otherwise
// cleared table, a fixed random seed and a fake sound system that records what is played.
class Ambient : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        sound_ClearTables();
        dir_ = TestDirectory("h3ambient");
        fs::create_directories(dir_);
        cfile_ClearSearchDirs();
        cfile_AddSearchDir(dir_.c_str(), nullptr);
        // The slot numbers are kept because patterns name their sounds in the file but hold table
        // indices once read.
        drip = sound_TakeSoundSlot();
        std::strcpy(Sounds[drip].name, "Drip");
        hum = sound_TakeSoundSlot();
        std::strcpy(Sounds[hum].name, "Hum");
        rnd_Seed(1);
        FrameDuration = 0.05f;
        sound.Start();
    }
    void TearDown() override {
        // The patterns are freed and the sound stopped before the sound table they refer to is
        // cleared.
        ambient_FreePatterns();
        sound.Stop();
        sound_ClearTables();
        cfile_ClearSearchDirs();
        fs::remove_all(dir_);
        FrameDuration = 0;
    }
    void Write(const AmbientFile &file) {
        std::vector<uint8_t> bytes = WriteAmbient(file);
        std::ofstream(dir_ / "ambient.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    void WriteBytes(const std::vector<uint8_t> &bytes) {
        std::ofstream(dir_ / "ambient.dat", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    fs::path dir_;
    int drip = -1, hum = -1;
    GameSoundOnFake sound;
};

TEST_F(Ambient, PatternsAreReadAndTheirPercentagesMadeToAddUp) {
    Write({"ASPF",
           0,
           -1,
           {{"Drips", 1, 3, {{"drip", 0.2f, 0.4f, 30}, {"Hum", 0.5f, 0.5f, 30}, {"Nothing", 1, 1, 30}}},
            {"", 1, 1, {}},
            {"Quiet", 2, 2, {}}}});
    ambient_Setup();
    ASSERT_EQ(Num_ambient_patterns, 2); // the pattern without a name is dropped
    int drips = ambient_LookupPattern("DRIPS");
    ASSERT_GE(drips, 0);
    const AmbientPattern &p = AmbientPatterns[drips];
    ASSERT_EQ(p.element_count, 3);
    // The file gives 30 three times, 90 in all; the missing 10 go to the first element.
    EXPECT_EQ(p.elements[0].percent, 40);
    EXPECT_EQ(p.elements[1].percent, 30);
    EXPECT_EQ(p.elements[0].sound, drip);
    EXPECT_EQ(p.elements[1].sound, hum);
    // An unknown sound keeps its element and its share of the percentages, with -1 as its index.
    EXPECT_EQ(p.elements[2].sound, -1);
    // Takes whichever of the two indices "Drips" does not have, so the test does not depend on the
    // order of the patterns.
    EXPECT_EQ(ambient_LookupPattern("Quiet"), drips == 0 ? 1 : 0);
    EXPECT_EQ(ambient_LookupPattern(""), -1);
    EXPECT_EQ(ambient_LookupPattern("Loud"), -1);
}

// The cases run one after another without freeing in between, so a refused file must also clear
// the patterns the good ones before it left behind.
TEST_F(Ambient, BadFilesLeaveNoPatterns) {
    AmbientPatternDesc one{"Drips", 1, 2, {{"Drip", 0.5f, 0.5f, 100}}};
    AmbientPatternDesc tooMany = one;
    tooMany.count = 1000000;
    struct Case {
        const char *what;
        AmbientFile file;
        int patterns;
    } cases[] = {
        {"good", {"ASPF", 0, -1, {one}}, 1},
        {"an older version", {"ASPF", -3, -1, {one}}, 1},
        {"version 1", {"ASPF", 1, -1, {one}}, 0},
        {"a wrong tag", {"APSF", 0, -1, {one}}, 0},
        {"no patterns", {"ASPF", 0, 0, {}}, 0},
        {"a count past the patterns", {"ASPF", 0, 3, {one}}, 0},
        {"an element count past the bytes", {"ASPF", 0, -1, {tooMany}}, 0},
        {"a name of 35 bytes", {"ASPF", 0, -1, {{std::string(35, 'n'), 1, 2, {}}}}, 0},
        {"a name of 34 bytes", {"ASPF", 0, -1, {{std::string(34, 'n'), 1, 2, {}}}}, 1},
    };
    for (const Case &c : cases) {
        Write(c.file);
        ambient_ReadPatternFile();
        EXPECT_EQ(Num_ambient_patterns, c.patterns) << c.what;
    }
    fs::remove(dir_ / "ambient.dat");
    ambient_ReadPatternFile();
    EXPECT_EQ(Num_ambient_patterns, 0);

    // Seeded damage: each file is read or refused whole.
    std::vector<uint8_t> good =
        WriteAmbient({"ASPF", 0, -1, {one, one, {"Hums", 0, 1, {{"Hum", 0, 1, 50}, {"Drip", 0, 1, 50}}}}});
    // A small generator with its own seed makes the damage the same on each run, independent of
    // rnd_Next. The shift drops the low bits, which repeat quickly in this kind of generator.
    uint32_t seed = 9107;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> bad = good;
        // Overwrites one to three bytes, and in about a third of the rounds also cuts the file to
        // a shorter length, possibly to nothing.
        for (int n = 1 + static_cast<int>(next(3)); n > 0; n--)
            bad[next(static_cast<uint32_t>(bad.size()))] = next(256);
        if (next(3) == 0) bad.resize(next(static_cast<uint32_t>(bad.size())));
        WriteBytes(bad);
        ambient_ReadPatternFile();
        // Either nothing or the full three patterns: a file must not be left half read.
        EXPECT_TRUE(Num_ambient_patterns == 0 || Num_ambient_patterns == 3) << round;
        for (int i = 0; i < Num_ambient_patterns; i++) {
            int sum = 0;
            for (int e = 0; e < AmbientPatterns[i].element_count; e++)
                sum += AmbientPatterns[i].elements[e].percent;
            // Percentages must add up to 100 even when the damage changed them. A pattern without
            // elements has nothing to share out.
            if (AmbientPatterns[i].element_count) {
                EXPECT_EQ(sum, 100);
            }
        }
    }
}

// Runs ambient_Frame with a viewer in room 5 and changes only the room's pattern, the frame time
// and the viewer's room, reading the started sounds from the fake after each change.
TEST_F(Ambient, TheViewersRoomPlaysItsPatternWhenItsDelayRunsOut) {
    Write({"ASPF",
           0,
           -1,
           {{"Always", 0, 0, {{"Drip", 0.3f, 0.3f, 100}}},
            {"Seldom", 1.0f, 1.0f, {{"Hum", 0.6f, 0.6f, 100}}},
            {"Silent", 0, 0, {{"Nothing", 1, 1, 100}}}}});
    ambient_Setup();
    ambient_PrepareLevel();
    Room &room = Rooms[5];
    Restore keepRoom(room);
    room.used = 1;
    Object viewer;
    viewer.room = 5;
    // Declared after viewer, so it is destroyed first and ViewerObject no longer points at the
    // local object when that goes away.
    Restore keepViewer(ViewerObject);
    ViewerObject = &viewer;
    // 0..0: every frame.
    room.ambient_pattern = ambient_LookupPattern("Always");
    for (int f = 0; f < 5; f++)
        ambient_Frame();
    std::vector<HeardSound> heard = GameSoundOnFake::Heard();
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0].sound, drip);
    EXPECT_FLOAT_EQ(heard[0].slot_volume, 0.3f);
    // One second apart: a sound every fifth frame of a quarter second (the delay is used up after four).
    GameSoundOnFake::Clear();
    FrameDuration = 0.25f;
    room.ambient_pattern = ambient_LookupPattern("Seldom");
    // Fifteen frames at one sound in five make the three sounds expected below.
    for (int f = 0; f < 15; f++)
        ambient_Frame();
    heard = GameSoundOnFake::Heard();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].sound, hum);
    // An element of an unknown sound is chosen, and no sound of the table is started.
    GameSoundOnFake::Clear();
    room.ambient_pattern = ambient_LookupPattern("Silent");
    ambient_Frame();
    EXPECT_TRUE(GameSoundOnFake::Heard().empty());
    // On the terrain nothing plays.
    GameSoundOnFake::Clear();
    room.ambient_pattern = ambient_LookupPattern("Always");
    // Room 5 still has the pattern that plays each frame, so the silence can only come from the
    // cell bit in the viewer's room number.
    viewer.room = ROOMNUM_CELL_BIT | 5;
    ambient_Frame();
    EXPECT_TRUE(GameSoundOnFake::Heard().empty());
}

} // namespace
