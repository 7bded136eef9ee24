// Typed cheat codes: the last eight typed characters, scrambled two ways, are compared with stored
// scrambled codes; a match switches a display, grants a favour outside multiplayer, or punishes.
#pragma once

#include <cstdint>

#include "core/gamestate.h"

// The render statistics display, switched by one of the codes.
extern bool RenderStatsShown;
// The outline code's state (0 to 3) and the mode it selects: 0 none, 1 the mine, 2 objects, 3 both.
extern int CheatOutlineState, CheatOutlineMode;
// The outside-camera code switches the chase view (ChaseViewOn): the player's view is then drawn from a
// camera trailing behind the ship.
// The typed-character window, oldest first.
extern char CheatWindow[9];

// Every key the player types while a level runs.
void cheat_FeedKey(int key);
// The two scrambles of a text: at most eight characters and a terminating zero, in a static buffer.
const char *cheat_ScrambleFirst(const char *text);
const char *cheat_ScrambleSecond(const char *text);
// The multiplayer form of the penalty: every player learns who cheated.
void cheat_AnnounceCheater();
// The window back to "AAAAAAAA", the outline and the toggles off.
void cheat_Reset();
