// The main menu.
#pragma once

// Runs the main menu; true when the user asked to quit.
bool menu_RunMain();
