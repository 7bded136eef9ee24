/*
 * Holds dialog windows as a title, a size and a sheet of gadgets, and turns each RunModal call
 * into one result number. That result comes from a close or break request, a queued answer, a live
 * turn that draws the window and reads keys, or else the first button. A window is built first,
 * which empties its sheet, then filled, opened, run, closed and destroyed. Each of these steps
 * except the filling copies the window into one shared record, which therefore shows whichever
 * window changed last.
 */
#include "frontend/newui.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/app/appshell.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/trace.h"
#include "game/gameshell.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"

bool NewuiLive = false;
namespace {
void (*ModalTurnHook)() = nullptr;
}

int NewuiFocusedId = -1;

// Dialog windows --------------------------------------------------------------------------------------

namespace {

// With isKey set, value is a key code to look up among the window's hotkeys and the toggles are
// not used; otherwise value is the result itself.
struct QueuedAnswer {
    bool isKey;
    int value;
    bool toggles[NEWUI_MAX_GADGETS];
    int toggleCount;
};

constexpr int MaxAnswers = 16;
QueuedAnswer Answers[MaxAnswers];
int AnswerHead = 0, AnswerCount = 0;
NewuiWindowRecord LastWindow{};

// Adds behind the oldest waiting answer, wrapping round: head 14 with 3 waiting writes slot 17 %
// 16 = 1. With 16 waiting, the new answer is refused.
bool PushAnswer(const QueuedAnswer &answer) {
    if (AnswerCount >= MaxAnswers) return false;
    Answers[(AnswerHead + AnswerCount) % MaxAnswers] = answer;
    AnswerCount++;
    return true;
}

// dest must hold NEWUI_TEXT_LEN characters; longer text is cut to fit and null becomes an empty
// string.
void CopyText(char *dest, const char *text) {
    std::snprintf(dest, NEWUI_TEXT_LEN, "%s", text ? text : "");
}

} // namespace

// Affects only gadgets put afterwards; those already on the sheet keep the origin they were given.
void NewuiStandinSheet::NewGroup(int x, int y) {
    GroupX = x;
    GroupY = y;
}

// Sets each of these fields afresh because Clear only resets the count, leaving old values in the
// slots. A full sheet gives null, which callers that touch the gadget must test.
NewuiGadget *NewuiStandinSheet::Put(int kind, const char *text, int id) {
    if (Used >= NEWUI_MAX_GADGETS) return nullptr;
    NewuiGadget &g = Gadgets[Used++];
    g.kind = kind;
    CopyText(g.text, text);
    g.x = GroupX;
    g.y = GroupY;
    g.id = id;
    g.state = false;
    g.group_end = false;
    return &g;
}

void NewuiStandinSheet::PutLabel(const char *text) {
    Put(NEWUI_LABEL, text, -1);
}

void NewuiStandinSheet::PutPrintfLabel(const char *format, ...) {
    char text[NEWUI_TEXT_LEN];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Put(NEWUI_LABEL, text, -1);
}

void NewuiStandinSheet::PutHotLabel(const char *text, int, int, int id, bool groupEnd) {
    if (NewuiGadget *g = Put(NEWUI_HOT_LABEL, text, id)) g->group_end = groupEnd;
}

void NewuiStandinSheet::PutButton(const char *title, int id) {
    Put(NEWUI_BUTTON, title, id);
}

void NewuiStandinSheet::PutWideButton(const char *title, int id) {
    Put(NEWUI_WIDE_BUTTON, title, id);
}

// The pointer leads into the sheet's own gadget, so the caller sees the state that a queued answer
// sets in RunModal. Read it before the sheet is cleared and refilled, as the slot is then reused.
bool *NewuiStandinSheet::PutWideToggle(const char *title, bool on) {
    NewuiGadget *g = Put(NEWUI_WIDE_TOGGLE, title, -1);
    if (!g) return nullptr;
    g->state = on;
    return &g->state;
}

void NewuiStandinSheet::Clear() {
    Used = 0;
    GroupX = GroupY = 0;
}

NewuiStandinWindow::~NewuiStandinWindow() {
    // A window that was never built leaves the shared record alone, and one already destroyed does
    // not write it twice.
    if (Built && !Destroyed) Destroy();
}

void NewuiStandinWindow::Build(const char *title, int, int, int width, int height, int flags) {
    CopyText(Title, title);
    Width = width;
    Height = height;
    Flags = flags;
    Runs = 0;
    Built = true;
    IsOpen = WasClosed = Destroyed = false;
    Sheet.Clear();
    HotkeysUsed = 0;
    Snapshot();
}

void NewuiStandinWindow::Open() {
    IsOpen = true;
    Snapshot();
}

int NewuiStandinWindow::RunModal() {
    Runs++;
    // The hook runs before the tests below, so a close request or an answer it queues already
    // counts in this turn.
    if (ModalTurnHook) ModalTurnHook();
    int result = -2;
    // The close request is left set, so later turns also end with -2, while the break flag is used
    // up by one turn.
    if (UiCloseRequest) {
        result = -2;
    } else if (UiBreakFlag) {
        UiBreakFlag = false;
        // Queued answers come before live input: a live window reads the keyboard only when none
        // is waiting.
        result = -2;
    } else if (Live && NewuiLive && AnswerCount == 0) {
        result = RunLiveTurn();
    } else if (AnswerCount > 0) {
        QueuedAnswer &a = Answers[AnswerHead];
        AnswerHead = (AnswerHead + 1) % MaxAnswers;
        AnswerCount--;
        if (a.isKey) {
            result = HotkeyResult(a.value);
        } else {
            int t = 0;
            // Toggles are matched by their order among the wide toggles, not by gadget index.
            // Answers {true, false} on a label, toggle, button, toggle set the first toggle on and
            // the second off; toggles beyond the answers keep their state.
            for (int i = 0; i < Sheet.Count() && t < a.toggleCount; i++)
                if (Sheet.Gadget(i).kind == NEWUI_WIDE_TOGGLE) Sheet.Gadget(i).state = a.toggles[t++];
            result = a.value;
        }
    } else {
        // With nothing queued and no live turn, the first button on the sheet is the answer; a
        // sheet without buttons leaves -2.
        for (int i = 0; i < Sheet.Count(); i++) {
            int kind = Sheet.Gadget(i).kind;
            if (kind == NEWUI_BUTTON || kind == NEWUI_WIDE_BUTTON) {
                result = Sheet.Gadget(i).id;
                break;
            }
        }
    }
    Snapshot();
    return result;
}

namespace {
constexpr uint32_t FrameColour = 0x00C0FF80, TextColour = 0x00E0E0E0, TitleColour = 0x00FFFFFF;
constexpr int LiveTurnSleepMs = 10;
} // namespace

// One turn of a live window: the game behind it moves on a frame, the window is drawn over it, and the
// keys pressed meanwhile are read.
int NewuiStandinWindow::RunLiveTurn() {
    if (GameApp) GameApp->PumpMessages();
    if (UiFrameCallback frame = newui_GetFrameCallback())
        frame();
    else
        timer_SleepMs(LiveTurnSleepMs);
    Draw();
    // Tested again because the message pump or the frame callback may have raised the request
    // during this turn.
    if (UiCloseRequest) return -2;
    // The first key that decides ends the turn and leaves later ones queued. A bound hotkey wins
    // over the built-in meaning of Escape and Enter, and -1 tells the caller that nothing was
    // chosen yet.
    for (int key = ddio_NextQueuedKey(); key != 0; key = ddio_NextQueuedKey()) {
        int bound = HotkeyResult(key);
        if (bound != -1) return bound;
        if (key == KEY_ESC) return UIID_CANCEL;
        if (key != KEY_ENTER) continue;
        for (int i = 0; i < Sheet.Count(); i++) {
            int kind = Sheet.Gadget(i).kind;
            if (kind == NEWUI_BUTTON || kind == NEWUI_WIDE_BUTTON) return Sheet.Gadget(i).id;
        }
    }
    return -1;
}

// Centred on the screen: a dark frame, the title, and every gadget stacked down from its group's origin.
void NewuiStandinWindow::Draw() const {
    // A 400 wide window on a 640 wide screen starts at 120; one larger than the screen is pinned
    // to the top left corner.
    int left = (ScreenWidth - Width) / 2, top = (ScreenHeight - Height) / 2;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    game_BeginFrame(0, 0, ScreenWidth, ScreenHeight, false, true);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(newui_PictureAlpha);
    renderer_EnableDepthTest(false);
    renderer_FillRectangle(0, left, top, left + Width, top + Height);
    renderer_SetConstantAlpha(255);
    renderer_SetSolidColor(FrameColour);
    renderer_DrawLine2D(left, top, left + Width - 1, top);
    renderer_DrawLine2D(left + Width - 1, top, left + Width - 1, top + Height - 1);
    renderer_DrawLine2D(left + Width - 1, top + Height - 1, left, top + Height - 1);
    renderer_DrawLine2D(left, top + Height - 1, left, top);

    // Drops text queued earlier, so that DrawAll below draws only this window's lines.
    grtext_ClearQueue();
    FontHandle font = SMALL_UI_FONT >= 0 ? SMALL_UI_FONT : HUD_FONT;
    if (font >= 0) grtext_QueueFont(font);
    int line = grtext_TextHeight("Ag") + 2;
    if (line < 8) line = 8;
    grtext_QueueColor(static_cast<int>(TitleColour));
    grtext_QueueAlpha(255);
    grtext_QueueString(left + (Width - grtext_TextWidth(Title)) / 2, top + 6, Title);
    int bodyTop = top + 6 + 2 * line;
    int row = 0, groupX = -1, groupY = -1;
    for (int i = 0; i < Sheet.Count(); i++) {
        const NewuiGadget &g = Sheet.Gadget(i);
        // Rows restart whenever the origin changes, so gadgets of one group must be put in
        // succession. With a line of 12, the third gadget of a group lies 24 below its origin.
        if (g.x != groupX || g.y != groupY) row = 0;
        groupX = g.x;
        groupY = g.y;
        int x = left + g.x, y = bodyTop + g.y + row++ * line;
        bool button = g.kind == NEWUI_BUTTON || g.kind == NEWUI_WIDE_BUTTON;
        grtext_QueueColor(static_cast<int>(button ? FrameColour : TextColour));
        if (button) {
            // The four extra characters hold the brackets and spaces, so even the longest gadget
            // text is not cut.
            char text[NEWUI_TEXT_LEN + 4];
            std::snprintf(text, sizeof text, "[ %s ]", g.text);
            grtext_QueueString(x, y, text);
        } else if (g.kind == NEWUI_WIDE_TOGGLE) {
            char text[NEWUI_TEXT_LEN + 4];
            std::snprintf(text, sizeof text, "%s %s", g.state ? "[x]" : "[ ]", g.text);
            grtext_QueueString(x, y, text);
        } else {
            grtext_QueueString(x, y, g.text);
        }
    }
    grtext_DrawAll();
    game_EndFrame();
    renderer_Flip();
}

void NewuiStandinWindow::Close() {
    IsOpen = false;
    WasClosed = true;
    Snapshot();
}

void NewuiStandinWindow::Destroy() {
    if (IsOpen) Close();
    Destroyed = true;
    // The record must be taken before the sheet is cleared, or it would lose the gadgets and
    // hotkeys of the finished window.
    Snapshot();
    Sheet.Clear();
    HotkeysUsed = 0;
}

void NewuiStandinWindow::Snapshot() {
    NewuiWindowRecord &r = LastWindow;
    std::memcpy(r.title, Title, sizeof r.title);
    r.width = Width;
    r.height = Height;
    r.flags = Flags;
    r.gadget_count = Sheet.Count();
    // Entries past gadget_count may be left from an earlier window, so readers must stop at the
    // count.
    for (int i = 0; i < Sheet.Count(); i++)
        r.gadgets[i] = Sheet.Gadget(i);
    r.hotkey_count = HotkeysUsed;
    for (int i = 0; i < HotkeysUsed; i++) {
        r.hotkeys[i][0] = Hotkeys[i].key;
        r.hotkeys[i][1] = Hotkeys[i].id;
    }
    r.runs = Runs;
    r.open = IsOpen;
    r.closed = WasClosed;
    r.destroyed = Destroyed;
}

void newui_QueueAnswer(int result, std::initializer_list<bool> toggles) {
    QueuedAnswer a{};
    a.value = result;
    for (bool on : toggles)
        if (a.toggleCount < NEWUI_MAX_GADGETS) a.toggles[a.toggleCount++] = on;
    PushAnswer(a);
}

void newui_SetModalTurnHook(void (*hook)()) {
    ModalTurnHook = hook;
}

void newui_QueueKey(int key) {
    QueuedAnswer a{};
    a.isKey = true;
    a.value = key;
    PushAnswer(a);
}

// Drops waiting answers and the record, but leaves the modal turn hook in place.
void newui_ResetWindows() {
    AnswerHead = AnswerCount = 0;
    LastWindow = NewuiWindowRecord{};
}

const NewuiWindowRecord &newui_LastWindow() {
    return LastWindow;
}
