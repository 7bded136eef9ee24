#include "world/lightmapinfo.h"

#include "core/trace.h"

void lightmapinfo_Init() {
    trace_Record("lightmapinfo_Init");
}
void specialface_Init() {
    trace_Record("specialface_Init");
}
