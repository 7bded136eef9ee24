// The main menu: its window of glowing items over the animated background, the command-line starts, the
// new-game path through training and the mission list, and the level number box.
#pragma once

#include "audio/movie/movie.h"
#include "frontend/mmitem.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uiwindow.h"

constexpr int MM_MAX_ITEMS = 10;

// The ids of the main menu's items.
enum : int {
    MM_NEW_GAME = 10,
    MM_MULTIPLAYER = 11,
    MM_OPTIONS = 12,
    MM_PILOTS = 13,
    MM_LOAD_GAME = 14,
    MM_DEMO = 15,
    MM_CREDITS = 16,
    MM_QUIT = 255,
};

class mmMenuScreen : public UIPanel {
  public:
    ~mmMenuScreen() override;
    void WillClose() override;

    mmItem Items[MM_MAX_ITEMS];
    int ItemCount = 0;
    MovieClip *Movie = nullptr;
    newuiChunkedImage Picture{};
    bool HasPicture = false;
};

// Set when the training mission is started, cleared when the main mission is (the level end may clear it).
extern bool MenuTraining;

// Runs the main menu; true when the user asked to quit.
bool menu_RunMain();
// True when the command line started a game (the mode is then a new game); only the first call that
// finds a start option acts.
bool menu_StartFromCommandLine();
// Starts a new single-player game; false when none was started.
bool menu_NewGame();
// Asks for a level from 1 to count (-1: the current mission's level count); -1 when cancelled.
int menu_AskLevelNumber(int count);
// Answers the level box in place of a person where no toolkit is up (the sequencer's tests); null asks.
extern int (*MenuLevelAnswer)(int count);
// Forgets the training flag and the command line's once-flags (tests).
void menu_ResetForTests();

void mm_LoadMainMenu(mmMenuScreen *menu);
// False when ten items are present. Kind 1 starts a tab group, 2 ends one, 3 both.
bool mm_AddItem(mmMenuScreen *menu, int id, int hotkey, const char *caption, int kind);
int mm_RunChoice();
// -1 restarts the theme at region 0.
void mm_SetMusicRegion(int region);
void mm_PaintBackground();
void mm_VersionText();
// The current main menu, none while it is not up.
mmMenuScreen *mm_CurrentMenu();
// The version line as it is queued plainly (tests).
void mm_FormatVersion(char *out, int size, bool glow);
