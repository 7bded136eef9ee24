// The TelCom: the ship's computer, a console with two monitors on which the game shows the briefing, the
// automap, the cargo, the goals, its own main menu and the ship selection. One visit runs from telcom_Enter
// to its return; screens build their effects on numbered pages and poll input through telcom_PollInput.
#pragma once

#include <cstdint>

#include "frontend/telcom/hotspotmap.h"

enum TelComScreen : int {
    TCSCREEN_MENU = -3,
    TCSCREEN_BRIEFING = 1,
    TCSCREEN_CARGO = 2,
    TCSCREEN_AUTOMAP = 3,
    TCSCREEN_SHIPSELECT = 4,
    TCSCREEN_GOALS = 5,
};

constexpr int TELCOM_PAGES = 20;
constexpr int TELCOM_POWER_PAGE = 19;
constexpr int TELCOM_BUTTONS = 21;
constexpr int TELCOM_QUEUE_SIZE = 10;

enum TelComPageState : uint8_t { TCPAGE_EMPTY, TCPAGE_BUILDING, TCPAGE_READY };

enum TelComButton : int {
    TCBUT_TAB,
    TCBUT_UP,
    TCBUT_DOWN,
    TCBUT_LEFT,
    TCBUT_RIGHT,
    TCBUT_ENTER,
    TCBUT_SPACE,
    TCBUT_Q,
    TCBUT_F1,
    TCBUT_F2,
    TCBUT_F3,
    TCBUT_SYSRQ,
    TCBUT_MARKER1,
    TCBUT_SHIFT_TAB = 20,
    TCBUT_ALL = 21,
};

enum TelComSystemEvent : int {
    TCSYS_MAIN_MENU = 6,
    TCSYS_NEXT_PAGE = 7,
    TCSYS_PREV_PAGE = 8,
    TCSYS_JUMP = 9,
    TCSYS_SCREENSHOT = 12,
    TCSYS_PRESS_BUTTON = 13,
};

enum TelComSound : int {
    TCSND_STARTUP,
    TCSND_STATIC,
    TCSND_MONITOR_OFF,
    TCSND_RUNNING,
    TCSND_BULB,
    TCSND_TYPING,
    TCSND_CLICK,
    TCSND_COUNT,
};

struct TelComMonitor {
    int32_t top, bottom, left, right; // bottom and right exclusive
};

struct TelComEvent {
    int32_t event, p1, p2;
};

struct TelComState {
    TelComMonitor monitors[2];
    uint8_t page_states[TELCOM_PAGES];
    TelComEvent system_events[TELCOM_QUEUE_SIZE];
    int32_t button_keys[TELCOM_BUTTONS];
    int32_t current_screen;
    uint8_t button_held[TELCOM_BUTTONS];
    float mouse_held_time;
    uint8_t running;
};

extern TelComState Telcom;
// The page shown (-1 none) and the page being built (-1 none).
extern int TelcomPageShown;
extern int TelcomPageBuilding;
extern bool TelcomInGame;
extern bool TelcomQuitRequested;
extern bool TelcomAvailable;
extern uint32_t TelcomEnabledButtons;
extern HotspotMap TelcomHotspots;
extern HotspotWindowList TelcomWindows;
extern int TelcomMouseX, TelcomMouseY;
extern int TelcomLastHovered;
extern float TelcomLastPollTime;
// The automap's switches that its keys set.
extern bool TelcomAutomapShowAll, TelcomAutomapResetView, TelcomAutomapLevelHeading;
extern int TelcomAutomapMarker;
// The frame a network game runs behind an in-game visit at every poll: the game's own frame, or a stand-in
// of a test that counts them without a running level.
extern void (*telcom_GameFrame)();

// Start-up and entry -------------------------------------------------------------------------------------
void telcom_Startup();
bool telcom_Enter(int screen, bool inGame, bool shipSelect);
bool telcom_Run(bool inGame, bool shipSelect);
void telcom_ScreenLoop(bool inGame, bool shipSelect);
// The visit's hotspot map and lit hot-spot images; false when the map is missing or refused.
bool telcom_LoadMap();
void telcom_FreeMap();
// The first and last steps of the screen loop: monitors, art, the power-up page; the art freed again.
void telcom_SetupVisit();
void telcom_EndVisit();
int telcom_MainMenu(TelComState *state);
void telcom_PollInput(TelComState *state);
// Whether Escape is held, or was pressed since the last poll: a tap that went down and up between two
// polls is only in the key queue.
bool telcom_EscapeDown();

// Pages ------------------------------------------------------------------------------------------------
void telcom_BeginScreen(int page);
void telcom_EndScreen();
int telcom_ShowPage(int page);
void telcom_ClearScreens(bool all);
void telcom_ResetScreenStates();
bool telcom_NextPage();
bool telcom_PrevPage();
bool telcom_JumpToPage(int page);
bool telcom_HasNextPage();

// Events and keys -------------------------------------------------------------------------------------
void telcom_PostSystemEvent(int event, int p1, int p2);
bool telcom_NextSystemEvent(TelComEvent *out);
void telcom_PostScreenEvent(int event, int p1, int p2);
bool telcom_NextScreenEvent(TelComEvent *out);
void telcom_InitButtons();
void telcom_EnableButton(int button, bool on);
void telcom_PressButton(int button, bool pressed, int page);
void telcom_ClearHoldKeys();
void telcom_AddHoldKey(int key, int event);
void telcom_ResetHoldCounts();
void telcom_CountHeldKey(int key);
void telcom_PostHeldKeyEvent();

// Sounds -----------------------------------------------------------------------------------------------
void telcom_InitSounds();
int telcom_PlaySound(int sound);
void telcom_StopSound(int sound);
void telcom_StopAllSounds();

// Others -----------------------------------------------------------------------------------------------
void telcom_SetScreenCallback(void (*callback)());
void (*telcom_ScreenCallback())();
// 0..x inclusive, from the TelCom's own generator.
float telcom_Random(float x);
void telcom_SeedRandom(uint32_t seed);
int telcom_HotspotLeft(int i);
int telcom_HotspotRight(int i);
int telcom_HotspotWidth(int i);
int telcom_HotspotTop(int i);
int telcom_HotspotHeight(int i);
int telcom_HotspotBottom(int i);
// Files named by missions must be plain names, no directory part.
bool telcom_IsBareName(const char *name);
// Back to the state of a program that never visited (tests).
void telcom_Reset();
