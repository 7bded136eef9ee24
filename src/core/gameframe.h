// The frame loop and the game clock.
#pragma once

extern bool FrameFromIdle;
extern float FrameDuration;

void game_RunFrame();
