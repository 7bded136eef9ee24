// The older UI library's drawable items and drawing primitives. Windows and gadgets never draw text or
// bitmaps themselves: they hold items by copy and draw through the primitives below, which sit over the
// renderer and the text queue. Coordinates inside a paint are relative to the paint rectangle's corner.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"

// Pure green is the library's "no colour": lines, outlines, bevel halves and fills in it draw nothing.
constexpr uint32_t UI_NO_COLOR = 0x00FF00;

// Draw modes of UIResItem::PaintAt.
enum : int { UI_DRAW_PLAIN = 0, UI_DRAW_EMPHASIS = 1, UI_DRAW_DIMMED = 2 };
// Text modes of ui_TextMode.
enum : int { UI_TEXT_PLAIN = 0, UI_TEXT_ADDITIVE = 1, UI_TEXT_SHADOW = 2 };
// Answers of UIResItem::ItemKind.
enum : int { UI_ITEM_TEXT = 1, UI_ITEM_IMAGE = 2 };

// A drawable thing. The base draws nothing, measures 0 and clones to none.
class UIResItem {
  public:
    virtual ~UIResItem() = default;
    virtual bool PaintBox(int x, int y, int w, int h);
    virtual bool PaintAt(int x, int y, int mode);
    virtual int PixelWidth();
    virtual int PixelHeight();
    virtual int Reserved();
    virtual void StoreAlpha(uint8_t alpha);
    virtual uint8_t FetchAlpha();
    virtual void StoreColor(uint32_t color);
    virtual uint32_t FetchColor();
    // A heap copy of the same class, owned by the caller.
    virtual UIResItem *Clone() const;
    // Text and image items say which they are; others answer 0.
    virtual int ItemKind();
};

class UITextItem : public UIResItem {
  public:
    // In the UI default font.
    UITextItem(const char *text, uint32_t color = 0xFFFFFF, uint8_t alpha = 255);
    UITextItem(FontHandle font, const char *text, uint32_t color, uint8_t alpha);
    UITextItem(const UITextItem &other);
    UITextItem &operator=(const UITextItem &other);
    ~UITextItem() override;

    // Takes the other's text, colour, alpha and font.
    void Assign(const UITextItem &other);
    const char *Text() const { return TextCopy; }
    FontHandle Font() const { return FontOf; }
    // The one text every empty item shares.
    static const char *EmptyText();

    bool PaintBox(int x, int y, int w, int h) override;
    bool PaintAt(int x, int y, int mode) override;
    int PixelWidth() override;
    int PixelHeight() override;
    void StoreAlpha(uint8_t alpha) override { Alpha = alpha; }
    uint8_t FetchAlpha() override { return Alpha; }
    void StoreColor(uint32_t color) override { Color = color; }
    uint32_t FetchColor() override { return Color; }
    UIResItem *Clone() const override;
    int ItemKind() override { return UI_ITEM_TEXT; }

  protected:
    void SetText(const char *text);
    uint8_t Alpha;
    uint32_t Color;
    FontHandle FontOf;
    char *TextCopy = nullptr;
};

// Glow flags: bit 0 on; the top bit tells the direction (set: rising).
enum : uint16_t { UI_GLOW_ON = 0x0001, UI_GLOW_RISING = 0x8000 };

// A text whose colour swings towards a brighter one and back while it is drawn.
class UIGlowTextItem : public UITextItem {
  public:
    UIGlowTextItem(uint16_t glowFlags, FontHandle font, const char *text, uint32_t color, uint8_t alpha);
    void SetGlow(uint16_t flags);
    void Assign(const UIGlowTextItem &other);
    float GlowLevel() const { return Level; }
    uint16_t GlowFlags() const { return Flags; }
    uint32_t BaseColor() const { return Base; }

    bool PaintAt(int x, int y, int mode) override;
    UIResItem *Clone() const override;

  private:
    uint16_t Flags = 0;
    uint32_t Base = 0;
    float Level = 0;
};

// A bitmap, plain or chunked; the bitmap is shared by every copy, never loaded or freed here.
class UIImageItem : public UIResItem {
  public:
    UIImageItem() = default;
    void SetBitmap(BitmapHandle bitmap);
    void SetChunked(ChunkedBitmap *chunked);
    void Assign(const UIImageItem &other);
    bool HasBitmap() const { return Has; }
    bool IsChunked() const { return Chunked; }
    BitmapHandle Bitmap() const { return Handle; }
    const ChunkedBitmap *ChunkedRecord() const { return Pieces; }

    bool PaintAt(int x, int y, int mode) override;
    int PixelWidth() override;
    int PixelHeight() override;
    void StoreAlpha(uint8_t alpha) override { Alpha = alpha; }
    uint8_t FetchAlpha() override { return Alpha; }
    UIResItem *Clone() const override;
    int ItemKind() override { return UI_ITEM_IMAGE; }

  private:
    bool Has = false;
    bool Chunked = false;
    BitmapHandle Handle = -1;
    ChunkedBitmap *Pieces = nullptr;
    uint8_t Alpha = 255;
};

// A filled rectangle, drawn only as a box; it measures 0 x 0.
class UIRectItem : public UIResItem {
  public:
    UIRectItem(uint32_t color, uint8_t alpha) : Color(color), Alpha(alpha) {}
    bool PaintBox(int x, int y, int w, int h) override;
    void StoreAlpha(uint8_t alpha) override { Alpha = alpha; }
    uint8_t FetchAlpha() override { return Alpha; }
    void StoreColor(uint32_t color) override { Color = color; }
    uint32_t FetchColor() override { return Color; }
    UIResItem *Clone() const override;

  private:
    uint32_t Color;
    uint8_t Alpha;
};

// Primitives -------------------------------------------------------------------------------------------
void ui_BeginPaint(int x1, int y1, int x2, int y2);
void ui_EndPaint();
void ui_SetTextWindow(int left, int top, int right, int bottom);
void ui_ResetTextWindow();
void ui_FillAlpha(uint8_t alpha);
void ui_TextAlpha(uint8_t alpha);
void ui_TextMode(int mode);
void ui_Line(uint32_t color, int x1, int y1, int x2, int y2);
void ui_Outline(uint32_t color, int x1, int y1, int x2, int y2);
void ui_Bevel(uint32_t topLeft, uint32_t bottomRight, int x1, int y1, int x2, int y2);
void ui_Fill(uint32_t color, int x1, int y1, int x2, int y2);
void ui_Image(UIImageItem *item, int x, int y, uint8_t alpha);
void ui_SelectFont(FontHandle font);
int ui_FontLineHeight();
int ui_MeasureWidth(const char *text);
int ui_MeasureHeight(const char *text);
// The text is queued as it stands, never read as a format.
void ui_Print(uint32_t color, int x, int y, const char *text);

// A text as printed: where it lands on the screen, and the rectangle being painted (a gadget's, or the
// window's for the window's own texts). Right and bottom are exclusive.
struct UIPrintedText {
    const char *text;
    int left, top, right, bottom;
    int paintLeft, paintTop, paintRight, paintBottom;
};
// Told of every text printed, when set: how a text that runs past its gadget is found.
extern void (*ui_PrintedTextHook)(const UIPrintedText &printed);
