// Weapon pages.
#pragma once

#include "core/cfile/cfile.h"

// The index of the weapon of that name, loading its page when it is not loaded yet; -1 when no page
// holds it.
int weaponpage_FindOrLoad(const char *name, CFILE *file);
