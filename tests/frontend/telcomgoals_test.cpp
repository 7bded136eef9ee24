// The TelCom's cargo and goals screens: the cargo lines from the player's record, the goals' order, the
// heading and status words, the tool tip that grows under the mouse, and what missing pictures change.
#include <cmath>

#include "content/strings.h"
#include "core/localization.h"
#include "frontend/telcom/telcomgoals.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "objects/object.h"
#include "objects/player.h"
#include "telcomfixture.h"
#include "world/loadlevel.h"

namespace {

// Runs the cargo and goals screens on a real English string table, an empty goal list and a player
// whose ship is object 0. The tests set shields, energy, weapons and goals directly and then read
// back the text queue, GoalEntries and GoalsToolTip, which are globals, so SetUp and TearDown both
// reset them.
class TelcomPages : public TelcomHarness {
  protected:
    void SetUp() override {
        TelcomHarness::SetUp();
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/h3.str", h3content::content_MainStringTable()));
        // The string file must be in the search directory and the language chosen before the load.
        // The table held until now is freed first.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        goals_Reset();
        LevelGoals.ClearAll();
        // The whole record is saved because the tests overwrite its energy and weapon flags and
        // SetUp its object index.
        SavedPlayer = Players[LocalPlayer];
        Objects[0] = Object{};
        Objects[0].type = OBJ_PLAYER;
        ObjectHighest = 0;
        // PlayerObject and the record's object index must name the same object, since the shields
        // shown come from the object and the energy from the record.
        PlayerObject = &Objects[0];
        Players[LocalPlayer].object_index = 0;
        std::snprintf(level_name, sizeof level_name, "The Mine");
        // The fixed frame time makes the tool tip's growth exact: 400 pixels a second times 0.05 s
        // is 20 pixels a frame.
        TelcomFrame.frame_time = 0.05f;
    }
    void TearDown() override {
        goals_Reset();
        LevelGoals.ClearAll();
        Players[LocalPlayer] = SavedPlayer;
        Objects[0] = Object{};
        // -1 stands for no objects at all, as 0 would still count object 0.
        ObjectHighest = -1;
        PlayerObject = nullptr;
        level_name[0] = 0;
        loc_FreeMainTable();
        TelcomHarness::TearDown();
    }
    // The queue mixes text with command bytes, so the string is built from its length and not up
    // to a first zero byte.
    static std::string Queue() {
        return std::string(reinterpret_cast<const char *>(grtext_QueueBytes()),
                           static_cast<size_t>(grtext_QueueLength()));
    }
    static bool Queued(const std::string &text) { return Queue().find(text) != std::string::npos; }
    struct GoalSpec {
        uint32_t flags;
        int importance;
        int order;
        const char *title;
    };
    // The list is cleared first, so goals are numbered from 0 in the order of the specs. The
    // expected lists in the tests rely on that.
    static void Goals(const std::vector<GoalSpec> &specs) {
        LevelGoals.ClearAll();
        for (const GoalSpec &s : specs) {
            int n = LevelGoals.AddGoal(false);
            GoalEntry *g = LevelGoals.Goal(n);
            g->flags = s.flags;
            g->importance = static_cast<int8_t>(s.importance);
            g->order = s.order;
            g->AssignTitle(s.title);
        }
    }
    // GoalOrder gives the entry for each place on the screen, and the entry names its goal.
    // Reading GoalEntries directly would give the unsorted order.
    static std::vector<int> Shown() {
        std::vector<int> out;
        for (int i = 0; i < GoalEntryCount; i++)
            out.push_back(GoalEntries[GoalOrder[i]].goal);
        return out;
    }
    PlayerRecord SavedPlayer;
};

// Percentages are cut, not rounded, so 87.6 shows 87%. Values below zero show 0%, and there is no
// upper limit: 200 shows 200%.
TEST_F(TelcomPages, CargoShowsWholePercentagesAndTheWeaponsByTheirBits) {
    struct Case {
        int kind;
        float value;
        const char *shown;
    } cases[] = {
        {CARGO_SHIELDS, 87.6f, "87%"}, {CARGO_SHIELDS, -3.0f, "0%"}, {CARGO_SHIELDS, 200.0f, "200%"},
        {CARGO_ENERGY, 99.99f, "99%"}, {CARGO_ENERGY, -0.5f, "0%"},
    };
    int line = grfont_LineHeight(BRIEFING_FONT);
    for (const Case &c : cases) {
        // The quantity not under test is set to 0, so its value from the case before cannot supply
        // the expected text.
        Objects[0].shields = c.kind == CARGO_SHIELDS ? c.value : 0;
        Players[LocalPlayer].energy = c.kind == CARGO_ENERGY ? c.value : 0;
        grtext_ClearQueue();
        EXPECT_EQ(cargo_DrawLine(c.kind, 100, "Shields"), 100 + line);
        EXPECT_TRUE(Queued(c.shown)) << c.value;
        EXPECT_TRUE(Queued("Shields"));
    }
    // Laser, Plasma, Concussion and Yellow Flare: one line each under their kind.
    Players[LocalPlayer].weapon_flags = 1u << 0 | 1u << 3 | 1u << 10 | 1u << 20;
    EXPECT_TRUE(cargo_HasWeapon(3));
    EXPECT_FALSE(cargo_HasWeapon(1));
    // The flags are built by shifting 1u, a 32-bit value, and index 40 lies beyond its bits. The
    // answer must be false.
    EXPECT_FALSE(cargo_HasWeapon(40));
    grtext_ClearQueue();
    // y moves by one line for each weapon found, two here, and the heading adds none of its own.
    EXPECT_EQ(cargo_DrawLine(CARGO_PRIMARIES, 0, "Primaries"), 2 * line);
    EXPECT_TRUE(Queued("Laser"));
    EXPECT_TRUE(Queued("Plasma"));
    EXPECT_FALSE(Queued("Vauss"));
    // The Concussion bit is set, but it belongs to the secondaries and must not show up among the
    // primaries.
    EXPECT_FALSE(Queued("Concussion"));
    grtext_ClearQueue();
    EXPECT_EQ(cargo_DrawLine(CARGO_SECONDARIES, 0, "Secondaries"), 2 * line);
    EXPECT_TRUE(Queued("Concussion"));
    EXPECT_TRUE(Queued("Yellow Flare"));
    // The kinds that list nothing leave y alone.
    for (int kind : {int(CARGO_NOTHING), int(CARGO_COUNTERMEASURES), int(CARGO_INVENTORY), 9}) {
        grtext_ClearQueue();
        // The length of a cleared queue is measured, not taken to be 0, and then compared with the
        // length after the draw.
        int empty = grtext_QueueLength();
        EXPECT_EQ(cargo_DrawLine(kind, 40, "x"), 40);
        EXPECT_EQ(grtext_QueueLength(), empty);
    }
}

// The expected lists hold goal numbers from top to bottom. Smaller importance comes first, so 3,
// -1, 1 gives goals 1, 2, 0. The order number decides only between goals without the priority
// byte: 5 and 3 swap places there, but stay put when both have it.
TEST_F(TelcomPages, GoalsSortOpenFirstThenByImportancePriorityAndOrder) {
    constexpr uint32_t L = LGF_ENABLED, SECONDARY = LGF_SECONDARY, P = 0x10, DONE = LGF_COMPLETED;
    struct Case {
        const char *what;
        std::vector<GoalSpec> goals;
        std::vector<int> shown;
    } cases[] = {
        {"an open goal of importance 2 before a finished one of importance 0",
         {{L | SECONDARY | DONE, 0, 0, "done"}, {L, 2, 0, "open"}},
         {1, 0}},
        {"by importance within the open ones", {{L, 3, 0, "a"}, {L, -1, 0, "b"}, {L, 1, 0, "c"}}, {1, 2, 0}},
        {"without the priority byte by order number", {{L, 0, 5, "a"}, {L, 0, 3, "b"}}, {1, 0}},
        {"with the priority byte in goal order", {{L | P, 0, 5, "a"}, {L | P, 0, 3, "b"}}, {0, 1}},
        {"priority before plain", {{L, 0, 1, "a"}, {L | P, 0, 9, "b"}}, {1, 0}},
        {"equal keys keep the goal order", {{L, 0, 2, "a"}, {L, 0, 2, "b"}, {L, 0, 2, "c"}}, {0, 1, 2}},
        {"unlisted goals are left out", {{0, 0, 0, "hidden"}, {L, 0, 0, "shown"}}, {1}},
    };
    for (const Case &c : cases) {
        Goals(c.goals);
        goals_BuildList();
        EXPECT_EQ(Shown(), c.shown) << c.what;
        // Building the list leaves each box at -1. The boxes are known only after goals_Draw, so a
        // hit test needs a draw first.
        for (int i = 0; i < GoalEntryCount; i++)
            EXPECT_EQ(GoalEntries[i].box_left, -1);
    }
}

TEST_F(TelcomPages, GoalsDrawTheirHeadingsTitlesAndStatusWords) {
    // One open, one finished and one failed secondary goal, so that a single draw has to bring out
    // both headings and the different status words.
    Goals({{LGF_ENABLED, 0, 0, "Find the exit"},
           {LGF_ENABLED | LGF_COMPLETED, 0, 1, "Open the vault"},
           {LGF_ENABLED | LGF_FAILED | LGF_SECONDARY, 0, 2, "Save the miners"}});
    goals_BuildList();
    Current_mission.cur_level = 2;
    grtext_ClearQueue();
    goals_Draw();
    char heading[64];
    EXPECT_TRUE(Queued(loc_Format(heading, sizeof heading, 10, 2)));
    EXPECT_TRUE(Queued("The Mine"));
    for (int id : {12, 13, 57, 58, 765})
        EXPECT_TRUE(Queued(loc_StringById(id))) << id;
    // String 45 is kept for the empty list and must not appear while goals are listed.
    EXPECT_FALSE(Queued(loc_StringById(45)));
    for (const char *title : {"Find the exit", "Open the vault", "Save the miners"})
        EXPECT_TRUE(Queued(title));
    // Drawn once, each entry has its box: from the title's left to the right of the layout.
    for (int i = 0; i < GoalEntryCount; i++) {
        EXPECT_GE(GoalEntries[i].box_left, Telcom.monitors[0].left + 45);
        EXPECT_EQ(GoalEntries[i].box_right, Telcom.monitors[0].right - 10);
        EXPECT_GT(GoalEntries[i].box_bottom, GoalEntries[i].box_top);
    }
    const GoalListEntry &first = GoalEntries[0];
    // The hit test returns the goal's number, not its place in the list. One pixel left of the box
    // is already a miss.
    EXPECT_EQ(goals_EntryAt(first.box_left + 1, first.box_top + 1), first.goal);
    EXPECT_EQ(goals_EntryAt(first.box_left - 1, first.box_top + 1), -1);

    // A level titles are drawn as text: a per cent sign in one stays as it is.
    Goals({{LGF_ENABLED, 0, 0, "100%s done %d"}});
    // With the level name empty, string 11 is expected in the queue.
    level_name[0] = 0;
    goals_BuildList();
    grtext_ClearQueue();
    goals_Draw();
    EXPECT_TRUE(Queued("100%s done %d"));
    EXPECT_TRUE(Queued(loc_StringById(11)));

    // No listed goals: string 45 alone.
    Goals({{0, 0, 0, "hidden"}});
    goals_BuildList();
    // A goal without LGF_ENABLED gets no entry at all, so its title cannot be drawn either.
    EXPECT_EQ(GoalEntryCount, 0);
    grtext_ClearQueue();
    goals_Draw();
    EXPECT_TRUE(Queued(loc_StringById(45)));
    EXPECT_FALSE(Queued("hidden"));
}

TEST_F(TelcomPages, TheToolTipGrowsAtFourHundredPixelsASecondBeforeItsTextShows) {
    Goals({{LGF_ENABLED, 0, 0, "Find the exit"}});
    LevelGoals.Goal(0)->SetBriefText(
        "  \tFly through the mine and its vault to the exit beyond the doors, then on.");
    goals_LoadPictures();
    goals_BuildList();
    // This first draw sets the entry's box, which the mouse is then placed in. Before it the box
    // is still -1.
    goals_Draw();
    const GoalListEntry &e = GoalEntries[0];
    MoveMouse(e.box_left + 2, e.box_top + 2);
    std::vector<float> widths;
    bool textBefore = false;
    // The loop ends once both sizes reach their targets. Before the first frame with the mouse on
    // the goal they may already be equal, so an empty widths forces that frame, and 100 frames is
    // the limit if the tip never gets there.
    for (int frame = 0; frame < 100 && (widths.empty() || GoalsToolTip.width != GoalsToolTip.target_width ||
                                        GoalsToolTip.height != GoalsToolTip.target_height);
         frame++) {
        grtext_ClearQueue();
        goals_Draw();
        // Comparing floats for equality works because the growth ends exactly on the target and
        // does not step past it.
        bool grown = GoalsToolTip.width == GoalsToolTip.target_width &&
                     GoalsToolTip.height == GoalsToolTip.target_height;
        // The word searched for is in the description but not in the title, so finding it means
        // the tip's own text was drawn.
        if (!grown && Queued("beyond")) textBefore = true;
        widths.push_back(GoalsToolTip.width);
    }
    // A target of 0 would end the loop at once with no tip, and the checks below would then prove
    // little.
    ASSERT_GT(GoalsToolTip.target_width, 0);
    EXPECT_FALSE(textBefore);
    EXPECT_TRUE(Queued("beyond"));
    // 0.05 s frames: 20 pixels a frame, then the target.
    ASSERT_GE(widths.size(), 2u);
    // The minimum covers a target narrower than one or two steps, where the width stops at the
    // target.
    EXPECT_FLOAT_EQ(widths[0], std::min(20.0f, GoalsToolTip.target_width));
    EXPECT_FLOAT_EQ(widths[1], std::min(40.0f, GoalsToolTip.target_width));
    // The description lost its leading blanks; the wrapped lines fit 255 pixels.
    EXPECT_EQ(GoalsToolTip.text[0], 'F');
    int widest = 0, lines = 0;
    char one[1024];
    // grtext_NextLine copies one line out and returns the rest, or null after the last, so the
    // count includes the last line.
    for (const char *p = GoalsToolTip.text; p; lines++) {
        p = grtext_NextLine(p, one);
        widest = std::max(widest, grtext_TextWidth(one));
    }
    EXPECT_LE(widest, 255);
    // The tip is 20 pixels wider than its widest line and 10 higher than its lines. A widest line
    // of 200 pixels would give 220.
    EXPECT_FLOAT_EQ(GoalsToolTip.target_width, static_cast<float>(widest + 20));
    EXPECT_FLOAT_EQ(GoalsToolTip.target_height,
                    static_cast<float>(lines * grfont_LineHeight(BRIEFING_FONT) + 10));

    // Off the goal the tip shrinks back.
    MoveMouse(0, 0);
    goals_Draw();
    // The target drops to 0 at once, while the width follows over several frames.
    EXPECT_EQ(GoalsToolTip.target_width, 0);
    EXPECT_LT(GoalsToolTip.width, widths.back());
}

TEST_F(TelcomPages, ANarrowDescriptionWrapsFortyFivePixelsShortOfItsWidth) {
    // Words added until the description is about 200 pixels wide.
    std::string text;
    // The measuring below uses the current font, so the briefing font is set before the first word
    // is measured.
    grtext_QueueFont(BRIEFING_FONT);
    // The next word is measured before it is added, so the text ends just under 200 pixels.
    while (grtext_TextWidth((text + " word").c_str()) < 200)
        text += text.empty() ? "word" : " word";
    int width = grtext_TextWidth(text.c_str());
    // The narrow rule is for descriptions under 301 pixels: 300 less 45 is 255, the limit in the
    // test above.
    ASSERT_LT(width, 301);
    Goals({{LGF_ENABLED, 0, 0, "Goal"}});
    LevelGoals.Goal(0)->SetBriefText(text.c_str());
    goals_BuildList();
    goals_Draw();
    MoveMouse(GoalEntries[0].box_left + 1, GoalEntries[0].box_top + 1);
    goals_Draw();
    int widest = 0, lines = 0;
    char one[1024];
    for (const char *p = GoalsToolTip.text; p; lines++) {
        p = grtext_NextLine(p, one);
        widest = std::max(widest, grtext_TextWidth(one));
    }
    EXPECT_GE(lines, 2);
    EXPECT_LE(widest, width - 45);
}

TEST_F(TelcomPages, WithoutTheArrowTheStatusWordBlinksInstead) {
    Goals({{LGF_ENABLED, 0, 0, "Find the exit"}});
    // Looks at the bytes for an alpha command followed by a level from 100 to 254. Full alpha,
    // 255, marks steady text and is left out, as are the levels below 100. The loop stops one byte
    // early because it reads a pair.
    auto blinkAlphas = [] {
        // The alpha commands of the queue other than full and the legend's.
        int n = 0;
        const uint8_t *q = grtext_QueueBytes();
        for (int i = 0; i + 1 < grtext_QueueLength(); i++)
            if (q[i] == GRTEXT_ALPHA && q[i + 1] >= 100 && q[i + 1] < 255) n++;
        return n;
    };
    struct Case {
        bool arrow;
        int blinkingWords;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case &c : cases) {
        // The pictures of the last case are dropped and the file is removed before loading, so the
        // arrow is there only when this case writes it. Removing a file that does not exist is no
        // error.
        goals_Reset();
        std::filesystem::remove(Dir + "/CurrObjectiveArrow.kgf");
        if (c.arrow) Picture("CurrObjectiveArrow.kgf", 8, 8);
        goals_LoadPictures();
        goals_BuildList();
        ASSERT_EQ(GoalEntryCount, 1);
        // The blink belongs to the current goal, which the one open goal here must be.
        ASSERT_TRUE(GoalEntries[0].current);
        grtext_ClearQueue();
        Rec.Clear();
        goals_Draw();
        // At 255 the blinking word could not be told from steady text, so the level must have left
        // full before the words are counted.
        EXPECT_LT(GoalsArrowLevel, 255);
        EXPECT_EQ(blinkAlphas(), c.blinkingWords) << c.arrow;
    }
    // The blink runs between 100 and 255 and back.
    float low = 255, high = 0;
    // 200 frames of 0.05 s are 10 seconds, long enough for the level to touch both ends. They are
    // hit exactly, so the level is clamped there.
    for (int i = 0; i < 200; i++) {
        goals_Draw();
        low = std::min(low, GoalsArrowLevel);
        high = std::max(high, GoalsArrowLevel);
    }
    EXPECT_FLOAT_EQ(low, 100);
    EXPECT_FLOAT_EQ(high, 255);
}

// The same screen runs without and then with the background picture, and the polygons recorded are
// compared. drawn is indexed by the flag: 0 without, 1 with.
TEST_F(TelcomPages, AMissingBackgroundOnlyLeavesTheBackgroundOut) {
    Goals({{LGF_ENABLED, 0, 0, "Find the exit"}});
    size_t drawn[2] = {};
    for (bool background : {false, true}) {
        std::filesystem::remove(Dir + "/TelcomGoalBkg.kgf");
        if (background) Picture("TelcomGoalBkg.kgf", 64, 64);
        telcom_ResetEffects();
        // The power page is made ready beforehand because the screen must end with it showing, as
        // checked below.
        telcom_BeginScreen(TELCOM_POWER_PAGE);
        telcom_EndScreen();
        Telcom.running = 0; // one frame
        Telcom.current_screen = TCSCREEN_GOALS;
        Rec.Clear();
        EXPECT_TRUE(telcom_GoalsScreen(&Telcom));
        drawn[background] = Rec.Polygons().size();
        // Everything the screen took is given back.
        EXPECT_EQ(GoalEntries, nullptr);
        EXPECT_EQ(GoalsArrow.chunks, nullptr);
        EXPECT_EQ(GoalsToolTip.picture.chunks, nullptr);
        EXPECT_EQ(TelcomPageShown, TELCOM_POWER_PAGE);
        EXPECT_EQ(telcom_ScreenCallback(), nullptr);
    }
    // Without the picture the frame still shows the rest of the page.
    EXPECT_GT(drawn[0], 0u);
    EXPECT_GT(drawn[1], drawn[0]);
}

} // namespace
