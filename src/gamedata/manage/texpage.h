// Texture pages.
#pragma once

#include "core/cfile/cfile.h"

// The index of the game texture of that name, loading its page when it is not loaded yet; -1 when no
// page holds it.
int texpage_FindOrLoad(const char *name, CFILE *file);
