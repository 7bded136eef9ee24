// Themes made with the writer, compiled into a sequencer, read back as sections and instructions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/music/sequencer.h"
#include "core/mem/mem.h"
#include "testdir.h"
#include "writers/kmfwriter.h"

using namespace h3writers;

namespace {

// Checks the theme compiler from end to end: a theme is built in memory, written to a file, read
// by the sequencer, and the resulting sections are compared as lists of opcode and operand.
// Compile does the writing and reading, Sections walks the sequencer's linked list, and Code turns
// one section into values that can be compared whole. The tests share one fixture whose sequencer
// holds the theme until DropTheme, so a test that compiles several themes and counts sections
// drops the old one in between.
struct Op {
    int opcode;
    int operand;
    bool operator==(const Op &) const = default;
};

// GoogleTest prints an Op through this when a comparison fails. It stands in the same namespace as
// Op so that argument-dependent lookup finds it.
std::ostream &operator<<(std::ostream &o, const Op &op) {
    return o << "{" << op.opcode << "," << op.operand << "}";
}

class Themes : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        dir = TestDirectory("kmf");
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        seq.DropTheme();
        std::filesystem::remove_all(dir);
    }
    // Rewrites the same t.kmf on each call. A failed write is recorded as a test failure, while
    // the result is the sequencer's own verdict, so tests can expect false.
    bool Compile(const KmfTheme &theme) {
        const std::string path = (dir / "t.kmf").string();
        EXPECT_TRUE(kmf_Write(path, theme));
        return seq.ReadThemeFile(path.c_str());
    }
    std::vector<const ThemeSection *> Sections() const {
        std::vector<const ThemeSection *> out;
        for (const ThemeSection *s = seq.section_head; s; s = s->next)
            out.push_back(s);
        return out;
    }
    // The section's code; llpt operands as the name's length so the table stays readable.
    std::vector<Op> Code(const ThemeSection *s) const {
        std::vector<Op> out;
        for (int i = 0; i < s->count; i++)
            out.push_back({s->code[i].opcode, s->code[i].operand});
        return out;
    }
    // Uses EXPECT because a function that returns a value can't hold a fatal assertion. With
    // several sections it fails the test yet returns the first; with none it returns null, which
    // Code must not be given.
    const ThemeSection *Only() const {
        auto all = Sections();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? nullptr : all[0];
    }

    std::filesystem::path dir;
    ThemeSequencer seq;
};

// A region and a section around the body lines.
KmfTheme Section(std::vector<KmfLine> body, const std::string &type = "idle") {
    // Each element of the body becomes one line of the file, which matters because a bad item
    // costs the rest of its line.
    KmfTheme t;
    t.Item("region").Item("section", type);
    for (KmfLine &l : body)
        t.Line(std::move(l));
    t.Item("endsection").Item("endregion");
    return t;
}

TEST_F(Themes, KeywordsMatchExactlyAndInTableOrder) {
    EXPECT_EQ(kmflex_MatchKeyword("stream"), 0);
    EXPECT_EQ(kmflex_MatchKeyword("ifi"), 11);
    EXPECT_EQ(kmflex_MatchKeyword("wait"), 20);
    EXPECT_EQ(kmflex_MatchKeyword("Play"), -1);
    EXPECT_EQ(kmflex_MatchKeyword(""), -1);
}

TEST_F(Themes, AMissingFileOrAWrongFirstLineGivesFalse) {
    EXPECT_FALSE(seq.ReadThemeFile((dir / "absent.kmf").string().c_str()));
    EXPECT_FALSE(seq.ReadThemeFile(""));
    // The same theme is compiled twice with only the header's case changed, so the header alone
    // decides the result.
    KmfTheme t = Section({{{"inci"}}});
    t.header = "[Theme file]";
    EXPECT_FALSE(Compile(t));
    EXPECT_TRUE(Sections().empty());
    t.header = "[theme file]";
    EXPECT_TRUE(Compile(t));
    EXPECT_EQ(Sections().size(), 1u);
}

TEST_F(Themes, ASectionCompilesItsInstructionsAndOperands) {
    KmfTheme t;
    t.Item("stream", "one.ksf$one").Item("stream", "two.ksf$two");
    t.Item("region").Item("section", "death");
    // The label yields no instruction, so top is instruction 0, and play yields two, opcodes 2 and
    // 200. With the endsection's opcode 3 the three lines make 13.
    t.Line({{"label", "top"}, {"lplc", "3", "="}, {"llpt", "two", ":", "; "}, {"play"}});
    t.Line({{"compare", "r5"}, {"lcmp", "-7"}, {"seti", "40000"}, {"inci"}});
    t.Line({{"blt", "top"}, {"wait", "finished"}, {"wait", "Finished"}, {"goto", "top"}});
    t.Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(t));
    const ThemeSection *s = Only();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->region, 0);
    EXPECT_EQ(s->song_type, SONG_DEATH);
    const std::vector<Op> code = Code(s);
    ASSERT_EQ(code.size(), 13u);
    EXPECT_EQ(seq.PoolString(code[1].operand), std::string("two"));
    // The name's operand is copied from the result, since the line above has already checked the
    // string it leads to. The seti operand wraps to 16 bits: 40000 becomes -25536. Only the
    // lowercase finished gives wait an operand of 1.
    const std::vector<Op> want = {{8, 3},
                                  {7, code[1].operand},
                                  {2, 0},
                                  {200, 0},
                                  {5, 5},
                                  {6, -7},
                                  {10, static_cast<int16_t>(40000)},
                                  {9, 0},
                                  {15, 0},
                                  {20, 1},
                                  {20, 0},
                                  {19, 0},
                                  {3, 0}};
    EXPECT_EQ(code, want);
    EXPECT_STREQ(seq.tracks.FileFor("two"), "two.ksf");
    EXPECT_EQ(seq.tracks.FileFor("Two"), nullptr);
}

TEST_F(Themes, LabelsResolveAcrossQ2LinesAndToTheFirstOfTheirName) {
    KmfTheme t;
    t.Item("region").Item("section", "idle");
    t.Line({{"inci"}, {"inci"}});
    t.Item("q2");
    t.Item("label", "here").Item("seti", "1").Item("goto", "here").Item("endsection");
    // This section's own label would resolve to 1, after its single inci. The expected operand is
    // 2, from the first section, where two inci instructions precede the label.
    t.Item("section", "death").Item("inci").Item("label", "here").Item("goto", "here").Item("endsection");
    t.Item("endregion");
    ASSERT_TRUE(Compile(t));
    auto all = Sections();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Code(all[0])[3], (Op{19, 2})) << "the instruction after the label";
    EXPECT_EQ(Code(all[1])[1], (Op{19, 2})) << "the first section's label of that name";
}

TEST_F(Themes, AnIfiLineEndsWithAnEndif) {
    KmfTheme t;
    t.Item("stream", "a.ksf$a");
    t.Item("region").Item("section", "idle");
    // Opcode 201 is added where the ifi line ends, after play's pair 2 and 200, so the inci on the
    // next line falls outside the condition.
    t.Line({{"ifi", "2"}, {"llpt", "a"}, {"play"}});
    t.Item("inci").Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(t));
    const std::vector<Op> code = Code(Only());
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(code, (std::vector<Op>{{11, 2}, {7, 0}, {2, 0}, {200, 0}, {201, 0}, {9, 0}, {3, 0}}));
}

TEST_F(Themes, AnUnknownTypeAfterACompletedSectionKeepsNone) {
    KmfTheme t;
    t.Item("region").Item("section", "idle").Item("endsection");
    // The unknown type follows a valid idle section, so a value left over from that one would show
    // up here as SONG_IDLE instead of -1.
    t.Item("section", "battle").Item("endsection").Item("endregion");
    t.Item("region").Item("section", "combat_idle").Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(t));
    auto all = Sections();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->song_type, SONG_IDLE);
    EXPECT_EQ(all[1]->song_type, -1);
    EXPECT_EQ(all[2]->song_type, SONG_COMBAT_IDLE);
    EXPECT_EQ(all[2]->region, 1);
}

TEST_F(Themes, TheTrackTableAndTheLabelTableKeepTheirLimits) {
    KmfTheme t;
    for (int i = 0; i < 65; i++)
        t.Item("stream", "s" + std::to_string(i) + ".ksf$n" + std::to_string(i));
    t.Item("region").Item("section", "idle");
    // One inci follows each label, so label lN stands at instruction N. The table takes 256
    // labels, l0 to l255, which makes l255 resolve to 255 and leaves l256 unknown.
    for (int i = 0; i < 257; i++)
        t.Item("label", "l" + std::to_string(i)).Item("inci");
    t.Line({{"goto", "l255"}, {"inci"}});
    t.Line({{"goto", "l256"}, {"inci"}});
    t.Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(t));
    EXPECT_EQ(seq.tracks.Count(), 64);
    EXPECT_STREQ(seq.tracks.FileFor("n63"), "s63.ksf");
    EXPECT_EQ(seq.tracks.FileFor("n64"), nullptr);
    const std::vector<Op> code = Code(Only());
    // The 257 inci instructions are followed by the good goto, its inci and the endsection. The
    // line with l256 adds nothing, not even its inci.
    ASSERT_EQ(code.size(), 257u + 3);
    EXPECT_EQ(code[257], (Op{19, 255}));
    EXPECT_EQ(code[258], (Op{9, 0}));
    EXPECT_EQ(code[259], (Op{3, 0})) << "the line of the branch to the 257th label is skipped";
}

// Each bad item is skipped with the rest of its line; the next line compiles.
TEST_F(Themes, BadItemsAreSkippedWithTheRestOfTheirLine) {
    struct Case {
        const char *what;
        KmfLine bad;
    };
    // The good item after each bad one is the witness: if only the bad item were skipped, its inci
    // would appear as opcode 9 in the code.
    const Case cases[] = {
        {"register 16", {{"compare", "r16"}, {"inci"}}},
        {"register x", {{"compare", "rx"}, {"inci"}}},
        {"no register", {{"compare", "r"}, {"inci"}}},
        {"no r", {{"compare", "5"}, {"inci"}}},
        {"stream without $", {{"stream", "a.ksf"}, {"inci"}}},
        {"stream with a path", {{"stream", "music/a.ksf$a"}, {"inci"}}},
        {"stream with a back-slash path", {{"stream", "..\\a.ksf$a"}, {"inci"}}},
        {"unknown label", {{"goto", "nowhere"}, {"inci"}}},
        {"label of another region", {{"goto", "first"}, {"inci"}}},
        {"unknown keyword", {{"jump", "x"}, {"inci"}}},
        {"keyword with case", {{"Inci"}, {"inci"}}},
        {"region inside a region", {{"region"}, {"inci"}}},
    };
    for (const Case &c : cases) {
        KmfTheme t;
        // Puts a label in an earlier region, so the case that branches to it shows that labels
        // don't carry over from one region to the next.
        t.Item("region").Item("label", "first").Item("endregion");
        t.Item("region").Item("section", "idle");
        t.Line(c.bad);
        t.Item("seti", "9").Item("endsection").Item("endregion");
        ASSERT_TRUE(Compile(t)) << c.what;
        EXPECT_EQ(seq.tracks.Count(), 0) << c.what;
        EXPECT_EQ(Code(Only()), (std::vector<Op>{{10, 9}, {3, 0}})) << c.what;
        seq.DropTheme();
    }
}

TEST_F(Themes, AFullBufferOrStringPoolSkipsTheRestOfTheLine) {
    KmfTheme t;
    t.Item("region").Item("section", "idle");
    for (int i = 0; i < 1280; i++)
        t.Item("inci");
    // The buffer is full at 1,280 instructions, so this line is dropped, and so is the
    // endsection's instruction. The section is still listed, but its code ends in inci rather than
    // opcode 3.
    t.Line({{"seti", "1"}, {"inci"}});
    t.Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(t));
    std::vector<Op> code = Code(Only());
    ASSERT_EQ(code.size(), 1280u) << "the 1,281st instruction and the endsection find no room";
    EXPECT_EQ(code.back(), (Op{9, 0}));
    seq.DropTheme();

    // 2,048 bytes hold 204 names of nine characters and their zeros, and a short one besides.
    KmfTheme u;
    u.Item("region").Item("section", "idle");
    for (int i = 0; i < 204; i++)
        u.Item("llpt", "name" + std::to_string(10000 + i));
    // The 204 names take 10 bytes each, 2,040 in all, leaving 8. This name needs 10, so it is
    // refused and its inci goes with it. The next one, abcdefg, needs exactly 8 with its zero and
    // fits.
    u.Line({{"llpt", "name20400"}, {"inci"}});
    u.Line({{"llpt", "abcdefg"}, {"seti", "3"}});
    u.Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(u));
    code = Code(Only());
    ASSERT_EQ(code.size(), 204u + 3);
    EXPECT_EQ(code[204].opcode, 7);
    EXPECT_EQ(seq.PoolString(code[204].operand), std::string("abcdefg"));
    EXPECT_EQ(code[205], (Op{10, 3}));
}

TEST_F(Themes, SymbolsAndSeparatorsOfTheKeywordReaderApply) {
    KmfTheme t;
    // Defines a symbol ahead of the region; lplc below then gets 4 as its operand. The tab, the
    // semicolon and the equals sign there must separate items without becoming part of them.
    t.Line({{"#loud", "4"}});
    t.Item("region").Item("section", "idle");
    t.Line({{"lplc", "#loud", "\t", ";"}, {"seti", "2", "="}});
    t.Item("endsection").Item("endregion");
    ASSERT_TRUE(Compile(t));
    EXPECT_EQ(Code(Only()), (std::vector<Op>{{8, 4}, {10, 2}, {3, 0}}));
}

} // namespace
