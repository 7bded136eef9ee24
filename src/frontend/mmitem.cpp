/*
 * Draws a caption once plainly and then again additively for its glow, and steps that glow inside
 * Paint, so the animation moves only while the item is painted. Focus changes put events into a
 * ring, and Paint takes the next one out when the current one has finished. The panel must be set
 * before an item is built, since Build hands it to the base control. Choosing an item waits for
 * its sound before the base control acts.
 */
#include "frontend/mmitem.h"

#include <cstdlib>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "frontend/ui/uires.h"
#include "graphics/grtext/grfont.h"

int MenuSoundEnter = -1, MenuSoundSelect = -1;

namespace {
UIPanel *ItemPanel = nullptr;
// The longest a chosen item waits for its sound, and the sleep between two looks at it.
constexpr uint32_t SoundWaitMs = 5000;
constexpr uint32_t SoundPollMs = 10;
} // namespace

void mm_SetItemPanel(UIPanel *panel) {
    ItemPanel = panel;
}
UIPanel *mm_ItemPanel() {
    return ItemPanel;
}

void mm_PlayMenuSound(int sound, bool wait) {
    if (sound < 0) return;
    GameSound.FrameStart(0);
    int handle = GameSound.Start2d(sound, 1.0f, 0.0f);
    GameSound.FrameFinish();
    if (!wait || handle < 0) return;
    int64_t start = timer_Milliseconds64();
    // The time limit ends the wait if the handle keeps playing. The quit test sits before
    // FrameStart, so leaving early does not split a FrameStart and FrameFinish pair.
    while (GameSound.IsHandlePlaying(handle) && timer_Milliseconds64() - start < SoundWaitMs) {
        if (AppQuitRequested) return;
        GameSound.FrameStart(0);
        if (GameApp) GameApp->PumpMessages();
        GameSound.FrameFinish();
        timer_SleepMs(SoundPollMs);
    }
}

mmItem::~mmItem() {
    std::free(TextCopy);
    TextCopy = nullptr;
}

void mmItem::Build(int id, int hotkey, int x, int y, const char *caption, int flags, int firstEvent) {
    Alpha = 0;
    Passes = 0;
    Read = Write = 0;
    std::free(TextCopy);
    TextCopy = nullptr;
    if (caption) {
        size_t n = std::strlen(caption);
        TextCopy = static_cast<char *>(std::malloc(n + 1));
        if (TextCopy) std::memcpy(TextCopy, caption, n + 1);
    }
    // The ring was just emptied, so the first event fits. Alpha stays 0 until Paint handles an
    // MMEVENT_RESET; brightening alone changes only Passes.
    QueueEffect(firstEvent);
    Current = MMEVENT_NONE;
    Delay = 0;
    Color = 0xFFFFFF;
    LastStep = timer_Seconds();
    UIControl::Build(ItemPanel, id, x, y, 0, 0, flags | UIF_AUTOSIZE);
    SetHotkey(hotkey);
}

bool mmItem::QueueEffect(int event) {
    uint16_t next = static_cast<uint16_t>((Write + 1) % MM_EVENT_RING);
    // One slot stays free to tell full from empty, so seven events fit: with Read 0 and Write 7,
    // next is 0 and the push is refused.
    if (next == Read) return false;
    Ring[Write] = event;
    Write = next;
    return true;
}

void mmItem::Layout() {
    if ((Flags & UIF_AUTOSIZE) && TextCopy) {
        ui_SelectFont(MENU_FONT);
        W = ui_MeasureWidth(TextCopy);
        H = ui_MeasureHeight(TextCopy);
    }
    UIControl::Layout();
}

void mmItem::FocusLost() {
    QueueEffect(MMEVENT_DIM);
}

void mmItem::FocusGained() {
    QueueEffect(MMEVENT_BRIGHTEN);
    mm_PlayMenuSound(MenuSoundSelect, false);
}

void mmItem::Paint() {
    if (TextCopy) {
        ui_SelectFont(MENU_FONT);
        ui_TextMode(UI_TEXT_PLAIN);
        ui_TextAlpha(255);
        ui_Print(Color, 0, 0, TextCopy);
        ui_TextMode(UI_TEXT_ADDITIVE);
        ui_TextAlpha(static_cast<uint8_t>(Alpha));
        for (int i = 0; i < Passes; i++)
            ui_Print(Color, 0, 0, TextCopy);
        ui_TextMode(UI_TEXT_PLAIN);
        ui_TextAlpha(255);
    }
    float now = timer_Seconds();
    // Leaving LastStep alone here lets the time add up over several paints until Delay has passed.
    if (now - LastStep < Delay) return;
    switch (Current) {
    case MMEVENT_RESET:
        Alpha = 192;
        Passes = 0;
        Delay = 0;
        Current = MMEVENT_NONE;
        break;
    case MMEVENT_BRIGHTEN:
        Delay = MM_GLOW_STEP;
        if (++Passes > 2) Passes = 2;
        if (Passes == 2) Current = MMEVENT_NONE;
        break;
    case MMEVENT_DIM:
        Delay = MM_GLOW_STEP;
        if (--Passes < 0) Passes = 0;
        if (Passes == 0) Current = MMEVENT_NONE;
        break;
    default:
        break;
    }
    // An event that finished above is followed in the same paint, and Delay 0 lets the new one act
    // on the next paint.
    if (Current == MMEVENT_NONE && Read != Write) {
        Current = Ring[Read];
        Read = static_cast<uint16_t>((Read + 1) % MM_EVENT_RING);
        Delay = 0;
    }
    LastStep = now;
}

void mmItem::ButtonPressed(int button) {
    if (button == 1) TakeCapture();
}

void mmItem::ButtonReleased(int button) {
    if (button == 1 && HasCapture() && Owner) {
        int mx = ddio_Mouse.x, my = ddio_Mouse.y;
        int left = Owner->X + X, top = Owner->Y + Y;
        // The right and bottom edges are outside: with left 100 and W 50, x from 100 to 149
        // chooses. Letting go elsewhere only drops the capture.
        if (mx >= left && mx < left + W && my >= top && my < top + H) Choose();
    }
    DropCapture();
}

void mmItem::Teardown() {
    std::free(TextCopy);
    TextCopy = nullptr;
}

void mmItem::Choose() {
    mm_PlayMenuSound(MenuSoundEnter, true);
    UIControl::Choose();
}
