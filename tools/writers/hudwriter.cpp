/*
 * Gathers the text in one string, strictly in the order it is to appear, and returns a copy of it
 * as bytes. Unset optional fields add no line, so the caller decides which keys appear. No value
 * is checked or escaped on the way.
 */
#include "writers/hudwriter.h"

#include <cstdio>

namespace h3writers {

namespace {

void Line(std::string &out, const std::string &text) {
    out += text;
    out += "\r\n";
}

// An empty value drops the whole line, key included, so no bare key is written.
void Key(std::string &out, const char *key, const std::string &value) {
    if (!value.empty()) Line(out, std::string(key) + " " + value);
}

std::string Point(const HudPoint &p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8000 gives
// "255,128,0". Higher bits are ignored.
std::string Rgb(uint32_t c) {
    return std::to_string(c >> 16 & 0xFF) + "," + std::to_string(c >> 8 & 0xFF) + "," +
           std::to_string(c & 0xFF);
}

} // namespace

std::vector<uint8_t> hud_Write(const HudFileDesc &file) {
    std::string out;
    Line(out, file.header);
    Key(out, "reticleprefix", file.reticlePrefix);
    if (file.reticleOffset) Line(out, "reticleoffset " + Point(*file.reticleOffset));
    Key(out, "ckptmodel", file.cockpitModel);
    for (int i = 0; i < 5; i++)
        Key(out, ("shieldimg" + std::to_string(i)).c_str(), file.shieldImages[i]);
    Key(out, "shipimg", file.shipImage);
    Key(out, "afterburnimg", file.afterburnImage);
    Key(out, "energyimg", file.energyImage);
    Key(out, "invpulseimg", file.invulnerableImage);
    Key(out, "fullhudinf", file.fullHudFile);
    for (const std::string &l : file.extra)
        Line(out, l);
    for (const HudItemDesc &item : file.items) {
        Line(out, "type " + std::to_string(item.type));
        if (item.pos) Line(out, "pos " + Point(*item.pos));
        if (item.posA) Line(out, "posA " + Point(*item.posA));
        if (item.posB) Line(out, "posB " + Point(*item.posB));
        if (item.textpos) Line(out, "textpos " + Point(*item.textpos));
        if (item.grscale) {
            // %g writes at most six significant digits and no trailing zeros, so 1.0 and 0.5 give
            // "grscale 1,0.5" and 64 bytes are ample.
            char s[64];
            std::snprintf(s, sizeof s, "grscale %g,%g", static_cast<double>(item.grscale->first),
                          static_cast<double>(item.grscale->second));
            Line(out, s);
        }
        if (item.alpha) Line(out, "alpha " + std::to_string(*item.alpha));
        if (item.sat) Line(out, "sat " + std::to_string(*item.sat));
        if (item.rgb) Line(out, "rgb " + Rgb(*item.rgb));
        if (item.textrgb) Line(out, "textrgb " + Rgb(*item.textrgb));
        if (item.special) Line(out, "special");
        for (const std::string &l : item.extra)
            Line(out, l);
        if (item.create) Line(out, "create");
        // The blank line follows even a block left without its "create".
        Line(out, "");
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace h3writers
