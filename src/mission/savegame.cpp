#include "mission/savegame.h"

#include "core/trace.h"

// TODO: the saved-game writer comes with missions and scripting.
void savegame_QuickSlotSave() { trace_Record("savegame_QuickSlotSave"); }
