/*
 * Checks how the game's settings are loaded, adjusted, overridden and saved. The fixture gives
 * each test an empty in-memory store; a test writes raw values to it, calls init_LoadSettings and
 * looks at the globals that were filled. Saving is checked the other way round, by pointing
 * GameSettings at a store that records each write in order. The globals outlive a single test, so
 * both the fixture and the loops over cases put back the ones that would affect a later load. The
 * last test covers the conversion of decimals to and from text by itself.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/voice.h"
#include "game/appstart.h"
#include "core/args.h"
#include "game/config.h"
#include "core/ddio/keyboard.h"
#include "core/feedback/ffeffects.h"
#include "game/gameshell.h"
#include "core/app/settingsstore.h"
#include "game/modeloop.h"
#include "frontend/config.h"
#include "frontend/pilot.h"
#include "graphics/renderer/renderer.h"
#include "objects/physics.h"
#include "robots/weapon.h"
#include "view/render.h"

namespace {

class ConfigTest : public ::testing::Test {
  public:
    void SetUp() override {
        settings_UseMemoryStore();
        args_Reset();
        store = new GameSettingsStore;
        // When set, this flag turns motion blur and sparkles on by default, and the defaults test
        // expects both off.
        KatmaiPresent = false;
        TimeTestActive = false;
        std::strcpy(TimeTestDemo, "gg.dem");
        // The size options change this entry in place, so it is put back for each test.
        ScreenResolutions[RESOLUTION_CUSTOM] = {640, 480};
    }
    void TearDown() override {
        // The store object goes before the memory behind it is replaced.
        delete store;
        settings_UseMemoryStore();
        args_Reset();
        TimeTestActive = false;
    }
    // The length includes the terminating null, as in the texts that init_SaveSettings writes.
    void Text(const char *name, const char *text) {
        store->WriteText(name, text, int(std::strlen(text) + 1));
    }
    // Public, like the rest of the fixture, because the case lambdas below reach it through a
    // reference.
    GameSettingsStore *store = nullptr;
};

TEST_F(ConfigTest, EmptyStoreGivesTheDefaults) {
    init_LoadSettings();
    EXPECT_EQ(KeyboardLayout, KBLAYOUT_STANDARD);
    EXPECT_FLOAT_EQ(GameRendererSettings.gamma, 1.5f);
    EXPECT_FLOAT_EQ(GameSound.GetOverallVolume(), 1.0f);
    EXPECT_FLOAT_EQ(music_ReadVolume(), 0.5f);
    EXPECT_EQ(TerrainLeveling, 2);
    EXPECT_EQ(RoomLeveling, 2);
    EXPECT_EQ(GameRendererSettings.bitDepth, 16);
    EXPECT_EQ(ResolutionIndex, 1);
    EXPECT_EQ(GameRendererSettings.bilinear, 1);
    EXPECT_EQ(GameRendererSettings.mipping, 1);
    EXPECT_EQ(GameRendererSettings.vsync, 1);
    EXPECT_TRUE(FfbEnabled);
    EXPECT_TRUE(FfbAutoCenter);
    EXPECT_FLOAT_EQ(FfbGain, 1.0f);
    EXPECT_EQ(PreferredRenderer, 5);
    EXPECT_EQ(MissileView, 0);
    EXPECT_TRUE(VoiceAll);
    EXPECT_TRUE(VoicePowerup);
    EXPECT_EQ(SoundMixer, 0);
    EXPECT_EQ(SoundQuality, 0);
    EXPECT_EQ(GameSound.GetSoundLimit(), 30);
    EXPECT_STREQ(SoundcardName, "");
    EXPECT_STREQ(DefaultPilotName, " ");
    EXPECT_FALSE(MotionBlurOn);
    EXPECT_FALSE(SparklesOn);
    // The detail preset 1 is the default, and it overwrites the detail values.
    EXPECT_EQ(PredefDetailSetting, 1);
    EXPECT_FLOAT_EQ(RenderDetail.terrainDistance, 1440.0f);
    EXPECT_FLOAT_EQ(RenderDetail.pixelError, 18.0f);
    EXPECT_EQ(RenderDetail.fog, 1);
    EXPECT_EQ(RenderDetail.mirrorSurfaces, 0);
    EXPECT_EQ(RenderDetail.objectComplexity, 0);

    // With the custom setting the detail values are the table's own defaults.
    store->WriteNumber("PredefDetailSetting", 4);
    init_LoadSettings();
    EXPECT_EQ(PredefDetailSetting, 4);
    // The distance is 16 times the number kept in the store, so this default corresponds to a
    // stored 70.
    EXPECT_FLOAT_EQ(RenderDetail.terrainDistance, 1120.0f);
    EXPECT_FLOAT_EQ(RenderDetail.pixelError, 8.0f);
    EXPECT_EQ(RenderDetail.dynamicLighting, 1);
    EXPECT_EQ(RenderDetail.specularMapping, 0);
    for (uint8_t v : {RenderDetail.fastHeadlight, RenderDetail.mirrorSurfaces, RenderDetail.scorchMarks,
                      RenderDetail.weaponCoronas, RenderDetail.fog, RenderDetail.coronas,
                      RenderDetail.procedurals, RenderDetail.powerupHalos})
        EXPECT_EQ(v, 1);
    EXPECT_EQ(RenderDetail.objectComplexity, 1);
}

TEST_F(ConfigTest, StoredValuesAndTheirAdjustments) {
    // Loading repairs values as well as reading them. A gain is a percentage capped at 100, so 150
    // gives 1.0 and 50 gives 0.5. Missile view 1 becomes 0, object complexity 3 becomes 1,
    // renderer 1 becomes 2, and a sound limit of 64 comes down to 40. A flag keeps just the low
    // byte of its number, so 0x100 reads as 0. Layout names match in any case, and an unknown one
    // gives the standard layout.
    struct Case {
        const char *what;
        std::function<void(ConfigTest &)> store;
        std::function<bool()> check;
    } cases[] = {
        {"terrain distance as text", [](ConfigTest &t) { t.Text("RS_terraindist", "70.000000"); },
         [] { return RenderDetail.terrainDistance == 1120.0f; }},
        {"gain above 100", [](ConfigTest &t) { t.store->WriteNumber("ForceFeedbackGain", 150); },
         [] { return FfbGain == 1.0f; }},
        {"gain 50", [](ConfigTest &t) { t.store->WriteNumber("ForceFeedbackGain", 50); },
         [] { return FfbGain == 0.5f; }},
        {"missile view 1", [](ConfigTest &t) { t.store->WriteNumber("MissileView", 1); },
         [] { return MissileView == 0; }},
        {"missile view 2", [](ConfigTest &t) { t.store->WriteNumber("MissileView", 2); },
         [] { return MissileView == 2; }},
        {"object complexity 3", [](ConfigTest &t) { t.store->WriteNumber("DetailObjectComp", 3); },
         [] { return RenderDetail.objectComplexity == 1; }},
        {"object complexity 2", [](ConfigTest &t) { t.store->WriteNumber("DetailObjectComp", 2); },
         [] { return RenderDetail.objectComplexity == 2; }},
        {"french", [](ConfigTest &t) { t.Text("KeyboardType", "french"); },
         [] { return KeyboardLayout == KBLAYOUT_FRENCH; }},
        {"german", [](ConfigTest &t) { t.Text("KeyboardType", "GERMAN"); },
         [] { return KeyboardLayout == KBLAYOUT_GERMAN; }},
        {"other layout", [](ConfigTest &t) { t.Text("KeyboardType", "Dvorak"); },
         [] { return KeyboardLayout == KBLAYOUT_STANDARD; }},
        {"software renderer", [](ConfigTest &t) { t.store->WriteNumber("PreferredRenderer", 1); },
         [] { return PreferredRenderer == 2; }},
        {"direct3d", [](ConfigTest &t) { t.store->WriteNumber("PreferredRenderer", 3); },
         [] { return PreferredRenderer == 3; }},
        {"gamma with junk after it", [](ConfigTest &t) { t.Text("RS_gamma", "  1.25junk"); },
         [] { return GameRendererSettings.gamma == 1.25f; }},
        {"gamma no number", [](ConfigTest &t) { t.Text("RS_gamma", "abc"); },
         [] { return GameRendererSettings.gamma == 0.0f; }},
        {"a byte of a larger number", [](ConfigTest &t) { t.store->WriteNumber("Dynamic_Lighting", 0x100); },
         [] { return RenderDetail.dynamicLighting == 0; }},
        {"flag off", [](ConfigTest &t) { t.store->WriteNumber("DetailFog", 0); },
         [] { return RenderDetail.fog == 0; }},
        {"sound limit above 40", [](ConfigTest &t) { t.store->WriteNumber("SoundQuantity", 64); },
         [] { return GameSound.GetSoundLimit() == 40; }},
        {"pilot", [](ConfigTest &t) { t.Text("Default_pilot", "Blake.plt"); },
         [] { return std::string(DefaultPilotName) == "Blake.plt"; }},
    };
    for (const Case &c : cases) {
        // A fresh store for each case keeps a value written by one from reaching the next.
        settings_UseMemoryStore();
        delete store;
        store = new GameSettingsStore;
        // Written before the case's own value, so that a preset does not overwrite the detail
        // value being checked.
        store->WriteNumber("PredefDetailSetting", 4);
        c.store(*this);
        init_LoadSettings();
        EXPECT_TRUE(c.check()) << c.what;
    }
}

TEST_F(ConfigTest, CommandLineOverrides) {
    // Width and height each select the custom resolution, entry 7, and leave the other dimension
    // at 480. The word after -timetest is taken as the demo's name unless it is itself an option,
    // in which case "gg.dem" stays. A renderer option counts only together with -timetest: -opengl
    // alone leaves the preferred renderer at 5.
    struct Case {
        const char *args;
        std::function<bool()> check;
    } cases[] = {
        {"-Width 1152",
         [] {
             return ResolutionIndex == 7 && ScreenResolutions[7].width == 1152 &&
                    ScreenResolutions[7].height == 480;
         }},
        {"-Height 900", [] { return ResolutionIndex == 7 && ScreenResolutions[7].height == 900; }},
        {"-timetest my.dem -glide -opengl",
         [] {
             return TimeTestActive && std::string(TimeTestDemo) == "my.dem" && PreferredRenderer == 2 &&
                    RenderDetail.procedurals == 0;
         }},
        {"-timetest -opengl -direct3d",
         [] { return TimeTestActive && std::string(TimeTestDemo) == "gg.dem" && PreferredRenderer == 3; }},
        {"-opengl",
         [] { return !TimeTestActive && PreferredRenderer == 5 && RenderDetail.procedurals == 1; }},
        {"-vsync", [] { return GameRendererSettings.vsync == 1; }},
        {"-motionblur", [] { return MotionBlurOn && !SparklesOn; }},
        {"-motionblur -nomotionblur", [] { return !MotionBlurOn; }},
    };
    for (const Case &c : cases) {
        args_Reset();
        args_Gather(c.args);
        // An option leaves its mark in these globals, and the next case would inherit it without
        // the reset.
        TimeTestActive = false;
        std::strcpy(TimeTestDemo, "gg.dem");
        ScreenResolutions[RESOLUTION_CUSTOM] = {640, 480};
        store->WriteNumber("PredefDetailSetting", 4);
        // Stored as off, so that -vsync is seen to win over the store.
        store->WriteNumber("RS_vsync", 0);
        init_LoadSettings();
        EXPECT_TRUE(c.check()) << c.args;
    }
    // A processor with the streaming extensions turns both on unless told otherwise.
    args_Reset();
    KatmaiPresent = true;
    init_LoadSettings();
    EXPECT_TRUE(MotionBlurOn);
    EXPECT_TRUE(SparklesOn);
    // The argument list was emptied above, so this is the single option in force, and it beats the
    // processor's default.
    args_Gather("-nosparkles");
    init_LoadSettings();
    EXPECT_FALSE(SparklesOn);
}

// Records what is written, in order.
class RecordingStore : public SettingsStore {
  public:
    bool CreateKey(const char *) override { return true; }
    bool OpenKey(const char *) override { return true; }
    bool ReadFlag(const char *, bool *) override { return false; }
    bool ReadNumber(const char *, void *, int) override { return false; }
    bool ReadBytes(const char *, void *, int *) override { return false; }
    bool WriteNumber(const char *name, int32_t number) override {
        writes.push_back(std::string(name) + "=" + std::to_string(number));
        return true;
    }
    bool WriteText(const char *name, const char *text, int length) override {
        // Building the string from the given length keeps the terminating null, so the expected
        // texts must contain it too and a wrong length shows up.
        writes.push_back(std::string(name) + "=\"" + std::string(text, size_t(length)) + "\"");
        return true;
    }
    int UserName(char *, uint32_t *) override { return 0; }
    std::vector<std::string> writes;
};

TEST_F(ConfigTest, SaveWritesInOrder) {
    store->WriteNumber("PredefDetailSetting", 4);
    // Loading fills the globals with known defaults from the real store; the recorder takes its
    // place just for the save.
    init_LoadSettings();
    RecordingStore rec;
    GameSettings = &rec;
    // These four are awkward on purpose. The gain is cut to 1.0, written as 100, and corrected in
    // the global as well. The quality of 200 is written as a signed byte, 200 - 256 = -56. The -1
    // goes out unchanged, and an empty pilot name is saved as a single space.
    FfbGain = 1.7f;
    ConfigTextureQuality = -1;
    SoundQuality = 200;
    DefaultPilotName[0] = 0;
    init_SaveSettings();
    // The recorder is a local object, so the global must not keep pointing at it after the test.
    GameSettings = store;
    std::string nul(1, '\0');
    // The terrain distance is scaled back for saving, 1120 / 16 = 70, and decimals are written
    // with six places.
    std::vector<std::string> expect = {
        "RS_gamma=\"1.500000" + nul + "\"",
        "SND_mastervol=\"1.000000" + nul + "\"",
        "MUS_mastervol=\"0.500000" + nul + "\"",
        "RS_pixelerror=\"8.000000" + nul + "\"",
        "RS_terraindist=\"70.000000" + nul + "\"",
        "Dynamic_Lighting=1",
        "TerrLeveling=2",
        "RoomLeveling=2",
        "Specmapping=0",
        "FastHeadlight=1",
        "MirrorSurfaces=1",
        "MissileView=0",
        "RS_vsync=1",
        "DetailScorchMarks=1",
        "DetailWeaponCoronas=1",
        "DetailFog=1",
        "DetailCoronas=1",
        "DetailProcedurals=1",
        "DetailObjectComp=1",
        "DetailPowerupHalos=1",
        "RS_resolution=1",
        "RS_bitdepth=16",
        "RS_bilear=1",
        "RS_mipping=1",
        "RS_color_model=0",
        "RS_light=0",
        "RS_texture_quality=-1",
        "VoicePowerup=1",
        "VoiceAll=1",
        "EnableJoystickFF=1",
        "ForceFeedbackAutoCenter=1",
        "ForceFeedbackGain=100",
        "SoundQuality=-56",
        "SoundQuantity=30",
        "Default_pilot=\" " + nul + "\"",
    };
    EXPECT_EQ(rec.writes, expect);
    EXPECT_FLOAT_EQ(FfbGain, 1.0f);

    // The percentage is rounded to the nearest whole number, halves upwards: 0.555 gives 56, 0.004
    // gives 0 and 0.005 gives 1. A negative gain is written as 0.
    struct GainCase {
        float gain;
        int written;
    } gains[] = {{-0.2f, 0}, {0.555f, 56}, {0.004f, 0}, {0.005f, 1}};
    for (const GainCase &g : gains) {
        rec.writes.clear();
        GameSettings = &rec;
        FfbGain = g.gain;
        init_SaveSettings();
        GameSettings = store;
        // Entry 31 is the gain's place in the order listed above. A setting added to the save
        // before it moves this index.
        EXPECT_EQ(rec.writes[31], "ForceFeedbackGain=" + std::to_string(g.written)) << g.gain;
    }
}

TEST_F(ConfigTest, SavedValuesReadBackTheSame) {
    Text("RS_terraindist", "70.000000");
    Text("Default_pilot", "Ace.plt");
    store->WriteNumber("PredefDetailSetting", 4);
    store->WriteNumber("MissileView", 2);
    init_LoadSettings();
    // Saving must undo the scaling done by loading. If one side missed it, the distance would
    // change by a factor of 16 with each round trip.
    init_SaveSettings();
    char text[64];
    // ReadBytes takes the size by pointer, and here it starts as the room in the buffer.
    int size = sizeof text;
    ASSERT_TRUE(store->ReadBytes("RS_terraindist", text, &size));
    EXPECT_STREQ(text, "70.000000");
    init_LoadSettings();
    EXPECT_FLOAT_EQ(RenderDetail.terrainDistance, 1120.0f);
    EXPECT_STREQ(DefaultPilotName, "Ace.plt");
    EXPECT_EQ(MissileView, 2);
}

TEST(ConfigDecimals, IndependentOfTheLocale) {
    // Parsing takes the longest number at the start and ignores what follows, so "7e2x" gives 700.
    // Leading spaces and one sign are accepted; with no digits to read, as in "-" or "+-1", the
    // result is 0.
    struct Case {
        const char *text;
        double value;
    } parse[] = {{"1.5", 1.5}, {" -2.25", -2.25}, {"+3", 3},  {".5", 0.5}, {"7e2x", 700},
                 {"", 0},      {"-", 0},          {"+-1", 0}, {"x1", 0}};
    char buf[64];
    // A locale with a decimal comma, when the machine has one, must change nothing.
    for (const char *locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        // setlocale returns null for a locale the machine lacks, and that one is skipped.
        if (!std::setlocale(LC_ALL, locale)) continue;
        for (const Case &c : parse)
            EXPECT_DOUBLE_EQ(config_ParseDecimal(c.text), c.value) << c.text << " " << locale;
        // The factor 0.0625 is 1/16, the same scaling that the saved terrain distance uses.
        config_FormatDecimal(1120.0 * 0.0625, buf, sizeof buf);
        EXPECT_STREQ(buf, "70.000000") << locale;
        // The seventh decimal is rounded, not cut: 0.1234567 becomes 0.123457.
        config_FormatDecimal(-0.1234567, buf, sizeof buf);
        EXPECT_STREQ(buf, "-0.123457") << locale;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, "C");
}

} // namespace
