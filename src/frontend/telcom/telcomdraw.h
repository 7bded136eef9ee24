// One TelCom frame: the effects of the page shown, the screen's own drawing, the monitors' scan line,
// glare, static and glitch, power up and down, the console with its lit hot spots, the corners, the cursor.
#pragma once

#include <cstdint>

#include "frontend/telcom/hotspotmap.h"

struct TelComFrameState {
    float last_draw_time;
    float frame_time;
    bool first_frame;
    bool glitch_on;
    float glitch_amount;
    bool glitching;
    int32_t glitch_x, glitch_y;
    bool static_on;
    float static_amount;
    float static_level;
    bool static_drawn;
    float power_level;
    int lamp_state;
    float lamp_start;
    float lamp_wait;
    float lamp_wait2;
    int32_t scan_row;
    float scan_next;
};

extern TelComFrameState TelcomFrame;

bool telcom_LoadFrameBitmap(const char *file, ChunkedBitmap *out);
void telcom_FreeFrameBitmap();
void telcom_LoadVisitArt();
void telcom_FreeVisitArt();
void telcom_LoadHighlightList(const char *const *names, int monitor, int x, int y);
void telcom_InitScanLine();
void telcom_LoadCornerPieces();
void telcom_FreeCornerPieces();
void telcom_LoadCursor();
void telcom_FreeCursor();
void telcom_StaticOn(float amount);
void telcom_StaticOff();
void telcom_GlitchOn(float amount);
void telcom_GlitchOff();
void telcom_BuildPowerUpScreen();
void telcom_BuildPowerUpScreenNarrow();
void telcom_BuildPowerDownScreen();
void telcom_DrawFrame(bool powerLit, bool lampReset, int powerMode);
void telcom_DrawMonitorFrame(bool powerLit, bool lampReset);
void telcom_DrawOverlays();
void telcom_DrawHighlights();
void telcom_DrawScanLine();
void telcom_DrawStatic(float intensity);
void telcom_DrawPower(bool down, float frameTime);
void telcom_DrawCursor();
void telcom_DrawLitHotspot(int i);
void telcom_DrawChunkedScaledAt(int x, int y, const ChunkedBitmap *chunked);
void telcom_CopyRect(BitmapHandle destination, int x, int y, BitmapHandle source, int sourceX, int sourceY,
                     int width, int height, bool opaqueOnly);
// The console picture and the lit images of the visit, made by the start-up and the visit.
extern ChunkedBitmap TelcomConsole;
extern ChunkedBitmap TelcomLitHotspots[HOTSPOT_MAX_SPOTS];
