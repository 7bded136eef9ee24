// The frame loop, the game clock, the in-game keys, the view size, the small views and the level-wide sounds.
#pragma once

#include "core/gamestate.h"

#include <cstdint>

#include "audio/music/music.h"
#include "core/clock.h"
#include "core/math/vecmat.h"

struct Object;

// What the music is told this frame; cleared at the start of every frame.
extern MusicMoodRecord MusicFrameState;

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
// Small-view slot modes: 0 closed, 1 rear view, 2 to 9 a marker (mode - 2 is its number), 10 the guide-bot.
constexpr int SVM_CLOSED = 0, SVM_REAR = 1, SVM_MARKER = 2, SVM_GUIDEBOT = 10;
extern int SmallViewModes[3];

// Level-wide sounds, whose volume follows the player's height.
constexpr int MAX_LEVEL_SOUNDS = 5;
struct LevelSound {
    int sound; // -1 for none
    uint8_t low_height, high_height;
    float low_volume, high_volume;
};
extern LevelSound LevelSounds[MAX_LEVEL_SOUNDS];
extern int LevelSoundHandles[MAX_LEVEL_SOUNDS];
extern float LevelSoundFade;
void game_ClearLevelSounds();
void game_StartLevelSounds();
void game_UpdateLevelSounds();
