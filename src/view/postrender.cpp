#include "view/postrender.h"

#include "core/trace.h"

// TODO: the list comes with the game view.
void postrender_Reset() {
    trace_Record("postrender_Reset");
}
void postrender_Draw() {
    trace_Record("postrender_Draw");
}
