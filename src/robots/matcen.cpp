#include "robots/matcen.h"

#include "core/trace.h"

// TODO: the matter-centre table comes with robots, weapons and items.
void matcen_RunAllFrames() {
    trace_Record("matcen_RunAllFrames");
}
void matcen_UpdateAllEffects() {
    trace_Record("matcen_UpdateAllEffects");
}
void matcen_StaticInit() {
    trace_Record("matcen_StaticInit");
}
int matcen_count = 0;

void matcen_DeleteTable() {
    trace_Record("matcen_DeleteTable");
    matcen_count = 0;
}

// TODO: the matter centre's own record comes with robots; the level reader passes over its bytes.
bool matcen_ReadFromLevel(CFILE *, int) {
    if (matcen_count >= MAX_MATCENS) return false;
    matcen_count++;
    return true;
}
void matcen_RestartAll() {
    trace_Record("matcen_RestartAll");
}
bool MatcenCreatingRobot = false;
