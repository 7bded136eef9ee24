/*
 * Exercises the global goal board, LevelGoals: which goals are current, how reported events finish
 * items and then goals, what is announced, where the limits lie and how the saved section is read
 * and written. Announcements are observed through the trace: the fixture routes each stage name
 * into Stages, and tests count the names. Sections pass through a real file in a test directory,
 * in either direction. The tests of cut and damaged sections also compare the heap in use before
 * and after a read, and switch the trace off first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "heapcount.h"
#include "mission/levelgoal.h"
#include "testdir.h"
#include "writers/goalwriter.h"

namespace fs = std::filesystem;
using h3writers::GoalDesc;
using h3writers::GoalItemDesc;

namespace {

// Kept outside the fixture because the trace sink is a lambda without captures, which cannot reach
// a member.
std::vector<std::string> Stages;

class LevelGoalBoard : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        mem_StartHeap();
        LevelGoals.ClearAll();
        Stages.clear();
        trace_Sink = [](const char *s) { Stages.push_back(s); };
        dir = TestDirectory("h3goal");
        fs::create_directories(dir);
    }
    // The sink is removed before the board is cleared, so nothing traced during the cleanup is
    // added to Stages.
    void TearDown() override {
        trace_Sink = nullptr;
        LevelGoals.ClearAll();
        fs::remove_all(dir);
    }
    static int Count(const char *stage) { return int(std::count(Stages.begin(), Stages.end(), stage)); }

    bool Read(const std::vector<uint8_t> &bytes) {
        std::string path = (dir / "goals.bin").string();
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before cfile_OpenFile opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        bool ok = LevelGoals.ReadFromFile(f);
        cfile_CloseFile(f);
        return ok;
    }
    std::vector<uint8_t> Written() {
        std::string path = (dir / "saved.bin").string();
        CFILE *f = cfile_OpenFile(path.c_str(), "wb");
        LevelGoals.WriteToSave(f);
        // The file is closed before it is read back; bytes still waiting in a buffer would
        // otherwise be absent from the result.
        cfile_CloseFile(f);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static int Add(int order, int importance = 0, uint32_t flags = LGF_ENABLED | LGF_COMP_DESTROY) {
        int g = LevelGoals.AddGoal(false);
        // The first argument of these accessors picks the action: 0 sets, 1 reads and, for flags,
        // 2 clears. Tests below read with (1, 0) and clear with (2, flags).
        LevelGoals.Goal(g)->StateFlags(0, flags);
        LevelGoals.Goal(g)->OrderNumber(0, order);
        LevelGoals.Goal(g)->Importance(0, importance);
        return g;
    }
};

TEST_F(LevelGoalBoard, LevelWithoutGoalsIsDoneOnItsFirstFrame) {
    LevelGoals.Tick();
    LevelGoals.Tick();
    // An empty board counts as finished. Two ticks give one event, and LGBF_ALL_DONE_SENT records
    // that it has been sent.
    EXPECT_EQ(Count("GoalBoard::Event297"), 1);
    EXPECT_TRUE(LevelGoals.LevelFlags(1, 0) & LGBF_ALL_DONE_SENT);
}

TEST_F(LevelGoalBoard, CurrentGoalsAreTheLowestOrderOfEachImportance) {
    // Goals a, b and c share importance 0, where order 2 beats 5, so a and b are current and c
    // waits. Goal d is alone at importance 2 and current whatever its order. The secondary goal s
    // goes to the other list.
    int a = Add(2), b = Add(2), c = Add(5), d = Add(1, 2), s = Add(0, 0, LGF_ENABLED | LGF_SECONDARY);
    Add(0, 0, 0); // not enabled
    ASSERT_EQ(LevelGoals.CollectCurrent(), 3);
    EXPECT_EQ(LevelGoals.CurrentAt(0), a);
    EXPECT_EQ(LevelGoals.CurrentAt(1), b);
    EXPECT_EQ(LevelGoals.CurrentAt(2), d);
    EXPECT_EQ(LevelGoals.CurrentAt(3), -1);
    ASSERT_EQ(LevelGoals.CollectCurrentOther(), 1);
    EXPECT_EQ(LevelGoals.CurrentOtherAt(0), s);
    LevelGoals.Goal(a)->StateFlags(0, LGF_COMPLETED);
    // A failed goal makes way just as a completed one does: with a and b both out, c has the
    // lowest order left at its importance and joins d.
    LevelGoals.Goal(b)->StateFlags(0, LGF_FAILED);
    ASSERT_EQ(LevelGoals.CollectCurrent(), 2);
    EXPECT_EQ(LevelGoals.CurrentAt(0), c);
    LevelGoals.Goal(c)->StateFlags(0, LGF_COMPLETED);
    LevelGoals.Goal(d)->StateFlags(0, LGF_COMPLETED);
    // With b failed and the secondary goal still open, the level counts as done all the same.
    LevelGoals.Tick();
    EXPECT_EQ(Count("GoalBoard::Event297"), 1);
}

TEST_F(LevelGoalBoard, GoalCompletesWhenItsLastItemIsReported) {
    int g = Add(0);
    GoalEntry *goal = LevelGoals.Goal(g);
    goal->AssignTitle("Smash the reactors");
    for (int32_t handle : {11, 12, 13}) {
        int item = goal->AddItem();
        // The null arguments leave the other fields of the item as they are, so its kind remains
        // the LIT_OBJECT that a new item starts with.
        goal->ItemAccess(item, 0, nullptr, &handle, nullptr);
    }
    LevelGoals.ReportEvent(LIT_OBJECT, LGF_COMP_DESTROY, 11);
    LevelGoals.ReportEvent(LIT_OBJECT, LGF_COMP_DESTROY, 11); // already done: nothing
    LevelGoals.ReportEvent(LIT_OBJECT, LGF_COMP_PLAYER, 12);  // another completion kind
    LevelGoals.ReportEvent(LIT_ROOM, LGF_COMP_DESTROY, 12);   // another item kind
    LevelGoals.ReportEvent(LIT_OBJECT, LGF_COMP_DESTROY, 12);
    EXPECT_FALSE(goal->StateFlags(1, 0) & LGF_COMPLETED);
    LevelGoals.ReportEvent(LIT_OBJECT, LGF_COMP_DESTROY, 13);
    EXPECT_TRUE(goal->StateFlags(1, 0) & LGF_COMPLETED);
    // One Event298 for each of the three items, none for the repeated or mismatched reports, and a
    // single Event296 for the goal as a whole.
    EXPECT_EQ(Count("GoalBoard::Event298"), 3);
    EXPECT_EQ(Count("GoalBoard::Event296"), 1);
    EXPECT_EQ(Count("GoalEntry::ShowCompleted"), 1);

    // A goal left to its scripts, or not enabled, hears nothing of the hooks.
    int scripted = Add(0, 0, LGF_ENABLED | LGF_COMP_SCRIPT);
    int hidden = Add(0, 0, LGF_COMP_TRIGGER);
    // Both goals get an item of the kind and value reported below, so just their flags can keep
    // them from completing.
    for (int k : {scripted, hidden}) {
        int32_t v = 4;
        uint8_t kind = LIT_TRIGGER;
        LevelGoals.Goal(k)->ItemAccess(LevelGoals.Goal(k)->AddItem(), 0, &kind, &v, nullptr);
    }
    LevelGoals.ReportEvent(LIT_TRIGGER, LGF_COMP_TRIGGER, 4);
    LevelGoals.ReportEvent(LIT_TRIGGER, LGF_COMP_SCRIPT, 4);
    EXPECT_FALSE(LevelGoals.Goal(scripted)->StateFlags(1, 0) & LGF_COMPLETED);
    EXPECT_FALSE(LevelGoals.Goal(hidden)->StateFlags(1, 0) & LGF_COMPLETED);
}

TEST_F(LevelGoalBoard, AnnouncementsFollowTheCompletedFlag) {
    int g = Add(0, 0, 0);
    GoalEntry *goal = LevelGoals.Goal(g);
    goal->AssignTitle("Quiet");
    goal->StateFlags(0, LGF_COMPLETED);
    EXPECT_EQ(Count("GoalBoard::Event296"), 1);
    EXPECT_EQ(Count("GoalEntry::ShowCompleted"), 0) << "not enabled: no message";
    // Clearing LGF_COMPLETED by itself arms the announcement again, so the next completion raises
    // the count to 2.
    goal->StateFlags(2, LGF_COMPLETED);
    goal->StateFlags(0, LGF_COMPLETED);
    EXPECT_EQ(Count("GoalBoard::Event296"), 2);
    goal->StateFlags(2, 0xFFFFFFFFu);
    goal->StateFlags(0, LGF_COMPLETED);
    EXPECT_EQ(Count("GoalBoard::Event296"), 2) << "clearing every flag does not make it announceable";
    goal->StateFlags(2, LGF_COMPLETED);
    goal->StateFlags(0, LGF_COMPLETED, true);
    EXPECT_EQ(Count("GoalBoard::Event296"), 2) << "no announcement asked";

    // Importance is held within 0 to 3, and the call returns the value actually stored.
    EXPECT_EQ(goal->Importance(0, 7), 3);
    EXPECT_EQ(goal->Importance(0, -2), 0);
}

TEST_F(LevelGoalBoard, BoardRefusesWhatDoesNotFit) {
    for (int i = 0; i < MAX_LEVEL_GOALS; i++)
        ASSERT_EQ(LevelGoals.AddGoal(true), i);
    EXPECT_EQ(LevelGoals.AddGoal(true), -1);
    EXPECT_EQ(LevelGoals.Goal(0)->StateFlags(1, 0), LGF_COMP_SCRIPT | LGF_ENABLED | LGF_TELCOM_SHOWN);
    EXPECT_EQ(LevelGoals.Goal(32), nullptr);
    EXPECT_EQ(LevelGoals.Goal(-1), nullptr);
    GoalEntry *goal = LevelGoals.Goal(3);
    for (int i = 0; i < MAX_GOAL_ITEMS; i++)
        ASSERT_EQ(goal->AddItem(), i);
    EXPECT_EQ(goal->AddItem(), -1);
    uint8_t kind = 0;
    // Index 11 is the last of the twelve items, and 12 is refused.
    EXPECT_TRUE(goal->ItemAccess(11, 1, &kind, nullptr, nullptr));
    EXPECT_EQ(kind, LIT_OBJECT);
    EXPECT_FALSE(goal->ItemAccess(12, 1, &kind, nullptr, nullptr));
    EXPECT_FALSE(goal->AssignTitle(nullptr));
    LevelGoals.Goal(5)->AssignTitle("Fifth");
    LevelGoals.Goal(6)->AssignTitle(std::string(300, 's').c_str());
    char small[4];
    // The result is the full length of the title, 5, although four bytes hold just three letters
    // and the terminator. A null buffer of size 0 therefore asks for the length alone.
    EXPECT_EQ(LevelGoals.Goal(5)->CopyTitle(small, sizeof small), 5);
    EXPECT_STREQ(small, "Fif");
    EXPECT_EQ(LevelGoals.Goal(6)->CopyTitle(nullptr, 0), 255);
    // The search ignores case. Removing goal 4 then moves the later goals down by one, so the
    // title found at 5 is found at 4, and indices held across a removal go stale.
    EXPECT_EQ(LevelGoals.FindByTitle("FIFTH"), 5);
    EXPECT_TRUE(LevelGoals.RemoveGoal(4));
    EXPECT_EQ(LevelGoals.FindByTitle("fifth"), 4);
    EXPECT_EQ(LevelGoals.EntryCount(), 31);
    EXPECT_FALSE(LevelGoals.RemoveGoal(31));
}

TEST_F(LevelGoalBoard, SectionRoundTripsAndOlderVersionsTakeDefaults) {
    GoalDesc a;
    a.flags = LGF_ENABLED | LGF_COMP_TRIGGER | LGF_COMPLETED;
    a.order = 3;
    a.importance = 2;
    a.title = "Find the exit";
    a.shortText = "Exit";
    a.description = "Fly out.";
    a.fourthText = "More.";
    a.items = {GoalItemDesc{3, 1, 1}, GoalItemDesc{3, 2, 0}};
    GoalDesc b;
    b.title = "Other";
    std::vector<uint8_t> v4 = h3writers::goal_Section({a, b}, 0x40, 4);
    ASSERT_TRUE(Read(v4));
    ASSERT_EQ(LevelGoals.EntryCount(), 2);
    GoalEntry *g = LevelGoals.Goal(0);
    EXPECT_EQ(g->announced, 1) << "a completed goal is not announced again";
    EXPECT_EQ(g->changed, 0);
    EXPECT_EQ(Count("GoalBoard::Event296"), 0);
    // The board writes back the very bytes it read, so a field added to the reader must be added
    // to the writer in the same place.
    EXPECT_EQ(Written(), v4);

    for (int version : {1, 2, 3}) {
        ASSERT_TRUE(Read(h3writers::goal_Section({a}, 0x40, version))) << version;
        // Each version adds fields: level flags from 2, the fourth text from 3 and importance from
        // 4. Importance 2 in the description thus reads as 0 here, and the fourth text "More." has
        // length 5 in version 3 alone.
        EXPECT_EQ(LevelGoals.Goal(0)->Importance(1, 0), 0) << version;
        EXPECT_EQ(LevelGoals.Goal(0)->CopyFourthText(nullptr, 0), version >= 3 ? 5 : 0) << version;
        EXPECT_EQ(LevelGoals.LevelFlags(1, 0), version >= 2 ? 0x40u : 0u) << version;
        EXPECT_EQ(LevelGoals.Goal(0)->ItemCount(), 2) << version;
    }

    // Goals beyond 32 and items beyond 12 are read and dropped; what follows them still reads.
    GoalDesc many = b;
    many.items.assign(15, GoalItemDesc{2, 7, 0});
    // Forty goals of fifteen items exceed both limits. The level flags stand after all the goals,
    // so reading 0x40 shows that the dropped data was stepped over exactly.
    ASSERT_TRUE(Read(h3writers::goal_Section(std::vector<GoalDesc>(40, many), 0x40)));
    EXPECT_EQ(LevelGoals.EntryCount(), 32);
    EXPECT_EQ(LevelGoals.Goal(31)->ItemCount(), 12);
    EXPECT_EQ(LevelGoals.LevelFlags(1, 0), 0x40u);

    // A text over its bound is cut.
    GoalDesc longTitle = b;
    longTitle.title = std::string(400, 't');
    ASSERT_TRUE(Read(h3writers::goal_Section({longTitle})));
    EXPECT_EQ(LevelGoals.Goal(0)->CopyTitle(nullptr, 0), 255);
}

TEST_F(LevelGoalBoard, DamagedSectionsLeaveNoGoals) {
    GoalDesc a;
    a.title = "Find the exit";
    a.description = std::string(100, 'd');
    a.items = {GoalItemDesc{3, 1, 0}};
    std::vector<uint8_t> good = h3writers::goal_Section({a, a, a});
    // A refused section leaves the heap as it found it: the goals it had begun and their texts go. (The
    // trace kept by the fixture would grow the heap.)
    trace_Sink = nullptr;
    // One good read comes first, so memory that a first read might take for good is already
    // counted when the comparisons begin.
    ASSERT_TRUE(Read(good));
    LevelGoals.ClearAll();
    for (size_t cut = 0; cut < good.size(); cut++) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + long(cut));
        // Measured once the bytes themselves are allocated, so the difference shows what Read
        // alone leaves behind.
        const size_t before = heap_BytesInUse();
        bool read = Read(bytes);
        EXPECT_EQ(heap_BytesInUse(), before) << cut;
        EXPECT_FALSE(read) << cut;
        EXPECT_EQ(LevelGoals.EntryCount(), 0) << cut;
    }
    rnd_Seed(56);
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> bytes = good;
        // The loop runs down to 0 inclusive, so each round overwrites one to six bytes; the same
        // position may be hit twice.
        for (int k = rnd_Next() % 6; k >= 0; k--)
            bytes[size_t(rnd_Next()) % bytes.size()] = uint8_t(rnd_Next());
        // A damaged section can still be accepted and leave goals on the board. They are cleared
        // before measuring, or freeing them in the next read would lower the count.
        LevelGoals.ClearAll();
        const size_t before = heap_BytesInUse();
        if (!Read(bytes)) {
            EXPECT_EQ(heap_BytesInUse(), before) << round;
            EXPECT_EQ(LevelGoals.EntryCount(), 0);
        } else {
            // Damage in a text or a flag can leave a readable section, so acceptance is no
            // failure; just the limits of the board must hold.
            ASSERT_LE(LevelGoals.EntryCount(), MAX_LEVEL_GOALS);
            for (int i = 0; i < LevelGoals.EntryCount(); i++)
                ASSERT_LE(LevelGoals.Goal(i)->ItemCount(), 12);
        }
    }
}

// A goal past the 32 the board holds is read into a scratch entry; a section cut anywhere in it gives that
// entry's texts back with the rest.
TEST_F(LevelGoalBoard, CutGoalPastTheBoardLeavesTheHeapAsFound) {
    GoalDesc g;
    g.title = "Title";
    g.shortText = "Short";
    g.description = std::string(300, 'd');
    g.fourthText = "Fourth";
    g.items = {GoalItemDesc{2, 7, 0}};
    std::vector<GoalDesc> goals(32, g);
    // Built for its size: a section of 32 goals shows where the 33rd begins in the longer one.
    std::vector<uint8_t> board = h3writers::goal_Section(goals);
    goals.push_back(g);
    std::vector<uint8_t> good = h3writers::goal_Section(goals);
    trace_Sink = nullptr;
    ASSERT_TRUE(Read(good));
    EXPECT_EQ(LevelGoals.EntryCount(), 32);
    // The 33rd goal starts where 32 goals end (less the level flags that close the section).
    for (size_t cut = board.size() - 4; cut < good.size() - 4; cut++) {
        // The cuts run from the first byte of the 33rd goal up to one byte before its end, with
        // four bytes of level flags taken off both sizes.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + long(cut));
        LevelGoals.ClearAll();
        const size_t before = heap_BytesInUse();
        bool read = Read(bytes);
        EXPECT_EQ(heap_BytesInUse(), before) << cut;
        EXPECT_FALSE(read) << cut;
    }
}

} // namespace
