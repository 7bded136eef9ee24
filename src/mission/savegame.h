// Saved games.
#pragma once

// Saves to the last used slot (refused in a multiplayer game).
void savegame_QuickSlotSave();
