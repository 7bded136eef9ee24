#include "view/debuggraph.h"

#include "core/trace.h"

// TODO: the graph list, its samples and drawing come with the game view.
namespace {
int Count = 0;
}

int debuggraph_AddFloatGraph(float, float, const char *, int) {
    return Count < 16 ? Count++ : -1;
}
int debuggraph_AddIntGraph(int, int, const char *, int) {
    return Count < 16 ? Count++ : -1;
}
void debuggraph_UpdateFloat(int, float) {
    trace_Record("debuggraph_UpdateFloat");
}
void debuggraph_UpdateInt(int, int) {
    trace_Record("debuggraph_UpdateInt");
}
void debuggraph_Render() {
    trace_Record("debuggraph_Render");
}
void debuggraph_Init() {
    trace_Record("debuggraph_Init");
}
void debuggraph_SelectDialog() {
    trace_Record("debuggraph_SelectDialog");
}
