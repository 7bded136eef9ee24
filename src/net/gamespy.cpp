#include "net/gamespy.h"

#include "core/trace.h"

// TODO: the responder comes with multiplayer and networking.
void gspy_DoFrame() {
    trace_Record("gspy_DoFrame");
}
void gspy_Init() {
    trace_Record("gspy_Init");
}
