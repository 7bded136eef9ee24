/*
 * Turns the alpha channel of a 32-bit TGA picture into hotspots, which are row spans per alpha
 * value, and windows, which are text areas with up to four masked corners. When building, the
 * picture is decoded into a 16-bit bitmap and a separate alpha map, the alpha map is scanned once
 * for hotspots and once for windows, and both results go into a binary map file. When loading,
 * that file is read whole, its fields are range-checked, and the stored corner masks are used to
 * cut corner bitmaps out of a source bitmap. Writer and reader must agree on field order and on
 * how a mask's size follows from the window's corner ranges, because mask sizes are not stored.
 */
#include "frontend/telcom/hotspotmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "gamedata/manage/manage.h"

namespace {

// Alpha values share one byte: 0 to 127 number a hotspot, 128 to 253 number a window (128 is
// window 0), 254 marks a corner pixel and 255 belongs to nothing.
constexpr uint8_t ALPHA_CORNER = 254;
constexpr uint8_t ALPHA_NOTHING = 255;
constexpr uint8_t ALPHA_WINDOW = 128;

// Whole files are read into memory first: the map readers then check every field against what remains.
bool ReadWholeFile(const char *path, std::vector<uint8_t> &bytes) {
    CFILE *file = cfile_OpenFile(path, "rb");
    if (!file) return false;
    int length = cfile_Length(file);
    bool ok = length >= 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(length));
        // An empty file counts as read, with no bytes; the block read is skipped because an empty
        // vector's data pointer may be null.
        ok = length == 0 || cfile_ReadBlock(bytes.data(), length, file) == length;
    }
    cfile_CloseFile(file);
    return ok;
}

// A cursor over bytes it does not own, so the vector must outlive it.
struct Reader {
    const std::vector<uint8_t> &bytes;
    size_t at = 0;
    // The unsigned subtraction is right only while `at` is not beyond the end, so code that moves
    // `at` by hand must call Has for that distance first.
    bool Has(size_t n) const { return bytes.size() - at >= n; }
    bool Byte(uint8_t *out) {
        if (!Has(1)) return false;
        *out = bytes[at++];
        return true;
    }
    // Reads four bytes, lowest first, whatever the machine's byte order. On a short read neither
    // the cursor nor the output changes.
    bool Int32(int32_t *out) {
        if (!Has(4)) return false;
        // Widening to unsigned before the shifts keeps a top byte of 128 or more from being
        // shifted into the sign bit of an int.
        uint32_t v = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                     static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        at += 4;
        *out = static_cast<int32_t>(v);
        return true;
    }
    // Has no bounds check of its own; the caller must already have checked that two bytes remain.
    uint16_t U16() {
        uint16_t v = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
};

// Sets the "nothing found yet" state. Minimums start at the top and maximums at 0, so the first
// corner pixel replaces them through min and max, and a side that gets no pixel keeps min above
// max, which later reads as an empty range. A first row of -1 means that the band has no corners.
void ResetWindow(HotspotWindow &w) {
    w = HotspotWindow{};
    w.x = w.y = w.width = w.height = -1;
    w.left_min = w.right_min = HOTSPOT_MAX_WIDTH;
    w.left_max = w.right_max = 0;
    w.top_first = w.bottom_first = -1;
    w.top_last = w.bottom_last = 0;
    w.left_phase = w.top_phase = 1;
    for (BitmapHandle &corner : w.corners)
        corner = -1;
}

// Mask layout of each corner: its column range, its row range.
void CornerRect(const HotspotWindow &w, int corner, int *x1, int *y1, int *x2, int *y2) {
    bool left = corner == HSC_TOP_LEFT || corner == HSC_BOTTOM_LEFT;
    bool top = corner == HSC_TOP_LEFT || corner == HSC_TOP_RIGHT;
    *x1 = left ? w.left_min : w.right_min;
    *x2 = left ? w.left_max : w.right_max;
    *y1 = top ? w.top_first : w.bottom_first;
    *y2 = top ? w.top_last : w.bottom_last;
}

// Presence is decided per band, not per corner: a window with just a top-left corner also reports
// its top-right as present, with an empty column range. The comparison relies on both top corners
// coming before the bottom ones in the enum.
bool CornerPresent(const HotspotWindow &w, int corner) {
    return (corner <= HSC_TOP_RIGHT ? w.top_first : w.bottom_first) != -1;
}

// Ranges are half-open here: columns 10 to 17 and rows 4 to 9 give 7 * 5 = 35 bytes. The result is
// negative or zero for a side without corner pixels, so callers clamp it.
int MaskBytes(const HotspotWindow &w, int corner) {
    int x1, y1, x2, y2;
    CornerRect(w, corner, &x1, &y1, &x2, &y2);
    return (x2 - x1) * (y2 - y1);
}

void FreeMasks(HotspotWindow &w) {
    for (uint8_t *&mask : w.masks) {
        delete[] mask;
        mask = nullptr;
    }
}

// The count follows from the highest window value, not from how many are in use: values 128 and
// 131 alone give 4 slots, of which slots 1 and 2 stay in their reset state.
int WindowSlots(const uint8_t *alpha, int pixels) {
    int slots = 0;
    for (int i = 0; i < pixels; i++)
        if (alpha[i] >= ALPHA_WINDOW && alpha[i] < ALPHA_CORNER)
            slots = std::max(slots, alpha[i] - ALPHA_WINDOW + 1);
    return slots;
}

} // namespace

// Packs a pixel into 1-5-5-5 form with the top bit set for any non-zero alpha; alpha 0 gives 0
// whatever the colour. For example 0x80FF8040 has red 31, green 16 and blue 8 after the shifts and
// becomes 0xFE08, with 0x80 stored through `alpha` if that is not null.
uint16_t hotspot_ConvertPixel(uint32_t argb, uint8_t *alpha) {
    uint8_t a = static_cast<uint8_t>(argb >> 24);
    if (alpha) *alpha = a;
    if (a == 0) return 0;
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// On success the caller owns both the returned bitmap and the alpha array (delete[]). On failure
// the result is -1, the alpha pointer is null and both sizes are 0.
BitmapHandle hotspot_ReadTga(const char *path, uint8_t **alpha, int *width, int *height) {
    *alpha = nullptr;
    *width = *height = 0;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return -1;
    Reader in{bytes};
    // The fixed TGA header is 18 bytes; this one check covers the direct indexing and the two U16
    // reads below.
    if (!in.Has(18)) return -1;
    uint8_t idLength = bytes[0], mapType = bytes[1], imageType = bytes[2];
    in.at = 12;
    int w = in.U16(), h = in.U16();
    uint8_t depth = bytes[16], descriptor = bytes[17];
    in.at = 18;
    // Accepts uncompressed true-colour pictures of 32 bits without a colour map. With no colour
    // map in the file, the pixels directly follow the optional ID field.
    if (mapType != 0 || imageType != 2 || depth != 32 || (descriptor & 1)) return -1;
    if (w <= 0 || h <= 0 || w > HOTSPOT_MAX_WIDTH || h > HOTSPOT_MAX_HEIGHT) return -1;
    if (!in.Has(idLength)) return -1;
    in.at += idLength;
    size_t pixels = static_cast<size_t>(w) * h;
    // Checking the whole pixel block here lets the loop below read without further checks, and
    // doing it before anything is allocated leaves nothing to release on failure.
    if (!in.Has(pixels * 4)) return -1;
    BitmapHandle bitmap = bitmap_Create(w, h, 0);
    if (bitmap < 0) return -1;
    uint16_t *out = bitmap_Pixels(bitmap);
    uint8_t *map = new uint8_t[pixels];
    bool topDown = descriptor & 0x20;
    for (int row = 0; row < h; row++) {
        // TGA rows run from the bottom up unless descriptor bit 0x20 is set. In a bottom-up
        // picture 480 rows high, the first stored row lands in row 479.
        int y = topDown ? row : h - 1 - row;
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &bytes[in.at];
            in.at += 4;
            // The file stores blue, green, red, alpha, so assembling the bytes lowest first yields
            // the 0xAARRGGBB value that hotspot_ConvertPixel expects.
            uint32_t argb = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            out[y * w + x] = hotspot_ConvertPixel(argb, &map[y * w + x]);
        }
    }
    *alpha = map;
    *width = w;
    *height = h;
    return bitmap;
}

// Returns the number of distinct window values in the picture, or -1 if the size is out of range
// or no hotspot value occurs. The caller frees the result with hotspot_FreeHotspots; old contents
// of the map are overwritten, not freed.
int hotspot_BuildHotspots(const uint8_t *alpha, int width, int height, HotspotMap *hotspots) {
    hotspots->count = 0;
    hotspots->hotspots = nullptr;
    if (width <= 0 || height <= 0 || width > HOTSPOT_MAX_WIDTH || height > HOTSPOT_MAX_HEIGHT) return -1;
    bool seen[256] = {};
    int pixels = width * height;
    for (int i = 0; i < pixels; i++)
        seen[alpha[i]] = true;
    // After the loop `count` is the highest hotspot value plus one, so an alpha value can index
    // the array directly. Values 0 and 5 alone give 6 entries, with 1 to 4 left without rows.
    int count = 0, windowValues = 0;
    for (int v = 0; v < ALPHA_CORNER; v++) {
        if (!seen[v]) continue;
        if (v < ALPHA_WINDOW)
            count = v + 1;
        else
            windowValues++;
    }
    if (count == 0) return -1;

    hotspots->count = static_cast<uint8_t>(count);
    hotspots->hotspots = new Hotspot[count];
    // Scratch rows shared by all calls, so two calls must not run at once. A start at the maximum
    // width with an end of 0 means an empty row.
    static HotspotScanline spans[HOTSPOT_MAX_HEIGHT];
    for (HotspotScanline &s : spans)
        s = {HOTSPOT_MAX_WIDTH, 0};
    for (int v = 0; v < count; v++) {
        Hotspot &spot = hotspots->hotspots[v];
        spot = {0, 0, nullptr};
        if (!seen[v]) continue;
        int lastRow = -1, firstRow = HOTSPOT_MAX_HEIGHT;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                if (alpha[y * width + x] != v) continue;
                lastRow = y;
                firstRow = std::min(firstRow, y);
                // A row keeps just its leftmost and rightmost matching pixel, both inclusive, so a
                // hole inside a row becomes part of the span.
                spans[y].start_x = std::min(spans[y].start_x, x);
                spans[y].end_x = std::max(spans[y].end_x, x);
            }
        }
        // Every row from the first to the last, rows of a gap left empty.
        spot.first_row = firstRow;
        // A value found in rows 10 and 12 gives first_row 10 and 3 rows, the middle one being the
        // empty span.
        spot.rows = lastRow - firstRow + 1;
        spot.scanlines = new HotspotScanline[spot.rows];
        for (int r = 0; r < spot.rows; r++) {
            spot.scanlines[r] = spans[firstRow + r];
            // The scratch row goes back to empty as it is copied out; otherwise the next hotspot
            // would inherit these extents.
            spans[firstRow + r] = {HOTSPOT_MAX_WIDTH, 0};
        }
    }
    return windowValues;
}

// Scans the picture row by row, giving corner pixels to the window value met last, then builds a
// mask for the corners of each window. An unusable size or a picture without window values yields
// an empty list.
void hotspot_BuildWindows(const uint8_t *alpha, int width, int height, HotspotWindowList *windows) {
    windows->count = 0;
    windows->windows = nullptr;
    if (width <= 0 || height <= 0 || width > HOTSPOT_MAX_WIDTH || height > HOTSPOT_MAX_HEIGHT) return;
    int slots = WindowSlots(alpha, width * height);
    if (slots == 0) return;
    windows->count = slots;
    windows->windows = new HotspotWindow[slots];
    for (int i = 0; i < slots; i++)
        ResetWindow(windows->windows[i]);

    // The current window carries over from row to row: a row's left corner pixels come before its first
    // window pixel.
    int current = -1;
    for (int k = 0; k < height; k++) {
        bool rowStarted = false;
        for (int x = 0; x < width; x++) {
            uint8_t a = alpha[k * width + x];
            if (a < ALPHA_WINDOW || a == ALPHA_NOTHING) continue;
            if (!rowStarted) {
                rowStarted = true;
                for (int i = 0; i < slots; i++)
                    windows->windows[i].left_phase = 1;
            }
            if (a != ALPHA_CORNER) {
                // Window pixels select the window that following corner pixels belong to, until
                // another window value turns up.
                current = a - ALPHA_WINDOW;
                HotspotWindow &w = windows->windows[current];
                if (w.x == -1) {
                    w.x = x;
                    w.y = k;
                }
                // Width and height are distances from the first pixel met, not pixel counts:
                // columns 10 to 19 give a width of 9.
                w.width = std::max(w.width, x - w.x);
                w.height = std::max(w.height, k - w.y);
                continue;
            }
            // Corner pixels that come before the first window pixel of the whole picture have no
            // owner and are dropped.
            if (current < 0) continue;
            HotspotWindow &w = windows->windows[current];
            // The window's first corner pixel is taken as top left, since there is no range yet to
            // compare it with.
            if (w.top_first == -1) {
                w.left_phase = w.top_phase = 1;
            } else {
                // A pixel counts as left, or top, while it lies within or directly next to the
                // range gathered so far. With left_max at 6, column 7 still extends the left side,
                // but column 20 fails 6 >= 19 and goes to the right side. Rows split into top and
                // bottom in the same way, so a gap of at least one row or column is what separates
                // the corners.
                w.left_phase = w.left_max >= x - 1;
                w.top_phase = w.top_last >= k - 1;
            }
            if (w.top_phase) {
                if (w.top_first == -1) w.top_first = w.top_last = k;
                w.top_last = std::max(w.top_last, k);
            } else {
                if (w.bottom_first == -1) w.bottom_first = w.bottom_last = k;
                w.bottom_last = std::max(w.bottom_last, k);
            }
            if (w.left_phase) {
                w.left_min = std::min(w.left_min, x);
                w.left_max = std::max(w.left_max, x);
            } else {
                w.right_min = std::min(w.right_min, x);
                w.right_max = std::max(w.right_max, x);
            }
        }
    }

    for (int i = 0; i < slots; i++) {
        HotspotWindow &w = windows->windows[i];
        for (int c = 0; c < 4; c++) {
            if (!CornerPresent(w, c)) continue;
            int x1, y1, x2, y2;
            CornerRect(w, c, &x1, &y1, &x2, &y2);
            // Each factor is clamped on its own because a side without pixels runs from the
            // maximum width down to 0. The upper ends are excluded, as they are wherever these
            // ranges are used.
            int bytes = std::max(0, x2 - x1) * std::max(0, y2 - y1);
            // At least one byte is allocated, so a present corner has a non-null mask even when
            // its area is empty.
            w.masks[c] = new uint8_t[std::max(bytes, 1)];
            int n = 0;
            // The mask is stored row by row without padding, holding 1 for a corner pixel and 0
            // for the rest; hotspot_CopyMasked indexes it in the same order.
            for (int y = y1; y < y2; y++)
                for (int x = x1; x < x2; x++)
                    w.masks[c][n++] = alpha[y * width + x] == ALPHA_CORNER;
        }
    }
}

// Writes the hotspot count as one byte and then the spots, followed by the window count and the
// windows. A failed write returns false and leaves whatever was already written in the file.
bool hotspot_WriteMapFile(const char *path, const HotspotMap *hotspots, const HotspotWindowList *windows) {
    CFILE *file = cfile_OpenFile(path, "wb");
    if (!file) return false;
    bool ok = true;
    // Write errors arrive as thrown cfile_error pointers; catching them here lets the file be
    // closed on failure too.
    try {
        cfile_WriteInt8(file, hotspots->count);
        for (int i = 0; i < hotspots->count; i++) {
            const Hotspot &spot = hotspots->hotspots[i];
            cfile_WriteInt32(file, spot.first_row);
            cfile_WriteInt32(file, spot.rows);
            for (int r = 0; r < spot.rows; r++) {
                cfile_WriteInt32(file, spot.scanlines[r].start_x);
                cfile_WriteInt32(file, spot.scanlines[r].end_x);
            }
        }
        cfile_WriteInt32(file, windows->count);
        for (int i = 0; i < windows->count; i++) {
            const HotspotWindow &w = windows->windows[i];
            // ReadWindow assigns these twelve values by position, so any change in order must be
            // made in both places.
            const int32_t fields[12] = {w.x,         w.y,        w.width,        w.height,
                                        w.left_min,  w.left_max, w.right_min,    w.right_max,
                                        w.top_first, w.top_last, w.bottom_first, w.bottom_last};
            for (int32_t f : fields)
                cfile_WriteInt32(file, f);
            for (int c = 0; c < 4; c++) {
                // Nothing marks a skipped mask in the file: the reader works out from the same
                // fields which corners have bytes and how many.
                int bytes = CornerPresent(w, c) ? std::max(0, MaskBytes(w, c)) : 0;
                if (bytes > 0 && w.masks[c]) cfile_WriteBlock(w.masks[c], bytes, file);
            }
        }
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(file);
    return ok;
}

// Writes the hotspots as readable text; windows are not included. An empty row of a gap shows a
// StartX larger than its EndX.
bool hotspot_WriteTextDump(const char *path, const HotspotMap *hotspots) {
    CFILE *file = cfile_OpenFile(path, "wt");
    if (!file) return false;
    bool ok = true;
    try {
        char line[96];
        snprintf(line, sizeof line, "Number of HotSpots = %d", hotspots->count);
        cfile_WriteLine(file, line);
        for (int i = 0; i < hotspots->count; i++) {
            const Hotspot &spot = hotspots->hotspots[i];
            snprintf(line, sizeof line, "\n-%d-Scanlines = %d", i, spot.rows);
            cfile_WriteLine(file, line);
            for (int r = 0; r < spot.rows; r++) {
                snprintf(line, sizeof line, "----Y=%d StartX=%d EndX=%d", spot.first_row + r,
                         spot.scanlines[r].start_x, spot.scanlines[r].end_x);
                cfile_WriteLine(file, line);
            }
        }
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(file);
    return ok;
}

// Copies the rectangle from (x1, y1) up to but not including (x2, y2) to the destination's origin
// where the mask is 0. Where it is 1, the destination keeps what bitmap_Clear left.
void hotspot_CopyMasked(BitmapHandle destination, BitmapHandle source, const uint8_t *mask, int x1, int y1,
                        int x2, int y2) {
    bitmap_Clear(destination);
    uint16_t *dest = bitmap_Pixels(destination);
    const uint16_t *src = bitmap_Pixels(source);
    if (!dest || !src) return;
    int dw = bitmap_Width(destination), dh = bitmap_Height(destination);
    int sw = bitmap_Width(source), sh = bitmap_Height(source);
    for (int y = y1; y < y2; y++) {
        for (int x = x1; x < x2; x++) {
            int dx = x - x1, dy = y - y1;
            // Pixels outside either bitmap are skipped, so the rectangle may be larger than the
            // destination or reach past the source.
            if (dx >= dw || dy >= dh || x < 0 || y < 0 || x >= sw || y >= sh) continue;
            // The mask is as wide as the rectangle, not as the bitmap. With x1 = 100, y1 = 50 and
            // x2 = 110, source pixel (103, 52) tests mask byte 2 * 10 + 3 = 23 and lands at (3,
            // 2).
            if (mask[dy * (x2 - x1) + dx] == 0) dest[dy * dw + dx] = src[y * sw + x];
        }
    }
}

// Leaves the map empty, so a second call does nothing. The map must be zeroed or filled
// beforehand, since its pointers are followed.
void hotspot_FreeHotspots(HotspotMap *hotspots) {
    for (int i = 0; i < hotspots->count && hotspots->hotspots; i++)
        delete[] hotspots->hotspots[i].scanlines;
    delete[] hotspots->hotspots;
    hotspots->hotspots = nullptr;
    hotspots->count = 0;
}

// Also works on a half-loaded list, because ResetWindow gives each slot null masks and corners of
// -1 before any reading starts.
void hotspot_FreeWindows(HotspotWindowList *windows) {
    for (int i = 0; i < windows->count && windows->windows; i++) {
        HotspotWindow &w = windows->windows[i];
        FreeMasks(w);
        for (BitmapHandle &corner : w.corners) {
            if (corner > 0) bitmap_Release(corner);
            corner = -1;
        }
    }
    delete[] windows->windows;
    windows->windows = nullptr;
    windows->count = 0;
}

namespace {

// On failure the scanlines may already be allocated and attached to the spot; the caller releases
// them with the whole map.
bool ReadSpot(Reader &in, Hotspot &spot) {
    int32_t first, rows;
    if (!in.Int32(&first) || !in.Int32(&rows)) return false;
    if (rows < 0 || rows > HOTSPOT_MAX_HEIGHT) return false;
    // Comparing with the maximum minus `rows` avoids adding two values from the file, which could
    // overflow.
    if (first < 0 || first > HOTSPOT_MAX_HEIGHT - rows) return false;
    // A row takes 8 bytes. Checking them all together limits the allocation to what the file
    // really holds and lets the loop ignore the results of Int32.
    if (!in.Has(static_cast<size_t>(rows) * 8)) return false;
    spot.first_row = first;
    spot.rows = rows;
    spot.scanlines = new HotspotScanline[rows > 0 ? rows : 1];
    for (int r = 0; r < rows; r++) {
        HotspotScanline &s = spot.scanlines[r];
        in.Int32(&s.start_x);
        in.Int32(&s.end_x);
        // The start may equal the maximum width because that is how an empty row is stored; the
        // end is a real column and must stay below it.
        if (s.start_x < 0 || s.start_x > HOTSPOT_MAX_WIDTH || s.end_x < 0 || s.end_x >= HOTSPOT_MAX_WIDTH)
            return false;
    }
    return true;
}

// Fills a slot that ResetWindow has prepared. On failure, masks already attached stay with the
// window for the caller to free.
bool ReadWindow(Reader &in, HotspotWindow &w, int sourceWidth, int sourceHeight) {
    int32_t f[12];
    for (int32_t &v : f)
        if (!in.Int32(&v)) return false;
    w.x = f[0], w.y = f[1], w.width = f[2], w.height = f[3];
    w.left_min = f[4], w.left_max = f[5], w.right_min = f[6], w.right_max = f[7];
    w.top_first = f[8], w.top_last = f[9], w.bottom_first = f[10], w.bottom_last = f[11];
    // The limits admit the untouched values of ResetWindow, such as -1 for positions and first
    // rows, because unused slots are written to the file as well.
    auto inRange = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (!inRange(w.x, -1, HOTSPOT_MAX_WIDTH - 1) || !inRange(w.y, -1, HOTSPOT_MAX_HEIGHT - 1) ||
        !inRange(w.width, -HOTSPOT_MAX_WIDTH, HOTSPOT_MAX_WIDTH) ||
        !inRange(w.height, -1, HOTSPOT_MAX_HEIGHT))
        return false;
    for (int v : {w.left_min, w.left_max, w.right_min, w.right_max})
        if (!inRange(v, 0, HOTSPOT_MAX_WIDTH)) return false;
    for (int v : {w.top_last, w.bottom_last})
        if (!inRange(v, 0, HOTSPOT_MAX_HEIGHT)) return false;
    for (int v : {w.top_first, w.bottom_first})
        if (!inRange(v, -1, HOTSPOT_MAX_HEIGHT - 1)) return false;
    for (int c = 0; c < 4; c++) {
        if (!CornerPresent(w, c)) continue;
        int x1, y1, x2, y2;
        CornerRect(w, c, &x1, &y1, &x2, &y2);
        // A side without corner pixels keeps its initial range and has an empty mask.
        int bytes = std::max(0, x2 - x1) * std::max(0, y2 - y1);
        // A mask must lie within the source picture, since its corner is cut from there. A source
        // without pixels has size 0 here, so any non-empty mask makes the load fail.
        if (bytes > 0 && (x2 > sourceWidth || y2 > sourceHeight)) return false;
        if (!in.Has(static_cast<size_t>(bytes))) return false;
        w.masks[c] = new uint8_t[std::max(bytes, 1)];
        if (bytes > 0) memcpy(w.masks[c], &in.bytes[in.at], static_cast<size_t>(bytes));
        in.at += static_cast<size_t>(bytes);
    }
    return true;
}

} // namespace

// Loads a map and cuts the window corners from `source`. `hotspots` must be zeroed or hold an
// earlier map, as it is freed first, while `windows` is simply overwritten. On failure both come
// back empty.
bool hotspot_ReadMapFile(BitmapHandle source, const char *path, HotspotMap *hotspots,
                         HotspotWindowList *windows) {
    hotspot_FreeHotspots(hotspots);
    windows->count = 0;
    windows->windows = nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    int sourceWidth = bitmap_Pixels(source) ? bitmap_Width(source) : 0;
    int sourceHeight = bitmap_Pixels(source) ? bitmap_Height(source) : 0;
    Reader in{bytes};
    uint8_t count;
    bool ok = in.Byte(&count) && count < HOTSPOT_MAX_SPOTS;
    if (ok) {
        hotspots->count = count;
        hotspots->hotspots = new Hotspot[count > 0 ? count : 1];
        // All entries are cleared before the first is read, so that freeing after a failure
        // part-way finds null pointers and not garbage.
        for (int i = 0; i < count; i++)
            hotspots->hotspots[i] = {0, 0, nullptr};
        for (int i = 0; i < count && ok; i++)
            ok = ReadSpot(in, hotspots->hotspots[i]);
    }
    int32_t windowCount = 0;
    // The chain stops at the first failure, so the window count is not read from a position that a
    // bad spot left behind.
    ok = ok && in.Int32(&windowCount) && windowCount >= 0 && windowCount <= HOTSPOT_MAX_WINDOWS;
    if (ok) {
        windows->count = windowCount;
        windows->windows = new HotspotWindow[windowCount > 0 ? windowCount : 1];
        for (int i = 0; i < windowCount; i++)
            ResetWindow(windows->windows[i]);
        for (int i = 0; i < windowCount && ok; i++)
            ok = ReadWindow(in, windows->windows[i], sourceWidth, sourceHeight);
    }
    if (!ok) {
        hotspot_FreeHotspots(hotspots);
        hotspot_FreeWindows(windows);
        return false;
    }
    // Bitmaps are created after the entire file has passed its checks, so a rejected file costs no
    // bitmap work.
    for (int i = 0; i < windowCount; i++) {
        HotspotWindow &w = windows->windows[i];
        for (int c = 0; c < 4; c++) {
            if (!CornerPresent(w, c)) continue;
            int x1, y1, x2, y2;
            CornerRect(w, c, &x1, &y1, &x2, &y2);
            if (x2 > x1 && y2 > y1) {
                w.corners[c] = bitmap_Create(x2 - x1, y2 - y1, 0);
                if (w.corners[c] >= 0) hotspot_CopyMasked(w.corners[c], source, w.masks[c], x1, y1, x2, y2);
            }
        }
        // Masks are needed just for cutting the corners; from here on the window keeps the corner
        // bitmaps alone.
        FreeMasks(w);
    }
    return true;
}

// Converts one TGA picture into an .HSM file of the same base name in GraphicsDir. A picture
// without any hotspot value returns false and writes nothing, even if it has windows.
bool hotspot_BuildMapFile(const char *picturePath) {
    char name[DDIO_MAX_PATH], output[DDIO_MAX_PATH], file[DDIO_MAX_PATH + 8];
    ddio_SplitFullPath(picturePath, nullptr, name, nullptr);
    snprintf(file, sizeof file, "%s.HSM", name);
    if (ddio_JoinPath(output, GraphicsDir, file, nullptr) != 0) return false;

    uint8_t *alpha = nullptr;
    int width, height;
    BitmapHandle picture = hotspot_ReadTga(picturePath, &alpha, &width, &height);
    if (picture < 0) return false;
    // Zeroed structures let the cleanup below run on every path from here, including the one where
    // hotspot_BuildWindows was skipped.
    HotspotMap hotspots{};
    HotspotWindowList windows{};
    bool ok = hotspot_BuildHotspots(alpha, width, height, &hotspots) >= 0;
    if (ok) {
        hotspot_BuildWindows(alpha, width, height, &windows);
        ok = hotspot_WriteMapFile(output, &hotspots, &windows);
    }
    delete[] alpha;
    hotspot_FreeHotspots(&hotspots);
    hotspot_FreeWindows(&windows);
    bitmap_Release(picture);
    return ok;
}
