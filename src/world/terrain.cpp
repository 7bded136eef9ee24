#include "world/terrain.h"

#include "core/trace.h"

// TODO: the terrain comes with the world.
void terrain_ClearCellOccluders() {
    trace_Record("terrain_ClearCellOccluders");
}
void terrain_DrawVisible() {
    trace_Record("terrain_DrawVisible");
}
void terrain_Init() {
    trace_Record("terrain_Init");
}
