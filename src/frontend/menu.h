// The main menu and the small menus of the front end.
#pragma once

// Runs the main menu; true when the user asked to quit.
bool menu_RunMain();
// Starts a new game's mission; false when none could be started.
bool menu_NewGame();
// Forgets that the command line's mission was started (tests).
void menu_ResetForTests();
// Asks for a level number; -1 when cancelled.
int menu_AskLevelNumber(int initial);
