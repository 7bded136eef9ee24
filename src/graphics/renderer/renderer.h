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
