// Damaged font files (cut short, bytes overwritten, sizes and counts made huge) must give the reader's
// failure result or a font that draws inside its pages, never a crash or an access outside a buffer.
#include <random>

#include "fontfixture.h"
#include "mutation.h"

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

// The header's sizes and counts, every field of its first 124 bytes.
std::vector<uint8_t> Damage(const std::vector<uint8_t> &original, std::mt19937 &rng) {
    MutationSample sample{original, {}};
    for (size_t at = 4; at < 124 && at < original.size(); at += 2)
        sample.fields.push_back(at);
    return mutation_Damage(sample, rng);
}

class FontCorruption : public FontTest {};

TEST_F(FontCorruption, DamagedFontsFailOrLoadButNeverOverrun) {
    std::mt19937 rng(20261226);
    auto bitmapsInUse = [] {
        int n = 0;
        for (int h = 0; h < MAX_BITMAPS; h++)
            n += bitmap_RefCount(h) > 0 ? 1 : 0;
        return n;
    };
    const int before = bitmapsInUse();
    int sample = 0, opened = 0;
    for (const std::vector<uint8_t> &original : Samples()) {
        SCOPED_TRACE(sample++);
        for (int round = 0; round < 300; round++) {
            std::string path = Put("c.fnt", Damage(original, rng));
            // A font that is refused keeps none of the pages it had begun; no file ends the program.
            std::string ended = FatalOf([&] {
                FontHandle probe = grfont_OpenFont(path.c_str());
                if (probe < 0) return;
                opened++;
                grfont_CloseAll();
            });
            ASSERT_TRUE(ended.empty()) << ended;
            ASSERT_EQ(bitmapsInUse(), before) << "round " << round;
            std::string fatal = FatalOf([&] {
                FontHandle font = grfont_OpenFont(path.c_str());
                if (font < 0) return;
                grtext_QueueFont(font);
                grtext_QueueString(-3, 470, "AVATAR To\x01\x10\x20\x30 lower\ttab\n|");
                grtext_QueueString(10, 10, "Zz");
                grtext_TextWidth("WAVE to\nx");
                grtext_DrawAll();
            });
            EXPECT_TRUE(fatal.empty()) << fatal;
            fatal = FatalOf([&] {
                FontMetrics m;
                grfont_ReadMetrics(path.c_str(), &m);
                grtext_TextWidthFor(&m, "WAVE to\nx");
                grfont_FreeMetrics(&m);
            });
            EXPECT_TRUE(fatal.empty() || fatal.find("Illegal font") != std::string::npos) << fatal;
            grfont_CloseAll();
            grtext_ClearQueue();
            ASSERT_EQ(bitmapsInUse(), before) << "round " << round;
        }
    }
    // Much of the damage lands where a font still reads: the drawing above ran on damaged glyphs too.
    EXPECT_GT(opened, 100);
}

} // namespace
