// The dialog toolkit's base: the frame art loaded at start-up, the bitmap cache every art gadget draws
// from, chunked pictures, the UI frame step and the modal loop with its result values, and the wait strip.
#pragma once

#include <cstdint>

#include "frontend/ui/uires.h"
#include "graphics/bitmap/bitmain.h"

using UiFrameCallback = void (*)();

// UI results: -1 nothing chosen yet, -2 the screen must close, 238 OK or Yes, 239 Cancel or No.
enum : int { UIID_NONE = -1, UIID_QUIT = -2, UIID_OK = 238, UIID_CANCEL = 239 };
enum : int { MSGBOX_CHOICES = 0, MSGBOX_OK = 1, MSGBOX_OKCANCEL = 2, MSGBOX_YESNO = 3 };

// The game's end-of-level request: while set, every UI step gives -2 and draws nothing.
extern bool UiCloseRequest;
// The guide-bot's one-shot break: the running modal loop ends with -2 once and the flag is cleared.
extern bool UiBreakFlag;

// The frame art ------------------------------------------------------------------------------------------
constexpr int NEWUI_ART_PLACES = 36;
// Place values besides a handle: a chunked place, a failed load, a place never loaded.
enum : int { NEWUI_ART_CHUNKED = -2, NEWUI_ART_FAILED = -1, NEWUI_ART_UNSET = -3 };
enum : int { NEWUI_ART_SLIDERBAR = 13, NEWUI_ART_SLIDER = 14 };

struct newuiArtPlace {
    BitmapHandle handle;
    ChunkedBitmap chunked; // the two slider places and the pieces no renderer takes whole
};
extern newuiArtPlace newuiArtTable[NEWUI_ART_PLACES];
// The file of a place, null for the place never loaded.
const char *newui_ArtFile(int place);

// Loads every place; a missing file is fatal. A second call frees the art first.
void newui_LoadArt();
// Releases the art and frees the bitmap cache; runs at exit.
void newui_FreeArt();

// The bitmap cache ----------------------------------------------------------------------------------------
constexpr int NEWUI_CACHE_ENTRIES = 64;

struct newuiCacheEntry {
    BitmapHandle bitmap;
    ChunkedBitmap chunked;
    uint16_t isChunked;
    uint16_t uses; // 0: free
    char *name;
};

class newuiBitmapCache {
  public:
    void FreeAll();
    newuiCacheEntry Entries[NEWUI_CACHE_ENTRIES] = {};
};
extern newuiBitmapCache newui_BitmapCache;

// A new image item for the file, owned by the caller; none when every entry is in use. A file that cannot
// be loaded is fatal.
UIImageItem *newui_LoadCachedBitmap(newuiBitmapCache *cache, const char *name);
UIImageItem *newui_LoadBitmap(const char *name);
// Deletes the item and drops one use of its entry; an item of no entry is left alone.
void newui_ReleaseCachedBitmap(newuiBitmapCache *cache, UIImageItem *item);
void newui_ReleaseBitmap(UIImageItem *item);
void newui_ClearBitmapCache();
void newui_FreeBitmapCache();

// The common art the main menu holds resident.
constexpr int NEWUI_PRELOADED = 35;
extern const char *const NewuiPreloadedArt[NEWUI_PRELOADED];
void newui_PreloadArt();
void newui_UnloadPreloadedArt();

// Chunked pictures drawn 1:1 --------------------------------------------------------------------------------
struct newuiChunkedImage {
    int width, height;
    ChunkedBitmap chunked;
};
// False, with the record zeroed, when the file cannot be loaded.
bool newui_LoadChunkedImage(const char *name, newuiChunkedImage *image);
void newui_FreeChunkedImage(newuiChunkedImage *image);
void newui_DrawChunkedImage(const newuiChunkedImage *image, int x, int y, float alpha);

// Places two widths with a gap centred in a container.
void newui_CenterPair(int containerWidth, int firstWidth, int gap, int secondWidth, int *firstX,
                      int *secondX);

// Frames
// ------------------------------------------------------------------------------------------------------ Sets
// the callback run before each UI frame (none: null); returns it.
UiFrameCallback newui_SetFrameCallback(UiFrameCallback callback);
UiFrameCallback newui_GetFrameCallback();
// Clears the whole screen to black.
void newui_ClearScreenFrame();
// One UI frame with input, and without it; each gives the frame's result.
int newui_StepFrame();
int newui_PaintFrame();
int newui_LastResult();
// Frames until a result other than -1; that result.
int newui_ModalLoop();

// Shows or advances (true) or removes (false) the wait strip along the bottom of the menu screen; none for
// the default text.
void newui_WaitStrip(bool active, const char *text);
// The wait strip's step, 0 to 10, and whether it is shown.
int newui_WaitStripStep();
bool newui_WaitStripShown();
// Forgets the toolkit's frame state (callback, last result, wait strip).
void newui_ResetFrameState();

// Ready-made boxes: a message (kind 1 OK, 2 OK and Cancel, 3 Yes and No), true for OK or Yes; a box of up
// to four choices with their hotkeys (0 none), the chosen index or -2; a text box editing the buffer (at most
// maxLength characters), true when the text was accepted; the pop-up note that stays up while its caller
// works. The texts are shown as they are.
bool newui_ShowMessage(const char *title, const char *text, int kind);
// TODO: an answer that stands in for the message box, for the tests of callers not yet scripted through
// the box itself; null none.
using NewuiMessageAnswer = bool (*)(const char *title, const char *text, int kind);
void newui_SetMessageAnswer(NewuiMessageAnswer answer);
int newui_AskChoice(const char *title, const char *text, int count, const char *const *texts,
                    const int *hotkeys);
bool newui_AskText(const char *prompt, char *buffer, int maxLength, bool withCancel);
void newui_PopupNote(bool open, const char *text);
bool newui_PopupNoteShown();
// Whether a box can be answered: false without a UI or on a dedicated server, where every box closes at once.
bool newui_CanAsk();
