#include "robots/soar.h"

#include "core/trace.h"

void soar_StartLevel() {
    trace_Record("soar_StartLevel");
}
void soar_EndLevel() {
    trace_Record("soar_EndLevel");
}
