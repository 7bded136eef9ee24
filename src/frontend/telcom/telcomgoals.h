// Two TelCom screens that show the game's state in text: the cargo (the ship's shields and energy and the
// weapons it carries) and the goals (the level's goals sorted by state and importance, the current
// objectives marked by a blinking arrow, a status word each, and a goal's description in a tool tip under
// the mouse).
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct TelComState;

// Cargo line kinds.
enum : int {
    CARGO_NOTHING = -1,
    CARGO_SHIELDS = 0,
    CARGO_ENERGY = 1,
    CARGO_PRIMARIES = 2,
    CARGO_SECONDARIES = 3,
    CARGO_COUNTERMEASURES = 4,
    CARGO_INVENTORY = 5,
};

int telcom_CargoScreen(TelComState *state);
void cargo_Draw();
// The next line's y.
int cargo_DrawLine(int kind, int y, const char *text);
// Bit n of the local player's weapon mask.
bool cargo_HasWeapon(int n);

struct GoalListEntry {
    uint8_t open;
    uint8_t priority;
    uint8_t current;
    int32_t goal;
    int32_t box_left, box_right, box_top, box_bottom;
};

struct GoalToolTip {
    float width, height;
    float target_width, target_height;
    char text[1024];
    ChunkedBitmap picture;
    int32_t corner_x, corner_y;
};

extern GoalListEntry *GoalEntries;
extern int32_t *GoalOrder;
extern int GoalEntryCount;
extern GoalToolTip GoalsToolTip;
extern ChunkedBitmap GoalsArrow;
extern float GoalsArrowLevel;
extern int GoalsArrowDirection;

bool telcom_GoalsScreen(TelComState *state);
void goals_BuildList();
// True when entry a belongs after entry b.
bool goals_Compare(const GoalListEntry &a, const GoalListEntry &b);
// The goal whose title box holds the point, -1 none.
int goals_EntryAt(int x, int y);
void goals_Draw();
// The pictures of the screen: the tool tip's (a black square when it does not load) and the arrow.
void goals_LoadPictures();
void goals_FreeList();
void goals_FreePictures();
// Back to the state before any visit (tests).
void goals_Reset();
