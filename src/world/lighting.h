// Lighting and the per-frame relighting of faces.
#pragma once

void lighting_RelightQueuedFaces();
// Restores what the frame's dynamic lights changed.
void lighting_UndoDynamicLight();
