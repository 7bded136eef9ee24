// Generic object pages: robots, powerups, clutter and buildings.
#pragma once

#include "core/cfile/cfile.h"

// The index of the object definition of that name, loading its page when it is not loaded yet; -1 when
// no page holds it.
int generic_FindOrLoad(const char *name, CFILE *file);
