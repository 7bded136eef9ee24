/*
 * Builds, runs, paints and closes the toolkit's windows: a picture backdrop, a tiled frame, a
 * small message box and a menu with switchable pages. Build methods take art and prepare sheets;
 * the run methods then turn a sheet into live gadgets, push its values to them and loop until a
 * result arrives. WillClose gives up the art and sheets, so a closed window must be built again
 * before use. The paned menu differs in that its caller repeats ProcessOptions, and a page change
 * asked for in one call happens at the start of the next.
 */
#include "frontend/newui/newuiwindow.h"

#include <cstdio>

#include "core/app/appshell.h"
#include "core/ddio/input.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "frontend/ui/uisystem.h"
#include "core/gamestate.h"
#include "graphics/grtext/grfont.h"
#include "graphics/renderer/renderer.h"

// Read when Build or SetBackground creates the dark rectangle. The default 192 of 255 is about
// three quarters opaque.
uint8_t newui_PictureAlpha = 192;

// Picture window
// ----------------------------------------------------------------------------------------------
newuiPictureWindow::~newuiPictureWindow() {
    FreePicture();
}

void newuiPictureWindow::FreePicture() {
    // A non-null chunks pointer marks a picture as held, so the call does nothing for a window
    // with the plain background.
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
    // No name means the plain dark background; the old picture has already been given up above.
    if (!name) {
        Background = new UIRectItem(0x000000, newui_PictureAlpha);
        return;
    }
    BitmapHandle bitmap = bitmap_LoadFile(name, false, 0);
    if (bitmap <= 0) err_Fatal("Unable to load image %s for background.", name);
    if (!bitmap_MakeChunked(bitmap, &Picture.chunked)) {
        // The bitmap is released on this path too, before the fatal error is raised.
        bitmap_Release(bitmap);
        err_Fatal("Failed to chunk background bitmap %s.", name);
    }
    // The window keeps the chunked form, so the loaded bitmap is no longer needed.
    bitmap_Release(bitmap);
    Picture.width = Picture.chunked.width;
    Picture.height = Picture.chunked.height;
    UIImageItem *image = new UIImageItem;
    // The item holds the address of this window's Picture, so the picture must stay in place for
    // as long as the item is painted.
    image->SetChunked(&Picture.chunked);
    image->StoreAlpha(255);
    Background = image;
}

void newuiPictureWindow::PaintBackground() {
    if (Background) {
        // An image is drawn at its own size from the top-left corner, while the dark rectangle is
        // stretched over the whole window.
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
    // Cleared so that a later Build or SetBackground doesn't delete the same item again.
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
    // The base gets no text because the glowing title was made just above.
    newuiArtButton::Build(window, id, nullptr, x, y, 0);
    Page = hasPage;
    PrevTab = previous;
    NextTab = nullptr;
    // Tabs form a two-way chain for the arrow keys, so they must be built in order, each given the
    // one before it. The last keeps a null NextTab.
    if (previous) previous->NextTab = this;
}

void newuiOptionTab::KeyPressed(int key) {
    newuiOptionTab *to = nullptr;
    if (key == KEY_UP || key == KEY_LEFT)
        to = PrevTab;
    else if (key == KEY_DOWN || key == KEY_RIGHT)
        to = NextTab;
    // The chain doesn't wrap: at either end, or on any other key, focus stays where it is.
    if (!to || !Owner) return;
    // Capture is given up first, so this tab doesn't keep the mouse after focus has moved on.
    DropCapture();
    Owner->SetFocusGadget(to);
}

void newuiOptionTab::ButtonPressed(int button) {
    // Held, the press reaches the tab every pass: it acts once, on the press that takes the capture.
    if (button != 1 || State == UI_BTN_PRESSED || HasCapture() || !MouseInside()) return;
    State = UI_BTN_PRESSED;
    TakeCapture();
    // A tab with a page chooses on the press. Moving the state to highlighted keeps ButtonReleased
    // from choosing a second time; a command tab stays pressed and waits for the release.
    if (Page) {
        Choose();
        State = UI_BTN_HIGHLIGHT;
    }
}

void newuiOptionTab::ButtonReleased(int button) {
    if (button != 1) return;
    if (State == UI_BTN_PRESSED) {
        // Releasing outside the tab cancels the command, so a press can be withdrawn by dragging
        // away.
        if (MouseInside()) {
            State = UI_BTN_HIGHLIGHT;
            Choose();
        } else {
            State = UI_BTN_NORMAL;
        }
    }
    // Runs for every release of button 1, including after a page tab has already chosen, to undo
    // the capture taken on the press.
    DropCapture();
}

// Framed window
// ----------------------------------------------------------------------------------------------
namespace {

constexpr uint32_t TextColour = 0x00FF00;
constexpr int Tile = 32;

// Indexed by the NEWUI_FRAME_ constants; the order here must match that enum, or pieces land in
// the wrong places.
const char *const FrameFiles[NEWUI_FRAME_PIECES] = {
    "winTop32.kgf",    "winTopRight64.kgf",   "winRight32.kgf",       "winBottomRight64.kgf",
    "winBottom32.kgf", "winBottomLeft64.kgf", "winLeft32.kgf",        "winTopLeft64.kgf",
    "winCenter32.kgf", "winTitleLeft32.kgf",  "winTitleCenter32.kgf", "winTitleRight32.kgf",
};

// A missing piece is skipped, so a window whose art is absent can still paint the rest.
void Draw(UIImageItem *item, int x, int y) {
    if (item) item->PaintAt(x, y, UI_DRAW_PLAIN);
}

// Bitmaps go back through newui_ReleaseBitmap rather than delete. Nulling the caller's pointer
// makes a repeated release harmless.
void ReleaseItem(UIImageItem *&item) {
    if (item) newui_ReleaseBitmap(item);
    item = nullptr;
}

// Keeps the window's own run going while nothing is chosen; the guide-bot's break ends it once.
int RunStep() {
    if (UiBreakFlag) {
        UiBreakFlag = false;
        return UIID_QUIT;
    }
    return newui_StepFrame();
}

} // namespace

newuiFramedWindow::~newuiFramedWindow() {
    ReleaseFrame();
    delete TitleItem;
}

void newuiFramedWindow::ReleaseFrame() {
    for (UIImageItem *&item : Frame)
        ReleaseItem(item);
}

void newuiFramedWindow::Build(const char *title, int x, int y, int w, int h, int flags) {
    // Rounds up to whole tiles: a width of 300 gives 331 / 32 = 10 columns, or 320 pixels.
    int columns = (w + Tile - 1) / Tile, rows = (h + Tile - 1) / Tile;
    // The corner pieces are 64 pixels, two tiles each, so fewer than 4 tiles would make opposite
    // corners overlap.
    if (columns < 4) columns = 4;
    if (rows < 4) rows = 4;
    UIPanel::Build(x, y, columns * Tile, rows * Tile, flags | UIW_CENTER);
    // The title is copied and cut to 63 characters plus the terminator.
    std::snprintf(TitleText, sizeof TitleText, "%s", title ? title : "");
    delete TitleItem;
    TitleItem = TitleText[0] ? new UITextItem(LARGE_UI_FONT, TitleText, TextColour, 255) : nullptr;
    // Callbacks and user data are wiped here, so they must be set after Build, not before.
    OnOpen = OnClose = OnPaint = OnFrame = nullptr;
    User = nullptr;
    // The sheet starts lower when a title is given. The test is on the pointer, so an empty string
    // also moves it down to 50 although no title is drawn.
    Sheet.Init(this, nullptr, 96, 40, title ? 50 : 30);
    ReleaseFrame();
    for (int i = 0; i < NEWUI_FRAME_PIECES; i++)
        Frame[i] = newui_LoadBitmap(FrameFiles[i]);
}

// Here n is the number of top columns between the corners and a is one of them, from 0. The bar is
// d centre tiles plus an end on each side. For n = 10 and the small bar, the left end is column 3,
// the centres 4 and 5, and the right end 6.
int newuiFramedWindow::TitleTile(int a, int n) const {
    int bits = Flags & NEWUI_WIN_TITLE_MASK;
    if (!bits) return NEWUI_FRAME_TOP;
    int d = bits == NEWUI_WIN_TITLE_SMALL ? 2 : bits == NEWUI_WIN_TITLE_MEDIUM ? 4 : 6;
    // Centring on whole tiles needs the same parity as n, so the bar may gain a tile: n = 7 turns
    // 2 centres into 3, with ends at columns 1 and 5.
    int e = (d % 2) != (n % 2) ? d + 1 : d;
    int f = n / 2 - e / 2;
    e += f;
    // One step left makes room for the left end. Both ends are clamped to the row, so a bar too
    // wide for the window shrinks: the large bar with n = 2 becomes just the two ends.
    f = f > 0 ? f - 1 : 0;
    if (e >= n) e = n - 1;
    // With a single column the two ends would coincide, so plain top is used.
    if (f >= e) return NEWUI_FRAME_TOP;
    if (a == f) return NEWUI_FRAME_TITLE_LEFT;
    if (a == e) return NEWUI_FRAME_TITLE_RIGHT;
    if (a > f && a < e) return NEWUI_FRAME_TITLE_CENTER;
    return NEWUI_FRAME_TOP;
}

void newuiFramedWindow::PaintBackground() {
    int c = W / Tile, r = H / Tile;
    // The centre fills everything inside the outer ring of tiles, also beneath the corners, which
    // are drawn later.
    for (int i = 1; i <= c - 2; i++)
        for (int j = 1; j <= r - 2; j++)
            Draw(Frame[NEWUI_FRAME_CENTER], Tile * i, Tile * j);
    // Side tiles fill the gap between the 64-pixel corners. With 10 rows, 6 tiles run from y = 64
    // to 256, where the bottom corner begins.
    if (r > 4)
        for (int k = 0, y = 64; k < r - 4; k++, y += Tile) {
            Draw(Frame[NEWUI_FRAME_LEFT], 0, y);
            Draw(Frame[NEWUI_FRAME_RIGHT], W - Tile, y);
        }
    for (int i = 2; i <= c - 3; i++) {
        // Columns 0, 1 and the last two belong to the corners, so the index passed on starts at 0
        // with column 2.
        Draw(Frame[TitleTile(i - 2, c - 4)], Tile * i, 0);
        Draw(Frame[NEWUI_FRAME_BOTTOM], Tile * i, H - Tile);
    }
    Draw(Frame[NEWUI_FRAME_TOP_LEFT], 0, 0);
    Draw(Frame[NEWUI_FRAME_TOP_RIGHT], W - 64, 0);
    Draw(Frame[NEWUI_FRAME_BOTTOM_RIGHT], W - 64, H - 64);
    Draw(Frame[NEWUI_FRAME_BOTTOM_LEFT], 0, H - 64);
    if (TitleItem) TitleItem->PaintAt(40, 30, UI_DRAW_PLAIN);
}

// The title item is left alone; the next Build or the destructor deletes it.
void newuiFramedWindow::WillClose() {
    ReleaseFrame();
    OnOpen = OnClose = OnPaint = OnFrame = nullptr;
    User = nullptr;
    Sheet.Free();
}

int newuiFramedWindow::RunModal() {
    int result = UIID_NONE;
    ui_CursorOn();
    // OnOpen runs before the live gadgets are made, so what it changes in the sheet is still
    // picked up.
    if (OnOpen) OnOpen(this, User);
    Sheet.BuildLive();
    Sheet.PushToLive();
    while (result == UIID_NONE) {
        if (GameApp) GameApp->PumpMessages();
        result = RunStep();
        // Both callbacks also run on the pass that produced the result, before the loop ends.
        if (OnFrame) OnFrame(this, User);
        // The custom painting comes after the step, and the cursor is painted again because the
        // callback may have drawn over it.
        if (OnPaint) {
            ui_BeginPaint(X, Y, X + W, Y + H);
            OnPaint(this, User);
            ui_EndPaint();
            ui_PaintCursor();
        }
        renderer_Flip();
    }
    // Values are pulled back whatever the result, cancel included, and before OnClose, which can
    // therefore read them from the sheet.
    Sheet.PullFromLive();
    if (OnClose) OnClose(this, User);
    ui_CursorOff();
    ui_ResetInput();
    return result;
}

// Notice window
// ---------------------------------------------------------------------------------------------
newuiNoticeWindow::~newuiNoticeWindow() {
    if (Art) newui_ReleaseBitmap(Art);
    delete TitleItem;
}

newuiArtButton *newuiNoticeWindow::PlaceButton(int row, int id, const char *text, int y, int hotkey) {
    // A row can be reused: its old button is disposed of and deleted before the new one takes the
    // slot.
    if (Places[row]) {
        Places[row]->Dispose();
        delete Places[row];
    }
    auto *button = new newuiArtButton;
    button->Build(this, id, text, 242, y, NEWUI_BTN_FRAMED);
    if (hotkey) button->SetHotkey(hotkey);
    Places[row] = button;
    return button;
}

void newuiNoticeWindow::Build(const char *title, int kind) {
    if (Art) newui_ReleaseBitmap(Art);
    Art = newui_LoadBitmap("SmallScreen.kgf");
    // Without art the window has size 0 and sits at the middle of the screen.
    int w = Art ? Art->PixelWidth() : 0, h = Art ? Art->PixelHeight() : 0;
    UIPanel::Build((ScreenWidth - w) / 2, (ScreenHeight - h) / 2, w, h, 0);
    delete TitleItem;
    TitleItem = title && *title ? new UITextItem(SMALL_UI_FONT, title, TextColour, 255) : nullptr;
    Sheet.Init(this, title, 16, 22, 30);
    switch (kind) {
    case MSGBOX_OK:
        PlaceButton(0, UIID_OK, loc_StringById(3), 24, 0);
        // With OK as the one choice, Escape gives the same result as the button.
        AddHotkey(KEY_ESC, UIID_OK);
        break;
    case MSGBOX_OKCANCEL:
        PlaceButton(0, UIID_OK, loc_StringById(3), 24, 0);
        PlaceButton(1, UIID_CANCEL, loc_StringById(4), 46, 0);
        break;
    case MSGBOX_YESNO:
        // Yes and No return the OK and Cancel ids, so callers test the same results as for the OK
        // and Cancel box.
        PlaceButton(0, UIID_OK, loc_StringById(82), 24, KEY_Y);
        PlaceButton(1, UIID_CANCEL, loc_StringById(81), 46, KEY_N);
        break;
    default:
        break;
    }
}

void newuiNoticeWindow::AddChoice(const char *text, int row, int hotkey) {
    if (row < 0 || row >= Buttons) return;
    // Rows are 20 pixels apart from 16, so row 3 lies at 76. The row doubles as the button's id.
    PlaceButton(row, row, text, row * 20 + 16, hotkey);
}

int newuiNoticeWindow::RunModal() {
    Sheet.BuildLive();
    Sheet.PushToLive();
    int result = newui_ModalLoop();
    // The live gadgets are dropped after the run, so another RunModal builds them anew from the
    // sheet.
    Sheet.DropLive();
    return result;
}

void newuiNoticeWindow::PaintBackground() {
    Draw(Art, 0, 0);
    if (TitleItem) TitleItem->PaintAt(22, 14, UI_DRAW_PLAIN);
}

void newuiNoticeWindow::DisposeButtons() {
    for (newuiArtButton *&button : Places) {
        if (!button) continue;
        // Dispose comes before the delete, and the slot is cleared so PlaceButton won't touch the
        // old button.
        button->Dispose();
        delete button;
        button = nullptr;
    }
}

void newuiNoticeWindow::WillClose() {
    if (Art) newui_ReleaseBitmap(Art);
    Art = nullptr;
    Sheet.Free();
    DisposeButtons();
}

// Paned menu
// ------------------------------------------------------------------------------------------------
newuiPanedMenu::~newuiPanedMenu() {
    if (Art) newui_ReleaseBitmap(Art);
}

void newuiPanedMenu::TakeArt(const char *name) {
    // Art already held wins. BuildFull relies on this to keep its own picture when it goes on to
    // call BuildMedium.
    if (Art) return;
    Art = newui_LoadBitmap(name);
}

// Layout 0 stacks the tabs downwards; any other value sets them in a row. AppendOption reads these
// numbers as it places things, so a change affects only options added later.
void newuiPanedMenu::SetLayout(int sheetX, int sheetY, int optionX, int optionY, int spacingX, int spacingY,
                               int titleX, int titleY, int layout) {
    SheetX = sheetX;
    SheetY = sheetY;
    OptionX = optionX;
    OptionY = optionY;
    SpacingX = spacingX;
    SpacingY = spacingY;
    TitleX = titleX;
    TitleY = titleY;
    Layout = layout;
}

void newuiPanedMenu::BuildMedium() {
    TakeArt("MediumScreen.kgf");
    SetLayout(28, 40, 314, 60, 140, 27, 90, 13, 0);
    // Kept so that WillClose can put back the frame callback that was in force when the menu was
    // built.
    SavedCallback = newui_GetFrameCallback();
    int w = Art ? Art->PixelWidth() : 0, h = Art ? Art->PixelHeight() : 0;
    UIPanel::Build((ScreenWidth - w) / 2, (ScreenHeight - h) / 2, w, h, 0);
    Pending = Shown = -1;
    Live = nullptr;
}

void newuiPanedMenu::BuildFull() {
    TakeArt("FullScreen.kgf");
    // Sizes the window from the full-screen art taken above. Its medium layout is then replaced,
    // so SetLayout has to follow.
    BuildMedium();
    SetLayout(40, 50, 35, 415, 132, 27, 40, 30, 1);
}

newuiSheet *newuiPanedMenu::AppendOption(int id, const char *title, int capacity, bool hasPage, int offset) {
    if (Count >= MaxOptions) return nullptr;
    Option &o = Options[Count];
    o.HasPage = hasPage;
    if (hasPage) o.Sheet.Init(this, title, capacity, SheetX, SheetY);
    // The offset shifts tabs along the direction they are stacked. In the medium layout the third
    // tab, with offset 0, lies at y = 60 + 27 * 2 = 114.
    int x = Layout == 0 ? OptionX : offset + OptionX + SpacingX * Count;
    int y = Layout == 0 ? offset + OptionY + SpacingY * Count : OptionY;
    o.Tab.Build(this, id, title, x, y, hasPage, Count ? &Options[Count - 1].Tab : nullptr);
    o.Built = true;
    // Each added option becomes the pending one, so the last added is shown first unless
    // SetPendingOption is called afterwards.
    Pending = id;
    Count++;
    return hasPage ? &o.Sheet : nullptr;
}

// Does one round: carry out a pending page change, run the modal loop, then queue any change its
// result asks for. The result is also returned, so callers see tab ids among the results and call
// again to have the page switched.
int newuiPanedMenu::ProcessOptions() {
    if (Pending != -1) {
        int found = -1;
        for (int i = 0; i < Count; i++)
            if (Options[i].Tab.Id == Pending) {
                found = i;
                break;
            }
        if (found >= 0) {
            Option &o = Options[found];
            if (Live) Live->DropLive();
            if (o.HasPage) {
                // OnChange runs before the page's gadgets are made, while OnShow below runs once
                // they exist and the tab has focus.
                if (OnChange) OnChange(this, o.Tab.Id, static_cast<int16_t>(o.Tab.Id), ChangeUser);
                Live = &o.Sheet;
                Live->BuildLive();
            }
            Shown = found;
            SetFocusGadget(&o.Tab);
            if (OnShow) OnShow(this, o.Tab.Id, ShowUser);
        } else if (Live) {
            Live->DropLive();
            Live = nullptr;
        }
        Pending = -1;
    }
    if (Live) Live->PushToLive();
    int result = newui_ModalLoop();
    // A press on the tab already shown is not queued, so its page isn't rebuilt. Command tabs just
    // pass their id to the caller.
    for (int i = 0; i < Count; i++)
        if (Options[i].Tab.Id == result && Options[i].HasPage && i != Shown) Pending = result;
    if (Live) Live->PullFromLive();
    return result;
}

void newuiPanedMenu::PaintBackground() {
    Draw(Art, 0, 0);
    if (Shown >= 0 && Options[Shown].HasPage && Options[Shown].Tab.TitleText()) {
        UITextItem title(LARGE_UI_FONT, Options[Shown].Tab.TitleText(), TextColour, 255);
        // Centres the title in a 125-pixel strip starting 8 pixels left of TitleX. With TitleX 90,
        // a title 65 wide is drawn at 30 + 90 - 8 = 112.
        title.PaintAt((125 - title.PixelWidth()) / 2 + TitleX - 8, TitleY, UI_DRAW_PLAIN);
    }
    if (Background) Background->PaintBox(0, 0, W, H);
}

void newuiPanedMenu::WillClose() {
    if (Art) newui_ReleaseBitmap(Art);
    // Must be null again, since TakeArt would otherwise keep the released picture on the next
    // build.
    Art = nullptr;
    // Live points into one of the option sheets freed below.
    Live = nullptr;
    for (int i = 0; i < Count; i++) {
        Options[i].Sheet.Free();
        if (Options[i].Built) Options[i].Tab.Dispose();
        Options[i].Built = false;
    }
    // The next menu fills the option slots from 0 again.
    Count = 0;
    Shown = Pending = -1;
    newui_SetFrameCallback(SavedCallback);
}
