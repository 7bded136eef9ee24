// Briefing scripts: the parser's statements and errors against a recording set of callbacks, and the
// run-time's pages.
#include <random>

#include "frontend/telcom/briefing.h"
#include "frontend/telcom/briefingparse.h"
#include "mission/mission.h"
#include "mutation.h"
#include "telcomfixture.h"

namespace {

// What the callbacks heard, one line per statement.
std::vector<std::string> Heard;
// Counts the calls of the progress callback, which answers true on the call numbered AbortAfter.
// With AbortAfter at -1 no call matches, because Progress counts up from 0.
int Progress;
int AbortAfter = -1;

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer large enough for a briefing text of several thousand characters plus
// the fields printed before it. vsnprintf cuts a longer result and still ends it with a null.
std::string Format(const char *fmt, ...) {
    char buffer[9000];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The entries are positional, so their order must stay that of the members of BriefingCallbacks.
// The lambdas capture nothing and reach Heard and Progress at file scope.
const BriefingCallbacks Recording = {
    [](TelComTextDesc *d, const char *text, const char *, int id) {
        // The text goes in brackets so that an empty block shows as [] and inner line breaks stay
        // visible. The colour is printed as six hex digits: "color 1, 2, 3" gives 010203, the
        // first part highest.
        Heard.push_back(Format("text style=%d fade=%d flags=%x id=%d font=%d color=%06x box=%d,%d,%d,%d [%s]",
                               d->style, d->fade, d->flags, id, d->font, d->color, d->left, d->right, d->top,
                               d->bottom, text));
    },
    [](TelComBitmapDesc *d, const char *) {
        // Only whether a position was given is recorded, not the position itself: "position 5, 6"
        // gives given=1, and a bitmap without one gives given=0.
        Heard.push_back(
            Format("bitmap type=%d flags=%d given=%d %s", d->type, d->effect_flags, d->given, d->file));
    },
    [](TelComMovieDesc *d, const char *) { Heard.push_back(Format("movie %s fps=%g", d->file, d->fps)); },
    [](BriefingPolyDesc *d) {
        // The first and last of the nine numbers stand for the whole set: 1 to 9 in the script
        // must come out as "1 9".
        Heard.push_back(Format("poly %g %g %s", d->values[0], d->values[8], d->name));
    },
    [](TelComSoundDesc *d, const char *) { Heard.push_back(Format("sound %s once=%d", d->name, d->once)); },
    [](TelComButtonDesc *d, const char *, int id) {
        // files[0] and files[1] are the names after show, files[2] and files[3] the glow pair. A
        // flash reads its pair earlier in the line, yet flash 1.5 "c" "d" followed by show "a" "b"
        // still gives [a|b|c|d].
        Heard.push_back(Format("button %d,%d type=%d click=%d id=%d target=%d glow=%d flash=%g [%s|%s|%s|%s]",
                               d->x, d->y, d->type, d->click, id, d->target_id, d->has_glow, d->flash_time,
                               d->files[0], d->files[1], d->files[2], d->files[3]));
    },
    [](int n, const char *, const char *layout, uint32_t set, uint32_t notSet) {
        // A screen without a layout hands over null, which %s must not get, so a dash is printed.
        // The flag sets are masks built from bit numbers: "isset 3" arrives as 1 << 3, printed as
        // set=8.
        Heard.push_back(
            Format("screen %d layout=%s set=%x notset=%x", n, layout ? layout : "-", set, notSet));
    },
    [] { Heard.push_back("endscreen"); },
    [] { return ++Progress == AbortAfter; },
    [](const char *t) { Heard.push_back(Format("title %s", t)); },
    [](float a) { Heard.push_back(Format("static %g", a)); },
    [](float a) { Heard.push_back(Format("glitch %g", a)); },
};

// Fixture with one parser wired to the recording callbacks. Parser belongs to the fixture, so a
// new one is made for each test but shared by all the scripts inside a test.
class Briefings : public TelcomHarness {
  protected:
    BriefingParser Parser{};
    // The base fixture is set up first. The counters and Heard are at file scope and outlive a
    // test, so they are reset here, and the mission fields that tests overwrite are saved.
    void SetUp() override {
        TelcomHarness::SetUp();
        Heard.clear();
        Progress = 0;
        AbortAfter = -1;
        briefing_CopyCallbacks(&Parser, &Recording);
        SavedFlags = Current_mission.flags;
        SavedLevel = Current_mission.cur_level;
    }
    // Puts the global mission back before the base fixture is torn down, so that no later test
    // sees this one's level or flags.
    void TearDown() override {
        Current_mission.flags = SavedFlags;
        Current_mission.cur_level = SavedLevel;
        Heard.clear();
        TelcomHarness::TearDown();
    }
    // Saves the text in the test's directory and returns the full path. The default name is
    // reused, so each script replaces the one before it.
    std::string Write(const std::string &text, const char *name = "brief.txt") {
        std::string path = Dir + "/" + name;
        EXPECT_TRUE(h3writers::SaveBytes(path, std::vector<uint8_t>(text.begin(), text.end())));
        return path;
    }
    // Parses the text; the callbacks heard and the error ("" none).
    std::string Parse(const std::string &text) {
        Heard.clear();
        // A script error does not change the return value, which is 0 for any file that could be
        // opened. The error is found in Parser.error and Parser.message instead.
        EXPECT_EQ(briefing_Parse(&Parser, Write(text).c_str()), 0);
        return Parser.error ? Parser.message : "";
    }
    uint32_t SavedFlags = 0;
    int SavedLevel = 0;
};

TEST_F(Briefings, StatementsReachTheirCallbacksAndErrorsStopTheParse) {
    // The two lengths on either side of the limit for one word: 63 characters are read as a word
    // and then refused as an unknown parameter, 64 are refused as too long.
    const std::string long63(63, 'w'), long64(64, 'w');
    // One script with what it must produce. Colour parts are summed as first * 65536 + second *
    // 256 + third, modulo 2^32: three times 2147483647 gives ffff0000 + ffffff00 + 7fffffff, which
    // wraps to 7ffefeff.
    struct Case {
        const char *what;
        std::string text;
        // Statements finished before an error stay heard, so a case can expect both: the second
        // $title is still passed on, and the $static after it is not.
        std::vector<std::string> heard;
        std::string error;
    } cases[] = {
        {"keyword case",
         "$Screen 0 start\n$SCREEN 1 START\n",
         {"screen 0 layout=- set=0 notset=0", "screen 1 layout=- set=0 notset=0"},
         ""},
        {"keyword glued to a digit", "$screen0 start\n", {}, "Unknown keyword"},
        {"statement not in the first column", " $screen 0 start\n", {}, "Unexpected text on line"},
        {"comments and blank lines",
         "; note\n\n$endscreen\n",
         {},
         "Illegal screen number or missing $SCREEN\n"},
        {"screen parameters",
         "$screen 2 desc \"d\" isset 3 isnset 40 layout \"lay.kgf\" bogus start\n$endscreen\n",
         {"screen 2 layout=lay.kgf set=8 notset=0", "endscreen"},
         ""},
        {"screen number out of range", "$screen 20 start\n$screen 1 start\n", {}, "Illegal Screen number\n"},
        {"fade in and out",
         "$text effect fade_in_and_out show\nhi\n$endtext\n",
         {"text style=2 fade=6 flags=0 id=-1 font=0 color=000000 box=0,0,0,0 [hi]"},
         ""},
        {"fade in",
         "$text effect fade_in show\nhi\n$endtext\n",
         {"text style=2 fade=4 flags=0 id=-1 font=0 color=000000 box=0,0,0,0 [hi]"},
         ""},
        {"scroll style",
         "$text effect scroll_l2r show\nhi\n$endtext\n",
         {"text style=1 fade=0 flags=0 id=-1 font=0 color=000000 box=0,0,0,0 [hi]"},
         ""},
        {"text parameters",
         "$text id 4 tabstop font lg_brief color 1, 2, 3 box 10, 20, 30, 40 speed 2 starttime .5 show\n"
         "first\n\n;second\n$endtext\n",
         {"text style=0 fade=0 flags=b7 id=4 font=1 color=010203 box=10,20,30,40 [first\n\n;second]"},
         ""},
        // Parts outside 0..255 are not refused: the colour is the sum wrapped to 32 bits.
        {"colour parts near 2^31",
         "$text color 2147483647, 2147483647, 2147483647 show\nhi\n$endtext\n",
         {"text style=0 fade=0 flags=2 id=-1 font=0 color=7ffefeff box=0,0,0,0 [hi]"},
         ""},
        {"negative colour parts",
         "$text color -5, -99999999999, 0 show\nhi\n$endtext\n",
         {"text style=0 fade=0 flags=2 id=-1 font=0 color=fffb0100 box=0,0,0,0 [hi]"},
         ""},
        {"empty text block",
         "$text show\n$endtext\n",
         {"text style=0 fade=0 flags=0 id=-1 font=0 color=000000 box=0,0,0,0 []"},
         ""},
        {"64-character word", "$text " + long64 + " show\n$text show\n", {}, "Token too long"},
        {"63-character unknown word reads on, then stops",
         "$text " + long63 + " show\nline\n$endtext\n",
         {},
         "Illegal parameter in $TEXT"},
        {"endtext without text", "$endtext\n", {}, "Found $ENDTEXT without $TEXT"},
        {"text left open", "$text show\nline\n", {}, "Missing '$endtext'"},
        {"bitmap without show",
         "$bitmap effect Blur_in\n$bitmap show \"b.kgf\"\n",
         {},
         "Unexpected end of line"},
        {"bitmap effects and flags",
         "$bitmap no_early_rend effect Invert_out position 5, 6 show \"pic.kgf\"\n"
         "$bitmap effect Stretch_in effect Blur_in show \"b.kgf\"\n",
         {"bitmap type=3 flags=3 given=1 pic.kgf", "bitmap type=1 flags=0 given=0 b.kgf"},
         ""},
        {"bitmap names cut to 31",
         "$bitmap show \"" + std::string(39, 'n') + "\"\n",
         {"bitmap type=0 flags=0 given=0 " + std::string(31, 'n')},
         ""},
        {"bitmap name too long", "$bitmap show \"" + std::string(40, 'n') + "\"\n", {}, "String too long"},
        {"button defaults",
         "$button 10, 20 show \"a\" \"b\"\n",
         {"button 10,20 type=3 click=1 id=-1 target=-1 glow=0 flash=0 [a|b||]"},
         ""},
        {"glow reads four names",
         "$button 10, 20 glow type down click holddown parent_id 3 id 9 show \"a\" \"b\" \"c\" \"d\"\n",
         {"button 10,20 type=1 click=2 id=9 target=3 glow=1 flash=0 [a|b|c|d]"},
         ""},
        {"flash reads its two names first",
         "$button 10, 20 flash 1.5 \"c\" \"d\" type jump 4 show \"a\" \"b\"\n",
         {"button 10,20 type=6 click=1 id=-1 target=-1 glow=1 flash=1.5 [a|b|c|d]"},
         ""},
        {"missing end quote", "$title \"open\n", {}, "Missing endquote"},
        {"second title",
         "$title \"one\"\n$title \"two\"\n$static 1\n",
         {"title one", "title two"},
         "$TITLE already defined\n"},
        {"numbers", "$static 5.\n$glitch .5\n$static -2\n", {"static 5", "glitch 0.5", "static -2"}, ""},
        {"a lone point", "$static .\n", {}, "Expecting digit"},
        {"a letter in a number", "$glitch 5x\n", {}, "Invalid character in floating-point number"},
        {"a letter in an integer", "$screen 1x start\n", {}, "Invalid character in integer"},
        {"missing comma", "$button 10 20 show \"a\" \"b\"\n", {}, "Comma expected"},
        {"an empty integer reads 0, the line goes on, then stops",
         "$button , 5 show \"a\" \"b\"\n$static 1\n",
         {"button 0,5 type=3 click=1 id=-1 target=-1 glow=0 flash=0 [a|b||]"},
         "Expecting digit"},
        {"movie and sound",
         "$movie fps 10 looping show \"m.mve\"\n$sound once play \"s\"\n",
         {"movie m.mve fps=10", "sound s once=1"},
         ""},
        {"poly", "$poly 1, 2, 3 4, 5, 6 7, 8, 9 \"model\"\n", {"poly 1 9 model"}, ""},
        {"voice outside a screen",
         "$voice play \"v\"\n",
         {},
         "Voice keyword found outside a $screen block\n"},
        {"second voice",
         "$screen 0 start\n$voice 8bit stereo play \"v\"\n$voice play \"w\"\n",
         {"screen 0 layout=- set=0 notset=0"},
         "A Voice is already defined for screen\n"},
        {"text overflow",
         "$text show\n" + std::string(8192, 'x') + "\ny\n$endtext\n",
         {},
         "Text buffer overflow"},
    };
    // All cases run through the same parser, so each parse must begin afresh. The first script
    // leaves screen 1 open, yet the lone $endscreen three cases later must be refused as having no
    // screen.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Parse has to run before Heard is compared, since it clears the list and fills it again.
        std::string error = Parse(c.text);
        EXPECT_EQ(Heard, c.heard);
        EXPECT_EQ(error, c.error);
    }
    // Only a file that cannot be opened gives -1, which separates it from a script that was read
    // and refused.
    EXPECT_EQ(briefing_Parse(&Parser, (Dir + "/none.txt").c_str()), -1);
}

TEST_F(Briefings, AProgressAbortTakesEffectBeforeTheFollowingLine) {
    // The second progress call answers true. The second $static is still carried out and the third
    // is not.
    AbortAfter = 2;
    // The script ends in a $text left open, which would report a missing $endtext if it were
    // reached. The empty error therefore shows that the parse stopped early and that an abort is
    // not an error.
    EXPECT_EQ(Parse("$static 1\n$static 2\n$static 3\n$text show\n"), "");
    EXPECT_EQ(Heard, (std::vector<std::string>{"static 1", "static 2"}));
}

TEST_F(Briefings, LevelTagsAreReplaced) {
    // With level 5 the three tags become 5, 6 for the next level and 4 for the previous one. The
    // lower-case tag shows that case does not matter.
    Current_mission.cur_level = 5;
    char *out = nullptr;
    ASSERT_TRUE(briefing_ReplaceLevelTags("Level #LEVELNUM# of #nlevelnum#, after #PLEVELNUM#", &out));
    EXPECT_STREQ(out, "Level 5 of 6, after 4");
    // The replaced text is a new array that the caller has to free with delete[].
    delete[] out;
    // A lone # and a tag without its closing # do not count as tags. The call then returns false
    // and sets the pointer to null; until then it still held the address just freed.
    EXPECT_FALSE(briefing_ReplaceLevelTags("no # tags #LEVEL", &out));
    EXPECT_EQ(out, nullptr);
    char tag[16];
    // The buffer starts uninitialized, so for a number that has no tag the call itself must write
    // the empty string.
    briefing_FormatLevelTag(tag, 3);
    EXPECT_STREQ(tag, "");
}

// The kinds of the effects on each page the briefing showed, in the order shown.
std::vector<std::pair<int, std::vector<int>>> Shown;

TEST_F(Briefings, SkippedScreensRenumberTheNextAndCreateNothing) {
    // Screen 1 asks for flag bit 2, which is clear here, so it is skipped. Screen 2 then takes
    // page number 1 instead of leaving a gap.
    Current_mission.flags = 0;
    Picture("button.kgf", 40, 20);
    std::string path =
        Write("$title \"T\"\n"
              "$screen 0 start\n$text show\nzero\n$endtext\n$endscreen\n"
              "$screen 1 isset 2 start\n$text show\nskipped\n$endtext\n$endscreen\n"
              "$screen 2 start\n$button 1, 2 show \"button.kgf\" \"button.kgf\"\n$endscreen\n");
    // The state the briefing is started from. running is set to 1 so that the 0 expected at the
    // end shows that the run cleared it.
    Telcom.running = 1;
    Telcom.current_screen = TCSCREEN_BRIEFING;
    TelcomInGame = false;
    Shown.clear();
    // Each page, once seen, is paged on with Space.
    telcom_SetScreenCallback([] {
        // The power page can be up while the callback runs. It is no briefing page, so it is
        // neither recorded nor paged on.
        if (TelcomPageShown == TELCOM_POWER_PAGE) return;
        // The callback is called again while the same page is up. Without this check a page would
        // be recorded several times and further Space taps would skip pages unseen.
        if (!Shown.empty() && Shown.back().first == TelcomPageShown) return;
        std::vector<int> kinds;
        for (int i : PageList(TelcomPageShown))
            kinds.push_back(TelcomEffects[i].kind);
        Shown.push_back({TelcomPageShown, kinds});
        Tap(KEY_SPACEBAR);
    });
    // Runs the briefing to its end; the taps from the callback carry it from page to page and past
    // the last one.
    briefing_Run(path.c_str(), &Telcom);
    telcom_SetScreenCallback(nullptr);
    // An assertion that ends the test, because the next lines index both entries.
    ASSERT_EQ(Shown.size(), 2u);
    // Screen 0 has one $text but its page holds two text effects, so one of them comes from
    // outside the screen's block. Page 1 has that one as well, although its screen has no $text.
    EXPECT_EQ(Shown[0], (std::pair<int, std::vector<int>>{0, {EFX_FILL, EFX_TEXT, EFX_TEXT}}));
    // The button shows that page 1 was built from screen 2. A second text here would mean that the
    // skipped screen had left something behind.
    EXPECT_EQ(Shown[1], (std::pair<int, std::vector<int>>{1, {EFX_FILL, EFX_TEXT, EFX_BUTTON}}));
    EXPECT_EQ(Telcom.running, 0);
    // The pages are gone; page 19 holds the power-up again.
    EXPECT_EQ(TelcomPageHeads[0], -1);
    EXPECT_NE(TelcomPageHeads[TELCOM_POWER_PAGE], -1);
    Shown.clear();
}

TEST_F(Briefings, DamagedScriptsAreReadOrRefused) {
    // A valid script with quoted names, number lists, decimals and a text block, so that damage
    // can strike many kinds of token.
    std::string script = "$title \"Mission\"\n$screen 0 layout \"l.kgf\" start\n$static 0.5\n"
                         "$text effect flash speed 2 box 1, 200, 3, 100 show\nline one\nline two\n$endtext\n"
                         "$bitmap effect Scan_in position 10, 20 show \"b.kgf\"\n"
                         "$button 10, 20 type next flash 1 \"c\" \"d\" show \"a\" \"b\"\n$endscreen\n";
    MutationSample sample{std::vector<uint8_t>(script.begin(), script.end()), {}};
    // Each space and line break is listed as a field, which points the damage at the borders
    // between tokens. The first is offset 6, just after "$title".
    for (size_t i = 0; i < script.size(); i++)
        if (script[i] == ' ' || script[i] == '\n') sample.fields.push_back(i);
    // The fixed seed gives the same random sequence in every run, so a failing round can be
    // repeated.
    std::mt19937 rng(82);
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        Write(std::string(bytes.begin(), bytes.end()));
        Heard.clear();
        // The result is 0 whether the damaged script was read or refused. What was heard and which
        // error was set are left open, as both depend on the damage.
        EXPECT_EQ(briefing_Parse(&Parser, (Dir + "/brief.txt").c_str()), 0);
    }
}

} // namespace
