/*
 * Runs the pilot dialog without a window: tests call pilot_DialogOpen, pilot_ListSelect and
 * pilot_DialogAct directly, while scripts answer the boxes. A test fills the queues in Boxes
 * before a call and afterwards checks the titles, texts and lists noted there. Pilots are real
 * files in the fixture's directory, and the dialog's own state lives in globals such as
 * PilotDialog and WorkingPilot, which the fixture resets around each test. Pilots must be on disk
 * before the dialog opens, since it demands a name when it finds none.
 */
#include <deque>
#include <map>

#include "core/app/appshell.h"
#include "core/controls/controller.h"
#include "robots/ai.h"
#include "pilotfixture.h"
#include "restore.h"

using h3writers::PilotFileDesc;

namespace {

// The boxes answer from scripts and note what they showed.
struct Boxes {
    static inline std::deque<std::string> names; // "\x1b" cancels
    static inline std::deque<bool> answers;      // Yes/No questions; Yes when the script is empty
    static inline std::deque<int> picks;
    static inline std::vector<std::string> shown, pickTitles;
    static inline std::vector<std::vector<std::string>> pickLists;

    static bool Ask(const char *, char *text, int size) {
        // An empty script is a failure, but a name is still given. Answering with a cancel could
        // keep a caller that insists on a name asking forever.
        if (names.empty()) {
            ADD_FAILURE() << "a name was asked for once more";
            std::snprintf(text, size_t(size), "Fallback");
            return true;
        }
        std::string next = names.front();
        names.pop_front();
        if (next == "\x1b") return false;
        std::snprintf(text, size_t(size), "%s", next.c_str());
        return true;
    }
    static bool Show(const char *title, const char *text, int kind) {
        shown.push_back(std::string(title) + "|" + text);
        // Only kind 3 is a question. Other boxes return true and take nothing from the answers, so
        // a script lists just its Yes/No replies.
        if (kind != 3) return true;
        bool yes = answers.empty() || answers.front();
        if (!answers.empty()) answers.pop_front();
        return yes;
    }
    static int Pick(const char *title, const std::vector<std::string> &list) {
        pickTitles.push_back(title);
        pickLists.push_back(list);
        // Without a scripted pick the answer is -1, which is no place in the list. The title and
        // list have been noted by then, so they can be checked in either case.
        if (picks.empty()) return -1;
        int p = picks.front();
        picks.pop_front();
        return p;
    }
    static void Reset() {
        names.clear();
        answers.clear();
        picks.clear();
        shown.clear();
        pickTitles.clear();
        pickLists.clear();
    }
};

// A controller that keeps what it is given.
class KeepingMapper : public ControlMapper {
  public:
    std::map<int, uint32_t> bound;
    // Stays -1 until EnableDevices is called. After that bit 0 stands for joysticks and bit 1 for
    // the mouse, so joysticks alone give 1.
    int devices = -1;
    void Flush() override {}
    PackedBinding DetectInput(int) override { return 0; }
    void SetBinding(int id, const int *, PackedBinding binding, const uint8_t *) override {
        bound[id] = binding;
    }
    // An id that was never bound answers 0. It is looked up with count first, because operator[]
    // would add an entry and the map would no longer be empty when nothing had been applied.
    void GetBinding(int id, int kinds[2], PackedBinding *binding, uint8_t flags[2]) override {
        kinds[0] = kinds[1] = 0;
        *binding = bound.count(id) ? bound[id] : 0;
        flags[0] = flags[1] = 0;
    }
    void SetFunctionFlag(int, uint8_t) override {}
    bool ReadFunction(int, ControlValue *, int) override { return true; }
    float GetSensitivity(int, int) override { return 1.0f; }
    void SetSensitivity(int, int, float) override {}
    int DefineFunction(const ControlFunctionDef &def) override { return def.id; }
    void EnableDevices(bool joysticks, bool mouse) override { devices = int(joysticks) | int(mouse) << 1; }
    const char *BindingName(int, int, int) override { return nullptr; }
    int MouseActivity(int *, int *) override { return 0; }
    int JoystickActivity(int *, int *) override { return 0; }
};

class PilotDialogTest : public PilotFixture {
  protected:
    void SetUp() override {
        PilotFixture::SetUp();
        Boxes::Reset();
        SavedBoxes = PilotBoxes;
        // Puts the scripted functions in place of the real boxes. The three callbacks after them
        // stay null; TearDown brings back the saved set.
        PilotBoxes = {Boxes::Ask, Boxes::Show, Boxes::Pick, nullptr, nullptr, nullptr};
        std::snprintf(DefaultPilotName, sizeof DefaultPilotName, " ");
        WorkingPilot = PilotProfile{};
        ScratchPilot = PilotProfile{};
        PilotDialog = PilotDialogState{};
        // Closing the dialog writes the pilot's difficulty to this global, so it is kept for
        // TearDown.
        SavedDifficulty = GameDifficulty;
    }
    void TearDown() override {
        PilotBoxes = SavedBoxes;
        PilotDialog = PilotDialogState{};
        WorkingPilot = PilotProfile{};
        ScratchPilot = PilotProfile{};
        std::snprintf(DefaultPilotName, sizeof DefaultPilotName, " ");
        GameDifficulty = SavedDifficulty;
        Boxes::Reset();
        PilotFixture::TearDown();
    }

    void Pilot(const std::string &file, const std::string &name, int difficulty = 1) {
        PilotFileDesc d;
        d.name = name;
        d.difficulty = uint8_t(difficulty);
        Write(file, d);
    }
    // Gives each entry as file=name, so that one comparison covers the files, the names and their
    // order.
    static std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (const PilotListEntry &e : PilotDialog.list)
            out.push_back(e.file + "=" + e.name);
        return out;
    }
    int SavedDifficulty = 0;
    PilotDialogBoxes SavedBoxes = {};
};

} // namespace

TEST_F(PilotDialogTest, WithoutPilotsANameIsDemandedAndTheDialogCannotBeLeft) {
    // Cancelling the box asks again; blanks are refused with 36.
    Boxes::names = {"\x1b", "   ", "Ada"};
    pilot_DialogOpen();
    EXPECT_TRUE(Boxes::names.empty());
    EXPECT_EQ(Boxes::shown, (std::vector<std::string>{"s17:%s|s36:%s"}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Ada.plt=Ada"}));
    EXPECT_EQ(PilotDialog.page, PILOTDLG_SETTINGS);
    // No pilot was chosen before, so Cancel has nothing to go back to.
    EXPECT_FALSE(pilot_DialogAct(239));
    EXPECT_EQ(Boxes::shown.back(), "s17:%s|s18:%s");
    // Action 238 is OK and 239 is Cancel; the result tells whether the dialog may be left.
    EXPECT_TRUE(pilot_DialogAct(238));
    EXPECT_STREQ(DefaultPilotName, "Ada.plt");
    pilot_DialogClose();

    // With no pilots at all, neither OK nor Cancel leaves.
    std::filesystem::remove(Path("Ada.plt"));
    // Without a box to ask with, no pilot can be made, and the dialog opens on an empty list
    // instead of insisting.
    PilotBoxes.askText = nullptr;
    pilot_DialogOpen();
    EXPECT_TRUE(PilotDialog.list.empty());
    EXPECT_FALSE(pilot_DialogAct(238));
    EXPECT_FALSE(pilot_DialogAct(239));
    EXPECT_EQ(Boxes::shown.back(), "s17:%s|s18:%s");
    EXPECT_FALSE(pilot_DialogAct(PILOTDLG_ACTIVATED));
    EXPECT_EQ(PilotDialog.page, PILOTDLG_LIST);
}

TEST_F(PilotDialogTest, NewNamesBecomeFileNamesInsideTheDirectory) {
    Pilot("Ada.plt", "Ada");
    struct Case {
        std::vector<std::string> typed;
        const char *file;
        std::vector<std::string> messages;
    };
    // The first case types "Ada", which is taken, gets message 37 and is asked again. In "../x"
    // the slash becomes an underscore, so the name can't lead out of the directory. The last case
    // covers the other characters that are replaced.
    for (const Case &c :
         {Case{{"Ada", "A/B?C"}, "A_B_C.plt", {"s17:%s|s37:%s"}}, Case{{"../x"}, ".._x.plt", {}},
          Case{{"  \tLead "}, "Lead.plt", {}}, Case{{"a:b*c<d>e|f\"g\\h"}, "a_b_c_d_e_f_g_h.plt", {}}}) {
        SCOPED_TRACE(c.file);
        Boxes::Reset();
        Boxes::names.assign(c.typed.begin(), c.typed.end());
        PilotProfile pilot;
        ASSERT_TRUE(pilot_CreatePilot(&pilot, false));
        EXPECT_EQ(FileOf(pilot), c.file);
        EXPECT_TRUE(std::filesystem::exists(Path(c.file)));
        EXPECT_EQ(Boxes::shown, c.messages);
    }
    // A new profile has no name until pilot_CreatePilot gives it one.
    EXPECT_EQ(Name(PilotProfile{}), "");
    Boxes::names = {"\x1b"};
    PilotProfile pilot;
    EXPECT_FALSE(pilot_CreatePilot(&pilot, false)) << "a cancelled box without insisting";
    // Insisting on a name gives way to the program's quit, or a closed window would hang the program.
    Boxes::names = {"\x1b"};
    AppQuitRequested = true;
    EXPECT_FALSE(pilot_CreatePilot(&pilot, true));
    // Cleared at once, because the flag is global and would affect what runs after it.
    AppQuitRequested = false;

    // The cleaning is done in place: leading blanks go, and the slash and question mark each
    // become an underscore.
    char text[40] = "  A/B?C";
    pilot_CleanFileName(text);
    EXPECT_STREQ(text, "A_B_C");
}

TEST_F(PilotDialogTest, SelectingAnotherPilotWritesBackTheSettingsPage) {
    Pilot("a.plt", "Ann", 1);
    Pilot("b.plt", "Bo", 2);
    std::snprintf(DefaultPilotName, sizeof DefaultPilotName, "b.plt");
    pilot_DialogOpen();
    ASSERT_EQ(Listed(), (std::vector<std::string>{"a.plt=Ann", "b.plt=Bo"}));
    EXPECT_EQ(PilotDialog.selected, 1) << "the default pilot is selected";
    EXPECT_EQ(PilotDialog.difficulty, 2);
    EXPECT_EQ(PilotDialog.shownName, "Bo");
    // Changes only the settings page. The file b.plt still holds 2 until another pilot is
    // selected.
    PilotDialog.difficulty = 4;
    PilotDialog.audioTaunts = true;
    pilot_ListSelect(0);
    EXPECT_EQ(PilotDialog.difficulty, 1);
    PilotProfile b;
    // Read from disk, not from the dialog's state, to show that the selection saved the page.
    ASSERT_EQ(Read(b, "b.plt"), PILOT_OK);
    EXPECT_EQ(b.DifficultyLevel(), 4);
    EXPECT_TRUE(b.AudioTaunts());

    // Cancel goes back to the pilot the dialog started with; closing sets the game's difficulty.
    EXPECT_TRUE(pilot_DialogAct(239));
    EXPECT_EQ(FileOf(CurrentPilot), "b.plt");
    pilot_DialogClose();
    // Cancel returns to the earlier pilot but doesn't undo what was already saved, so the result
    // is 4 and not the 2 that b.plt began with.
    EXPECT_EQ(GameDifficulty, 4);
}

TEST_F(PilotDialogTest, DeletingTheLastPilotSelectsTheNewLast) {
    Pilot("a.plt", "Ann");
    Pilot("b.plt", "Bo");
    Pilot("c.plt", "Cy");
    std::snprintf(DefaultPilotName, sizeof DefaultPilotName, "c.plt");
    pilot_DialogOpen();
    ASSERT_EQ(PilotDialog.selected, 2);
    // One No is scripted for the first deletion. The second finds the script empty and so gets
    // Yes.
    Boxes::answers = {false};
    pilot_DialogAct(PILOTDLG_DELETE);
    EXPECT_EQ(Boxes::shown.back(), "s20:%s|s19:Cy");
    EXPECT_EQ(PilotDialog.list.size(), 3u) << "No keeps the pilot";
    pilot_DialogAct(PILOTDLG_DELETE);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.plt=Ann", "b.plt=Bo"}));
    // Index 2 would be past the end of the two entries left, so the selection moves to the last
    // one.
    EXPECT_EQ(PilotDialog.selected, 1);
    EXPECT_EQ(FileOf(WorkingPilot), "b.plt");
    // The starting pilot is gone: Cancel refuses with 666.
    EXPECT_FALSE(pilot_DialogAct(239));
    EXPECT_EQ(Boxes::shown.back(), "s17:%s|s666:%s");
}

TEST_F(PilotDialogTest, OkStoresTheDefaultPilotAndAppliesItsControls) {
    PilotFileDesc d;
    d.name = "Ann";
    d.deviceFlags = 1;
    // A file of n records is matched against the first n rows of the control table.
    d.controls = {{ControlFunctionDefs[1].id, {1, 1}, 0x4321, {0, 0}},
                  {ControlFunctionDefs[0].id, {1, 1}, 0x1234, {0, 0}}};
    Write("ann.plt", d);
    Pilot("bo.plt", "Bo");
    pilot_DialogOpen();
    KeepingMapper mapper;
    // Declared after the mapper and so destroyed before it: Controller points back to its old
    // value before the mapper is gone.
    Restore keepController(Controller);
    Controller = &mapper;
    pilot_ListSelect(0);
    EXPECT_TRUE(mapper.bound.empty()) << "selecting reads without applying";
    bool closed = pilot_DialogAct(238);
    EXPECT_TRUE(closed);
    EXPECT_STREQ(DefaultPilotName, "ann.plt");
    EXPECT_EQ(Name(CurrentPilot), "Ann");
    // If a binding had not been applied, operator[] would give 0 here and the comparison would
    // fail.
    EXPECT_EQ(mapper.bound[ControlFunctionDefs[0].id], 0x1234u);
    EXPECT_EQ(mapper.bound[ControlFunctionDefs[1].id], 0x4321u);
    EXPECT_EQ(mapper.devices, 1);
}

TEST_F(PilotDialogTest, ControlsComeFromPresetsAndOtherPilots) {
    PilotFileDesc preset;
    preset.name = "Classic";
    preset.controls = {{ControlFunctionDefs[0].id, {1, 1}, 0x0042, {0, 0}}};
    preset.keyRamp = 0.8f;
    Write("classic.pld", preset);
    PilotFileDesc zed;
    zed.name = "Zed";
    // This code differs from the preset's 0x0042, so the checks below can tell which source was
    // copied.
    zed.controls = {{ControlFunctionDefs[0].id, {1, 1}, 0x0077, {0, 0}}};
    Write("zed.plt", zed);
    pilot_DialogOpen();

    // A new pilot is offered the presets.
    Boxes::names = {"Nova"};
    // Picks the first entry offered, here the only preset.
    Boxes::picks = {0};
    pilot_DialogAct(PILOTDLG_CREATE);
    ASSERT_EQ(Boxes::pickTitles, (std::vector<std::string>{"s44:%s"}));
    EXPECT_EQ(Boxes::pickLists[0], (std::vector<std::string>{"Classic"}));
    EXPECT_EQ(FileOf(WorkingPilot), "Nova.plt");
    EXPECT_EQ(WorkingPilot.bindings[0].binding, 0x0042u);
    EXPECT_FLOAT_EQ(WorkingPilot.keyRamp, 0.8f);
    EXPECT_EQ(PilotDialog.page, PILOTDLG_SETTINGS);

    // Copying lists every other pilot and preset, never the pilot itself.
    Boxes::picks = {0};
    pilot_DialogAct(PILOTDLG_COPY);
    EXPECT_EQ(Boxes::pickLists.back(), (std::vector<std::string>{"Zed", "Classic"}));
    EXPECT_EQ(WorkingPilot.bindings[0].binding, 0x0077u) << "Zed's bindings";

    // With these two gone only Nova's own file is left, so there is nothing to copy from, and
    // message 761 comes instead of a list.
    std::filesystem::remove(Path("zed.plt"));
    std::filesystem::remove(Path("classic.pld"));
    pilot_DialogAct(PILOTDLG_COPY);
    EXPECT_EQ(Boxes::shown.back(), "s17:%s|s761:%s");

    // A profile that was never given a file name can't take part in copying, and the call answers
    // false.
    PilotProfile nameless;
    EXPECT_FALSE(pilot_CopyControls(&nameless, &WorkingPilot));
}

TEST_F(PilotDialogTest, APilotWithoutPicturesGetsNone) {
    Pilot("a.plt", "Ann");
    pilot_DialogOpen();
    // Any value but -1 would do: it shows that the action replaces the stored picture instead of
    // finding none there.
    int16_t picture = 12;
    WorkingPilot.ChangeMedia(nullptr, nullptr, nullptr, &picture);
    pilot_DialogAct(PILOTDLG_PICTURE);
    WorkingPilot.MediaFiles(nullptr, nullptr, nullptr, &picture);
    EXPECT_EQ(picture, -1);
    EXPECT_EQ(Boxes::shown.back(), "s17:%s|s682:%s");
}

TEST_F(PilotDialogTest, FilesThatDoNotReadAreLeftOutOfTheList) {
    Pilot("good.plt", "Good");
    PilotFileDesc d;
    // Two files that must fail for different reasons: one has version 44, the other has version 43
    // but is cut short.
    d.version = 44;
    Write("new.plt", d);
    d.version = 43;
    d.cut = 30;
    Write("cut.plt", d);
    // Listing has to read the pilot files, which hold settings too. A value set beforehand shows
    // whether that reading spills into the game.
    weapon_SetPrimaryOrderEntry(0, 5);
    std::vector<PilotListEntry> list = pilot_ListFiles(nullptr, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].file, "good.plt");
    EXPECT_EQ(weapon_PrimaryOrderEntry(0), 5) << "listing leaves the game's settings";
    EXPECT_STREQ(pilot_LastMessage(), "s829:new.plt");
    // The first argument names a file to leave out, whatever its case. As good.plt is the only
    // readable one, nothing remains.
    EXPECT_TRUE(pilot_ListFiles("GOOD.PLT", 0).empty());
}
