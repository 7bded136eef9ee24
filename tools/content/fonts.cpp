/*
 * Each function returns the finished bytes of one font, made by passing a size and style to Font,
 * which fills a pattern style and has the font writer draw and encode it. Nothing is cached, so
 * every call builds the font anew.
 */
#include "content/fonts.h"

#include "writers/fontwriter.h"

namespace h3content {

namespace {

std::vector<uint8_t> Font(const char *name, int scale, bool proportional, bool color = false,
                          uint32_t rgb = 0xFFFFFF, int tracking = 0, bool uiMarks = false) {
    h3writers::PatternFontStyle style;
    style.scale = scale;
    style.proportional = proportional;
    style.color = color;
    style.rgb = rgb;
    style.tracking = tracking;
    style.uiMarks = uiMarks;
    return h3writers::WriteFont(h3writers::PatternFont(name, style));
}

} // namespace

std::vector<uint8_t> content_BriefingFont() {
    return Font("briefing", 1, true);
}
std::vector<uint8_t> content_BigBriefingFont() {
    return Font("bbriefing", 2, true);
}
std::vector<uint8_t> content_MenuFont() {
    // The one font here with color switched on; the others leave it off and pass white.
    return Font("newmenu", 2, true, true, 0xF0D060);
}
std::vector<uint8_t> content_SmallUiFont() {
    // The only fixed-width font. White and zero tracking repeat the defaults, just to reach the
    // last argument.
    return Font("smallui", 1, false, false, 0xFFFFFF, 0, true);
}
std::vector<uint8_t> content_LargeUiFont() {
    return Font("largeui", 2, true, false, 0xFFFFFF, 1);
}
std::vector<uint8_t> content_LowHudFont() {
    return Font("lohud", 1, true);
}
std::vector<uint8_t> content_HighHudFont() {
    return Font("hihud", 2, true);
}

} // namespace h3content
