#include "frontend/newui/newuiwindow.h"

#include "core/ddio/input.h"
#include "core/errors/error.h"
#include "frontend/ui/uisystem.h"
#include "graphics/grtext/grfont.h"

uint8_t newui_PictureAlpha = 192;

// Picture window
// ----------------------------------------------------------------------------------------------
newuiPictureWindow::~newuiPictureWindow() {
    FreePicture();
}

void newuiPictureWindow::FreePicture() {
    if (Picture.chunked.chunks) newui_FreeChunkedImage(&Picture);
}

void newuiPictureWindow::Build(int x, int y, int w, int h, int flags) {
    FreePicture();
    UIPanel::Build(x, y, w, h, flags);
    delete Background;
    Background = new UIRectItem(0x000000, newui_PictureAlpha);
}

void newuiPictureWindow::SetBackground(const char *name) {
    FreePicture();
    delete Background;
    Background = nullptr;
    if (!name) {
        Background = new UIRectItem(0x000000, newui_PictureAlpha);
        return;
    }
    BitmapHandle bitmap = bitmap_LoadFile(name, false, 0);
    if (bitmap <= 0) err_Fatal("Unable to load image %s for background.", name);
    if (!bitmap_MakeChunked(bitmap, &Picture.chunked)) {
        bitmap_Release(bitmap);
        err_Fatal("Failed to chunk background bitmap %s.", name);
    }
    bitmap_Release(bitmap);
    Picture.width = Picture.chunked.width;
    Picture.height = Picture.chunked.height;
    UIImageItem *image = new UIImageItem;
    image->SetChunked(&Picture.chunked);
    image->StoreAlpha(255);
    Background = image;
}

void newuiPictureWindow::PaintBackground() {
    if (Background) {
        if (Background->ItemKind() == UI_ITEM_IMAGE)
            Background->PaintAt(0, 0, UI_DRAW_PLAIN);
        else
            Background->PaintBox(0, 0, W, H);
    }
    if (Flags & NEWUI_WIN_BORDER) {
        ui_Outline(0x404040, 0, 0, W, H);
        ui_Outline(0xC0C0C0, 2, 2, W - 2, H - 2);
    }
}

void newuiPictureWindow::WillClose() {
    // The image item points into the picture: both go together.
    delete Background;
    Background = nullptr;
    FreePicture();
}

// Option tab
// --------------------------------------------------------------------------------------------------
void newuiOptionTab::Build(UIPanel *window, int id, const char *title, int x, int y, bool hasPage,
                           newuiOptionTab *previous) {
    TakeArt("LRGButton.kgf", "LRGButtonLit.kgf");
    delete Title;
    Title = title ? new UIGlowTextItem(0, LARGE_UI_FONT, title, 0x000000, 255) : nullptr;
    newuiArtButton::Build(window, id, nullptr, x, y, 0);
    Page = hasPage;
    PrevTab = previous;
    NextTab = nullptr;
    if (previous) previous->NextTab = this;
}

void newuiOptionTab::KeyPressed(int key) {
    newuiOptionTab *to = nullptr;
    if (key == KEY_UP || key == KEY_LEFT)
        to = PrevTab;
    else if (key == KEY_DOWN || key == KEY_RIGHT)
        to = NextTab;
    if (!to || !Owner) return;
    DropCapture();
    Owner->SetFocusGadget(to);
}

void newuiOptionTab::ButtonPressed(int button) {
    // Held, the press reaches the tab every pass: it acts once, on the press that takes the capture.
    if (button != 1 || State == UI_BTN_PRESSED || HasCapture() || !MouseInside()) return;
    State = UI_BTN_PRESSED;
    TakeCapture();
    if (Page) {
        Choose();
        State = UI_BTN_HIGHLIGHT;
    }
}

void newuiOptionTab::ButtonReleased(int button) {
    if (button != 1) return;
    if (State == UI_BTN_PRESSED) {
        if (MouseInside()) {
            State = UI_BTN_HIGHLIGHT;
            Choose();
        } else {
            State = UI_BTN_NORMAL;
        }
    }
    DropCapture();
}
