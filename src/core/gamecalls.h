// The game's top as the layers below it call it: the shell's screen modes and frames, the frame loop, the
// sequencer's level steps, the mode loop, the start-up's progress screen and settings. The game fills the
// table in where its functions are defined (game/hooks.cpp), so every program that links the game calls
// them exactly as it would by name; a layer below includes this and never a header of src/game.
#pragma once

#include <cstdint>

struct Object;
struct Vector3;
struct Matrix3;

struct GameCalls {
    // The mode loop (app_Mode, app_SetMode).
    int (*appMode)();
    int (*setAppMode)(int mode);
    // The shell (game_ScreenMode, game_SetScreenMode, game_SetModeFlags, game_SetViewSize,
    // game_SelectGameModule).
    int (*screenMode)();
    void (*setScreenMode)(int mode, bool force);
    void (*setModeFlags)(uint32_t flags);
    void (*setViewSize)(int width, int height);
    void (*selectGameModule)(const char *name, int param);
    // The shell's frames (game_BeginFrame, game_BeginViewFrame, game_EndFrame).
    void (*beginFrame)(int left, int top, int right, int bottom, bool clear, bool push);
    void (*beginViewFrame)(bool clear);
    void (*endFrame)();
    // The frame loop (game_RunFrame, game_MusicFrame, game_FrameRate, game_SuspendTime, game_ResumeTime,
    // game_RenderWorldView, game_CycleSmallView, game_ResetSmallViews, game_ClearLevelSounds).
    void (*runFrame)();
    void (*musicFrame)();
    float (*frameRate)();
    void (*suspendTime)();
    void (*resumeTime)();
    void (*renderWorldView)(Object *viewer, const Vector3 *eye, int room, const Matrix3 *orient, float zoom,
                            bool rearView);
    void (*cycleSmallView)(int slot);
    void (*resetSmallViews)(bool clearAll);
    void (*clearLevelSounds)();
    // The sequencer (gameseq_SetLevel, gameseq_LoadLevel, gameseq_PageInLevel, gameseq_CleanUpLevel).
    void (*setLevel)(int level);
    bool (*loadLevel)();
    void (*pageInLevel)();
    void (*cleanUpLevel)();
    // The start-up and the screenshots (init_ProgressScreen, init_SaveSettings, game_SaveScreenshot).
    void (*progressScreen)(const char *text, float fraction);
    void (*saveSettings)();
    void (*saveScreenshot)();
};

extern GameCalls Game;
