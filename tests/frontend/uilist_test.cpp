// The list box, the console and the edit box.
#include <cstring>
#include <vector>

#include "frontend/ui/uiconsole.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uilist.h"
#include "uiharness.h"

namespace {

// Adds a displayed 400 by 300 window at 0, 0 to the harness, so positions given to Build are also
// the screen positions to click.
class UiText : public UiHarness {
  protected:
    UIPanel Window;
    void SetUp() override {
        UiHarness::SetUp();
        Window.Build(0, 0, 400, 300, 0);
        Window.Display();
    }
    // Undoes SetUp in reverse: the window must go while the UI system still runs, since
    // UiHarness::TearDown shuts it down.
    void TearDown() override {
        Window.Withdraw();
        Window.Dispose();
        UiHarness::TearDown();
    }
};

TEST_F(UiText, ListArraysGrowByTwentyAndDeletesRenumber) {
    UIChoiceList list;
    list.Build(&Window, 1, 0, 0, 200, 200, UIF_LIST_UNSORTED);
    // The list hands back the very pointers it was given, so the vector gets its full size first;
    // growing later would move the items.
    std::vector<UITextItem> items(25, UITextItem("X"));
    for (int i = 0; i < 20; i++)
        list.InsertEntry(&items[i]);
    EXPECT_EQ(list.Capacity(), 20);
    list.InsertEntry(&items[20]);
    EXPECT_EQ(list.Capacity(), 40);
    // Deleting entry 3 of 21 moves every later entry down by one: the choice follows its item from
    // 10 to 9, and entry 3 is now the former items[4].
    list.ChooseIndex(10);
    list.DeleteEntry(&items[3]);
    EXPECT_EQ(list.Count(), 20);
    EXPECT_EQ(list.ChosenPosition(), 9);
    EXPECT_EQ(list.EntryItem(3), &items[4]);
    EXPECT_EQ(list.ChosenIndex(), 9);
    EXPECT_EQ(list.EntryItem(20), nullptr);
    list.ClearEntries();
    // An emptied list still reports index 0, so only the null item tells that there is no entry.
    EXPECT_EQ(list.ChosenIndex(), 0);
    EXPECT_EQ(list.EntryItem(0), nullptr);
}

TEST_F(UiText, ListsSortIgnoringCaseUnlessAskedAndEqualTextsGoFirst) {
    // In the first case the three spellings of alpha compare equal, and each goes in front of the
    // earlier ones, which gives 3, 2, 1. With case matched, capitals sort before small letters:
    // Alpha, Zed, apple, beta.
    struct Case {
        int flags;
        std::vector<const char *> in;
        std::vector<int> order; // insertion indices in display order
    } cases[] = {
        {0, {"beta", "Alpha", "alpha", "ALPHA"}, {3, 2, 1, 0}},
        {UIF_LIST_MATCH_CASE, {"beta", "Alpha", "apple", "Zed"}, {1, 3, 2, 0}},
        {UIF_LIST_UNSORTED, {"b", "a", "c"}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        UIChoiceList list;
        list.Build(&Window, 1, 0, 0, 200, 200, c.flags);
        std::vector<UITextItem> items;
        items.reserve(c.in.size());
        for (const char *t : c.in)
            items.emplace_back(t);
        for (UITextItem &i : items)
            list.InsertEntry(&i);
        for (size_t p = 0; p < c.order.size(); p++)
            EXPECT_EQ(list.ItemAt(static_cast<int>(p)), &items[static_cast<size_t>(c.order[p])])
                << c.flags << " at " << p;
        list.Dispose();
    }
}

TEST_F(UiText, TwoQuickClicksChooseOnceAndAThirdIsNoDoubleClick) {
    UIChoiceList list;
    list.Build(&Window, 6, 10, 10, 200, 200, 0);
    UITextItem a("ONE"), b("TWO");
    list.InsertEntry(&a);
    list.InsertEntry(&b);
    Frame();
    // The list's top at 10, a margin of 4, one whole row of text height plus 2, then 2 pixels into
    // the second row, which holds TWO.
    int row = 10 + 4 + (b.PixelHeight() + 2) + 2;
    EXPECT_EQ(ClickAt(60, row), -1);
    EXPECT_EQ(list.ChosenIndex(), 1);
    Advance(300);
    // About 300 ms later and only 2 and 1 pixels away, this makes a double click and returns the
    // list's id. It also uses up the pair, so the next click, though quick and on the same spot,
    // starts afresh.
    EXPECT_EQ(ClickAt(62, row + 1), 6);
    Advance(100);
    EXPECT_EQ(ClickAt(62, row + 1), -1);
    // Slow or far apart, clicks are single.
    Advance(700);
    EXPECT_EQ(ClickAt(62, row), -1);
    Advance(100);
    // Quick enough this time, but 8 pixels from the last click, so it stays single.
    EXPECT_EQ(ClickAt(70, row), -1);
    list.Dispose();
}

TEST_F(UiText, TheDownArrowShowsWhenOnlyTheLastEntryStaysUndrawn) {
    UITextItem probe("X");
    int entry = probe.PixelHeight() + 2, arrow = probe.PixelHeight();
    UIChoiceList list;
    // Room for exactly two entries above the down arrow's row.
    list.Build(&Window, 2, 0, 0, 200, 7 + 2 * entry + arrow, 0);
    UITextItem items[3] = {UITextItem("A"), UITextItem("B"), UITextItem("C")};
    for (UITextItem &i : items)
        list.InsertEntry(&i);
    Frame();
    // Three entries with room for two: a single entry left undrawn is enough to bring up the
    // arrow.
    EXPECT_EQ(list.DrawnCount(), 2);
    EXPECT_TRUE(list.DownArrowDrawn());
    EXPECT_FALSE(list.UpArrowDrawn());
    // The arrow scrolls the last entry into view.
    int arrowRow = 7 + 2 * entry + arrow - 4 - arrow + 1;
    // The sum above comes to 4 + 2 * entry, just below the two drawn rows, and the click lands one
    // pixel lower. The further frame draws the scrolled list before its arrows are checked.
    ClickAt(5, arrowRow + 1);
    Frame();
    EXPECT_EQ(list.FirstVisible(), 1);
    EXPECT_TRUE(list.UpArrowDrawn());
    EXPECT_FALSE(list.DownArrowDrawn());
    list.Dispose();
}

TEST_F(UiText, DigitBoxesTakeDigitsAndNumbers) {
    UIEdit edit;
    edit.Build(&Window, 3, 10, 10, 200, 20, UIF_EDIT_DIGITS);
    Frame();
    // Letters are dropped without ending the entry, so no frame returns the box's id.
    EXPECT_EQ(TypeText("1A2B"), -1);
    EXPECT_STREQ(edit.Text(), "12");
    // Assigned text is read as a number rather than filtered: it stops at the first letter, gives
    // 0 without digits, keeps a minus sign and is held to the largest 32-bit int.
    const char *cases[][2] = {{"12ab", "12"}, {"ab", "0"}, {"-7", "-7"}, {"99999999999", "2147483647"}};
    for (auto &c : cases) {
        edit.AssignText(c[0]);
        EXPECT_STREQ(edit.Text(), c[1]) << c[0];
        EXPECT_EQ(edit.CursorAt(), static_cast<int>(std::strlen(c[1])));
    }
    edit.Dispose();
}

TEST_F(UiText, AFullBoxFinishesOnItsLastCharacterAndAShorterOneCutsTheCursor) {
    UIEdit edit;
    edit.Build(&Window, 4, 10, 10, 200, 20, UIF_EDIT_FINISH_WHEN_FULL);
    edit.SetMaxLength(3);
    Frame();
    EXPECT_EQ(TypeText("AB"), -1);
    EXPECT_TRUE(edit.Active());
    // The third character fills the box, which returns its id and stops typing without Enter.
    EXPECT_EQ(TypeText("C"), 4);
    EXPECT_FALSE(edit.Active());
    EXPECT_STREQ(edit.Text(), "ABC");
    // Room for two characters and the closing zero, so ABC is cut to AB.
    char out[3];
    edit.ReadText(out, sizeof out);
    EXPECT_STREQ(out, "AB");
    edit.SetMaxLength(10);
    edit.AssignText("ABCDEFG");
    // The cursor stood at 7 after the seven letters and must come back to 2 with the text, or the
    // Backspace below would work past its end.
    edit.SetMaxLength(2);
    EXPECT_STREQ(edit.Text(), "AB");
    EXPECT_EQ(edit.CursorAt(), 2);
    EXPECT_EQ(PressKey(KEY_BACKSPACE), -1);
    EXPECT_STREQ(edit.Text(), "A");
    edit.Dispose();
}

TEST_F(UiText, OnlyOneEditBoxOfTheUiTakesTyping) {
    UIPanel other;
    other.Build(0, 0, 100, 100, 0);
    UIEdit a, b, c;
    a.Build(&Window, 1, 0, 0, 100, 20, 0);
    b.Build(&Window, 2, 0, 30, 100, 20, 0);
    c.Build(&other, 3, 0, 0, 100, 20, 0);
    a.StartEntry();
    b.StartEntry();
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(UI.activeEdit, &b);
    // Ending a box that is not typing leaves the one that is.
    a.EndEntry();
    EXPECT_EQ(UI.activeEdit, &b);
    EXPECT_TRUE(Window.EditActive);
    // The typing box is one for the whole UI, while EditActive belongs to each window: starting c
    // in the other window must clear the flag of the first.
    c.StartEntry();
    EXPECT_FALSE(b.Active());
    EXPECT_FALSE(Window.EditActive);
    EXPECT_TRUE(other.EditActive);
    // Disposing of the window that holds the typing box must also clear UI.activeEdit, which would
    // otherwise keep pointing at c, a local of this test.
    other.Dispose();
    EXPECT_EQ(UI.activeEdit, nullptr);
}

TEST_F(UiText, ConsoleRowsHoldTheirColourWithoutZeroBytesAndScroll) {
    UIConsole con;
    con.Build(&Window, 5, 0, 0, Font, 20, 3, 0);
    con.AppendText(0x0000FF, "AB");
    const char *row = con.Row(0);
    // A colour is stored in the text as a 1 followed by red, green and blue. A zero part is
    // written as 1, so that it does not end the string, and RowColor still gives back 0x0000FF.
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(static_cast<uint8_t>(row[1]), 1);
    EXPECT_EQ(static_cast<uint8_t>(row[2]), 1);
    EXPECT_EQ(static_cast<uint8_t>(row[3]), 255);
    EXPECT_STREQ(row + 4, "AB");
    EXPECT_EQ(con.RowColor(0), 0x0000FFu);
    con.AppendText(0xFF0000, "\nC\nD\nE");
    // Four rows into three: the first went up and out.
    EXPECT_STREQ(con.Row(2) + 0, "E");
    // The row's text is a bare \"E\" with no colour bytes in front, yet its colour is known, so a
    // row's bytes alone do not always tell its colour.
    EXPECT_EQ(con.RowColor(2), 0xFF0000u);
    EXPECT_EQ(con.CurrentRow(), 2);
    con.Dispose();
}

} // namespace
