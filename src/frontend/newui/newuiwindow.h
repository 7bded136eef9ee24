// The dialog toolkit's windows: the framed window drawn from 32-pixel tiles with its dialog forms, the
// picture window behind full-screen menus, the notice window behind the message boxes and the paned menu
// whose option tabs switch between pages of gadgets. Each fills its gadgets from sheets.
#pragma once

#include <cstdint>

#include "frontend/newui/newuibutton.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuisheet.h"
#include "frontend/ui/uiwindow.h"

// The alpha of the picture window's dark background, changed by the screens that draw behind it.
extern uint8_t newui_PictureAlpha;

// Window flags: a double border around the picture window; the framed window's title bar, 2, 4 or 6 tiles
// wide; the short dialog's mark.
enum : int {
    NEWUI_WIN_BORDER = 0x04,
    NEWUI_WIN_SHORT = 0x40,
    NEWUI_WIN_TITLE_MASK = 0x300000,
    NEWUI_WIN_TITLE_SMALL = 0x100000,
    NEWUI_WIN_TITLE_MEDIUM = 0x200000,
    NEWUI_WIN_TITLE_LARGE = 0x300000,
};

// The framed window's frame pieces, in the order they are taken from the cache.
enum : int {
    NEWUI_FRAME_TOP = 0,
    NEWUI_FRAME_TOP_RIGHT,
    NEWUI_FRAME_RIGHT,
    NEWUI_FRAME_BOTTOM_RIGHT,
    NEWUI_FRAME_BOTTOM,
    NEWUI_FRAME_BOTTOM_LEFT,
    NEWUI_FRAME_LEFT,
    NEWUI_FRAME_TOP_LEFT,
    NEWUI_FRAME_CENTER,
    NEWUI_FRAME_TITLE_LEFT,
    NEWUI_FRAME_TITLE_CENTER,
    NEWUI_FRAME_TITLE_RIGHT,
    NEWUI_FRAME_PIECES
};

class newuiFramedWindow : public UIPanel {
  public:
    using Callback = void (*)(newuiFramedWindow *window, void *user);

    ~newuiFramedWindow() override;
    int KindId() override { return UI_KIND_WINDOW; }
    // The size is rounded up to whole tiles, at least 4 each way; the window is always centred.
    void Build(const char *title, int x, int y, int w, int h, int flags);
    newuiSheet *PageSheet() { return &Sheet; }
    void SetUserData(void *user) { User = user; }
    void SetPaintCallback(Callback callback) { OnPaint = callback; }
    void SetOpenCallback(Callback callback) { OnOpen = callback; }
    void SetCloseCallback(Callback callback) { OnClose = callback; }
    void SetPerFrameCallback(Callback callback) { OnFrame = callback; }
    int RunModal();
    // The frame piece of top column a of n: plain top, or the title bar's left, centre or right.
    int TitleTile(int a, int n) const;
    const char *Title() const { return TitleText; }

    void PaintBackground() override;
    void Tick() override {}
    void WillClose() override;
    void KeyReleased(int) override {}

  protected:
    newuiSheet Sheet;

  private:
    void ReleaseFrame();
    UIImageItem *Frame[NEWUI_FRAME_PIECES] = {};
    UITextItem *TitleItem = nullptr;
    char TitleText[64] = {};
    void *User = nullptr;
    Callback OnOpen = nullptr, OnClose = nullptr, OnPaint = nullptr, OnFrame = nullptr;
};

class newuiDialog : public newuiFramedWindow {
  public:
    int KindId() override { return UI_KIND_DIALOG_WINDOW; }
    void Build(int x, int y, int w, int h, int flags) {
        newuiFramedWindow::Build(nullptr, x, y, w, h, flags);
    }
};

class newuiShortDialog : public newuiDialog {
  public:
    void Build(int x, int y, int w, int flags) { newuiDialog::Build(x, y, w, 128, flags | NEWUI_WIN_SHORT); }
};

// The small window of the message boxes: a title, a sheet and up to four buttons down its right side.
class newuiNoticeWindow : public UIPanel {
  public:
    static constexpr int Buttons = 4;
    ~newuiNoticeWindow() override;
    int KindId() override { return UI_KIND_WINDOW; }
    // Kind 0 no buttons, 1 OK, 2 OK and Cancel, 3 Yes and No.
    void Build(const char *title, int kind);
    // A button for row 0 to 3 whose id is the row; a hotkey of 0 means none.
    void AddChoice(const char *text, int row, int hotkey);
    newuiSheet *PageSheet() { return &Sheet; }
    int RunModal();
    newuiArtButton *Button(int row) { return Places[row]; }

    void PaintBackground() override;
    void WillClose() override;

  private:
    newuiArtButton *PlaceButton(int row, int id, const char *text, int y, int hotkey);
    void DisposeButtons();
    newuiSheet Sheet;
    UIImageItem *Art = nullptr;
    UITextItem *TitleItem = nullptr;
    newuiArtButton *Places[Buttons] = {};
};

class newuiPictureWindow : public UIPanel {
  public:
    ~newuiPictureWindow() override;
    int KindId() override { return UI_KIND_PICTURE_WINDOW; }
    void Build(int x, int y, int w, int h, int flags);
    // A picture drawn 1:1 over the window, none for the dark background; a picture that cannot be loaded or
    // chunked ends the program.
    void SetBackground(const char *name);
    bool HasPicture() const { return Picture.chunked.chunks != nullptr; }

    void PaintBackground() override;
    void WillClose() override;

  private:
    void FreePicture();
    newuiChunkedImage Picture{};
};

// An option of a paned menu: a large button whose page, when it has one, is shown on the press.
class newuiOptionTab : public newuiArtButton {
  public:
    void Build(UIPanel *window, int id, const char *title, int x, int y, bool hasPage,
               newuiOptionTab *previous);
    bool HasPage() const { return Page; }

    void KeyPressed(int key) override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;

    newuiOptionTab *PrevTab = nullptr, *NextTab = nullptr;

  private:
    bool Page = false;
};

// A menu of up to 8 option tabs, each either a command or a page of gadgets shown when its tab is pressed.
class newuiPanedMenu : public UIPanel {
  public:
    static constexpr int MaxOptions = 8;
    using ChangeCallback = void (*)(newuiPanedMenu *menu, int id, int16_t id16, void *user);
    using ShowCallback = void (*)(newuiPanedMenu *menu, int id, void *user);

    ~newuiPanedMenu() override;
    int KindId() override { return UI_KIND_WINDOW; }
    void BuildMedium();
    void BuildFull();
    void SetLayout(int sheetX, int sheetY, int optionX, int optionY, int spacingX, int spacingY, int titleX,
                   int titleY, int layout);
    // The option's page, none for an option without one (or a ninth option, which is ignored).
    newuiSheet *AppendOption(int id, const char *title, int capacity, bool hasPage, int offset);
    void AddOption(int id, const char *title, int offset = 0) { AppendOption(id, title, 0, false, offset); }
    newuiSheet *AddSheetOption(int id, const char *title, int capacity) {
        return AppendOption(id, title, capacity, true, 0);
    }
    void SetPendingOption(int id) { Pending = id; }
    int ShownOption() const { return Shown >= 0 ? Options[Shown].Tab.Id : -1; }
    int OptionCount() const { return Count; }
    newuiOptionTab *Tab(int i) { return &Options[i].Tab; }
    newuiSheet *LiveSheet() { return Live; }
    void SetChangeCallback(ChangeCallback callback, void *user) {
        OnChange = callback;
        ChangeUser = user;
    }
    void SetShowCallback(ShowCallback callback, void *user) {
        OnShow = callback;
        ShowUser = user;
    }
    int ProcessOptions();

    void PaintBackground() override;
    void WillClose() override;

  private:
    struct Option {
        newuiOptionTab Tab;
        newuiSheet Sheet;
        bool HasPage = false;
        bool Built = false;
    };
    void TakeArt(const char *name);
    Option Options[MaxOptions];
    int Count = 0;
    newuiSheet *Live = nullptr;
    int Pending = -1, Shown = -1;
    int SheetX = 0, SheetY = 0, OptionX = 0, OptionY = 0, SpacingX = 0, SpacingY = 0, TitleX = 0, TitleY = 0;
    int Layout = 0;
    UiFrameCallback SavedCallback = nullptr;
    UIImageItem *Art = nullptr;
    ChangeCallback OnChange = nullptr;
    void *ChangeUser = nullptr;
    ShowCallback OnShow = nullptr;
    void *ShowUser = nullptr;
};
