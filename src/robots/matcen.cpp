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
void matcen_DeleteTable() {
    trace_Record("matcen_DeleteTable");
}
void matcen_RestartAll() {
    trace_Record("matcen_RestartAll");
}
