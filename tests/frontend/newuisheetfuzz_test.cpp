// A seeded random drive of keys, mouse moves, clicks, holds and wheel steps
// through a framed window whose sheet holds one gadget of every kind, each
// modal run ended by whatever the input chose: nothing may break or leak, and
// the values read back stay in range with the texts whole.
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "core/ddio/input.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uilist.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "newuifixture.h"

namespace {

class NewuiSheetFuzz : public NewuiHarness {
  protected:
    void TearDown() override {
        UiCloseRequest = false;
        NewuiHarness::TearDown();
    }
};

TEST_F(NewuiSheetFuzz, RandomInputThroughEveryGadgetKindOfASheet) {
    BitmapHandle picture = bitmap_Create(16, 16, 0);
    ASSERT_GT(picture, 0);
    newuiFramedWindow window;
    window.Build("Every gadget", 0, 0, 608, 448, NEWUI_WIN_TITLE_MEDIUM);
    newuiSheet *sheet = window.PageSheet();
    // The first column: labels, buttons, checks and radios.
    sheet->PutLabel("A label", 0, 0, 0, 4);
    sheet->PutPrintfLabel("%d of %s", 3, "printf");
    sheet->PutButton("Button", 20);
    uint8_t *check = sheet->PutToggle("Check", true);
    int32_t *radio = sheet->PutFirstOption("One");
    sheet->PutOption("Two");
    sheet->PutOption("Three");
    sheet->PutWideButton("Wide button", 21);
    uint8_t *wideCheck = sheet->PutWideToggle("Wide check", false);
    int32_t *wideRadio = sheet->PutFirstWideOption("Wide one");
    sheet->PutWideOption("Wide two");
    sheet->PutBitmap(picture);
    // The second column: the slider, the three edit boxes and the live label.
    sheet->PutLabel("Values", 200, 0);
    newuiSliderUnits units{{0}, {100}, NEWUI_UNITS_PERCENT};
    int16_t *slider = sheet->PutSlider("Slider", 20, 5, &units);
    struct Entry {
        char *text;
        int max;
    } entries[] = {{sheet->PutEntry("Edit", 12, 0, 30, 0, true), 12},
                   {sheet->PutEntry("Masked", 8, 0, 31, UIF_EDIT_MASKED), 8},
                   {sheet->PutEntry("Digits", 5, 0, 32, UIF_EDIT_DIGITS), 5}};
    std::snprintf(entries[0].text, 13, "start");
    char *live = sheet->PutLiveLabel(24);
    std::snprintf(live, 24, "live text");
    sheet->PutHotLabel("hot text one", 150, 20, 22, true);
    sheet->PutHotLabel("hot text two", 150, 20, 23, true);
    // The third column, a row of a label and buttons, then the list and the combo
    // box.
    sheet->PutLabel("Row", 380, 0, 1);
    sheet->PutButton("R", 24);
    sheet->PutLabel(nullptr, 380, 30);
    newuiArtList *list = sheet->PutList(180, 140, 25, UIF_LIST_FOLLOW);
    char name[16];
    for (int i = 0; i < 30; i++) {
        std::snprintf(name, sizeof name, "entry %d", i * 7 % 30);
        list->InsertText(name);
    }
    newuiArtCombo *combo = sheet->PutDropList(26);
    for (const char *t : {"low", "medium", "high"})
        combo->InsertText(t);
    std::vector<int> kinds;
    for (int i = 0; i < sheet->Count(); i++)
        kinds.push_back(sheet->Desc(i).kind);
    for (int kind = NEWUI_GK_LABEL; kind <= NEWUI_GK_LIVE_LABEL; kind++)
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << "kind " << kind;

    const int keys[] = {KEY_TAB,
                        KEY_TAB | KeyModShift,
                        KEY_UP,
                        KEY_DOWN,
                        KEY_LEFT,
                        KEY_RIGHT,
                        KEY_SPACEBAR,
                        KEY_ENTER,
                        KEY_ESC,
                        KEY_PAGEUP,
                        KEY_PAGEDOWN,
                        KEY_DELETE,
                        KEY_BACKSPACE,
                        KEY_1,
                        KEY_R,
                        ddio_AsciiToKey('a'),
                        ddio_AsciiToKey('7'),
                        ddio_AsciiToKey(' ')};
    // Each frame takes a mouse action and up to three keys, and now and then a jump of the clock (held
    // buttons repeat, the hot texts pulse, double clicks time out).
    std::mt19937 rng(79);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    bool held = false;
    int inputs = 0;
    for (int frame = 0; frame < 1500; frame++) {
        int mouse = pick(6);
        int x = pick(640), y = pick(480), wait = pick(4) == 0 ? pick(700) : 0;
        std::vector<int> taps;
        for (int n = pick(4); n > 0; n--)
            taps.push_back(keys[pick(static_cast<int>(std::size(keys)))]);
        inputs += 1 + static_cast<int>(taps.size()) + (wait > 0);
        ScriptDo([mouse, x, y, wait, taps, &held] {
            switch (mouse) {
            case 0:
                MoveMouse(x, y);
                break;
            case 1:
            case 2:
                MoveMouse(x, y);
                QueueButton(true);
                QueueButton(false);
                break;
            case 3:
                // A hold, or its end: held buttons repeat and lists drag.
                MoveMouse(x, y);
                QueueButton(!held);
                held = !held;
                break;
            case 4:
                // A wheel step up or down.
                QueueButton(true, 4 + (x & 1));
                QueueButton(false, 4 + (x & 1));
                break;
            default:
                break;
            }
            for (int key : taps)
                Tap(key);
            Advance(static_cast<uint32_t>(wait));
        });
    }
    ASSERT_GT(inputs, 2000);
    ScriptDo([this, &held] {
        if (held) QueueButton(false);
        held = false;
    });
    // The end of the script ends the window at once rather than after the idle frames.
    ScriptDo([] { UiCloseRequest = true; });

    // The drawing goes nowhere: the toolkit's paint code runs every frame, but recording thousands of
    // frames would take most of the run.
    renderer_Reset();
    window.Display();
    int runs = 0;
    for (;;) {
        int result = window.RunModal();
        runs++;
        // The values read back after every run stay in their ranges and the texts
        // within their lengths.
        ASSERT_TRUE(*check <= 1 && *wideCheck <= 1);
        ASSERT_TRUE(*radio >= 0 && *radio < 3) << *radio;
        ASSERT_TRUE(*wideRadio >= 0 && *wideRadio < 2) << *wideRadio;
        ASSERT_TRUE(*slider >= 0 && *slider <= 20) << *slider;
        for (const Entry &e : entries)
            ASSERT_LE(static_cast<int>(std::strlen(e.text)), e.max) << e.text;
        ASSERT_TRUE(list->ChosenPosition() >= -1 && list->ChosenPosition() < list->Count());
        ASSERT_TRUE(combo->ChosenPosition() >= 0 && combo->ChosenPosition() < combo->Count());
        if (result == UIID_QUIT) break;
    }
    EXPECT_TRUE(Script.empty()) << "only the script's end closes the window";
    EXPECT_GT(runs, 1) << "the input chose something";
    window.Withdraw();
    window.Dispose();
    bitmap_Release(picture);
}

} // namespace
