// Random bytes from the system, for values a stranger must not guess.
#pragma once

#include <cstddef>

// Fills size bytes; false when the system gives none.
bool plat_RandomBytes(void *out, size_t size);
