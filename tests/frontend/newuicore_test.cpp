/*
 * Checks the shared front-end services: the art table, the use-counted bitmap cache, chunked
 * images, the modal loop, the wait strip and the ready-made boxes. A box or modal loop does not
 * return until it has a result, so a test queues its keys and callbacks in the script first and
 * then makes the call. Several results hang on global flags such as UiCloseRequest and
 * AppQuitRequested, which a test sets and must put back before it goes on. The cache tests also
 * count entries in use, so they rely on earlier uses having been released.
 */
#include <filesystem>
#include <string>

#include "core/app/appshell.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uisystem.h"
#include "game/gameshell.h"
#include "newuifixture.h"
#include "restore.h"

namespace {

class NewuiCore : public NewuiHarness {};

// The sliders are chunked, and so is every piece the renderers could not take as one texture (a square of
// 32, 64 or 128 pixels): the tiled edit box's and stretch button's pieces.
TEST_F(NewuiCore, TheArtTableHoldsEveryPlaceAndTheSlidersAndOddSizesChunked) {
    for (int i = 0; i < NEWUI_ART_PLACES; i++) {
        const newuiArtPlace &p = newuiArtTable[i];
        // Place 9 is a gap in the table. It is sorted out first, because the later branches expect
        // a loaded piece.
        if (i == 9) {
            EXPECT_EQ(p.handle, NEWUI_ART_UNSET);
        } else if (i == NEWUI_ART_SLIDER || i == NEWUI_ART_SLIDERBAR) {
            EXPECT_EQ(p.handle, NEWUI_ART_CHUNKED) << i;
        } else if (p.handle == NEWUI_ART_CHUNKED) {
            // A chunked piece is right only when one texture could not hold it: 64 by 32 passes
            // here, 64 by 64 fails.
            EXPECT_FALSE(p.chunked.width == p.chunked.height &&
                         (p.chunked.width == 32 || p.chunked.width == 64 || p.chunked.width == 128))
                << i;
        } else {
            // An assertion, not an expectation, because the next line asks for the size of this
            // handle.
            ASSERT_GT(p.handle, 0) << i;
            EXPECT_EQ(bitmap_Width(p.handle, 0), bitmap_Height(p.handle, 0)) << i;
        }
    }
    // The loop accepts an ordinary place in either form, so these pieces are pinned by number as
    // chunked.
    for (int piece : {15, 16, 17, 27, 30, 33})
        EXPECT_EQ(newuiArtTable[piece].handle, NEWUI_ART_CHUNKED) << piece;
    EXPECT_EQ(newuiArtTable[NEWUI_ART_SLIDERBAR].chunked.width, 128);
    // A second load frees the first: the handles come back the same and nothing leaks (ASan, the heap).
    newui_LoadArt();
    EXPECT_GT(newuiArtTable[0].handle, 0);
}

TEST_F(NewuiCore, SquarePicturesOfTileSizeAreCachedWholeOthersChunked) {
    struct Case {
        const char *name;
        int w, h;
        // Whole or chunked turns on shape and size together: 64 by 64 stays whole, 64 by 32 is not
        // square, and 256 by 256 is square but above the 128 limit.
        bool chunked;
    } cases[] = {{"sq64.kgf", 64, 64, false}, {"wide.kgf", 64, 32, true}, {"big.kgf", 256, 256, true}};
    for (const Case &c : cases) {
        WritePicture(c.name, c.w, c.h);
        UIImageItem *item = newui_LoadBitmap(c.name);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->IsChunked(), c.chunked) << c.name;
        EXPECT_EQ(item->PixelWidth(), c.w) << c.name;
        EXPECT_EQ(item->PixelHeight(), c.h) << c.name;
        EXPECT_EQ(item->FetchAlpha(), 255);
        newui_ReleaseBitmap(item);
    }
}

TEST_F(NewuiCore, UseCountsShareOneEntryAndAFullCacheGivesNone) {
    WritePicture("shared.kgf", 64, 64);
    UIImageItem *a = newui_LoadBitmap("shared.kgf");
    // No file was written under this spelling, so the load succeeds only if the cache finds the
    // entry without regard to case.
    UIImageItem *b = newui_LoadBitmap("SHARED.KGF");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Bitmap(), b->Bitmap());
    // The scan keeps the last entry in use, which is the right one only while shared.kgf is the
    // sole file in the cache.
    int entry = -1;
    for (int i = 0; i < NEWUI_CACHE_ENTRIES; i++)
        if (newui_BitmapCache.Entries[i].uses) entry = i;
    ASSERT_GE(entry, 0);
    EXPECT_EQ(newui_BitmapCache.Entries[entry].uses, 2);
    // The handle is copied out because both items are released before the last check on its width.
    BitmapHandle h = a->Bitmap();
    newui_ReleaseBitmap(a);
    EXPECT_EQ(newui_BitmapCache.Entries[entry].uses, 1);
    EXPECT_GT(bitmap_Width(h, 0), 0) << "the bitmap stays while one item holds it";
    newui_ReleaseBitmap(b);
    EXPECT_EQ(newui_BitmapCache.Entries[entry].uses, 0);
    EXPECT_EQ(newui_BitmapCache.Entries[entry].name, nullptr);
    EXPECT_EQ(bitmap_Width(h, 0), -1) << "released with its last use";

    // An item of no entry is left alone.
    UIImageItem stranger;
    // This handle belongs to no entry any more, so the release must find nothing to count down.
    // The item is on the stack, so it must not be deleted either.
    stranger.SetBitmap(h);
    newui_ReleaseBitmap(&stranger);

    // Different names force a separate entry for each load. With the shared file released above,
    // this fills the cache exactly.
    UIImageItem *held[NEWUI_CACHE_ENTRIES];
    for (int i = 0; i < NEWUI_CACHE_ENTRIES; i++) {
        std::string name = "p" + std::to_string(i) + ".kgf";
        WritePicture(name.c_str(), 32, 32);
        held[i] = newui_LoadBitmap(name.c_str());
        ASSERT_NE(held[i], nullptr) << i;
    }
    WritePicture("onemore.kgf", 32, 32);
    // The file exists, so the null comes from the lack of a free entry. Unlike a missing file, a
    // full cache is not fatal.
    EXPECT_EQ(newui_LoadBitmap("onemore.kgf"), nullptr);
    UIImageItem *again = newui_LoadBitmap("p3.kgf");
    ASSERT_NE(again, nullptr) << "a file already held still gives an item";
    // This gives back only the second use of p3.kgf. The use in held[3] remains for the loop
    // below.
    newui_ReleaseBitmap(again);
    for (UIImageItem *item : held)
        newui_ReleaseBitmap(item);
}

TEST_F(NewuiCore, PreloadingTakesOneUseOfEachCommonFileOnce) {
    newui_PreloadArt();
    // The repeated call must add no uses. If it counted again, SmallButton.kgf would stand at 4
    // instead of 2.
    newui_PreloadArt();
    int smallUses = 0, used = 0;
    for (const newuiCacheEntry &e : newui_BitmapCache.Entries) {
        // An entry without uses has a null name, which strcasecmp must not be given.
        if (!e.uses) continue;
        used++;
        if (!strcasecmp(e.name, "SmallButton.kgf")) smallUses = e.uses;
    }
    EXPECT_EQ(used, NEWUI_PRELOADED - 1) << "SmallButton.kgf is named twice";
    EXPECT_EQ(smallUses, 2);
    // One unload has to undo both uses of SmallButton.kgf, not just one use per entry.
    newui_UnloadPreloadedArt();
    for (const newuiCacheEntry &e : newui_BitmapCache.Entries)
        EXPECT_EQ(e.uses, 0);
}

TEST_F(NewuiCore, ChunkedImagesLoadOrComeBackEmpty) {
    WritePicture("picture.kgf", 200, 100);
    newuiChunkedImage image;
    ASSERT_TRUE(newui_LoadChunkedImage("picture.kgf", &image));
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 100);
    Rec.Clear();
    newui_DrawChunkedImage(&image, 5, 6, 0.5f);
    newui_FreeChunkedImage(&image);
    EXPECT_EQ(image.chunked.chunks, nullptr);
    // The image from the good load is used again, to show that a failed load leaves it with no
    // width and no chunks.
    EXPECT_FALSE(newui_LoadChunkedImage("absent.kgf", &image));
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.chunked.chunks, nullptr);
}

TEST_F(NewuiCore, CenterPairSplitsAroundTheMiddle) {
    int a = 0, b = 0;
    // The pair takes 100 + 10 + 60 = 170, so it runs from 150 - 85 = 65 to 235. The second piece
    // starts at 235 - 60 = 175, which is also 65 + 100 + 10.
    newui_CenterPair(300, 100, 10, 60, &a, &b);
    EXPECT_EQ(a, 150 - 85);
    EXPECT_EQ(b, 150 + 85 - 60);
}

TEST_F(NewuiCore, AMissingFrameArtFileIsFatalWithItsPlace) {
    std::filesystem::remove(Dir + "/tbCenter.kgf");
    // The statement runs in a child process, so clearing the fatal hook and exiting with code 1 do
    // not touch the other tests.
    EXPECT_EXIT(
        {
            err_SetFatalHook(nullptr);
            newui_LoadArt();
        },
        ::testing::ExitedWithCode(1), "Unable to load new user interface bitmap #16\\.");
}

TEST_F(NewuiCore, AMissingCachedFileIsFatalWithItsName) {
    // The fatal hook is not cleared here, so the error arrives as an exception that the test can
    // catch.
    EXPECT_THROW(newui_LoadBitmap("nothere.kgf"), std::runtime_error);
}

// A window whose button a test presses.
struct OneButton {
    UIPanel window;
    UIPushButton button;
    UITextItem text{"Go"};
    OneButton() {
        window.Build(0, 0, 200, 100, 0);
        // The id 77 is what the modal loop returns when this button is pressed.
        button.Build(&window, 77, &text, 10, 10, 60, 20, 0);
        window.Display();
    }
    ~OneButton() {
        // The destructor body runs before the members are destroyed, so the window is taken down
        // while its button and text still exist.
        window.Withdraw();
        window.Dispose();
    }
};

int Frames = 0;
// The frame number at which CountFrame asks for the close. Frames is raised before the comparison,
// so 0 matches no frame and means no request.
int RequestAt = 0;
void CountFrame() {
    if (++Frames == RequestAt) UiCloseRequest = true;
}

TEST_F(NewuiCore, TheModalLoopRunsUntilAResultAndAnEndOfLevelRequestEndsItWithMinusTwo) {
    OneButton w;
    Frames = 0;
    RequestAt = 3;
    newui_SetFrameCallback(CountFrame);
    EXPECT_EQ(newui_ModalLoop(), UIID_QUIT);
    EXPECT_EQ(Frames, 3) << "the frame after the request gives -2 without running the callback";
    // The modal loop leaves the close request set, so a single step and a paint end the same way,
    // and the frame count stays at 3.
    EXPECT_EQ(newui_StepFrame(), UIID_QUIT);
    EXPECT_EQ(newui_PaintFrame(), UIID_QUIT);
    EXPECT_EQ(Frames, 3);
    // The request must be cleared by hand, or the next loop would end before it reached the
    // scripted Enter.
    UiCloseRequest = false;
    RequestAt = 0;

    // A press of the button's Enter ends the loop with its id.
    w.window.SetFocusGadget(&w.button);
    ScriptIdle(2);
    ScriptKey(KEY_ENTER);
    EXPECT_EQ(newui_ModalLoop(), 77);
    EXPECT_EQ(newui_LastResult(), 77);
    EXPECT_FALSE(ui_CursorShown());

    // The guide-bot's break ends one loop and is gone.
    UiBreakFlag = true;
    EXPECT_EQ(newui_ModalLoop(), UIID_QUIT);
    EXPECT_FALSE(UiBreakFlag);
    newui_SetFrameCallback(nullptr);
}

TEST_F(NewuiCore, TheWaitStripsBandGrowsATenthAStepAndStartsAgain) {
    Restore keepMode(ScreenMode);
    ScreenMode = SM_MENU;
    // Gives the width of the last red fill, or -1 when nothing red was drawn.
    auto redWidth = [&]() -> float {
        // The last fill drawn after the red colour was set.
        bool red = false;
        float width = -1;
        for (const RecordedCall &c : Rec.Calls) {
            // A later colour change switches the flag off again, so fills in other colours are not
            // measured.
            if (c.op == "SetSolidColor") red = c.args[0] == 0xFF0000;
            if (c.op == "DrawPolygon" && red && !c.points.empty()) width = c.points[1].sx - c.points[0].sx;
        }
        return width;
    };
    int w = ScreenWidth;
    // The step wraps after ten: call 10 fills the whole width, call 11 is back at 0 with no red
    // fill, and call 12 draws a tenth. On a screen 640 wide, step 3 gives 192.
    for (int step = 0; step <= 12; step++) {
        // Dropping the earlier calls keeps the previous step's band from being measured when this
        // one draws none.
        Rec.Clear();
        newui_WaitStrip(true, "Working");
        int expect = step % 11;
        EXPECT_EQ(newui_WaitStripStep(), expect);
        if (expect == 0)
            EXPECT_EQ(redWidth(), -1) << step;
        else
            EXPECT_NEAR(redWidth(), w * expect * 0.1f, 1.0f) << step;
    }
    newui_WaitStrip(false, nullptr);
    EXPECT_FALSE(newui_WaitStripShown());
    ScreenMode = SM_GAME;
    newui_WaitStrip(true, nullptr);
    EXPECT_FALSE(newui_WaitStripShown()) << "only over the menu screen";
}

TEST_F(NewuiCore, TheBoxesAnswerTheirButtonsHotkeysAndTexts) {
    // A message box of each kind, with the texts shown as they are.
    struct Message {
        int kind, key;
        bool want;
    } messages[] = {{MSGBOX_OK, KEY_ENTER, true},
                    {MSGBOX_OKCANCEL, KEY_ESC, false},
                    {MSGBOX_YESNO, KEY_Y, true},
                    {MSGBOX_YESNO, KEY_N, false}};
    for (const Message &m : messages) {
        std::string shown;
        // Leftover events from the box before would otherwise answer this one.
        Script.clear();
        DialogStage::AnswerNotice(m.key, &shown);
        // The percent signs must come through untouched, which shows that the text is not used as
        // a format string.
        EXPECT_EQ(newui_ShowMessage("Title", "100% %s %n", m.kind), m.want) << m.kind << " " << m.key;
        EXPECT_EQ(shown, "100% %s %n");
        EXPECT_EQ(ui_OpenPanelCount(), 0) << "the box is gone";
    }

    // Three choices: the second one's hotkey answers its index.
    const char *texts[] = {"Leave", "Stay", "Cancel"};
    // The third choice has no hotkey, so the test further down reaches it by focus and Enter.
    const int hotkeys[] = {KEY_1, KEY_P, 0};
    Script.clear();
    DialogStage::AnswerNotice(KEY_P);
    EXPECT_EQ(newui_AskChoice("Quit", "Really?", 3, texts, hotkeys), 1);
    Script.clear();
    // Enter presses whichever button has the focus, so moving it to index 2 makes the answer 2.
    // The null at index 3 shows that no extra button was made.
    DialogStage::AnswerNoticeAfter(KEY_ENTER, [](newuiNoticeWindow *n) {
        ASSERT_NE(n->Button(2), nullptr);
        EXPECT_EQ(n->Button(3), nullptr);
        n->SetFocusGadget(n->Button(2));
    });
    EXPECT_EQ(newui_AskChoice("Quit", "Really?", 3, texts, hotkeys), 2);
    Script.clear();
    ScriptIdle(2);
    ScriptDo([] { UiCloseRequest = true; });
    EXPECT_EQ(newui_AskChoice("Quit", "Really?", 3, texts, hotkeys), UIID_QUIT);
    UiCloseRequest = false;

    // A text box: typed text is taken; Esc in the field, or Cancel, leaves the buffer as it was.
    char buffer[9] = "old";
    Script.clear();
    DialogStage::AnswerNotice(KEY_ESC);
    EXPECT_FALSE(newui_AskText("Name?", buffer, 8, true));
    EXPECT_STREQ(buffer, "old");
    Script.clear();
    DialogStage::AnswerNoticeAfter(KEY_ENTER, [](newuiNoticeWindow *n) {
        UIEdit *field = DialogStage::TextField(n);
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field->Text(), "old") << "the box starts with the caller's text";
        EXPECT_EQ(DialogStage::NoticeText(n), "Name?");
        field->AssignText("a much longer name");
    });
    EXPECT_TRUE(newui_AskText("Name?", buffer, 8, true));
    EXPECT_STREQ(buffer, "a much l") << "cut to the maximum length";

    // Typed keys reach the field at once: a player names a pilot without clicking into the box first.
    Script.clear();
    // Two backspaces turn "a much l" into the six characters "a much". That leaves room for two of
    // the three typed letters, so the last one is dropped.
    DialogStage::Key(KEY_BACKSPACE);
    DialogStage::Key(KEY_BACKSPACE);
    DialogStage::Text("Ada");
    DialogStage::Key(KEY_ENTER);
    EXPECT_TRUE(newui_AskText("Name?", buffer, 8, true));
    // The sample UI font has capitals only, so typed letters come in as capitals.
    EXPECT_STREQ(buffer, "a muchAD") << "typing stops at the maximum length";
}

TEST_F(NewuiCore, TheProgramsQuitClosesEveryBoxAtOnce) {
    // A closed window or SIGTERM sets the quit; a box then must not wait for a player who has gone.
    AppQuitRequested = true;
    char buffer[4] = "abc";
    EXPECT_FALSE(newui_ShowMessage("Title", "Gone", MSGBOX_YESNO));
    EXPECT_FALSE(newui_AskText("Name?", buffer, 3, true));
    EXPECT_STREQ(buffer, "abc");
    AppQuitRequested = false;
}

TEST_F(NewuiCore, ThePopupNoteStaysUpUntilClosedAndNoBoxWaitsWithoutAUi) {
    newui_PopupNote(true, "Entering the TelCom");
    EXPECT_TRUE(newui_PopupNoteShown());
    EXPECT_EQ(ui_OpenPanelCount(), 1);
    // A second note must not open another panel, since the single close below has to leave none.
    newui_PopupNote(true, "Again");
    EXPECT_EQ(ui_OpenPanelCount(), 1) << "one note at a time";
    newui_PopupNote(false, nullptr);
    EXPECT_FALSE(newui_PopupNoteShown());
    EXPECT_EQ(ui_OpenPanelCount(), 0);

    // Without a UI no key could ever answer a box, so the calls below must return their refusal at
    // once and leave the buffer alone.
    ui_Shutdown();
    char buffer[4] = "abc";
    EXPECT_FALSE(newui_ShowMessage("Title", "Nobody sees this", MSGBOX_OK));
    EXPECT_FALSE(newui_AskText("Name?", buffer, 3, true));
    EXPECT_EQ(newui_AskChoice("Quit", "Really?", 0, nullptr, nullptr), UIID_QUIT);
    EXPECT_STREQ(buffer, "abc");
}

} // namespace
