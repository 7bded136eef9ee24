// The renderer front end.
#pragma once

#include <cstdint>

// What the renderer is started with; the back ends keep a copy.
struct RendererSettings {
    uint8_t mipping;
    uint8_t bilinear;
    float gamma;
    uint8_t bitDepth; // 16 or 32
    int width, height;
    uint8_t vsync;
};

// The settings the game starts the renderer with.
extern RendererSettings GameRendererSettings;
// The back end the player chose: 0 and 1 software, 2 OpenGL, 3 Direct3D, 4 Glide (5: none chosen yet).
extern int PreferredRenderer;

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
