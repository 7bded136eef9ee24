// The dedicated server.
#pragma once

// True, and DedicatedServer set, when "-dedicated" is on the command line.
bool dedicated_CheckCommandLine();
// Reads the server's configuration; false when it cannot.
bool dedicated_Init();
// Prints on the server console (at most 768 bytes); nothing when not a dedicated server.
void dedicated_PrintF(const char *format, ...) __attribute__((format(printf, 1, 2)));
