// The dedicated server.
#pragma once

// True, and DedicatedServer set, when "-dedicated" is on the command line.
bool dedicated_CheckCommandLine();
// Reads the server's configuration; false when it cannot.
bool dedicated_Init();
// Prints on the server console (at most 768 bytes, colour codes and unprintable bytes dropped); nothing
// when not a dedicated server.
void dedicated_PrintF(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The dedicated server's part of a frame: a line the operator typed at the console goes to the command
// entry.
void dedicated_DoFrame();
// Carries out one command line; true when it was understood.
bool dedicated_DoCommand(const char *line);
// The last line given to the command entry (empty before the first).
const char *dedicated_LastCommand();
// The message of the day a joining player is shown; empty for none.
// TODO: set by the server's configuration and its console command.
constexpr int DEDICATED_MOTD_SIZE = 400;
extern char DedicatedMotd[DEDICATED_MOTD_SIZE];
