/*
 * Holds the toolkit's shared state and the services its dialogs run on. Frame art is loaded into a
 * fixed table, while gadget art goes through a counted cache in which several image items can
 * share one entry. Dialogs are driven by Step, which runs the callback, menu sound and one UI
 * frame, and by the modal loop, which repeats it until a result other than -1 appears. The
 * ready-made boxes wrap their text, build a notice window, run that loop and put the screen mode
 * back. Without a started UI, steps and boxes end at once instead of waiting.
 */
#include "frontend/newui/newuicore.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uisystem.h"
#include "graphics/grtext/grtext.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "graphics/grtext/grfont.h"
#include "graphics/renderer/renderer.h"

bool UiCloseRequest = false;
bool UiBreakFlag = false;

newuiArtPlace newuiArtTable[NEWUI_ART_PLACES];
newuiBitmapCache newui_BitmapCache;

namespace {

// The position in this list is the place number, so NEWUI_ART_SLIDERBAR (13) and NEWUI_ART_SLIDER
// (14) must keep pointing at the slider files. The null at place 9 is skipped by the loader and
// stays unset.
const char *const ArtFiles[NEWUI_ART_PLACES] = {
    "h3dlg_nw.kgf",        "h3dlg_ne.kgf",
    "h3dlg_se.kgf",        "h3dlg_sw.kgf",
    "h3dlg_n.kgf",         "h3dlg_e.kgf",
    "h3dlg_s.kgf",         "h3dlg_w.kgf",
    "h3dlg_bk.kgf",        nullptr,
    "h3mbox_l.kgf",        "h3mbox_r.kgf",
    "h3mbox_c.kgf",        "h3sliderbar.kgf",
    "h3slider.kgf",        "tbLeft.kgf",
    "tbCenter.kgf",        "tbRight.kgf",
    "lbTopLeft32.kgf",     "lbTopRight32.kgf",
    "lbBottomRight32.kgf", "lbBottomLeft32.kgf",
    "lbTop32.kgf",         "lbRight32.kgf",
    "lbBottom32.kgf",      "lbLeft32.kgf",
    "h3_lb_bk.kgf",        "h3_btn_up.kgf",
    "h3_btn_down.kgf",     "h3_btn_hilite.kgf",
    "h3_btn_up_l.kgf",     "h3_btn_down_l.kgf",
    "h3_btn_hilite_l.kgf", "h3_btn_up_r.kgf",
    "h3_btn_down_r.kgf",   "h3_btn_hilite_r.kgf",
};

bool ArtLoaded = false;
bool Preloaded = false;
UIImageItem *PreloadItems[NEWUI_PRELOADED] = {};

UiFrameCallback FrameCallback = nullptr;
// Kept so that newui_LastResult can report the latest step without running another; -1 means
// nothing chosen.
int LastResult = -1;
bool StripShown = false;
uint8_t StripStep = 0;

bool IsSliderPlace(int place) {
    return place == NEWUI_ART_SLIDERBAR || place == NEWUI_ART_SLIDER;
}

// The renderers take a bitmap as one texture only when it is square, 32 to 128 pixels a side (as the bitmap
// cache keeps them); the pieces of the tiled gadgets (a button's 8 x 25 ends, an edit box's 32 x 24 middle)
// are drawn from chunks instead, or they would not be drawn at all.
bool WholeTexture(BitmapHandle h) {
    int w = bitmap_Width(h, 0), ht = bitmap_Height(h, 0);
    return w == ht && (w == 32 || w == 64 || w == 128);
}

// An entry owns either a chunk record or a plain handle, never both, and isChunked says which one
// to release. Resetting the whole entry also sets uses to 0, which marks it free.
void FreeEntry(newuiCacheEntry &e) {
    if (e.isChunked)
        bitmap_FreeChunked(&e.chunked);
    else if (e.bitmap > 0)
        bitmap_Release(e.bitmap);
    if (e.name) mem_free(e.name);
    e = newuiCacheEntry{};
}

} // namespace

// SmallButton.kgf is listed twice, so preloading takes two uses of one cache entry and unloading
// gives both back.
const char *const NewuiPreloadedArt[NEWUI_PRELOADED] = {
    "LRGButton.kgf",       "LRGButtonLit.kgf",      "LongButton.kgf",       "LongButtonLit.kgf",
    "SmallButton.kgf",     "SmallButtonLit.kgf",    "LongButtonRed.kgf",    "LongButtonLitRed.kgf",
    "SmallButton.kgf",     "SmallButtonLitRed.kgf", "TinyButton.kgf",       "TinyButtonLit.kgf",
    "SmallScreen.kgf",     "MediumScreen.kgf",      "FullScreen.kgf",       "lbTop32.kgf",
    "lbTopRight32.kgf",    "lbRight32.kgf",         "lbBottomRight32.kgf",  "lbBottom32.kgf",
    "lbBottomLeft32.kgf",  "lbLeft32.kgf",          "lbTopLeft32.kgf",      "winTop32.kgf",
    "winTopRight64.kgf",   "winRight32.kgf",        "winBottomRight64.kgf", "winBottom32.kgf",
    "winBottomLeft64.kgf", "winLeft32.kgf",         "winTopLeft64.kgf",     "winCenter32.kgf",
    "winTitleLeft32.kgf",  "winTitleCenter32.kgf",  "winTitleRight32.kgf",
};

const char *newui_ArtFile(int place) {
    return place >= 0 && place < NEWUI_ART_PLACES ? ArtFiles[place] : nullptr;
}

void newui_LoadArt() {
    trace_Record("newui_LoadArt");
    if (ArtLoaded) newui_FreeArt();
    // Unset differs from failed, so the check at the end can pass over the place that has no file.
    for (newuiArtPlace &p : newuiArtTable)
        p = newuiArtPlace{NEWUI_ART_UNSET, {}};
    for (int i = 0; i < NEWUI_ART_PLACES; i++) {
        if (!ArtFiles[i]) continue;
        BitmapHandle h = bitmap_LoadFile(ArtFiles[i], false, 0);
        // The slider places are chunked whatever their size; other places only when their bitmap
        // cannot be one texture. An 8 x 25 button end is chunked, a 32 x 32 corner keeps its
        // handle.
        if (IsSliderPlace(i) || (h > 0 && !WholeTexture(h))) {
            if (h > 0 && bitmap_MakeChunked(h, &newuiArtTable[i].chunked)) {
                newuiArtTable[i].handle = NEWUI_ART_CHUNKED;
            } else {
                newuiArtTable[i].handle = NEWUI_ART_FAILED;
            }
            // The source bitmap is released whether or not chunking worked, since the place keeps
            // only the chunk record.
            if (h > 0) bitmap_Release(h);
        } else {
            newuiArtTable[i].handle = h > 0 ? h : NEWUI_ART_FAILED;
        }
    }
    ArtLoaded = true;
    for (int i = 0; i < NEWUI_ART_PLACES; i++) {
        BitmapHandle h = newuiArtTable[i].handle;
        // Chunked (-2) and unset (-3) places pass this test; only a zero or failed handle stops
        // the program.
        if (h == 0 || h == NEWUI_ART_FAILED) err_Fatal("Unable to load new user interface bitmap #%d.\n", i);
    }
    newui_ClearBitmapCache();
}

void newui_FreeArt() {
    for (int i = 0; i < NEWUI_ART_PLACES; i++) {
        newuiArtPlace &p = newuiArtTable[i];
        if (p.handle == NEWUI_ART_CHUNKED)
            bitmap_FreeChunked(&p.chunked);
        else if (p.handle > 0)
            bitmap_Release(p.handle);
        // Back to unset, so a second call finds nothing to release.
        p = newuiArtPlace{NEWUI_ART_UNSET, {}};
    }
    ArtLoaded = false;
    Preloaded = false;
    // These items are deleted directly, without dropping their uses, because the cache is emptied
    // right below whatever its counts say. Gadgets should have released their own images by then,
    // since chunked items point into the cache entries.
    for (UIImageItem *&item : PreloadItems) {
        delete item;
        item = nullptr;
    }
    newui_FreeBitmapCache();
}

void newuiBitmapCache::FreeAll() {
    // Entries with no uses are skipped, so the counts must still be intact when this runs.
    for (newuiCacheEntry &e : Entries)
        if (e.uses > 0) FreeEntry(e);
    for (newuiCacheEntry &e : Entries)
        e.uses = 0;
}

UIImageItem *newui_LoadCachedBitmap(newuiBitmapCache *cache, const char *name) {
    if (!name) return nullptr;
    newuiCacheEntry *found = nullptr, *free = nullptr;
    // Looks for the name without regard to case and remembers the first free entry on the way, so
    // one pass settles both reuse and the place for a new file.
    for (newuiCacheEntry &e : cache->Entries) {
        if (e.uses > 0) {
            if (e.name && strcasecmp(e.name, name) == 0) {
                found = &e;
                break;
            }
        } else if (!free) {
            free = &e;
        }
    }
    if (!found) {
        // With all 64 entries in use and no match the caller gets null, which gadgets have to
        // allow for.
        if (!free) return nullptr;
        BitmapHandle h = bitmap_LoadFile(name, false, 0);
        // The error bitmap stands for a missing file: art that is not there is as fatal as art that fails.
        if (h <= 0) err_Fatal("NewUI: Failed to load bitmap %s", name);
        *free = newuiCacheEntry{};
        int w = bitmap_Width(h, 0), ht = bitmap_Height(h, 0);
        // The same size rule as WholeTexture: a 64 x 64 bitmap is kept as a handle, a 64 x 32 one
        // is cut into chunks.
        if (w == ht && (w == 32 || w == 64 || w == 128)) {
            free->bitmap = h;
        } else {
            if (!bitmap_MakeChunked(h, &free->chunked)) {
                bitmap_Release(h);
                err_Fatal("NewUI: Failed to load bitmap %s", name);
            }
            bitmap_Release(h);
            // The plain handle has just been released, so the entry must not go on naming it.
            free->bitmap = -1;
            free->isChunked = 1;
        }
        free->name = mem_strdup(name);
        found = free;
    }
    // Each item handed out counts as one use. Two buttons with the same art share an entry with
    // uses 2, and the bitmap goes only when the second one is released.
    found->uses++;
    UIImageItem *item = new UIImageItem;
    if (found->isChunked)
        item->SetChunked(&found->chunked);
    else
        item->SetBitmap(found->bitmap);
    item->StoreAlpha(255);
    return item;
}

UIImageItem *newui_LoadBitmap(const char *name) {
    return newui_LoadCachedBitmap(&newui_BitmapCache, name);
}

void newui_ReleaseCachedBitmap(newuiBitmapCache *cache, UIImageItem *item) {
    if (!item) return;
    for (newuiCacheEntry &e : cache->Entries) {
        if (e.uses == 0) continue;
        // An item carries no entry number, so its owner is found by the address of its chunk
        // record or by its bitmap handle.
        bool match = e.isChunked ? item->IsChunked() && item->ChunkedRecord() == &e.chunked
                                 : !item->IsChunked() && item->Bitmap() == e.bitmap;
        if (!match) continue;
        // The item goes first, because FreeEntry may wipe the record it points to.
        delete item;
        if (--e.uses == 0) FreeEntry(e);
        return;
    }
}

void newui_ReleaseBitmap(UIImageItem *item) {
    newui_ReleaseCachedBitmap(&newui_BitmapCache, item);
}

void newui_ClearBitmapCache() {
    // Only the counts are cleared; bitmaps, chunk records and names are released by FreeAll, which
    // has to run before this if the entries still hold any.
    for (newuiCacheEntry &e : newui_BitmapCache.Entries)
        e.uses = 0;
}

void newui_FreeBitmapCache() {
    newui_BitmapCache.FreeAll();
}

void newui_PreloadArt() {
    if (Preloaded) return;
    for (int i = 0; i < NEWUI_PRELOADED; i++)
        PreloadItems[i] = newui_LoadBitmap(NewuiPreloadedArt[i]);
    Preloaded = true;
}

void newui_UnloadPreloadedArt() {
    if (!Preloaded) return;
    for (UIImageItem *&item : PreloadItems) {
        // Goes through the cache, unlike newui_FreeArt, because other gadgets may still be using
        // the same entries.
        newui_ReleaseBitmap(item);
        item = nullptr;
    }
    Preloaded = false;
}

bool newui_LoadChunkedImage(const char *name, newuiChunkedImage *image) {
    *image = newuiChunkedImage{};
    BitmapHandle h = name ? bitmap_LoadFile(name, false, 0) : -1;
    if (h <= 0) return false;
    bool ok = bitmap_MakeChunked(h, &image->chunked) != 0;
    // Only the chunk record is kept, so the loaded bitmap is released on success and failure
    // alike.
    bitmap_Release(h);
    if (!ok) {
        *image = newuiChunkedImage{};
        return false;
    }
    image->width = image->chunked.width;
    image->height = image->chunked.height;
    return true;
}

void newui_FreeChunkedImage(newuiChunkedImage *image) {
    // A null chunk pointer marks an empty record, which makes freeing a zeroed or already freed
    // image harmless.
    if (image->chunked.chunks) bitmap_FreeChunked(&image->chunked);
    *image = newuiChunkedImage{};
}

void newui_DrawChunkedImage(const newuiChunkedImage *image, int x, int y, float alpha) {
    if (!image->chunked.chunks) return;
    // Alpha runs from 0 to 1 and is cut to a whole number: 0.5 becomes 127.
    renderer_DrawChunked(&image->chunked, x, y, static_cast<int>(alpha * 255.0f));
}

void newui_CenterPair(int containerWidth, int firstWidth, int gap, int secondWidth, int *firstX,
                      int *secondX) {
    // Widths 50 and 70 with a gap of 10 in a container of 200 give half 65, so the pair starts at
    // 35 and 95. An odd total loses a pixel in the halving, and the gap shrinks by one.
    int half = (firstWidth + gap + secondWidth) / 2;
    *firstX = containerWidth / 2 - half;
    *secondX = containerWidth / 2 + half - secondWidth;
}

// The returned value is the callback just set, not the one it replaced; a caller that wants to
// restore the old one must fetch it with newui_GetFrameCallback first.
UiFrameCallback newui_SetFrameCallback(UiFrameCallback callback) {
    FrameCallback = callback;
    return FrameCallback;
}

UiFrameCallback newui_GetFrameCallback() {
    return FrameCallback;
}

void newui_ClearScreenFrame() {
    Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, true, true);
    renderer_ClearToColor(0);
    Game.endFrame();
}

namespace {

// One frame for both public steps. The early exits come before the callback, sound and drawing,
// and they also store their result in LastResult.
int Step(bool input) {
    // A closed window or the system's request to end (SIGTERM, Ctrl+C) leaves every dialog as Quit does.
    if (UiCloseRequest || AppQuitRequested) return LastResult = UIID_QUIT;
    // Without a UI nobody can see or answer a dialog: it closes at once rather than waiting for ever.
    if (!UI.started) return LastResult = UIID_QUIT;
    if (FrameCallback) FrameCallback();
    // In the main menu the sound frame and the music are advanced from here, so they keep going
    // while a dialog holds the loop.
    if (Game.appMode() == APPMODE_MAIN_MENU) {
        GameSound.FrameStart(0);
        MusicMoodRecord music{};
        music.frameTime = ui_FrameTime();
        music_Tick(&music);
        GameSound.FrameFinish();
    }
    LastResult = ui_RunFrame(input);
    if (input && UIScreenshotRequest) {
        // Cleared before saving, so one request gives one picture; a paint-only step leaves the
        // request waiting.
        UIScreenshotRequest = false;
        Game.saveScreenshot();
    }
    return LastResult;
}

} // namespace

int newui_StepFrame() {
    return Step(true);
}

int newui_PaintFrame() {
    trace_Record("newui_PaintFrame");
    return Step(false);
}

int newui_LastResult() {
    return LastResult;
}

int newui_ModalLoop() {
    int result = UIID_NONE;
    ui_CursorOn();
    // Input is reset on both sides of the loop, so presses do not carry over between the box and
    // its caller.
    ui_ResetInput();
    while (result == UIID_NONE) {
        if (GameApp) GameApp->PumpMessages();
        // Looked at after the messages are pumped and before a frame is drawn. Clearing it here
        // means one request ends one loop, and an outer modal loop goes on.
        if (UiBreakFlag) {
            UiBreakFlag = false;
            result = UIID_QUIT;
            break;
        }
        result = newui_StepFrame();
        renderer_Flip();
    }
    ui_CursorOff();
    ui_ResetInput();
    return result;
}

void newui_WaitStrip(bool active, const char *text) {
    if (DedicatedServer) return;
    if (!active && !StripShown) return;
    // Outside the menu screen mode nothing is drawn and the strip counts as not shown, so it
    // starts afresh on its next use.
    if (Game.screenMode() != SM_MENU) {
        StripShown = false;
        return;
    }
    if (!active) {
        StripShown = false;
        return;
    }
    if (!StripShown) {
        StripShown = true;
        // The increment below wraps 255 to 0, so a new strip begins at step 0 with no red bar.
        StripStep = 255;
    }
    // The UI frame is drawn first so that the strip lies on top of it; its result is not returned,
    // but newui_LastResult still has it.
    newui_StepFrame();
    StripStep = static_cast<uint8_t>(StripStep + 1);
    // Eleven steps, 0 to 10, then round again.
    if (StripStep > 10) StripStep = 0;

    int w = ScreenWidth, h = ScreenHeight;
    ui_BeginPaint(0, 0, w, h);
    ui_SelectFont(SMALL_UI_FONT);
    int line = ui_FontLineHeight();
    ui_FillAlpha(230);
    // The band is one text line plus 8 pixels high: a line height of 12 gives the bottom 20
    // pixels.
    ui_Fill(0x000000, 0, h - line - 8, w, h);
    if (StripStep > 0)
        ui_Fill(0xFF0000, 0, h - (line + 8) / 2 + 2, static_cast<int>(w * StripStep * 0.1f), h);
    ui_FillAlpha(255);
    ui_TextAlpha(255);
    ui_Print(0x00FF00, 0, h - line - 8, text ? text : loc_StringById(123));
    ui_EndPaint();
    renderer_Flip();
}

int newui_WaitStripStep() {
    return StripStep;
}

bool newui_WaitStripShown() {
    return StripShown;
}

void newui_ResetFrameState() {
    // The message answer, the pop-up note and the loaded art are not touched.
    FrameCallback = nullptr;
    LastResult = -1;
    StripShown = false;
    StripStep = 0;
    UiCloseRequest = false;
    UiBreakFlag = false;
}

// Ready-made boxes ----------------------------------------------------------------------------------------
namespace {

constexpr int WrapWidth = 200;
constexpr int WrapBytes = 4096;

// The text word-wrapped for a box, shown as it is (never read as a format).
void Wrap(const char *text, char *out, int width) {
    char source[WrapBytes];
    // A null text becomes an empty one, and anything past 4095 characters is cut.
    std::snprintf(source, sizeof source, "%s", text ? text : "");
    out[0] = 0;
    grtext_WrapText(source, out, width, SMALL_UI_FONT);
}

int RunNotice(newuiNoticeWindow &notice) {
    // The result is taken before the window is withdrawn and disposed. A box whose fields must be
    // read afterwards cannot use this helper, which is why newui_AskText runs the same steps
    // itself.
    notice.Display();
    int result = notice.RunModal();
    notice.Withdraw();
    notice.Dispose();
    return result;
}

// Both objects outlive the call that opened the note, and a non-null window is what counts as
// shown.
UIPanel *PopupWindow = nullptr;
UIFitLabel *PopupLabel = nullptr;

// Without a UI (a dedicated server, a program that never brought it up) nobody can answer a box: it
// closes at once, as a quit request would close it.
bool NobodyToAsk() {
    return !UI.started || DedicatedServer;
}

} // namespace

namespace {
NewuiMessageAnswer MessageAnswer = nullptr;
}

void newui_SetMessageAnswer(NewuiMessageAnswer answer) {
    MessageAnswer = answer;
}

bool newui_ShowMessage(const char *title, const char *text, int kind) {
    trace_Record("newui_ShowMessage");
    if (MessageAnswer) return MessageAnswer(title, text, kind);
    if (NobodyToAsk()) return false;
    // The mode is saved before the box is built and set again once it is gone.
    int mode = Game.screenMode();
    static char wrapped[WrapBytes];
    Wrap(text, wrapped, WrapWidth);
    newuiNoticeWindow notice;
    notice.Build(title, kind);
    notice.PageSheet()->PutLabel(nullptr);
    notice.PageSheet()->PutLabel(wrapped);
    int result = RunNotice(notice);
    Game.setScreenMode(mode, false);
    // Cancel, No and a quit result all come out as false.
    return result == UIID_OK;
}

int newui_AskChoice(const char *title, const char *text, int count, const char *const *texts,
                    const int *hotkeys) {
    trace_Record("newui_AskChoice");
    if (NobodyToAsk()) return UIID_QUIT;
    int mode = Game.screenMode();
    static char wrapped[WrapBytes];
    Wrap(text, wrapped, WrapWidth);
    newuiNoticeWindow notice;
    notice.Build(title, MSGBOX_CHOICES);
    notice.PageSheet()->PutLabel(nullptr);
    notice.PageSheet()->PutLabel(wrapped);
    // The window has a fixed number of choice buttons, and texts beyond that are dropped. The loop
    // also ends at the first null text.
    if (count > newuiNoticeWindow::Buttons) count = newuiNoticeWindow::Buttons;
    for (int i = 0; i < count && texts && texts[i]; i++)
        notice.AddChoice(texts[i], i, hotkeys ? hotkeys[i] : 0);
    int result = RunNotice(notice);
    Game.setScreenMode(mode, false);
    return result;
}

bool newui_AskText(const char *prompt, char *buffer, int maxLength, bool withCancel) {
    trace_Record("newui_AskText");
    if (!buffer || maxLength < 0 || NobodyToAsk()) return false;
    int mode = Game.screenMode();
    static char wrapped[WrapBytes];
    Wrap(prompt, wrapped, WrapWidth);
    newuiNoticeWindow notice;
    notice.Build("", withCancel ? MSGBOX_OKCANCEL : MSGBOX_OK);
    newuiSheet *sheet = notice.PageSheet();
    sheet->PutLabel(nullptr, 0, 25);
    // The returned pointer is the sheet's own storage for the entry, valid until Dispose. The
    // caller's buffer is copied in before the box is displayed and needs room for maxLength
    // characters and the ending zero.
    char *entry = sheet->PutEntry("", maxLength, 0, -5, 0, true);
    std::snprintf(entry, static_cast<size_t>(maxLength) + 1, "%s", buffer);
    sheet->PutLabel(nullptr);
    sheet->PutLabel(wrapped);
    notice.Display();
    int result = notice.RunModal();
    notice.Withdraw();
    if (result != UIID_CANCEL && result != UIID_QUIT) {
        // An entry equal to newuiEscText counts as Cancel, and the caller's buffer keeps its old
        // text.
        if (!std::strcmp(entry, newuiEscText))
            result = UIID_CANCEL;
        else
            std::snprintf(buffer, static_cast<size_t>(maxLength) + 1, "%s", entry);
    }
    // Comes after the entry has been copied out, since disposing of the window ends the sheet's
    // storage.
    notice.Dispose();
    Game.setScreenMode(mode, false);
    return result != UIID_CANCEL && result != UIID_QUIT;
}

void newui_PopupNote(bool open, const char *text) {
    trace_Record("newui_PopupNote");
    // An old note is taken down first in either case, so opening twice replaces the note and
    // closing twice does nothing.
    if (PopupWindow) {
        PopupWindow->Withdraw();
        PopupWindow->Dispose();
        delete PopupWindow;
        delete PopupLabel;
        PopupWindow = nullptr;
        PopupLabel = nullptr;
    }
    if (!open || NobodyToAsk()) return;
    auto *window = new newuiFramedWindow;
    window->Build(nullptr, 0, 0, 256, 128, 0);
    static char wrapped[WrapBytes];
    Wrap(text, wrapped, 256);
    UITextItem item(SMALL_UI_FONT, wrapped, 0x00FF00, 255);
    auto *label = new UIFitLabel;
    // Centred by the size of the wrapped text: an 80 pixel wide item in a 256 pixel window starts
    // at x 88.
    label->BuildAt(window, &item, (window->W - item.PixelWidth()) / 2, (window->H - item.PixelHeight()) / 2,
                   0);
    window->Display();
    PopupWindow = window;
    PopupLabel = label;
    // No modal loop runs for the note, so a single frame and flip put it on the screen before the
    // caller goes on working.
    newui_StepFrame();
    renderer_Flip();
}

bool newui_PopupNoteShown() {
    return PopupWindow != nullptr;
}

bool newui_CanAsk() {
    return !NobodyToAsk();
}
