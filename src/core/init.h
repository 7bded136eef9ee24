// Initialisation and shutdown of the whole game.
#pragma once

#include "core/ddio/input.h"

struct ProgramVersionInfo {
    int major, minor, build;
};

extern char BaseDirectory[260];
extern char TempDirectory[260];
extern ProgramVersionInfo ProgramVersion;
extern bool StartupFinished;
// What the input library was started with, kept for its restart on window activation.
extern InputStartInfo StartupInputInfo;
// The display library's subsystem, given to it at start-up and on window activation.
extern const char *VideoSubsystemName;

// The whole life of the game: initialise every subsystem, run the mode loop, shut down.
void app_Run();
