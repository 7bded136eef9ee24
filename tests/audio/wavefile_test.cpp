// The sample-file table and its WAV reader, and the fixed sounds moved into their places with every
// reference to them following.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/weapon.h"
#include "testdir.h"
#include "world/door.h"
#include "writers/wavwriter.h"

namespace {

namespace fs = std::filesystem;
using namespace h3writers;

// Feeds files built in memory to the WAV reader through a directory of their own. The sound tables
// are cleared on both sides of a test, and Read hands back a table index that stays taken until
// the test releases it or TearDown clears the tables.
class WaveFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        sound_ClearTables();
        dir_ = TestDirectory("h3wav");
        fs::create_directories(dir_);
        cfile_ClearSearchDirs();
        cfile_AddSearchDir(dir_.c_str(), nullptr);
    }
    void TearDown() override {
        sound_ClearTables();
        cfile_ClearSearchDirs();
        fs::remove_all(dir_);
    }
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a reader.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return (dir_ / name).string();
    }
    // Reads the bytes as a WAV file into a fresh record; the record, or -1 when refused.
    int Read(const std::vector<uint8_t> &bytes, bool keep16, float volume = 1.0f) {
        std::string path = Write("t.wav", bytes);
        int index = sound_TakeFileSlot();
        bool found = false;
        // A refusal must come from the content: found has to be true even then, since the file was
        // just written. The slot was taken before the read, so a refused file has to give it back.
        if (!sound_ReadWaveFile(path.c_str(), volume, index, keep16, true, &found)) {
            EXPECT_TRUE(found);
            sound_ReleaseFileSlot(index);
            return -1;
        }
        return index;
    }
    fs::path dir_;
};

TEST_F(WaveFiles, SamplesArePaddedToFourKPlusOneAtHalfTheirAmplitude) {
    int i16 = Read(wav_Build16({1000, -1000, 2000, -2000, 3000, -3000}), true);
    ASSERT_GE(i16, 0);
    const SampleFile &a = SoundFiles[i16];
    // Six samples are filled with zeros up to nine, the next length of the form 4k + 1;
    // sample_length keeps the six.
    EXPECT_EQ(a.np_sample_length, 9);
    EXPECT_EQ(a.sample_length, 6);
    ASSERT_NE(a.sample_16bit, nullptr);
    EXPECT_EQ(a.sample_8bit, nullptr);
    const int16_t expected16[9] = {500, -500, 1000, -1000, 1500, -1500, 0, 0, 0};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(a.sample_16bit[k], expected16[k]) << k;

    int i8 = Read(wav_Build8({128, 255, 0, 127, 200}), false);
    ASSERT_GE(i8, 0);
    const SampleFile &b = SoundFiles[i8];
    EXPECT_EQ(b.np_sample_length, 5);
    ASSERT_NE(b.sample_8bit, nullptr);
    // (b - 127) / 2 + 127, truncated: 8-bit data are centred on 127.
    const uint8_t expected8[5] = {127, 191, 63, 127, 163};
    // The truncation falls on the sum and not on the half: 0 gives -63.5 + 127 = 63.5 and so 63,
    // where cutting the half to -63 first would give 64.
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(b.sample_8bit[k], expected8[k]) << k;

    // 16-bit data kept as 8-bit: 0 becomes 127, 16,383 after halving 191; the 16-bit data go.
    int down = Read(wav_Build16({0, 32766, -32768, 0, 0}), false);
    ASSERT_GE(down, 0);
    const SampleFile &c = SoundFiles[down];
    EXPECT_EQ(c.sample_16bit, nullptr);
    ASSERT_NE(c.sample_8bit, nullptr);
    EXPECT_EQ(c.sample_8bit[0], 127);
    EXPECT_EQ(c.sample_8bit[1], 191);
    EXPECT_EQ(c.sample_8bit[2], 63);
    // 8-bit data kept as 16-bit, scaled by the volume.
    int up = Read(wav_Build8({192, 64, 128, 128, 128}), true, 0.5f);
    ASSERT_GE(up, 0);
    // 192 is 64 steps above the middle value 128, which is 16384 in 16 bits; the usual halving and
    // the volume of 0.5 leave a quarter of it, 4096.
    EXPECT_EQ(SoundFiles[up].sample_16bit[0], 4096);
    EXPECT_EQ(SoundFiles[up].sample_16bit[1], -4096);
}

TEST_F(WaveFiles, EachDamagedFileIsRefusedOrReadAsItsChunksSay) {
    std::vector<int16_t> s = {100, 200, 300, 400, 500};
    auto format = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
        return wav_FormatChunk(WavFormat{tag, channels, rate, bits});
    };
    WavChunk fmt = format(1, 1, 22050, 16), list{"LIST", {1, 2, 3}};
    WavChunk data{"data", {}};
    for (int16_t v : s)
        data.data.insert(data.data.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)});
    // One row is one file: its chunks in order, the RIFF size, the two tags of the header, and
    // whether it should read. A chunk's third value, where given, is the length it declares in
    // place of its true one, as 4000 over four bytes.
    struct Case {
        const char *what;
        std::vector<WavChunk> chunks;
        // -1 leaves the size to the writer. Otherwise it counts what follows the size field: 4 + 8
        // + 16 is the form tag, the fmt header and its body, and the longer sum adds a data header
        // and only four of the eight data bytes.
        int64_t riffSize;
        const char *riff, *form;
        bool reads;
    } cases[] = {
        {"plain", {fmt, data}, -1, "RIFF", "WAVE", true},
        {"an unknown chunk is skipped", {list, fmt, list, data}, -1, "RIFF", "WAVE", true},
        {"no RIFF", {fmt, data}, -1, "RIFX", "WAVE", false},
        {"no WAVE", {fmt, data}, -1, "RIFF", "AVI ", false},
        {"a chunk of length 0", {fmt, {"LIST", {}}, data}, -1, "RIFF", "WAVE", false},
        {"a second fmt", {fmt, fmt, data}, -1, "RIFF", "WAVE", false},
        {"data before fmt", {data, fmt}, -1, "RIFF", "WAVE", false},
        {"a second data with no fmt between", {fmt, data, data}, -1, "RIFF", "WAVE", false},
        {"a second data after a new fmt", {fmt, data, fmt, data}, -1, "RIFF", "WAVE", true},
        {"not PCM", {format(3, 1, 22050, 16), data}, -1, "RIFF", "WAVE", false},
        {"24-bit", {format(1, 1, 22050, 24), data}, -1, "RIFF", "WAVE", false},
        {"stereo", {format(1, 2, 22050, 16), data}, -1, "RIFF", "WAVE", false},
        {"44,100 Hz", {format(1, 1, 44100, 16), data}, -1, "RIFF", "WAVE", false},
        {"no data", {fmt}, -1, "RIFF", "WAVE", false},
        {"a short fmt", {{"fmt ", {1, 0, 1, 0}}, data}, -1, "RIFF", "WAVE", false},
        // The RIFF size covers only the format: reading stops before the data.
        {"reading stops at the RIFF size - 1", {fmt, data}, 4 + 8 + 16, "RIFF", "WAVE", false},
        {"a data length past the end", {fmt, {"data", {1, 2, 3, 4}, 4000}}, -1, "RIFF", "WAVE", false},
        {"a data length past the RIFF size",
         {fmt, {"data", {1, 2, 3, 4, 5, 6, 7, 8}}},
         4 + 8 + 16 + 8 + 4,
         "RIFF",
         "WAVE",
         false},
        {"a length of 4 GB", {fmt, {"data", {1, 2}, 0xFFFFFFFFll}}, -1, "RIFF", "WAVE", false},
    };
    for (const Case &c : cases) {
        int index = Read(wav_BuildRaw(c.chunks, c.riffSize, c.riff, c.form), true);
        EXPECT_EQ(index >= 0, c.reads) << c.what;
        if (index < 0) continue;
        // Every row that reads carries the same samples, so the first is 100 halved to 50; another
        // value would mean that the data were taken from the wrong place.
        EXPECT_EQ(SoundFiles[index].sample_16bit[0], 50) << c.what;
        sound_ReleaseFileSlot(index);
    }
}

TEST_F(WaveFiles, SeededCorruptionIsRefusedOrReadWithinTheFile) {
    std::vector<int16_t> s(300);
    for (int i = 0; i < 300; i++)
        s[i] = static_cast<int16_t>(i * 37);
    WavChunk data{"data", {}};
    for (int16_t v : s)
        data.data.insert(data.data.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)});
    std::vector<uint8_t> good = wav_Build({wav_FormatChunk({}), {"LIST", {1, 2, 3, 4}}, data});
    uint32_t seed = 9103;
    auto next = [&seed](uint32_t range) {
        // Unsigned overflow wraps by definition, so the sequence is the same everywhere. The
        // lowest eight bits are dropped below because in a generator of this kind they repeat
        // after short cycles.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    int read = 0;
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bad = good;
        // One to four bytes are overwritten, and about a third of the files are then cut to a
        // shorter length, which can be nothing at all.
        for (int n = 1 + static_cast<int>(next(4)); n > 0; n--)
            bad[next(static_cast<uint32_t>(bad.size()))] = next(256);
        if (next(3) == 0) bad.resize(next(static_cast<uint32_t>(bad.size())));
        int index = Read(bad, next(2));
        if (index < 0) continue;
        read++;
        const SampleFile &f = SoundFiles[index];
        // The undamaged file is 656 bytes: 12 of RIFF header, 24 of fmt, 12 of LIST and 608 of
        // data. Even read whole as 16-bit samples that is 328, so a count above 330 would reach
        // past the file.
        EXPECT_LE(f.sample_length, 330);
        EXPECT_EQ(f.np_sample_length % 4, 1);
        sound_ReleaseFileSlot(index);
    }
    EXPECT_GT(read, 0);
}

TEST_F(WaveFiles, NamesAreTheBaseNameAndARecordIsSharedByName) {
    char name[36];
    // Both kinds of slash end a directory. The base name is cut to 30 characters, so with .wav and
    // the terminator it takes 35 of the 36 bytes.
    sound_WavNameFor("sounds\\sub/AnExtremelyLongSampleNameThatGoesOn.raw", name);
    EXPECT_STREQ(name, "AnExtremelyLongSampleNameThatG.wav");
    Write("zap.wav", wav_Build16({1, 2, 3}));
    int a = sound_GetOrLoadFile("zap.wav", 1.0f, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(SoundFiles[a].sample_16bit, nullptr); // looked for, not read
    EXPECT_EQ(sound_GetOrLoadFile("ZAP.WAV", 0.5f, 1), a);
    EXPECT_EQ(Num_sound_files, 1);
    EXPECT_EQ(sound_GetOrLoadFile("missing.wav", 1.0f, 0), -1);
    EXPECT_EQ(sound_GetOrLoadFile("other.raw", 1.0f, 0), -1);
    EXPECT_EQ(sound_GetOrLoadFile("wav", 1.0f, 0), -1);
    EXPECT_EQ(Num_sound_files, 1);
    EXPECT_EQ(sound_LookupFile("zap.wav"), a);
}

// Fixed sounds ----------------------------------------------------------------------------------------

class FixedSounds : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        sound_ClearTables();
        // The tables are global, so the records borrowed here are kept and put back in TearDown.
        // Fresh ones marked as used take their places, so no old reference mixes with those that
        // Refer sets.
        savedWeapon = Weapons[4];
        savedShip = Ships[1];
        savedDoor = Doors[2];
        savedTexture = GameTextures[6];
        Weapons[4] = WeaponDef{};
        Weapons[4].used = 1;
        Ships[1] = ShipInfo{};
        Ships[1].used = 1;
        Doors[2] = DoorInfo{};
        Doors[2].used = 1;
        GameTextures[6] = TextureInfo{};
        GameTextures[6].used = 1;
        objinfo_InitTable();
        // Refer writes through ai_info, anim and static_wb, so the record has to be allocated with
        // them; each test checks the index before it calls Refer.
        robot = objinfo_Alloc(OBJ_ROBOT, true, true, true);
    }
    void TearDown() override {
        if (robot >= 0) objinfo_Free(robot);
        Weapons[4] = savedWeapon;
        Ships[1] = savedShip;
        Doors[2] = savedDoor;
        GameTextures[6] = savedTexture;
        sound_ClearTables();
    }
    int Named(const char *name) {
        int s = sound_TakeSoundSlot();
        std::strcpy(Sounds[s].name, name);
        return s;
    }
    // Sets every reference field of the fixture records to the value.
    void Refer(int v) {
        for (int16_t &s : Weapons[4].sounds)
            s = static_cast<int16_t>(v);
        ObjectTypeInfo &o = Object_info[robot];
        o.sounds[1] = static_cast<int16_t>(v);
        o.explode_sound = static_cast<int16_t>(v);
        o.ambient_sound = v;
        o.ai_info->sounds[4] = v;
        o.anim[4][23].anim_sound = v;
        o.static_wb[20].fm_fire_sound_index[7] = static_cast<uint16_t>(v);
        Ships[1].static_wb[3].fm_fire_sound_index[0] = static_cast<uint16_t>(v);
        Ships[1].firing_sound[20] = v;
        Ships[1].fire_flags_sound[0] = v;
        Doors[2].open_sound = Doors[2].close_sound = v;
        GameTextures[6].ambient_sound = v;
    }
    // Lists what Refer sets, in its order: the seven weapon sounds come first, so index 0 is
    // Weapons[4].sounds[0], which the swap test relies on. A field added to one needs adding to
    // the other.
    std::vector<int> References() {
        const ObjectTypeInfo &o = Object_info[robot];
        std::vector<int> v(Weapons[4].sounds, Weapons[4].sounds + 7);
        for (int x : {int(o.sounds[1]), int(o.explode_sound), o.ambient_sound, o.ai_info->sounds[4],
                      o.anim[4][23].anim_sound, int(o.static_wb[20].fm_fire_sound_index[7]),
                      int(Ships[1].static_wb[3].fm_fire_sound_index[0]), Ships[1].firing_sound[20],
                      Ships[1].fire_flags_sound[0], Doors[2].open_sound, Doors[2].close_sound,
                      GameTextures[6].ambient_sound})
            v.push_back(x);
        return v;
    }
    int robot = -1;
    WeaponDef savedWeapon;
    ShipInfo savedShip;
    DoorInfo savedDoor;
    TextureInfo savedTexture;
};

TEST_F(FixedSounds, AFixedSoundMovesToAFreePlace) {
    ASSERT_GE(robot, 0);
    for (int i = 1; i < 7; i++)
        Named(("Filler" + std::to_string(i)).c_str());
    // The first slot handed out is 1, so six fillers put Default at 7 and leave place 0 free.
    ASSERT_EQ(Named("Default"), 7);
    Refer(7);
    sound_PlaceFixedSounds();
    EXPECT_STREQ(Sounds[0].name, "Default");
    EXPECT_TRUE(Sounds[0].used);
    EXPECT_FALSE(Sounds[7].used);
    EXPECT_EQ(sound_LookupSound("default"), 0);
    for (int v : References())
        EXPECT_EQ(v, 0);
}

TEST_F(FixedSounds, AFixedSoundSwapsWithTheSoundInItsPlaceAndTheReferencesFollow) {
    ASSERT_GE(robot, 0);
    for (int i = 1; i < 7; i++)
        Named(("Filler" + std::to_string(i)).c_str());
    ASSERT_EQ(Named("Default"), 7);
    // Copying a record in use fills place 0, which the calls to Named above passed over.
    Sounds[0] = Sounds[1];
    std::strcpy(Sounds[0].name, "Squatter");
    Refer(7);
    // Set after Refer, which would overwrite it. The swap has to map both ways at once: turning 7
    // into 0 and then 0 into 7 in two passes would leave every reference at 7.
    Weapons[4].sounds[0] = 0; // one reference to the sound that was in the place
    sound_PlaceFixedSounds();
    EXPECT_STREQ(Sounds[0].name, "Default");
    EXPECT_STREQ(Sounds[7].name, "Squatter");
    std::vector<int> refs = References();
    EXPECT_EQ(refs[0], 7);
    for (size_t i = 1; i < refs.size(); i++)
        EXPECT_EQ(refs[i], 0) << i;
    // A name the table lacks changes nothing; names are matched without regard to case.
    EXPECT_EQ(sound_LookupSound("hitwall"), -1);
    int hit = Named("HitWall");
    EXPECT_EQ(sound_LookupSound("hitwall"), hit);
}

} // namespace
