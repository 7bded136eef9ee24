// The TelCom's effect table, page lists, focus, hit test and lookups.
#include "telcomfixture.h"

namespace {

using TelcomEffectTable = TelcomHarness;

// The slots are taken in rising order from an empty table, so each allocation must return its own
// loop count. The pages given, i % 19, vary to show that one table serves them all.
TEST_F(TelcomEffectTable, TheTableHolds256AndReusesTheLowestFreeIndex) {
    for (int i = 0; i < MAX_TELCOM_EFFECTS; i++)
        ASSERT_EQ(telcom_AllocEffect(EFX_FILL, 0, i % 19, TELCOM_NO_ID, false), i);
    // A full table answers -1 for a bare allocation and false for a text, so callers must check
    // both.
    EXPECT_EQ(telcom_AllocEffect(EFX_FILL, 0, 0, TELCOM_NO_ID, false), -1);
    TelComTextDesc text{};
    EXPECT_FALSE(telcom_AddTextEffect(&text, "full", 0, 0, TELCOM_NO_ID));
    // 77 is freed before 12, yet 12 is handed out first, so slots are not reused in the order they
    // were freed.
    telcom_FreeEffect(77);
    telcom_FreeEffect(12);
    EXPECT_EQ(telcom_AllocEffect(EFX_FILL, 1, 3, 5, false), 12);
    EXPECT_EQ(telcom_AllocEffect(EFX_FILL, 1, 3, 5, false), 77);
}

// A button goes behind the effects that are not buttons, whatever the order of creation. Created
// as button, text, picture, second, fill, the list reads text, picture, fill, button, second: each
// group keeps its own order.
TEST_F(TelcomEffectTable, ButtonsFollowTheOtherEffectsInBothDirections) {
    Picture("button.kgf", 40, 20);
    int button = Button(0, 10, 10);
    int text = Text(0, "words");
    TelComBitmapDesc bitmap{};
    ASSERT_TRUE(telcom_AddBitmapEffect(&bitmap, 0, 0, TELCOM_NO_ID));
    // Nothing has been freed yet, so the highest index on the page is the bitmap just added.
    int picture = LastCreated(0);
    int second = Button(0, 100, 10);
    int fill = telcom_AllocEffect(EFX_FILL, 0, 0, TELCOM_NO_ID, false);
    EXPECT_EQ(PageList(0), (std::vector<int>{text, picture, fill, button, second}));
    // The backward walk follows prev from the tail and inserts in front, so it equals the forward
    // list only when the prev links mirror the next links.
    EXPECT_EQ(PageListBackwards(0), PageList(0));
    telcom_FreeEffect(text);
    EXPECT_EQ(PageList(0), (std::vector<int>{picture, fill, button, second}));
    EXPECT_EQ(PageListBackwards(0), PageList(0));
    EXPECT_EQ(telcom_FreeScreenEffects(0), 0);
    // -1 is the empty head and also the end mark at which the list walks stop.
    EXPECT_EQ(TelcomPageHeads[0], -1);
}

// All three effects are tab stops, as Button asks for one by default. The first created holds the
// focus and later ones do not take it.
TEST_F(TelcomEffectTable, TheFirstTabStopTakesTheFocusAndFreeingItPassesItOn) {
    Picture("button.kgf", 40, 20);
    int first = Button(0, 0, 0);
    int second = Button(0, 50, 0);
    int third = Text(0, "tab stop", TDF_TAB_STOP);
    EXPECT_TRUE(TelcomEffects[first].focus);
    EXPECT_FALSE(TelcomEffects[second].focus);
    EXPECT_FALSE(TelcomEffects[third].focus);
    telcom_FreeEffect(first);
    // The text now leads the list: it is the first tab stop left.
    EXPECT_TRUE(TelcomEffects[third].focus);
    EXPECT_FALSE(TelcomEffects[second].focus);
    EXPECT_TRUE(TelcomPageFocus[0]);
    // Focus passed on by a free posts no event, unlike the explicit telcom_FocusEffect below.
    EXPECT_TRUE(Events(third).empty());

    // Focusing posts lost and gained, and a click for a button that activates on focus.
    TelcomEffects[second].flags = TC_BUTF_FOCUS_ACTIVATE;
    EXPECT_TRUE(telcom_FocusEffect(second));
    EXPECT_EQ(Events(third), (std::vector<int>{TEVT_FOCUS_LOST}));
    EXPECT_EQ(Events(second), (std::vector<int>{TEVT_FOCUS_GAINED, TEVT_CLICK_PRESS}));
    // A fill is no tab stop, and slot 200 is not in use. Both are refused.
    int plain = telcom_AllocEffect(EFX_FILL, 0, 0, TELCOM_NO_ID, false);
    EXPECT_FALSE(telcom_FocusEffect(plain));
    EXPECT_FALSE(telcom_FocusEffect(200));
    EXPECT_EQ(telcom_CountTabStops(0), 1);
}

// A plain text may be empty but not null, while the typed and fading kinds need at least one
// character. Scroll and the unknown style 9 create nothing. Kind, alpha and flags are compared
// only for the cases that create an effect.
TEST_F(TelcomEffectTable, TextsNeedAStyleThatDrawsAndTextForTheAnimatedKinds) {
    struct Case {
        const char *what;
        const char *text;
        int style, fade;
        bool created;
        int kind;
        float alpha;
    } cases[] = {
        {"scroll", "text", TC_TEXT_SCROLL, 0, false, 0, 0},
        {"empty plain", "", TC_TEXT_NONE, 0, true, EFX_TEXT, 255},
        {"missing plain", nullptr, TC_TEXT_NONE, 0, false, 0, 0},
        {"empty fading", "", TC_TEXT_FADE, TC_FADE_IN, false, 0, 0},
        {"empty typed", "", TC_TEXT_FLASH, 0, false, 0, 0},
        {"typed", "abc", TC_TEXT_FLASH, 0, true, EFX_TYPED_TEXT, 255},
        {"fade in", "abc", TC_TEXT_FADE, TC_FADE_IN, true, EFX_FADE_TEXT, 0.01f},
        {"fade out", "abc", TC_TEXT_FADE, TC_FADE_OUT, true, EFX_FADE_TEXT, 255},
        {"unknown style", "abc", 9, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The page is emptied for each case, so that Text, which looks for the highest index on
        // the page, cannot return an effect of an earlier one.
        telcom_FreeScreenEffects(1);
        int effect = Text(1, c.text, 0, c.style, c.fade);
        ASSERT_EQ(effect >= 0, c.created);
        if (!c.created) continue;
        EXPECT_EQ(TelcomEffects[effect].kind, c.kind);
        // A fade in starts just above zero, at 0.01, and the other created kinds start at 255.
        EXPECT_FLOAT_EQ(TelcomEffects[effect].alpha, c.alpha);
        EXPECT_EQ(TelcomEffects[effect].flags, c.fade);
    }
    // The stored text is wrapped to the box.
    TelComTextDesc narrow{};
    // Left and top stay 0 from the initializer, which makes the box 30 pixels wide and 100 high.
    narrow.flags = TDF_BOX;
    narrow.right = 30;
    narrow.bottom = 100;
    ASSERT_TRUE(telcom_AddTextEffect(&narrow, "one two three four", 0, 2, TELCOM_NO_ID));
    EXPECT_NE(strchr(TelcomEffects[PageList(2)[0]].text, '\n'), nullptr);
}

TEST_F(TelcomEffectTable, ButtonsAreHitOnTheirEdgesAndFoundById) {
    Picture("button.kgf", 40, 20);
    // This fill has no id and comes before the button, for the lookup by TELCOM_NO_ID at the end.
    int code = telcom_AllocEffect(EFX_FILL, 0, 4, TELCOM_NO_ID, false);
    int button = Button(4, 100, 50, "button.kgf", false, 7);
    EXPECT_EQ(TelcomEffects[button].width, 40);
    struct {
        // The far edges belong to the button: 100 + 40 = 140 and 50 + 20 = 70 still hit, 141 and
        // 71 miss.
        int x, y, hit;
    } points[] = {{100, 50, button}, {140, 70, button}, {141, 50, -1}, {100, 71, -1}, {99, 60, -1}};
    for (auto p : points)
        EXPECT_EQ(telcom_ButtonAt(p.x, p.y, 4), p.hit) << p.x << "," << p.y;
    // The glitch moves the hit box with the picture.
    TelcomFrame.glitch_x = 5;
    // With a glitch of 5 the box runs from 105 to 145, so 141 now hits and 100 no longer does.
    EXPECT_EQ(telcom_ButtonAt(141, 50, 4), button);
    EXPECT_EQ(telcom_ButtonAt(100, 50, 4), -1);
    TelcomFrame.glitch_x = 0;
    // Without its picture a button is under the mouse only at its position.
    int missing = Button(5, 10, 10, "nothere.kgf");
    EXPECT_EQ(TelcomEffects[missing].width, 0);
    EXPECT_EQ(telcom_ButtonAt(10, 10, 5), missing);
    EXPECT_EQ(telcom_ButtonAt(11, 10, 5), -1);

    // TELCOM_NO_ID is matched like other ids, so it finds the fill and passes over the button,
    // whose id is 7.
    EXPECT_EQ(telcom_FindEffectById(TELCOM_NO_ID, 4), code);
    EXPECT_EQ(telcom_FindEffectById(7, 4), button);
    EXPECT_EQ(telcom_FindEffectById(8, 4), -1);
    EXPECT_EQ(telcom_FindEffectById(7, 25), -1);
}

// Events 0 to 6 are posted without a read between them. The oldest five stay, in order, and 5 and
// 6 are lost.
TEST_F(TelcomEffectTable, FiveUnreadEventsAreKeptAndMoreDropped) {
    int effect = telcom_AllocEffect(EFX_SOUND, 0, 0, TELCOM_NO_ID, false);
    for (int e = 0; e < 7; e++)
        telcom_PostEffectEvent(effect, e, e, -e);
    EXPECT_EQ(Events(effect), (std::vector<int>{0, 1, 2, 3, 4}));
    // The per cent sign comes in through an argument, so it is not taken as a format of its own.
    EXPECT_STREQ(telcom_FormatText("%s", "100% sure"), "100% sure");
}

TEST_F(TelcomEffectTable, BriefingFileNamesMustBeBare) {
    Picture("plain.kgf", 8, 8);
    TelComBitmapDesc bitmap{};
    snprintf(bitmap.file, sizeof bitmap.file, "../plain.kgf");
    ASSERT_TRUE(telcom_AddBitmapEffect(&bitmap, 0, 0, TELCOM_NO_ID));
    // A name with a path still creates the effect, but without a picture. The same file loads
    // below under its bare name.
    EXPECT_EQ(TelcomEffects[PageList(0)[0]].bmp.chunked.chunks, nullptr);
    snprintf(bitmap.file, sizeof bitmap.file, "plain.kgf");
    ASSERT_TRUE(telcom_AddBitmapEffect(&bitmap, 0, 1, TELCOM_NO_ID));
    EXPECT_NE(TelcomEffects[PageList(1)[0]].bmp.chunked.chunks, nullptr);
    bitmap.type = 5;
    EXPECT_FALSE(telcom_AddBitmapEffect(&bitmap, 0, 1, TELCOM_NO_ID));
}

} // namespace
