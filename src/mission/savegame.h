// Saved games.
#pragma once

// Saves to the last used slot (refused in a multiplayer game).
void savegame_QuickSlotSave();

// The last slot saved to or restored from; -1 none.
extern int SavegameSlot;

// The save dialog over the eight slot files.
void savegame_SaveScreen();
// The load dialog: keeps the chosen file and sets sequencer state 5.
void savegame_LoadScreen();
// Loads the chosen file, with a message on failure.
bool savegame_LoadPicked();
