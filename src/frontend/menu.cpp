#include "frontend/menu.h"

#include <cstdio>
#include <cstring>

#include "core/args.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "mission/cheat.h"
#include "mission/mission.h"

namespace {
// The mission named with "-mission" is started once; when play comes back to the menu, the program ends.
bool CommandLineMissionStarted = false;
} // namespace

bool menu_NewGame() {
    trace_Record("menu_NewGame");
    // TODO: the training mission, the campaign with its start movie and the mission list come with the
    // front end; until then only the mission named on the command line starts.
    int option = args_Find("-mission");
    const char *name = option ? args_Value(option + 1) : "";
    if (!name[0]) return false;
    char file[260];
    const char *dot = std::strrchr(name, '.');
    if (dot)
        std::snprintf(file, sizeof file, "%s", name);
    else
        std::snprintf(file, sizeof file, "%s.mn3", name);
    if (!mission_ParseMsn(file)) return false;
    // A new game keeps its score again.
    CheatUsed = false;
    app_SetMode(APPMODE_NEW_GAME);
    return true;
}

bool menu_RunMain() {
    // TODO: the main menu comes with the front end; until then it starts the command line's mission once
    // and otherwise asks to quit at once.
    trace_Record("menu_RunMain");
    if (!CommandLineMissionStarted && args_Find("-mission")) {
        CommandLineMissionStarted = true;
        if (menu_NewGame()) return false;
    }
    return true;
}

void menu_ResetForTests() {
    CommandLineMissionStarted = false;
}

int menu_AskLevelNumber(int) {
    // TODO: the level dialog comes with the front end; until then it is cancelled.
    trace_Record("menu_AskLevelNumber");
    return -1;
}
