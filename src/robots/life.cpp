#include "robots/life.h"

#include "core/trace.h"

void life_DrawCounts() {
    trace_Record("life_DrawCounts");
}
void life_Reset() {
    trace_Record("life_Reset");
}
// TODO: the life record's fields come with robots; the level reader passes over the rest of the chunk.
void life_ReadChunk(CFILE *) {}
