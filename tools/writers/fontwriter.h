// Writer of ".fnt" bitmap font files, and the procedural fonts of the sample content: a 5 × 7 pattern for
// every character from space to 'Z', drawn at a whole-pixel scale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct FontFile {
    int maxWidth = 0;
    int height = 0;
    int flags =
        0; // as stored: 0x01 colour, 0x02 widths, 0x04 kerning, 0x08 grey, 0x10 4-4-4-4, 0x20 tracking
    int brightness = 0;
    int first = 32;
    int last = 32;
    std::string name;
    int tracking = 0;                        // written when flags has 0x20
    std::vector<int> widths;                 // written when flags has 0x02: last - first + 1 entries
    std::vector<std::array<int, 3>> kerning; // written when flags has 0x04: {left, right, offset}
    std::vector<uint8_t> glyphs;             // the glyph data as stored
    int64_t glyphSize = -1;                  // the stored size field; -1: glyphs.size()
};

std::vector<uint8_t> WriteFont(const FontFile &font);

// Appends a 1-bit glyph: rows of '#' (ink) and anything else, each row w characters.
void AppendMonoGlyph(std::vector<uint8_t> &out, const std::vector<std::string> &rows);
// Appends a colour glyph of 16-bit pixels, row by row.
void AppendColorGlyph(std::vector<uint8_t> &out, const std::vector<uint16_t> &pixels);

// A sample font of the characters space to ']' from the built-in 5 × 7 patterns, each pattern pixel drawn
// as scale × scale pixels. Proportional fonts take each glyph's inked width plus one column; colour fonts
// are 5-6-5 with a top-to-bottom shade of the colour (0xRRGGBB).
struct PatternFontStyle {
    int scale = 1;
    bool proportional = false;
    bool color = false;
    uint32_t rgb = 0xFFFFFF;
    int tracking = 0; // a tracking block when non-zero
    // The font starts at 25 with the UI's marks: 25 and 27 the list arrows up and down, 28 and 29 an
    // empty and a checked box, 30 and 31 an empty and a filled dot (26 blank).
    bool uiMarks = false;
};
FontFile PatternFont(const std::string &name, const PatternFontStyle &style);
// Whether the pattern of ch (space to ']', lower case as upper) has ink at column 0..4, row 0..6: for
// labels drawn into art.
bool PatternPixel(int ch, int col, int row);

} // namespace h3writers
