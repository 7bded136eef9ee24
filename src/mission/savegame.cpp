#include "mission/savegame.h"

#include "core/trace.h"

// TODO: the saved-game writer comes with missions and scripting.
void savegame_QuickSlotSave() {
    trace_Record("savegame_QuickSlotSave");
}

int SavegameSlot = -1;

void savegame_SaveScreen() {
    trace_Record("savegame_SaveScreen");
}
void savegame_LoadScreen() {
    trace_Record("savegame_LoadScreen");
}
bool savegame_LoadPicked() {
    trace_Record("savegame_LoadPicked");
    return false;
}
