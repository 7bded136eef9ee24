#include "frontend/menu.h"

#include "core/trace.h"

bool menu_RunMain() {
    // TODO: the main menu comes with the front end; until then it asks to quit at once.
    trace_Record("menu_RunMain");
    return true;
}
