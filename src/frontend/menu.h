// The main menu and the small menus of the front end.
#pragma once

// Runs the main menu; true when the user asked to quit.
bool menu_RunMain();
// Asks for a level number; -1 when cancelled.
int menu_AskLevelNumber(int initial);
