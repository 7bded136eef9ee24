// The controller configuration menu on the headless harness with scripted keys and clicks over a
// controller that keeps what it is given: binding and moving keys, Esc in the prompt, clearing, the edit
// dialog, undo and defaults per page, the weapon order, and the pilot file written on leaving.
#include <algorithm>
#include <array>
#include <map>

#include "frontend/ctlconfig.h"
#include "game/gameframe.h"
#include "optionsfixture.h"
#include "robots/weapon.h"

namespace {

// A controller that keeps every binding and reports the scripted input as touched.
class BindingMapper : public ControlMapper {
  public:
    // One function's two columns. packed holds the values in its low two bytes and the controllers
    // in its high two, with column 0 in the lower byte of each pair.
    struct Kept {
        int kinds[2];
        PackedBinding packed;
        uint8_t flags[2];
    };
    // Keyed by function id. An id that is absent counts as unbound, and the readers return kind 0
    // and CTL_NO_BINDING for it without adding an entry.
    std::map<int, Kept> bound;
    // The scripted device input. A test sets the kind and the packed binding once the prompt is
    // up, and DetectInput returns it only when asked for that kind.
    int touchedKind = -1;
    PackedBinding touched = CTL_NO_BINDING;
    // The ids passed to DefineFunction, in call order, from which a test sees which functions were
    // put back to their defaults.
    std::vector<int> defined;

    void Flush() override {}
    PackedBinding DetectInput(int kind) override { return kind == touchedKind ? touched : CTL_NO_BINDING; }
    void SetBinding(int id, const int *kinds, PackedBinding packed, const uint8_t *flags) override {
        bound[id] = {{kinds[0], kinds[1]}, packed, {flags[0], flags[1]}};
    }
    void GetBinding(int id, int kinds[2], PackedBinding *packed, uint8_t flags[2]) override {
        Kept k = bound.count(id) ? bound[id] : Kept{{0, 0}, CTL_NO_BINDING, {0, 0}};
        kinds[0] = k.kinds[0];
        kinds[1] = k.kinds[1];
        *packed = k.packed;
        flags[0] = k.flags[0];
        flags[1] = k.flags[1];
    }
    void SetFunctionFlag(int, uint8_t) override {}
    bool ReadFunction(int, ControlValue *, int) override { return true; }
    float GetSensitivity(int, int) override { return 1.0f; }
    void SetSensitivity(int, int, float) override {}
    // Binds the function to its defaults. A column with a source kind gets controller 0, and one
    // without gets CTL_NO_CONTROLLER, so it reads back as empty.
    int DefineFunction(const ControlFunctionDef &d) override {
        defined.push_back(d.id);
        int c1 = d.source_kind[0] ? 0 : CTL_NO_CONTROLLER, c2 = d.source_kind[1] ? 0 : CTL_NO_CONTROLLER;
        bound[d.id] = {{d.source_kind[0], d.source_kind[1]},
                       ctl_Pack(c1, c2, d.element[0], d.element[1]),
                       {d.flags[0], d.flags[1]}};
        return d.id;
    }
    void EnableDevices(bool, bool) override {}
    const char *BindingName(int, int, int) override { return "dev"; }
    int MouseActivity(int *, int *) override { return 0; }
    int JoystickActivity(int *, int *) override { return 0; }

    // Binds a key in one column and leaves the other column and the flags as they were, so a test
    // can fill the two columns one after the other.
    void Key(int id, int column, int key) {
        Kept &k = bound.count(id) ? bound[id] : (bound[id] = Kept{{0, 0}, CTL_NO_BINDING, {0, 0}});
        k.kinds[column] = CTLSRC_KEY;
        int shift = 8 * column;
        // Clears the column's value and controller bytes, then sets the value, which leaves
        // controller 0. For column 1 and key 0x9D, bits 8 to 15 and 24 to 31 are cleared and
        // 0x9D00 is put in.
        k.packed = (k.packed & ~(0xFFu << shift) & ~(0xFFu << (16 + shift))) | uint32_t(key) << shift;
    }
    // The column's kind, controller and value.
    std::array<int, 3> Column(int id, int column) {
        Kept k = bound.count(id) ? bound[id] : Kept{{0, 0}, CTL_NO_BINDING, {0, 0}};
        // The reverse of the packing: 0xFF010002 read for column 0 gives controller 1 and value 2.
        return {k.kinds[column], int(k.packed >> (16 + 8 * column)) & 0xFF,
                int(k.packed >> (8 * column)) & 0xFF};
    }
};

// Function ids. A row's gadget id is the function id plus 4096 on the keyboard page and plus 4352
// on the controller page; both offsets leave the low byte free, so row & 0xFF gives the id back.
constexpr int FirePrimaryKeyId = 19, FireSecondaryKeyId = 22, FirePrimaryButtonId = 18, ThrustAxisId = 0;

class ControllerMenu : public OptionsHarness {
  public:
    // The same object as the global Controller, kept under its own type so that tests can reach
    // Key, Column and bound.
    BindingMapper *Mapper = nullptr;
    void SetUp() override {
        OptionsHarness::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked before going on.
        if (HasFatalFailure()) return;
        Mapper = new BindingMapper;
        Controller = Mapper;
        // The weapon order lists are global, so they are reset here and again in TearDown to keep
        // one test's order out of the next.
        weapon_ResetOrderLists();
    }
    void TearDown() override {
        weapon_ResetOrderLists();
        OptionsHarness::TearDown();
    }

    // A step once the row of the function is live on the menu; the row is handed on.
    static void OnRow(int rowId, std::function<void(UIControl *)> step) {
        DialogStage::WhenGadget(rowId, step);
    }
    // Clicks a row's column (0, 1) or its edit button (2).
    static void ClickRow(int rowId, int column) {
        // The row's position is read when the step runs, not when it is queued. Row coordinates
        // are relative to the window, so the window's origin is added before the mouse is moved.
        OnRow(rowId, [column](UIControl *row) {
            UIPanel *top = DialogStage::Top();
            int x = column == 2 ? 4 : column == 0 ? 140 : row->W - 10;
            MoveMouse(top->X + row->X + x, top->Y + row->Y + 2);
            QueueButton(true);
            QueueButton(false);
        });
    }
    // Gives the row the keyboard focus without clicking it, since a click on a column would open
    // the binding prompt.
    static void FocusRow(int rowId) {
        OnRow(rowId, [](UIControl *row) { DialogStage::Top()->SetFocusGadget(row); });
    }
    // A step run once the binding prompt is up (its frames take no input, so the row's result stays).
    static void WhenPrompt(std::function<void()> step, int tries = 50) {
        ScriptDo(PromptStep(std::move(step), tries));
    }
    // Builds a step that puts itself back at the front of the script while the prompt is not up,
    // so the later steps keep waiting. With 50 tries it looks 51 times, then gives up without
    // running the step.
    static std::function<void()> PromptStep(std::function<void()> step, int tries) {
        return [=] {
            if (!dynamic_cast<newuiNoticeWindow *>(DialogStage::Top())) {
                if (tries > 0) Script.push_front(PromptStep(step, tries - 1));
                return;
            }
            step();
        };
    }
    // Taps the key once the binding prompt waits for it.
    static void AnswerPrompt(int key) {
        // The wait, a turn of idling and the tap are separate steps, so the key arrives when the
        // prompt is already running and not in the turn in which it appears.
        WhenPrompt([] {});
        ScriptIdle();
        ScriptDo([key] { Tap(key); });
    }
    // Queues the click that leaves the menu from whichever page is up. The menu runs its own loop
    // until it is left, so a test has to queue its whole script, this step last, before opening
    // it.
    static void Leave() {
        OnPage(AnyPage, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, 239); });
    }
};

} // namespace

TEST_F(ControllerMenu, AKeyBoundHereMovesFromTheControlThatHadIt) {
    // The two functions start on different keys. The prompt for the second is then answered with
    // the first one's key, which must move and not be bound twice.
    Mapper->Key(FirePrimaryKeyId, 0, 0x1E);
    Mapper->Key(FireSecondaryKeyId, 0, 0x1F);
    ClickRow(FireSecondaryKeyId + 4096, 0);
    AnswerPrompt(0x1E);
    Leave();
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    // A menu that is never left keeps idling up to the limit, so a count below it shows that the
    // script reached its end.
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "the menu was left";
    EXPECT_EQ(Mapper->Column(FireSecondaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x1E}));
    auto moved = Mapper->Column(FirePrimaryKeyId, 0);
    EXPECT_EQ(moved[0], CTLSRC_NONE);
    EXPECT_EQ(moved[1], CTL_NO_CONTROLLER);
    // The pilot was written with the controller's bindings, and reads back the same.
    PilotProfile read;
    // Reads the pilot file back into a fresh profile, so the check covers what was written on
    // leaving and not what is in memory.
    read.ChangeFileName("opt.plt");
    ASSERT_EQ(read.ReadFile(true), PILOT_OK);
    bool found = false;
    for (const PilotControlRecord &r : read.bindings)
        if (r.id == FireSecondaryKeyId) {
            found = true;
            EXPECT_EQ(r.source_kinds[0], CTLSRC_KEY);
            // The mask keeps the value and controller bytes of column 0 and drops column 1. The
            // result 0x1E therefore means key 0x1E on controller 0.
            EXPECT_EQ(r.binding & 0x00FF00FFu, 0x1Eu);
        }
    // Without this the loop would pass even if the file held no record for the function.
    EXPECT_TRUE(found);
}

TEST_F(ControllerMenu, EscapeIsAKeyForTheKeyboardAndEndsTheWaitForADevice) {
    struct Case {
        const char *what;
        int page, row, column;
        std::array<int, 3> before, after;
    };
    // The same key with two outcomes: on the keyboard page Esc becomes the new binding, on the
    // controller page it ends the wait and the old axis stays.
    const Case cases[] = {
        {"keyboard",
         CTLCONFIG_PAGE_KEYBOARD,
         FirePrimaryKeyId + 4096,
         0,
         {CTLSRC_KEY, 0, 0x1D},
         {CTLSRC_KEY, 0, KEY_ESC}},
        {"axis",
         CTLCONFIG_PAGE_CONTROLLER,
         ThrustAxisId + 4352,
         0,
         {CTLSRC_JOYAXIS, 2, 1},
         {CTLSRC_JOYAXIS, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both the controller and the pilot are emptied, so that nothing bound in the first case
        // reaches the second.
        Mapper->bound.clear();
        CurrentPilot = PilotProfile{};
        CurrentPilot.ChangeFileName("opt.plt");
        int kinds[2] = {c.before[0], 0};
        uint8_t flags[2] = {0, 0};
        Mapper->SetBinding(c.row & 0xFF, kinds, ctl_Pack(c.before[1], CTL_NO_CONTROLLER, c.before[2], 0),
                           flags);
        controls_SaveToPilot(); // the menu starts from the pilot's bindings
        ClickRow(c.row, c.column);
        AnswerPrompt(KEY_ESC);
        Leave();
        ctlconfig_ControllerMenu(c.page);
        EXPECT_LT(IdleSleeps, MaxIdleSleeps);
        EXPECT_EQ(Mapper->Column(c.row & 0xFF, 0), c.after);
        // The idle count runs on from one menu to the next, so it is cleared to give each case the
        // full allowance.
        IdleSleeps = 0;
    }
}

TEST_F(ControllerMenu, AnAxisIsTakenFromTheDeviceTheControllerFinds) {
    int kinds[2] = {CTLSRC_JOYAXIS, CTLSRC_JOYAXIS};
    uint8_t flags[2] = {0, 0};
    Mapper->SetBinding(ThrustAxisId, kinds, ctl_Pack(2, CTL_NO_CONTROLLER, 1, 0), flags);
    ClickRow(ThrustAxisId + 4352, 0);
    // The input is set only once the prompt is up. No key is tapped: finding the axis is what has
    // to end the prompt.
    WhenPrompt([this] {
        Mapper->touchedKind = CTLSRC_MOUSEAXIS;
        // Column 0 gets controller 1 and value 2, and the top byte belongs to column 1. The thrust
        // axis must therefore change from joystick 2, axis 1 to mouse axis 2 on controller 1.
        Mapper->touched = 0xFF010000u | 2;
    });
    Leave();
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_CONTROLLER);
    EXPECT_EQ(Mapper->Column(ThrustAxisId, 0), (std::array<int, 3>{CTLSRC_MOUSEAXIS, 1, 2}));
}

TEST_F(ControllerMenu, AltCClearsAColumnAndTheEditDialogSetsTheInvertBit) {
    Mapper->Key(FirePrimaryKeyId, 0, 0x1D);
    Mapper->Key(FirePrimaryKeyId, 1, 0x9D);
    Mapper->Key(FireSecondaryKeyId, 0, 0x39);
    FocusRow(FirePrimaryKeyId + 4096);
    // Right moves from the first column to the second, so the Alt+C that follows clears only the
    // second key, 0x9D.
    ScriptDo([] { Tap(KEY_RIGHT); });
    ScriptDo([] { Tap(KEY_C | KeyModAlt); });
    FocusRow(FireSecondaryKeyId + 4096);
    // This key with Shift opens the edit dialog for the focused row. The next step waits for the
    // dialog's OK button before it looks at the checks.
    ScriptDo([] { Tap(0x35 | KeyModShift); });
    // The edit dialog: the first column's invert check, then OK.
    DialogStage::WhenGadget(UIID_OK, [](UIControl *) {
        // The checks are found by type along the dialog's gadget list. A function with one column
        // bound has two of them, clear and then invert, so index 1 is the invert check.
        std::vector<UIToggleButton *> checks;
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *t = dynamic_cast<UIToggleButton *>(g)) checks.push_back(t);
        ASSERT_EQ(checks.size(), 2u) << "one column bound: clear and invert";
        checks[1]->MarkChecked(true);
    });
    DialogStage::ClickGadget(UIID_OK);
    Leave();
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x1D}));
    EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 1)[0], CTLSRC_NONE);
    EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 1)[1], CTL_NO_CONTROLLER);
    // The invert check sets bit 1 of the first column's flags; the key itself must stay as it was.
    EXPECT_EQ(Mapper->bound[FireSecondaryKeyId].flags[0], 1);
    EXPECT_EQ(Mapper->Column(FireSecondaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x39}));
}

TEST_F(ControllerMenu, UndoAndDefaultsActOnTheirOwnPage) {
    // A key other than the default 0x1D, so that undo, which brings back 0x10, can be told from
    // defaults, which bring back 0x1D.
    Mapper->Key(FirePrimaryKeyId, 0, 0x10);
    int kinds[2] = {CTLSRC_JOYBUTTON, 0};
    uint8_t flags[2] = {0, 0};
    Mapper->SetBinding(FirePrimaryButtonId, kinds, ctl_Pack(2, CTL_NO_CONTROLLER, 4, 0), flags);
    // A change on each page, then undo on the keyboard page.
    FocusRow(FirePrimaryKeyId + 4096);
    ScriptDo([] { Tap(KEY_C | KeyModAlt); });
    OnPage(10, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, 11); });
    FocusRow(FirePrimaryButtonId + 4352);
    ScriptDo([] { Tap(KEY_C | KeyModAlt); });
    OnPage(11, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, 10); });
    // An empty step that waits until the keyboard row is live again, so that the undo click lands
    // on this page and not on the one being left.
    DialogStage::WhenGadget(FirePrimaryKeyId + 4096, [](UIControl *) {});
    DialogStage::ClickGadget(8195);
    ScriptIdle();
    // Checked inside the script while the menu is still open, because the defaults click that
    // follows overwrites the key that undo restored.
    ScriptDo([this] {
        EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x10}));
        EXPECT_EQ(Mapper->Column(FirePrimaryButtonId, 0)[0], CTLSRC_NONE)
            << "the other page keeps its change";
    });
    // Defaults on the keyboard page: the keyboard controls only.
    DialogStage::ClickGadget(8192);
    Leave();
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x1D}));
    EXPECT_EQ(Mapper->Column(FirePrimaryButtonId, 0)[0], CTLSRC_NONE);
    for (const ControlFunctionDef &d : ControlFunctionDefs) {
        // A function must have been defined anew exactly when its first default source is a key.
        // This catches both a keyboard control left out and a control of another page reset by
        // mistake.
        bool reset = std::find(Mapper->defined.begin(), Mapper->defined.end(), d.id) != Mapper->defined.end();
        EXPECT_EQ(reset, d.source_kind[0] == CTLSRC_KEY) << d.id;
    }
}

TEST_F(ControllerMenu, TheWeaponOrderMovesAndSkipsEntries) {
    std::string shown;
    OnPage(17, [](newuiPanedMenu *, newuiSheet *) {});
    // The first click picks up entry 7 and the second puts it in place 2. The entries from 2 to 6
    // each move down one, giving 0, 1, 7, 2, 3, 4, 5, 6, 8, 9.
    DialogStage::ClickGadget(4608 + 7);
    DialogStage::ClickGadget(4608 + 2);
    DialogStage::ClickGadget(4640 + 0); // "X" skips entry 0
    // The same skip by keyboard, on the fourth entry of the secondary list: focus it, then Alt+C.
    // That entry is weapon 13, which keeps its place and gains the manual flag.
    DialogStage::WhenGadget(4864 + 3, [](UIControl *g) { DialogStage::Top()->SetFocusGadget(g); });
    ScriptDo([] { Tap(KEY_C | KeyModAlt); });
    ScriptIdle();
    // The label is copied while the menu is open, after the skip, since the button can be read
    // only while it is on the stage.
    DialogStage::WhenGadget(4608, [&](UIControl *g) {
        if (auto *b = dynamic_cast<newuiArtButton *>(g)) shown = b->TitleText() ? b->TitleText() : "";
    });
    Leave();
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_WEAPONS);
    const int primary[10] = {0 | WEAPON_ORDER_MANUAL, 1, 7, 2, 3, 4, 5, 6, 8, 9};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(weapon_PrimaryOrderEntry(i), primary[i]) << i;
    EXPECT_EQ(weapon_SecondaryOrderEntry(3), 13 | WEAPON_ORDER_MANUAL);
    EXPECT_EQ(shown, "s122 " + S(WEAPON_NAME_STRINGS));
}

TEST_F(ControllerMenu, AColumnLeftEmptyTakesAKeyAgain) {
    // Moving a key away and clearing both leave kind 0 behind; the keyboard page still binds a key there.
    Mapper->Key(FirePrimaryKeyId, 0, 0x1D);
    FocusRow(FirePrimaryKeyId + 4096);
    ScriptDo([] { Tap(KEY_C | KeyModAlt); });
    // Clicks the column that Alt+C has just emptied. The prompt must take a key there although the
    // column no longer has the key kind.
    ClickRow(FirePrimaryKeyId + 4096, 0);
    AnswerPrompt(0x20);
    Leave();
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x20}));
}

TEST_F(ControllerMenu, ANetworkGameRunsAFrameEachTurnOfTheMenuAndOfTheBindingPrompt) {
    // These are static because the game frame hook is a lambda without captures.
    static int frames;
    static bool paused;
    void (*saved)() = ctlconfig_GameFrame;
    ctlconfig_GameFrame = [] {
        frames++;
        // Once a frame runs with PauseMenuActive false, this stays false for the rest of the case,
        // so one check at the end covers every frame.
        paused = paused && PauseMenuActive;
    };
    struct Case {
        const char *what;
        uint32_t flags;
        bool runs;
    } cases[] = {{"network game", GM_NETWORK, true}, {"single player", GM_NORMAL, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        frames = 0;
        paused = true;
        GameModeFlags = c.flags;
        app_SetMode(APPMODE_NEW_GAME);
        Mapper->Key(FirePrimaryKeyId, 0, 0x1D);
        // Frames counted over the same number of turns of the menu's loop and of the prompt's.
        int menu[2] = {-1, -1}, prompt[2] = {-1, -1};
        // The count is noted when the page is up, then after five idle turns and one more step.
        // That makes six turns, hence six frames in a network game and none in single player.
        OnPage(10, [&](newuiPanedMenu *, newuiSheet *) { menu[0] = frames; });
        ScriptIdle(5);
        ScriptDo([&] { menu[1] = frames; });
        ClickRow(FirePrimaryKeyId + 4096, 0);
        // Waits for the prompt first, so that the frames counted next come from the prompt's own
        // loop and not from the menu's.
        WhenPrompt([] {});
        ScriptDo([&] { prompt[0] = frames; });
        ScriptIdle(5);
        ScriptDo([&] { prompt[1] = frames; });
        ScriptDo([] { Tap(0x20); });
        Leave();
        ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
        GameModeFlags = 0;
        app_SetMode(APPMODE_MAIN_MENU);
        EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "the menu was left";
        // If the prompt never came up, both counts could stay at -1 and their difference of 0
        // would pass for single player.
        ASSERT_GE(prompt[1], 0) << "the prompt came up";
        EXPECT_EQ(Mapper->Column(FirePrimaryKeyId, 0), (std::array<int, 3>{CTLSRC_KEY, 0, 0x20}));
        EXPECT_EQ(menu[1] - menu[0], c.runs ? 6 : 0);
        EXPECT_EQ(prompt[1] - prompt[0], c.runs ? 6 : 0);
        EXPECT_TRUE(paused) << "each frame runs as behind a menu";
        // Leaving the menu must clear the flag that its frames saw set.
        EXPECT_FALSE(PauseMenuActive);
        IdleSleeps = 0;
    }
    // Puts the real frame function back, since the hook is global.
    ctlconfig_GameFrame = saved;
}
