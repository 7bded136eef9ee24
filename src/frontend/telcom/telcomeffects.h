// The TelCom's effects: everything its monitors show is a record of one fixed table, hung in the list of
// the page it belongs to. Screens and briefings create them from description records.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct MovieClip;

constexpr int MAX_TELCOM_EFFECTS = 256;
constexpr int MAX_TELCOM_PAGES = 20;
constexpr int TELCOM_EVENT_SLOTS = 5;
// The id of effects made by code: they have none.
constexpr int32_t TELCOM_NO_ID = 1877986561;
constexpr int TELCOM_TEXT_SIZE = 8192;

enum TelComEffectKind : uint8_t {
    EFX_NONE,
    EFX_TEXT,
    EFX_TYPED_TEXT,
    EFX_FADE_TEXT,
    EFX_BITMAP,
    EFX_BLUR_BITMAP,
    EFX_SCAN_BITMAP,
    EFX_INVERT_BITMAP,
    EFX_STRETCH_BITMAP,
    EFX_FILL,
    EFX_MOVIE,
    EFX_POLYMODEL,
    EFX_SOUND,
    EFX_BUTTON,
};

// These numbers are not the TC_CLICK_ ones: a release is event 5 here but click mode 1 there, so
// one can't be cast to the other. The values also have gaps (6 to 9, 12 and 13), which matters if
// they are ever used as array indexes.
enum TelComEffectEvent : int {
    TEVT_FOCUS_GAINED = 0,
    TEVT_FOCUS_LOST = 1,
    TEVT_MOUSE_OVER = 2,
    TEVT_CLICK_PRESS = 3,
    TEVT_HELD = 4,
    TEVT_CLICK_RELEASE = 5,
    TEVT_SCROLL_DOWN = 10,
    TEVT_SCROLL_UP = 11,
    TEVT_MOUSE_ENTERED = 14,
};

// Text fade modes, kept in a text effect's flags.
enum : int { TC_FADE_IN = 4, TC_FADE_OUT = 5, TC_FADE_IN_OUT = 6 };
// Bitmap effect flags.
enum : int { TC_BMPF_OUT = 1, TC_NO_EARLY_RENDER = 2 };
// Button flags.
enum : int { TC_BUTF_FLASH = 1, TC_BUTF_GLOW = 2, TC_BUTF_FOCUS_ACTIVATE = 4, TC_BUTF_HOVER_FOCUS = 8 };
enum : uint8_t { TC_CLICK_PRESS, TC_CLICK_RELEASE, TC_CLICK_HOLD };
enum : uint8_t {
    TC_BUT_SCROLL_UP,
    TC_BUT_SCROLL_DOWN,
    TC_BUT_NEXT_PAGE,
    TC_BUT_PREV_PAGE,
    TC_BUT_MAIN_MENU,
    TC_BUT_CALLBACK,
    TC_BUT_JUMP,
};
// The order works as two bits: focus adds 1 and glow adds 2, so a focused, glowing button is 1 + 2
// = 3. The four values match the length of a button's pictures and chunks arrays.
enum TelComButtonPicture : int { TCB_NORMAL, TCB_FOCUSED, TCB_GLOW, TCB_FOCUSED_GLOW };

struct TelComEffectEventSlot {
    int32_t event, p1, p2;
};

// One record type serves all kinds. The nested txt, bmp, mov, snd and but parts are separate
// structs, not a union, so writing one leaves the others alone; kind tells which of them, if any,
// applies.
struct TelComEffect {
    uint8_t kind;
    uint8_t monitor;
    uint8_t page;
    uint8_t tab_stop;
    uint8_t focus;
    int32_t id;
    char *text;
    // The meaning depends on kind. Bitmap and button flags are single bits, but the text fade
    // modes 4, 5 and 6 are whole values: testing for TC_FADE_IN with & would match all three, so
    // they must be compared with ==.
    int32_t flags;
    int32_t x, y, width, height;
    uint32_t color;
    float speed;
    float alpha;
    float elapsed;
    float start_delay;
    struct {
        float typed;
        int32_t font;
        int32_t first_line;
        uint8_t more_below;
        uint8_t scroll;
    } txt;
    struct {
        BitmapHandle work;
        float level;
        // Points to storage outside the record, with tile_count as its length, so a plain copy of
        // the record would share the array.
        BitmapHandle *tiles;
        int32_t tile_count;
        BitmapHandle source;
        ChunkedBitmap chunked;
    } bmp;
    struct {
        MovieClip *clip;
        char *file;
        float fps;
    } mov;
    struct {
        uint8_t played;
        int32_t index;
    } snd;
    struct {
        uint8_t click;
        uint8_t type;
        int32_t sibling_id, target_id;
        BitmapHandle pictures[4];
        ChunkedBitmap chunks[4];
        int32_t jump_page;
        float flash_time;
        void (*callback)(int effect);
        // Drawing state: the flash clock's phase.
        uint8_t flash_on;
    } but;
    TelComEffectEventSlot events[TELCOM_EVENT_SLOTS];
    // Links to the neighbours in the page's list, held as indexes into TelcomEffects rather than
    // pointers; TelcomPageHeads holds where each page's list begins.
    int32_t prev, next;
};

extern TelComEffect TelcomEffects[MAX_TELCOM_EFFECTS];
extern int32_t TelcomPageHeads[MAX_TELCOM_PAGES];
extern uint8_t TelcomPageFocus[MAX_TELCOM_PAGES];

// Description records --------------------------------------------------------------------------------------
enum : uint8_t {
    // Each bit says that the matching fields of the text description are filled in. The goals and
    // cargo titles, for example, set TDF_BOX | TDF_FONT | TDF_COLOR = 0x23 and fill the box, font
    // and colour. The value 0x08 is not assigned.
    TDF_FONT = 0x01,
    TDF_COLOR = 0x02,
    TDF_SPEED = 0x04,
    TDF_START = 0x10,
    TDF_BOX = 0x20,
    TDF_SCROLL = 0x40,
    TDF_TAB_STOP = 0x80,
};
enum : int { TC_TEXT_NONE, TC_TEXT_SCROLL, TC_TEXT_FADE, TC_TEXT_FLASH };

struct TelComTextDesc {
    uint8_t flags;
    int32_t left, right, top, bottom;
    int32_t font;
    uint32_t color;
    int32_t fade;
    float speed;
    float start;
    int32_t style;
    uint32_t isset, isnset;
    int32_t id;
    char description[128];
};

// Bits for the given field. They keep a real position of 0, 0 apart from no position: the goals
// screen zeroes the record and sets TBF_POSITION, which asks for x = 0 and y = 0.
enum : int { TBF_POSITION = 1, TBF_START = 4, TBF_SPEED = 8 };
struct TelComBitmapDesc {
    int32_t type;
    int32_t effect_flags;
    int32_t given;
    int32_t x, y;
    float start;
    float speed;
    char file[32];
    uint32_t isset, isnset;
};

enum : int { TMF_POSITION = 1, TMF_LOOP = 2, TMF_START = 4, TMF_FPS = 8 };
struct TelComMovieDesc {
    int32_t given;
    int32_t type;
    int32_t x, y;
    char file[32];
    uint8_t loop;
    float fps;
    float start;
    uint32_t isset, isnset;
};

enum : int { TFF_START = 2, TFF_COLOR = 4 };
struct TelComFillDesc {
    int32_t given;
    int32_t type;
    uint32_t color;
    float start;
};

enum : int { TSF_START = 1, TSF_ONCE = 2 };
struct TelComSoundDesc {
    int32_t given;
    int32_t type;
    uint8_t once;
    float start;
    char name[32];
    uint32_t isset, isnset;
};

struct TelComButtonDesc {
    char files[4][32];
    int32_t sibling_id, target_id;
    int32_t x, y, width, height;
    int32_t flags;
    int32_t jump_page;
    void (*callback)(int effect);
    float flash_time;
    uint8_t type;
    uint8_t click;
    uint8_t has_glow;
    uint8_t tab_stop;
    uint32_t isset, isnset;
};

// Table and lists -----------------------------------------------------------------------------------------
void telcom_ResetEffects();
void telcom_FreeAllEffects();
int telcom_FreeScreenEffects(int page);
int telcom_AllocEffect(int kind, int monitor, int page, int id, bool tabStop);
void telcom_InitEffect(int effect, bool tabStop, bool focus);
void telcom_FreeEffect(int effect);

// Creators: false (-1 for buttons) when nothing was created.
bool telcom_AddTextEffect(const TelComTextDesc *desc, const char *text, int monitor, int page, int id);
bool telcom_AddBitmapEffect(const TelComBitmapDesc *desc, int monitor, int page, int id);
bool telcom_AddMovieEffect(const TelComMovieDesc *desc, int monitor, int page, int id);
bool telcom_AddFillEffect(const TelComFillDesc *desc, int monitor, int page, int id);
bool telcom_AddSoundEffect(const TelComSoundDesc *desc, int monitor, int page, int id);
// Unlike the other creators it takes a description it may write to, and returns an int instead of
// a bool. Test the result against -1, not for zero, since 0 is a valid index into the table.
int telcom_AddButtonEffect(TelComButtonDesc *desc, int monitor, int page, int id);

// Events, lookup and focus ----------------------------------------------------------------------------
void telcom_PostEffectEvent(int effect, int event, int p1, int p2);
bool telcom_NextEffectEvent(int effect, TelComEffectEventSlot *out);
int telcom_FindEffectById(int id, int page);
int telcom_ButtonAt(int x, int y, int page);
int telcom_CountTabStops(int page);
bool telcom_FocusEffect(int effect);
// One buffer shared by every caller: the next call overwrites it.
const char *telcom_FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The font of a text effect's font index: the briefing font or the big one.
int telcom_EffectFont(int index);
bool telcom_IsTextKind(int kind);

// Drawing ------------------------------------------------------------------------------------------------
struct TelComState;
void telcom_DrawScreenEffects(int page, TelComState *state, float frameTime);
void telcom_DrawEffects(int effect, float frameTime, int left, int top, bool started);
