/*
 * Checks the sheet, which keeps a list of gadget descriptions and turns them into real gadgets in
 * a window. A test calls Init, adds descriptions with the Put calls, and then BuildLive creates
 * the gadgets. The Put calls for values return pointers into the sheet's own storage: PullFromLive
 * copies the gadgets' state there and marks what changed, PushToLive copies it the other way and
 * clears the marks. DropLive removes the gadgets but keeps the descriptions, so the sheet can be
 * built again, while Free ends both.
 */
#include <cstring>

#include "core/ddio/input.h"
#include "frontend/newui/newuisheet.h"
#include "frontend/newui/newuiwindow.h"
#include "newuifixture.h"

namespace {

class NewuiSheets : public NewuiHarness {
  public:
    UIPanel Window;
    newuiSheet Sheet;

    void SetUp() override {
        NewuiHarness::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the window is built.
        if (HasFatalFailure()) return;
        Window.Build(0, 0, 640, 480, 0);
        Window.Display();
    }
    void TearDown() override {
        // The sheet's gadgets sit in the window, so they go first, and the base class comes last
        // because it frees the art.
        Sheet.Free();
        Window.Withdraw();
        Window.Dispose();
        NewuiHarness::TearDown();
    }
    // Takes the place of a description in the order of the Put calls, counted from 0; FindLive
    // takes the gadget's id instead.
    UIControl *Live(int i) { return Sheet.Desc(i).live; }
};

TEST_F(NewuiSheets, TheFlowMovesDownByHeightsAndGapsAndAlongARowTwoPixelsApart) {
    Sheet.Init(&Window, "Page", 16, 40, 50);
    Sheet.PutLabel("Gapped", 0, 0, 0, 10);
    Sheet.PutButton("One", 1);
    Sheet.PutLabel("Plain");
    Sheet.PutButton("Two", 2);
    // The offsets count from the origin (40, 50), so the label lands at (45, 150), and the last
    // argument lays the gadgets after it side by side.
    Sheet.PutLabel("Row", 5, 100, 1);
    Sheet.PutButton("A", 3);
    Sheet.PutButton("B", 4);
    Sheet.PutButton("C", 5);
    Sheet.BuildLive();
    ASSERT_TRUE(Sheet.Built());

    UIControl *gapped = Live(0), *one = Live(1), *plain = Live(2), *two = Live(3);
    ASSERT_TRUE(gapped && one && plain && two);
    EXPECT_EQ(gapped->X, 40);
    EXPECT_EQ(gapped->Y, 50);
    EXPECT_EQ(one->Y, 50 + gapped->H + 10) << "the extra gap lies below the label";
    EXPECT_EQ(plain->Y, 50) << "a label starts again at the origin plus its offsets";
    EXPECT_EQ(two->Y, 50 + plain->H);

    UIControl *row = Live(4), *a = Live(5), *b = Live(6), *c = Live(7);
    EXPECT_EQ(row->X, 45);
    EXPECT_EQ(row->Y, 150);
    for (UIControl *g : {a, b, c})
        EXPECT_EQ(g->Y, 150 + row->H) << "the row lies below its label";
    EXPECT_EQ(a->X, 45);
    // With buttons 64 wide, for example, the three would start at 45, 111 and 177.
    EXPECT_EQ(b->X, a->X + a->W + 2);
    EXPECT_EQ(c->X, b->X + b->W + 2);
    EXPECT_EQ(Sheet.FindLive(4), b);
    EXPECT_EQ(Sheet.FindLive(99), nullptr);
}

TEST_F(NewuiSheets, TwoRadioGroupsSplitByALabelKeepTheirOwnSelection) {
    Sheet.Init(&Window, nullptr, 16, 20, 20);
    // Starts a group and returns the storage for its selection, which is the place within the
    // group from 0 and not an id. Setting it to 1 before the build therefore selects "High".
    int32_t *first = Sheet.PutFirstOption("Low", 10);
    Sheet.PutOption("High", 11);
    Sheet.PutLabel("Second");
    int32_t *second = Sheet.PutFirstOption("Red", 20);
    Sheet.PutOption("Green", 21);
    Sheet.PutOption("Blue", 22);
    *first = 1;
    *second = 0;
    Sheet.BuildLive();
    auto *high = dynamic_cast<UIOptionButton *>(Sheet.FindLive(11));
    auto *blue = dynamic_cast<UIOptionButton *>(Sheet.FindLive(22));
    ASSERT_TRUE(high && blue);
    EXPECT_EQ(high->State, UI_BTN_PRESSED);
    EXPECT_EQ(dynamic_cast<UIOptionButton *>(Sheet.FindLive(20))->State, UI_BTN_PRESSED);

    MoveMouse(blue->X + 4, blue->Y + 4);
    EXPECT_EQ(ClickAt(blue->X + 4, blue->Y + 4), 22);
    // The click changed only the gadgets; the stored values follow with this call. Blue is the
    // third of its group, so 2 is stored although its id is 22.
    Sheet.PullFromLive();
    EXPECT_EQ(*second, 2);
    EXPECT_TRUE(Sheet.RadioChanged(second));
    EXPECT_EQ(*first, 1) << "the first group is not touched";
    EXPECT_FALSE(Sheet.RadioChanged(first));
    EXPECT_EQ(high->State, UI_BTN_PRESSED);

    *first = 0;
    // Both groups are written to the gadgets. The second still holds 2 from the pull, so Blue
    // stays pressed.
    Sheet.PushToLive();
    EXPECT_EQ(dynamic_cast<UIOptionButton *>(Sheet.FindLive(10))->State, UI_BTN_PRESSED);
    EXPECT_EQ(high->State, UI_BTN_NORMAL);
    EXPECT_EQ(blue->State, UI_BTN_PRESSED);
    EXPECT_FALSE(Sheet.RadioChanged(second)) << "pushing clears the changed flags";
}

TEST_F(NewuiSheets, PullingMarksChangedValuesAndPushingClearsThem) {
    Sheet.Init(&Window, nullptr, 16, 20, 20);
    uint8_t *check = Sheet.PutToggle("Sound", false, 30);
    uint8_t *other = Sheet.PutWideToggle("Music", true, 31);
    int16_t *slider = Sheet.PutSlider("Volume", 10, 4, nullptr, 32);
    Sheet.BuildLive();
    auto *box = dynamic_cast<UIToggleButton *>(Sheet.FindLive(30));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Live(0)->Flags & UIF_GROUP_FIRST);
    EXPECT_TRUE(Live(1)->Flags & UIF_GROUP_LAST) << "the last check box closes the group";
    EXPECT_TRUE(dynamic_cast<UIToggleButton *>(Sheet.FindLive(31))->Checked());

    // Changes the gadget behind the sheet's back, as a user would; *check stays 0 until the pull.
    box->MarkChecked(true);
    static_cast<newuiArtSlider *>(Sheet.FindLive(32))->SetPosition(7);
    Sheet.PullFromLive();
    EXPECT_EQ(*check, 1);
    EXPECT_TRUE(Sheet.ToggleChanged(check));
    EXPECT_FALSE(Sheet.ToggleChanged(other));
    EXPECT_EQ(*slider, 7);
    EXPECT_TRUE(Sheet.SliderChanged(slider));

    *slider = 50;
    // The slider has a maximum of 10, so the 50 is clamped on the way in, and the result is
    // written back to the storage.
    Sheet.PushToLive();
    EXPECT_FALSE(Sheet.ToggleChanged(check));
    EXPECT_FALSE(Sheet.SliderChanged(slider));
    EXPECT_EQ(*slider, 10) << "the value takes the slider's clamped position";

    Sheet.DropLive();
    EXPECT_FALSE(Sheet.Built());
    EXPECT_EQ(Window.FirstGadget, nullptr);
    EXPECT_EQ(*check, 1) << "dropping reads the values back";
}

TEST_F(NewuiSheets, TypingGoesIntoTheOnlyEditBoxAndTheSeventeenthDescriptionIsFatal) {
    Sheet.Init(&Window, nullptr, 16, 20, 20);
    Sheet.PutLabel("Name");
    char *name = Sheet.PutEntry("", 10);
    // The text is put into the sheet's storage before the build, so the edit box starts with it
    // and the typed letters are added at its end.
    std::strcpy(name, "ab");
    Sheet.BuildLive();
    Frame();
    TypeText("CD");
    Sheet.PullFromLive();
    EXPECT_STREQ(name, "abCD");

    // The label and the edit box are two descriptions already, so this adds 14 buttons and fills
    // the sheet to the 16 given to Init.
    for (int i = Sheet.Count(); i < 16; i++)
        Sheet.PutButton("More", i);
    try {
        // The missing title also checks that the message prints NULL instead of reading through
        // the null pointer.
        Sheet.PutButton(nullptr, 77);
        FAIL() << "a 17th description is fatal";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(
            std::string(e.what()).find("newuiSheet::AddGadget (ngadgets=16, id=77, type=3, title=NULL)"),
            std::string::npos)
            << e.what();
    }
}

TEST_F(NewuiSheets, ListsAndCombosOutliveTheirGadgetsUntilTheDescriptionsGo) {
    Sheet.Init(&Window, nullptr, 16, 20, 20);
    newuiArtList *list = Sheet.PutList(200, 100, 40, 0);
    newuiArtCombo *combo = Sheet.PutDropList(41, 0);
    // The list and the combo box exist as objects from their Put calls on, so they take texts
    // before any build.
    list->InsertText("alpha");
    combo->InsertText("one");
    EXPECT_EQ(Window.FirstGadget, nullptr) << "not in the window until built";
    char *live = Sheet.PutLiveLabel(16);
    std::strcpy(live, "42 kills");
    Sheet.BuildLive();
    EXPECT_EQ(list->X, 20);
    EXPECT_EQ(combo->Y, 20 + list->H + 2);
    Sheet.DropLive();
    // The pointers from before the drop are used again after this second build, so the sheet must
    // put the same objects back.
    Sheet.BuildLive();
    EXPECT_EQ(list->Count(), 1) << "the list keeps its texts over a rebuild";
    std::strcpy(live, "43 kills");
    Sheet.PushToLive();
    Frame();
    // TearDown calls Free once more, so a second call on an emptied sheet has to do no harm.
    Sheet.Free();
    EXPECT_EQ(Window.FirstGadget, nullptr);
}

} // namespace
