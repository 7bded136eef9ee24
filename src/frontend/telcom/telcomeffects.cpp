/*
 * Keeps the effects that TelCom pages are made of, such as text, pictures, movies, sounds and
 * buttons, in one fixed table. Each page is a doubly linked list of table indexes, which gives the
 * drawing order. The Add functions turn a description into an effect: telcom_AllocEffect finds a
 * slot, telcom_InitEffect sets defaults and links it, and the caller then fills in what the
 * description gives. telcom_DrawScreenEffects walks a page's list each frame and sends each effect
 * to the drawing function for its kind, while input reaches effects through small event queues.
 * telcom_ResetEffects must run before anything is added, because an empty list head is -1, not 0.
 */
#include "frontend/telcom/telcomeffects.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/movie/movie.h"
#include "audio/soundtable.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomrender.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"

// A slot is free when its kind is EFX_NONE. Indexes stay valid until the effect is freed, after
// which the slot may be given to another.
TelComEffect TelcomEffects[MAX_TELCOM_EFFECTS];
int32_t TelcomPageHeads[MAX_TELCOM_PAGES];
// 1 while an effect of the page holds the focus; it has to change together with the effects' own
// focus flags.
uint8_t TelcomPageFocus[MAX_TELCOM_PAGES];

namespace {

constexpr uint32_t DEFAULT_GREEN = 0x00FF00;
constexpr uint32_t FILL_BLUE = 0x0000FF;

// Overwrites the record without releasing anything, so text, bitmaps and clips must be freed
// first. The event slots need -1, since that value marks an empty one.
void ClearRecord(TelComEffect &e) {
    e = TelComEffect{};
    e.monitor = 255;
    e.page = 255;
    e.id = TELCOM_NO_ID;
    e.prev = e.next = -1;
    for (TelComEffectEventSlot &slot : e.events)
        slot = {-1, 0, 0};
}

bool InUse(int effect) {
    return effect >= 0 && effect < MAX_TELCOM_EFFECTS && TelcomEffects[effect].kind != EFX_NONE;
}

bool ValidPage(int page) {
    return page >= 0 && page < MAX_TELCOM_PAGES;
}

// Accepts 0 and -1 as no bitmap, so half-built effects can be freed the same way as complete ones.
void Release(BitmapHandle &handle) {
    if (handle > 0) bitmap_Release(handle);
    handle = -1;
}

void FreeChunked(ChunkedBitmap &chunked) {
    if (chunked.chunks) bitmap_FreeChunked(&chunked);
    chunked = ChunkedBitmap{};
}

// Non-buttons first, in creation order, then buttons in creation order.
void Link(int effect) {
    TelComEffect &e = TelcomEffects[effect];
    int &head = TelcomPageHeads[e.page];
    e.prev = e.next = -1;
    if (head == -1) {
        head = effect;
        return;
    }
    // Buttons go to the very end. From T1 T2 B1, adding B2 gives T1 T2 B1 B2, and adding T3 then
    // gives T1 T2 T3 B1 B2. As the list is drawn in order, buttons are drawn after the other
    // effects of the page.
    if (e.kind == EFX_BUTTON) {
        int last = head;
        while (TelcomEffects[last].next != -1)
            last = TelcomEffects[last].next;
        TelcomEffects[last].next = effect;
        e.prev = last;
        return;
    }
    // The page holds nothing but buttons, so the new effect becomes the head.
    if (TelcomEffects[head].kind == EFX_BUTTON) {
        e.next = head;
        TelcomEffects[head].prev = effect;
        head = effect;
        return;
    }
    // Finds the last effect before the buttons. The new one goes behind it, and e.next is either
    // the first button or -1.
    int after = head;
    while (TelcomEffects[after].next != -1 && TelcomEffects[TelcomEffects[after].next].kind != EFX_BUTTON)
        after = TelcomEffects[after].next;
    e.prev = after;
    e.next = TelcomEffects[after].next;
    if (e.next != -1) TelcomEffects[e.next].prev = effect;
    TelcomEffects[after].next = effect;
}

void Unlink(int effect) {
    TelComEffect &e = TelcomEffects[effect];
    // Needs the page number still in the record, so this has to run before ClearRecord.
    if (!ValidPage(e.page)) return;
    if (e.prev != -1)
        TelcomEffects[e.prev].next = e.next;
    else if (TelcomPageHeads[e.page] == effect)
        TelcomPageHeads[e.page] = e.next;
    if (e.next != -1) TelcomEffects[e.next].prev = e.prev;
    e.prev = e.next = -1;
}

// The bitmap of an effect's file; -1 when it does not load. Files that briefings name may be any text.
BitmapHandle LoadPicture(const char *file) {
    if (!file || !*file || !telcom_IsBareName(file)) return -1;
    BitmapHandle handle = bitmap_LoadFile(file, false, PIXFMT_1555);
    // A handle of 0 counts as a failed load too, so callers need only test for a negative value.
    return handle > 0 ? handle : -1;
}

// One buffer shared by all calls of telcom_FormatText.
char FormatBuffer[TELCOM_TEXT_SIZE];

} // namespace

bool telcom_IsTextKind(int kind) {
    // Depends on the text kinds standing together in the enumeration; a new text kind has to go
    // between these two.
    return kind >= EFX_TEXT && kind <= EFX_FADE_TEXT;
}

int telcom_EffectFont(int index) {
    return index == 1 ? BBRIEFING_FONT : BRIEFING_FONT;
}

// Sets the table to empty without releasing anything. Use telcom_FreeAllEffects when effects may
// still be alive.
void telcom_ResetEffects() {
    for (TelComEffect &e : TelcomEffects)
        ClearRecord(e);
    for (int p = 0; p < MAX_TELCOM_PAGES; p++) {
        TelcomPageHeads[p] = -1;
        TelcomPageFocus[p] = 0;
    }
}

void telcom_FreeAllEffects() {
    for (int i = 0; i < MAX_TELCOM_EFFECTS; i++)
        if (InUse(i)) telcom_FreeEffect(i);
}

int telcom_FreeScreenEffects(int page) {
    if (!ValidPage(page)) return page;
    // Ends because each telcom_FreeEffect unlinks the head and moves it on to the next effect.
    while (TelcomPageHeads[page] != -1)
        telcom_FreeEffect(TelcomPageHeads[page]);
    TelcomPageFocus[page] = 0;
    return page;
}

// Takes the first free slot and returns its index, or -1 when the table is full or the kind,
// monitor or page is out of range. The effect is already linked into its page on return, so
// callers that fail later leave it there until the page is freed.
int telcom_AllocEffect(int kind, int monitor, int page, int id, bool tabStop) {
    if (kind <= EFX_NONE || kind > EFX_BUTTON || !ValidPage(page) || monitor < 0 || monitor > 1) return -1;
    for (int i = 0; i < MAX_TELCOM_EFFECTS; i++) {
        if (TelcomEffects[i].kind != EFX_NONE) continue;
        ClearRecord(TelcomEffects[i]);
        TelComEffect &e = TelcomEffects[i];
        e.kind = static_cast<uint8_t>(kind);
        e.monitor = static_cast<uint8_t>(monitor);
        e.page = static_cast<uint8_t>(page);
        e.id = id;
        // The first tab stop added to a page takes the focus; later ones find the page flag
        // already set.
        telcom_InitEffect(i, tabStop, tabStop && !TelcomPageFocus[page]);
        return i;
    }
    return -1;
}

void telcom_InitEffect(int effect, bool tabStop, bool focus) {
    if (!InUse(effect)) return;
    TelComEffect &e = TelcomEffects[effect];
    e.tab_stop = tabStop;
    e.focus = tabStop && focus;
    if (e.focus) TelcomPageFocus[e.page] = 1;
    // Link reads the kind and page, so both have to be set by now.
    Link(effect);
    e.x = e.y = e.width = e.height = 0;
    e.text = nullptr;
    e.elapsed = 0;
    e.flags = 0;
    e.color = DEFAULT_GREEN;
    e.speed = 1.0f;
    e.alpha = 0;
    e.start_delay = 0;
    for (TelComEffectEventSlot &slot : e.events)
        slot = {-1, 0, 0};
    // Bitmap handles start at -1 so that telcom_FreeEffect finds nothing to release if loading
    // fails. The defaults of the other kinds are set as well, whatever kind this effect is.
    e.bmp.work = e.bmp.source = -1;
    e.mov.fps = 20.0f;
    e.snd.index = -1;
    e.but.click = TC_CLICK_RELEASE;
    e.but.type = TC_BUT_NEXT_PAGE;
    e.but.sibling_id = e.but.target_id = -1;
    for (BitmapHandle &picture : e.but.pictures)
        picture = -1;
    e.but.callback = nullptr;
    e.but.jump_page = 0;
}

// Unlinks the effect, releases what its kind owns, clears the slot and passes on the focus. An
// index that is not in use is ignored, so freeing twice does no harm as long as the slot has not
// been given out again.
void telcom_FreeEffect(int effect) {
    if (!InUse(effect)) return;
    TelComEffect &e = TelcomEffects[effect];
    // Copied now because ClearRecord wipes both before the focus is passed on.
    int page = e.page;
    bool hadFocus = e.focus;
    Unlink(effect);
    delete[] e.text;
    e.text = nullptr;
    switch (e.kind) {
    case EFX_TYPED_TEXT:
        // The typing sound would otherwise go on after its text is gone.
        telcom_StopSound(TCSND_TYPING);
        break;
    case EFX_BITMAP:
    case EFX_BLUR_BITMAP:
    case EFX_SCAN_BITMAP:
    case EFX_INVERT_BITMAP:
    case EFX_STRETCH_BITMAP:
        Release(e.bmp.source);
        Release(e.bmp.work);
        for (int t = 0; t < e.bmp.tile_count; t++)
            Release(e.bmp.tiles[t]);
        delete[] e.bmp.tiles;
        FreeChunked(e.bmp.chunked);
        break;
    case EFX_MOVIE:
        if (e.mov.clip) movies_CloseFrames(e.mov.clip);
        delete[] e.mov.file;
        break;
    case EFX_BUTTON:
        for (int b = 0; b < 4; b++) {
            Release(e.but.pictures[b]);
            FreeChunked(e.but.chunks[b]);
        }
        break;
    default:
        break;
    }
    // Makes the slot free again, so it has to come after the releases that read the record.
    ClearRecord(e);
    if (hadFocus && ValidPage(page)) {
        // The focus passes to the first tab stop left, without events.
        TelcomPageFocus[page] = 0;
        for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next) {
            if (!TelcomEffects[i].tab_stop) continue;
            TelcomEffects[i].focus = 1;
            TelcomPageFocus[page] = 1;
            break;
        }
    }
}

// Adds a text effect and keeps its own copy of the text. Description fields count only if their
// flag is set; fade is the exception and is always taken. An unknown style or missing text is
// refused before a slot is used.
bool telcom_AddTextEffect(const TelComTextDesc *desc, const char *text, int monitor, int page, int id) {
    int kind;
    switch (desc->style) {
    case TC_TEXT_NONE:
        kind = EFX_TEXT;
        break;
    case TC_TEXT_FLASH:
        kind = EFX_TYPED_TEXT;
        break;
    case TC_TEXT_FADE:
        kind = EFX_FADE_TEXT;
        break;
    default:
        return false;
    }
    // An empty string is accepted for plain text but not for typed or fading text.
    if (!text || (kind != EFX_TEXT && !*text)) return false;
    int effect = telcom_AllocEffect(kind, monitor, page, id, desc->flags & TDF_TAB_STOP);
    if (effect < 0) return false;
    TelComEffect &e = TelcomEffects[effect];
    if (desc->flags & TDF_FONT) e.txt.font = desc->font == 1 ? 1 : 0;
    if (desc->flags & TDF_COLOR) e.color = desc->color;
    e.speed = (desc->flags & TDF_SPEED) ? desc->speed : 1.0f;
    if (desc->flags & TDF_BOX) {
        e.x = desc->left;
        e.y = desc->top;
        e.width = desc->right - desc->left;
        e.height = desc->bottom - desc->top;
    }
    e.txt.scroll = (desc->flags & TDF_SCROLL) != 0;
    e.flags = desc->fade;
    e.start_delay = (desc->flags & TDF_START) ? desc->start : 0;
    // Fading out starts fully opaque, any other fade starts just above zero, and the other kinds
    // are opaque from the beginning.
    if (kind == EFX_FADE_TEXT)
        e.alpha = desc->fade == TC_FADE_OUT ? 255.0f : 0.01f;
    else
        e.alpha = 255.0f;
    size_t length = strlen(text);
    // Longer text is cut to fit TELCOM_TEXT_SIZE, counting the closing zero.
    if (length >= TELCOM_TEXT_SIZE) length = TELCOM_TEXT_SIZE - 1;
    char *source = new char[length + 1];
    memcpy(source, text, length);
    source[length] = 0;
    e.text = new char[length + 1];
    FontHandle font = telcom_EffectFont(e.txt.font);
    // Without a box the width is 0 and the text is stored unwrapped.
    if (font >= 0 && e.width > 0)
        grtext_WrapText(source, e.text, e.width, font);
    else
        memcpy(e.text, source, length + 1);
    delete[] source;
    return true;
}

bool telcom_AddBitmapEffect(const TelComBitmapDesc *desc, int monitor, int page, int id) {
    if (desc->type < 0 || desc->type > 4) return false;
    // The type is used as an offset from EFX_BITMAP, so the five bitmap kinds must stay
    // consecutive and in the order of the type values 0 to 4.
    int effect = telcom_AllocEffect(EFX_BITMAP + desc->type, monitor, page, id, false);
    if (effect < 0) return false;
    TelComEffect &e = TelcomEffects[effect];
    if (desc->given & TBF_POSITION) {
        e.x = desc->x;
        e.y = desc->y;
    }
    e.start_delay = (desc->given & TBF_START) ? desc->start : 0;
    e.speed = (desc->given & TBF_SPEED) ? desc->speed : 1.0f;
    e.flags = desc->effect_flags;
    char file[sizeof desc->file];
    snprintf(file, sizeof file, "%s", desc->file);
    BitmapHandle source = LoadPicture(file);
    // A picture that does not load is not an error: the effect stays on the page with size 0 and
    // no bitmaps.
    if (source < 0) return true;
    int w = bitmap_Width(source), h = bitmap_Height(source);
    e.width = w;
    e.height = h;
    switch (e.kind) {
    case EFX_BITMAP:
        // The plain kind needs nothing but the chunks, so the source goes at once. The other kinds
        // keep it until telcom_FreeEffect.
        bitmap_MakeChunked(source, &e.bmp.chunked);
        bitmap_Release(source);
        break;
    case EFX_BLUR_BITMAP:
    case EFX_SCAN_BITMAP:
    case EFX_INVERT_BITMAP:
        e.bmp.source = source;
        e.bmp.work = bitmap_Create(w, h, 0);
        // A blur that goes out starts at level 5, any other at 0.
        if (e.kind == EFX_BLUR_BITMAP) e.bmp.level = (e.flags & TC_BMPF_OUT) ? 5.0f : 0.0f;
        bitmap_MakeChunked(source, &e.bmp.chunked);
        break;
    case EFX_STRETCH_BITMAP: {
        e.bmp.source = source;
        // Rounds up to whole tiles of 64: a picture of 100 by 70 needs 2 columns and 2 rows, so 4
        // tiles.
        int columns = (w + 63) / 64, rows = (h + 63) / 64;
        e.bmp.tile_count = columns * rows;
        e.bmp.tiles = new BitmapHandle[e.bmp.tile_count > 0 ? e.bmp.tile_count : 1];
        const uint16_t *src = bitmap_Pixels(source);
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < columns; c++) {
                BitmapHandle tile = bitmap_Create(64, 64, 0);
                // Stored even when creation failed, so that each entry of the array has a value by
                // the time telcom_FreeEffect releases the tiles.
                e.bmp.tiles[r * columns + c] = tile;
                uint16_t *dst = tile >= 0 ? bitmap_Pixels(tile) : nullptr;
                if (!dst || !src) continue;
                for (int y = 0; y < 64; y++)
                    for (int x = 0; x < 64; x++) {
                        // Tile pixels beyond the picture become 0, which is transparent: for a
                        // width of 100, column 1 holds pixels 64 to 99 and is empty from x = 36
                        // on.
                        int sx = c * 64 + x, sy = r * 64 + y;
                        dst[y * 64 + x] = sx < w && sy < h ? src[sy * w + sx] : 0;
                    }
            }
        }
        break;
    }
    default:
        break;
    }
    return true;
}

bool telcom_AddMovieEffect(const TelComMovieDesc *desc, int monitor, int page, int id) {
    if (desc->type != 0) return false;
    int effect = telcom_AllocEffect(EFX_MOVIE, monitor, page, id, false);
    if (effect < 0) return false;
    TelComEffect &e = TelcomEffects[effect];
    if (desc->given & TMF_FPS) e.mov.fps = desc->fps;
    if (desc->given & TMF_START) e.start_delay = desc->start;
    if (desc->given & TMF_POSITION) {
        e.x = desc->x;
        e.y = desc->y;
    }
    e.width = e.height = 100;
    // Reads no further than the field itself, so a name that fills it without a closing zero is
    // cut by one character.
    size_t length = strnlen(desc->file, sizeof desc->file - 1);
    e.mov.file = new char[length + 1];
    memcpy(e.mov.file, desc->file, length);
    e.mov.file[length] = 0;
    if (!telcom_IsBareName(e.mov.file)) return false;
    e.mov.clip = movies_OpenForFrames(e.mov.file, false);
    return e.mov.clip != nullptr;
}

bool telcom_AddFillEffect(const TelComFillDesc *desc, int monitor, int page, int id) {
    if (desc->type != 0) return false;
    int effect = telcom_AllocEffect(EFX_FILL, monitor, page, id, false);
    if (effect < 0) return false;
    TelComEffect &e = TelcomEffects[effect];
    const TelComMonitor &m = Telcom.monitors[monitor];
    // The fill takes the monitor's size as it is now and does not follow later changes; x and y
    // stay 0, so it covers the whole monitor.
    e.width = m.right - m.left;
    e.height = m.bottom - m.top;
    e.color = (desc->given & TFF_COLOR) ? desc->color : FILL_BLUE;
    if (desc->given & TFF_START) e.start_delay = desc->start;
    return true;
}

bool telcom_AddSoundEffect(const TelComSoundDesc *desc, int monitor, int page, int id) {
    if (desc->type != 0) return false;
    int effect = telcom_AllocEffect(EFX_SOUND, monitor, page, id, false);
    if (effect < 0) return false;
    TelComEffect &e = TelcomEffects[effect];
    if (desc->given & TSF_START) e.start_delay = desc->start;
    char name[sizeof desc->name];
    snprintf(name, sizeof name, "%s", desc->name);
    // A name that is refused gives -1, yet the effect is added and the call succeeds.
    e.snd.index = telcom_IsBareName(name) ? sound_LookupSound(name) : -1;
    return true;
}

// Returns the effect's index, not a bool, and writes the size of the normal picture back into the
// description so that the caller can lay out around it. The size is 0 if that picture did not
// load.
int telcom_AddButtonEffect(TelComButtonDesc *desc, int monitor, int page, int id) {
    int effect = telcom_AllocEffect(EFX_BUTTON, monitor, page, id, desc->tab_stop);
    if (effect < 0) return -1;
    TelComEffect &e = TelcomEffects[effect];
    // Without glow the last two pictures keep the -1 from telcom_InitEffect.
    int pictures = desc->has_glow ? 4 : 2;
    for (int b = 0; b < pictures; b++) {
        char file[sizeof desc->files[b]];
        snprintf(file, sizeof file, "%s", desc->files[b]);
        e.but.pictures[b] = LoadPicture(file);
        if (e.but.pictures[b] >= 0) bitmap_MakeChunked(e.but.pictures[b], &e.but.chunks[b]);
    }
    BitmapHandle normal = e.but.pictures[TCB_NORMAL];
    desc->width = normal >= 0 ? bitmap_Width(normal) : 0;
    desc->height = normal >= 0 ? bitmap_Height(normal) : 0;
    e.width = desc->width;
    e.height = desc->height;
    e.but.jump_page = desc->jump_page;
    // A callback given with another button type is dropped.
    e.but.callback = desc->type == TC_BUT_CALLBACK ? desc->callback : nullptr;
    e.but.sibling_id = desc->sibling_id;
    e.but.target_id = desc->target_id;
    e.but.type = desc->type;
    e.but.click = desc->click;
    e.but.flash_time = desc->flash_time;
    e.x = desc->x;
    e.y = desc->y;
    e.flags = desc->flags;
    return effect;
}

// Puts the event into the first empty slot. When the queue is full the new event is dropped and
// the older ones stay.
void telcom_PostEffectEvent(int effect, int event, int p1, int p2) {
    if (!InUse(effect)) return;
    for (TelComEffectEventSlot &slot : TelcomEffects[effect].events) {
        if (slot.event != -1) continue;
        slot = {event, p1, p2};
        return;
    }
}

// Takes the oldest event and moves the others down, so used slots stay packed at the front: A, B,
// empty becomes B, empty, empty. That is why an empty first slot means an empty queue.
bool telcom_NextEffectEvent(int effect, TelComEffectEventSlot *out) {
    if (!InUse(effect)) return false;
    TelComEffectEventSlot *slots = TelcomEffects[effect].events;
    if (slots[0].event == -1) return false;
    *out = slots[0];
    for (int i = 0; i < TELCOM_EVENT_SLOTS - 1; i++)
        slots[i] = slots[i + 1];
    slots[TELCOM_EVENT_SLOTS - 1] = {-1, 0, 0};
    return true;
}

int telcom_FindEffectById(int id, int page) {
    if (!ValidPage(page)) return -1;
    // Ids need not be unique; the first match in list order wins, so an effect that is not a
    // button is found before a button with the same id.
    for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next)
        if (TelcomEffects[i].id == id) return i;
    return -1;
}

// Finds the button under a point given in the same coordinates as the button's own x and y, with
// no monitor offset added. Where buttons overlap, the one created first wins.
int telcom_ButtonAt(int x, int y, int page) {
    if (!ValidPage(page)) return -1;
    for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next) {
        const TelComEffect &e = TelcomEffects[i];
        if (e.kind != EFX_BUTTON) continue;
        int left = e.x + TelcomFrame.glitch_x, top = e.y + TelcomFrame.glitch_y;
        // Both edges count as inside: at left 10 with width 50, x from 10 to 60 hits.
        if (x >= left && x <= left + e.width && y >= top && y <= top + e.height) return i;
    }
    return -1;
}

int telcom_CountTabStops(int page) {
    if (!ValidPage(page)) return 0;
    int count = 0;
    for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next)
        if (telcom_IsTextKind(TelcomEffects[i].kind) && TelcomEffects[i].tab_stop) count++;
    return count;
}

// Moves the page's focus to this effect and tells both sides through events. Returns true without
// posting anything if it already has the focus, and false if it is not a tab stop.
bool telcom_FocusEffect(int effect) {
    if (!InUse(effect)) return false;
    TelComEffect &e = TelcomEffects[effect];
    if (e.focus) return true;
    if (!e.tab_stop) return false;
    for (int i = TelcomPageHeads[e.page]; i != -1; i = TelcomEffects[i].next) {
        if (!TelcomEffects[i].focus) continue;
        TelcomEffects[i].focus = 0;
        telcom_PostEffectEvent(i, TEVT_FOCUS_LOST, 0, 0);
    }
    e.focus = 1;
    TelcomPageFocus[e.page] = 1;
    telcom_PostEffectEvent(effect, TEVT_FOCUS_GAINED, 0, 0);
    // Posted after the gained event, so the effect learns of its focus before the press.
    if (e.flags & TC_BUTF_FOCUS_ACTIVATE) telcom_PostEffectEvent(effect, TEVT_CLICK_PRESS, 0, 0);
    return true;
}

// Returns a shared buffer that the next call overwrites, so copy the text to keep it, and never
// pass an earlier result as an argument. Longer results are cut to the buffer size.
const char *telcom_FormatText(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(FormatBuffer, sizeof FormatBuffer, format, args);
    va_end(args);
    return FormatBuffer;
}

void telcom_DrawScreenEffects(int page, TelComState *state, float frameTime) {
    if (!ValidPage(page)) return;
    for (int i = TelcomPageHeads[page]; i != -1;) {
        // A button's action may free effects of the page; the next link is read first.
        int next = TelcomEffects[i].next;
        TelComEffect &e = TelcomEffects[i];
        const TelComMonitor &m = state->monitors[e.monitor < 2 ? e.monitor : 0];
        // Effects that are still waiting are drawn too, with started false. A delay of 0.05 at
        // 1/30 s per frame leaves 0.017, then -0.017, so the effect starts on the third frame.
        if (e.start_delay > 0) {
            telcom_DrawEffects(i, frameTime, m.left, m.top, false);
            e.start_delay -= frameTime;
        } else {
            telcom_DrawEffects(i, frameTime, m.left, m.top, true);
        }
        i = next;
    }
}

void telcom_DrawEffects(int effect, float frameTime, int left, int top, bool started) {
    // left and top are the origin of the effect's monitor. A slot freed earlier in the same walk
    // is no longer in use and is passed over here.
    if (!InUse(effect)) return;
    switch (TelcomEffects[effect].kind) {
    case EFX_TEXT:
        telcom_DrawPlainText(effect, frameTime, left, top, started);
        break;
    case EFX_TYPED_TEXT:
        telcom_DrawTypedText(effect, frameTime, left, top, started);
        break;
    case EFX_FADE_TEXT:
        telcom_DrawFadeText(effect, frameTime, left, top, started);
        break;
    case EFX_BITMAP:
        telcom_DrawPlainBitmap(effect, frameTime, left, top, started);
        break;
    case EFX_BLUR_BITMAP:
        telcom_DrawBlurBitmap(effect, frameTime, left, top, started);
        break;
    case EFX_SCAN_BITMAP:
        telcom_DrawScanBitmap(effect, frameTime, left, top, started);
        break;
    case EFX_INVERT_BITMAP:
        telcom_DrawInvertBitmap(effect, frameTime, left, top, started);
        break;
    case EFX_STRETCH_BITMAP:
        telcom_DrawStretchBitmap(effect, frameTime, left, top, started);
        break;
    case EFX_FILL:
        telcom_DrawFill(effect, frameTime, left, top, started);
        break;
    case EFX_MOVIE:
        telcom_DrawMovie(effect, frameTime, left, top, started);
        break;
    case EFX_POLYMODEL:
        telcom_DrawPolyModel(effect, frameTime, left, top, started);
        break;
    case EFX_SOUND:
        telcom_DrawSound(effect, frameTime, left, top, started);
        break;
    case EFX_BUTTON:
        telcom_DrawButton(effect, frameTime, left, top, started);
        break;
    default:
        break;
    }
}
