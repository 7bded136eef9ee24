// Damaged font files (cut short, bytes overwritten, sizes and counts made huge) must give the reader's
// failure result or a font that draws inside its pages, never a crash or an access outside a buffer.
#include <random>

#include "fontfixture.h"

namespace {

using namespace h3writers;

std::vector<std::vector<uint8_t>> Samples() {
    std::vector<std::vector<uint8_t>> samples;
    samples.push_back(WriteFont(PatternFont("mono", {})));
    PatternFontStyle prop;
    prop.proportional = true;
    prop.tracking = 2;
    FontFile kerned = PatternFont("prop", prop);
    kerned.flags |= 0x04;
    kerned.kerning = {{'A', 'V', -2}, {'T', 'o', -1}};
    samples.push_back(WriteFont(kerned));
    PatternFontStyle color;
    color.color = true;
    color.scale = 2;
    samples.push_back(WriteFont(PatternFont("color", color)));
    return samples;
}

std::vector<uint8_t> Damage(const std::vector<uint8_t> &original, std::mt19937 &rng) {
    std::vector<uint8_t> bytes = original;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    switch (rng() % 3) {
    case 0:
        bytes.resize(pick(bytes.size()));
        break;
    case 1:
        for (size_t n = 1 + pick(6); n > 0; n--)
            bytes[pick(bytes.size())] = static_cast<uint8_t>(rng());
        break;
    default: // a header size, the flags or the character range, or a byte of the tables after it
        bytes[4 + pick(std::min<size_t>(bytes.size() - 4, 120))] =
            static_cast<uint8_t>(rng() % 2 ? 0xFF : rng());
        break;
    }
    return bytes;
}

class FontCorruption : public FontTest {};

TEST_F(FontCorruption, DamagedFontsFailOrLoadButNeverOverrun) {
    std::mt19937 rng(20261226);
    int sample = 0;
    for (const std::vector<uint8_t> &original : Samples()) {
        SCOPED_TRACE(sample++);
        for (int round = 0; round < 300; round++) {
            std::string path = Put("c.fnt", Damage(original, rng));
            // Too many glyph pages is the one way a file may end the program.
            std::string fatal = FatalOf([&] {
                FontHandle font = grfont_OpenFont(path.c_str());
                if (font < 0) return;
                grtext_QueueFont(font);
                grtext_QueueString(-3, 470, "AVATAR To\x01\x10\x20\x30 lower\ttab\n|");
                grtext_QueueString(10, 10, "Zz");
                grtext_TextWidth("WAVE to\nx");
                grtext_DrawAll();
            });
            EXPECT_TRUE(fatal.empty() || fatal.find("TranslateToBitmaps") != std::string::npos) << fatal;
            fatal = FatalOf([&] {
                FontMetrics m;
                grfont_ReadMetrics(path.c_str(), &m);
                grtext_TextWidthFor(&m, "WAVE to\nx");
                grfont_FreeMetrics(&m);
            });
            EXPECT_TRUE(fatal.empty() || fatal.find("Illegal font") != std::string::npos) << fatal;
            grfont_CloseAll();
            grtext_ClearQueue();
        }
    }
}

} // namespace
