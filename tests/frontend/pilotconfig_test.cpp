// The pilot configuration: CRC-tagged names, the packed file lists and their guard, deleting only listed
// files, the logo import, and the dialogs on the headless harness (the ship list, the taunt choices kept
// or dropped, the message texts).
#include <filesystem>
#include <fstream>

#include "audio/audiotaunts.h"
#include "audio/sndlib/lowlevel.h"
#include "audio/streamaudio/streamplayer.h"
#include "frontend/pilotconfig.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "mutation.h"
#include "optionsfixture.h"
#include "platform/audiodevice.h"
#include "writers/kgfwriter.h"
#include "writers/ksfwriter.h"
#include "writers/kafwriter.h"
#include "writers/tgawriter.h"
#include "writers/wavwriter.h"
#include "restore.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own custom/graphics, custom/sounds and temp directories below Dir, and
// points TempDirectory at the last one so that leftovers can be counted. Message boxes are
// answered with yes and their texts kept in Shown.
class PilotConfig : public OptionsHarness {
  public:
    // Static, so that the lambda without captures in SetUp can reach it. It outlives a test and is
    // cleared in SetUp for that reason.
    static inline std::vector<std::string> Shown;
    ShipInfo SavedShips[2];
    char SavedTemp[sizeof TempDirectory] = {};

    void SetUp() override {
        OptionsHarness::SetUp();
        // A failed ASSERT in the base class only leaves the base's SetUp, so the failure has to be
        // looked for here before Dir is used.
        if (HasFatalFailure()) return;
        fs::create_directories(Dir + "/custom/graphics");
        fs::create_directories(Dir + "/custom/sounds");
        fs::create_directories(Dir + "/temp");
        std::memcpy(SavedTemp, TempDirectory, sizeof SavedTemp);
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s/temp", Dir.c_str());
        Shown.clear();
        newui_SetMessageAnswer([](const char *, const char *text, int) {
            Shown.push_back(text);
            return true;
        });
        // Two slots are enough, because the ship test below overwrites just Ships[0] and Ships[1].
        for (int i = 0; i < 2; i++)
            SavedShips[i] = Ships[i];
    }
    void TearDown() override {
        newui_SetMessageAnswer(nullptr);
        for (int i = 0; i < 2; i++)
            Ships[i] = SavedShips[i];
        std::memcpy(TempDirectory, SavedTemp, sizeof TempDirectory);
        OptionsHarness::TearDown();
    }
    // The stream is a temporary, so the file is written and closed by the end of the statement and
    // can be listed or read at once. One byte is enough where only the name matters.
    void Touch(const std::string &path, const std::string &bytes = "x") {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A directory iterator gives names in no set order, so they are sorted to make comparisons
    // repeatable.
    static std::vector<std::string> Files(const std::string &dir) {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The drop lists of the window on top, in the order they were made: the ship list, then the taunts.
    static std::vector<newuiArtCombo *> Combos() {
        // Needs a window on the stage, so the tests call it from callbacks that run while the
        // dialog is up. In the pilot dialog it finds five lists: index 0 is the ship and 1 to 4
        // are the taunts.
        std::vector<newuiArtCombo *> found;
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *c = dynamic_cast<newuiArtCombo *>(g)) found.push_back(c);
        return found;
    }
};

} // namespace

TEST_F(PilotConfig, CrcTagsAreStrippedOnlyWhenTheyReadAsANumber) {
    struct Case {
        const char *path, *stripped;
    };
    // A tag is an underscore and eight hex digits at the end of the name, before the extension if
    // there is one. Eight zeros stay in place, since zero is also what pilot_ParseHex8 gives for
    // text it can't read. The last case has its only dot in the directory, which must not be taken
    // for the start of an extension.
    const Case cases[] = {
        {"word_0A1B2C3D.kgf", "word.kgf"},
        {"word_00000000.kgf", "word_00000000.kgf"},
        {"dir/word_0a1b2c3d.ksf", "dir/word.ksf"},
        {"word_0A1B2C3G.kgf", "word_0A1B2C3G.kgf"},
        {"word-0A1B2C3D.kgf", "word-0A1B2C3D.kgf"},
        {"short_1A.kgf", "short_1A.kgf"},
        {"word_0A1B2C3D", "word"},
        {"a.b/name", "a.b/name"},
    };
    for (const Case &c : cases) {
        char out[64];
        pilot_StripCrcTag(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.stripped) << c.path;
    }
    EXPECT_EQ(pilot_ParseHex8("0A1B2C3D"), 0x0A1B2C3Du);
    EXPECT_EQ(pilot_ParseHex8("0A1B2C3"), 0u);
    // A tag is made only for a file on disk, in place of any old one.
    std::string file = Dir + "/pic_11111111.kgf";
    Touch(file, "picture");
    char tagged[64];
    ASSERT_TRUE(pilot_CrcTaggedName(file.c_str(), tagged, sizeof tagged));
    char expected[64];
    // The tag is the CRC of the file's contents in eight capital hex digits. It replaces 11111111
    // rather than following it, and the directory is left out of the result.
    std::snprintf(expected, sizeof expected, "pic_%08X.kgf",
                  static_cast<uint32_t>(cfile_Crc32OfFile(file.c_str())));
    EXPECT_STREQ(tagged, expected);
    EXPECT_FALSE(pilot_CrcTaggedName((Dir + "/none.kgf").c_str(), tagged, sizeof tagged));
}

TEST_F(PilotConfig, PackingStopsAtTheBufferAndCountsOnlyWhatWentIn) {
    // Counting from 100 keeps every name at 12 characters, such as taunt100.ksf. With its
    // terminator each takes 13 bytes, which gives the 40 * 13 = 520 expected below.
    for (int i = 0; i < 40; i++)
        Touch(Dir + "/custom/sounds/taunt" + std::to_string(100 + i) + ".ksf");
    int count = -1;
    // Without a buffer the call only measures: it returns the size needed and sets the count to 0.
    // The -1 before it shows that the count really is written.
    int all = pilot_ListTauntFiles(nullptr, 0, &count);
    EXPECT_EQ(all, 40 * 13);
    EXPECT_EQ(count, 0);
    // A buffer for a few names and a half: the names packed are whole, the size still counts all.
    std::vector<char> small(13 * 3 + 6);
    EXPECT_EQ(pilot_ListTauntFiles(small.data(), int(small.size()), &count), all);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < count; i++)
        EXPECT_EQ(std::strlen(pilot_PackedNameAt(i, small.data(), count)), 12u);
    // Valid indexes run from 0 to count - 1; one past the end and a negative one both give null
    // instead of reading beyond the packed names.
    EXPECT_EQ(pilot_PackedNameAt(count, small.data(), count), nullptr);
    EXPECT_EQ(pilot_PackedNameAt(-1, small.data(), count), nullptr);
    // The size from the measuring call is exactly enough for all 40 names.
    std::vector<char> grown(static_cast<size_t>(all));
    EXPECT_EQ(pilot_ListTauntFiles(grown.data(), all, &count), all);
    EXPECT_EQ(count, 40);
}

TEST_F(PilotConfig, OnlyAListedBareNameIsDeleted) {
    Touch(Dir + "/custom/sounds/a.ksf");
    Touch(Dir + "/custom/sounds/note.txt");
    // Lies one level above the sounds, so "../outside.ksf" names a real file and its refusal can't
    // be put down to a missing one.
    Touch(Dir + "/custom/outside.ksf");
    // The refused names are a path upwards, a path into a subdirectory, a file that is there but
    // is no taunt, an empty name, the parent directory, and a taunt that doesn't exist.
    for (const char *refused : {"../outside.ksf", "sub/a.ksf", "note.txt", "", "..", "missing.ksf"})
        EXPECT_FALSE(pilot_DeleteTauntFile(refused)) << refused;
    EXPECT_TRUE(fs::exists(Dir + "/custom/outside.ksf"));
    EXPECT_TRUE(fs::exists(Dir + "/custom/sounds/note.txt"));
    // Case is ignored when the name is matched, and the file that goes is the one on disk, a.ksf.
    EXPECT_TRUE(pilot_DeleteTauntFile("A.KSF"));
    EXPECT_FALSE(fs::exists(Dir + "/custom/sounds/a.ksf"));
    Touch(Dir + "/custom/graphics/logo.kgf");
    EXPECT_FALSE(pilot_DeleteLogoFile("../sounds/note.txt"));
    EXPECT_TRUE(pilot_DeleteLogoFile("logo.kgf"));
}

TEST_F(PilotConfig, APictureImportedTwiceIsOneTaggedFile) {
    WritePicture("face.kgf", 32, 32);
    std::string source = Dir + "/face.kgf";
    char first[260], second[260];
    ASSERT_TRUE(pilot_ImportLogoImage(source.c_str(), first, sizeof first));
    // The same picture gives the same CRC and so the same tagged name, which is why the second
    // import ends at the first one's file instead of adding another.
    ASSERT_TRUE(pilot_ImportLogoImage(source.c_str(), second, sizeof second));
    EXPECT_STREQ(first, second);
    std::vector<std::string> stored = Files(Dir + "/custom/graphics");
    ASSERT_EQ(stored.size(), 1u);
    char stripped[260];
    pilot_StripCrcTag(stored[0].c_str(), stripped, sizeof stripped);
    EXPECT_STREQ(stripped, "face.kgf");
    BitmapHandle b = bitmap_LoadFile(first, false, 0);
    ASSERT_GE(b, 0);
    // The 32 x 32 source is stored at 64 pixels wide.
    EXPECT_EQ(bitmap_Width(b), 64);
    bitmap_Release(b);
    EXPECT_TRUE(Files(Dir + "/temp").empty()) << "the temporary file is gone";
    // A file that is no picture is refused, and leaves nothing behind either.
    Touch(Dir + "/bad.tga", "not a picture");
    EXPECT_FALSE(pilot_ImportLogoImage((Dir + "/bad.tga").c_str(), first, sizeof first));
    EXPECT_FALSE(pilot_ImportLogoImage((Dir + "/missing.tga").c_str(), first, sizeof first));
    // The one file is the face imported above; neither refused import added to it.
    EXPECT_EQ(Files(Dir + "/custom/graphics").size(), 1u);
    EXPECT_TRUE(Files(Dir + "/temp").empty());
}

TEST_F(PilotConfig, MessageTextsComeBackOnOkAndCancelDropsThem) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        PilotProfile pilot;
        std::snprintf(pilot.macros[2], PILOT_MACRO_LENGTH, "old");
        std::string first = pilot.macros[0];
        // The dialog call below does not return until the dialog closes, so both the edit and the
        // click are set up beforehand. The text is changed while the dialog is up, before the
        // click ends it.
        DialogStage::WhenGadget(UIID_OK, [](UIControl *) {
            int n = 0;
            // The counter moves only when the gadget is a UIEdit, because && stops at a null
            // pointer. The third edit box, n == 2, therefore belongs to macros[2] whatever other
            // gadgets stand between.
            for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
                if (auto *e = dynamic_cast<UIEdit *>(g); e && n++ == 2) e->AssignText("gg all");
        });
        DialogStage::ClickGadget(ok ? UIID_OK : UIID_CANCEL);
        pilot_MessageTextsDialog(&pilot);
        EXPECT_STREQ(pilot.macros[2], ok ? "gg all" : "old");
        // A message that was not edited comes through both ways of closing unchanged.
        EXPECT_EQ(pilot.macros[0], first);
    }
}

TEST_F(PilotConfig, AShipNotListedGivesTheNoteAndZivo) {
    Ships[0] = ShipInfo{};
    Ships[1] = ShipInfo{};
    std::snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro-SE");
    // The fallback stands in slot 1, so simply taking the first slot would fail the last check.
    std::snprintf(Ships[1].name, sizeof Ships[1].name, "Zivo-VU");
    Ships[0].used = Ships[1].used = 1;
    Ships[0].model_handle = Ships[1].model_handle = -1;
    // A further used slot would add a ship to the list and upset the test, so this precondition is
    // checked first.
    for (int i = 2; i < MAX_SHIPS; i++)
        ASSERT_FALSE(Ships[i].used);
    PilotProfile pilot;
    // No used slot has this name, which is what brings up text 677 and the change of ship.
    pilot.ChooseShip("Gone");
    DialogStage::ClickGadget(UIID_OK);
    EXPECT_TRUE(pilot_EditPilotDialog(&pilot));
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), S(677)), Shown.end());
    char ship[64];
    pilot.ShipName(ship, sizeof ship);
    EXPECT_STREQ(ship, "Zivo-VU");
}

TEST_F(PilotConfig, TauntsChosenStayWithOkAndGoWithCancel) {
    Touch(Dir + "/custom/sounds/boo_0A1B2C3D.ksf");
    Touch(Dir + "/custom/sounds/cheer.ksf");
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        PilotProfile pilot;
        // The arguments are the logo, taunts 1 and 2, the picture, then taunts 3 and 4. MediaFiles
        // below returns them in the same order.
        pilot.ChangeMedia(nullptr, "boo_0A1B2C3D.ksf", "", nullptr, "", "");
        std::vector<std::string> listed;
        DialogStage::WhenGadget(UIID_OK, [&](UIControl *) {
            std::vector<newuiArtCombo *> combos = Combos();
            // An ASSERT in a lambda leaves only the lambda. The size check on listed after the
            // dialog then stops the test, since nothing was collected.
            ASSERT_EQ(combos.size(), 5u);
            char text[64];
            for (int i = 0; i < combos[1]->Count(); i++) {
                combos[1]->CopyText(i, text, sizeof text);
                listed.push_back(text);
            }
            // A text that isn't listed gives the list's size, an index past the last entry, so the
            // comparison with ChosenIndex fails for it.
            auto at = [&](const char *t) {
                return int(std::find(listed.begin(), listed.end(), t) - listed.begin());
            };
            EXPECT_EQ(combos[1]->ChosenIndex(), at("boo")) << "the pilot's taunt is chosen";
            // Taunt 1 changes from boo to cheer, and taunt 3 goes from none to boo. Cancel has to
            // drop both changes.
            combos[1]->ChooseIndex(at("cheer"));
            combos[3]->ChooseIndex(at("boo"));
        });
        DialogStage::ClickGadget(ok ? UIID_OK : UIID_CANCEL);
        EXPECT_EQ(pilot_EditPilotDialog(&pilot), ok);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0], S(368));
        // The entry with text 368 is no file and has to come first. The order of the two files is
        // left open, so they are sorted before the comparison.
        std::sort(listed.begin() + 1, listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{S(368), "boo", "cheer"}));
        char t1[64], t2[64], t3[64], t4[64];
        pilot.MediaFiles(nullptr, t1, t2, nullptr, t3, t4);
        // The list shows names without their tag, but the pilot keeps the full file name, so
        // choosing "boo" must lead back to boo_0A1B2C3D.ksf.
        EXPECT_STREQ(t1, ok ? "cheer.ksf" : "boo_0A1B2C3D.ksf");
        EXPECT_STREQ(t3, ok ? "boo_0A1B2C3D.ksf" : "");
        EXPECT_STREQ(t2, "");
    }
}

TEST_F(PilotConfig, AnAnimatedLogoIsStoredTaggedAndABadFrameListIsRefused) {
    fs::create_directories(Dir + "/import");
    std::vector<std::string> lines;
    for (int f = 0; f < 6; f++) {
        h3writers::TgaImage frame;
        frame.width = frame.height = 64;
        // Noise, so that the frames do not pack small.
        std::mt19937 rng{uint32_t(f)};
        for (int i = 0; i < 64 * 64; i++)
            frame.pixels.push_back(0xFF000000u | (rng() & 0xFFFFFFu));
        ASSERT_TRUE(
            h3writers::SaveBytes(Dir + "/import/f" + std::to_string(f) + ".tga", h3writers::WriteTga(frame)));
        lines.push_back("f" + std::to_string(f) + ".tga");
    }
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/import/spin.ifl", h3writers::WriteFrameList(lines)));
    // The bad list holds the same six good frames and one that isn't there, so a single missing
    // frame must refuse the whole list.
    lines.push_back("missing.tga");
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/import/bad.ifl", h3writers::WriteFrameList(lines)));

    EXPECT_FALSE(pilot_ImportAnimatedLogo((Dir + "/import/bad.ifl").c_str()));
    EXPECT_EQ(Shown, (std::vector<std::string>{S(325)}));
    EXPECT_TRUE(Files(Dir + "/custom/graphics").empty());

    Shown.clear();
    EXPECT_TRUE(pilot_ImportAnimatedLogo((Dir + "/import/spin.ifl").c_str()));
    std::vector<std::string> stored = Files(Dir + "/custom/graphics");
    ASSERT_EQ(stored.size(), 1u);
    char stripped[64];
    pilot_StripCrcTag(stored[0].c_str(), stripped, sizeof stripped);
    EXPECT_STREQ(stripped, "spin.kaf");
    // Checks that the test's own precondition holds: 32768 bytes is 32 KiB, the figure in the
    // second message below. Frames that packed smaller would leave the warning untested.
    ASSERT_GT(fs::file_size(Dir + "/custom/graphics/" + stored[0]), 32768u);
    // Six frames of 64 x 64 are more than other players take at once: kept, with the warning.
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[0], S(326));
    EXPECT_EQ(Shown[1], "s678 32");
}

TEST_F(PilotConfig, ATauntIsConvertedUnderItsTagAndAFailureLeavesNoFile) {
    fs::create_directories(Dir + "/import");
    // Begins with the letters of a WAV file but has no valid chunks after them, so the conversion
    // has to fail.
    Touch(Dir + "/import/noise.wav", "RIFF but not really");
    EXPECT_FALSE(pilot_ImportTaunt((Dir + "/import/noise.wav").c_str()));
    ASSERT_EQ(Shown.size(), 1u);
    // The error code must still be the one from the failed import, so no other taunt call may come
    // between the import and this check.
    EXPECT_EQ(Shown[0], taunts_ErrorMessage(taunts_LastErrorCode()));
    EXPECT_TRUE(Files(Dir + "/custom/sounds").empty());

    Shown.clear();
    std::vector<int16_t> samples(11025);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = int16_t((i % 50) * 400 - 10000);
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/import/hello.wav", h3writers::wav_Build16(samples)));
    EXPECT_TRUE(pilot_ImportTaunt((Dir + "/import/hello.wav").c_str()));
    std::vector<std::string> stored = Files(Dir + "/custom/sounds");
    ASSERT_EQ(stored.size(), 1u) << "only the tagged file stays";
    char stripped[64];
    pilot_StripCrcTag(stored[0].c_str(), stripped, sizeof stripped);
    EXPECT_STREQ(stripped, "hello.ksf");
    // Stripping gives the plain name, so together the two checks prove that a tag is there.
    EXPECT_NE(stored[0], "hello.ksf");
    EXPECT_EQ(Shown, (std::vector<std::string>{S(679)}));
}

TEST_F(PilotConfig, DamagedImportsAreRefusedOrTakenAndLeaveNoPartialFile) {
    fs::create_directories(Dir + "/import");
    h3writers::TgaImage picture;
    picture.width = picture.height = 16;
    picture.pixels.assign(16 * 16, 0xFF20A040u);
    std::vector<uint8_t> tga = h3writers::WriteTga(picture);
    // Stays undamaged, because the frame list names it twice and only the list itself is damaged
    // in its turn.
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/import/f.tga", tga));
    std::vector<int16_t> samples(2000, 1000);
    // The order matters: index k picks the sample here, the file name in names, and the import
    // function in the loop.
    const MutationSample sources[] = {
        {tga, {12, 14, 16, 17}},
        {h3writers::WriteFrameList({"f.tga", "f.tga"}), {}},
        {h3writers::wav_Build16(samples), {4, 16, 20, 22, 24, 28, 34, 40}},
    };
    const char *names[] = {"pic.tga", "list.ifl", "taunt.wav"};
    // A fixed seed gives the same sequence of numbers on every run, so a failing round can be
    // repeated.
    std::mt19937 rng(84);
    for (int round = 0; round < 40; round++) {
        for (int k = 0; k < 3; k++) {
            std::string path = Dir + "/import/" + names[k];
            ASSERT_TRUE(h3writers::SaveBytes(path, mutation_Damage(sources[k], rng)));
            char out[260];
            // Damage may leave a file readable, so either answer is accepted and only what stays
            // on disk is checked.
            bool taken = k == 0   ? pilot_ImportLogoImage(path.c_str(), out, sizeof out)
                         : k == 1 ? pilot_ImportAnimatedLogo(path.c_str())
                                  : pilot_ImportTaunt(path.c_str());
            (void)taken;
            for (const std::string &dir : {Dir + "/custom/graphics", Dir + "/custom/sounds"})
                for (const std::string &f : Files(dir)) {
                    char stripped[260];
                    pilot_StripCrcTag(f.c_str(), stripped, sizeof stripped);
                    // A finished import carries a tag, so stripping must change its name. A name
                    // that comes back unchanged has none.
                    EXPECT_NE(std::string(stripped), f) << "an untagged (partial) file stayed: " << f;
                }
            EXPECT_TRUE(Files(Dir + "/temp").empty());
        }
        // Emptied after each round, so that files taken earlier aren't checked again and a failure
        // points to its own round.
        for (const std::string &dir : {Dir + "/custom/graphics", Dir + "/custom/sounds"})
            for (const auto &e : fs::directory_iterator(dir))
                fs::remove(e.path());
        Shown.clear();
    }
}

TEST_F(PilotConfig, ATauntPlaysWhateverTheTauntSwitchAndLeavesItAsItWas) {
    std::vector<int16_t> tone(3000);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = int16_t((i % 40) * 300 - 6000);
    ASSERT_TRUE(h3writers::ksf_Write(Dir + "/custom/sounds/hello_0A1B2C3D.ksf", h3writers::ksf_Encode(tone),
                                     h3writers::KsfTrailer{}));
    // The fake device goes in before the sound library is opened on it, and the end of the test
    // takes things down in the opposite order: streams, library, device.
    audiodev_UseFake(true);
    Ds3dSound sound;
    ASSERT_TRUE(sound.Open(0, nullptr, 8));
    stream_AttachSoundLib(&sound);
    // Both settings are tried: with the switch off the button must still play, and the switch must
    // be off again afterwards.
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "taunts on" : "taunts off");
        PilotProfile pilot;
        // Only taunt 2 is set, so the first list's button has nothing to play and the second's
        // has.
        pilot.ChangeMedia(nullptr, "", "hello_0A1B2C3D.ksf", nullptr, "", "");
        taunts_SetAllowed(allowed);
        // Each frame first looks whether the one-shot stream is open: the frame after a press sees the
        // taunt it started (the menu's sound frame then goes on with it).
        static bool open;
        // A static is initialised once only, so the second round needs this reset.
        open = false;
        // Once the stream has been seen open, the flag stays true even if the taunt ends before
        // the script looks.
        newui_SetFrameCallback([] { open = open || oneshot_stream.state != STREAM_CLOSED; });
        bool silent = true, played = false;
        // The first list has no taunt chosen: its play button plays nothing. The second list's plays its
        // taunt.
        DialogStage::ClickGadget(22);
        // Lets frames pass between the click and the reading, so that the callback has had its
        // look at the stream.
        ScriptIdle();
        // Has to be read before button 23 is clicked, since the flag doesn't go back to false.
        ScriptDo([&] { silent = !open; });
        DialogStage::ClickGadget(23);
        ScriptIdle();
        ScriptDo([&] { played = open; });
        DialogStage::ClickGadget(UIID_CANCEL);
        EXPECT_FALSE(pilot_EditPilotDialog(&pilot));
        newui_SetFrameCallback(nullptr);
        EXPECT_TRUE(silent);
        EXPECT_TRUE(played);
        EXPECT_EQ(taunts_IsAllowed(), allowed) << "the switch is as it was";
        // A stream left open would set the flag in the next round's first frame and make the
        // silent button look as if it had played.
        oneshot_stream.CloseFile();
    }
    stream_CloseAll();
    sound.Close();
    audiodev_UseFake(false);
    taunts_SetAllowed(true);
}

TEST_F(PilotConfig, CancelAfterAnotherLogoAndTauntsKeepsThePilotsNamesAndTheLogoTexture) {
    for (const char *name : {"one.kgf", "two.kgf"}) {
        h3writers::KgfImage img;
        img.name = name;
        img.width = img.height = 64;
        // Each logo is filled with one colour, 0x801F for "one" and 0xFC00 for "two", so a single
        // pixel tells which of them the texture shows.
        img.levels.push_back(std::vector<uint16_t>(64 * 64, name[0] == 'o' ? 0x801F : 0xFC00));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/custom/graphics/" + name, h3writers::WriteKgf(img)));
    }
    Touch(Dir + "/custom/sounds/boo.ksf");
    Touch(Dir + "/custom/sounds/cheer.ksf");
    // The first player's ship wears texture 7, which shows an image of its own before the dialog.
    const int texture = 7;
    // These put the globals back when the test's scope ends, also when an ASSERT leaves it early.
    Restore keepTexture(GameTextures[texture]);
    Restore keepCustom(Players[0].custom_texture);
    Players[0].custom_texture = texture;
    // Starts as a 32-pixel texture with one unrelated flag. Image 3 serves only as a number to
    // recognise, before and after the dialog.
    GameTextures[texture].flags = TF_TEXTURE_32 | 0x1;
    GameTextures[texture].image = 3;

    PilotProfile pilot;
    pilot.ChangeMedia("one.kgf", "boo.ksf", "", nullptr, "cheer.ksf", "");
    int shown[2] = {-1, -1};
    uint16_t shownPixel[2] = {0, 0};
    uint32_t shownFlags = 0;
    // No image and no pixels both give 0, which is neither logo's colour, so the checks fail
    // cleanly instead of reading through null.
    auto pixel = [](int image) {
        uint16_t *p = image > 0 ? bitmap_Pixels(image) : nullptr;
        return p ? p[0] : uint16_t(0);
    };
    // First stage: notes what the texture shows when the dialog opens, then moves the logo list to
    // "two" with a key press, as a player would.
    DialogStage::WhenGadget(UIID_OK, [&](UIControl *) {
        shown[0] = GameTextures[texture].image;
        shownPixel[0] = pixel(shown[0]);
        newuiArtList *list = nullptr;
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *l = dynamic_cast<newuiArtList *>(g)) list = l;
        ASSERT_NE(list, nullptr);
        int two = -1;
        for (int p = 0; p < list->Count(); p++)
            if (std::string(list->TextAt(p)) == "two") two = p;
        ASSERT_GE(two, 0);
        DialogStage::Top()->SetFocusGadget(list);
        // The direction comes from the two positions, so the test doesn't depend on which way the
        // list is sorted.
        Tap(two > list->ChosenPosition() ? KEY_DOWN : KEY_UP);
    });
    // Second stage, in a later step of the script, so that the key press has been handled and the
    // texture has changed. It also alters three taunts, giving Cancel more than the logo to undo.
    ScriptDo([&] {
        shown[1] = GameTextures[texture].image;
        shownPixel[1] = pixel(shown[1]);
        shownFlags = GameTextures[texture].flags;
        std::vector<newuiArtCombo *> combos = Combos();
        ASSERT_EQ(combos.size(), 5u);
        combos[1]->ChooseIndex(0);
        combos[2]->ChooseIndex(1);
        combos[3]->ChooseIndex(0);
    });
    DialogStage::ClickGadget(UIID_CANCEL);
    EXPECT_FALSE(pilot_EditPilotDialog(&pilot));

    // While the dialog was up, the texture showed the pilot's logo, then the one chosen.
    EXPECT_NE(shown[0], 3);
    EXPECT_NE(shown[1], 3);
    EXPECT_EQ(shownPixel[0], 0x801F) << "the pilot's logo";
    EXPECT_EQ(shownPixel[1], 0xFC00) << "the other logo";
    // The size flag follows the logo: the 32 flag is off and the 64 flag on while the 64 x 64
    // image is shown.
    EXPECT_EQ(shownFlags & (TF_TEXTURE_32 | TF_TEXTURE_64), uint32_t(TF_TEXTURE_64));
    // Cancel: the texture as it was, and the images the dialog loaded released.
    EXPECT_EQ(GameTextures[texture].image, 3);
    // Comparing the whole value shows that the unrelated flag 0x1 came through as well.
    EXPECT_EQ(GameTextures[texture].flags, uint32_t(TF_TEXTURE_32 | 0x1));
    EXPECT_LE(bitmap_RefCount(shown[1]), 0);
    char logo[64], t1[64], t2[64], t3[64], t4[64];
    pilot.MediaFiles(logo, t1, t2, nullptr, t3, t4);
    EXPECT_STREQ(logo, "one.kgf");
    EXPECT_STREQ(t1, "boo.ksf");
    EXPECT_STREQ(t2, "");
    EXPECT_STREQ(t3, "cheer.ksf");
    EXPECT_STREQ(t4, "");
}
