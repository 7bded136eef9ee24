// The main menu of the real program in a window on Xvfb, keys typed into it and its screen kept by Print
// Screen: the menu looks as the same menu drawn in-process by the software rasterizer; Escape there asks
// nothing, and Q then Y ends the program with status 0; N starts training, whose level runs and takes
// Escape as its quit question.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../frontend/screenpictures.h"
#include "content/art.h"
#include "content/fonts.h"
#include "content/screens.h"
#include "content/strings.h"
#include "core/localization.h"
#include "frontend/menu.h"
#include "frontend/mmitem.h"
#include "game/modeloop.h"
#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

bool CanTypeIntoAWindow() {
    return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
}

class MainMenuWindow : public ScreenPictures {
  protected:
    fs::path Root, Data;
    FontHandle SavedMenu = -1, SavedBriefing = -1;
    int SavedView[4] = {};

    void SetUp() override {
        ScreenPictures::SetUp();
        if (HasFatalFailure()) return;
        SavedMenu = MENU_FONT;
        SavedBriefing = BBRIEFING_FONT;
        SavedView[0] = ViewX;
        SavedView[1] = ViewY;
        SavedView[2] = ViewWidth;
        SavedView[3] = ViewHeight;
        Root = TestDirectory("h3menuwindow");
        Data = Root / "data";
        fs::create_directories(Root);
    }
    void TearDown() override {
        menu_ResetForTests();
        mm_SetItemPanel(nullptr);
        loc_FreeMainTable();
        MENU_FONT = SavedMenu;
        BBRIEFING_FONT = SavedBriefing;
        ViewX = SavedView[0];
        ViewY = SavedView[1];
        ViewWidth = SavedView[2];
        ViewHeight = SavedView[3];
        app_SetMode(APPMODE_MAIN_MENU);
        fs::remove_all(Root);
        ScreenPictures::TearDown();
    }

    // A fresh data set with first-start settings and a pilot named on the command line, then the keys of the
    // script: the program's lines in run.sh, run in a window of its own on a new Xvfb display. The window is
    // waited for, and each step of the script waits for the screenshot that shows the program took the keys
    // before it (Shot, Settled); a program still running at the end is ended.
    ProgramRun Play(const std::string &keys) {
        ProgramRun built = RunCommand(Root, std::string(H3_MKCONTENT) + " '" + Data.string() + "'");
        EXPECT_EQ(built.status, 0) << built.output;
        const std::string env = ProgramEnvironment(Root);
        ProgramRun seeded = RunCommand(Root, env + H3_SEED);
        EXPECT_EQ(seeded.status, 0) << seeded.output;
        std::ostringstream run;
        run << env << "SDL_VIDEODRIVER=x11 H3_TRACE=\"$PWD/trace.txt\" " << H3_BINARY << " -setdir '"
            << Data.string() << "' -launched -nointro -pilot tester & pid=$!; " << ShotFunctions()
            << "for i in $(seq 1 120); do xdotool search --name 'Halvorn 3' >/dev/null 2>&1 && break; "
               "sleep 0.5; done; "
            << keys
            << "n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done; "
            << "if kill -0 $pid 2>/dev/null; then kill -9 $pid; echo 'still running'; fi; wait $pid";
        std::ofstream(Root / "run.sh") << run.str() << "\n";
        return RunCommand(Root, XvfbRun(Root, "sh ./run.sh"));
    }
    // The shell functions of the script. "shot NAME [TRIES]" sends Print Screen and waits until the program
    // has written the whole screenshot (a 640 x 480 TGA of 32-bit pixels), which it does only once it has
    // taken every key sent before; the key is sent again after 15 s without one (the window may not have had
    // the focus yet, a dialog that opens drops the keys sent before it), TRIES times (3). The picture is
    // kept as data/NAME.tga, so that the next one is again the program's first. "settled NAME" takes
    // screenshots until two in a row are the same picture: the screen has stopped changing. "stage NAME"
    // waits (120 s at most) until the program has first run the stage NAME. None waits for a program that
    // has ended: its pictures will not come.
    static std::string ShotFunctions() {
        return "whole() { [ \"$(stat -c %s data/Screenshot001.tga 2>/dev/null || echo 0)\" -ge 1228818 ]; }; "
               "alive() { kill -0 $pid 2>/dev/null; }; "
               "shot() { for t in $(seq 1 ${2:-3}); do alive || break; xdotool key Print; m=0; "
               "while ! whole && alive && [ $m -lt 150 ]; do sleep 0.1; m=$((m+1)); done; whole && break; "
               "done; "
               "mv data/Screenshot001.tga data/$1.tga 2>/dev/null || echo \"no screenshot $1\"; }; "
               "settled() { shot $1; for i in $(seq 1 20); do shot again; cmp -s data/$1.tga data/again.tga "
               "&& break; mv data/again.tga data/$1.tga; done; rm -f data/again.tga; }; "
               "stage() { n=0; until grep -qx $1 trace.txt 2>/dev/null || ! alive || [ $n -ge 1200 ]; do "
               "sleep 0.1; "
               "n=$((n+1)); done; grep -qx $1 trace.txt || echo \"no stage $1\"; }; ";
    }
    Picture Screenshot(const char *shot) {
        const std::string name = std::string(shot) + ".tga";
        Picture out;
        BitmapHandle b = bitmap_LoadFile((Data / name).c_str(), false, PIXFMT_1555);
        EXPECT_GT(b, 0) << name << " was not written";
        if (b <= 0) return out;
        EXPECT_EQ(bitmap_Width(b), W);
        EXPECT_EQ(bitmap_Height(b), H);
        if (bitmap_Width(b) == W && bitmap_Height(b) == H) {
            const uint16_t *pixels = bitmap_Pixels(b);
            for (int i = 0; i < W * H; i++)
                out.push_back(From1555(pixels[i]));
        }
        bitmap_Release(b);
        return out;
    }

    // The menu as the program builds it, on the sample's picture, fonts and strings, the pointer where
    // Xvfb starts it (the middle of the screen), its items glowing for two seconds before the picture.
    Picture MenuInProcess() {
        StartSoftware();
        Picture none;
        const struct {
            const char *name;
            std::vector<uint8_t> (*build)();
        } files[] = {{"h3.str", h3content::content_MainStringTable},
                     {"mainmenu.kgf", h3content::content_MainMenuBackground},
                     {"newmenu.fnt", h3content::content_MenuFont},
                     {"bbriefing.fnt", h3content::content_BigBriefingFont},
                     {"StdCursor.kgf", h3content::content_StdCursor}};
        for (const auto &f : files)
            if (!h3writers::SaveBytes(Dir + "/" + f.name, f.build())) return none;
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        if (loc_LoadMainTable() <= 0) return none;
        MENU_FONT = grfont_OpenFont((Dir + "/newmenu.fnt").c_str());
        BBRIEFING_FONT = grfont_OpenFont((Dir + "/bbriefing.fnt").c_str());
        ui_SetCursorBitmap("StdCursor.kgf");
        game_SetViewSize(W, H);
        menu_ResetForTests();
        app_SetMode(APPMODE_MAIN_MENU);
        MoveMouse(W / 2, H / 2);
        const struct {
            int id, hotkey, text, kind;
        } items[] = {
            {MM_NEW_GAME, 0x31, 128, 1}, {MM_LOAD_GAME, 0x26, 340, 0}, {MM_DEMO, 0x20, 399, 0},
            {MM_OPTIONS, 0x18, 129, 0},  {MM_PILOTS, 0x19, 130, 0},    {MM_MULTIPLAYER, 0x32, 131, 0},
            {MM_CREDITS, 0x2E, 394, 0},  {MM_QUIT, 0x10, 132, 2},
        };
        mmMenuScreen menu;
        mm_LoadMainMenu(&menu);
        for (const auto &e : items)
            mm_AddItem(&menu, e.id, e.hotkey, loc_StringById(e.text), e.kind);
        menu.Display();
        ScriptIdle(40);
        ScriptShot();
        ScriptDo([] { UiCloseRequest = true; });
        EXPECT_EQ(mm_RunChoice(), UIID_QUIT);
        UiCloseRequest = false;
        menu.Withdraw();
        menu.WillClose();
        mm_SetItemPanel(nullptr);
        EXPECT_EQ(Shots, 1);
        return Shot;
    }

    // The share of pixels that differ by more than 8 levels in a channel.
    static double ShareChanged(const Picture &a, const Picture &b, int x1 = 0, int y1 = 0, int x2 = W,
                               int y2 = H) {
        size_t changed = 0, all = 0;
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++) {
                uint32_t p = a[y * W + x], q = b[y * W + x];
                bool near = true;
                for (int k = 0; k < 3; k++) {
                    int d = static_cast<int>(p >> (8 * k) & 0xFF) - static_cast<int>(q >> (8 * k) & 0xFF);
                    near = near && d <= 8 && d >= -8;
                }
                changed += !near;
                all++;
            }
        return all ? static_cast<double>(changed) / all : 0;
    }
};

TEST_F(MainMenuWindow, TheMenuLooksAsDrawnInProcessEscapeAsksNothingAndQThenYEnds) {
    if (!CanTypeIntoAWindow()) GTEST_SKIP() << "needs xvfb-run and xdotool to type into the window";
    ProgramRun played =
        Play("settled first; xdotool key Escape y; settled second; xdotool key q; shot asked; "
             "xdotool key y; ");
    EXPECT_EQ(played.status, 0) << played.output;
    Picture first = Screenshot("first"), second = Screenshot("second");
    ASSERT_EQ(first.size(), static_cast<size_t>(W * H));
    ASSERT_EQ(second.size(), static_cast<size_t>(W * H));
    Picture drawn = MenuInProcess();
    ASSERT_EQ(drawn.size(), static_cast<size_t>(W * H));
    {
        SCOPED_TRACE("the menu on the screen against the menu drawn in-process");
        ExpectWithinModelTolerance(drawn, first, W * H / 2);
    }
    {
        SCOPED_TRACE("after Escape and Y the menu is as it was: no question was asked");
        ExpectWithinModelTolerance(first, second, W * H / 2);
    }
}

TEST_F(MainMenuWindow, NStartsTrainingWhoseBriefingLaunchesItsLevelAndEscapeThereAsksToQuit) {
    if (!CanTypeIntoAWindow()) GTEST_SKIP() << "needs xvfb-run and xdotool to type into the window";
    // Training opens on its briefing (a screenshot there shows it has taken the keys sent before), which
    // Space closes; the ship is chosen with Enter once its screen is up (a key sent while the briefing
    // closes goes to the briefing), which launches; the level's picture is taken once the game has drawn
    // its first frame (until then the screen shows the TelCom powering down, an empty monitor); the
    // program is ended by the system's quit at the end, which it takes as a closed window and then ends by
    // the same signal (128 + SIGTERM).
    ProgramRun played =
        Play("settled menu; xdotool key n; shot briefing 8; xdotool key space; "
             "stage telcom_ShipSelect; shot ship 8; xdotool key Return; stage game_RenderFrame; "
             "shot level 8; xdotool key Escape; shot asked; kill -TERM $pid; ");
    EXPECT_EQ(played.output.find("no stage"), std::string::npos) << played.output;
    EXPECT_EQ(played.status, 128 + SIGTERM) << played.output;
    Picture menu = Screenshot("menu"), ship = Screenshot("ship"), level = Screenshot("level"),
            asked = Screenshot("asked");
    ASSERT_EQ(menu.size(), static_cast<size_t>(W * H));
    ASSERT_EQ(ship.size(), static_cast<size_t>(W * H));
    ASSERT_EQ(level.size(), static_cast<size_t>(W * H));
    ASSERT_EQ(asked.size(), static_cast<size_t>(W * H));
    // The level's view is another picture than the menu and the ship's screen, and lit.
    EXPECT_GT(ShareChanged(menu, level), 0.5);
    EXPECT_GT(ShareChanged(ship, level), 0.5);
    size_t lit = 0;
    for (uint32_t p : level)
        lit += (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) > 60;
    EXPECT_GT(lit, level.size() / 2);
    // The quit question's box comes up in the middle of the screen over the level.
    EXPECT_GT(ShareChanged(level, asked, 150, 180, 490, 300), 0.5);
}

} // namespace
