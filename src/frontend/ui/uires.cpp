/*
 * Implements the drawable items and the primitives they draw with. A paint runs between
 * ui_BeginPaint and ui_EndPaint, which keep its rectangle, alphas and text mode in one shared
 * state. Items set that state and then call a primitive: text selects its font, alpha and mode
 * before ui_Print, rectangles set the fill alpha before ui_Fill, and images go straight to
 * ui_Image. Text items own a heap copy of their string, while image items only share a bitmap.
 */
#include "frontend/ui/uires.h"

#include <cstdlib>
#include <cstring>

#include "core/errors/error.h"
#include "frontend/ui/uisystem.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "graphics/video/video.h"

namespace {

// The paint in progress.
struct PaintState {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint8_t fillAlpha = 255;
    uint8_t textAlpha = 255;
    int textMode = UI_TEXT_PLAIN;
    bool lockedScreen = false;
};
// There is one state, so paints can't nest: a second ui_BeginPaint would overwrite the rectangle
// and the record of the screen lock.
PaintState Paint;

// Recognised by its address, not its content: SetText and the destructor compare pointers with it
// to know that there is nothing to free.
const char EmptyString[] = "";

bool SoftwareRenderer() {
    return RendererDriver == DRIVER_SOFTWARE0 || RendererDriver == DRIVER_SOFTWARE16;
}

void ScreenPoint(ViewPoint *p, int x, int y) {
    *p = ViewPoint{};
    p->sx = static_cast<float>(x);
    p->sy = static_cast<float>(y);
    p->flags = VP_SCREEN_DONE;
    p->z = 1.0f;
}

} // namespace

// The base item -------------------------------------------------------------------------------------------
bool UIResItem::PaintBox(int, int, int, int) {
    return false;
}
bool UIResItem::PaintAt(int, int, int) {
    return false;
}
int UIResItem::PixelWidth() {
    return 0;
}
int UIResItem::PixelHeight() {
    return 0;
}
int UIResItem::Reserved() {
    return 0;
}
void UIResItem::StoreAlpha(uint8_t) {}
uint8_t UIResItem::FetchAlpha() {
    return 0;
}
void UIResItem::StoreColor(uint32_t) {}
uint32_t UIResItem::FetchColor() {
    return 0;
}
UIResItem *UIResItem::Clone() const {
    return nullptr;
}
int UIResItem::ItemKind() {
    return 0;
}

// Text ------------------------------------------------------------------------------------------------
const char *UITextItem::EmptyText() {
    return EmptyString;
}

UITextItem::UITextItem(const char *text, uint32_t color, uint8_t alpha)
    : Alpha(alpha), Color(color), FontOf(ui_DefaultFont()) {
    SetText(text);
}

UITextItem::UITextItem(FontHandle font, const char *text, uint32_t color, uint8_t alpha)
    : Alpha(alpha), Color(color), FontOf(font) {
    SetText(text);
}

UITextItem::UITextItem(const UITextItem &other) : UIResItem(other), Alpha(255), Color(0xFFFFFF), FontOf(-1) {
    Assign(other);
}

UITextItem &UITextItem::operator=(const UITextItem &other) {
    if (this != &other) Assign(other);
    return *this;
}

UITextItem::~UITextItem() {
    if (TextCopy != EmptyString) std::free(TextCopy);
}

// The old text is freed before the new one is read, so the argument must not point into this
// item's own TextCopy; Assign returns early on itself for that reason. Null and empty text both
// end up as the shared EmptyString, which leaves TextCopy non-null and costs no allocation.
void UITextItem::SetText(const char *text) {
    if (TextCopy != EmptyString) std::free(TextCopy);
    TextCopy = nullptr;
    if (!text || !*text) {
        TextCopy = const_cast<char *>(EmptyString);
        return;
    }
    TextCopy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    if (!TextCopy) err_Fatal("Memory allocation failed in UITextItem.");
    std::strcpy(TextCopy, text);
}

void UITextItem::Assign(const UITextItem &other) {
    if (this == &other) return;
    SetText(other.TextCopy);
    Color = other.Color;
    Alpha = other.Alpha;
    FontOf = other.FontOf;
}

bool UITextItem::PaintBox(int x, int y, int, int) {
    return PaintAt(x, y, UI_DRAW_PLAIN);
}

bool UITextItem::PaintAt(int x, int y, int mode) {
    ui_SelectFont(FontOf);
    ui_TextAlpha(Alpha);
    // The text mode outlives the call, so each branch sets it; otherwise plain text drawn after an
    // emphasised one would stay additive. Dimmed text is drawn at half its alpha, 255 becoming
    // 127, without changing the item's own Alpha.
    if (mode == UI_DRAW_EMPHASIS) {
        ui_TextMode(UI_TEXT_ADDITIVE);
    } else if (mode == UI_DRAW_DIMMED) {
        ui_TextMode(UI_TEXT_PLAIN);
        ui_TextAlpha(static_cast<uint8_t>(Alpha / 2));
    } else {
        ui_TextMode(UI_TEXT_PLAIN);
    }
    ui_Print(Color, x, y, TextCopy);
    return true;
}

int UITextItem::PixelWidth() {
    if (!TextCopy) return 0;
    // Measuring uses whichever font is current, so the item's own must be selected first; it stays
    // selected afterwards.
    ui_SelectFont(FontOf);
    return ui_MeasureWidth(TextCopy);
}

int UITextItem::PixelHeight() {
    if (!TextCopy) return 0;
    ui_SelectFont(FontOf);
    // An empty text still stands one line of its font high.
    return *TextCopy ? ui_MeasureHeight(TextCopy) : ui_FontLineHeight();
}

UIResItem *UITextItem::Clone() const {
    auto *copy = new UITextItem(ui_DefaultFont(), nullptr, 0xFFFFFF, 255);
    copy->Assign(*this);
    return copy;
}

// Glowing text ---------------------------------------------------------------------------------------
UIGlowTextItem::UIGlowTextItem(uint16_t glowFlags, FontHandle font, const char *text, uint32_t color,
                               uint8_t alpha)
    : UITextItem(font, text, color, alpha) {
    SetGlow(glowFlags);
}

void UIGlowTextItem::SetGlow(uint16_t flags) {
    // While the glow is on, Color holds the last brightened value. Putting Base back first keeps a
    // repeated SetGlow from taking that as the new base and growing brighter each time.
    if (Flags & UI_GLOW_ON) Color = Base;
    Flags = flags;
    if (flags & UI_GLOW_ON) {
        Level = 1.0f;
        Base = Color;
    } else {
        Level = 0;
        Base = 0;
    }
}

void UIGlowTextItem::Assign(const UIGlowTextItem &other) {
    UITextItem::Assign(other);
    Base = other.Base;
    Level = other.Level;
    Flags = other.Flags;
}

bool UIGlowTextItem::PaintAt(int x, int y, int mode) {
    if (Flags & UI_GLOW_ON) {
        // The glow moves only when painted, by 1.5 per second of frame time: a 0.05 s frame
        // changes Level by 0.075, so one sweep from 1 to 0 takes about 0.67 s. Painting the item
        // twice in a frame moves it twice.
        float step = 1.5f * ui_FrameTime();
        Level += (Flags & UI_GLOW_RISING) ? step : -step;
        if (Level < 0) {
            Level = 0;
            Flags |= UI_GLOW_RISING;
        } else if (Level > 1) {
            Level = 1;
            Flags &= static_cast<uint16_t>(~UI_GLOW_RISING);
        }
        uint32_t glow = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            // Each channel heads for a value 96 higher, capped at 255. With Level 0.5, a channel
            // of 100 has target 196 and gives 148; one of 200 has target 255 and gives 227. The
            // result can't pass 255, so no channel spills into its neighbour.
            int c = static_cast<int>(Base >> shift & 0xFF);
            int target = c < 160 ? c + 96 : 255;
            int v = c + static_cast<int>(Level * static_cast<float>(target - c));
            glow |= static_cast<uint32_t>(v) << shift;
        }
        Color = glow;
    }
    return UITextItem::PaintAt(x, y, mode);
}

UIResItem *UIGlowTextItem::Clone() const {
    // Created with the glow off; Assign then copies the flags directly, since SetGlow would
    // restart Level at 1.
    auto *copy = new UIGlowTextItem(0, FontOf, nullptr, 0xFFFFFF, 255);
    copy->Assign(*this);
    return copy;
}

// Images ------------------------------------------------------------------------------------------------
void UIImageItem::SetBitmap(BitmapHandle bitmap) {
    Handle = bitmap;
    Pieces = nullptr;
    Chunked = false;
    Has = true;
}

void UIImageItem::SetChunked(ChunkedBitmap *chunked) {
    Pieces = chunked;
    Handle = -1;
    Chunked = true;
    // A null record leaves the item chunked but without a bitmap: it measures 0 and ui_Image skips
    // it.
    Has = chunked != nullptr;
}

void UIImageItem::Assign(const UIImageItem &other) {
    Has = other.Has;
    Chunked = other.Chunked;
    Handle = other.Handle;
    Pieces = other.Pieces;
    Alpha = other.Alpha;
}

bool UIImageItem::PaintAt(int x, int y, int) {
    ui_Image(this, x, y, Alpha);
    return true;
}

int UIImageItem::PixelWidth() {
    if (!Has) return 0;
    if (Chunked) return Pieces ? Pieces->width : 0;
    return bitmap_Width(Handle, 0);
}

int UIImageItem::PixelHeight() {
    if (!Has) return 0;
    if (Chunked) return Pieces ? Pieces->height : 0;
    return bitmap_Height(Handle, 0);
}

UIResItem *UIImageItem::Clone() const {
    auto *copy = new UIImageItem;
    copy->Assign(*this);
    return copy;
}

// Rectangles ------------------------------------------------------------------------------------------
bool UIRectItem::PaintBox(int x, int y, int w, int h) {
    ui_FillAlpha(Alpha);
    ui_Fill(Color, x, y, x + w, y + h);
    return true;
}

UIResItem *UIRectItem::Clone() const {
    return new UIRectItem(Color, Alpha);
}

// Primitives -------------------------------------------------------------------------------------------
void ui_BeginPaint(int x1, int y1, int x2, int y2) {
    // The software renderer draws into the locked screen, so the lock and the frame buffer must be
    // in place before renderer_BeginFrame.
    Paint.lockedScreen = SoftwareRenderer();
    if (Paint.lockedScreen) {
        int width = 0, height = 0, bits = 0;
        video_GetModeInfo(&width, &height, &bits);
        uint16_t *pixels = nullptr;
        int pitch = 0;
        video_LockScreen(&pixels, &pitch);
        renderer_SetSoftwareFrameBuffer(static_cast<float>(video_ScreenAspect()), width, height, pitch,
                                        pixels);
    }
    Paint.x1 = x1;
    Paint.y1 = y1;
    Paint.x2 = x2;
    Paint.y2 = y2;
    // Alphas go back to opaque for every paint, but the text mode carries over from the last one.
    Paint.fillAlpha = 255;
    Paint.textAlpha = 255;
    renderer_BeginFrame(x1, y1, x2, y2, RENDER_CLEAR_DEPTH);
    grtext_SetClipWindow(0, 0, x2 - x1 + 1, y2 - y1 + 1, 4);
}

void ui_EndPaint() {
    // Queued text must be drawn while the frame is still open, and the screen unlocked only once
    // the frame has ended.
    grtext_DrawAll();
    renderer_EndFrame();
    if (Paint.lockedScreen) video_UnlockScreen();
    Paint.lockedScreen = false;
}

void ui_SetTextWindow(int left, int top, int right, int bottom) {
    grtext_SetClipWindow(left, top, right, bottom, 4);
}

void ui_ResetTextWindow() {
    grtext_SetClipWindow(Paint.x1, Paint.y1, Paint.x2, Paint.y2, 4);
}

void ui_FillAlpha(uint8_t alpha) {
    Paint.fillAlpha = alpha;
}
void ui_TextAlpha(uint8_t alpha) {
    Paint.textAlpha = alpha;
}
void ui_TextMode(int mode) {
    Paint.textMode = mode;
}

void ui_Line(uint32_t color, int x1, int y1, int x2, int y2) {
    if (color == UI_NO_COLOR) return;
    renderer_SetSolidColor(color);
    renderer_DrawLine2D(x1, y1, x2, y2);
}

// The far corner is exclusive, hence the - 1: an outline from 0 to 10 has its right and bottom
// lines at 9.
void ui_Outline(uint32_t color, int x1, int y1, int x2, int y2) {
    if (color == UI_NO_COLOR) return;
    ui_Line(color, x1, y1, x2 - 1, y1);
    ui_Line(color, x2 - 1, y1, x2 - 1, y2 - 1);
    ui_Line(color, x1, y2 - 1, x2 - 1, y2 - 1);
    ui_Line(color, x1, y1, x1, y2 - 1);
}

// The bottom line is drawn after the left one and takes the lower left corner, while the right
// line starts a pixel lower and leaves the upper right corner to the top colour. Either colour may
// be UI_NO_COLOR to leave its half out.
void ui_Bevel(uint32_t topLeft, uint32_t bottomRight, int x1, int y1, int x2, int y2) {
    ui_Line(topLeft, x1, y1, x2 - 1, y1);
    ui_Line(topLeft, x1, y1, x1, y2 - 1);
    ui_Line(bottomRight, x1, y2 - 1, x2 - 1, y2 - 1);
    ui_Line(bottomRight, x2 - 1, y1 + 1, x2 - 1, y2 - 1);
}

void ui_Fill(uint32_t color, int x1, int y1, int x2, int y2) {
    if (color == UI_NO_COLOR) return;
    ViewPoint pts[4];
    ScreenPoint(&pts[0], x1, y1);
    ScreenPoint(&pts[1], x2, y1);
    ScreenPoint(&pts[2], x2, y2);
    ScreenPoint(&pts[3], x1, y2);
    ViewPoint *list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_EnableDepthTest(false);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetSolidColor(color);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(Paint.fillAlpha);
    renderer_DrawPolygon(0, list, 4, 0);
}

void ui_Image(UIImageItem *item, int x, int y, uint8_t alpha) {
    if (!item || !item->HasBitmap()) return;
    if (item->IsChunked()) {
        renderer_DrawChunked(item->ChunkedRecord(), x, y, alpha);
        return;
    }
    BitmapHandle bitmap = item->Bitmap();
    int w = bitmap_Width(bitmap, 0), h = bitmap_Height(bitmap, 0);
    if (w <= 0 || h <= 0) return;
    int drawW = w, drawH = h;
    if (x + w > Paint.x2) drawW = Paint.x2 - x;
    if (y + h > Paint.y2) drawH = Paint.y2 - y;
    if (drawW <= 0 || drawH <= 0) return;
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_EnableDepthTest(false);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(alpha);
    renderer_SetTextureWrap(WRAP_CLAMP);
    // The texture coordinates shrink with the drawn size, so a bitmap that is cut short isn't
    // squeezed: drawing 48 of 64 pixels across ends at 0.75.
    renderer_DrawBitmapRect(x, y, x + drawW, y + drawH, bitmap, 0, 0, static_cast<float>(drawW) / w,
                            static_cast<float>(drawH) / h, 1.0f, -1, nullptr);
}

void ui_SelectFont(FontHandle font) {
    grtext_QueueFont(font);
}

int ui_FontLineHeight() {
    return grfont_LineHeight(grtext_CurrentFont());
}

int ui_MeasureWidth(const char *text) {
    return grtext_TextWidth(text);
}

int ui_MeasureHeight(const char *text) {
    return grtext_TextHeight(text);
}

void (*ui_PrintedTextHook)(const UIPrintedText &printed) = nullptr;

void ui_Print(uint32_t color, int x, int y, const char *text) {
    if (ui_PrintedTextHook && text) {
        // The hook gets screen coordinates, while the queue below gets the relative ones: x 10 in
        // a paint starting at 100 is reported as 110.
        const int left = Paint.x1 + x, top = Paint.y1 + y;
        ui_PrintedTextHook({text, left, top, left + grtext_TextWidth(text), top + grtext_TextHeight(text),
                            Paint.x1, Paint.y1, Paint.x2, Paint.y2});
    }
    grtext_QueueStyle(Paint.textMode);
    grtext_QueueAlpha(Paint.textAlpha);
    grtext_QueueColor(static_cast<int>(color));
    grtext_QueueString(x, y, text);
    // Drawing at once instead of waiting for ui_EndPaint keeps the painting order, so that a later
    // fill covers this text.
    grtext_DrawAll();
}
