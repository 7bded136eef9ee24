#include "robots/soar.h"

#include "core/trace.h"

bool SoarActive = false;
int SoarTickCount = 0;

void soar_StartLevel() {
    trace_Record("soar_StartLevel");
}
void soar_EndLevel() {
    trace_Record("soar_EndLevel");
    SoarActive = false;
}

// The library itself stays outside the program: a tick only counts.
void SoarTick(float) {
    if (!SoarActive) return;
    trace_Record("SoarTick");
    SoarTickCount++;
}
