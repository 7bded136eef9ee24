// The renderer front end.
#pragma once

// Polygons, vertices and texture uploads of the last finished frame.
struct RendererFrameStats {
    int polygons;
    int vertices;
    int uploads;
};

void renderer_FrameStats(RendererFrameStats *stats);
// Zeroes the counters of the frame in progress.
void renderer_ResetFrameCounters();
void renderer_EnableDepthTest(bool on);
void renderer_SetDepthWrite(bool on);
void renderer_Flip();
void renderer_ClearToColor(int color);
bool renderer_CanBumpMap();
// Creates the hardware texture of a bitmap (kind 0) or lightmap (kind 1) when it has none.
void renderer_PreloadTexture(int handle, int kind);
// Drops every uploaded texture.
void renderer_FlushTextures();
