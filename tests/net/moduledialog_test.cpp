/*
 * Drives the gadget, popup and frame calls that modules use against a running toolkit, and checks
 * the answers at and past their limits. For each test a fixture brings up heap, clock, search
 * directory and stage in that order, opens one dialog, and takes it all down afterwards. Time
 * moves only when code sleeps, so the frame test measures just the waiting done by the calls
 * themselves. The busy popup and the suspended callback are state kept between calls, which is why
 * their test repeats each call and looks at the second effect too.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "dialogstage.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uiconsole.h"
#include "frontend/ui/uires.h"
#include "graphics/grtext/grfont.h"
#include "net/moduledialog.h"
#include "testdir.h"
#include "restore.h"

namespace {

// Microseconds that only sleeps move.
struct StillClock {
    // Static and not set back between tests, so a test can rely on differences in time but not on
    // the absolute value.
    static inline int64_t Now = 1000000;
    // Counts are in microseconds: a sleep of 5 ms adds 5 * 1000 = 5000, and the millisecond entry
    // divides by 1000 again.
    static inline const TimerSource Source = {
        [](int64_t *perSecond) {
            *perSecond = 1000000;
            return true;
        },
        [] { return Now; },
        [] { return static_cast<uint32_t>(Now / 1000); },
        [] { return uint32_t(1); },
        [](uint32_t ms) { Now += int64_t(ms) * 1000; },
    };
};

// Two empty functions that serve only as distinct pointers, so the callback test can tell which
// one came back.
void Frame() {}
void OtherFrame() {}

// The toolkit running on its art, with one dialog for the gadgets.
class ModuleDialogs : public ::testing::Test {
  protected:
    std::string dir;
    DialogStage stage;
    void *window = nullptr;
    void SetUp() override {
        mem_StartHeap();
        timer_SetSource(&StillClock::Source);
        timer_Reset();
        timer_Start(false);
        dir = MakeScratchDir("h3moddlg");
        ASSERT_FALSE(dir.empty());
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        ASSERT_TRUE(stage.Start(dir, true, true));
        moduledialog_Reset();
        window = multidll_ApiCreateDialog(0, 0, 320, 256, 0);
        ASSERT_NE(window, nullptr);
    }
    // Googletest runs this even after an ASSERT failed in SetUp, so the window may still be null
    // here. After the gadget test it has been disposed once already; deleting the object is left
    // to this method.
    void TearDown() override {
        multidll_ApiDisposeWindow(window);
        multidll_ApiDeleteObject(window);
        moduledialog_Reset();
        stage.Stop();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        timer_SetSource(nullptr);
        timer_Reset();
        mem_DestroyHeap();
    }
};

TEST_F(ModuleDialogs, GadgetsClampAndAnswerAsTheModulesExpect) {
    void *slider = multidll_ApiCreateSlider(window, 5, 10, 10, 0);
    multidll_ApiSetSliderSteps(slider, 6);
    EXPECT_EQ(multidll_ApiGetSliderRange(slider), 6);
    // Six steps give the positions 0 to 5: -5 is raised to 0, 6 and 99 drop to 5, and 3 passes
    // unchanged.
    const struct { int set, got; } positions[] = {{-5, 0}, {3, 3}, {6, 5}, {99, 5}};
    for (const auto &p : positions) {
        multidll_ApiSetSliderPos(slider, p.set);
        EXPECT_EQ(multidll_ApiGetSliderPos(slider), p.got) << p.set;
    }

    void *console = multidll_ApiCreateConsole(window, 6, 10, 40, 99, 30, 4, 0);
    ASSERT_NE(console, nullptr);
    // The console keeps each colour in the row as byte 1 and three channel bytes, a 0 channel as 1.
    const struct {
        // The first text is built with an explicit length of 6 because its colour code holds zero
        // bytes, at which a plain literal would be cut.
        std::string text;
        uint32_t colour;
        std::string row;
    } lines[] = {{std::string("\x01\xff\x00\x00Hi", 6), 0xFF0000, "\x01\xff\x01\x01Hi"},
                 {"Hi", 0x00E600, "\x01\x01\xe6\x01Hi"}};
    for (const auto &l : lines) {
        // A void pointer has to go back through the base type before the cast down to the concrete
        // class.
        auto *c = static_cast<UIConsole *>(static_cast<UIBase *>(console));
        // Read before the put, so that the checks look at the row the text lands in.
        int row = c->CurrentRow();
        multidll_ApiConsolePuts(console, l.text.c_str());
        EXPECT_EQ(std::string(c->Row(row)).substr(0, 6), l.row);
        // The second text has no colour code and comes out as 0x00E600, not in the red of the line
        // before it.
        EXPECT_EQ(c->RowColor(row), l.colour);
        multidll_ApiConsolePuts(console, "\n");
    }

    void *list = multidll_ApiCreateListBox(window, 7, 10, 100, 200, 60, 0);
    void *entry = multidll_ApiCreateTextItem("first", 0xFFFFFF, -1);
    multidll_ApiListAddItem(list, entry);
    EXPECT_STREQ(multidll_ApiListGetItemText(list, 0), "first");
    ASSERT_NE(multidll_ApiListGetItemText(list, 1), nullptr);
    EXPECT_STREQ(multidll_ApiListGetItemText(list, 1), "") << "past the end: empty, never null";
    EXPECT_STREQ(multidll_ApiListGetItemText(list, -1), "");

    void *box = multidll_ApiCreateCheckBox(window, 8, entry, 10, 170, 80, 16, 0);
    EXPECT_FALSE(multidll_ApiIsCheckBoxChecked(box));
    multidll_ApiSetCheckBox(box, 1);
    EXPECT_TRUE(multidll_ApiIsCheckBoxChecked(box));

    // Text items: kind -1 the toolkit's font, 2 "bbriefing.fnt", any other "briefing.fnt".
    Restore keepBriefing(BRIEFING_FONT);
    Restore keepBold(BBRIEFING_FONT);
    // Made-up font numbers, different from each other so that the item's font shows which of the
    // two was picked.
    BRIEFING_FONT = 7;
    BBRIEFING_FONT = 8;
    for (int kind : {0, 1, 2, 5}) {
        void *item = multidll_ApiCreateTextItem("x", 0x123456, kind);
        auto *text = static_cast<UITextItem *>(static_cast<UIResItem *>(item));
        EXPECT_EQ(text->Font(), kind == 2 ? 8 : 7) << kind;
        EXPECT_EQ(text->FetchColor(), 0x123456u);
        multidll_ApiSetItemText(item, "changed", 0x00FF00);
        EXPECT_STREQ(text->Text(), "changed");
        EXPECT_EQ(text->FetchColor(), 0x00FF00u);
        EXPECT_EQ(text->Font(), kind == 2 ? 8 : 7) << "the font stays";
        multidll_ApiDeleteObject(item);
    }

    int x = -1, y = -1, w = -1;
    // The height pointer is null: a caller may leave out a value it does not need.
    multidll_ApiGetGadgetRect(list, &x, &y, &w, nullptr);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 100);
    EXPECT_GT(w, 0);
    multidll_ApiDisposeWindow(window);
    for (void *object : {slider, console, list, box})
        multidll_ApiDeleteObject(object);
    // Both the list and the check box were given this item, so it is deleted after them.
    multidll_ApiDeleteObject(entry);
    multidll_ApiDeleteObject(nullptr);
}

TEST_F(ModuleDialogs, TheBusyPopupIsBuiltOnceAndTheFrameCallbackSavedOnce) {
    EXPECT_EQ(multidll_HideBusyPopup(), 0) << "nothing shown";
    int open = ui_OpenPanelCount();
    multidll_ShowBusyPopup("Looking...", 1);
    // A second show while the popup is up must not open another panel: the count stays at open +
    // 1, and a single hide brings it back to open.
    multidll_ShowBusyPopup("Again", 0);
    EXPECT_TRUE(multidll_BusyPopupShown());
    EXPECT_EQ(ui_OpenPanelCount(), open + 1);
    EXPECT_EQ(multidll_HideBusyPopup(), 1);
    EXPECT_EQ(ui_OpenPanelCount(), open);
    EXPECT_EQ(multidll_HideBusyPopup(), 0);

    UiFrameCallback saved = newui_GetFrameCallback();
    newui_SetFrameCallback(Frame);
    multidll_ApiSuspendFrameCallback(0);
    EXPECT_EQ(newui_GetFrameCallback(), nullptr);
    newui_SetFrameCallback(OtherFrame);
    // Suspended already, so this call must not replace the saved Frame with OtherFrame; the resume
    // below would otherwise bring back the wrong callback.
    multidll_ApiSuspendFrameCallback(0);
    multidll_ApiSuspendFrameCallback(1);
    EXPECT_EQ(newui_GetFrameCallback(), Frame) << "the first one saved comes back";
    newui_SetFrameCallback(OtherFrame);
    // Nothing is saved any more, so a second resume leaves the current callback alone.
    multidll_ApiSuspendFrameCallback(1);
    EXPECT_EQ(newui_GetFrameCallback(), OtherFrame) << "restored once only";
    newui_SetFrameCallback(saved);
}

TEST_F(ModuleDialogs, ModuleFramesComeAtMostThirtyASecond) {
    multidll_ApiOpenWindow(window);
    float start = timer_Seconds();
    EXPECT_EQ(multidll_ApiDoUiFrame(), -1);
    EXPECT_EQ(multidll_ApiDoUiFrame(), -1);
    // The clock stands still except for sleeps, so this difference is the time the two calls
    // slept. The 1e-4 allows for float rounding in the subtraction.
    EXPECT_GE(timer_Seconds() - start, 0.033f - 1e-4f);
    multidll_ApiCloseWindow(window);
}

} // namespace
