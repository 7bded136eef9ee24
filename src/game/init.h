// Initialisation and shutdown of the whole game: app_Run and its start-up stages.
#pragma once

#include <cstdint>

#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "graphics/bitmap/bitmain.h"

struct ProgramVersionInfo {
    // 2 in this system; bits 0x1000 and 0x2000 are option bits, kind & 0x0FFF the release kind.
    int32_t kind;
    uint8_t major, minor, build;
    // Bit 0 release kind 1, bit 1 option 0x1000, bit 5 option 0x2000.
    uint8_t flags;
};

extern ProgramVersionInfo ProgramVersion;
extern uint16_t NetworkPort;
extern char HttpProxyHost[200];
extern uint16_t HttpProxyPort;
// Above 0, the dedicated server quits after that many minutes from ServerStartTime.
extern int ServerQuitMinutes;
extern float ServerStartTime;
// An intro movie was named with "-intro".
extern bool CustomIntro;
// The game data is initialised: the activation handlers do nothing before.
extern bool StartupFinished;
// The display library and the fonts are up: the progress screen draws nothing before.
extern bool GraphicsReady;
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
