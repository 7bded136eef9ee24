/*
 * Draws the TelCom screen one frame at a time: page effects and overlays inside two monitor areas,
 * then a console picture with holes where the monitors are, then the cursor. telcom_DrawFrame sets
 * the pace and the order; the other drawing functions read and advance the shared TelcomFrame,
 * which holds timers, levels and random states between frames. telcom_LoadVisitArt makes or looks
 * up the bitmaps held at file level and telcom_FreeVisitArt lets them go, so drawing belongs
 * between the two. Monitor positions come from Telcom.monitors, which must be set before the art
 * is loaded, because the scan line starts from them.
 */
#include "frontend/telcom/telcomdraw.h"

#include <algorithm>
#include <vector>

#include "core/ddio/timer.h"
#include "core/localization.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomeffects.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "gamedata/gametexture.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"

TelComFrameState TelcomFrame;
ChunkedBitmap TelcomConsole;
ChunkedBitmap TelcomLitHotspots[HOTSPOT_MAX_SPOTS];

namespace {

// Times are in seconds: a frame lasts at least 1/30, and the scan line moves one row per 0.02,
// which is 50 rows a second.
constexpr float FRAME_INTERVAL = 0.033333335f;
constexpr float SCAN_STEP = 0.02f;
constexpr uint16_t SCAN_PIXEL = 0xC219;
constexpr uint16_t BLACK_PIXEL = 0x8000;

// A row of pictures drawn side by side, starting at x, y from the monitor's top left corner. The
// handles come from the game textures, so this list drops them without releasing them.
struct HighlightList {
    std::vector<BitmapHandle> bitmaps;
    int x = 0, y = 0;
};
HighlightList Highlights[2];
ChunkedBitmap Corners[2][4];
bool HaveCorners[2];
// The scan tile, black tile and cursor are created or loaded here and released here. PowerBar is
// borrowed from a game texture and is just set back to -1.
BitmapHandle ScanTile = -1, BlackTile = -1, PowerBar = -1, Cursor = -1;
// Three groups of four grey tiles; telcom_DrawStatic picks one group per call and cycles through
// its four tiles.
BitmapHandle Noise[3][4];
bool NoiseMade;

const char *const MainHighlights[] = {"hilite0", "hilite1", "hilite2", "hilite3",
                                      "hilite4", "hilite5", nullptr};
const char *const SmallHighlights[] = {"smhilite01", "smhilite11", "smhilite21", "smhilite31", "smhilite41",
                                       "smhilite51", "smhilite61", "smhilite71", nullptr};

// Handles of 0 and below are not released, and the reset to -1 makes a second call harmless.
void Release(BitmapHandle &handle) {
    if (handle > 0) bitmap_Release(handle);
    handle = -1;
}

BitmapHandle SolidTile(uint16_t pixel) {
    BitmapHandle tile = bitmap_Create(32, 32, 0);
    if (tile < 0) return -1;
    uint16_t *pixels = bitmap_Pixels(tile);
    std::fill(pixels, pixels + 32 * 32, pixel);
    return tile;
}

void MakeNoise() {
    for (auto &group : Noise)
        for (BitmapHandle &b : group) {
            b = bitmap_Create(32, 32, 0);
            if (b < 0) continue;
            uint16_t *pixels = bitmap_Pixels(b);
            for (int i = 0; i < 32 * 32; i++) {
                int grey = static_cast<int>(telcom_Random(31));
                // The same grey goes into the three five-bit channels, and the top bit marks the
                // pixel opaque: grey 10 gives 0x8000 | 0x2800 | 0x140 | 0x0A = 0xA94A.
                pixels[i] = static_cast<uint16_t>(0x8000 | grey << 10 | grey << 5 | grey);
            }
        }
    // Set even if a tile could not be created; telcom_DrawStatic leaves a gap of 32 pixels for
    // such a tile.
    NoiseMade = true;
}

void FreeNoise() {
    for (auto &group : Noise)
        for (BitmapHandle &b : group)
            Release(b);
    NoiseMade = false;
}

const TelComMonitor &Main() {
    return Telcom.monitors[0];
}

void DrawBitmap(BitmapHandle bitmap, int x, int y, int w, int h) {
    renderer_DrawBitmapRect(x, y, x + w, y + h, bitmap, 0, 0, 1, 1, 0, -1, nullptr);
}

// Steps the flickering lamp through 0, 10, 1, 11, 2, 12 and back to 0. States from 10 up show it
// lit, so it is lit for just over 0.05 s, dark for 0.02, lit for 0.03, dark for 0.02, then lit for
// a random time. At most one step is taken per call, so slow frames stretch the short states.
void NextLampState(bool reset) {
    TelComFrameState &f = TelcomFrame;
    float now = timer_Seconds();
    if (reset) {
        f.lamp_state = 0;
        f.lamp_start = now;
        f.lamp_wait = telcom_Random(5);
        return;
    }
    float since = now - f.lamp_start;
    int next = f.lamp_state;
    switch (f.lamp_state) {
    case 0:
        // Once the wait is over the chance is rolled again on each call, so the dark spell ends at
        // an unpredictable frame.
        if (since > f.lamp_wait && telcom_Random(100) >= 85) next = 10;
        break;
    case 10:
        if (since > 0.05f) next = 1;
        break;
    case 1:
        if (since > 0.02f) next = 11;
        break;
    case 11:
        if (since > 0.03f) next = 2;
        break;
    case 2:
        if (since > 0.02f) {
            f.lamp_wait2 = telcom_Random(3);
            next = 12;
        }
        break;
    case 12:
        if (since > f.lamp_wait2 && telcom_Random(100) < 85) {
            f.lamp_wait = telcom_Random(5);
            next = 0;
        }
        break;
    default:
        next = 0;
        break;
    }
    if (next != f.lamp_state) {
        f.lamp_state = next;
        f.lamp_start = now;
        // The sound belongs to the first flash alone; the later lit states 11 and 12 are silent.
        if (next == 10) telcom_PlaySound(TCSND_BULB);
    }
}

} // namespace

// Copies pixels between two bitmaps, clipping against both: with x = -5 the first five columns are
// skipped and the rest land where they would have. With opaqueOnly, source pixels whose top bit is
// clear leave the destination as it was. If either bitmap has no pixels, nothing happens.
void telcom_CopyRect(BitmapHandle destination, int x, int y, BitmapHandle source, int sourceX, int sourceY,
                     int width, int height, bool opaqueOnly) {
    uint16_t *dst = bitmap_Pixels(destination);
    const uint16_t *src = bitmap_Pixels(source);
    if (!dst || !src) return;
    int dw = bitmap_Width(destination), dh = bitmap_Height(destination);
    int sw = bitmap_Width(source), sh = bitmap_Height(source);
    for (int r = 0; r < height; r++) {
        int sy = sourceY + r, dy = y + r;
        if (sy < 0 || sy >= sh || dy < 0 || dy >= dh) continue;
        for (int c = 0; c < width; c++) {
            int sx = sourceX + c, dx = x + c;
            if (sx < 0 || sx >= sw || dx < 0 || dx >= dw) continue;
            uint16_t p = src[sy * sw + sx];
            if (!opaqueOnly || (p & 0x8000)) dst[dy * dw + dx] = p;
        }
    }
}

// Loads a console picture, cuts the monitor holes into it and hands it back as chunks. On false,
// out is untouched. If the hot spot map cannot be read the picture is still used, without holes.
bool telcom_LoadFrameBitmap(const char *file, ChunkedBitmap *out) {
    BitmapHandle bitmap = bitmap_LoadFile(file, false, PIXFMT_1555);
    if (bitmap <= 0) return false;
    HotspotMap map{};
    HotspotWindowList windows{};
    if (hotspot_ReadMapFile(bitmap, "TelComon.HSM", &map, &windows)) {
        uint16_t *pixels = bitmap_Pixels(bitmap);
        int w = bitmap_Width(bitmap), h = bitmap_Height(bitmap);
        for (int i = 0; i < windows.count && pixels; i++) {
            const HotspotWindow &win = windows.windows[i];
            // The hole is the window's bounding box, clamped to the picture, with the bottom and
            // right limits left out. A pixel of 0 has its opaque bit clear, so what was drawn
            // behind the console shows through.
            for (int y = std::max(0, win.top_first); y < std::min(h, win.bottom_last); y++)
                for (int x = std::max(0, win.left_min); x < std::min(w, win.right_max); x++)
                    pixels[y * w + x] = 0;
        }
    }
    hotspot_FreeHotspots(&map);
    hotspot_FreeWindows(&windows);
    // The chunks have to be made after the holes are cut and before the bitmap is released.
    bitmap_MakeChunked(bitmap, out);
    bitmap_Release(bitmap);
    return true;
}

void telcom_FreeFrameBitmap() {
    if (TelcomConsole.chunks) bitmap_FreeChunked(&TelcomConsole);
    TelcomConsole = ChunkedBitmap{};
}

// Replaces a monitor's highlight row. The names must end with a null pointer, and monitor must be
// 0 or 1, as it indexes Highlights directly.
void telcom_LoadHighlightList(const char *const *names, int monitor, int x, int y) {
    HighlightList &list = Highlights[monitor];
    list.bitmaps.clear();
    list.x = x;
    list.y = y;
    for (const char *const *name = names; *name; name++) {
        int texture = gametexture_LookupByName(*name);
        int bitmap = texture >= 0 ? gametexture_CurrentBitmap(texture, 0, false) : 0;
        // A texture that is not found still takes a place in the list, as handle 0.
        list.bitmaps.push_back(bitmap >= 0 ? bitmap : 0);
    }
}

void telcom_InitScanLine() {
    // Starting 32 rows above the monitor lets the bar enter from outside the top edge. The next
    // step is timed from now, so telcom_DrawScanLine has no old time to catch up on.
    TelcomFrame.scan_row = Main().top - 32;
    TelcomFrame.scan_next = timer_Seconds() + SCAN_STEP;
    if (ScanTile < 0) ScanTile = SolidTile(SCAN_PIXEL);
}

void telcom_LoadCornerPieces() {
    for (int m = 0; m < 2; m++) {
        HaveCorners[m] = false;
        if (m >= TelcomWindows.count) continue;
        const HotspotWindow &w = TelcomWindows.windows[m];
        if (w.top_first == -1 || w.bottom_first == -1) continue;
        bool all = true;
        // A monitor gets its corners only as a full set: one missing piece leaves HaveCorners
        // false and telcom_DrawMonitorFrame skips that monitor.
        for (int c = 0; c < 4; c++)
            all = all && w.corners[c] > 0;
        if (!all) continue;
        for (int c = 0; c < 4; c++)
            bitmap_MakeChunked(w.corners[c], &Corners[m][c]);
        HaveCorners[m] = true;
    }
}

void telcom_FreeCornerPieces() {
    for (int m = 0; m < 2; m++) {
        for (ChunkedBitmap &c : Corners[m])
            if (c.chunks) bitmap_FreeChunked(&c);
        HaveCorners[m] = false;
    }
}

void telcom_LoadCursor() {
    Cursor = bitmap_LoadFile("StdCursor.kgf", false, PIXFMT_1555);
    // A failed load becomes 0, which Release will not release; -1 is kept for the state in which
    // no cursor has been loaded.
    if (Cursor < 0) Cursor = 0;
}

void telcom_FreeCursor() {
    Release(Cursor);
}

void telcom_LoadVisitArt() {
    telcom_LoadHighlightList(MainHighlights, 0, 130, -2);
    telcom_LoadHighlightList(SmallHighlights, 1, 0, -8);
    telcom_InitScanLine();
    telcom_LoadCursor();
    telcom_LoadCornerPieces();
    if (BlackTile < 0) BlackTile = SolidTile(BLACK_PIXEL);
    if (!NoiseMade) MakeNoise();
    int texture = gametexture_LookupByName("TelcomPowerbar");
    PowerBar = texture >= 0 ? gametexture_CurrentBitmap(texture, 0, false) : -1;
    if (PowerBar >= 0) TelcomFrame.power_level = 0;
}

void telcom_FreeVisitArt() {
    // Highlight handles are just forgotten, since the game textures own them, while the tiles made
    // for the visit are released.
    for (HighlightList &list : Highlights)
        list.bitmaps.clear();
    Release(ScanTile);
    Release(BlackTile);
    telcom_FreeCursor();
    telcom_FreeCornerPieces();
    FreeNoise();
    PowerBar = -1;
}

void telcom_StaticOn(float amount) {
    TelcomFrame.static_on = true;
    TelcomFrame.static_amount = amount;
}

void telcom_StaticOff() {
    TelcomFrame.static_on = false;
    TelcomFrame.static_drawn = false;
}

void telcom_GlitchOn(float amount) {
    TelcomFrame.glitch_on = true;
    TelcomFrame.glitch_amount = amount;
}

void telcom_GlitchOff() {
    TelcomFrame.glitch_on = false;
}

namespace {
// Builds the power page: a picture and fading text on monitor 0 and a plain fill on monitor 1. The
// right edge sets the wrap width of the text: 540 gives 540 - 25 = 515 pixels, 280 gives 255.
void BuildPowerScreen(int right, int string) {
    telcom_BeginScreen(TELCOM_POWER_PAGE);
    TelComBitmapDesc picture{};
    snprintf(picture.file, sizeof picture.file, "TelComInit.kgf");
    // The description is zero-initialised, so this flag places the picture at 0, 0 of the monitor.
    picture.given = TBF_POSITION;
    telcom_AddBitmapEffect(&picture, 0, TELCOM_POWER_PAGE, TELCOM_NO_ID);
    TelComTextDesc text{};
    text.flags = TDF_BOX | TDF_FONT | TDF_COLOR | TDF_SPEED;
    text.style = TC_TEXT_FADE;
    text.fade = TC_FADE_IN;
    text.speed = 1.0f;
    text.font = 1;
    text.color = 0xFFFFFF;
    text.left = 25, text.right = right, text.top = 113, text.bottom = 260;
    telcom_AddTextEffect(&text, loc_StringById(string), 0, TELCOM_POWER_PAGE, TELCOM_NO_ID);
    TelComFillDesc fill{};
    fill.given = TFF_COLOR;
    fill.color = 0x311E96;
    telcom_AddFillEffect(&fill, 1, TELCOM_POWER_PAGE, TELCOM_NO_ID);
    telcom_EndScreen();
}
} // namespace

void telcom_BuildPowerUpScreen() {
    BuildPowerScreen(540, 173);
}

void telcom_BuildPowerUpScreenNarrow() {
    BuildPowerScreen(280, 173);
}

void telcom_BuildPowerDownScreen() {
    BuildPowerScreen(280, 697);
}

// Draws and shows a whole frame, or does nothing when no page is shown. powerMode 1 plays the
// power-up, 2 the power-down, and other values neither. Later steps cover earlier ones, so the
// order of the calls is the stacking order on screen.
void telcom_DrawFrame(bool powerLit, bool lampReset, int powerMode) {
    if (TelcomPageShown < 0) return;
    TelComFrameState &f = TelcomFrame;
    float now = timer_Seconds();
    // Waits out the rest of the interval. Adding 0.999 rounds the sleep up to whole milliseconds:
    // 20 ms after the last frame, 13.33 ms remain and the sleep is 14 ms.
    if (now < f.last_draw_time + FRAME_INTERVAL) {
        timer_SleepMs(static_cast<uint32_t>((f.last_draw_time + FRAME_INTERVAL - now) * 1000.0f + 0.999f));
        now = timer_Seconds();
    }
    f.frame_time = now - f.last_draw_time;
    f.last_draw_time = now;
    float effectTime = f.frame_time;
    // On the first frame the time since the last draw may span a long pause, so effects are given
    // 0 and begin at their start.
    if (f.first_frame) {
        f.first_frame = false;
        effectTime = 0;
    }
    // Not a clearing frame: the automap and the ship selection draw in frames of their own inside this one,
    // and ending theirs begins this one again, which on the software renderer would fill it black over what
    // they drew. The monitors are holes in the console: what the last frame left there must go.
    Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, false, true);
    renderer_ClearToColor(0);
    if (RendererDriver == DRIVER_SOFTWARE0 || RendererDriver == DRIVER_SOFTWARE16)
        renderer_FillRectangle(0, 0, 0, ScreenWidth, ScreenHeight);
    // A higher amount narrows the random range and makes glitches more frequent: 0.9 draws from a
    // range of about 10, and a result below 1 starts one. The glitching flag lasts until the end
    // of this frame.
    if (f.glitch_on && static_cast<int>(telcom_Random((1.0f - f.glitch_amount) * 100.0f)) == 0) {
        f.glitching = true;
        f.glitch_x = static_cast<int>(telcom_Random(20) - 10);
        f.glitch_y = static_cast<int>(telcom_Random(12) - 6);
    }
    telcom_DrawScreenEffects(TelcomPageShown, &Telcom, effectTime);
    if (void (*callback)() = telcom_ScreenCallback()) callback();
    telcom_DrawOverlays();
    grtext_DrawAll();
    if (powerMode == 1) telcom_DrawPower(false, f.frame_time);
    if (powerMode == 2) telcom_DrawPower(true, f.frame_time);
    // Must follow the power tiles and effects: tiles are laid in steps of 32 and can run past a
    // monitor's edge, where the console picture then covers them.
    telcom_DrawMonitorFrame(powerLit, lampReset);
    telcom_DrawCursor();
    Game.endFrame();
    renderer_Flip();
    f.glitching = false;
}

void telcom_DrawChunkedScaledAt(int x, int y, const ChunkedBitmap *chunked) {
    if (chunked->chunks) renderer_DrawChunkedScaled(chunked, x, y, chunked->width, chunked->height, 255);
}

// Index 0 is refused along with those out of range, and a hot spot without a lit picture is
// skipped.
void telcom_DrawLitHotspot(int i) {
    if (i <= 0 || i >= HOTSPOT_MAX_SPOTS || !TelcomLitHotspots[i].chunks) return;
    renderer_DrawChunked(&TelcomLitHotspots[i], telcom_HotspotLeft(i), telcom_HotspotTop(i), 255);
}

void telcom_DrawMonitorFrame(bool powerLit, bool lampReset) {
    // The lamp advances here, so a caller drawing the monitor frame also moves the flicker on.
    NextLampState(lampReset);
    renderer_SetTextureFilter(false);
    if (TelcomConsole.chunks) renderer_DrawChunked(&TelcomConsole, 0, 0, 255);
    if (TelcomFrame.lamp_state >= 10) telcom_DrawLitHotspot(2);
    if (powerLit) telcom_DrawLitHotspot(1);
    renderer_SetTextureFilter(true);
    for (int m = 0; m < 2; m++) {
        if (!HaveCorners[m]) continue;
        const TelComMonitor &mon = Telcom.monitors[m];
        const ChunkedBitmap *c = Corners[m];
        // Right and bottom pieces are placed back from the edge by their own size, so pieces of
        // different sizes still sit flush in the corners.
        renderer_DrawChunked(&c[HSC_TOP_LEFT], mon.left, mon.top, 255);
        renderer_DrawChunked(&c[HSC_TOP_RIGHT], mon.right - c[HSC_TOP_RIGHT].width, mon.top, 255);
        renderer_DrawChunked(&c[HSC_BOTTOM_LEFT], mon.left, mon.bottom - c[HSC_BOTTOM_LEFT].height, 255);
        renderer_DrawChunked(&c[HSC_BOTTOM_RIGHT], mon.right - c[HSC_BOTTOM_RIGHT].width,
                             mon.bottom - c[HSC_BOTTOM_RIGHT].height, 255);
    }
}

void telcom_DrawHighlights() {
    renderer_SetBlendMode(14);
    renderer_SetConstantAlpha(120);
    renderer_SetShadeMode(0);
    renderer_SetOverlayMode(0);
    renderer_SetTextureFilter(false);
    renderer_SetTextureWrap(1);
    // One alpha per corner of the rectangle, so each highlight fades from 0.3 along one side to
    // nothing along the opposite one.
    static const float alphas[4] = {0.3f, 0.3f, 0, 0};
    for (int m = 0; m < 2; m++) {
        const HighlightList &list = Highlights[m];
        int x = Telcom.monitors[m].left + list.x, y = Telcom.monitors[m].top + list.y;
        for (BitmapHandle b : list.bitmaps) {
            int w = bitmap_Width(b), h = bitmap_Height(b);
            renderer_DrawBitmapRect(x, y, x + w, y + h, b, 0, 0, 1, 1, 0, -1, alphas);
            x += w;
        }
    }
}

void telcom_DrawScanLine() {
    if (ScanTile < 0) return;
    const TelComMonitor &m = Main();
    renderer_SetBlendMode(14);
    renderer_SetConstantAlpha(120);
    static const float alphas[4] = {0, 0, 0.05f, 0.05f};
    TelComFrameState &f = TelcomFrame;
    float now = timer_Seconds();
    // Draws one faint pass for each 0.02 s gone by, so the speed does not depend on the frame
    // rate: at 30 frames a second that is one or two passes per frame.
    while (now > f.scan_next) {
        for (int x = m.left; x < m.right; x += 32)
            renderer_DrawBitmapRect(x, f.scan_row, x + 32, f.scan_row + 16, ScanTile, 0, 0, 1, 1, 0, -1,
                                    alphas);
        f.scan_row++;
        f.scan_next += SCAN_STEP;
        // With a monitor from 100 to 300 the row runs from 68 to 300, then starts again at 68.
        if (f.scan_row > m.bottom) f.scan_row = m.top - 32;
    }
}

void telcom_DrawStatic(float intensity) {
    intensity = std::clamp(intensity, 0.0f, 1.0f);
    int r = static_cast<int>(telcom_Random(21));
    // Splits the whole numbers 0 to 20 into three equal shares: 0 to 6, 7 to 13, and 14 up.
    int group = r <= 6 ? 0 : r < 14 ? 1 : 2;
    renderer_SetBlendMode(3);
    renderer_SetConstantAlpha(static_cast<int>(intensity * 255));
    renderer_SetTextureFilter(false);
    const TelComMonitor &m = Main();
    int y = m.top + static_cast<int>(telcom_Random(32) - 16);
    int n = 0;
    while (y < m.bottom) {
        int rowHeight = 32;
        // n runs on from row to row, so with 10 tiles across, the second row starts at tile 2 and
        // the pattern does not line up.
        for (int x = m.left; x < m.right; n++) {
            BitmapHandle b = Noise[group][n % 4];
            // A missing tile counts as 32 by 32, which keeps both loops moving.
            int w = b > 0 ? bitmap_Width(b) : 32;
            rowHeight = b > 0 ? bitmap_Height(b) : 32;
            if (b > 0) DrawBitmap(b, x, y, w, rowHeight);
            x += w;
        }
        y += rowHeight;
    }
}

void telcom_DrawOverlays() {
    TelComFrameState &f = TelcomFrame;
    telcom_DrawScanLine();
    telcom_DrawHighlights();
    if (!f.static_on) return;
    // A random walk that leans downwards, since the step runs from about -40 to +10. Static shows
    // while the level is above zero, so it comes in bursts; level 10 with amount 1 gives an
    // intensity of 0.2.
    f.static_level += telcom_Random(50) - 40;
    if (f.static_level > 0) {
        telcom_DrawStatic(f.static_amount * f.static_level * 0.02f);
        f.static_drawn = true;
    } else if (f.glitching) {
        // Results below 0.3 turn negative and telcom_DrawStatic clamps them to 0, so some glitches
        // show no static.
        telcom_DrawStatic(telcom_Random(1) - 0.3f);
        f.static_drawn = true;
    } else {
        f.static_drawn = false;
    }
    // Keeps the walk from drifting away: past 50 it falls back to 40, and below -20 it returns to
    // 0, from where the next step can start a new burst.
    if (f.static_level > 50) f.static_level = 40;
    if (f.static_level < -20) f.static_level = 0;
}

// Covers monitor 0 with black tiles according to power_level. Up to 0.3 it is fully black with a
// growing bar in the middle; above that the black parts from the centre. Powering up stops at 0.8,
// where the opening, (0.8 - 0.3) * 2, equals the full height.
void telcom_DrawPower(bool down, float frameTime) {
    TelComFrameState &f = TelcomFrame;
    if (!down && f.power_level >= 0.8f) return;
    const TelComMonitor &m = Main();
    int H = m.bottom - m.top, W = m.right - m.left;
    renderer_SetBlendMode(3);
    renderer_SetConstantAlpha(255);
    renderer_SetTextureFilter(false);
    renderer_EnableDepthTest(false);
    float level = f.power_level;
    if (level > 0.3f) {
        // Counts the black rows at each edge: with H = 320 and level 0.5 the opening is about 128,
        // leaving 96 above and below, which is 3 rows. A negative count, as at level 1, draws
        // none.
        int n = static_cast<int>((H * 0.5f - static_cast<int>(H * (level - 0.3f) * 2) * 0.5f) / 32);
        for (int row = 0; row < n; row++) {
            int top = m.top + row * 32, bottom = m.bottom - 32 - row * 32;
            // The innermost row gets the bar, shifted 10 pixels towards the opening. The black
            // tile drawn after it covers the rest, so a 10-pixel edge stays visible.
            if (row == n - 1 && PowerBar >= 0) {
                renderer_SetBlendMode(9);
                for (int x = m.left; x < m.right; x += 32) {
                    DrawBitmap(PowerBar, x, top + 10, 32, 32);
                    DrawBitmap(PowerBar, x, bottom - 10, 32, 32);
                }
                renderer_SetBlendMode(3);
            }
            for (int x = m.left; x < m.right; x += 32) {
                DrawBitmap(BlackTile, x, top, 32, 32);
                DrawBitmap(BlackTile, x, bottom, 32, 32);
            }
        }
    } else {
        for (int y = m.top; y < m.bottom; y += 32)
            for (int x = m.left; x < m.right; x += 32)
                DrawBitmap(BlackTile, x, y, 32, 32);
        if (level >= 0.1f && PowerBar >= 0) {
            // The bar grows with the level: W = 320 at level 0.2 gives 13 * 0.1 * 5 = 6.5, so 6
            // tiles, and the offset of n * 16 keeps them centred.
            int n = std::max(0, static_cast<int>((W / 32 + 3) * (level - 0.1f) * 4.9999995f));
            for (int i = 0; i < n; i++)
                DrawBitmap(PowerBar, W / 2 + m.left + i * 32 - n * 16, H / 2 + m.top - 16, 32, 32);
        }
    }
    // Changes by 2 per second, after drawing, so this frame showed the level from before the step.
    f.power_level = std::clamp(f.power_level + (down ? -2.0f : 2.0f) * frameTime, 0.0f, 1.0f);
}

void telcom_DrawCursor() {
    if (Cursor < 0) return;
    renderer_SetBlendMode(3);
    renderer_SetConstantAlpha(255);
    renderer_EnableDepthTest(false);
    int w = bitmap_Width(Cursor), h = bitmap_Height(Cursor);
    if (w <= 0 || h <= 0) return;
    int x = TelcomMouseX, y = TelcomMouseY;
    // Near the right or bottom edge the cursor is cut, not squeezed: with 8 of 32 pixels left on
    // screen, the texture is also read only up to 8 / 32 = 0.25.
    int cw = std::min(w, ScreenWidth - x), ch = std::min(h, ScreenHeight - y);
    if (cw <= 0 || ch <= 0) return;
    renderer_DrawBitmapRect(x, y, x + cw, y + ch, Cursor, 0, 0, static_cast<float>(cw) / w,
                            static_cast<float>(ch) / h, 0, -1, nullptr);
}
