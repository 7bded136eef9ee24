#include "frontend/menu.h"

#include "core/trace.h"

bool menu_RunMain() {
    // TODO: the main menu comes with the front end; until then it asks to quit at once.
    trace_Record("menu_RunMain");
    return true;
}

int menu_AskLevelNumber(int) {
    // TODO: the level dialog comes with the front end; until then it is cancelled.
    trace_Record("menu_AskLevelNumber");
    return -1;
}
