#include "audio/ambient.h"

#include "core/trace.h"

// TODO: the ambient patterns come with audio.
void ambient_Frame() {
    trace_Record("ambient_Frame");
}
void ambient_Setup() {
    trace_Record("ambient_Setup");
}
void ambient_PrepareLevel() {
    trace_Record("ambient_PrepareLevel");
}
// TODO: the pattern table comes with ambient sounds; until then no name names a pattern.
int ambient_LookupPattern(const char *) {
    return -1;
}
