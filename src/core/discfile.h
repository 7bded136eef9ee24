// The game-disc file locator.
#pragma once

// A path for a file that may have been left on a game disc; null when it cannot be found.
// TODO: the disc table and the disc prompt come with the locator; until then only the copy under the
// base directory is found.
const char *app_FindDiscFile(const char *name);
