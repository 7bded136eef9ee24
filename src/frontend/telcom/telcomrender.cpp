/*
 * Draws TelCom effects once a frame: a drawing call reads its entry in TelcomEffects, turns
 * elapsed time, a level or an alpha value into what shows now, and moves that state on by the
 * frame time. The text kinds work out an opacity or a character count and share one line-drawing
 * routine, which also takes the scroll events. Blur, scan and invert rebuild their picture from a
 * source bitmap they leave alone and flag a chunk for the renderer only when its pixels differ.
 * Buttons turn mouse events into scroll events for a text effect or page events for the system.
 */
#include "frontend/telcom/telcomrender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/movie/movie.h"
#include "audio/sndlib/soundmanager.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"

namespace {

// Marks a finished in-and-out fade. It lies outside -255 to 255, the range a running fade leaves
// in alpha, so the two cannot be confused.
constexpr float FADE_END = 1234.0f;
constexpr uint32_t UNFOCUSED_GREY = 0xB4B4B4;

TelComEffect &Effect(int effect) {
    return TelcomEffects[effect];
}

int GlitchX() {
    return TelcomFrame.glitch_x;
}
int GlitchY() {
    return TelcomFrame.glitch_y;
}

// Writes one chunk's part of a whole picture; true when any pixel changed, so that only changed chunks go to
// the renderer again.
bool WriteChunk(uint16_t *dst, int size, const uint16_t *pixels, int width, int height, int cx, int cy) {
    // Rows of the chunk follow each other without padding. cx must lie inside the picture, since a
    // negative width would turn into a huge byte count.
    bool changed = false;
    // Edge chunks are only partly covered: a picture 100 wide in chunks of 64 gives its second
    // column 100 - 64 = 36 pixels a row, and the rest is left as it was.
    int cw = std::min(size, width - cx), ch = std::min(size, height - cy);
    for (int y = 0; y < ch; y++) {
        const uint16_t *src = pixels + (cy + y) * width + cx;
        uint16_t *row = dst + y * size;
        if (memcmp(row, src, static_cast<size_t>(cw) * 2) != 0) {
            memcpy(row, src, static_cast<size_t>(cw) * 2);
            changed = true;
        }
    }
    return changed;
}

int ChunkSize(const ChunkedBitmap *chunked) {
    return chunked->chunks ? bitmap_Width(chunked->chunks[0]) : 0;
}

// Texts ------------------------------------------------------------------------------------------------

void DrawTextLines(int effect, float frameTime, int left, int top, int alpha, bool typed, int shown) {
    TelComEffect &e = Effect(effect);
    TelComEffectEventSlot event;
    // Scrolling is settled before any line is drawn. more_below still holds the last drawing's
    // answer, because whether text is left over is known only after the lines are laid out.
    while (telcom_NextEffectEvent(effect, &event)) {
        if (event.event == TEVT_SCROLL_DOWN && e.txt.more_below) e.txt.first_line++;
        if (event.event == TEVT_SCROLL_UP && e.txt.first_line > 0) e.txt.first_line--;
    }
    uint32_t color = e.color;
    if (telcom_CountTabStops(e.page) > 1 && !e.focus) color = UNFOCUSED_GREY;
    FontHandle font = telcom_EffectFont(e.txt.font);
    int lineHeight = (font >= 0 ? grfont_LineHeight(font) : 0) + 1;
    uint8_t oldAlpha = grtext_CurrentAlpha();
    if (font >= 0) grtext_QueueFont(font);
    grtext_QueueColor(static_cast<int>(color));
    grtext_QueueAlpha(alpha);

    // The typed text shows only its first characters.
    static char visible[TELCOM_TEXT_SIZE];
    const char *text = e.text ? e.text : "";
    if (typed) {
        int n = std::clamp(shown, 0, TELCOM_TEXT_SIZE - 1);
        n = std::min<int>(n, static_cast<int>(strlen(text)));
        memcpy(visible, text, static_cast<size_t>(n));
        visible[n] = 0;
        text = visible;
    }
    static char line[TELCOM_TEXT_SIZE];
    const char *rest = text;
    for (int skip = 0; skip < e.txt.first_line && rest; skip++)
        rest = grtext_NextLine(rest, line);
    int x = left + e.x + GlitchX(), y = top + e.y + GlitchY();
    int boxBottom = top + e.y + GlitchY() + e.height;
    // Lines below the box are what the scroll buttons and keys bring up.
    bool more = false;
    while (rest && *rest) {
        rest = grtext_NextLine(rest, line);
        int nextTop = y + lineHeight;
        // The line in hand is still drawn before the loop stops. In a box 20 high with a line step
        // of 10, plain text stops when the next top reaches 20, after 2 lines; typed text has to
        // pass 20, so it draws 3.
        bool stop = typed ? nextTop > boxBottom : nextTop >= boxBottom;
        grtext_FormatAt(x, y, "%s", line);
        if (stop) {
            // For typed text only the characters typed so far count. The next scroll event and the
            // blinking of the scroll-down button read this.
            more = rest && *rest;
            break;
        }
        y = nextTop;
    }
    e.txt.more_below = more;
    e.elapsed += frameTime;
    grtext_QueueAlpha(oldAlpha);
}

} // namespace

void telcom_DrawChunkedAt(int x, int y, const ChunkedBitmap *chunked) {
    if (chunked->chunks) renderer_DrawChunked(chunked, x, y, 255);
}

void telcom_FlagChunksChanged(const ChunkedBitmap *chunked) {
    if (!chunked->chunks) return;
    for (int i = 0; i < chunked->columns * chunked->rows; i++)
        Bitmaps[chunked->chunks[i]].flags |= BITMAP_DIRTY;
}

void telcom_CopyToChunks(const uint16_t *pixels, int width, int height, const ChunkedBitmap *chunked) {
    if (!chunked->chunks || !pixels) return;
    int size = ChunkSize(chunked);
    for (int r = 0; r < chunked->rows; r++)
        for (int c = 0; c < chunked->columns; c++) {
            BitmapHandle chunk = chunked->chunks[r * chunked->columns + c];
            if (WriteChunk(bitmap_Pixels(chunk), size, pixels, width, height, c * size, r * size))
                Bitmaps[chunk].flags |= BITMAP_DIRTY;
        }
}

// Fills a block of work with the mean colour of the same block in source. The top bit of a pixel
// marks it solid and each channel has 5 bits. Both bitmaps are stepped by rowLength, so they must
// share that width.
void telcom_AverageBlock(BitmapHandle source, BitmapHandle work, int blockWidth, int blockHeight, int x,
                         int y, int rowLength) {
    const uint16_t *src = bitmap_Pixels(source);
    uint16_t *dst = bitmap_Pixels(work);
    if (!src || !dst || blockWidth <= 0 || blockHeight <= 0) return;
    int r = 0, g = 0, b = 0;
    for (int j = 0; j < blockHeight; j++)
        for (int i = 0; i < blockWidth; i++) {
            uint16_t p = src[(y + j) * rowLength + x + i];
            if (!(p & 0x8000)) continue;
            r += ((p >> 10) & 0x1F) * 8;
            g += ((p >> 5) & 0x1F) * 8;
            b += (p & 0x1F) * 8;
        }
    // Transparent pixels add nothing to the sums but still count in the divisor, so blocks at a
    // cut-out edge come out darker. One solid pixel of red 31 in a 2 by 2 block gives 248 / 4 =
    // 62, then 62 >> 3 = 7.
    int all = blockWidth * blockHeight;
    uint16_t value = 0;
    if (r || g || b) {
        r /= all, g /= all, b /= all;
        value = static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
    for (int j = 0; j < blockHeight; j++)
        for (int i = 0; i < blockWidth; i++)
            dst[(y + j) * rowLength + x + i] = value;
}

void telcom_DrawPlainText(int effect, float frameTime, int left, int top, bool started) {
    if (!started) return;
    DrawTextLines(effect, frameTime, left, top, static_cast<int>(Effect(effect).alpha), false, 0);
}

void telcom_DrawTypedText(int effect, float frameTime, int left, int top, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    int length = e.text ? static_cast<int>(strlen(e.text)) : 0;
    float speed = e.speed > 0 ? e.speed : 0.0001f;
    // speed is the time the whole text takes, whatever its length: 40 characters at speed 2 with a
    // frame of 0.05 add 0.05 * 40 / 2 = 1 character.
    e.txt.typed = std::min(static_cast<float>(length), e.txt.typed + frameTime * length / speed);
    if (e.txt.typed < length - 1)
        telcom_PlaySound(TCSND_TYPING);
    else
        telcom_StopSound(TCSND_TYPING);
    DrawTextLines(effect, frameTime, left, top, 255, true, static_cast<int>(e.txt.typed));
}

void telcom_DrawFadeText(int effect, float frameTime, int left, int top, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    float speed = e.speed == 0 ? 0.0001f : e.speed;
    float step = 255.0f / speed * e.elapsed;
    int drawn = 0;
    switch (e.flags) {
    case TC_FADE_IN:
        e.alpha = std::min(255.0f, e.alpha + step);
        drawn = static_cast<int>(e.alpha);
        break;
    case TC_FADE_OUT:
        e.alpha = std::max(0.0f, e.alpha - step);
        drawn = static_cast<int>(e.alpha);
        break;
    // One number holds both halves: 0 up to 255 is the way in, -255 up to 0 the way out, drawn as
    // its positive value. With a step of 10, 250 becomes 260, is drawn at 255 and stored as -255;
    // the next frame stores -245 and draws 245.
    case TC_FADE_IN_OUT:
        if (e.alpha == FADE_END) {
            drawn = 0;
        } else if (e.alpha >= 0) {
            e.alpha += step;
            drawn = static_cast<int>(std::min(e.alpha, 255.0f));
            if (e.alpha > 255) e.alpha = -255;
        } else {
            e.alpha += step;
            // Passing 0 ends the fade for good; without the end mark the next frame would find
            // alpha above 0 and fade in again.
            if (e.alpha > 0) {
                e.alpha = FADE_END;
                drawn = 0;
            } else {
                drawn = static_cast<int>(-e.alpha);
            }
        }
        break;
    default:
        drawn = static_cast<int>(std::clamp(e.alpha, 0.0f, 255.0f));
        break;
    }
    DrawTextLines(effect, frameTime, left, top, drawn, false, 0);
}

// Bitmaps -------------------------------------------------------------------------------------------------

void telcom_DrawPlainBitmap(int effect, float frameTime, int left, int top, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    telcom_DrawChunkedAt(left + e.x + GlitchX(), top + e.y + GlitchY(), &e.bmp.chunked);
    e.elapsed += frameTime;
}

// Runs on level, not on elapsed time: the way in raises it past 5 and the way out lowers it to 0,
// by speed levels a second.
void telcom_DrawBlurBitmap(int effect, float frameTime, int left, int top, bool started) {
    TelComEffect &e = Effect(effect);
    bool out = e.flags & TC_BMPF_OUT;
    int x = left + e.x + GlitchX(), y = top + e.y + GlitchY();
    if (!started) {
        // The source picture stands until the blur-out begins.
        if (out && !(e.flags & TC_NO_EARLY_RENDER)) telcom_DrawChunkedAt(x, y, &e.bmp.chunked);
        return;
    }
    if (out && e.bmp.level <= 0) {
        e.elapsed += frameTime;
        return;
    }
    if (!out && e.bmp.level > 5) {
        telcom_DrawChunkedAt(x, y, &e.bmp.chunked);
    } else if (bitmap_Pixels(e.bmp.work) && bitmap_Pixels(e.bmp.source)) {
        int w = bitmap_Width(e.bmp.source), h = bitmap_Height(e.bmp.source);
        bitmap_Clear(e.bmp.work);
        // Each whole level halves the block: level 0 gives 32 pixels, level 3 gives 4 and level 5
        // gives single pixels.
        int block = 1 << (5 - std::clamp(static_cast<int>(e.bmp.level), 0, 5));
        for (int by = 0; by < h; by += block)
            for (int bx = 0; bx < w; bx += block)
                telcom_AverageBlock(e.bmp.source, e.bmp.work, std::min(block, w - bx),
                                    std::min(block, h - by), bx, by, w);
        telcom_CopyToChunks(bitmap_Pixels(e.bmp.work), w, h, &e.bmp.chunked);
        telcom_DrawChunkedAt(x, y, &e.bmp.chunked);
        e.bmp.level += (out ? -1.0f : 1.0f) * frameTime * e.speed;
    }
    e.elapsed += frameTime;
}

// Wipes the rows in from the left, or back out again, in four interleaved sets that each run for a
// quarter of the time.
void telcom_DrawScanBitmap(int effect, float frameTime, int left, int top, bool started) {
    TelComEffect &e = Effect(effect);
    bool out = e.flags & TC_BMPF_OUT;
    int x = left + e.x + GlitchX(), y = top + e.y + GlitchY();
    if (!started) {
        if (out && !(e.flags & TC_NO_EARLY_RENDER)) telcom_DrawChunkedAt(x, y, &e.bmp.chunked);
        return;
    }
    float speed = e.speed != 0 ? e.speed : 0.0001f;
    const uint16_t *src = bitmap_Pixels(e.bmp.source);
    uint16_t *work = bitmap_Pixels(e.bmp.work);
    // The rebuilding goes on a little past the end with the progress held at 1, so a frame landing
    // just after it still writes the finished state.
    if (e.elapsed / speed <= 1.2f && src && work) {
        float p = std::min(1.0f, e.elapsed / speed);
        if (out) p = 1 - p;
        int w = bitmap_Width(e.bmp.source), h = bitmap_Height(e.bmp.source);
        bitmap_Clear(e.bmp.work);
        static const int phases[4] = {0, 2, 1, 3};
        for (int r = 0; r < h; r++) {
            // At p 0.375 in a picture 64 wide, phase 0 gives 96, held to 64, phase 1 gives 64 *
            // 0.125 * 4 = 32, and the later phases fall below 0 and show nothing. At p 1 every
            // phase reaches the full width.
            int n = std::clamp(static_cast<int>(w * (p - phases[r % 4] / 4.0f) * 4), 0, w);
            memcpy(work + r * w, src + r * w, static_cast<size_t>(n) * 2);
        }
        telcom_CopyToChunks(work, w, h, &e.bmp.chunked);
    }
    telcom_DrawChunkedAt(x, y, &e.bmp.chunked);
    e.elapsed += frameTime;
}

// Carries the picture between its negative and its own colours. Unless TC_NO_EARLY_RENDER is set
// it is also drawn before its start, held at the first state: the negative on the way in, the true
// colours on the way out.
void telcom_DrawInvertBitmap(int effect, float frameTime, int left, int top, bool started) {
    TelComEffect &e = Effect(effect);
    if (!started && (e.flags & TC_NO_EARLY_RENDER)) return;
    if (e.speed < 0) e.speed = 0.1f;
    float speed = e.speed != 0 ? e.speed : 0.0001f;
    float p = started ? e.elapsed / speed : 0;
    bool update = p >= 0 && p <= 1;
    const uint16_t *src = bitmap_Pixels(e.bmp.source);
    if (update && src && e.bmp.chunked.chunks) {
        float q = (e.flags & TC_BMPF_OUT) ? 1 - p : p;
        // Each channel becomes its distance from m. At q 0, m is 255, so 248 turns into 7 >> 3 = 0
        // and 0 turns into 31; at q 1, m is 0 and the colours are the source's; halfway, m is 127
        // and both come to 15.
        int m = static_cast<int>(255 - q * 255);
        int w = bitmap_Width(e.bmp.source), h = bitmap_Height(e.bmp.source);
        int size = ChunkSize(&e.bmp.chunked);
        for (int r = 0; r < e.bmp.chunked.rows; r++)
            for (int c = 0; c < e.bmp.chunked.columns; c++) {
                BitmapHandle chunk = e.bmp.chunked.chunks[r * e.bmp.chunked.columns + c];
                uint16_t *dst = bitmap_Pixels(chunk);
                bool changed = false;
                for (int yy = 0; yy < size; yy++)
                    for (int xx = 0; xx < size; xx++) {
                        int sx = c * size + xx, sy = r * size + yy;
                        if (sx >= w || sy >= h) continue;
                        uint16_t s = src[sy * w + sx], v = 0;
                        if (s & 0x8000) {
                            int cr = std::abs(((s >> 10) & 0x1F) * 8 - m),
                                cg = std::abs(((s >> 5) & 0x1F) * 8 - m), cb = std::abs((s & 0x1F) * 8 - m);
                            v = static_cast<uint16_t>(0x8000 | std::min(cr >> 3, 31) << 10 |
                                                      std::min(cg >> 3, 31) << 5 | std::min(cb >> 3, 31));
                        }
                        // While the effect waits for its start the same values come out each
                        // frame, and this comparison keeps the chunks from being sent again.
                        if (dst[yy * size + xx] != v) changed = true;
                        dst[yy * size + xx] = v;
                    }
                if (changed) Bitmaps[chunk].flags |= BITMAP_DIRTY;
            }
    }
    telcom_DrawChunkedAt(left + e.x + GlitchX(), top + e.y + GlitchY(), &e.bmp.chunked);
    if (started) e.elapsed += frameTime;
}

void telcom_DrawStretchBitmap(int effect, float frameTime, int left, int top, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    float speed = e.speed != 0 ? e.speed : 0.0001f;
    float t = std::clamp(e.elapsed / speed, 0.0f, 1.0f);
    float s = (e.flags & TC_BMPF_OUT) ? 1 - t : t;
    // Cut to a whole number so that tiles placed one tile apart meet without gaps. Below 1/64 of
    // full size it is 0 and nothing is drawn.
    int tile = static_cast<int>(s * 64);
    int columns = (e.width + 63) / 64;
    int gx = left + e.x + GlitchX() + static_cast<int>(e.width / 2 - e.width * s / 2);
    int gy = top + e.y + GlitchY() + static_cast<int>(e.height / 2 - e.height * s / 2);
    renderer_SetBlendMode(3);
    renderer_SetConstantAlpha(255);
    renderer_SetTextureFilter(false);
    for (int i = 0; i < e.bmp.tile_count && tile > 0 && columns > 0; i++) {
        int x = gx + (i % columns) * tile, y = gy + (i / columns) * tile;
        if (e.bmp.tiles[i] >= 0)
            renderer_DrawBitmapRect(x, y, x + tile, y + tile, e.bmp.tiles[i], 0, 0, 1, 1, 0, -1, nullptr);
    }
    e.elapsed += frameTime;
}

void telcom_DrawFill(int effect, float frameTime, int left, int top, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    renderer_FillRectangle(e.color, left + e.x, top + e.y, left + e.x + e.width, top + e.y + e.height);
    e.elapsed += frameTime;
}

void telcom_DrawMovie(int effect, float frameTime, int left, int top, bool started) {
    TelComEffect &e = Effect(effect);
    if (!started || !e.mov.clip) return;
    int x = left + e.x + GlitchX(), y = top + e.y + GlitchY();
    movies_ShowNextFrame(e.mov.clip, x, y, false);
    // With no time passed the loop must not be entered, as its body runs at least once.
    if (frameTime <= 0) return;
    float fps = e.mov.fps > 0 ? e.mov.fps : 20.0f;
    float until = e.elapsed + frameTime;
    do {
        // When no further frame comes, the clip is closed and its pointer cleared together, so
        // later calls return at the top instead of using a closed clip.
        if (!movies_ShowNextFrame(e.mov.clip, x, y, true)) {
            movies_CloseFrames(e.mov.clip);
            e.mov.clip = nullptr;
            return;
        }
        e.elapsed += 1.0f / fps;
    } while (e.elapsed < until);
}

void telcom_DrawPolyModel(int effect, float frameTime, int, int, bool) {
    Effect(effect).elapsed += frameTime;
}

void telcom_DrawSound(int effect, float frameTime, int, int, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    e.elapsed += frameTime;
    // One shot: played is set before the index is looked at, so an effect without a sound is
    // settled on its first started frame too.
    if (e.snd.played) return;
    e.snd.played = 1;
    if (e.snd.index != -1) GameSound.Start2d(e.snd.index, 1.0f, 0.0f);
}

// Takes the waiting events first, then runs the flash clock, then picks a picture. The order
// counts, because later steps overrule the highlight set by earlier ones.
void telcom_DrawButton(int effect, float frameTime, int, int, bool started) {
    if (!started) return;
    TelComEffect &e = Effect(effect);
    bool hovered = false, highlighted = false;
    TelComEffectEventSlot event;
    while (telcom_NextEffectEvent(effect, &event)) {
        switch (event.event) {
        case TEVT_MOUSE_OVER:
            hovered = true;
            if ((e.flags & TC_BUTF_GLOW) && (!(e.flags & TC_BUTF_HOVER_FOCUS) || (e.tab_stop && e.focus)))
                highlighted = true;
            break;
        case TEVT_CLICK_PRESS:
        case TEVT_HELD:
        case TEVT_CLICK_RELEASE:
            switch (e.but.type) {
            case TC_BUT_SCROLL_UP:
            case TC_BUT_SCROLL_DOWN: {
                // The target is looked up by id on the button's own page; a text effect takes the
                // posted event when it next draws.
                int target = telcom_FindEffectById(e.but.target_id, e.page);
                if (target >= 0)
                    telcom_PostEffectEvent(
                        target, e.but.type == TC_BUT_SCROLL_UP ? TEVT_SCROLL_UP : TEVT_SCROLL_DOWN, 0, 0);
                break;
            }
            case TC_BUT_NEXT_PAGE:
                telcom_PostSystemEvent(TCSYS_NEXT_PAGE, 0, 0);
                break;
            case TC_BUT_PREV_PAGE:
                telcom_PostSystemEvent(TCSYS_PREV_PAGE, 0, 0);
                break;
            case TC_BUT_MAIN_MENU:
                telcom_PostSystemEvent(TCSYS_MAIN_MENU, 0, 0);
                break;
            case TC_BUT_CALLBACK:
                if (e.but.callback) e.but.callback(effect);
                break;
            case TC_BUT_JUMP:
                telcom_PostSystemEvent(TCSYS_JUMP, e.but.jump_page, 0);
                break;
            default:
                break;
            }
            break;
        case TEVT_MOUSE_ENTERED:
            if ((e.flags & TC_BUTF_HOVER_FOCUS) && e.tab_stop && !e.focus) telcom_FocusEffect(effect);
            break;
        default:
            break;
        }
    }
    e.elapsed += frameTime;
    // For a button elapsed is the flash clock, not its age: it starts over at each toggle, about
    // once a second.
    if (e.elapsed > 1.0f) {
        e.elapsed = 0;
        e.but.flash_on = !e.but.flash_on;
    }
    if (e.but.flash_on && (e.flags & TC_BUTF_FLASH)) highlighted = true;
    // While flash_time runs down the highlight is held back unless the mouse is over the button.
    // The scroll check comes after this, so it can still light the button.
    if (e.but.flash_time > 0) {
        e.but.flash_time -= frameTime;
        if (e.but.flash_time > 0 && !hovered) highlighted = false;
    }
    if ((e.but.type == TC_BUT_SCROLL_UP || e.but.type == TC_BUT_SCROLL_DOWN) && e.but.target_id != -1 &&
        e.but.flash_on) {
        int target = telcom_FindEffectById(e.but.target_id, e.page);
        if (target >= 0) {
            const TelComEffect &t = TelcomEffects[target];
            if (e.but.type == TC_BUT_SCROLL_UP ? t.txt.first_line > 0 : t.txt.more_below) highlighted = true;
        }
    }
    // Without a plain glow picture the highlight is dropped, even if a focused one exists.
    if (e.but.pictures[TCB_GLOW] < 0) highlighted = false;
    int picture =
        e.focus ? (highlighted ? TCB_FOCUSED_GLOW : TCB_FOCUSED) : (highlighted ? TCB_GLOW : TCB_NORMAL);
    if (!e.but.chunks[picture].chunks) picture = TCB_NORMAL;
    telcom_DrawChunkedAt(e.x + GlitchX(), e.y + GlitchY(), &e.but.chunks[picture]);
}
