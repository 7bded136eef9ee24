#include "world/lighting.h"

#include "core/trace.h"

// TODO: lightmaps and dynamic lights come with the world.
void lighting_RelightQueuedFaces() { trace_Record("lighting_RelightQueuedFaces"); }
void lighting_UndoDynamicLight() { trace_Record("lighting_UndoDynamicLight"); }
