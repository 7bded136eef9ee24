// The game-disc file locator: large data files that may have been left on the game discs.
#pragma once

// None for a null or empty name; the name itself when the table does not hold it; otherwise the copy
// under the base directory, else the file's place on its disc (asking for the disc), or none when the
// person gives up.
const char *app_FindDiscFile(const char *name);
// The root of the disc (1 or 2): the one labelled "H3_DVD", else the disc's own ("H3_1", "H3_2"), else
// asks for it until it is there or the person cancels (none).
const char *app_AskForDisc(int disc);
