// Initialisation and shutdown of the whole game.
#pragma once

struct ProgramVersionInfo {
    int major, minor, build;
};

extern char BaseDirectory[260];
extern char TempDirectory[260];
extern ProgramVersionInfo ProgramVersion;
extern bool StartupFinished;

// The whole life of the game: initialise every subsystem, run the mode loop, shut down.
void app_Run();
