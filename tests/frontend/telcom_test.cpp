// The TelCom's control layer: pages, focus movement, keys and hold keys, the mouse and the visit.
#include "telcomfixture.h"

#include "core/app/appshell.h"
#include "frontend/newui/newuicore.h"
#include "game/gameframe.h"
#include "mission/mission.h"
#include "restore.h"

namespace {

class TelcomSystem : public TelcomHarness {
  protected:
    void SetUp() override {
        TelcomHarness::SetUp();
        Picture("button.kgf", 40, 20);
        telcom_InitButtons();
        Telcom.running = 1;
        Telcom.current_screen = TCSCREEN_BRIEFING;
    }
    void TearDown() override {
        telcom_GameFrame = game_RunFrame;
        GameModeFlags = 0;
        UiCloseRequest = PauseMenuActive = false;
        TelcomHarness::TearDown();
    }
    void Poll() {
        ddio_Mouse.buttonMask = Held ? 1u : 0u;
        telcom_PollInput(&Telcom);
    }
    static int Focused(int page) {
        for (int i : PageList(page))
            if (TelcomEffects[i].focus) return i;
        return -1;
    }
};

TEST_F(TelcomSystem, TabAndShiftTabWrapAmongTheTabStops) {
    int a = Button(0, 0, 0), b = Button(0, 50, 0);
    // A text created after the buttons still comes first in the list, and so in the focus order.
    int t = Text(0, "text", TDF_TAB_STOP);
    int plain = Text(0, "no stop");
    (void)plain;
    ASSERT_EQ(Focused(0), a);
    std::vector<int> forward, backward;
    for (int i = 0; i < 3; i++) {
        telcom_PressButton(TCBUT_TAB, true, 0);
        forward.push_back(Focused(0));
    }
    for (int i = 0; i < 3; i++) {
        telcom_PressButton(TCBUT_SHIFT_TAB, true, 0);
        backward.push_back(Focused(0));
    }
    EXPECT_EQ(forward, (std::vector<int>{b, t, a}));
    EXPECT_EQ(backward, (std::vector<int>{t, b, a}));
    // A repeat does not move the focus.
    telcom_PressButton(TCBUT_TAB, false, 0);
    EXPECT_EQ(Focused(0), a);

    // One tab stop: nothing changes, no events.
    int only = Button(1, 0, 0);
    Events(only);
    telcom_PressButton(TCBUT_TAB, true, 1);
    telcom_PressButton(TCBUT_SHIFT_TAB, true, 1);
    EXPECT_EQ(Focused(1), only);
    EXPECT_TRUE(Events(only).empty());
    // A disabled button does nothing.
    telcom_EnableButton(TCBUT_TAB, false);
    telcom_PressButton(TCBUT_TAB, true, 0);
    EXPECT_EQ(Focused(0), a);
}

TEST_F(TelcomSystem, SpaceOnTheLastPageEndsABetweenLevelsVisit) {
    ReadyPages(2);
    telcom_ShowPage(0);
    TelcomInGame = false;
    Tap(KEY_RIGHT);
    Poll();
    Poll();
    EXPECT_EQ(TelcomPageShown, 1);
    Tap(KEY_RIGHT);
    Poll();
    Poll();
    EXPECT_EQ(TelcomPageShown, 1);
    EXPECT_EQ(Telcom.running, 1);
    Tap(KEY_SPACEBAR);
    Poll();
    Poll();
    EXPECT_EQ(Telcom.running, 0);

    // In game the last page stays.
    Telcom.running = 1;
    TelcomInGame = true;
    Tap(KEY_SPACEBAR);
    Poll();
    Poll();
    EXPECT_EQ(Telcom.running, 1);
    // Left goes back; a page being built is not shown.
    Tap(KEY_LEFT);
    Poll();
    Poll();
    EXPECT_EQ(TelcomPageShown, 0);
    telcom_BeginScreen(1);
    EXPECT_FALSE(telcom_NextPage());
    EXPECT_EQ(TelcomPageShown, 0);
    EXPECT_TRUE(telcom_JumpToPage(25));
}

TEST_F(TelcomSystem, AHeldKeyPressesOnceRepeatsAndIsReleasedAtTheNextPoll) {
    ReadyPages(1);
    telcom_ShowPage(0);
    TelComTextDesc d{};
    d.flags = TDF_BOX | TDF_TAB_STOP;
    d.right = 100;
    d.bottom = 100;
    ASSERT_TRUE(telcom_AddTextEffect(&d, "text", 0, 0, TELCOM_NO_ID));
    int text = PageList(0)[0];
    Events(text);
    // Three queue entries of a held Down arrow: a press and two repeats, each scrolling.
    for (int i = 0; i < 3; i++) {
        ddio_KeyEvent(KEY_DOWN, false);
        ddio_KeyEvent(KEY_DOWN, true);
    }
    Poll();
    EXPECT_EQ(Telcom.button_held[TCBUT_DOWN], 1);
    EXPECT_EQ(Events(text), (std::vector<int>{TEVT_SCROLL_DOWN, TEVT_SCROLL_DOWN, TEVT_SCROLL_DOWN}));
    // Still held on the device, but no queue entry: released for the TelCom.
    Poll();
    EXPECT_EQ(Telcom.button_held[TCBUT_DOWN], 0);
    ddio_KeyEvent(KEY_DOWN, false);

    // Tab presses on its first entry only.
    Picture("button.kgf", 40, 20);
    int button = Button(0, 0, 0);
    Events(button);
    for (int i = 0; i < 2; i++) {
        ddio_KeyEvent(KEY_TAB, false);
        ddio_KeyEvent(KEY_TAB, true);
    }
    Poll();
    EXPECT_EQ(Focused(0), button);
    ddio_KeyEvent(KEY_TAB, false);
}

TEST_F(TelcomSystem, OfTwoCountedHoldNodesOnlyTheFirstPosts) {
    telcom_AddHoldKey(KEY_UP, 20);
    telcom_AddHoldKey(KEY_DOWN, 19);
    Tap(KEY_DOWN);
    Tap(KEY_UP);
    Poll();
    TelComEvent event;
    ASSERT_TRUE(telcom_NextScreenEvent(&event));
    EXPECT_EQ(event.event, 20);
    EXPECT_EQ(event.p1, -1);
    EXPECT_FALSE(telcom_NextScreenEvent(&event));
    telcom_ClearHoldKeys();
    // A full queue drops what comes next.
    for (int i = 0; i < 12; i++)
        telcom_PostSystemEvent(100 + i, 0, 0);
    int count = 0;
    while (telcom_NextSystemEvent(&event))
        EXPECT_EQ(event.event, 100 + count++);
    EXPECT_EQ(count, TELCOM_QUEUE_SIZE);
}

TEST_F(TelcomSystem, ReleasingTheMouseOverThePowerButtonEndsTheVisit) {
    HotspotMap &map = TelcomHotspots;
    map.count = 2;
    map.hotspots = new Hotspot[2];
    map.hotspots[0] = {0, 0, nullptr};
    map.hotspots[1] = {400, 2, new HotspotScanline[2]{{500, 520}, {500, 520}}};
    EXPECT_EQ(telcom_HotspotWidth(1), 21);
    EXPECT_EQ(telcom_HotspotBottom(1), 402);
    EXPECT_EQ(telcom_HotspotLeft(2), -1);
    ReadyPages(1);
    telcom_ShowPage(0);
    TelcomFrame.frame_time = 0.04f;
    MoveMouse(510, 401);
    MouseDown();
    Poll();
    EXPECT_EQ(Telcom.running, 1);
    MouseUp();
    Poll();
    EXPECT_EQ(Telcom.running, 0);
}

TEST_F(TelcomSystem, TheMouseHoversEntersAndClicksButtonsByTheirKind) {
    ReadyPages(1);
    telcom_ShowPage(0);
    int press = Button(0, 100, 100);
    TelcomEffects[press].but.click = TC_CLICK_PRESS;
    int release = Button(0, 200, 100);
    Events(press);
    TelcomFrame.frame_time = 0.04f;
    MoveMouse(110, 110);
    Poll();
    EXPECT_EQ(Events(press), (std::vector<int>{TEVT_MOUSE_ENTERED, TEVT_MOUSE_OVER}));
    MouseDown();
    Poll();
    EXPECT_EQ(Events(press), (std::vector<int>{TEVT_MOUSE_OVER, TEVT_CLICK_PRESS}));
    MoveMouse(210, 110);
    MouseUp();
    Poll();
    EXPECT_EQ(Events(release), (std::vector<int>{TEVT_MOUSE_ENTERED, TEVT_MOUSE_OVER, TEVT_CLICK_RELEASE}));
}

TEST_F(TelcomSystem, PollsArePacedOnTheClockAndShiftEscQuits) {
    uint32_t start = NowMs;
    for (int i = 0; i < 25; i++)
        Poll();
    EXPECT_GE(NowMs - start, 1000u);
    EXPECT_LE(NowMs - start, 1030u);
    ddio_KeyDown[KEY_LSHIFT] = 1;
    ddio_KeyDown[KEY_ESC] = 1;
    Poll();
    ddio_KeyDown[KEY_LSHIFT] = ddio_KeyDown[KEY_ESC] = 0;
    EXPECT_TRUE(TelcomQuitRequested);
    EXPECT_EQ(Telcom.running, 0);
}

TEST_F(TelcomSystem, ABetweenLevelsVisitWithoutBriefingShowsOnlyThePowerPages) {
    // No level, no briefing: the briefing screen turns to the menu, which between levels ends the visit.
    Current_mission.level = nullptr;
    Telcom.current_screen = TCSCREEN_BRIEFING;
    uint32_t start = NowMs;
    Rec.Clear();
    telcom_ScreenLoop(false, true);
    EXPECT_EQ(Telcom.current_screen, TCSCREEN_MENU);
    // The half-second power-down is all that was drawn.
    EXPECT_GE(NowMs - start, 500u);
    EXPECT_LE(NowMs - start, 600u);
    EXPECT_GE(Rec.Count("Flip"), 10);
    EXPECT_EQ(TelcomPageHeads[TELCOM_POWER_PAGE], -1);
    for (const TelComEffect &e : TelcomEffects)
        EXPECT_EQ(e.kind, EFX_NONE);
}

namespace {
int GameFrames = 0, LevelEndsAt = -1;
bool FramesSawMenuScreen = true;
void CountedGameFrame() {
    GameFrames++;
    FramesSawMenuScreen = FramesSawMenuScreen && PauseMenuActive;
    if (GameFrames == LevelEndsAt) UiCloseRequest = true;
}
} // namespace

TEST_F(TelcomSystem, AnInGameVisitOfANetworkGameRunsItsFramesUntilTheLevelEnds) {
    struct Case {
        uint32_t modes;
        int levelEndsAt;
        int fewest, most;
    } cases[] = {
        {GM_NORMAL, -1, 0, 0},     // a single-player level waits behind the TelCom: Esc leaves it
        {GM_NETWORK, 8, 8, 8},     // one frame a poll, none after the frame in which the level ended
        {GM_NETWORK, 200, 12, 16}, // Esc leaves; the half-second power-down polls, and plays, on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.levelEndsAt);
        GameModeFlags = c.modes;
        GameFrames = 0;
        LevelEndsAt = c.levelEndsAt;
        FramesSawMenuScreen = true;
        UiCloseRequest = false;
        PauseMenuActive = true;
        telcom_GameFrame = CountedGameFrame;
        TelcomInGame = true;
        Telcom.current_screen = TCSCREEN_MENU;
        ddio_KeyDown[KEY_ESC] = c.levelEndsAt != 8;
        telcom_ScreenLoop(true, false);
        ddio_KeyDown[KEY_ESC] = 0;
        EXPECT_GE(GameFrames, c.fewest);
        EXPECT_LE(GameFrames, c.most);
        EXPECT_TRUE(FramesSawMenuScreen);
        EXPECT_EQ(Telcom.current_screen, TCSCREEN_MENU);
    }
}

// A closed window or SIGTERM asks the program to quit while the TelCom is up: the visit ends at its next
// poll, as after Shift+Esc, without the half-second power-down; the network level behind it runs no more
// than the frame of that poll.
TEST_F(TelcomSystem, AQuitAskedFromOutsideEndsTheVisitAtItsNextPoll) {
    Restore<bool> quit(AppQuitRequested);
    AppQuitRequested = true;
    GameModeFlags = GM_NETWORK;
    GameFrames = 0;
    LevelEndsAt = 200;
    UiCloseRequest = false;
    TelcomQuitRequested = false;
    telcom_GameFrame = CountedGameFrame;
    TelcomInGame = true;
    Telcom.current_screen = TCSCREEN_MENU;
    uint32_t start = NowMs;
    telcom_ScreenLoop(true, false);
    EXPECT_TRUE(TelcomQuitRequested);
    EXPECT_EQ(Telcom.running, 0);
    EXPECT_LE(GameFrames, 2);
    EXPECT_LT(NowMs - start, 200u);

    // The briefing's own loop polls the same way.
    TelcomQuitRequested = false;
    Telcom.running = 1;
    Telcom.current_screen = TCSCREEN_BRIEFING;
    Poll();
    EXPECT_TRUE(TelcomQuitRequested);
    EXPECT_EQ(Telcom.running, 0);
}

} // namespace
