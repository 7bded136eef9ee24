// The multiplayer menus driven through the toolkit with scripted input: the connection menu's list and its
// default, the game options and their clamps, the allowed ships and powerups, the settings files' names,
// the starting level, the mouse-look question and the information window of a listed game.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/missions.h"
#include "content/screens.h"
#include "content/strings.h"
#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "dialogstage.h"
#include "frontend/menu.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/pilotprofile.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "game/gameshell.h"
#include "mission/mission.h"
#include "net/gamedll.h"
#include "net/joinmsgs.h"
#include "net/moduledialog.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/multiui.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "platform/modules.h"
#include "platform/settings.h"
#include "testdir.h"
#include "lookups.h"

namespace {

namespace fs = std::filesystem;

// Microseconds that only sleeps move.
struct StillClock {
    static inline int64_t Now = 1000000;
    static inline const TimerSource Source = {
        [](int64_t *perSecond) {
            *perSecond = 1000000;
            return true;
        },
        [] { return Now; },
        [] { return static_cast<uint32_t>(Now / 1000); },
        [] { return uint32_t(1); },
        [](uint32_t ms) { Now += int64_t(ms) * 1000; },
    };
};

std::vector<std::string> Stages;

// The toolkit on its art and the sample texts, a data directory with "online" and the picture the full-screen
// menus stand on, a game record, three ships and three powerups.
class MultiMenus : public ::testing::Test {
  protected:
    std::string dir;
    DialogStage stage;
    SettingsStore *savedSettings = nullptr;
    std::unique_ptr<GameSettingsStore> settings;
    int powerups[3] = {-1, -1, -1};

    // The program's directory holds the Direct TCP/IP and Anarchy modules and the sample network mission,
    // and the mission list is read from it; the starting level asked for is 1.
    void InstallDirectIpAndNetMission() {
        fs::copy_file(H3_DIRECTIP_MODULE, dir + "/online/Direct TCP~IP.h3c");
        fs::create_directories(dir + "/netgames");
        fs::copy_file(H3_ANARCHY_MODULE, dir + "/netgames/Anarchy.h3m");
        fs::create_directories(dir + "/missions");
        ASSERT_TRUE(h3writers::SaveBytes(dir + "/missions/netarena.mn3", h3content::content_NetMission()));
        plat_SetProgramDirectory(dir.c_str());
        mission_Setup();
        MenuLevelAnswer = [](int) { return 1; };
    }

    void SetUp() override {
        mem_StartHeap();
        timer_SetSource(&StillClock::Source);
        timer_Reset();
        timer_Start(false);
        dir = MakeScratchDir("h3multiui");
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir + "/online");
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        ASSERT_TRUE(h3writers::SaveBytes(dir + "/h3.str", h3content::content_MainStringTable()));
        ASSERT_TRUE(h3writers::SaveBytes(dir + "/multimain.kgf", h3content::content_ResultsBackground()));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        ASSERT_TRUE(stage.Start(dir, true, true));
        moduledialog_Reset();
        ScreenMode = SM_MENU;
        settings_UseMemoryStore();
        savedSettings = GameSettings;
        settings = std::make_unique<GameSettingsStore>();
        GameSettings = settings.get();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        objinfo_InitTable();
        ship_InitTable();
        for (const char *name : {"Pyro-GL", "Phoenix", "Magnum-AHT"}) {
            int s = ship_Alloc();
            ASSERT_GE(s, 0);
            std::strcpy(Ships[s].name, name);
            player_AllowShip(-1, name, true);
        }
        const char *names[3] = {"Shield Orb", "Vauss", "Homing"};
        for (int i = 0; i < 3; i++) {
            powerups[i] = objinfo_Alloc(OBJ_POWERUP, false, false, false);
            std::strcpy(Object_info[powerups[i]].name, names[i]);
            Object_info[powerups[i]].multi_allowed = 1;
        }
        CurrentPilot = PilotProfile{};
        MultiModuleGoAhead = 0;
        Stages.clear();
        trace_Sink = [](const char *s) { Stages.emplace_back(s); };
    }
    void TearDown() override {
        trace_Sink = nullptr;
        MenuLevelAnswer = nullptr;
        multidll_Unload();
        multi_SetLobbyBuffer(nullptr, nullptr);
        moduledialog_Reset();
        stage.Stop();
        ScreenMode = SM_NULL;
        GameModeFlags = 0;
        GameSettings = savedSettings;
        settings.reset();
        settings_UseMemoryStore();
        player_ResetShipMask(-1, true);
        ship_InitTable();
        objinfo_InitTable();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        mission_Clear();
        CurrentPilot = PilotProfile{};
        MultiModuleGoAhead = 0;
        loc_FreeMainTable();
        cfile_ClearSearchDirs();
        BaseDirectory[0] = 0;
        fs::remove_all(dir);
        timer_SetSource(nullptr);
        timer_Reset();
        mem_DestroyHeap();
    }
    void Module(const std::string &file) { std::ofstream(dir + "/online/" + file) << "not a library"; }
    static bool Ran(const char *stage) {
        for (const std::string &s : Stages)
            if (s == stage) return true;
        return false;
    }
    std::string DefaultModule() {
        char name[64] = "";
        int size = sizeof name;
        if (!GameSettings->ReadBytes("DefaultNetConn", name, &size)) return "(none)";
        return name;
    }
    // Sets a number field of the screen on top.
    static void Type(int id, const char *text) {
        DialogStage::WhenGadget(
            id, [t = std::string(text)](UIControl *g) { static_cast<UIEdit *>(g)->AssignText(t.c_str()); });
    }
    static void Press(int id) { DialogStage::ClickGadget(id); }
    // The texts of the list gadget on top, in their order.
    static std::string ListTexts(UIControl *g) {
        std::string all;
        if (auto *art = dynamic_cast<newuiArtList *>(g))
            for (int p = 0; p < art->Count(); p++)
                all += std::string(art->TextAt(p)) + "|";
        if (auto *list = dynamic_cast<UIChoiceList *>(g))
            for (int p = 0; p < list->Count(); p++)
                all += std::string(list->ItemAt(p)->Text()) + "|";
        return all;
    }
};

// The connection menu lists ten modules at most, the second service's and Quillmar Online's first, the rest
// in name order with "/" for "~"; the default is chosen when it is listed, and an empty one is set to the
// second service's module.
TEST_F(MultiMenus, TheConnectionMenuListsTenModulesWithTheServicesFirstAndChoosesTheDefault) {
    const struct Case {
        const char *what;
        std::vector<std::string> files;
        const char *stored; // null: no "DefaultNetConn" yet
        const char *listed;
        int chosen;
        const char *defaultAfter;
    } cases[] = {
        {"twelve modules",
         {"m01.h3c", "m02.h3c", "m03.h3c", "Quillmar Online.h3c", "m04.h3c", "m05.h3c", "m06.h3c", "m07.h3c",
          "m08.h3c", "m09.h3c", "Kestrom Arena.h3c", "m10.h3c", "notes.txt"},
         "m02",
         "Kestrom Arena|Quillmar Online|m01|m02|m03|m04|m05|m06|m07|m08|",
         3,
         "m02"},
        {"a default that is not listed",
         {"Direct TCP~IP.h3c", "Other.h3c"},
         "Gone",
         "Direct TCP/IP|Other|",
         -1,
         "Gone"},
        {"a default past the tenth",
         {"a.h3c", "b.h3c", "c.h3c", "d.h3c", "e.h3c", "f.h3c", "g.h3c", "h.h3c", "i.h3c", "j.h3c", "k.h3c"},
         "k",
         "a|b|c|d|e|f|g|h|i|j|",
         -1,
         "k"},
        {"no default yet",
         {"Kestrom Arena.h3c", "Direct TCP~IP.h3c"},
         nullptr,
         "Kestrom Arena|Direct TCP/IP|",
         0,
         "Kestrom Arena"},
        {"the default named another way round",
         {"Direct TCP~IP.h3c"},
         "direct tcp/ip",
         "Direct TCP/IP|",
         0,
         "direct tcp/ip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir + "/online");
        fs::create_directories(dir + "/online");
        for (const std::string &f : c.files)
            Module(f);
        settings.reset();
        settings_UseMemoryStore();
        settings = std::make_unique<GameSettingsStore>();
        GameSettings = settings.get();
        if (c.stored)
            GameSettings->WriteText("DefaultNetConn", c.stored, static_cast<int>(strlen(c.stored)) + 1);
        std::string listed;
        int chosen = -2;
        DialogStage::WhenGadget(4096, [&](UIControl *g) {
            listed = ListTexts(g);
            chosen = static_cast<newuiArtList *>(g)->ChosenPosition();
        });
        Press(UIID_CANCEL);
        EXPECT_EQ(multiui_ConnectionMenu(), 0);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(DefaultModule(), c.defaultAfter);
        EXPECT_FALSE(multidll_Loaded());
    }
}

// The menu opens on every ship and powerup allowed again; "Make default" stores the chosen name and says
// so; OK on a module that does not load answers 0; an empty directory says there is nothing to choose.
TEST_F(MultiMenus, TheConnectionMenuResetsPermissionsStoresTheDefaultAndReportsAnEmptyDirectory) {
    Module("Direct TCP~IP.h3c");
    Module("Other.h3c");
    player_AllowShip(-1, "Phoenix", false);
    Object_info[powerups[1]].multi_allowed = 0;
    std::string message;
    DialogStage::WhenGadget(4096, [](UIControl *g) { static_cast<newuiArtList *>(g)->ChooseIndex(1); });
    Press(48);
    DialogStage::AnswerNotice(KEY_ENTER, &message);
    DialogStage::WhenGadget(4096, [](UIControl *g) { static_cast<newuiArtList *>(g)->ChooseIndex(0); });
    Press(UIID_OK);
    EXPECT_EQ(multiui_ConnectionMenu(), 0) << "the module file is no library";
    EXPECT_EQ(message, "Other is now the default connection.");
    EXPECT_EQ(DefaultModule(), "Other");
    EXPECT_STREQ(multidll_LastRequested(), "Direct TCP~IP") << "\"~\" back in place of \"/\"";
    EXPECT_TRUE(player_IsShipIndexAllowed(3, ship_IndexByName("Phoenix")));
    EXPECT_EQ(Object_info[powerups[1]].multi_allowed, 1);

    fs::remove_all(dir + "/online");
    DialogStage::AnswerNotice(KEY_ENTER, &message);
    EXPECT_EQ(multiui_ConnectionMenu(), 0);
    EXPECT_EQ(message, "No connection modules were found in the online directory.");
}

// OK takes the numbers with their clamps; Cancel drops them but keeps what the buttons toggled; a client
// sees neither the player limit nor the server's kind.
TEST_F(MultiMenus, TheOptionsDialogClampsWhatIsTypedAndCancelKeepsOnlyTheToggles) {
    const struct Case {
        const char *what;
        int host;
        const char *time, *kills, *players, *pps, *respawn;
        int32_t timeLimit, killGoal, maxPlayers;
        int pps_, respawnTime;
        uint32_t timer, killFlag;
    } cases[] = {
        {"lower bounds", 1, "0", "1", "40", "12", "5", 0, 0, 32, 12, 15, 0, 0},
        {"upper bounds", 1, "20000", "10001", "32", "266", "900", 10000, 10000, 32, 10, 300, NF_TIMER,
         NF_KILLGOAL},
        {"inside", 1, "15", "2", "6", "8", "60", 15, 2, 6, 8, 60, NF_TIMER, NF_KILLGOAL},
        {"a client", 0, "1", "20", nullptr, "5", "300", 1, 20, 8, 5, 300, NF_TIMER, NF_KILLGOAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NetGame &g = *Netgame;
        g.flags = NF_KILLGOAL;
        g.killGoal = 7;
        g.timeLimit = 9;
        g.maxPlayers = 8;
        g.pps = 10;
        g.respawnTime = 30;
        g.difficulty = 2;
        std::string shownKills, shownTime;
        bool playersShown = true;
        DialogStage::WhenGadget(51, [&](UIControl *k) {
            char text[16];
            static_cast<UIEdit *>(k)->ReadText(text, sizeof text);
            shownKills = text;
            static_cast<UIEdit *>(DialogStage::Gadget(50))->ReadText(text, sizeof text);
            shownTime = text;
            playersShown = DialogStage::Gadget(52) != nullptr;
        });
        Type(50, c.time);
        Type(51, c.kills);
        if (c.players) Type(52, c.players);
        Type(53, c.pps);
        Type(54, c.respawn);
        DialogStage::WhenGadget(60, [](UIControl *g) { static_cast<UIChoiceList *>(g)->ChooseIndex(4); });
        Press(UIID_OK);
        EXPECT_EQ(multiui_OptionsDialog(c.host), 1);
        EXPECT_EQ(shownKills, "7") << "the goal is shown while its flag is set";
        EXPECT_EQ(shownTime, "0") << "the limit is not: its flag is clear";
        EXPECT_EQ(playersShown, c.host != 0);
        EXPECT_EQ(g.timeLimit, c.timeLimit);
        EXPECT_EQ(g.killGoal, c.killGoal);
        EXPECT_EQ(g.maxPlayers, c.maxPlayers);
        EXPECT_EQ(g.pps, c.pps_);
        EXPECT_EQ(g.respawnTime, c.respawnTime);
        EXPECT_EQ(g.flags & NF_TIMER, c.timer);
        EXPECT_EQ(g.flags & NF_KILLGOAL, c.killFlag);
        EXPECT_EQ(g.difficulty, 4);
    }

    // The toggles: the server's kinds exclude each other; Cancel keeps them and drops the numbers.
    NetGame &g = *Netgame;
    g.flags = NF_PERMISSABLE;
    g.killGoal = 5;
    std::vector<std::string> labels;
    Press(21);
    Press(22);
    Press(24);
    Press(28);
    DialogStage::WhenGadget(21, [&](UIControl *) {
        for (int id : {20, 21, 27, 22})
            labels.push_back(static_cast<const UITextItem *>(
                                 static_cast<UIHotArea *>(DialogStage::Gadget(id))->NormalItem())
                                 ->Text());
    });
    Type(51, "99");
    Press(UIID_CANCEL);
    EXPECT_EQ(multiui_OptionsDialog(1), 0);
    EXPECT_EQ(g.flags, NF_PEER_PEER | NF_SENDROTVEL | NF_USE_ACC_WEAP | NF_ALLOW_MLOOK);
    EXPECT_EQ(g.killGoal, 5);
    const std::vector<std::string> glyphs = {"\x1e Client/server", "\x1f Peer-to-peer",
                                             "\x1e Permissible client/server",
                                             "\x1d Send rotational velocity"};
    EXPECT_EQ(labels, glyphs);

    // The allowed-items button opens that dialog and comes back to the options, with what was typed.
    Type(51, "42");
    Press(221);
    Press(UIID_CANCEL);
    std::string kept;
    DialogStage::WhenGadget(51, [&](UIControl *k) {
        char text[16];
        static_cast<UIEdit *>(k)->ReadText(text, sizeof text);
        kept = text;
    });
    Press(UIID_OK);
    EXPECT_EQ(multiui_OptionsDialog(1), 1);
    EXPECT_TRUE(Ran("multiui_GameSetupDialog"));
    EXPECT_EQ(kept, "42");
    EXPECT_EQ(g.killGoal, 42);
}

// A ship or powerup moved to the other list changes its permission at once; OK keeps it, Cancel puts every
// permission back.
TEST_F(MultiMenus, TheAllowedItemsDialogMovesEntriesAndCancelRestoresThem) {
    const struct Case {
        const char *what;
        int list, button, done;
        bool shipAllowed, powerupAllowed;
    } cases[] = {
        {"forbid a ship, Cancel", 2, 11, UIID_CANCEL, true, true},
        {"forbid a ship, OK", 2, 11, UIID_OK, false, true},
        {"forbid a powerup, Cancel", 4, 13, UIID_CANCEL, true, true},
        {"forbid a powerup, OK", 4, 13, UIID_OK, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player_AllowShip(-1, "Phoenix", true);
        Object_info[powerups[1]].multi_allowed = 1;
        std::string before, after;
        bool changedAtOnce = false;
        DialogStage::WhenGadget(c.list, [&](UIControl *g) {
            before = ListTexts(g);
            static_cast<UIChoiceList *>(g)->ChooseIndex(1);
        });
        Press(c.button);
        DialogStage::WhenGadget(c.list + 1, [&](UIControl *g) {
            after = ListTexts(g);
            changedAtOnce = c.list == 2 ? !player_IsShipIndexAllowed(0, ship_IndexByName("Phoenix"))
                                        : Object_info[powerups[1]].multi_allowed == 0;
        });
        Press(c.done);
        EXPECT_EQ(multiui_GameSetupDialog(), c.done == UIID_OK ? 1 : 0);
        EXPECT_EQ(before, c.list == 2 ? "Pyro-GL|Phoenix|Magnum-AHT|" : "Shield Orb|Vauss|Homing|");
        EXPECT_EQ(after, c.list == 2 ? "Phoenix|" : "Vauss|");
        EXPECT_TRUE(changedAtOnce);
        for (int p : {0, 5, 31})
            EXPECT_EQ(player_IsShipIndexAllowed(p, FOUND(ship_IndexByName("Phoenix"))), c.shipAllowed) << p;
        EXPECT_EQ(Object_info[powerups[1]].multi_allowed != 0, c.powerupAllowed);
    }
}

// A name without ".mps" gets it once; a name ending in it, in any case, is kept; the file loads back.
TEST_F(MultiMenus, SavedSettingsGetTheirExtensionOnceAndLoadBack) {
    const struct Case {
        const char *typed, *file;
    } cases[] = {{"friday", "friday.mps"}, {"FRIDAY.MPS", "FRIDAY.MPS"}, {"two.mps.txt", "two.mps.txt.mps"}};
    std::string settingsDir = dir + "/custom/settings";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Netgame->killGoal = 17;
        DialogStage::WhenGadget(28, [t = std::string(c.typed), settingsDir](UIControl *field) {
            static_cast<UIEdit *>(field)->AssignText((settingsDir + "/" + t).c_str());
            DialogStage::Top()->SetFocusGadget(field);
        });
        DialogStage::Key(KEY_ENTER);
        EXPECT_EQ(multiui_SaveSettingsDialog(), 1);
        EXPECT_TRUE(fs::exists(settingsDir + "/" + c.file));
        EXPECT_EQ(std::distance(fs::directory_iterator(settingsDir), fs::directory_iterator{}), 1);
        Netgame->killGoal = 3;
        DialogStage::WhenGadget(28, [f = settingsDir + "/" + c.file](UIControl *field) {
            static_cast<UIEdit *>(field)->AssignText(f.c_str());
            DialogStage::Top()->SetFocusGadget(field);
        });
        DialogStage::Key(KEY_ENTER);
        EXPECT_EQ(multiui_LoadSettingsDialog(), 1);
        EXPECT_EQ(Netgame->killGoal, 17);
        fs::remove(settingsDir + "/" + c.file);
    }
    DialogStage::Key(KEY_ESC);
    EXPECT_EQ(multiui_SaveSettingsDialog(), 0) << "nothing chosen";
}

// A one-level mission starts at 1 without asking; otherwise the level asked for becomes the current one,
// and a cancel leaves level 1.
TEST_F(MultiMenus, TheStartingLevelIsAskedOnlyOfAMissionOfSeveralLevels) {
    const struct Case {
        int levels, answer, result, current;
        bool asked;
    } cases[] = {{1, 3, 1, 5, false}, {4, 3, 3, 3, true}, {4, -1, -1, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.levels * 10 + c.answer);
        Current_mission.num_levels = c.levels;
        Current_mission.cur_level = 5;
        static int Answer;
        Answer = c.answer;
        MenuLevelAnswer = [](int) { return Answer; };
        Stages.clear();
        EXPECT_EQ(multiui_AskStartLevel(), c.result);
        EXPECT_EQ(Ran("menu_AskLevelNumber"), c.asked);
        EXPECT_EQ(Current_mission.cur_level, c.current);
    }
}

// The pilot who flies with mouse look is asked when the game does not allow it, and the answer decides.
TEST_F(MultiMenus, MouseLookIsAskedAboutOnlyWhenThePilotUsesItAndTheGameForbidsIt) {
    const struct Case {
        bool mouseLook;
        uint32_t flags;
        int key, result;
        bool asked;
    } cases[] = {
        {false, 0, 0, 1, false},
        {true, NF_ALLOW_MLOOK, 0, 1, false},
        {true, 0, KEY_ENTER, 1, true},
        {true, 0, KEY_ESC, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mouseLook * 10 + c.key);
        CurrentPilot.mouseLook = c.mouseLook;
        std::string asked;
        if (c.asked) DialogStage::AnswerNotice(c.key, &asked);
        EXPECT_EQ(multiui_CheckMouselookAllowed(c.flags), c.result);
        EXPECT_EQ(asked, c.asked
                             ? "This game does not allow mouse look, which your pilot uses. Join it anyway?"
                             : "");
        DialogStage::Script.clear();
    }
}

// The information window of a listed game waits for its player list, asking again every two seconds, and
// gives up after three repeats; the names that come fill its list, and its lines tell the game's settings.
TEST_F(MultiMenus, TheGameInformationWindowWaitsForThePlayersAndShowsTheGame) {
    GameListEntry entry{};
    entry.address.kind = H3_NET_KIND_IP;
    std::strcpy(entry.gameName, "Vault night");
    std::strcpy(entry.missionTitle, "The Vault");
    entry.players = 3;
    entry.maxPlayers = 8;
    entry.difficulty = 9;
    entry.flags = NF_PERMISSABLE | NF_ALLOW_MLOOK | NF_SENDROTVEL;
    entry.dedicated = 1;

    std::string message;
    DialogStage::AnswerNotice(KEY_ENTER, &message, 400);
    int64_t start = StillClock::Now;
    EXPECT_EQ(multiui_JoinWaitDialog(&entry), 0);
    EXPECT_EQ(message, "The game did not answer.");
    double waited = static_cast<double>(StillClock::Now - start) / 1e6;
    EXPECT_GE(waited, 8.0) << "the request and three repeats two seconds apart";
    EXPECT_LT(waited, 9.0);
    EXPECT_FALSE(multidll_BusyPopupShown());

    // The answer arrives while the popup is up: a list of zero-ended names, ended by an empty one.
    static const char Body[] = "Ace\0Bee\0Cid\0\0Hidden";
    std::vector<std::string> lines;
    std::vector<int> rows;
    std::string players;
    DialogStage::Idle(3);
    DialogStage::Do([] {
        uint8_t message[MULTI_HEADER_SIZE + sizeof Body] = {};
        std::memcpy(message + MULTI_HEADER_SIZE, Body, sizeof Body);
        multi_DoLobbyInfo(message, sizeof message, 0, nullptr);
    });
    DialogStage::WhenTop<newuiFramedWindow>([&](newuiFramedWindow *w) {
        newuiSheet *sheet = w->PageSheet();
        for (int i = 0; i < sheet->Count(); i++) {
            if (sheet->Desc(i).kind == NEWUI_GK_LABEL && sheet->Desc(i).title) {
                lines.push_back(sheet->Desc(i).title);
                rows.push_back(sheet->Desc(i).live ? sheet->Desc(i).live->Y : -1);
            }
            if (sheet->Desc(i).kind == NEWUI_GK_LIST) players = ListTexts(sheet->Desc(i).live);
        }
    });
    DialogStage::Key(KEY_ENTER);
    EXPECT_EQ(multiui_JoinWaitDialog(&entry), 1);
    const std::vector<std::string> expected = {"Vault night",
                                               "Mission: The Vault",
                                               "Players: 3 of 8",
                                               "Difficulty: Halvorn 3",
                                               "Dedicated Permissible client/server server",
                                               "Mouse look: allowed",
                                               "Bright player ships: Off",
                                               "Accurate weapons: Off",
                                               "Rotational velocity: On",
                                               "Random powerup respawn: Off",
                                               "Players:"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(players, "Ace|Bee|Cid|");
    for (size_t i = 1; i < rows.size(); i++)
        EXPECT_EQ(rows[i] - rows[i - 1], 13) << "line " << i << " stands 13 below the one before";

    // A cancel of the wait asks nothing more.
    message.clear();
    DialogStage::Idle(2);
    DialogStage::ClickGadget(99);
    EXPECT_EQ(multiui_JoinWaitDialog(&entry), 0);
    EXPECT_EQ(message, "");
}

} // namespace

namespace {

// The whole way from the connection menu: Direct TCP/IP is chosen, a mission in its list, its Host button
// leads to the game options, and the game starts on that mission with what was set there; a Cancel there
// goes back to the module's menu.
TEST_F(MultiMenus, TheMenusHostAGameWithItsOptions) {
    ASSERT_NO_FATAL_FAILURE(InstallDirectIpAndNetMission());
    NetGame &g = *Netgame;
    g.flags = 0;
    std::strcpy(g.missionFile, "absent.mn3");
    std::strcpy(g.moduleName, "Anarchy");
    std::string missions, info;
    std::vector<int> rows;
    DialogStage::WhenGadget(4096, [](UIControl *list) { static_cast<newuiArtList *>(list)->ChooseIndex(0); });
    // The module's information first: loaded for its lines, shown under its name, unloaded again.
    Press(32);
    DialogStage::Idle(2);
    DialogStage::Do([&] {
        auto *w = dynamic_cast<newuiFramedWindow *>(DialogStage::Top());
        if (!w) return;
        info = std::string(w->Title()) + "|";
        newuiSheet *sheet = w->PageSheet();
        for (int i = 0; i < sheet->Count(); i++)
            if (sheet->Desc(i).kind == NEWUI_GK_LABEL && sheet->Desc(i).title && sheet->Desc(i).title[0] &&
                sheet->Desc(i).live) {
                info += std::string(sheet->Desc(i).title) + "|";
                rows.push_back(sheet->Desc(i).live->Y);
            }
    });
    Press(UIID_OK);
    DialogStage::WhenGadget(4096, [](UIControl *) {});
    Press(UIID_OK);
    DialogStage::WhenGadget(3, [&](UIControl *list) {
        missions = ListTexts(list);
        static_cast<UIChoiceList *>(list)->ChooseIndex(0);
    });
    Press(11);
    Press(UIID_CANCEL);
    Press(11);
    Type(51, "25");
    Type(54, "4");
    Press(21);
    Press(UIID_OK);
    EXPECT_NE(multiui_ConnectionMenu(), 0);
    EXPECT_EQ(missions, "netarena.mn3|");
    EXPECT_EQ(info, "Info: Direct TCP/IP|Direct TCP/IP|Join a game at an address you know,|"
                    "or host one on this machine.|");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[0], rows[1]) << "the lines stand one under the other";
    EXPECT_LT(rows[1], rows[2]);
    EXPECT_STREQ(g.missionFile, "netarena.mn3");
    EXPECT_STREQ(g.missionTitle, h3content::content_NetMissionDesc().name.c_str());
    EXPECT_EQ(g.killGoal, 25);
    EXPECT_EQ(g.respawnTime, 15);
    EXPECT_EQ(g.flags & (NF_KILLGOAL | NF_PEER_PEER), NF_KILLGOAL | NF_PEER_PEER);
    EXPECT_EQ(g.role, 1) << "this machine is the server";
    EXPECT_EQ(Current_mission.cur_level, 1);
    EXPECT_TRUE(multidll_Loaded());
    int options = 0;
    for (const std::string &s : Stages)
        options += s == "multiui_OptionsDialog";
    EXPECT_EQ(options, 2) << "the Cancel went back to the module's menu, and Host opened them again";
    multidll_Unload();
    gamedll_Unload();
    plat_SetProgramDirectory(nullptr);
}

} // namespace

namespace {

// The online services' direct starts take the address from their own option ("-qmo" with "port" for a value
// without one; "-heat" or the words "ip" and "port") and load their module; without an address nothing is
// loaded.
TEST_F(MultiMenus, TheServicesDirectStartsTakeTheirAddressesFromTheCommandLine) {
    const struct Case {
        const char *line;
        int (*start)();
        const char *address, *port, *module;
    } cases[] = {
        {"-qmo host:3000", multiui_StartQuillmarOnline, "host", "3000", "quillmar online"},
        {"-qmo host port 4000", multiui_StartQuillmarOnline, "host", "4000", "quillmar online"},
        {"-qmo host:5 port 4000", multiui_StartQuillmarOnline, "host", "5", "quillmar online"},
        {"ip 1.2.3.4 port 9", multiui_StartQuillmarOnline, "kept", "kept", ""},
        {"-heat 5.6.7.8:99", multiui_StartSecondService, "5.6.7.8", "99", "Kestrom Arena"},
        {"ip 5.6.7.8 port 7 -heat 1.1.1.1", multiui_StartSecondService, "5.6.7.8", "7", "Kestrom Arena"},
        {"-heat", multiui_StartSecondService, "kept", "kept", ""},
        {"-directip", multiui_StartDirectIp, "kept", "kept", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        multidll_Load("");
        args_Reset();
        args_Gather(c.line);
        std::snprintf(AutoConnectAddress, sizeof AutoConnectAddress, "kept");
        std::snprintf(AutoConnectPort, sizeof AutoConnectPort, "kept");
        MultiModuleGoAhead = 7;
        EXPECT_EQ(c.start(), 0) << "no module to load";
        EXPECT_EQ(MultiModuleGoAhead, 0);
        EXPECT_STREQ(AutoConnectAddress, c.address);
        EXPECT_STREQ(AutoConnectPort, c.port);
        EXPECT_STREQ(multidll_LastRequested(), c.module);
    }
    args_Reset();
    AutoConnectAddress[0] = AutoConnectPort[0] = 0;
}

} // namespace

namespace {

// The menus host on the system's UDP at 127.0.0.1, and a second program process started with "-directip"
// finds the game in its game list and joins it: the server gives it a slot. Bounded in time; the client is
// ended at the end whatever it did.
TEST_F(MultiMenus, ASecondProgramJoinsTheHostedGameFromItsGameList) {
    fs::path client = dir + "/client";
    fs::create_directories(client / "tmp");
    ASSERT_EQ(
        std::system(
            ("'" + std::string(H3_MKCONTENT) + "' '" + (client / "data").string() + "' >/dev/null").c_str()),
        0);
    ASSERT_EQ(
        std::system(
            ("XDG_CONFIG_HOME='" + (client / "config").string() + "' '" + H3_SEED + "' >/dev/null").c_str()),
        0);
    ASSERT_NO_FATAL_FAILURE(InstallDirectIpAndNetMission());

    // This process is the host: its own network on a port the system gives it.
    NetContextPtr context = nw_NewContext();
    NetContext *previous = nw_SelectContext(context.get());
    args_Reset();
    args_Gather("-useip 127.0.0.1");
    nw_Init(-1);
    nw_OpenSockets(0);
    args_Reset();
    NetworkAddress mine{};
    nw_GetMyAddress(&mine);
    int port = mine.port;
    ASSERT_TRUE(nw_UdpSocketOpen());
    multi_SelectRecords();
    NetGame &g = *Netgame;
    std::strcpy(g.moduleName, "Anarchy");
    std::strcpy(g.gameName, "Menu game");
    g.maxPlayers = 8;
    DialogStage::WhenGadget(4096, [](UIControl *list) { static_cast<newuiArtList *>(list)->ChooseIndex(0); });
    Press(UIID_OK);
    DialogStage::WhenGadget(3, [](UIControl *list) { static_cast<UIChoiceList *>(list)->ChooseIndex(0); });
    Press(11);
    Type(51, "9");
    Press(UIID_OK);
    ASSERT_NE(multiui_ConnectionMenu(), 0);
    ASSERT_EQ(g.role, 1);
    // No level runs in this process: the places a joining player starts at are given here.
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
        Players[slot].start_index = slot;

    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("XDG_CONFIG_HOME", (client / "config").c_str(), 1);
        // The program's single-instance lock goes under TMPDIR: the client's own, gone with the test.
        setenv("TMPDIR", (client / "tmp").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string setdir = (client / "data").string(), address = "127.0.0.1:" + std::to_string(port),
                    own = std::to_string(port + 1), temp = (client / "tmp").string();
        execl(H3_BINARY, H3_BINARY, "-launched", "-setdir", setdir.c_str(), "-pilot", "tester", "-directip",
              address.c_str(), "-useport", own.c_str(), "-tempdir", temp.c_str(), (char *)nullptr);
        _exit(121);
    }
    ASSERT_GT(child, 0);
    // The server's frames until a player holds a slot or the time is up. The test's clock moves by the real
    // time that passed: with a fixed step a frame, a host the machine held back fell behind the client's
    // clock, and the client gave the connection up.
    auto frame = [last = std::chrono::steady_clock::now()]() mutable {
        multi_DoFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto now = std::chrono::steady_clock::now();
        StillClock::Now += std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        last = now;
    };
    auto joined = [] {
        for (int slot = 1; slot < MAX_NET_PLAYERS; slot++)
            if (NetPlayers[slot].flags & NPF_CONNECTED) return true;
        return false;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!joined() && std::chrono::steady_clock::now() < until)
        frame();
    EXPECT_TRUE(joined()) << "the second program took no slot";
    // Asked to end, the program leaves the game and takes its lock with it; one that hangs is killed.
    kill(child, SIGTERM);
    int status = 0;
    until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
        frame();
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    multidll_Unload();
    gamedll_Unload();
    nw_Shutdown();
    nw_SelectContext(previous);
    context.reset();
    multi_SelectRecords();
    plat_SetProgramDirectory(nullptr);
}

} // namespace
