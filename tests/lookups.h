#pragma once

#include <gtest/gtest.h>

// A name looked up for a check must be found: a comparison of two misses (-1 and -1) passes, and a miss
// used as a table index reads before the table. A miss is a failure of the test; the index given back is
// then 0, so that the checks after it still read inside the table.
#define FOUND(lookup) ::lookups_Found(static_cast<int>(lookup), #lookup, __FILE__, __LINE__)

inline int lookups_Found(int index, const char *what, const char *file, int line) {
    if (index >= 0) return index;
    ADD_FAILURE_AT(file, line) << what << " found nothing";
    return 0;
}
