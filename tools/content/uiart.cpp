#include "content/uiart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>

#include "writers/kgfwriter.h"

namespace h3content {

namespace {

// Looks of the pieces: the plate's tint and whether it is the lit form.
enum class Look { Steel, Lit, Red, LitRed, Dark, Frame, Symbol, SymbolLit };

uint16_t Rgb5(float r, float g, float b, bool opaque = true) {
    auto five = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 31.0f + 0.5f); };
    return static_cast<uint16_t>((opaque ? 0x8000 : 0) | five(r) << 10 | five(g) << 5 | five(b));
}

float Grain(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFF) / 255.0f;
}

// Brushed metal with a two-pixel bevel: light on the top and left, shade on the bottom and right. A tile
// that repeats behind text (the windows', frames' and lists' backgrounds) is one smooth sheet instead: a
// bevel on every tile would draw a grid of lines through the texts.
// The sides that carry the bevel: 1 left, 2 top, 4 right, 8 bottom.
constexpr int AllSides = 0xF;

uint16_t Metal(int x, int y, int w, int h, Look look, bool tiled = false, int sides = AllSides) {
    if (tiled) {
        // A dark slate, darker still in a list's well, under green and white texts.
        float v = (look == Look::Dark ? 0.16f : 0.24f) + Grain(x, y / 3) * 0.02f;
        return Rgb5(v, v, v + 0.05f);
    }
    float base = 0.42f + Grain(x, y / 3) * 0.06f;
    float r = base, g = base, b = base + 0.04f;
    switch (look) {
    case Look::Lit:
        r *= 1.2f, g *= 1.35f, b *= 0.7f;
        break;
    case Look::Red:
        r *= 1.15f, g *= 0.6f, b *= 0.6f;
        break;
    case Look::LitRed:
        r = std::min(1.0f, r * 1.9f), g *= 0.55f, b *= 0.5f;
        break;
    case Look::Dark:
        r *= 0.45f, g *= 0.5f, b *= 0.6f;
        break;
    case Look::Frame:
        r *= 0.7f, g *= 0.75f, b *= 0.85f;
        break;
    default:
        break;
    }
    float edge = 0;
    if ((x < 2 && (sides & 1)) || (y < 2 && (sides & 2))) edge = 0.22f;
    if ((x >= w - 2 && (sides & 4)) || (y >= h - 2 && (sides & 8))) edge = -0.2f;
    return Rgb5(r + edge, g + edge, b + edge);
}

// A plate with a symbol cut into it: minus, plus and the arrows.
uint16_t Symbol(const char *name, int x, int y, int w, int h, bool lit) {
    float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f;
    float dx = std::abs(x - cx), dy = y - cy;
    bool mark = false;
    if (strncasecmp(name, "Minus", 5) == 0)
        mark = dx < w * 0.3f && std::abs(dy) < 1.5f;
    else if (strncasecmp(name, "Pluse", 5) == 0)
        mark = (dx < w * 0.3f && std::abs(dy) < 1.5f) || (dx < 1.5f && std::abs(dy) < h * 0.3f);
    else if (strcasestr(name, "Up"))
        mark = dy > -h * 0.3f && dy < h * 0.25f && dx < (dy + h * 0.3f) * 0.8f;
    else if (strcasestr(name, "Down"))
        mark = dy < h * 0.3f && dy > -h * 0.25f && dx < (h * 0.3f - dy) * 0.8f;
    if (mark) return lit ? Rgb5(1.0f, 0.9f, 0.2f) : Rgb5(0.1f, 0.1f, 0.12f);
    return Metal(x, y, w, h, lit ? Look::Lit : Look::Steel);
}

bool Has(const char *name, const char *part) {
    return strcasestr(name, part) != nullptr;
}

// The list frame's pieces ("lbTop32.kgf") and the list's well: "lb" anywhere else is part of a word, as in
// "SmallButton", whose lit forms would otherwise come out as dark as its plain form.
bool IsListPiece(const char *name) {
    return strncasecmp(name, "lb", 2) == 0 || strcasecmp(name, "h3_lb_bk.kgf") == 0;
}

// Which sides of a piece of a strip (a tiled edit box, a stretch button: a left end, middles repeated, a
// right end) carry the bevel: the middles only their top and bottom, so the strip reads as one plate.
enum class Strip { None, Left, Middle, Right };

Strip StripOf(const char *name) {
    if (strncasecmp(name, "tb", 2) == 0)
        return Has(name, "Left") ? Strip::Left : Has(name, "Right") ? Strip::Right : Strip::Middle;
    if (strncasecmp(name, "h3_btn_", 7) == 0)
        return Has(name, "_l.") ? Strip::Left : Has(name, "_r.") ? Strip::Right : Strip::Middle;
    return Strip::None;
}

int StripSides(Strip strip) {
    switch (strip) {
    case Strip::Left:
        return 1 | 2 | 8;
    case Strip::Middle:
        return 2 | 8;
    case Strip::Right:
        return 2 | 4 | 8;
    default:
        return AllSides;
    }
}

Look LookOf(const char *name) {
    bool lit = Has(name, "Lit") || Has(name, "hilite");
    if (Has(name, "Red")) return lit ? Look::LitRed : Look::Red;
    if (lit) return Look::Lit;
    if (Has(name, "Screen") || Has(name, "win") || Has(name, "dlg") || IsListPiece(name) || Has(name, "mbox"))
        return Has(name, "Center") || Has(name, "_bk") || Has(name, "_c.") ? Look::Dark : Look::Frame;
    if (Has(name, "down")) return Look::Dark;
    return Look::Steel;
}

} // namespace

const std::vector<UiArtFile> &content_UiArtFiles() {
    static const std::vector<UiArtFile> files = {
        // The frame art table.
        {"h3dlg_nw.kgf", 32, 32},
        {"h3dlg_ne.kgf", 32, 32},
        {"h3dlg_se.kgf", 32, 32},
        {"h3dlg_sw.kgf", 32, 32},
        {"h3dlg_n.kgf", 32, 32},
        {"h3dlg_e.kgf", 32, 32},
        {"h3dlg_s.kgf", 32, 32},
        {"h3dlg_w.kgf", 32, 32},
        {"h3dlg_bk.kgf", 32, 32},
        {"h3mbox_l.kgf", 32, 32},
        {"h3mbox_r.kgf", 32, 32},
        {"h3mbox_c.kgf", 32, 32},
        {"h3sliderbar.kgf", 128, 16},
        {"h3slider.kgf", 16, 16},
        {"tbLeft.kgf", 8, 24},
        {"tbCenter.kgf", 32, 24},
        {"tbRight.kgf", 8, 24},
        {"lbTopLeft32.kgf", 32, 32},
        {"lbTopRight32.kgf", 32, 32},
        {"lbBottomRight32.kgf", 32, 32},
        {"lbBottomLeft32.kgf", 32, 32},
        {"lbTop32.kgf", 32, 32},
        {"lbRight32.kgf", 32, 32},
        {"lbBottom32.kgf", 32, 32},
        {"lbLeft32.kgf", 32, 32},
        {"h3_lb_bk.kgf", 32, 32},
        {"h3_btn_up.kgf", 16, 25},
        {"h3_btn_down.kgf", 16, 25},
        {"h3_btn_hilite.kgf", 16, 25},
        {"h3_btn_up_l.kgf", 8, 25},
        {"h3_btn_down_l.kgf", 8, 25},
        {"h3_btn_hilite_l.kgf", 8, 25},
        {"h3_btn_up_r.kgf", 8, 25},
        {"h3_btn_down_r.kgf", 8, 25},
        {"h3_btn_hilite_r.kgf", 8, 25},
        // Buttons and their lit forms, sized for the places the dialogs give them: the option tabs of the
        // full-screen menu stand side by side every 132 pixels, OK and Cancel side by side end where a
        // 512-pixel window's page does, a tiny button leaves 28 pixels before the text beside it, and the
        // long buttons of the weapon order stand one under the other every 12 pixels.
        {"LRGButton.kgf", 132, 24},
        {"LRGButtonLit.kgf", 132, 24},
        {"LongButton.kgf", 160, 12},
        {"LongButtonLit.kgf", 160, 12},
        {"SmallButton.kgf", 64, 12},
        {"SmallButtonLit.kgf", 64, 12},
        {"LongButtonRed.kgf", 160, 12},
        {"LongButtonLitRed.kgf", 160, 12},
        {"SmallButtonLitRed.kgf", 64, 12},
        {"SmallButtonFramed.kgf", 96, 14},
        {"SmallButtonFramedLit.kgf", 96, 14},
        {"TinyButton.kgf", 24, 12},
        {"TinyButtonLit.kgf", 24, 12},
        {"MinusButton.kgf", 16, 16},
        {"MinusButtonLit.kgf", 16, 16},
        {"PluseButton.kgf", 16, 16},
        {"PluseButtonLit.kgf", 16, 16},
        {"UPArrow.kgf", 16, 16},
        {"UPArrowLit.kgf", 16, 16},
        {"DownArrow.kgf", 16, 16},
        {"DownArrowLit.kgf", 16, 16},
        {"AltArrowUp.kgf", 16, 16},
        {"AltArrowUpLit.kgf", 16, 16},
        {"AltArrowDown.kgf", 16, 16},
        {"AltArrowDownLit.kgf", 16, 16},
        // Gadget parts.
        {"Bar.kgf", 160, 16},
        {"ComboBox.kgf", 160, 20},
        // The three screens: the notice box, the medium and the full options menu.
        {"SmallScreen.kgf", 352, 128},
        {"MediumScreen.kgf", 480, 352},
        {"FullScreen.kgf", 640, 480},
        // The framed windows' tiles.
        {"winTop32.kgf", 32, 32},
        {"winTopRight64.kgf", 64, 64},
        {"winRight32.kgf", 32, 32},
        {"winBottomRight64.kgf", 64, 64},
        {"winBottom32.kgf", 32, 32},
        {"winBottomLeft64.kgf", 64, 64},
        {"winLeft32.kgf", 32, 32},
        {"winTopLeft64.kgf", 64, 64},
        {"winCenter32.kgf", 32, 32},
        {"winTitleLeft32.kgf", 32, 32},
        {"winTitleCenter32.kgf", 32, 32},
        {"winTitleRight32.kgf", 32, 32},
    };
    return files;
}

std::vector<uint8_t> content_UiArt(const char *name) {
    for (const UiArtFile &f : content_UiArtFiles()) {
        if (strcasecmp(f.name, name) != 0) continue;
        h3writers::KgfImage img;
        img.type = 122;
        img.name = f.name;
        img.width = f.width;
        img.height = f.height;
        img.mipCount = 1;
        std::vector<uint16_t> level(static_cast<size_t>(f.width) * f.height);
        bool symbol = Has(f.name, "Minus") || Has(f.name, "Pluse") || Has(f.name, "Arrow");
        bool tiled =
            strncasecmp(f.name, "win", 3) == 0 || strncasecmp(f.name, "h3dlg", 5) == 0 || IsListPiece(f.name);
        Look look = LookOf(f.name);
        if (IsListPiece(f.name)) look = Look::Dark;
        Strip strip = StripOf(f.name);
        for (int y = 0; y < f.height; y++)
            for (int x = 0; x < f.width; x++)
                level[static_cast<size_t>(y) * f.width + x] =
                    symbol ? Symbol(f.name, x, y, f.width, f.height, Has(f.name, "Lit"))
                           : Metal(x, y, f.width, f.height, look, tiled, StripSides(strip));
        img.levels.push_back(std::move(level));
        return h3writers::WriteKgf(img);
    }
    return {};
}

namespace {

template <size_t N> std::vector<uint8_t> BuildNth() {
    return content_UiArt(content_UiArtFiles()[N].name);
}

template <size_t... I> std::vector<Item> ItemsOf(std::index_sequence<I...>) {
    std::vector<Item> items;
    ((I < content_UiArtFiles().size() ? items.push_back({content_UiArtFiles()[I].name, Place::H3Hog,
                                                         "art of the dialog toolkit", BuildNth<I>})
                                      : void()),
     ...);
    return items;
}

} // namespace

std::vector<Item> content_UiArtItems() {
    return ItemsOf(std::make_index_sequence<128>());
}

} // namespace h3content
