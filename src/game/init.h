// Initialisation and shutdown of the whole game: app_Run and its start-up stages.
#pragma once

#include "core/gamestate.h"

#include <cstdint>

#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "graphics/bitmap/bitmain.h"

extern uint16_t NetworkPort;
extern char HttpProxyHost[200];
extern uint16_t HttpProxyPort;
// An intro movie was named with "-intro".
extern bool CustomIntro;
// The game data is initialised: the activation handlers do nothing before.
extern bool StartupFinished;
extern bool MenuArtLoaded;
// The picture behind the progress screen during start-up.
extern ChunkedBitmap MenuArt;
// What the input library was started with, kept for its restart on window activation.
extern InputStartInfo StartupInputInfo;
// The display library's subsystem, given to it at start-up and on window activation.
extern const char *VideoSubsystemName;
extern const char *ProgressText;
extern float ProgressStart, ProgressSpan;

// The six patterns of the program's temporary files.
extern const char *const TempFilePatterns[6];

// The whole life of the game: initialise every subsystem, run the mode loop, shut down.
void app_Run();
void app_WriteVersionKey(int kind, int major, int minor, int build);

void init_Systems();
void init_IoAndFiles();
void init_StringTables();
void init_Graphics();
void init_TempDir();
void init_CleanTempDir();
void init_MenuArt();
void init_GameData();
void init_UserInterface();
void init_DedicatedConfig();

// A negative fraction draws no bar.
void init_ProgressScreen(const char *text, float fraction);
void init_ProgressSet(const char *text, float span);
void init_ProgressStep(float fraction);
