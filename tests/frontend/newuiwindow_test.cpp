#include "core/ddio/input.h"
#include "frontend/newui/newuiwindow.h"
#include "newuifixture.h"

namespace {

class NewuiWindows : public NewuiHarness {};

TEST_F(NewuiWindows, APictureWindowShowsItsPictureOrTheDarkBackground) {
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
    a.Build(&window, 100, "Video", 300, 60, true, nullptr);
    b.Build(&window, 101, "Done", 300, 90, false, &a);
    c.Build(&window, 102, "Sound", 300, 120, true, &b);
    EXPECT_EQ(a.W, 128);
    EXPECT_EQ(a.NextTab, &b);
    EXPECT_EQ(c.PrevTab, &b);
    Frame();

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
    MouseUp();
    Frame();
    EXPECT_EQ(window.Focus, &a);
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

} // namespace
