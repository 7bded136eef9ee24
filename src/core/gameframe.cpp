#include "core/gameframe.h"

#include "core/trace.h"

bool FrameFromIdle = false;
float FrameDuration = 0.1f;

void game_RunFrame() {
    // TODO: the frame's stages and the game clock come with the frame loop.
    trace_Record("game_RunFrame");
}
