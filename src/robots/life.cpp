#include "robots/life.h"

#include "core/trace.h"

void life_DrawCounts() {
    trace_Record("life_DrawCounts");
}
void life_Reset() {
    trace_Record("life_Reset");
}
