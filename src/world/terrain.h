// Outdoor terrain.
#pragma once

void terrain_ClearCellOccluders();
// Draws the visible terrain cells from the view begun by xform_BeginView.
void terrain_DrawVisible();
// Height and level-of-detail tables, terrain lightmaps, occlusion tables.
void terrain_Init();
