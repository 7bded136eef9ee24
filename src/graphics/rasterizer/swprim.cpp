/*
 * Draws rectangles, pixels, lines and circles straight into SwState.pixels. The entry points that
 * take window coordinates test Drawing, move the shape by the window's origin with Shift, and pass
 * frame-buffer coordinates on to the helpers. Those helpers cut the shape to Clip but do not
 * repeat the Drawing test, so whoever calls them directly needs a valid frame buffer. Lines and
 * outlines take their colour from SwState.flatColor, and the filled circle borrows that field
 * while it draws.
 */
#include "graphics/rasterizer/swprim.h"

#include <algorithm>
#include <utility>

#include "graphics/rasterizer/swrast.h"

namespace {

// The largest radius drawn: the recursion runs once per row of the circle.
constexpr int MaxRadius = 32767;
// Coordinates are kept this far from the int limits so that adding the origin or a radius cannot overflow.
constexpr int64_t Reach = 1 << 29;

// The pitch is in bytes and a pixel takes two, so a pitch of 1280 holds rows of 640. A shorter row
// than the width would let a clipped x run into the next row.
bool Drawing() {
    return RendererDriver == DRIVER_SOFTWARE16 && SwState.pixels && SwState.width > 0 && SwState.height > 0 &&
           SwState.pitch / 2 >= SwState.width;
}

// Adds in 64 bits, so even an origin added to INT_MAX cannot overflow. Values out of reach are
// moved to the limit, not refused, which bends a line that ends out there.
int Shift(int v, int origin) {
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(v) + origin, -Reach, Reach));
}

// The clip window, also kept inside the frame buffer.
struct Window {
    int left, top, right, bottom;
};
// A window wholly outside the frame buffer comes out empty or inverted; the callers' tests must
// then find no pixel inside it.
Window Clip() {
    return Window{std::max(SwState.left, 0), std::max(SwState.top, 0), std::min(SwState.right, SwState.width),
                  std::min(SwState.bottom, SwState.height)};
}

// Makes no bounds test: callers clip first. An x equal to the row's end is used only as the end of
// a fill.
uint16_t *At(int x, int y) {
    return SwState.pixels + static_cast<ptrdiff_t>(y) * (SwState.pitch / 2) + x;
}

// A point of the window in the flat colour.
void Plot(int x, int y) {
    Window w = Clip();
    if (x >= w.left && x < w.right && y >= w.top && y < w.bottom) *At(x, y) = SwState.flatColor;
}

} // namespace

// Corners may come in any order: x from 10 to 4 becomes 4 to 10 and covers columns 4 to 9. The
// arguments can be changed even when the result is false.
bool swrast_ClipRectangle(int *x1, int *y1, int *x2, int *y2) {
    if (*x1 > *x2) std::swap(*x1, *x2);
    if (*y1 > *y2) std::swap(*y1, *y2);
    Window w = Clip();
    if (*x1 >= w.right || *y1 >= w.bottom || *x2 < w.left || *y2 < w.top) return false;
    *x1 = std::max(*x1, w.left);
    *y1 = std::max(*y1, w.top);
    *x2 = std::min(*x2, w.right);
    *y2 = std::min(*y2, w.bottom);
    // An empty or inverted window leaves nothing.
    return *x1 < *x2 && *y1 < *y2;
}

void swrast_FillRectangle(uint32_t color, int x1, int y1, int x2, int y2) {
    if (!Drawing()) return;
    x1 = Shift(x1, SwState.left);
    x2 = Shift(x2, SwState.left);
    y1 = Shift(y1, SwState.top);
    y2 = Shift(y2, SwState.top);
    if (!swrast_ClipRectangle(&x1, &y1, &x2, &y2)) return;
    uint16_t pixel = swrast_PixelOf(color);
    for (int y = y1; y < y2; y++)
        std::fill(At(x1, y), At(x2, y), pixel);
}

void swrast_PutPixel(uint32_t color, int x, int y) {
    if (!Drawing()) return;
    x = Shift(x, SwState.left);
    y = Shift(y, SwState.top);
    if (x >= 0 && x < SwState.width && y >= 0 && y < SwState.height) *At(x, y) = swrast_PixelOf(color);
}

int swrast_ReadPixel(int x, int y) {
    if (!Drawing()) return 0;
    x = Shift(x, SwState.left);
    y = Shift(y, SwState.top);
    if (x < 0 || x >= SwState.width || y < 0 || y >= SwState.height) return 0;
    int p = *At(x, y);
    // Bit 15 is dropped, so 0x7C00 reads as 0xF80000. Black and a point outside both give 0.
    return ((p >> 10) & 31) * 8 << 16 | ((p >> 5) & 31) * 8 << 8 | (p & 31) * 8;
}

// Both ends are drawn, unlike a rectangle's right edge: hence right - 1 in the clipping and the +
// 1 at the end of the fill. In a window of columns 0 to 639, a line from -5 to 700 fills 640
// pixels.
void swrast_HorizontalLine(int x1, int x2, int y) {
    if (x1 > x2) std::swap(x1, x2);
    Window w = Clip();
    if (y < w.top || y >= w.bottom || x1 >= w.right || x2 < w.left) return;
    x1 = std::max(x1, w.left);
    x2 = std::min(x2, w.right - 1);
    if (x1 > x2) return;
    std::fill(At(x1, y), At(x2, y) + 1, SwState.flatColor);
}

void swrast_VerticalLine(int y1, int y2, int x) {
    if (y1 > y2) std::swap(y1, y2);
    Window w = Clip();
    if (x < w.left || x >= w.right || y1 >= w.bottom || y2 < w.top) return;
    y1 = std::max(y1, w.top);
    y2 = std::min(y2, w.bottom - 1);
    if (y1 > y2) return;
    for (int y = y1; y <= y2; y++)
        *At(x, y) = SwState.flatColor;
}

// swrast_HorizontalLine draws in the flat colour, so the field is exchanged here and put back at
// the end; an early return would have to restore it too.
void swrast_FillCircleSpans(uint16_t pixel, int x, int y, int radius) {
    uint16_t saved = SwState.flatColor;
    SwState.flatColor = pixel;
    // Walks one eighth of the circle, a rising from 0 and b falling from the radius, with the sign
    // of d telling when b must shrink. Radius 3 gives half widths 3, 3, 2 and 1 for the rows 0 to
    // 3 away from the centre. A negative radius draws nothing, and 0 a single pixel.
    int a = 0, b = radius, d = 3 - 2 * radius;
    while (a < b) {
        swrast_HorizontalLine(x - b, x + b, y - a);
        swrast_HorizontalLine(x - b, x + b, y + a);
        if (d < 0) {
            d += 4 * a + 6;
        } else {
            // The rows b away grow wider as a rises, so they wait until b is about to shrink and
            // are filled once, at full width.
            swrast_HorizontalLine(x - a, x + a, y - b);
            swrast_HorizontalLine(x - a, x + a, y + b);
            d += 4 * (a - b) + 10;
            b--;
        }
        a++;
    }
    // When the two meet on the diagonal, the loop has stopped before filling that pair of rows.
    if (a == b) {
        swrast_HorizontalLine(x - a, x + a, y - b);
        swrast_HorizontalLine(x - a, x + a, y + b);
    }
    SwState.flatColor = saved;
}

// Same walk as swrast_FillCircleSpans, but plots just the two ends of each row filled there.
void swrast_CircleOutline(int x, int y, int radius) {
    int a = 0, b = radius, d = 3 - 2 * radius;
    auto rowEnds = [&] {
        Plot(x - a, y - b);
        Plot(x + a, y - b);
        Plot(x - a, y + b);
        Plot(x + a, y + b);
    };
    while (a < b) {
        Plot(x - b, y - a);
        Plot(x + b, y - a);
        Plot(x - b, y + a);
        Plot(x + b, y + a);
        if (d < 0) {
            d += 4 * a + 6;
        } else {
            rowEnds();
            d += 4 * (a - b) + 10;
            b--;
        }
        a++;
    }
    if (a == b) rowEnds();
}

void swrast_FillCircle(uint32_t color, int x, int y, int radius) {
    if (!Drawing() || radius > MaxRadius) return;
    swrast_FillCircleSpans(swrast_PixelOf(color), Shift(x, SwState.left), Shift(y, SwState.top), radius);
}

void swrast_DrawCircle(int x, int y, int radius) {
    if (!Drawing() || radius > MaxRadius) return;
    swrast_CircleOutline(Shift(x, SwState.left), Shift(y, SwState.top), radius);
}

// Orders the points downwards, then cuts at the sides before the top and bottom. A side cut can
// push y past the window, which means the line passes a corner outside, so it is tested again at
// once. The later cuts move x only between ends already inside.
bool swrast_ClipLine(int *px1, int *py1, int *px2, int *py2) {
    Window w = Clip();
    const float L = static_cast<float>(w.left), T = static_cast<float>(w.top);
    const float R = static_cast<float>(w.right - 1), B = static_cast<float>(w.bottom - 1);
    float x1 = static_cast<float>(*px1), y1 = static_cast<float>(*py1);
    float x2 = static_cast<float>(*px2), y2 = static_cast<float>(*py2);
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (y2 < T || y1 > B) return false;
    if (x1 < x2) {
        // Right and down.
        if (x2 < L || x1 > R) return false;
        if (x1 < L) {
            // Similar triangles: from (-10, 0) to (10, 20) with L = 0, y1 becomes 0 + 20 * 10 / 20
            // = 10, so the line enters at (0, 10).
            y1 = y1 + (y2 - y1) * (L - x1) / (x2 - x1);
            if (y1 > B) return false;
            x1 = L;
        }
        if (x2 > R) {
            y2 = y2 - (x2 - R) * (y2 - y1) / (x2 - x1);
            if (y2 < T) return false;
            x2 = R;
        }
        if (y1 < T) {
            if (y2 == y1) return false;
            x1 = x1 + (T - y1) * (x2 - x1) / (y2 - y1);
            y1 = T;
        }
        if (y2 > B) {
            if (y2 == y1) return false;
            x2 = x2 - (y2 - B) * (x2 - x1) / (y2 - y1);
            y2 = B;
        }
    } else {
        // Left and down, or straight down.
        if (x1 < L || x2 > R) return false;
        if (x1 > R) {
            if (x1 == x2) return false;
            y1 = y1 + (x1 - R) * (y2 - y1) / (x1 - x2);
            if (y1 > B) return false;
            x1 = R;
        }
        if (x2 < L) {
            if (x1 == x2) return false;
            y2 = y2 - (L - x2) * (y2 - y1) / (x1 - x2);
            if (y2 < T) return false;
            x2 = L;
        }
        if (y1 < T) {
            if (y2 == y1) return false;
            x1 = x1 - (T - y1) * (x1 - x2) / (y2 - y1);
            y1 = T;
        }
        if (y2 > B) {
            if (y2 == y1) return false;
            x2 = x2 + (y2 - B) * (x1 - x2) / (y2 - y1);
            y2 = B;
        }
    }
    *px1 = static_cast<int>(x1);
    *py1 = static_cast<int>(y1);
    *px2 = static_cast<int>(x2);
    *py2 = static_cast<int>(y2);
    return true;
}

// Going left to right leaves only y in need of a sign. The point left off a sloped line is
// therefore its right end, whichever end was given first.
void swrast_PlotLine(int x1, int y1, int x2, int y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    int dx = x2 - x1, dy = y2 - y1;
    if (dy == 0) {
        swrast_HorizontalLine(x1, x2, y1);
        return;
    }
    if (dx == 0) {
        swrast_VerticalLine(y1, y2, x1);
        return;
    }
    int sy = dy > 0 ? 1 : -1, ady = dy > 0 ? dy : -dy;
    int x = x1, y = y1, e = 0;
    if (dx >= ady) {
        for (int i = 0; i < dx; i++) {
            // The error gathers the shorter side and moves y each time it reaches the longer one:
            // (0, 0) to (4, 2) plots (0, 0), (1, 0), (2, 1) and (3, 1).
            e += ady;
            Plot(x, y);
            x++;
            if (e >= dx) {
                e -= dx;
                y += sy;
            }
        }
    } else {
        for (int i = 0; i < ady; i++) {
            e += dx;
            Plot(x, y);
            y += sy;
            if (e >= ady) {
                e -= ady;
                x++;
            }
        }
    }
}

void swrast_DrawLine(int x1, int y1, int x2, int y2) {
    if (!Drawing()) return;
    x1 = Shift(x1, SwState.left);
    x2 = Shift(x2, SwState.left);
    y1 = Shift(y1, SwState.top);
    y2 = Shift(y2, SwState.top);
    // Clipping first bounds the number of steps by the window's size; Plot would reject the
    // outside points too, but one by one.
    if (swrast_ClipLine(&x1, &y1, &x2, &y2)) swrast_PlotLine(x1, y1, x2, y2);
}
