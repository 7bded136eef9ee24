/*
 * Runs a visit to the TelCom from loading its map to restoring the game's display. telcom_Run sets
 * up and calls telcom_ScreenLoop, which starts one screen after another according to
 * current_screen until running drops to 0. A screen builds a page between telcom_BeginScreen and
 * telcom_EndScreen, shows it, then polls and draws in a loop of its own. telcom_PollInput turns
 * keys and mouse into system events, screen events and effect events; system events raised by its
 * own key handling wait for the next poll. The screens share the state, the hold key list and the
 * draw callback, so each has to set and clear them.
 */
#include "frontend/telcom/telcom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/app/appshell.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "core/localization.h"
#include "frontend/newui/newuicore.h"
#include "frontend/telcom/automap.h"
#include "frontend/telcom/briefing.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "frontend/telcom/shipselect.h"
#include "frontend/telcom/telcomgoals.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "gamedata/gametexture.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/mission.h"

TelComState Telcom;
// Both are page indexes, with -1 for none.
int TelcomPageShown = -1;
int TelcomPageBuilding = -1;
bool TelcomInGame = false;
bool TelcomQuitRequested = false;
bool TelcomAvailable = false;
// One bit per button, all set at the start; the shift needs fewer than 32 buttons.
uint32_t TelcomEnabledButtons = (1u << TELCOM_BUTTONS) - 1;
HotspotMap TelcomHotspots;
HotspotWindowList TelcomWindows;
int TelcomMouseX, TelcomMouseY;
int TelcomLastHovered = -1;
float TelcomLastPollTime;
// Escape among the keys the last poll read.
bool TelcomEscapeQueued = false;
bool TelcomAutomapShowAll, TelcomAutomapResetView, TelcomAutomapLevelHeading;
int TelcomAutomapMarker = -1;
// A pointer, so the frame run behind a network visit can be replaced; null turns it off.
void (*telcom_GameFrame)() = Game.runFrame;

namespace {

const char *const SoundNames[TCSND_COUNT] = {"Briefstartup1",    "BriefStatic", "Briefmonitoroff1",
                                             "Briefingrunning",  "Briefbulb1",  "Briefingtype",
                                             "Menu Slider Click"};
// In both tables -1 means not found or not started. telcom_InitSounds or telcom_Reset must fill
// them before use, since a plain zero would pass for a real index or handle.
int SoundIndex[TCSND_COUNT];
int SoundHandle[TCSND_COUNT];

// Filled from the front; an event of -1 marks a free slot.
TelComEvent ScreenEvents[TELCOM_QUEUE_SIZE];

// count is how often the key came out of the queue during the current poll.
struct HoldKey {
    int count;
    int key;
    int event;
    HoldKey *next;
};
HoldKey *HoldKeys;

void (*ScreenCallback)();
uint32_t RandomState = 1;

// The TelCom main menu.
struct MenuEntry {
    bool enabled;
    int effect;
    int target;
    char caption[128];
};
MenuEntry MenuEntries[4];
// The effect number of the clicked menu button, or -1 while nothing is chosen.
int MenuChoice = -1;

// The scan codes of the buttons; Shift+Tab carries the key queue's shifted-key bit.
constexpr int32_t ButtonKeys[TELCOM_BUTTONS] = {15,  200, 208, 203, 205, 28, 57, 16, 59, 60,      61,
                                                183, 2,   3,   4,   5,   6,  7,  8,  9,  15 + 256};

// Uses the first free slot. When the queue is full the event is dropped, and the posting functions
// do not report it.
bool PushEvent(TelComEvent *queue, int event, int p1, int p2) {
    for (int i = 0; i < TELCOM_QUEUE_SIZE; i++) {
        if (queue[i].event != -1) continue;
        queue[i] = {event, p1, p2};
        return true;
    }
    return false;
}

// Moves the rest down one slot, so the oldest event is always at index 0 and testing that slot is
// enough to know the queue is empty.
bool PopEvent(TelComEvent *queue, TelComEvent *out) {
    if (queue[0].event == -1) return false;
    *out = queue[0];
    for (int i = 0; i < TELCOM_QUEUE_SIZE - 1; i++)
        queue[i] = queue[i + 1];
    queue[TELCOM_QUEUE_SIZE - 1] = {-1, 0, 0};
    return true;
}

bool ButtonEnabled(int button) {
    return button >= 0 && button < TELCOM_BUTTONS && (TelcomEnabledButtons & (1u << button));
}

bool ValidPage(int page) {
    return page >= 0 && page < TELCOM_PAGES;
}

// Moves the focus among the page's tab stops, forward or backward, wrapping.
void MoveFocus(int page, bool forward) {
    if (!ValidPage(page)) return;
    int focused = -1, first = -1, last = -1;
    // One walk finds the first and last tab stops and the focused one; a focused effect that is no
    // tab stop is not counted.
    for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next) {
        if (!TelcomEffects[i].tab_stop) continue;
        if (first == -1) first = i;
        last = i;
        if (focused == -1 && TelcomEffects[i].focus) focused = i;
    }
    if (first == -1) return;
    // With nothing focused, the first tab stop gets the focus in either direction and is not
    // activated.
    if (focused == -1) {
        TelcomEffects[first].focus = 1;
        TelcomPageFocus[page] = 1;
        telcom_PostEffectEvent(first, TEVT_FOCUS_GAINED, 0, 0);
        return;
    }
    int at = focused;
    // Running off the list continues at the first or last tab stop, so the search always ends.
    // With stops A, B and C and the focus on C, forward reaches A. A lone focused stop comes back
    // to itself, and no events are posted.
    do {
        at = forward ? TelcomEffects[at].next : TelcomEffects[at].prev;
        if (at == -1) at = forward ? first : last;
    } while (at != focused && !TelcomEffects[at].tab_stop);
    if (at == focused) return;
    TelcomEffects[focused].focus = 0;
    telcom_PostEffectEvent(focused, TEVT_FOCUS_LOST, 0, 0);
    TelcomEffects[at].focus = 1;
    telcom_PostEffectEvent(at, TEVT_FOCUS_GAINED, 0, 0);
    // The added click lets a button act as soon as the keys reach it, as the ship buttons do.
    if (TelcomEffects[at].flags & TC_BUTF_FOCUS_ACTIVATE) telcom_PostEffectEvent(at, TEVT_CLICK_PRESS, 0, 0);
}

// Text with the focus scrolls itself. A focused button passes the event to the text named by its
// target id on the same page, which is how arrow buttons can scroll a text box.
void Scroll(int page, int event) {
    if (!ValidPage(page)) return;
    int focused = -1;
    for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next)
        if (TelcomEffects[i].focus) {
            focused = i;
            break;
        }
    if (focused == -1) return;
    const TelComEffect &e = TelcomEffects[focused];
    if (telcom_IsTextKind(e.kind)) {
        telcom_PostEffectEvent(focused, event, 0, 0);
        return;
    }
    if (e.kind != EFX_BUTTON || e.but.target_id == -1) return;
    int target = telcom_FindEffectById(e.but.target_id, page);
    if (target >= 0 && telcom_IsTextKind(TelcomEffects[target].kind))
        telcom_PostEffectEvent(target, event, 0, 0);
}

void OnMenuButton(int effect) {
    MenuChoice = effect;
}

void DrawMenuCaptions() {
    const TelComMonitor &m = Telcom.monitors[0];
    grtext_QueueFont(BBRIEFING_FONT);
    grtext_QueueColor(0xFFFFFF);
    grtext_QueueAlpha(255);
    // The captions follow the buttons of telcom_MainMenu, 15 pixels below each button's top and in
    // steps of 50. Both skip disabled entries, so the rows agree: two enabled entries have buttons
    // at 60 and 110 and captions at 75 and 125.
    int y = m.top + 75;
    for (const MenuEntry &entry : MenuEntries) {
        if (!entry.enabled) continue;
        grtext_FormatAt(m.left + 139, y, "%s", entry.caption);
        y += 50;
    }
}

} // namespace

// Needs the map to be loaded, since the monitor rectangles come from its windows.
void telcom_SetupVisit() {
    for (int i = 0; i < 2; i++) {
        TelComMonitor &m = Telcom.monitors[i];
        // A monitor without a window keeps an empty rectangle. The values are in the order top,
        // bottom, left, right, taken from the outer edges of the window's corner regions.
        m = {0, 0, 0, 0};
        if (i < TelcomWindows.count) {
            const HotspotWindow &w = TelcomWindows.windows[i];
            m = {w.top_first, w.bottom_last, w.left_min, w.right_max};
        }
    }
    ScreenCallback = nullptr;
    // Set directly because telcom_ShowPage refuses a page that is not ready; the page is built a
    // few lines below.
    TelcomPageShown = TELCOM_POWER_PAGE;
    telcom_LoadVisitArt();
    TelcomFrame.last_draw_time = timer_Seconds();
    telcom_BuildPowerUpScreen();
    telcom_ShowPage(TELCOM_POWER_PAGE);
    telcom_GlitchOff();
    telcom_StaticOff();
    TelcomFrame.first_frame = true;
}

void telcom_EndVisit() {
    telcom_FreeVisitArt();
    telcom_ShowPage(TELCOM_POWER_PAGE);
}

namespace {

bool LevelHasBriefing() {
    const MissionLevel *level = Current_mission.level;
    return level && (level->flags & LVLFLAG_BRIEFING) && level->briefing && level->briefing[0];
}

// Looks for the briefing in the current language, then under its stored name. If neither exists it
// selects the menu, which ends a visit between levels.
void RunBriefingScreen() {
    if (!LevelHasBriefing()) {
        Telcom.current_screen = TCSCREEN_MENU;
        return;
    }
    static const char *const suffixes[] = {"", "_GER", "_SPN", "_ITN", "_FRN"};
    const char *stored = Current_mission.level->briefing;
    char name[DDIO_MAX_PATH], extension[DDIO_MAX_PATH], file[DDIO_MAX_PATH * 2 + 8];
    ddio_SplitFullPath(stored, nullptr, name, extension);
    int language = loc_CurrentLanguage();
    const char *suffix = language >= 0 && language < 5 ? suffixes[language] : "";
    // A stored "level1.brf" becomes "level1_GER.brf" for language 1. The extension must bring its
    // own dot, and the folder of the stored name is dropped here.
    snprintf(file, sizeof file, "%s%s%s", name, suffix, extension);
    const char *chosen = cfile_Exists(file) ? file : cfile_Exists(stored) ? stored : nullptr;
    if (!chosen) {
        Telcom.current_screen = TCSCREEN_MENU;
        return;
    }
    briefing_Run(chosen, &Telcom);
}

} // namespace

// Pages --------------------------------------------------------------------------------------------------

void telcom_BeginScreen(int page) {
    // Starting a page again first frees the effects it had. While it is being built, neither
    // telcom_ShowPage nor the page keys will switch to it.
    if (!ValidPage(page)) return;
    if (Telcom.page_states[page] != TCPAGE_EMPTY) telcom_FreeScreenEffects(page);
    Telcom.page_states[page] = TCPAGE_BUILDING;
    TelcomPageBuilding = page;
}

void telcom_EndScreen() {
    if (ValidPage(TelcomPageBuilding)) Telcom.page_states[TelcomPageBuilding] = TCPAGE_READY;
    TelcomPageBuilding = -1;
}

// Returns the page asked for even if it was not ready and the shown page stayed the same, so the
// result does not tell whether it worked.
int telcom_ShowPage(int page) {
    if (ValidPage(page) && Telcom.page_states[page] == TCPAGE_READY) TelcomPageShown = page;
    return page;
}

// Without all, the last page slot is kept. The shown page number does not change, so the caller
// has to show another page afterwards.
void telcom_ClearScreens(bool all) {
    int pages = all ? TELCOM_PAGES : TELCOM_PAGES - 1;
    for (int p = 0; p < pages; p++) {
        telcom_FreeScreenEffects(p);
        Telcom.page_states[p] = TCPAGE_EMPTY;
    }
    TelcomPageBuilding = -1;
}

// Marks the pages empty without freeing their effects; telcom_ScreenLoop resets the effects
// straight after.
void telcom_ResetScreenStates() {
    for (uint8_t &state : Telcom.page_states)
        state = TCPAGE_EMPTY;
    TelcomPageBuilding = -1;
}

namespace {
// Returns true when there is no page to go to, because the number is out of range or the page is
// empty. False means either that the page was switched or that it is still being built.
bool GoToPage(int page) {
    if (!ValidPage(page)) return true;
    switch (Telcom.page_states[page]) {
    case TCPAGE_EMPTY:
        return true;
    case TCPAGE_BUILDING:
        return false;
    default:
        TelcomPageShown = page;
        return false;
    }
}
} // namespace

bool telcom_NextPage() {
    return GoToPage(TelcomPageShown + 1);
}

bool telcom_PrevPage() {
    return GoToPage(TelcomPageShown - 1);
}

bool telcom_JumpToPage(int page) {
    return GoToPage(page);
}

// A page still being built counts as a next page.
bool telcom_HasNextPage() {
    int next = TelcomPageShown + 1;
    return ValidPage(next) && Telcom.page_states[next] != TCPAGE_EMPTY;
}

// Events and keys -----------------------------------------------------------------------------------------

void telcom_PostSystemEvent(int event, int p1, int p2) {
    PushEvent(Telcom.system_events, event, p1, p2);
}

bool telcom_NextSystemEvent(TelComEvent *out) {
    return PopEvent(Telcom.system_events, out);
}

void telcom_PostScreenEvent(int event, int p1, int p2) {
    PushEvent(ScreenEvents, event, p1, p2);
}

bool telcom_NextScreenEvent(TelComEvent *out) {
    return PopEvent(ScreenEvents, out);
}

void telcom_InitButtons() {
    for (int i = 0; i < TELCOM_BUTTONS; i++) {
        Telcom.button_keys[i] = ButtonKeys[i];
        Telcom.button_held[i] = 0;
    }
    Telcom.mouse_held_time = 0;
}

void telcom_EnableButton(int button, bool on) {
    if (button == TCBUT_ALL) {
        // Sets bits beyond the last button too; ButtonEnabled checks the range, so they have no
        // effect.
        TelcomEnabledButtons = on ? 0xFFFFFFFFu : 0;
        return;
    }
    if (button < 0 || button >= TELCOM_BUTTONS) return;
    if (on)
        TelcomEnabledButtons |= 1u << button;
    else
        TelcomEnabledButtons &= ~(1u << button);
}

// pressed is true in the poll where a key first appears and false while it repeats. Scrolling and
// hold buttons react to repeats as well, the other actions to the first press alone.
void telcom_PressButton(int button, bool pressed, int page) {
    if (!ButtonEnabled(button)) return;
    switch (button) {
    case TCBUT_TAB:
    case TCBUT_SHIFT_TAB:
        if (pressed) MoveFocus(page, button == TCBUT_TAB);
        break;
    case TCBUT_UP:
        Scroll(page, TEVT_SCROLL_UP);
        break;
    case TCBUT_DOWN:
        Scroll(page, TEVT_SCROLL_DOWN);
        break;
    case TCBUT_LEFT:
        if (pressed) telcom_PostSystemEvent(TCSYS_PREV_PAGE, 0, 0);
        break;
    case TCBUT_RIGHT:
        // Right stops at the last page, whereas Space below posts the event regardless. That lets
        // Space leave a briefing between levels from its last page.
        if (pressed && telcom_HasNextPage()) telcom_PostSystemEvent(TCSYS_NEXT_PAGE, 0, 0);
        break;
    case TCBUT_ENTER:
        for (int i = 0; i < MAX_TELCOM_EFFECTS; i++) {
            const TelComEffect &e = TelcomEffects[i];
            // Only the first focused button of the page reacts.
            if (e.kind != EFX_BUTTON || e.page != page || !e.focus) continue;
            if (e.but.click == TC_CLICK_HOLD)
                telcom_PostEffectEvent(i, TEVT_HELD, 0, 0);
            else if (pressed)
                telcom_PostEffectEvent(i, TEVT_CLICK_PRESS, 0, 0);
            break;
        }
        break;
    case TCBUT_SPACE:
        if (pressed) telcom_PostSystemEvent(TCSYS_NEXT_PAGE, 0, 0);
        break;
    case TCBUT_Q:
        if (pressed) telcom_PostSystemEvent(TCSYS_MAIN_MENU, 0, 0);
        break;
    case TCBUT_F1:
        if (pressed) TelcomAutomapShowAll = !TelcomAutomapShowAll;
        break;
    case TCBUT_F2:
        if (pressed) TelcomAutomapResetView = true;
        break;
    case TCBUT_F3:
        if (pressed) TelcomAutomapLevelHeading = true;
        break;
    case TCBUT_SYSRQ:
        if (pressed) telcom_PostSystemEvent(TCSYS_SCREENSHOT, 0, 0);
        break;
    default:
        // The remaining buttons choose a marker, counted from 0: the third marker button gives 2.
        if (pressed) TelcomAutomapMarker = button - TCBUT_MARKER1;
        break;
    }
}

// The list is shared by the screens, so a screen clears it before adding its own keys and again on
// leaving; otherwise its events would reach the next one.
void telcom_ClearHoldKeys() {
    while (HoldKeys) {
        HoldKey *next = HoldKeys->next;
        delete HoldKeys;
        HoldKeys = next;
    }
}

// Added at the end, since the order matters: telcom_PostHeldKeyEvent takes the first key that was
// seen.
void telcom_AddHoldKey(int key, int event) {
    HoldKey **at = &HoldKeys;
    while (*at)
        at = &(*at)->next;
    *at = new HoldKey{0, key, event, nullptr};
}

void telcom_ResetHoldCounts() {
    for (HoldKey *node = HoldKeys; node; node = node->next)
        node->count = 0;
}

// Compares the whole queued code with its modifier bits, so a shifted arrow does not count as the
// plain one.
void telcom_CountHeldKey(int key) {
    for (HoldKey *node = HoldKeys; node; node = node->next)
        if (node->key == key) {
            node->count++;
            return;
        }
}

// Posts at most one event per poll. With Left added before Right and both held, Left wins.
void telcom_PostHeldKeyEvent() {
    for (HoldKey *node = HoldKeys; node; node = node->next)
        if (node->count > 0) {
            telcom_PostScreenEvent(node->event, -1, -1);
            return;
        }
}

// Sounds
// -----------------------------------------------------------------------------------------------------

void telcom_InitSounds() {
    for (int i = 0; i < TCSND_COUNT; i++) {
        SoundHandle[i] = -1;
        SoundIndex[i] = sound_LookupSound(SoundNames[i]);
    }
}

// Looks the sound up again if it was not found before. A sound still playing is not started twice;
// its present handle is returned. The result is -1 for a bad number or an unknown sound.
int telcom_PlaySound(int sound) {
    if (sound < 0 || sound >= TCSND_COUNT) return -1;
    if (SoundIndex[sound] < 0) SoundIndex[sound] = sound_LookupSound(SoundNames[sound]);
    if (SoundIndex[sound] < 0) return -1;
    if (SoundHandle[sound] != -1 && GameSound.IsHandlePlaying(SoundHandle[sound])) return SoundHandle[sound];
    SoundHandle[sound] = GameSound.Start2d(SoundIndex[sound], 1.0f, 0.0f);
    return SoundHandle[sound];
}

void telcom_StopSound(int sound) {
    if (sound < 0 || sound >= TCSND_COUNT) return;
    if (SoundHandle[sound] != -1) GameSound.EndSound(SoundHandle[sound]);
    SoundHandle[sound] = -1;
}

// Opens and closes a sound frame of its own because it is called after the screens' loops have
// ended.
void telcom_StopAllSounds() {
    GameSound.FrameStart(0);
    for (int &handle : SoundHandle) {
        if (handle != -1) GameSound.CutSound(handle);
        handle = -1;
    }
    GameSound.FrameFinish();
}

// Others
// ------------------------------------------------------------------------------------------------------

void telcom_SetScreenCallback(void (*callback)()) {
    ScreenCallback = callback;
}

void (*telcom_ScreenCallback())() {
    return ScreenCallback;
}

void telcom_SeedRandom(uint32_t seed) {
    RandomState = seed;
}

// Steps a linear congruential generator and scales its upper bits to 0 up to and including x. From
// state 1 the next state is 2745024, whose upper bits give 41, so x = 1 returns 41 / 32767, about
// 0.00125. The same seed repeats the same series.
float telcom_Random(float x) {
    RandomState = RandomState * 214013u + 2531011u;
    int value = static_cast<int>((RandomState >> 16) & 0x7FFF);
    return static_cast<float>(value) * x / 32767.0f;
}

namespace {
// Null for an index out of range or a spot without rows; the functions below then return -1.
const Hotspot *Spot(int i) {
    if (i < 0 || i >= TelcomHotspots.count || !TelcomHotspots.hotspots) return nullptr;
    const Hotspot *spot = &TelcomHotspots.hotspots[i];
    return spot->rows > 0 ? spot : nullptr;
}
} // namespace

// The box around all of a hot spot's rows: hot spots need not be rectangles (the power button is round),
// and the box is where its lit image goes and where a click counts.
namespace {
void SpotBox(const Hotspot *s, int *left, int *right) {
    *left = HOTSPOT_MAX_WIDTH;
    *right = -1;
    // Rows of 10 to 20 and 8 to 22 give a box from 8 to 22, which is 15 wide. An empty row is
    // skipped because its end of 0 would otherwise count as a real edge, and a spot with only
    // empty rows gives -1 on both sides.
    for (int r = 0; r < s->rows; r++) {
        if (s->scanlines[r].start_x > s->scanlines[r].end_x) continue;
        *left = std::min(*left, static_cast<int>(s->scanlines[r].start_x));
        *right = std::max(*right, static_cast<int>(s->scanlines[r].end_x));
    }
    if (*right < 0) *left = *right = -1;
}
} // namespace

int telcom_HotspotLeft(int i) {
    const Hotspot *s = Spot(i);
    int left = -1, right = -1;
    if (s) SpotBox(s, &left, &right);
    return left;
}
int telcom_HotspotRight(int i) {
    const Hotspot *s = Spot(i);
    int left = -1, right = -1;
    if (s) SpotBox(s, &left, &right);
    return right;
}
int telcom_HotspotWidth(int i) {
    const Hotspot *s = Spot(i);
    int left = -1, right = -1;
    if (s) SpotBox(s, &left, &right);
    return right < 0 ? -1 : right - left + 1;
}
int telcom_HotspotTop(int i) {
    const Hotspot *s = Spot(i);
    return s ? s->first_row : -1;
}
int telcom_HotspotHeight(int i) {
    const Hotspot *s = Spot(i);
    return s ? s->rows : -1;
}
// One past the last row, unlike the right edge, which is inclusive: first row 100 with 20 rows
// gives 120.
int telcom_HotspotBottom(int i) {
    const Hotspot *s = Spot(i);
    return s ? s->first_row + s->rows : -1;
}

// True for a plain file name such as "a.kgf"; false for null, an empty name, one with a slash,
// backslash or colon, and the two dot names.
bool telcom_IsBareName(const char *name) {
    if (!name || !*name) return false;
    if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Frees the effects, lists and map before the state that refers to them is overwritten. The queues
// are marked empty after the state is replaced, since their free marker is -1. TelcomAvailable is
// kept, as it belongs to start-up.
void telcom_Reset() {
    telcom_ClearHoldKeys();
    telcom_FreeAllEffects();
    telcom_ResetEffects();
    hotspot_FreeHotspots(&TelcomHotspots);
    hotspot_FreeWindows(&TelcomWindows);
    Telcom = TelComState{};
    for (TelComEvent &e : Telcom.system_events)
        e = {-1, 0, 0};
    for (TelComEvent &e : ScreenEvents)
        e = {-1, 0, 0};
    TelcomPageShown = -1;
    TelcomPageBuilding = -1;
    TelcomInGame = TelcomQuitRequested = TelcomEscapeQueued = false;
    TelcomEnabledButtons = (1u << TELCOM_BUTTONS) - 1;
    TelcomMouseX = TelcomMouseY = 0;
    TelcomLastHovered = -1;
    TelcomLastPollTime = 0;
    TelcomAutomapShowAll = TelcomAutomapResetView = TelcomAutomapLevelHeading = false;
    TelcomAutomapMarker = -1;
    ScreenCallback = nullptr;
    RandomState = 1;
    MenuChoice = -1;
    for (int i = 0; i < TCSND_COUNT; i++) {
        SoundIndex[i] = -1;
        SoundHandle[i] = -1;
    }
    TelcomFrame = TelComFrameState{};
    telcom_InitButtons();
}

// Start-up and visits ------------------------------------------------------------------------------------

namespace {
const char ConsoleFile[] = "TelComOff.kgf";
const char LitFile[] = "TelComOn.kgf";
const char MapFile[] = "TelComon.HSM";
const char MapSource[] = "TelComOff.TGA";

void PageInTexture(const char *name) {
    int texture = gametexture_LookupByName(name);
    if (texture >= 0) gametexture_ReduceBitmap(texture, 0);
}

void FreeLitImages() {
    for (ChunkedBitmap &lit : TelcomLitHotspots)
        if (lit.chunks) bitmap_FreeChunked(&lit);
}

void MakeLitImages() {
    if (TelcomHotspots.count == 0) return;
    BitmapHandle lit = bitmap_LoadFile(LitFile, false, PIXFMT_1555);
    if (lit <= 0) return;
    // Starts at 1, so hot spot 0 gets no lit picture. The index is the same in both tables, and a
    // spot that fails is left without a picture while the others go on.
    for (int i = 1; i < TelcomHotspots.count; i++) {
        int w = telcom_HotspotWidth(i), h = telcom_HotspotHeight(i);
        if (w <= 0 || h <= 0) continue;
        BitmapHandle image = bitmap_Create(w, h, 0);
        if (image < 0) continue;
        bitmap_Clear(image);
        // Cuts the spot's box out of the lit picture. The bitmap is an intermediate step and is
        // released once it has been chunked.
        telcom_CopyRect(image, 0, 0, lit, telcom_HotspotLeft(i), telcom_HotspotTop(i), w, h, true);
        bitmap_MakeChunked(image, &TelcomLitHotspots[i]);
        bitmap_Release(image);
    }
    bitmap_Release(lit);
}
} // namespace

void telcom_Startup() {
    trace_Record("telcom_Startup");
    // Without the console picture the TelCom stays unavailable and telcom_Run returns at once; a
    // picture that exists but does not load is fatal.
    if (!cfile_Exists(ConsoleFile)) return;
    if (!telcom_LoadFrameBitmap(ConsoleFile, &TelcomConsole))
        err_Fatal("Unable to open %s in TelCom system.", ConsoleFile);
    TelcomAvailable = true;
    Telcom.current_screen = TCSCREEN_BRIEFING;
    Telcom.running = 1;
    exit_Register(telcom_FreeFrameBitmap);
    for (const char *name : SoundNames) {
        int sound = sound_LookupSound(name);
        if (sound >= 0) GameSound.EnsureSoundLoaded(sound);
    }
    for (int i = 0; i < TelcomConsole.columns * TelcomConsole.rows; i++)
        bitmap_Pixels(TelcomConsole.chunks[i]);
    for (int i = 0; i <= 5; i++) {
        char name[16];
        snprintf(name, sizeof name, "hilite%d", i);
        PageInTexture(name);
    }
    for (int i = 0; i <= 7; i++) {
        char name[16];
        // The digit goes in the middle: smhilite01 to smhilite71.
        snprintf(name, sizeof name, "smhilite%d1", i);
        PageInTexture(name);
    }
    PageInTexture("TelcomPowerbar");
}

bool telcom_Enter(int screen, bool inGame, bool shipSelect) {
    trace_Record("telcom_Enter");
    // Set before the run, because telcom_ScreenLoop decides from it whether to come back to the
    // menu.
    Telcom.current_screen = screen;
    return telcom_Run(inGame, shipSelect);
}

// Builds the map from the TGA if there is no map file yet. The console picture is loaded for the
// reader, which makes the window corners from it, and the lit pictures come last since they need
// the hot spot boxes.
bool telcom_LoadMap() {
    BitmapHandle console = bitmap_LoadFile(ConsoleFile, false, PIXFMT_1555);
    if (console <= 0) return false;
    bool haveMap = cfile_Exists(MapFile) || (cfile_Exists(MapSource) && hotspot_BuildMapFile(MapSource));
    // A map that fails to read is treated as missing.
    if (haveMap) haveMap = hotspot_ReadMapFile(console, MapFile, &TelcomHotspots, &TelcomWindows);
    bitmap_Release(console);
    if (haveMap) MakeLitImages();
    return haveMap;
}

void telcom_FreeMap() {
    FreeLitImages();
    hotspot_FreeHotspots(&TelcomHotspots);
    hotspot_FreeWindows(&TelcomWindows);
}

namespace {
// A network game goes on behind the TelCom: its level ends for this machine too.
bool NetworkLevelOver() {
    return (GameModeFlags & GM_MULTI) && UiCloseRequest;
}
} // namespace

// Returns true if the player or the system asked to quit during the visit. Keys are flushed at
// both ends so that presses do not carry over between game and TelCom.
bool telcom_Run(bool inGame, bool shipSelect) {
    // The game frames run behind the visit leave the keys and the picture to it.
    PauseMenuActive = true;
    TelcomInGame = inGame;
    TelcomQuitRequested = TelcomEscapeQueued = false;
    ddio_FlushKeys();
    if (!TelcomAvailable) {
        PauseMenuActive = false;
        return false;
    }
    int oldMode = Game.screenMode();
    Game.setScreenMode(SM_MENU, false);

    if (telcom_LoadMap()) {
        // Changes a copy, so the game's own settings can be applied again afterwards.
        RendererSettings settings = GameRendererSettings;
        settings.mipping = 0;
        settings.bilinear = 1;
        renderer_ApplySettings(&settings);
        renderer_SetTextureFilter(false);
        ddio_Mouse.x = static_cast<int16_t>(ScreenWidth / 2);
        ddio_Mouse.y = static_cast<int16_t>(ScreenHeight / 2);
        telcom_ScreenLoop(inGame, shipSelect);
    }
    // Also runs after a failed load, so nothing from a partial one is left.
    telcom_FreeMap();

    ddio_FlushKeys();
    Game.setScreenMode(oldMode, false);
    renderer_EnableDepthTest(true);
    renderer_ApplySettings(&GameRendererSettings);
    renderer_SetTextureFilter(true);
    renderer_SetTextureWrap(0);
    PauseMenuActive = false;
    return TelcomQuitRequested;
}

void telcom_ScreenLoop(bool inGame, bool shipSelect) {
    telcom_InitSounds();
    telcom_ResetScreenStates();
    telcom_ResetEffects();
    telcom_SetupVisit();
    telcom_InitButtons();
    telcom_ShowPage(TELCOM_POWER_PAGE);

    bool noMenu = !inGame;
    Telcom.running = 1;
    telcom_BuildPowerUpScreenNarrow();
    telcom_PlaySound(TCSND_STARTUP);
    telcom_PlaySound(TCSND_RUNNING);
    telcom_StopSound(TCSND_STARTUP);
    TelcomLastHovered = -1;
    // A visit in the game that starts on the menu returns to it after each screen, while one
    // opened on a certain screen ends with that screen. It is worked out before the loop because
    // the screens change current_screen.
    bool menuAfter = inGame && Telcom.current_screen == TCSCREEN_MENU;

    while (Telcom.running) {
        // Undoes whatever the last screen disabled.
        telcom_EnableButton(TCBUT_ALL, true);
        // Kept in a local, since the screen may select another before it returns.
        int screen = Telcom.current_screen;
        switch (screen) {
        case TCSCREEN_BRIEFING:
            RunBriefingScreen();
            break;
        case TCSCREEN_CARGO:
            telcom_CargoScreen(&Telcom);
            break;
        case TCSCREEN_AUTOMAP:
            automap_Screen(&Telcom);
            break;
        case TCSCREEN_GOALS:
            telcom_GoalsScreen(&Telcom);
            break;
        default:
            if (noMenu)
                Telcom.running = 0;
            else
                telcom_MainMenu(&Telcom);
            break;
        }
        bool screenValue = screen == TCSCREEN_BRIEFING || screen == TCSCREEN_CARGO ||
                           screen == TCSCREEN_AUTOMAP || screen == TCSCREEN_GOALS;
        // A screen left with Escape has set running to 0; this turns it into a return to the menu,
        // except after a quit or when the network level is over.
        if (screenValue && menuAfter && !TelcomQuitRequested && !NetworkLevelOver()) {
            Telcom.current_screen = TCSCREEN_MENU;
            Telcom.running = 1;
        }
        // Between levels any return to the menu ends the visit.
        if (noMenu && Telcom.current_screen == TCSCREEN_MENU) Telcom.running = 0;
    }
    telcom_StopSound(TCSND_TYPING);
    // Comes after the screens but before the power-down, while the pages and effects still exist.
    if (shipSelect && !TelcomQuitRequested) telcom_ShipSelect(&Telcom);

    telcom_StopSound(TCSND_STARTUP);
    telcom_StopSound(TCSND_RUNNING);
    telcom_PlaySound(TCSND_MONITOR_OFF);
    telcom_BuildPowerDownScreen();
    telcom_ShowPage(TELCOM_POWER_PAGE);
    // The power-down is shown for half a second, unless the program is on its way out.
    float end = timer_Seconds() + 0.5f;
    while (timer_Seconds() < end && !AppQuitRequested) {
        telcom_PollInput(&Telcom);
        telcom_DrawFrame(false, false, 2);
        if (GameApp) GameApp->PumpMessages();
    }
    telcom_StopSound(TCSND_MONITOR_OFF);
    telcom_StopAllSounds();
    telcom_EndVisit();
    telcom_ClearScreens(true);
    telcom_FreeAllEffects();
}

// Builds the menu page and waits for a choice, which it leaves in current_screen for
// telcom_ScreenLoop to start. Escape clears running instead and ends the visit.
int telcom_MainMenu(TelComState *state) {
    MenuChoice = -1;
    telcom_ClearScreens(false);
    static const int captions[4] = {693, 694, 695, 405};
    static const int targets[4] = {TCSCREEN_BRIEFING, TCSCREEN_MENU, TCSCREEN_AUTOMAP, TCSCREEN_GOALS};
    // The briefing needs a file in the level, and the last two entries are offered in the game
    // alone. The second is never offered.
    bool enabled[4] = {LevelHasBriefing(), false, TelcomInGame, TelcomInGame};
    telcom_BeginScreen(0);
    TelComBitmapDesc picture{};
    snprintf(picture.file, sizeof picture.file, "TelComMainMenu.kgf");
    picture.given = TBF_POSITION;
    telcom_AddBitmapEffect(&picture, 0, 0, TELCOM_NO_ID);

    TelComButtonDesc button{};
    snprintf(button.files[TCB_NORMAL], sizeof button.files[0], "TelComMenuButton.kgf");
    // The focused and glowing states share one picture.
    for (int b = TCB_FOCUSED; b <= TCB_FOCUSED_GLOW; b++)
        snprintf(button.files[b], sizeof button.files[0], "TelComMenuButtonGlow.kgf");
    button.flags = TC_BUTF_GLOW | TC_BUTF_HOVER_FOCUS;
    button.type = TC_BUT_CALLBACK;
    button.callback = OnMenuButton;
    button.click = TC_CLICK_RELEASE;
    button.tab_stop = 1;
    button.has_glow = 1;
    button.sibling_id = button.target_id = -1;
    int y = state->monitors[0].top + 60, any = 0;
    for (int i = 0; i < 4; i++) {
        MenuEntry &entry = MenuEntries[i];
        entry = {enabled[i], -1, targets[i], {}};
        if (!entry.enabled) continue;
        snprintf(entry.caption, sizeof entry.caption, "%s", loc_StringById(captions[i]));
        button.x = state->monitors[0].left + 99;
        button.y = y;
        entry.effect = telcom_AddButtonEffect(&button, 0, 0, TELCOM_NO_ID);
        y += 50;
        any++;
    }
    // With nothing to choose the loop below makes a single pass and the visit ends.
    if (!any) state->running = 0;
    TelComFillDesc fill{};
    fill.given = TFF_COLOR;
    fill.color = 0x311E96;
    telcom_AddFillEffect(&fill, 1, 0, TELCOM_NO_ID);
    TelComTextDesc text{};
    text.flags = TDF_BOX | TDF_FONT | TDF_COLOR;
    text.left = 65, text.right = 380, text.top = 2, text.bottom = 50;
    text.font = 1;
    text.color = 0xFFFFFF;
    telcom_AddTextEffect(&text, telcom_FormatText("%s", loc_StringById(174)), 1, 0, TELCOM_NO_ID);
    telcom_EndScreen();
    telcom_SetScreenCallback(DrawMenuCaptions);
    telcom_ShowPage(0);
    telcom_ClearHoldKeys();
    // 208 is the down arrow and 200 the up arrow; they move the focus forward and backward through
    // events 19 and 20.
    telcom_AddHoldKey(208, 19);
    telcom_AddHoldKey(200, 20);

    bool last = false;
    while (!last) {
        GameSound.FrameStart(TelcomInGame);
        // The choice made in one pass is picked up at the top of the next, which still polls and
        // draws before the loop ends.
        if (!state->running || MenuChoice != -1 || state->current_screen != TCSCREEN_MENU) {
            last = true;
            for (const MenuEntry &entry : MenuEntries)
                if (MenuChoice != -1 && entry.enabled && entry.effect == MenuChoice)
                    state->current_screen = entry.target;
        }
        telcom_PollInput(state);
        TelComEvent event;
        while (telcom_NextScreenEvent(&event)) {
            if (event.event == 19) telcom_PostSystemEvent(TCSYS_PRESS_BUTTON, TCBUT_TAB, 0);
            if (event.event == 20) telcom_PostSystemEvent(TCSYS_PRESS_BUTTON, TCBUT_SHIFT_TAB, 0);
        }
        telcom_DrawFrame(true, false, 1);
        if (GameApp) GameApp->PumpMessages();
        if (telcom_EscapeDown()) state->running = 0;
        GameSound.FrameFinish();
    }
    telcom_ClearHoldKeys();
    telcom_ClearScreens(false);
    telcom_ShowPage(TELCOM_POWER_PAGE);
    telcom_SetScreenCallback(nullptr);
    return 1;
}

// The queued flag catches a key pressed and released between two polls, when it no longer reads as
// down.
bool telcom_EscapeDown() {
    return ddio_KeyDown[KEY_ESC] || TelcomEscapeQueued;
}

// Limits the loop to 25 polls a second, handles waiting system events, then keys, then the mouse,
// and last keeps a game behind the visit going. Every screen loop must call it, as it is what
// clears running on a quit.
void telcom_PollInput(TelComState *state) {
    float now = timer_Seconds();
    float frameTime = now - TelcomLastPollTime;
    if (now < TelcomLastPollTime + 0.04f) {
        // Adding 0.999 rounds a part of a millisecond up: 10.1 ms left gives a sleep of 11.
        timer_SleepMs(static_cast<uint32_t>((TelcomLastPollTime + 0.04f - now) * 1000.0f + 0.999f));
        now = timer_Seconds();
    }
    TelcomLastPollTime = now;

    TelComEvent event;
    // Empties the queue, including events that a button press posts during this loop.
    while (telcom_NextSystemEvent(&event)) {
        switch (event.event) {
        case TCSYS_MAIN_MENU:
            state->current_screen = TCSCREEN_MENU;
            break;
        case TCSYS_NEXT_PAGE:
            // Going past the last page ends a briefing between levels; in the game the last page
            // stays.
            if (telcom_NextPage() && state->current_screen == TCSCREEN_BRIEFING && !TelcomInGame)
                state->running = 0;
            break;
        case TCSYS_PREV_PAGE:
            telcom_PrevPage();
            break;
        case TCSYS_JUMP:
            telcom_JumpToPage(event.p1);
            break;
        case TCSYS_SCREENSHOT:
            Game.saveScreenshot();
            break;
        case TCSYS_PRESS_BUTTON:
            telcom_PressButton(event.p1, true, TelcomPageShown);
            break;
        default:
            break;
        }
    }
    // A quit asked for from outside (a closed window, SIGTERM) leaves the TelCom as Shift+Escape does:
    // every screen's loop polls here, and none would end on its own before a key.
    if (AppQuitRequested ||
        ((ddio_KeyDown[KEY_LSHIFT] || ddio_KeyDown[KEY_RSHIFT]) && ddio_KeyDown[KEY_ESC])) {
        TelcomQuitRequested = true;
        state->running = 0;
    }

    telcom_ResetHoldCounts();
    bool seen[TELCOM_BUTTONS] = {};
    TelcomEscapeQueued = false;
    for (int key = ddio_NextQueuedKey(); key != 0; key = ddio_NextQueuedKey()) {
        // The low byte is the scan code and the bits above it are modifiers.
        if ((key & 0xFF) == KEY_ESC) {
            TelcomEscapeQueued = true;
            if (key & KeyModShift) {
                TelcomQuitRequested = true;
                state->running = 0;
            }
        }
        telcom_CountHeldKey(key);
        for (int b = 0; b < TELCOM_BUTTONS; b++) {
            if (state->button_keys[b] != key) continue;
            // A button counts as newly pressed only if it was not seen in the poll before. Tab in
            // polls 1, 2 and 4 gives pressed, repeat and pressed again, because the loop below
            // clears it in poll 3.
            telcom_PressButton(b, !state->button_held[b], TelcomPageShown);
            state->button_held[b] = 1;
            seen[b] = true;
        }
    }
    for (int b = 0; b < TELCOM_BUTTONS; b++)
        if (!seen[b]) state->button_held[b] = 0;
    telcom_PostHeldKeyEvent();

    int x, y, dx, dy;
    int buttons = ddio_ReadMouse(&x, &y, &dx, &dy);
    TelcomMouseX = x;
    TelcomMouseY = y;
    bool down = buttons != 0;
    // Letting go of the mouse inside the box of hot spot 1 ends the screen, wherever the press
    // began.
    if (!down && state->mouse_held_time > 0 && TelcomHotspots.count > 1 && x >= telcom_HotspotLeft(1) &&
        x <= telcom_HotspotRight(1) && y >= telcom_HotspotTop(1) && y <= telcom_HotspotBottom(1))
        state->running = 0;

    int hovered = telcom_ButtonAt(x, y, TelcomPageShown);
    if (hovered < 0) {
        // Forgotten so that coming back to the same button counts as entering it again.
        TelcomLastHovered = -1;
    } else {
        if (hovered != TelcomLastHovered) {
            telcom_PostEffectEvent(hovered, TEVT_MOUSE_ENTERED, 0, 0);
            TelcomLastHovered = hovered;
        }
        telcom_PostEffectEvent(hovered, TEVT_MOUSE_OVER, 0, 0);
        uint8_t click = TelcomEffects[hovered].but.click;
        if (down && click == TC_CLICK_HOLD) telcom_PostEffectEvent(hovered, TEVT_HELD, 0, 0);
        // The held time is still that of the previous poll here: 0 with the mouse down means just
        // pressed, above 0 with it up means just released. The update below must therefore stay
        // after these tests.
        if (down && state->mouse_held_time == 0 && click == TC_CLICK_PRESS)
            telcom_PostEffectEvent(hovered, TEVT_CLICK_PRESS, 0, 0);
        if (!down && state->mouse_held_time > 0 && click == TC_CLICK_RELEASE)
            telcom_PostEffectEvent(hovered, TEVT_CLICK_RELEASE, 0, 0);
    }
    state->mouse_held_time = down ? state->mouse_held_time + TelcomFrame.frame_time : 0;
    // The first poll after a press counts as held even in a frame of no measured time.
    if (down && state->mouse_held_time == 0) state->mouse_held_time = 1e-6f;

    if (TelcomInGame) {
        // In a network game the level runs on: the ship goes on flying for the others and the server goes on
        // hearing from this machine, until the level ends.
        if (GameModeFlags & GM_MULTI) {
            if (!UiCloseRequest && telcom_GameFrame) telcom_GameFrame();
            // Tested again because the frame just run may have ended the level.
            if (UiCloseRequest) {
                state->current_screen = TCSCREEN_MENU;
                state->running = 0;
            }
        }
        MusicMoodRecord music{};
        music.frameTime = frameTime;
        music_Tick(&music);
    }
}
