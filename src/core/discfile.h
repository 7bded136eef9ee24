// The game-disc file locator: large data files that may have been left on the game discs.
#pragma once

// None for a null or empty name; the name itself when the table does not hold it; otherwise the copy
// under the base directory, or none when there is none.
// TODO: the disc search and the prompt to insert a disc come with the locator's disc part.
const char *app_FindDiscFile(const char *name);
