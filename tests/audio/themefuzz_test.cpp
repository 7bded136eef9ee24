// Hostile themes: damaged and random ones compile to true or false, and every section then runs with
// random registers and random stream outcomes without leaving its section or the pools.
#include <gtest/gtest.h>

#include <random>

#include "musicfixture.h"

using namespace h3writers;

namespace {

// Fuzzes the theme compiler and then the sequencer that runs its output. Good gives a well-formed
// theme, Damage edits the characters of a text and Random strings words together without regard to
// grammar. RunAll drives what compiled, with CheckSection as the test of whether a section still
// lies in the pools. The random choices come from the one generator passed in, so a seed repeats
// its theme and its run.
class HostileThemes : public MusicDevice {
  protected:
    // A good theme: two regions, a section of each kind of instruction.
    static KmfTheme Good() {
        KmfTheme t;
        // The test makes streams for a.ksf and b.ksf but none for gone.ksf, so the death section
        // below names a stream that was never made.
        t.Item("stream", "a.ksf$a").Item("stream", "b.ksf$b").Item("stream", "gone.ksf$gone");
        t.Item("region").Item("section", "idle");
        t.Line({{"label", "top"}, {"lplc", "1"}, {"llpt", "a"}, {"play"}});
        t.Line({{"label", "w"}, {"bnif", "w"}});
        t.Line({{"compare", "r5"}, {"lcmp", "2"}, {"blt", "top"}, {"bgt", "w"}});
        t.Line({{"seti", "1"}, {"inci"}});
        t.Line({{"ifi", "2"}, {"llpt", "b"}, {"play"}});
        t.Line({{"beq", "top"}, {"wait", "finished"}, {"goto", "top"}});
        t.Item("endsection");
        t.Item("section", "death").Line({{"llpt", "gone"}, {"play"}, {"wait"}}).Item("endsection");
        t.Item("endregion");
        t.Item("region").Item("section", "idle").Line({{"lplc", "0"}, {"llpt", "b"}, {"play"}});
        t.Line({{"label", "x"}, {"bnif", "x"}}).Item("endsection").Item("endregion");
        return t;
    }
    // Random items from the keywords, some junk, values that are labels, numbers, registers and names.
    static KmfTheme Random(std::mt19937 &rng) {
        static const char *const words[] = {"stream", "section",   "play", "endsection", "label", "compare",
                                            "lcmp",   "llpt",      "lplc", "inci",       "seti",  "ifi",
                                            "region", "endregion", "q2",   "blt",        "bgt",   "beq",
                                            "bnif",   "goto",      "wait", "Region",     "#sym",  "@skip"};
        // The list mixes ordinary values with edge ones: 99999999999 does not fit in 32 bits, -3
        // is negative and the last entry is empty.
        static const char *const values[] = {
            "top",  "w",           "x",    "r5", "r15",     "r16",           "r",    "-3",    "0",
            "1",    "99999999999", "a",    "b",  "a.ksf$a", "gone.ksf$gone", "idle", "death", "finished",
            "#sym", "b.ksf$b",     "..$c", ""};
        KmfTheme t;
        const int lines = static_cast<int>(rng() % 60);
        for (int l = 0; l < lines; l++) {
            KmfLine line;
            // One to four items a line. The braces below evaluate left to right, so the four draws
            // of an item keep their order under any compiler.
            const int items = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < items; i++)
                line.push_back({words[rng() % std::size(words)], values[rng() % std::size(values)],
                                rng() % 2 ? " " : "=", rng() % 2 ? ", " : ";"});
            t.Line(line);
        }
        return t;
    }
    static std::string Damage(std::string text, std::mt19937 &rng) {
        const int edits = 1 + static_cast<int>(rng() % 12);
        // An erase can empty the text, and the remainder by size() below would then divide by
        // zero.
        for (int i = 0; i < edits && !text.empty(); i++) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text[at] = static_cast<char>(rng() % 128);
                break;
            case 1:
                text.erase(at, 1 + rng() % 8);
                break;
            default:
                text.insert(at, 1, "\n,;: $#r"[rng() % 8]);
                break;
            }
        }
        return text;
    }
    void CheckSection(const ThemeSection *s) {
        const auto *pool = reinterpret_cast<const ThemeInstruction *>(seq.code_pool);
        ASSERT_GE(s->code, pool);
        // code_fill counts bytes, so it is divided down to instructions. The section's end may
        // equal the end of the filled part, since it is one past the last instruction.
        ASSERT_LE(s->code + s->count, pool + seq.code_fill / static_cast<int>(sizeof(ThemeInstruction)));
        if (s->stream_name) {
            ASSERT_GE(s->stream_name, seq.string_pool);
            ASSERT_LT(s->stream_name, seq.string_pool + seq.string_fill);
        }
    }
    // Every section, 1,000 frames each.
    void RunAll(std::mt19937 &rng) {
        std::vector<ThemeSection *> sections;
        for (ThemeSection *s = seq.section_head; s; s = s->next)
            sections.push_back(s);
        for (ThemeSection *s : sections) {
            CheckSection(s);
            seq.Begin();
            seq.SetRegion(s->region);
            seq.running_section = nullptr;
            seq.next_section = nullptr;
            seq.SelectSection(s->song_type, rng() % 2 == 0);
            if (seq.next_section != s) {
                // Not the first of its kind: run it all the same.
                seq.next_section = s;
                // SelectSection did not choose this section, so it is given the current slot by
                // hand before it runs.
                s->slot = &seq.slots[seq.current_slot];
            }
            for (int frame = 0; frame < 1000; frame++) {
                // Values run from -3 to 3. A remainder of 0 wraps below zero in unsigned
                // arithmetic and the cast brings it back to -3. Around the 2 that Good compares r5
                // with, less, equal and greater can all occur.
                for (int16_t &r : seq.registers)
                    r = static_cast<int16_t>(rng() % 7 - 3);
                MusicStreamSlot &slot = seq.slots[rng() % 2];
                switch (rng() % 16) {
                case 0:
                    slot.player.CloseFile();
                    break;
                case 1:
                    slot.player.switch_flag = true;
                    break;
                case 2:
                    slot.player.Halt(rng() % 2 == 0);
                    break;
                case 3:
                    seq.SelectSection(static_cast<int>(rng() % 7), rng() % 2 == 0);
                    break;
                default:
                    break;
                }
                stream_ServiceAll();
                seq.Tick(0.016f);
                if (seq.running_section) CheckSection(seq.running_section);
                if (frame % 8 == 0) Mix(256);
                ThemeEvent e;
                // Events are taken only while a coin toss allows, so about half the frames take
                // none and events can wait over several frames.
                while (rng() % 2 && seq.TakeEvent(&e)) {
                }
            }
            seq.Halt();
        }
    }
};

TEST_F(HostileThemes, DamagedAndRandomThemesCompileAndRunInBounds) {
    Stream("a.ksf", 900);
    Stream("b.ksf", 1500, 0.1);
    const std::string good = kmf_Text(Good());
    int ran = 0;
    for (uint32_t seed = 1; seed <= 24; seed++) {
        std::mt19937 rng(seed);
        std::string text = seed % 2 ? Damage(good, rng) : kmf_Text(Random(rng));
        // About a quarter of the random themes are damaged as well; odd seeds were damaged above
        // and draw nothing here.
        if (seed % 2 == 0 && rng() % 4 == 0) text = Damage(text, rng);
        {
            std::FILE *f = std::fopen((dir / "h.kmf").string().c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        const bool compiled = seq.ReadThemeFile((dir / "h.kmf").string().c_str());
        if (compiled) {
            ran += seq.section_count;
            RunAll(rng);
        }
        seq.DropTheme();
        SCOPED_TRACE(seed);
    }
    // Either answer from the compiler passes, so this guards against a run in which nearly every
    // theme was refused and hardly a section ran.
    EXPECT_GT(ran, 10) << "sections run";
}

} // namespace
