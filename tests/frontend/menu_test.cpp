// The main menu on the headless harness: its items and their glow, the version line, the command-line
// starts, the new-game path through training and the mission list, and the level number box. Missions are
// written into a scratch base directory; every text of the string table reads "s<number>".
#include <cstring>
#include <string>
#include <vector>

#include "content/screens.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "frontend/menu.h"
#include "frontend/newui.h"
#include "frontend/newui/newuibutton.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uisystem.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "game/modeloop.h"
#include "mission/cheat.h"
#include "mission/demofile.h"
#include "mission/mission.h"
#include "net/multidll.h"
#include "net/multiui.h"
#include "newuifixture.h"
#include "writers/hog2writer.h"
#include "writers/missionwriter.h"
#include "writers/strwriter.h"

namespace {

// The hooks installed in SetUp are lambdas without captures, so what they record has to be static,
// and SetUp clears it for each test. A typical test queues its input as a script, runs a menu
// function that returns only when the menu is done, and then looks at the recorded messages,
// stages and globals.
class Menu : public NewuiHarness {
  public:
    // The stage names passed to trace_Sink since the last clear, in order. Ran searches them.
    static inline std::vector<std::string> Stages;
    struct Message {
        std::string title, text;
    };
    static inline std::vector<Message> Messages;
    // The answers for coming message boxes, taken from the front. Once the list is empty every box
    // is answered with yes.
    static inline std::vector<bool> Answers;
    char SavedBase[sizeof BaseDirectory] = {};
    FontHandle SavedMenu = -1, SavedBriefing = -1;
    ProgramVersionInfo SavedVersion{};

    void SetUp() override {
        NewuiHarness::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        std::memcpy(SavedBase, BaseDirectory, sizeof SavedBase);
        // The base directory is redirected before anything is written or loaded, so the string
        // table, the menu picture and the missions all come from the scratch directory.
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", Dir.c_str());
        mission_Setup();
        std::vector<std::string> texts;
        for (int i = 0; i < 900; i++)
            texts.push_back("s" + std::to_string(i));
        // The level box's texts take the count where the translation puts it.
        texts[562] = "s562 (%d)";
        texts[564] = "s564 (%d)";
        texts[566] = "s566 (%d)";
        ASSERT_TRUE(h3writers::str_Write(Dir + "/h3.str", h3writers::str_English(texts)));
        // The table loaded before is dropped first, so that the 900 texts counted below are those
        // just written.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_EQ(loc_LoadMainTable(), 900);
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/mainmenu.kgf", h3content::content_MainMenuBackground()));
        // The campaign's voices are installed, so that loading it asks for no disc.
        ASSERT_TRUE(h3writers::hog2_Write(Dir + "/missions/h3voice1.hog", {}));
        SavedMenu = MENU_FONT;
        SavedBriefing = BBRIEFING_FONT;
        // Both fonts become the harness font, which is valid only during the test, so TearDown
        // puts the saved handles back.
        MENU_FONT = BBRIEFING_FONT = Font;
        SavedVersion = ProgramVersion;
        ScreenMode = SM_MENU;
        // The item positions that the tests expect, such as 384 across and 175 down, are for a
        // screen of this size.
        ScreenWidth = 640;
        ScreenHeight = 480;
        GameModeFlags = 0;
        args_Reset();
        menu_ResetForTests();
        CurrentPilot = PilotProfile{};
        TimeTestActive = false;
        AppQuitRequested = false;
        MultiModuleGoAhead = 0;
        mem_FreesDisabled = false;
        DemoReplay = DemoRestart = false;
        CheatUsed = MissionRestoring = false;
        app_SetMode(APPMODE_MAIN_MENU);
        Stages.clear();
        Messages.clear();
        Answers.clear();
        trace_Sink = [](const char *stage) { Stages.push_back(stage); };
        newui_SetMessageAnswer([](const char *title, const char *text, int) {
            Messages.push_back({title, text});
            if (Answers.empty()) return true;
            bool a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        });
        // Drawing done during the setup is forgotten, so a test can require that nothing at all
        // was drawn.
        Rec.Clear();
    }

    void TearDown() override {
        // The hooks go first, so the cleanup below is neither recorded nor answered. Panels are
        // closed while the menu and the fonts still exist, and the base TearDown comes last
        // because the font and the directory belong to it.
        trace_Sink = nullptr;
        newui_SetMessageAnswer(nullptr);
        ui_CloseAllPanels();
        menu_ResetForTests();
        mission_Clear();
        args_Reset();
        CurrentPilot = PilotProfile{};
        TimeTestActive = false;
        AppQuitRequested = false;
        mem_FreesDisabled = false;
        DemoReplay = DemoRestart = false;
        CheatUsed = MissionRestoring = false;
        ProgramVersion = SavedVersion;
        GameModeFlags = 0;
        ScreenMode = SM_NULL;
        app_SetMode(APPMODE_MAIN_MENU);
        MENU_FONT = SavedMenu;
        BBRIEFING_FONT = SavedBriefing;
        loc_FreeMainTable();
        std::memcpy(BaseDirectory, SavedBase, sizeof SavedBase);
        NewuiHarness::TearDown();
    }

    // A mission archive in the missions directory, its description named after the file.
    void PutMission(const std::string &file, const std::string &name, int levels, bool single = true,
                    std::vector<std::string> description = {}) {
        h3writers::MsnMission m;
        m.name = name;
        // The flag in the mission file is the reverse of the parameter: single = false makes a
        // mission that may not be played alone.
        m.noSingle = !single;
        m.description = std::move(description);
        for (int i = 0; i < levels; i++) {
            h3writers::MsnLevel level;
            level.mine = "level" + std::to_string(i + 1) + ".h3l";
            // Only the last level ends the mission. With levels = 2 the first is written with
            // false and the second with true.
            level.endMission = i == levels - 1;
            m.levels.push_back(level);
        }
        std::vector<uint8_t> out;
        // The file name must end in an extension of three letters: "alpha.mn3" loses four
        // characters and gives "alpha.msn", the name of the description inside the archive.
        std::string msn = file.substr(0, file.size() - 4) + ".msn";
        ASSERT_TRUE(h3writers::mn3_Build(msn, h3writers::msn_Build(h3writers::msn_Lines(m)), {}, out));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/missions/" + file, out));
    }

    // The record is appended without a search for an older one of the same name, so a test that
    // sets another level starts from a fresh pilot.
    static void GivePilotRecord(const char *mission, int highest) {
        PilotMissionRecord r;
        std::snprintf(r.name, sizeof r.name, "%s", mission);
        r.highest_level = static_cast<uint8_t>(highest);
        CurrentPilot.AppendMission(r);
    }

    static bool Ran(const char *stage) {
        for (const std::string &s : Stages)
            if (s == stage) return true;
        return false;
    }

    // Gives null both when no panel is open and when the topmost one is of another type, so
    // callers need one check for "my window is not up".
    template <class T> static T *TopPanel() {
        int n = ui_OpenPanelCount();
        return n > 0 ? dynamic_cast<T *>(ui_OpenPanel(n - 1)) : nullptr;
    }
    // The texts of the mission list while it is up.
    static std::vector<std::string> ListTexts() {
        // An empty result can mean that the list is not up as well as that it is empty. It has to
        // be called from within the script, as the window is gone when the menu function returns.
        std::vector<std::string> texts;
        auto *window = TopPanel<newuiFramedWindow>();
        if (!window) return texts;
        auto *list = dynamic_cast<newuiArtList *>(window->PageSheet()->FindLive(100));
        if (!list) return texts;
        for (int i = 0; i < list->Count(); i++)
            texts.push_back(list->TextAt(i));
        return texts;
    }
    // The first label of the level number box while it is up.
    static std::string NoticeText() {
        auto *notice = TopPanel<newuiNoticeWindow>();
        if (!notice || notice->PageSheet()->Count() == 0) return "";
        // A control may have no title, and a std::string must not be made from a null pointer.
        const char *t = notice->PageSheet()->Desc(0).title;
        return t ? t : "";
    }
};

TEST_F(Menu, TimeTestQuitsAtOnceWithoutDrawing) {
    TimeTestActive = true;
    // menu_RunMain answers true when the program is to quit and false when it has set a mode to go
    // on with.
    EXPECT_TRUE(menu_RunMain());
    EXPECT_TRUE(mem_FreesDisabled) << "quitting skips the frees";
    EXPECT_EQ(Rec.Calls.size(), 0u) << "nothing is drawn";
    EXPECT_EQ(mm_CurrentMenu(), nullptr);
}

TEST_F(Menu, VersionLine) {
    struct Case {
        int kind, major, minor, patch, flags;
        const char *plain, *glow;
    } cases[] = {
        {2, 1, 4, 0, 0, "Ver v1.4", "Ver v1.4"},
        {1, 2, 0, 3, 0, "Dev 2.0.3 Build 587", "Dev 2.0.3"},
        {2, 1, 4, 0, 0x02, "Beta Ver v1.4", "Beta Ver v1.4"},
    };
    for (const Case &c : cases) {
        // This overwrites the global version, which TearDown restores from SavedVersion.
        ProgramVersion = {c.kind, static_cast<uint8_t>(c.major), static_cast<uint8_t>(c.minor),
                          static_cast<uint8_t>(c.patch), static_cast<uint8_t>(c.flags)};
        char plain[64], glow[64];
        mm_FormatVersion(plain, sizeof plain, false);
        // The two forms differ only in the second case, where the glow text leaves out the build
        // number.
        mm_FormatVersion(glow, sizeof glow, true);
        EXPECT_STREQ(plain, c.plain);
        EXPECT_STREQ(glow, c.glow);
    }
}

TEST_F(Menu, ItemGlowStepsThroughItsRing) {
    UIPanel panel;
    panel.Build(0, 0, 640, 480, 0);
    // The items take their panel from this global, so it is set before any of them is built.
    mm_SetItemPanel(&panel);
    mmItem item;
    item.Build(10, KEY_N, 384, 175, "New", 0, MMEVENT_RESET);
    EXPECT_STREQ(item.Text(), "New");
    EXPECT_GT(item.W, 0) << "sized to its text";
    // The reset passed to Build is queued, not run, and already takes one of the seven places.
    // Nothing is painted here, so none is freed and six more pushes fill the ring.
    EXPECT_EQ(item.Pending(), 1);
    // The ring holds seven: the eighth push is dropped.
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(item.QueueEffect(MMEVENT_BRIGHTEN)) << i;
    EXPECT_FALSE(item.QueueEffect(MMEVENT_DIM));
    EXPECT_EQ(item.Pending(), 7);

    mmItem fresh;
    fresh.Build(11, 0, 384, 195, "Quit", 0, MMEVENT_RESET);
    ui_BeginPaint(0, 0, 640, 480);
    // One paint takes an event from the ring and the next one acts on it, so each effect needs two
    // paints before it shows.
    fresh.Paint(); // takes the reset
    fresh.Paint(); // runs it
    EXPECT_EQ(fresh.GlowAlpha(), 192);
    EXPECT_EQ(fresh.GlowPasses(), 0);
    fresh.QueueEffect(MMEVENT_BRIGHTEN);
    fresh.Paint(); // takes the brighten
    fresh.Paint();
    EXPECT_EQ(fresh.GlowPasses(), 1);
    // The harness clock moves only with Advance, so this paint falls at the same moment as the one
    // before and must not step.
    fresh.Paint(); // too soon for the next step
    EXPECT_EQ(fresh.GlowPasses(), 1);
    Advance(80);
    fresh.Paint();
    EXPECT_EQ(fresh.GlowPasses(), 2);
    EXPECT_EQ(fresh.CurrentEvent(), MMEVENT_NONE) << "full glow ends the brighten";
    fresh.QueueEffect(MMEVENT_DIM);
    // The first of these paints takes the dim from the ring, and the later ones have the time to
    // bring the two passes back to none.
    for (int i = 0; i < 4; i++) {
        Advance(80);
        fresh.Paint();
    }
    EXPECT_EQ(fresh.GlowPasses(), 0);
    ui_EndPaint();
    item.Dispose();
    fresh.Dispose();
    // The global points to a panel on this function's stack, so it must be cleared before the
    // function ends.
    mm_SetItemPanel(nullptr);
}

TEST_F(Menu, AddItemRefusesAnEleventh) {
    mmMenuScreen menu;
    mm_LoadMainMenu(&menu);
    EXPECT_EQ(mm_CurrentMenu(), &menu);
    for (int i = 0; i < MM_MAX_ITEMS; i++)
        EXPECT_TRUE(mm_AddItem(&menu, i, 0, "x", i == 0 ? 1 : 0));
    EXPECT_FALSE(mm_AddItem(&menu, 99, 0, "x", 0));
    // Both group bits are masked out and compared together, so the test also fails if the first
    // item is marked as the last of its group.
    EXPECT_EQ(menu.Items[0].Flags & (UIF_GROUP_FIRST | UIF_GROUP_LAST), UIF_GROUP_FIRST);
    EXPECT_EQ(menu.Items[3].X, 384);
    // Items stand 20 rows apart, so the one with index 3 is 3 * 20 = 60 below the first.
    EXPECT_EQ(menu.Items[3].Y, 175 + 60);
    menu.WillClose();
    EXPECT_EQ(mm_CurrentMenu(), nullptr);
}

TEST_F(Menu, MissingPictureUnderOpenGlIsFatal) {
    std::filesystem::remove(Dir + "/mainmenu.kgf");
    mmMenuScreen menu;
    // The picture removed above is the one SetUp wrote. In the harness a fatal error arrives as an
    // exception, so the test can go on and still close the half-loaded menu.
    EXPECT_THROW(mm_LoadMainMenu(&menu), std::runtime_error);
    menu.WillClose();
}

TEST_F(Menu, QuitThenNoStaysThenYesQuits) {
    args_Gather("-pilot t");
    // The first box is answered with no, which keeps the menu running, and the second with yes.
    // The same key is therefore scripted twice.
    Answers = {false, true};
    ScriptIdle(2);
    ScriptKey(0x10);
    ScriptIdle(2);
    ScriptKey(0x10);
    EXPECT_TRUE(menu_RunMain());
    ASSERT_EQ(Messages.size(), 2u) << "No kept the menu up and Quit asked again";
    EXPECT_EQ(Messages[0].title, "s132");
    EXPECT_EQ(Messages[0].text, "s840");
    EXPECT_EQ(mm_CurrentMenu(), nullptr) << "the menu is unloaded";
    EXPECT_TRUE(mem_FreesDisabled) << "a confirmed Quit skips the frees from then on";
    char file[64];
    CurrentPilot.FileName(file, sizeof file);
    EXPECT_STREQ(file, "t.plt") << "a pilot not written yet is a new one under that name";
}

TEST_F(Menu, SystemQuitEndsTheMenu) {
    args_Gather("-pilot t");
    ScriptIdle(3);
    // The request is made from inside the script, while the menu is running, and must end it
    // without the question that the Quit item asks.
    ScriptDo([] { AppQuitRequested = true; });
    EXPECT_TRUE(menu_RunMain());
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Menu, CreditsItemSetsTheCreditsMode) {
    args_Gather("-pilot t");
    ScriptIdle(2);
    ScriptKey(KEY_C);
    EXPECT_FALSE(menu_RunMain());
    EXPECT_EQ(app_Mode(), APPMODE_CREDITS);
}

TEST_F(Menu, ADemoToPlayAgainGoesStraightToItsPlayback) {
    struct Case {
        bool replay, restart, training;
    } cases[] = {
        {true, false, false}, // the end dialog's replay: looping until the player quits in the game
        {false, true, false}, // the restart key: once
        {true, true, false},
        {false, true, true}, // not even a training run's return starts the main mission first
    };
    for (const Case &c : cases) {
        // The three flags make one number for the failure message: the cases read 4, 2, 6 and 3.
        SCOPED_TRACE(c.replay * 4 + c.restart * 2 + c.training);
        Script.clear();
        Stages.clear();
        // The run before has changed these globals, so each case sets them all anew. The reset
        // comes before the assignment to MenuTraining so that it cannot undo it.
        menu_ResetForTests();
        MenuTraining = c.training;
        DemoReplay = c.replay;
        DemoRestart = c.restart;
        app_SetMode(APPMODE_MAIN_MENU);
        args_Reset();
        args_Gather("-pilot t");
        // No input is scripted, so the call has to come back without waiting on the menu.
        EXPECT_FALSE(menu_RunMain());
        EXPECT_EQ(app_Mode(), APPMODE_PLAY_DEMO);
        EXPECT_EQ(GameModeFlags, GM_NORMAL);
        EXPECT_EQ(DemoReplay, c.replay) << "a looping demo keeps looping";
        EXPECT_FALSE(DemoRestart) << "a restart is taken once";
        EXPECT_FALSE(Ran("menu_NewGame"));
        EXPECT_TRUE(Messages.empty());
    }
}

TEST_F(Menu, NewGameForgetsTheCheatsAndTheRestoreOfTheGameBefore) {
    // A pilot without a record of the training gets that mission first, so it has to exist for the
    // new game to load at all.
    PutMission("training.mn3", "Pilot Training", 1);
    CheatUsed = true;
    MissionRestoring = true;
    args_Gather("-pilot t");
    ScriptIdle(2);
    ScriptKey(KEY_N);
    EXPECT_FALSE(menu_RunMain());
    EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME);
    EXPECT_FALSE(CheatUsed);
    EXPECT_FALSE(MissionRestoring);
}

TEST_F(Menu, NewPilotPlaysTrainingThenTheMainMissionWithoutTheMenu) {
    PutMission("training.mn3", "Pilot Training", 1);
    PutMission("h3.mn3", "Halvorn", 2);
    std::filesystem::create_directories(Dir + "/movies");
    // One byte is enough, since the test only looks for the call that plays the movie and not for
    // what it shows.
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/movies/level1.mve", {0}));
    args_Gather("-pilot t");
    ScriptIdle(2);
    ScriptKey(KEY_N);
    EXPECT_FALSE(menu_RunMain());
    EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME);
    EXPECT_STREQ(Current_mission.name, "Pilot Training");
    EXPECT_TRUE(MenuTraining);
    EXPECT_TRUE(Ran("movies_PlayFullScreen")) << "the training movie comes first";
    EXPECT_GE(CurrentPilot.MissionIndex("Pilot Training"), 0) << "the pilot keeps a record of it";

    // Back from training: the main mission starts without the menu.
    Stages.clear();
    // With the script empty nothing could choose an item, so the main mission can only start
    // because MenuTraining was left set by the first run.
    Script.clear();
    app_SetMode(APPMODE_MAIN_MENU);
    EXPECT_FALSE(menu_RunMain());
    EXPECT_STREQ(Current_mission.name, "Halvorn");
    EXPECT_FALSE(MenuTraining);
    EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME);
    EXPECT_EQ(mm_CurrentMenu(), nullptr);
    EXPECT_EQ(ui_OpenPanelCount(), 0) << "the menu was never shown";
}

TEST_F(Menu, MissingTrainingShowsTheLoadFailure) {
    Answers = {true};
    // Without its movie too: nothing asks for a disc.
    EXPECT_FALSE(menu_NewGame());
    ASSERT_FALSE(Messages.empty());
    EXPECT_EQ(Messages.back().text, "s135");
    EXPECT_FALSE(Ran("movies_PlayFullScreen"));
    EXPECT_FALSE(Ran("app_AskForDisc"));
}

TEST_F(Menu, MissionListHidesTheSecondHalfAndAddsTheCampaign) {
    // With the training on record, a new game goes to the mission list instead of the training.
    GivePilotRecord("Pilot Training", 1);
    PutMission("alpha.mn3", "Alpha", 1);
    PutMission("h3_2.mn3", "Second half", 1);
    PutMission("duel.mn3", "Duel only", 1, false);
    std::vector<std::string> shown;
    ScriptIdle(2);
    // The texts are copied while the list is up, one script step before Esc closes it.
    ScriptDo([&] { shown = ListTexts(); });
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(menu_NewGame());
    // "Second half" and "Duel only" are missing from the list, and "s755" is no mission's name but
    // text 755, the campaign's entry added at the end.
    EXPECT_EQ(shown, (std::vector<std::string>{"Alpha", "s755"}));

    // Nothing playable at all.
    std::filesystem::remove(Dir + "/missions/alpha.mn3");
    Script.clear();
    Messages.clear();
    EXPECT_FALSE(menu_NewGame());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, "s339");
}

// The list's buttons stand in a row below it, and its INFO box shows the name, the author and a
// description of two lines one under the other, clear of each other and of its OK button.
TEST_F(Menu, TheMissionInfoLinesStandOneUnderTheOther) {
    GivePilotRecord("Pilot Training", 1);
    PutMission("alpha.mn3", "Alpha", 1, true, {"First line of the tale,", "and its second line."});
    struct Box {
        int x, y, w, h;
    };
    std::vector<Box> buttons, info;
    // Collects the places of the top panel's controls in the order of its gadget chain: the fitted
    // labels, or else the art buttons without the symbol buttons, which are a kind of art button
    // too.
    auto boxes = [](std::vector<Box> &out, bool labels) {
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (labels ? dynamic_cast<UIFitLabel *>(g) != nullptr
                       : dynamic_cast<newuiArtButton *>(g) && !dynamic_cast<newuiSymbolButton *>(g))
                out.push_back({g->X, g->Y, g->W, g->H});
    };
    ScriptIdle(2);
    ScriptDo([&] {
        boxes(buttons, false);
        UIControl *more = DialogStage::Gadget(4096);
        ASSERT_NE(more, nullptr);
        UIPanel *top = DialogStage::Top();
        // Control positions are relative to their panel, so both offsets are added, and half the
        // size puts the pointer in the middle of the button.
        MoveMouse(top->X + more->X + more->W / 2, top->Y + more->Y + more->H / 2);
        // Press and release are queued together and make one click.
        QueueButton(true);
        QueueButton(false);
    });
    ScriptIdle(3);
    ScriptDo([&] {
        // Labels are collected before buttons, so entries 0 to 2 are the name, the author and the
        // description, and entry 3 is OK.
        boxes(info, true);
        boxes(info, false);
    });
    ScriptKey(KEY_ENTER);
    ScriptIdle(2);
    // Enter has closed only the INFO box. The list is still open below it and needs its own Esc.
    ScriptKey(KEY_ESC);
    EXPECT_FALSE(menu_NewGame());
    ASSERT_EQ(buttons.size(), 3u);
    for (const Box &b : buttons)
        EXPECT_EQ(b.y, buttons[0].y) << "OK, Cancel and INFO in a row";
    EXPECT_LT(buttons[0].x, buttons[1].x);
    EXPECT_LT(buttons[1].x, buttons[2].x);
    ASSERT_EQ(info.size(), 4u) << "three lines and OK";
    for (size_t i = 0; i < info.size(); i++)
        for (size_t j = i + 1; j < info.size(); j++) {
            const Box &a = info[i], &b = info[j];
            // Two boxes are clear of each other if one ends at or before the start of the other,
            // across or down. Touching edges are allowed.
            EXPECT_TRUE(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y)
                << i << " overlaps " << j << ": " << a.y << "+" << a.h << " " << b.y << "+" << b.h;
        }
    EXPECT_GT(info[2].h, info[1].h) << "the description's two lines";
}

TEST_F(Menu, LevelBoxOffersTheLevelsReached) {
    struct Case {
        int highest;
        const char *box; // the box's text, empty when none is shown
    } cases[] = {{0, ""}, {1, "s562 (2)"}, {5, "s562 (4)"}};
    PutMission("four.mn3", "Four", 4);
    for (const Case &c : cases) {
        // A fresh pilot for each case, since the records of the case before would otherwise still
        // be there.
        CurrentPilot = PilotProfile{};
        GivePilotRecord("Pilot Training", 1);
        GivePilotRecord("Four", c.highest);
        Stages.clear();
        Script.clear();
        IdleSleeps = 0;
        std::string box;
        ScriptIdle(2);
        ScriptDo([] {
            auto *window = TopPanel<newuiFramedWindow>();
            if (!window) return;
            if (auto *list = dynamic_cast<newuiArtList *>(window->PageSheet()->FindLive(100)))
                list->ChooseIndex(0);
        });
        ScriptIdle();
        ScriptKey(KEY_ENTER);
        ScriptIdle(2);
        ScriptDo([&] { box = NoticeText(); });
        // With a record of 0 no box appears and this key is not needed. Whatever is left of the
        // script is cleared before the next case.
        ScriptKey(KEY_ENTER); // the preset level 1
        app_SetMode(APPMODE_MAIN_MENU);
        EXPECT_TRUE(menu_NewGame()) << c.highest;
        EXPECT_EQ(box, c.box) << c.highest;
        EXPECT_EQ(Ran("menu_AskLevelNumber"), c.box[0] != 0) << c.highest;
        EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME);
        EXPECT_EQ(Current_mission.cur_level, 1) << c.highest;
    }
}

// Types a level into the box while it is up.
void EnterLevel(const char *text) {
    auto *notice = ui_OpenPanelCount()
                       ? dynamic_cast<newuiNoticeWindow *>(ui_OpenPanel(ui_OpenPanelCount() - 1))
                       : nullptr;
    if (!notice) return;
    // The text replaces the level already in the field, so "9" is entered as 9 and not added to
    // the preset number. If the box is not up, nothing happens.
    if (auto *edit = dynamic_cast<UIEdit *>(notice->PageSheet()->FindLive(255))) edit->AssignText(text);
}

TEST_F(Menu, OutOfRangeLevelIsAskedAgain) {
    std::string first;
    ScriptIdle(2);
    ScriptDo([&] {
        first = NoticeText();
        EnterLevel("9");
    });
    ScriptKey(KEY_ENTER);
    ScriptIdle(2);
    ScriptDo([] { EnterLevel("2"); });
    ScriptKey(KEY_ENTER);
    // 9 is above the limit of 3, so the message with text 566 comes up and the box is shown again.
    // The 2 is then taken and returned.
    EXPECT_EQ(menu_AskLevelNumber(3), 2);
    EXPECT_EQ(first, "s562 (3)");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, "s566 (3)");

    // Warping asks against the current mission's levels, and Esc cancels.
    Script.clear();
    Messages.clear();
    Current_mission.num_levels = 5;
    ScriptIdle(2);
    ScriptDo([&] { first = NoticeText(); });
    ScriptKey(KEY_ESC);
    // A limit of -1 stands for the level count of the current mission and also selects another
    // text, 564 instead of 562. The -1 that comes back means cancelled.
    EXPECT_EQ(menu_AskLevelNumber(-1), -1);
    EXPECT_EQ(first, "s564 (5)");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Menu, CommandLineStarts) {
    // Both are longer than what is accepted. Such a value is dropped as a whole and not cut to
    // fit, so the address and the port stay empty in those cases.
    const std::string longAddress(52, 'a'), longPort(120, '9');
    struct Case {
        const char *why;
        std::string args;
        bool result;
        const char *address, *port, *module, *started;
    } cases[] = {
        {"ip url", "-url halvorn3://ip/10.0.0.1:2092", false, "10.0.0.1:2092", "", "Direct TCP~IP", nullptr},
        {"online url, any case", "-url HALVORN3://qmo/host", false, "host", "", "quillmar online", nullptr},
        {"other scheme", "-url http://ip/10.0.0.1", false, "", "", "", nullptr},
        {"other service", "-url halvorn3://ftp/10.0.0.1", false, "", "", "", nullptr},
        {"over-long url address", "-url halvorn3://ip/" + longAddress, false, "", "", "", nullptr},
        {"connect alone", "+connect 10.0.0.1:2092", false, "10.0.0.1", "2092", "", nullptr},
        {"connect online", "+connect 10.0.0.1:2092 +cl_qmotrack 1", false, "10.0.0.1", "2092", "",
         "multiui_StartQuillmarOnline"},
        {"connect direct", "+connect 10.0.0.1 +cl_qmotrack 0", false, "10.0.0.1", "", "",
         "multiui_StartDirectIp"},
        {"over-long connect address", "+connect " + longAddress, false, "", "", "", nullptr},
        {"over-long connect port", "+connect 10.0.0.1:" + longPort, false, "", "", "", nullptr},
        {"second service", "-heat", false, "", "", "", "multiui_StartSecondService"},
    };
    for (const Case &c : cases) {
        menu_ResetForTests();
        // Asking for an empty name clears the last requested module, so a case that expects none
        // does not see the one before it.
        multidll_Load("");
        args_Reset();
        args_Gather(c.args.c_str());
        Stages.clear();
        EXPECT_EQ(menu_StartFromCommandLine(), c.result) << c.why;
        EXPECT_STREQ(AutoConnectAddress, c.address) << c.why;
        EXPECT_STREQ(AutoConnectPort, c.port) << c.why;
        EXPECT_STREQ(multidll_LastRequested(), c.module) << c.why;
        // A null only means that no start is checked for. It does not claim that none took place.
        if (c.started) {
            EXPECT_TRUE(Ran(c.started)) << c.why;
        }
        EXPECT_EQ(newui_GetFrameCallback(), newui_ClearScreenFrame) << c.why;
        // Only the first call acts.
        Stages.clear();
        // The arguments are still set, so a second call that read them again would fill the
        // emptied address and be noticed.
        AutoConnectAddress[0] = 0;
        EXPECT_FALSE(menu_StartFromCommandLine()) << c.why;
        EXPECT_STREQ(AutoConnectAddress, "") << c.why;
        EXPECT_TRUE(Stages.empty()) << c.why;
    }
}

} // namespace
