// The frame loop, the game clock, the in-game keys, the view size, the small views and the level-wide sounds.
#pragma once

#include "core/gamestate.h"

#include <cstdint>

#include "audio/music/music.h"
#include "core/clock.h"
#include "core/math/vecmat.h"

struct Object;

void game_RunFrame();

// Keys.
void game_ProcessKeys();
void game_HandleKey(int key);
bool game_OfferKeyToModule(int key);
void game_CheckRespawnInput();
void game_GuidebotKey(int key);

// Drawing.
void game_RenderFrame();
void game_RenderMainView();
void game_RenderHud();
void game_RenderWorldView(Object *viewer, const Vector3 *eye, int room, const Matrix3 *orient, float zoom,
                          bool rearView);
void game_MusicFrame();

// The clock.
void game_PauseClock();
int game_ResumeClock();
void game_ResetClock();
void game_MeasureFrame();
void game_SuspendTime();
void game_ResumeTime();
float game_FrameRate();

// The pause menu.
void game_EnterPause();
void game_LeavePause();

// View size and small views.
void game_GrowView();
void game_ShrinkView();
void game_CycleSmallView(int slot);
void game_ResetSmallViews(bool clearAll);
void game_OpenPilotSmallViews();

void game_ClearLevelSounds();
void game_StartLevelSounds();
void game_UpdateLevelSounds();
