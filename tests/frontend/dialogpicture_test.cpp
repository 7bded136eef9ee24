// The toolkit's boxes as the player sees them, on the sample data set's art and strings: a message box, the
// options-sized paned menu on a page holding one gadget of every kind, the file dialog, the game's help
// window, the load dialog and the pilot dialog's settings page. Pinned on the software rasterizer; OpenGL
// draws each close to the software picture. Every text printed keeps inside the gadget (or window) that
// prints it, and texts of different gadgets do not overlap; on the game's dialogs a label also stands clear
// of the gadgets below and beside it.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/fonts.h"
#include "content/strings.h"
#include "core/cfile/cfile.h"
#include "core/gamestate.h"
#include "core/localization.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuitiled.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "mission/savegame.h"
#include "robots/ai.h"
#include "restore.h"
#include "screenpictures.h"
#include "machine.h"
#include "view/help.h"
#include "writers/pilotwriter.h"

namespace {

// The texts printed while a scene runs, each with the rectangle painted when it was.
struct Printed {
    std::string text;
    int left, top, right, bottom;
    int paintLeft, paintTop, paintRight, paintBottom;
    bool operator==(const Printed &) const = default;
};
std::vector<Printed> PrintedTexts;

void Collect(const UIPrintedText &p) {
    Printed t{p.text, p.left, p.top, p.right, p.bottom, p.paintLeft, p.paintTop, p.paintRight, p.paintBottom};
    for (const Printed &seen : PrintedTexts)
        if (seen == t) return;
    PrintedTexts.push_back(t);
}

// Every text inside its painted rectangle; texts painted by different gadgets apart.
void ExpectTextsKeepToTheirGadgets() {
    EXPECT_FALSE(PrintedTexts.empty());
    for (const Printed &t : PrintedTexts) {
        if (t.text.empty()) continue;
        EXPECT_TRUE(t.left >= t.paintLeft && t.top >= t.paintTop && t.right <= t.paintRight &&
                    t.bottom <= t.paintBottom)
            << "\"" << t.text << "\" at " << t.left << "," << t.top << "-" << t.right << "," << t.bottom
            << " outside " << t.paintLeft << "," << t.paintTop << "-" << t.paintRight << "," << t.paintBottom;
    }
    for (size_t i = 0; i < PrintedTexts.size(); i++)
        for (size_t j = i + 1; j < PrintedTexts.size(); j++) {
            const Printed &a = PrintedTexts[i], &b = PrintedTexts[j];
            if (a.text.empty() || b.text.empty()) continue;
            const bool sameGadget = a.paintLeft == b.paintLeft && a.paintTop == b.paintTop &&
                                    a.paintRight == b.paintRight && a.paintBottom == b.paintBottom;
            if (sameGadget) continue;
            const bool apart =
                a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
            EXPECT_TRUE(apart) << "\"" << a.text << "\" overlaps \"" << b.text << "\"";
        }
}

// A label (a text whose gadget is its text alone) at least two rows apart from every gadget that draws a
// plate around its text, unless that gadget holds the label: a plate that touches a label's letters makes
// the label read as the plate's own title.
void ExpectLabelsClearOfPlates() {
    auto isLabel = [](const Printed &t) {
        return t.left == t.paintLeft && t.top == t.paintTop && t.right == t.paintRight &&
               t.bottom == t.paintBottom;
    };
    constexpr int Clear = 2;
    for (const Printed &label : PrintedTexts) {
        if (label.text.empty() || !isLabel(label)) continue;
        for (const Printed &plate : PrintedTexts) {
            if (plate.text.empty() || isLabel(plate)) continue;
            const bool holds = plate.paintLeft <= label.left && plate.paintTop <= label.top &&
                               plate.paintRight >= label.right && plate.paintBottom >= label.bottom;
            if (holds) continue;
            const bool clear =
                label.right + Clear <= plate.paintLeft || plate.paintRight + Clear <= label.left ||
                label.bottom + Clear <= plate.paintTop || plate.paintBottom + Clear <= label.top;
            EXPECT_TRUE(clear) << "\"" << label.text << "\" at " << label.left << "," << label.top << "-"
                               << label.right << "," << label.bottom << " against \"" << plate.text
                               << "\" in " << plate.paintLeft << "," << plate.paintTop << "-"
                               << plate.paintRight << "," << plate.paintBottom;
        }
    }
}

class DialogPictures : public ScreenPictures {
  protected:
    void SetUp() override {
        ScreenPictures::SetUp();
        if (HasFatalFailure()) return;
        PrintedTexts.clear();
        ui_PrintedTextHook = Collect;
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/h3.str", h3content::content_MainStringTable()));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        newui_FileDialogForget();
        std::memcpy(SavedBase, BaseDirectory, sizeof SavedBase);
    }
    void TearDown() override {
        std::memcpy(BaseDirectory, SavedBase, sizeof SavedBase);
        ui_PrintedTextHook = nullptr;
        PrintedTexts.clear();
        newui_FileDialogForget();
        loc_FreeMainTable();
        ScreenPictures::TearDown();
    }
    char SavedBase[sizeof BaseDirectory];
};

// The game's screens in the large UI font of the sample data set, where the harness draws every text in
// the small one.
class LargeFontOf {
  public:
    explicit LargeFontOf(const std::string &dir) {
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/largeui.fnt";
        if (h3writers::SaveBytes(file, h3content::content_LargeUiFont()))
            Font = grfont_OpenFont(file.c_str());
        Saved = LARGE_UI_FONT;
        if (Font >= 0) LARGE_UI_FONT = Font;
    }
    ~LargeFontOf() { LARGE_UI_FONT = Saved; }
    FontHandle Font = -1, Saved = -1;
};

// The message box of the quit question, answered No once it has been seen.
void QuitQuestion() {
    ScreenPictures::ScriptIdle(3);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    ScreenPictures::ScriptKey(KEY_N);
    EXPECT_FALSE(newui_ShowMessage("Quit", "Do you really want to quit?", MSGBOX_YESNO));
}

// The options-sized paned menu showing a page with one gadget of each kind the sheets know, each group
// placed by a label as the option pages place theirs, and left by its Done option.
void EveryGadgetPage() {
    newuiPanedMenu menu;
    menu.BuildMedium();
    newuiSheet *page = menu.AddSheetOption(10, "Gadgets", 30);
    ASSERT_NE(page, nullptr);
    page->PutLabel("A label", 0, 0);
    page->PutPrintfLabel("Printed %d", 42);
    std::snprintf(page->PutLiveLabel(32), 32, "Live text");
    page->PutLabel("Row", 0, 36, 1);
    page->PutButton("One", 60);
    page->PutButton("Two", 61);
    page->PutLabel(nullptr, 0, 66);
    page->PutToggle("Check", true, 62);
    int32_t *radio = page->PutFirstOption("First", 63);
    page->PutOption("Second", 64);
    *radio = 1;
    page->PutWideButton("Wide button", 65);
    page->PutWideToggle("Wide check", false, 66);
    page->PutFirstWideOption("Wide option", 67);
    page->PutLabel(nullptr, 0, 156);
    newuiSliderUnits units{{0}, {100}, NEWUI_UNITS_PERCENT};
    page->PutSlider("Slider", 20, 7, &units, 68);
    page->PutLabel("Edit boxes", 0, 190);
    std::snprintf(page->PutEntry(nullptr, 16, 150, 69), 17, "words");
    std::snprintf(page->PutEntry(nullptr, 8, 150, 70, UIF_EDIT_MASKED), 9, "abc");
    std::snprintf(page->PutEntry(nullptr, 4, 64, 71, UIF_EDIT_DIGITS), 5, "128");
    page->PutLabel(nullptr, 170, 156);
    newuiArtList *list = page->PutList(100, 40, 72);
    for (const char *t : {"alpha", "bravo", "charlie", "delta"})
        list->InsertText(t);
    list->ChooseIndex(1);
    page->PutLabel(nullptr, 0, 246);
    newuiArtCombo *combo = page->PutDropList(73);
    for (const char *t : {"low", "medium", "high"})
        combo->InsertText(t);
    combo->ChooseIndex(2);
    page->PutLabel(nullptr, 0, 272);
    BitmapHandle mark = bitmap_Create(16, 16, 0);
    for (int i = 0; i < 256; i++)
        bitmap_Pixels(mark)[i] = static_cast<uint16_t>(0x8000 | (i % 16) << 11 | (i / 16) << 1);
    page->PutBitmap(mark);
    page->PutLabel(nullptr, 24, 272);
    page->PutHotLabel("Hot label", 120, 16, 74, false);
    menu.AddOption(11, "Other");
    menu.AddOption(12, "Done");
    menu.SetPendingOption(10);
    menu.Display();
    ScreenPictures::ScriptIdle(6);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    newuiOptionTab *done = menu.Tab(2);
    ScreenPictures::ScriptClick(menu.X + done->X + 5, menu.Y + done->Y + 5);
    int result = UIID_NONE;
    for (int pass = 0; pass < 4 && result != 12 && result != UIID_QUIT; pass++)
        result = menu.ProcessOptions();
    EXPECT_EQ(result, 12);
    menu.Withdraw();
    menu.Dispose();
    bitmap_Release(mark);
}

// The file dialog on a directory of demos beside a subdirectory and a file the wildcard leaves out, the
// second demo chosen. The directory is named relative to the working directory, so that the path shown is
// the same on every machine.
void DemoPicker(const std::string &dir) {
    std::filesystem::create_directories(dir + "/demos/older");
    for (const char *name : {"second.dem", "first.dem", "notes.txt", "Third.dem"})
        std::ofstream(dir + "/demos/" + name) << "x";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char path[261] = "demos";
    ScreenPictures::ScriptIdle(3);
    ScreenPictures::ScriptKey(KEY_DOWN);
    ScreenPictures::ScriptKey(KEY_DOWN);
    ScreenPictures::ScriptIdle(3);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    ScreenPictures::ScriptKey(KEY_ESC);
    EXPECT_FALSE(newui_FileDialog(false, path, loc_StringById(399), "*.dem", 1));
    EXPECT_EQ(chdir(cwd), 0);
}

// A dialog of the tiled gadgets as the Direct TCP/IP connection builds it: its address box empty and
// taking the typing (the box and its caret show before anything is typed), a second box holding an
// address, a list of games and the buttons; left by Cancel.
void TiledAddressDialog() {
    newuiDialog window;
    window.Build(0, 0, 512, 384, 0);
    newuiTileEdit address, typed;
    address.Build(&window, 1, 20, 30, 300, 20, 0);
    typed.Build(&window, 2, 20, 60, 300, 20, 0);
    typed.AssignText("127.0.0.1:2092");
    newuiTileList games;
    games.Build(&window, 3, 20, 100, 460, 130, 0);
    UITextItem first("Vault Arena", 0xFFFFFF, 255), second("Sample Run", 0xFFFFFF, 255);
    games.InsertEntry(&first);
    games.InsertEntry(&second);
    UITextItem join("Join", 0xFFFFFF, 255), cancel("Cancel", 0xFFFFFF, 255);
    newuiStretchButton joinButton, cancelButton;
    joinButton.Build(&window, 10, &join, 20, 300, 100, 24, 0);
    cancelButton.Build(&window, UIID_CANCEL, &cancel, 380, 300, 100, 24, 0);
    window.SetFocusGadget(&address);
    address.StartEntry();
    window.Display();
    // Over a second of frames before the picture, so that the blinking caret has shown.
    ScreenPictures::ScriptIdle(80);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    ScreenPictures::ScriptClick(window.X + cancelButton.X + 5, window.Y + cancelButton.Y + 5);
    int result = UIID_NONE;
    for (int pass = 0; pass < 4 && result != UIID_CANCEL && result != UIID_QUIT; pass++)
        result = window.RunModal();
    EXPECT_EQ(result, UIID_CANCEL);
    // The empty box's caret, inside the box.
    const int boxLeft = window.X + address.X, boxTop = window.Y + address.Y;
    EXPECT_TRUE(std::any_of(PrintedTexts.begin(), PrintedTexts.end(), [&](const Printed &t) {
        return t.text == "_" && t.paintLeft == boxLeft && t.paintTop == boxTop && t.left >= boxLeft &&
               t.right <= boxLeft + address.W && t.top >= boxTop && t.bottom <= boxTop + address.H;
    }));
    window.Withdraw();
    window.Dispose();
}

// The game's help window, the flight keys and the function keys side by side, closed again by F1.
void KeysHelp() {
    ScreenPictures::ScriptIdle(3);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    ScreenPictures::ScriptKey(KEY_F1);
    help_ShowKeysWindow();
}

// The load dialog over one saved game in the first slot and the seven empty ones, left by Cancel.
void LoadDialog(const std::string &dir) {
    LargeFontOf large(dir);
    ASSERT_GE(large.Font, 0);
    std::filesystem::create_directories(dir + "/savegame");
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
    std::vector<uint8_t> save(SAVEGAME_DESC_LEN + 5, 0);
    std::memcpy(save.data(), "VAULT", 5);
    save[SAVEGAME_DESC_LEN] = 2;
    ASSERT_TRUE(h3writers::SaveBytes(dir + "/savegame/saveg000", save));
    Restore<uint32_t> modes(GameModeFlags);
    GameModeFlags = 0;
    ScreenPictures::ScriptIdle(3);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    ScreenPictures::ScriptKey(KEY_ESC);
    EXPECT_FALSE(savegame_LoadScreen());
}

// The pilot dialog on one pilot, its settings page shown by a click on the page's tab, then left by Esc
// for the pilot it started with.
void PilotSettings(const std::string &dir) {
    LargeFontOf large(dir);
    ASSERT_GE(large.Font, 0);
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
    Restore<char[sizeof DefaultPilotName]> defaultPilot(DefaultPilotName);
    Restore<int> difficulty(GameDifficulty);
    Restore<PilotProfile> current(CurrentPilot), working(WorkingPilot), scratch(ScratchPilot);
    Restore<PilotDialogState> dialog(PilotDialog);
    h3writers::PilotFileDesc pilot;
    pilot.name = "Newbie";
    pilot.difficulty = 1;
    ASSERT_TRUE(h3writers::pilot_Write(dir + "/newbie.plt", pilot));
    std::snprintf(DefaultPilotName, sizeof DefaultPilotName, "newbie.plt");
    ScreenPictures::ScriptIdle(2);
    ScreenPictures::ScriptDo([] {
        UIPanel *top = DialogStage::Top();
        UIControl *tab = DialogStage::Gadget(PILOTDLG_SETTINGS);
        ASSERT_NE(tab, nullptr);
        ScreenPictures::MoveMouse(top->X + tab->X + tab->W / 2, top->Y + tab->Y + tab->H / 2);
        ScreenPictures::QueueButton(true);
        ScreenPictures::QueueButton(false);
    });
    ScreenPictures::ScriptIdle(3);
    ScreenPictures::ScriptShot();
    ScreenPictures::ScriptIdle();
    ScreenPictures::ScriptKey(KEY_ESC);
    pilot_ChoosePilotDialog();
    EXPECT_LT(ScreenPictures::IdleSleeps, ScreenPictures::MaxIdleSleeps) << "Esc closed the dialog";
}

struct Scene {
    const char *name;
    std::function<void(const std::string &dir)> run;
    uint64_t hash;
    // Pixels both back ends must cover, at least: the box's own part of the screen; 0 for a picture
    // pinned on software alone (a page of small text, whose glyph edges the back ends round apart).
    size_t leastBoth;
    // A game's dialog, whose labels stand clear of the gadgets they head.
    bool labelsClear = false;
};

const Scene Scenes[] = {
    {"message box", [](const std::string &) { QuitQuestion(); }, 0x5157ac8210f2d7b0ull, 640 * 480 / 8},
    {"paned menu", [](const std::string &) { EveryGadgetPage(); }, 0x006ced77e869acb5ull, 640 * 480 / 3},
    {"file dialog", DemoPicker, 0xc48272e028f15176ull, 640 * 480 / 4},
    {"keys help", [](const std::string &) { KeysHelp(); }, 0x0163c2d1cd76019full, 0},
    {"tiled address dialog", [](const std::string &) { TiledAddressDialog(); }, 0xd166305bae0578daull,
     640 * 480 / 4},
    {"load dialog", LoadDialog, 0x9668152791d889c4ull, 640 * 480 / 4, true},
    {"pilot settings", PilotSettings, 0xcf420621810afae2ull, 640 * 480 / 4, true},
};

TEST_F(DialogPictures, SoftwarePicturesArePinnedAndOpenGlDrawsThemClose) {
    Picture soft[std::size(Scenes)];
    StartSoftware();
    for (size_t i = 0; i < std::size(Scenes); i++) {
        SCOPED_TRACE(Scenes[i].name);
        Shots = 0;
        Script.clear();
        IdleSleeps = 0;
        UiCloseRequest = false;
        PrintedTexts.clear();
        Scenes[i].run(Dir + "/" + std::to_string(i));
        ASSERT_EQ(Shots, 1);
        ExpectTextsKeepToTheirGadgets();
        if (Scenes[i].labelsClear) ExpectLabelsClearOfPlates();
        soft[i] = Shot;
        EXPECT_EQ(PictureHash(Shot), Scenes[i].hash) << std::hex << PictureHash(Shot);
    }
    StopBackEnd();
    REQUIRE_OPENGL(StartOpenGl());
    for (size_t i = 0; i < std::size(Scenes); i++) {
        if (!Scenes[i].leastBoth) continue;
        SCOPED_TRACE(Scenes[i].name);
        Shots = 0;
        Script.clear();
        IdleSleeps = 0;
        UiCloseRequest = false;
        std::filesystem::remove_all(Dir + "/" + std::to_string(i));
        Scenes[i].run(Dir + "/" + std::to_string(i));
        ASSERT_EQ(Shots, 1);
        ExpectWithinModelTolerance(soft[i], Shot, Scenes[i].leastBoth);
    }
}

} // namespace
