#include "objects/spewer.h"

#include "core/trace.h"

// TODO: the 50 spewers and their emission come with objects and physics.
void spewer_ResetAll() {
    trace_Record("spewer_ResetAll");
}
void spewer_RunFrame() {
    trace_Record("spewer_RunFrame");
}

void fragment_Control(Object *) {
    trace_Record("fragment_Control");
}
