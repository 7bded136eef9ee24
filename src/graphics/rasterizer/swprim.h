// The software back end's screen-space primitives: filled rectangles, single pixels written and read,
// filled and outlined circles, and lines. They draw only under DRIVER_SOFTWARE16. Coordinates are relative
// to the clip window; rectangles, circles and lines are clipped to it (and to the frame buffer, where the
// window reaches past it), single pixels only to the frame buffer.
#pragma once

#include <cstdint>

void swrast_FillRectangle(uint32_t color, int x1, int y1, int x2, int y2);
void swrast_PutPixel(uint32_t color, int x, int y);
// The pixel widened to 0x00RRGGBB, each component times 8; 0 outside the frame buffer.
int swrast_ReadPixel(int x, int y);
// Draws in the colour; the flat colour is as it was afterwards.
void swrast_FillCircle(uint32_t color, int x, int y, int radius);
void swrast_DrawCircle(int x, int y, int radius);
void swrast_DrawLine(int x1, int y1, int x2, int y2);

// Helpers in frame-buffer coordinates (the window's origin already added).
// False when the rectangle misses the window; otherwise cut to it, x2 and y2 excluded.
bool swrast_ClipRectangle(int *x1, int *y1, int *x2, int *y2);
// False when the line misses the window; otherwise cut to it, both ends included. The points may come
// back exchanged.
bool swrast_ClipLine(int *x1, int *y1, int *x2, int *y2);
// A sloped line starts at its first point and stops one step short of its last.
void swrast_PlotLine(int x1, int y1, int x2, int y2);
void swrast_HorizontalLine(int x1, int x2, int y);
void swrast_VerticalLine(int y1, int y2, int x);
void swrast_FillCircleSpans(uint16_t pixel, int x, int y, int radius);
void swrast_CircleOutline(int x, int y, int radius);
