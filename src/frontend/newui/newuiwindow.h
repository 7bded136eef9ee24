// The dialog toolkit's windows: the picture window behind full-screen menus and the option tab of the paned
// menus.
// TODO: the framed window with its dialog forms, the notice window and the paned menu come with the sheets,
// which replace the stand-in of frontend/newui.h.
#pragma once

#include <cstdint>

#include "frontend/newui/newuibutton.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uiwindow.h"

// The alpha of the picture window's dark background, changed by the screens that draw behind it.
extern uint8_t newui_PictureAlpha;

// Window flag: a double border around the picture window.
enum : int { NEWUI_WIN_BORDER = 0x04 };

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
