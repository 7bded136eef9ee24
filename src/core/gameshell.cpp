#include "core/gameshell.h"

#include "core/modeloop.h"
#include "core/trace.h"

uint32_t GameModeFlags = 0;
int ScreenMode = SM_NULL;

void game_Play() {
    // TODO: the game shell runs the sequencer until the game ends; until then a game ends at once.
    trace_Record("game_Play");
    app_SetMode(APPMODE_QUIT);
}

void game_SetScreenMode(int mode) {
    trace_Record("game_SetScreenMode");
    ScreenMode = mode;
}
