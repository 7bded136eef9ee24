/*
 * Drives the newui windows on the headless harness and checks their geometry, the answers they
 * give to input and the draw calls they record. A window is built, usually displayed, worked, then
 * withdrawn and disposed. Some tests step one Frame() at a time and read the id it answers, -1
 * when nothing was chosen. Tests that call RunModal or ProcessOptions queue their input in Script
 * first, because those calls run the loop themselves. Expected centres are worked out for a
 * 640x480 screen.
 */
#include <cstring>
#include <string>

#include "core/ddio/input.h"
#include "frontend/newui/newuiwindow.h"
#include "newuifixture.h"

namespace {

class NewuiWindows : public NewuiHarness {};

TEST_F(NewuiWindows, APictureWindowShowsItsPictureOrTheDarkBackground) {
    // The alpha is a global that the background picks up, so it is set ahead of Build and set to
    // 192 at the end for whatever runs next.
    newui_PictureAlpha = 200;
    newuiPictureWindow window;
    window.Build(0, 0, 640, 480, NEWUI_WIN_BORDER);
    ASSERT_NE(window.Background, nullptr);
    EXPECT_EQ(window.Background->FetchAlpha(), 200);
    EXPECT_EQ(window.Background->FetchColor(), 0x000000u);
    EXPECT_FALSE(window.HasPicture());
    WritePicture("menuback.kgf", 320, 240);
    window.SetBackground("menuback.kgf");
    EXPECT_TRUE(window.HasPicture());
    EXPECT_EQ(window.Background->ItemKind(), UI_ITEM_IMAGE);
    window.Display();
    Frame();
    EXPECT_GT(Rec.Count("DrawPolygon"), 0);
    window.SetBackground(nullptr);
    EXPECT_FALSE(window.HasPicture());
    // A missing file surfaces as std::runtime_error, so FAIL() is reached only when SetBackground
    // returns normally.
    try {
        window.SetBackground("absent.kgf");
        FAIL() << "a missing picture is fatal";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("Unable to load image absent.kgf for background."),
                  std::string::npos);
    }
    window.Withdraw();
    window.Dispose();
    EXPECT_FALSE(window.HasPicture());
    newui_PictureAlpha = 192;
}

TEST_F(NewuiWindows, ATabWithAPageIsChosenOnThePressOthersOnTheRelease) {
    UIPanel window;
    window.Build(0, 0, 640, 480, 0);
    window.Display();
    newuiOptionTab a, b, c;
    // The last argument is the previous tab and links both ways: building b with &a fills
    // a.NextTab, and building c with &b fills c.PrevTab.
    a.Build(&window, 100, "Video", 300, 60, true, nullptr);
    b.Build(&window, 101, "Done", 300, 90, false, &a);
    c.Build(&window, 102, "Sound", 300, 120, true, &b);
    EXPECT_EQ(a.W, 132);
    EXPECT_EQ(a.NextTab, &b);
    EXPECT_EQ(c.PrevTab, &b);
    Frame();

    // The window sits at (0, 0), so a tab's own X and Y serve as screen positions here.
    MoveMouse(c.X + 10, c.Y + 10);
    MouseDown();
    EXPECT_EQ(Frame(), 102) << "the page shows on the press";
    EXPECT_EQ(Frame(), -1) << "held, it is not chosen again";
    MouseUp();
    EXPECT_EQ(Frame(), -1);

    MoveMouse(b.X + 10, b.Y + 10);
    MouseDown();
    EXPECT_EQ(Frame(), -1) << "a tab without a page waits for the release";
    MouseUp();
    EXPECT_EQ(Frame(), 101);

    MoveMouse(a.X + 10, a.Y + 10);
    MouseDown();
    EXPECT_EQ(Frame(), 100);
    // The frame that sees the release is run with its answer dropped, so the button is up before
    // the arrow keys are tried.
    MouseUp();
    Frame();
    EXPECT_EQ(window.Focus, &a);
    // Down and Right both step to the next tab and Up steps back. With no next tab the focus stays
    // where it is.
    PressKey(KEY_DOWN);
    EXPECT_EQ(window.Focus, &b);
    PressKey(KEY_RIGHT);
    EXPECT_EQ(window.Focus, &c);
    PressKey(KEY_DOWN);
    EXPECT_EQ(window.Focus, &c) << "the last tab has no next";
    PressKey(KEY_UP);
    EXPECT_EQ(window.Focus, &b);
    window.Withdraw();
    window.Dispose();
}

TEST_F(NewuiWindows, AFramedWindowIsWholeTilesAtLeastFourEachWayAndCentred) {
    // Sizes round up to whole 32-pixel tiles, four at the least: 300 becomes 320 (ten tiles), 200
    // becomes 224 (seven), 129 becomes 160 (five), while 100 and 70 are both raised to 128.
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {{100, 70, 128, 128}, {300, 200, 320, 224}, {128, 129, 128, 160}};
    for (const Case &c : cases) {
        newuiFramedWindow window;
        // The position 5, 7 does not survive Build, which centres the window: a 320x224 one lands
        // at (160, 128).
        window.Build("Title", 5, 7, c.w, c.h, 0);
        EXPECT_EQ(window.W, c.wantW) << c.w;
        EXPECT_EQ(window.H, c.wantH) << c.h;
        EXPECT_EQ(window.X, (640 - c.wantW) / 2);
        EXPECT_EQ(window.Y, (480 - c.wantH) / 2);
        EXPECT_EQ(window.PageSheet()->OriginY, 50) << "a titled window's sheet starts below the title";
        window.Dispose();
    }
    newuiShortDialog dialog;
    // Height 0 is raised to the four-tile minimum of 128. The short style also starts its sheet at
    // 30 instead of the 50 of a titled window.
    dialog.Build(0, 0, 200, 0);
    EXPECT_EQ(dialog.H, 128);
    EXPECT_EQ(dialog.KindId(), UI_KIND_DIALOG_WINDOW);
    EXPECT_TRUE(dialog.Flags & NEWUI_WIN_SHORT);
    EXPECT_EQ(dialog.PageSheet()->OriginY, 30);
    dialog.Dispose();

    newuiFramedWindow longTitle;
    longTitle.Build(std::string(80, 'x').c_str(), 0, 0, 128, 128, 0);
    EXPECT_EQ(std::strlen(longTitle.Title()), 63u);
    longTitle.Dispose();
}

TEST_F(NewuiWindows, TheTitleBarSitsInTheMiddleOfTheTopRow) {
    const int P = NEWUI_FRAME_TOP, L = NEWUI_FRAME_TITLE_LEFT, C = NEWUI_FRAME_TITLE_CENTER,
              R = NEWUI_FRAME_TITLE_RIGHT;
    // The title piece is centred among the columns. The small one is four tiles long, so (6 - 4) /
    // 2 = 1 plain tile remains on either side; the medium one fills all six.
    struct Case {
        int flags;
        int want[6];
    } cases[] = {
        {0, {P, P, P, P, P, P}},
        {NEWUI_WIN_TITLE_SMALL, {P, L, C, C, R, P}},
        {NEWUI_WIN_TITLE_MEDIUM, {L, C, C, C, C, R}},
    };
    for (const Case &c : cases) {
        newuiFramedWindow window;
        window.Build(nullptr, 0, 0, 320, 128, c.flags);
        for (int a = 0; a < 6; a++)
            EXPECT_EQ(window.TitleTile(a, 6), c.want[a]) << std::hex << c.flags << " column " << a;
        window.Display();
        // Earlier draw calls are dropped so that the count covers this one frame alone.
        Rec.Clear();
        Frame();
        EXPECT_GT(Rec.Count("DrawPolygon"), 20) << "the frame is drawn from its tiles";
        window.Withdraw();
        window.Dispose();
    }
}

TEST_F(NewuiWindows, AFramedWindowRunsItsSheetAndCanBeRunAgain) {
    newuiFramedWindow window;
    window.Build("Options", 0, 0, 320, 256, NEWUI_WIN_TITLE_SMALL);
    newuiSheet *sheet = window.PageSheet();
    // The returned pointer addresses the toggle's value and doubles as the key for ToggleChanged,
    // so it is kept for the checks after the run.
    uint8_t *box = sheet->PutToggle("Sound", false, 5);
    sheet->PutButton("Done", UIID_OK);
    int opened = 0, closed = 0;
    // The callbacks are lambdas without captures and cannot see the locals, so the counters travel
    // through the user-data pointer. The struct has to outlive both runs.
    struct Counts {
        int *opened, *closed;
    } counts{&opened, &closed};
    window.SetUserData(&counts);
    window.SetOpenCallback([](newuiFramedWindow *, void *u) { (*static_cast<Counts *>(u)->opened)++; });
    window.SetCloseCallback([](newuiFramedWindow *, void *u) { (*static_cast<Counts *>(u)->closed)++; });
    window.Display();
    ScriptIdle();
    ScriptDo([&] {
        // The gadget is looked up when the step runs inside RunModal, not when it is queued. Its
        // position is relative to the window, hence the added window.X and window.Y.
        UIControl *g = sheet->FindLive(5);
        MoveMouse(window.X + g->X + 3, window.Y + g->Y + 3);
        QueueButton(true);
        QueueButton(false);
    });
    ScriptIdle();
    ScriptKey(KEY_ESC);
    EXPECT_EQ(window.RunModal(), 5) << "the check box is chosen";
    EXPECT_EQ(*box, 1);
    EXPECT_TRUE(sheet->ToggleChanged(box));
    // Steps left from the first run, such as an Escape it did not need, must not end the second
    // one.
    Script.clear();
    ScriptDo([&] {
        UIControl *g = sheet->FindLive(UIID_OK);
        MoveMouse(window.X + g->X + 3, window.Y + g->Y + 3);
        QueueButton(true);
        QueueButton(false);
    });
    EXPECT_EQ(window.RunModal(), UIID_OK);
    // Two runs give two calls of either callback: they belong to a run, not to Build or Dispose.
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(closed, 2);
    window.Withdraw();
    window.Dispose();
    EXPECT_EQ(window.FirstGadget, nullptr);
}

TEST_F(NewuiWindows, NoticeWindowsAnswerTheirKindsKeys) {
    // Escape takes the cancel answer where the kind has one; the box with only OK answers UIID_OK
    // to it.
    struct Case {
        int kind, key, want;
    } cases[] = {
        {MSGBOX_YESNO, KEY_Y, UIID_OK},       {MSGBOX_YESNO, KEY_N, UIID_CANCEL},
        {MSGBOX_YESNO, KEY_ESC, UIID_CANCEL}, {MSGBOX_OK, KEY_ESC, UIID_OK},
        {MSGBOX_OK, KEY_ENTER, UIID_OK},      {MSGBOX_OKCANCEL, KEY_ESC, UIID_CANCEL},
    };
    for (const Case &c : cases) {
        newuiNoticeWindow notice;
        notice.Build("Question", c.kind);
        EXPECT_EQ(notice.X, (640 - notice.W) / 2);
        ASSERT_NE(notice.Button(0), nullptr);
        EXPECT_EQ(notice.Button(0)->X, 242);
        EXPECT_EQ(notice.Button(0)->Y, 24);
        notice.PageSheet()->PutLabel("Really?");
        notice.Display();
        // Keys left by the case before would otherwise answer this box.
        Script.clear();
        ScriptIdle();
        ScriptKey(c.key);
        EXPECT_EQ(notice.RunModal(), c.want) << c.kind << " key " << c.key;
        notice.Withdraw();
        notice.Dispose();
    }
    newuiNoticeWindow choices;
    choices.Build("Pick", MSGBOX_CHOICES);
    EXPECT_EQ(choices.Button(0), nullptr);
    // The second argument is the button's slot and also what RunModal answers for it. The third
    // call names slot 1 again and so replaces "Second".
    choices.AddChoice("First", 0, 0);
    choices.AddChoice("Second", 1, KEY_C);
    choices.AddChoice("Again", 1, KEY_R);
    EXPECT_EQ(choices.Button(1)->Y, 36);
    choices.Display();
    Script.clear();
    ScriptIdle();
    ScriptKey(KEY_C);
    ScriptKey(KEY_R);
    EXPECT_EQ(choices.RunModal(), 1) << "the replaced button answers its own hotkey only";
    choices.Withdraw();
    choices.Dispose();
}

TEST_F(NewuiWindows, APanedMenuShowsAPageOnThePressAndIgnoresANinthOption) {
    newuiPanedMenu menu;
    menu.BuildMedium();
    EXPECT_EQ(menu.X, (640 - menu.W) / 2);
    newuiSheet *video = menu.AddSheetOption(10, "Video", 8);
    ASSERT_NE(video, nullptr);
    uint8_t *fast = video->PutToggle("Fast", false, 50);
    newuiSheet *sound = menu.AddSheetOption(11, "Sound", 8);
    sound->PutLabel("Volume");
    // Ids 12 to 17 fill the menu to its limit of eight; the next append gets nullptr and leaves
    // the count alone.
    for (int i = 2; i < 8; i++)
        menu.AddOption(10 + i, "Other");
    EXPECT_EQ(menu.OptionCount(), 8);
    EXPECT_EQ(menu.AppendOption(30, "Ninth", 4, true, 0), nullptr);
    EXPECT_EQ(menu.OptionCount(), 8);
    EXPECT_EQ(menu.Tab(1)->X, 314);
    EXPECT_EQ(menu.Tab(1)->Y, 60 + 27);
    menu.Display();

    // Option 10 is pending when the first pass starts, so its page is up while the script presses
    // the tab of option 11. That press only ends the pass with 11; the page changes when
    // ProcessOptions is called again, which is why ShownOption still reads 10 in between.
    menu.SetPendingOption(10);
    ScriptIdle();
    ScriptDo([&] {
        newuiOptionTab *tab = menu.Tab(1);
        MoveMouse(menu.X + tab->X + 5, menu.Y + tab->Y + 5);
        QueueButton(true);
        QueueButton(false);
    });
    EXPECT_EQ(menu.ProcessOptions(), 11) << "pressing the tab answers its id";
    EXPECT_EQ(menu.ShownOption(), 10);
    EXPECT_TRUE(video->Built());
    Script.clear();
    ScriptIdle();
    ScriptKey(KEY_ESC);
    menu.ProcessOptions();
    EXPECT_EQ(menu.ShownOption(), 11) << "the page shows at the next pass";
    EXPECT_FALSE(video->Built());
    EXPECT_TRUE(sound->Built());
    // The toggle's value stays readable after its page is taken down, because it does not live in
    // the gadget.
    EXPECT_EQ(*fast, 0);

    // The callback is read while the menu is still up and compared after Dispose, so taking the
    // menu down must leave it unchanged.
    UiFrameCallback before = newui_GetFrameCallback();
    menu.Withdraw();
    menu.Dispose();
    EXPECT_EQ(newui_GetFrameCallback(), before);

    newuiPanedMenu full;
    full.BuildFull();
    full.AddOption(1, "One");
    full.AddOption(2, "Two");
    // In the full layout the tabs run side by side, one tab width of 132 apart: 35, then 167.
    EXPECT_EQ(full.Tab(0)->X, 35);
    EXPECT_EQ(full.Tab(1)->X, 35 + 132);
    EXPECT_EQ(full.Tab(1)->Y, 415);
    full.Dispose();
}

} // namespace
