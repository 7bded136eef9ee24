/*
 * Translates SDL keyboard, mouse and joystick input into the key numbers, offsets, levels and
 * result codes its callers work with. InputEvent is the one handler registered for keys and mouse:
 * it passes keys straight to KeyHook and leaves mouse movement and buttons in file-level state,
 * which the plat_Mouse functions read later. Joysticks are polled instead, either by slot number
 * through WinJoys or as SdlDevice objects that can also carry force-feedback effects.
 * plat_InputCreate has to succeed before SDL joysticks can be opened by slot or enumerated, while
 * the key hook and mouse register the handler themselves.
 */
#include "platform/input.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/window.h"

namespace {

// Set once the joystick subsystem is up and the handler has been added. The joystick lookups test
// it before asking SDL for a device count.
bool InputCreated = false;
// Kept apart from InputCreated because haptics may fail to start while joysticks work. It decides
// whether release has a haptic subsystem to quit and whether a device tries to open one.
bool HapticsStarted = false;
PlatKeyHook KeyHook = nullptr;

// Mouse as the events leave it.
int CursorX = 0, CursorY = 0;
// Bit 0 is left, bit 1 right, bit 2 middle, so left and middle held together read as 5.
uint32_t CursorButtons = 0;
// Show/hide counter rather than a flag: the cursor counts as visible at 0 and above and as hidden
// below 0.
int CursorCount = 0;
// Gates the event buffer only. Cursor position and button bits are updated whether or not a device
// has been created.
bool MouseDevice = false;
uint32_t (*MouseClock)() = nullptr;
// Holds the oldest event at index 0, with the first MouseBuffered entries valid.
PlatMouseEvent MouseBuffer[PLAT_MOUSE_BUFFER];
int MouseBuffered = 0;

// Cursor, warp and display calls need SDL's video subsystem, so the mouse functions ask this first
// and fall back or do nothing without it.
bool VideoRunning() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// SDL scancodes (USB usages) to key numbers of scan-code set 1, + 0x80 for the extended keys. The game's
// key table calls 0x45 the Pause key, where set 1 has NumLock: the two keys swap numbers (Pause 0x45,
// NumLock 0xC5), so that both still reach what they are bound to.
struct ScanPair {
    SDL_Scancode sdl;
    uint8_t key;
};
// clang-format off
constexpr ScanPair ScanPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0xC5}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_EQUALS, 0x8D}, {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0}, {SDL_SCANCODE_CALCULATOR, 0xA1}, {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2}, {SDL_SCANCODE_KP_COMMA, 0xB3}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_POWER, 0xDE}, {SDL_SCANCODE_SLEEP, 0xDF},
};
// clang-format on

struct ScanTable {
    // Indexed by SDL scancode; 0 means the key has no number, which is why no pair may use 0 as
    // its key.
    uint8_t key[SDL_NUM_SCANCODES] = {};
    // Spreads the pair list into a direct lookup at compile time. Two scancodes may share a
    // number, as BACKSLASH and NONUSHASH both give 0x2B, but if one scancode were listed twice the
    // later pair would win.
    constexpr ScanTable() {
        for (const ScanPair &p : ScanPairs)
            key[p.sdl] = p.key;
    }
};
constexpr ScanTable Scan;

// Appends one timed change to the buffer. When the buffer is full the new event is dropped and the
// older ones are kept; without a clock the time is 0.
void BufferMouse(int offset, int32_t value) {
    if (!MouseDevice || MouseBuffered >= PLAT_MOUSE_BUFFER) return;
    MouseBuffer[MouseBuffered++] = {offset, value, MouseClock ? MouseClock() : 0};
}

// SDL numbers its buttons left, middle, right, while callers expect left, right, middle, so the
// two cannot be converted by subtracting. Buttons past X1 give -1 and are ignored.
int MouseButtonNumber(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

// Shared by the key hook and the mouse code, so each branch must cope with the other half being
// unused: keys stop at a null KeyHook, and BufferMouse checks for a device.
bool InputEvent(const SDL_Event *event) {
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int key = plat_ScancodeToKey(event->key.keysym.scancode);
        if (!KeyHook || !key) break;
        // Packs the key as a Win32 key message does: repeat count 1 in the low bits, the seven-bit
        // scan code from bit 16, the extended mark in bit 24 and release in bit 31. Up arrow,
        // 0xC8, gives 0x01480001 when pressed and 0x81480001 when released.
        uint32_t flags = 1 | uint32_t(key & 0x7F) << 16;
        if (key & 0x80) flags |= 1u << 24;
        if (event->type == SDL_KEYUP) flags |= 1u << 31;
        // Print Screen is the one key sent with a virtual key code; for the rest the hook gets 0
        // and must go by the scan code in flags.
        uint32_t vkey = event->key.keysym.scancode == SDL_SCANCODE_PRINTSCREEN ? PLAT_VK_SNAPSHOT : 0;
        KeyHook(0, vkey, flags);
        break;
    }
    case SDL_MOUSEMOTION:
        // In relative mode the pointer is held in place and its absolute position says nothing
        // useful, so the position is built up from the deltas. It is not clamped to the window
        // here.
        if (SDL_GetRelativeMouseMode()) {
            CursorX += event->motion.xrel;
            CursorY += event->motion.yrel;
        } else {
            CursorX = event->motion.x;
            CursorY = event->motion.y;
        }
        // The buffer carries deltas in both modes, one entry per axis, and an axis that did not
        // move takes up no space.
        if (event->motion.xrel) BufferMouse(PLAT_MOFS_X, event->motion.xrel);
        if (event->motion.yrel) BufferMouse(PLAT_MOFS_Y, event->motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int n = MouseButtonNumber(event->button.button);
        if (n < 0) break;
        bool down = event->type == SDL_MOUSEBUTTONDOWN;
        // The polled mask covers three buttons. X1 is number 3, so it skips the mask and reaches
        // callers through the buffer alone.
        if (n < 3) CursorButtons = down ? CursorButtons | 1u << n : CursorButtons & ~(1u << n);
        BufferMouse(PLAT_MOFS_BUTTON0 + n, down ? 0x80 : 0);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel event has its sign reversed by the system's natural scrolling; negating
        // it restores the physical direction. Each notch then counts 120, so two notches back
        // become -240.
        int notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
        if (notches) BufferMouse(PLAT_MOFS_Z, notches * 120);
        break;
    }
    default:
        break;
    }
    // Observed only: the window takes its own share (the wheel, activation) after us.
    return false;
}

} // namespace

// A repeated call returns true without starting anything again, so one plat_InputRelease undoes
// any number of creates.
bool plat_InputCreate(int32_t *result) {
    if (InputCreated) return true;
    // The events SDL starts with the joysticks would take SIGINT and SIGTERM from the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        if (result) *result = PR_FAIL;
        return false;
    }
    // A machine without haptics still has joysticks; it answers as one without force feedback.
    HapticsStarted = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    // Added only after the joystick subsystem is up, so a failed start returns with no handler
    // left behind by this call.
    plat_AddEventHandler(InputEvent);
    InputCreated = true;
    if (result) *result = PR_OK;
    return true;
}

// Takes down in the reverse order of creation: the handler goes first, then haptics if they
// started, then the joysticks they depend on.
void plat_InputRelease() {
    if (!InputCreated) return;
    plat_RemoveEventHandler(InputEvent);
    if (HapticsStarted) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    HapticsStarted = false;
    InputCreated = false;
}

// Keyboard -------------------------------------------------------------------------------------------

bool plat_InstallKeyHook(PlatKeyHook hook) {
    // The handler is registered before KeyHook is stored, so on failure any earlier hook stays in
    // place.
    if (!hook || !plat_AddEventHandler(InputEvent)) return false;
    KeyHook = hook;
    return true;
}

// Clears just the pointer. The event handler stays registered because the mouse code uses the same
// one, and InputEvent ignores keys while the hook is null.
void plat_RemoveKeyHook() {
    KeyHook = nullptr;
}

// Takes a plain int and checks its range, so an out-of-range scancode gives 0, the same answer as
// for a key with no number.
int plat_ScancodeToKey(int sdlScancode) {
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return Scan.key[sdlScancode];
}

// Mouse ----------------------------------------------------------------------------------------------

void plat_MouseCursorPos(int *x, int *y) {
    *x = CursorX;
    *y = CursorY;
}

// The stored position changes at once, even when no warp follows, so a plat_MouseCursorPos right
// after this returns the new values without waiting for an event.
void plat_MouseSetCursorPos(int x, int y) {
    CursorX = x;
    CursorY = y;
    // A hidden cursor is pinned by the system; warping it would feed the warp back as motion.
    if (CursorCount >= 0 && VideoRunning())
        if (SDL_Window *window = SDL_GetMouseFocus()) SDL_WarpMouseInWindow(window, x, y);
}

// Reports the state as of the last handled event, so it changes only when events are pumped.
uint32_t plat_MouseButtonsDown() {
    return CursorButtons;
}

// Calls nest: hiding twice needs two shows before the cursor returns. The new count is returned,
// so a first hide gives -1 and the matching show gives 0.
int plat_ShowCursor(bool show) {
    CursorCount += show ? 1 : -1;
    if (VideoRunning()) {
        bool hidden = CursorCount < 0;
        // Relative mode hides the cursor by itself, so SDL_ShowCursor is needed when hiding only
        // if relative mode was refused. When showing, it is called in either case.
        if (SDL_SetRelativeMouseMode(hidden ? SDL_TRUE : SDL_FALSE) != 0 || !hidden)
            SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
    }
    return CursorCount;
}

// Uses the first display. Without video, or if SDL cannot tell, it reports 640 by 480 so that
// callers have a usable size.
void plat_ScreenSize(int *width, int *height) {
    SDL_DisplayMode mode;
    if (VideoRunning() && SDL_GetCurrentDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

// Reports three axes (X, Y and the wheel) and mask 0xF for the four buttons MouseButtonNumber
// knows. The outputs are written on success only.
bool plat_MouseCreateDevice(int *axes, uint32_t *buttonMask, uint32_t (*clockMs)()) {
    MouseClock = clockMs;
    if (!VideoRunning() || !plat_AddEventHandler(InputEvent)) return false;
    MouseDevice = true;
    // Starts empty, so events buffered for an earlier device are not handed to the new one.
    MouseBuffered = 0;
    *axes = 3;
    *buttonMask = 0xF;
    return true;
}

void plat_MouseReleaseDevice() {
    MouseDevice = false;
    MouseBuffered = 0;
}

// There is no separate acquired state for the mouse; having a device is enough.
bool plat_MouseAcquire() {
    return MouseDevice;
}
bool plat_MouseSignalled() {
    return MouseDevice && MouseBuffered > 0;
}
// Nothing to reset: plat_MouseSignalled works from the number of buffered events, so reading them
// all clears the signal.
void plat_MouseResetSignal() {}

// Hands out the oldest events first and moves the rest to the front. With 5 buffered and max 3, it
// returns 3 and events 3 and 4 become entries 0 and 1. The forward copy may overlap because it
// moves towards lower addresses.
int plat_MouseReadBuffered(PlatMouseEvent *events, int max) {
    if (!MouseDevice) return PR_NOTACQUIRED;
    int n = std::min(max, MouseBuffered);
    std::copy(MouseBuffer, MouseBuffer + n, events);
    std::copy(MouseBuffer + n, MouseBuffer + MouseBuffered, MouseBuffer);
    MouseBuffered -= n;
    return n;
}

// Joysticks ------------------------------------------------------------------------------------------

namespace {

constexpr int MaxWinJoys = 16;
// Sticks opened by slot number. plat_JoyGetDevCaps fills a slot on first use and plat_JoyRelease
// empties it.
SDL_Joystick *WinJoys[MaxWinJoys];

// Gives the hat's direction in hundredths of a degree clockwise from up, so right is 9000 and left
// 27000. A centred hat, or a combination that is no direction, gives all bits set.
uint32_t HatToPov(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFF;
    }
}

// SDL axes run -32768..32767; the callers expect 0..65535.
uint32_t AxisValue(SDL_Joystick *joy, int axis) {
    return axis < SDL_JoystickNumAxes(joy) ? uint32_t(SDL_JoystickGetAxis(joy, axis) + 32768) : 0;
}

} // namespace

// Also opens the stick, so it must come before plat_JoyGetPosEx, which does not open one and
// answers 167 for an empty slot.
int plat_JoyGetDevCaps(int id, PlatJoyCaps *caps) {
    if (id < 0 || id >= MaxWinJoys) return 165; // bad parameter
    if (!WinJoys[id]) {
        // The order of the tests matters: the index is checked against SDL's count before the open
        // is tried, and the opened stick is stored in its slot as part of the condition.
        if (!InputCreated || id >= SDL_NumJoysticks() || !(WinJoys[id] = SDL_JoystickOpen(id)))
            return 167; // unplugged
    }
    SDL_Joystick *joy = WinJoys[id];
    *caps = PlatJoyCaps{};
    caps->xMax = caps->yMax = caps->zMax = caps->rMax = caps->uMax = caps->vMax = 65535;
    int axes = SDL_JoystickNumAxes(joy);
    // Capped at 32 because plat_JoyGetPosEx reports buttons as bits of a 32-bit mask.
    caps->numButtons = std::min(SDL_JoystickNumButtons(joy), 32);
    caps->hasZ = axes > 2;
    caps->hasR = axes > 3;
    caps->hasU = axes > 4;
    caps->hasV = axes > 5;
    caps->hasPov = SDL_JoystickNumHats(joy) > 0;
    std::snprintf(caps->regKey, sizeof caps->regKey, "SDL");
    return 0;
}

int plat_JoyGetPosEx(int id, PlatJoyPos *pos) {
    if (id < 0 || id >= MaxWinJoys) return 165;
    SDL_Joystick *joy = WinJoys[id];
    if (!joy || !SDL_JoystickGetAttached(joy)) return 167;
    // Refreshes SDL's stored state first, so the reads below are current even if the program has
    // not pumped events since the last call.
    SDL_JoystickUpdate();
    *pos = PlatJoyPos{};
    pos->x = AxisValue(joy, 0);
    pos->y = AxisValue(joy, 1);
    pos->z = AxisValue(joy, 2);
    pos->r = AxisValue(joy, 3);
    pos->u = AxisValue(joy, 4);
    pos->v = AxisValue(joy, 5);
    int buttons = std::min(SDL_JoystickNumButtons(joy), 32);
    for (int b = 0; b < buttons; b++)
        if (SDL_JoystickGetButton(joy, b)) {
            // The mask holds all the pressed buttons, while buttonNumber ends as the highest one,
            // counted from 1. Buttons 0 and 3 held give mask 9 and number 4.
            pos->buttons |= 1u << b;
            pos->buttonNumber = uint32_t(b + 1);
        }
    // Cut to 16 bits, so a centred or missing hat reads 0xFFFF here, unlike the full 0xFFFFFFFF
    // that SdlDevice::GetState stores.
    pos->pov = SDL_JoystickNumHats(joy) > 0 ? HatToPov(SDL_JoystickGetHat(joy, 0)) & 0xFFFF : 0xFFFF;
    return 0;
}

// Clearing the slot lets the next plat_JoyGetDevCaps open the stick afresh.
void plat_JoyRelease(int id) {
    if (id < 0 || id >= MaxWinJoys || !WinJoys[id]) return;
    SDL_JoystickClose(WinJoys[id]);
    WinJoys[id] = nullptr;
}

// Looks the name up by index, so the stick need not be open. A missing or empty name counts as
// failure, and a long one is cut to size.
bool plat_JoyOemName(int id, const char *, char *name, int size) {
    if (id < 0 || !InputCreated || id >= SDL_NumJoysticks()) return false;
    const char *sdlName = SDL_JoystickNameForIndex(id);
    if (!sdlName || !*sdlName) return false;
    std::snprintf(name, size_t(size), "%s", sdlName);
    return true;
}

// DirectInput-style devices --------------------------------------------------------------------------

namespace {

// Levels of the game (-10000..10000) to SDL's 16-bit levels; beyond the range they are clamped.
int16_t Level16(int32_t level, uint32_t gain) {
    int64_t v = int64_t(std::clamp(level, -10000, 10000)) * std::min(gain, 10000u) / 10000;
    return int16_t(v * 32767 / 10000);
}
// The unsigned counterpart, filling the whole 16-bit range: 10000 at full gain gives 65535, and
// 5000 gives 32767.
uint16_t ULevel16(uint32_t level, uint32_t gain) {
    int64_t v = int64_t(std::min(level, 10000u)) * std::min(gain, 10000u) / 10000;
    return uint16_t(v * 65535 / 10000);
}
// All bits set means endless and must become SDL's own infinity value; dividing it would give a
// finite 4294967 ms. Fractions of a millisecond are dropped, so 999 becomes 0.
uint32_t Millis32(uint32_t micros) {
    return micros == 0xFFFFFFFF ? SDL_HAPTIC_INFINITY : micros / 1000;
}
// For fields that are 16 bits wide: capped at 32767 ms so that a long time is shortened instead of
// wrapping round to a small one.
uint16_t Millis16(uint32_t micros) {
    return uint16_t(std::min<uint32_t>(micros / 1000, 0x7FFF));
}

} // namespace

// Builds SDL's effect from the type number and a parameter block whose layout depends on that
// type, read as 32-bit integers. typeParams must therefore hold 1 value for type 0, 2 for type 1,
// 4 for types 4 to 7 and 6 for types 8 to 11. An unknown type returns false with the effect
// zeroed.
bool plat_HapticEffect(int type, const PlatEffectParams &p, SDL_HapticEffect *e) {
    std::memset(e, 0, sizeof *e);
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_POLAR;
    // A polar direction uses just the first of SDL's three direction values.
    dir.dir[0] = p.direction[0];
    const int32_t *data = static_cast<const int32_t *>(p.typeParams);
    // A missing envelope is replaced by a default one, so the code below need not test for null.
    const PlatEnvelope env = p.envelope ? *p.envelope : PlatEnvelope{};
    // Generic because SDL's constant, ramp and periodic structures are unrelated types that share
    // these field names. Condition effects have no envelope and do not use it.
    auto envelope = [&](auto &effect) {
        effect.attack_length = Millis16(env.attackTime);
        effect.attack_level = ULevel16(env.attackLevel, p.gain);
        effect.fade_length = Millis16(env.fadeTime);
        effect.fade_level = ULevel16(env.fadeLevel, p.gain);
    };
    switch (type) {
    case 0:
        e->constant.type = SDL_HAPTIC_CONSTANT;
        e->constant.direction = dir;
        e->constant.length = Millis32(p.duration);
        e->constant.level = Level16(data[0], p.gain);
        envelope(e->constant);
        return true;
    case 1:
        e->ramp.type = SDL_HAPTIC_RAMP;
        e->ramp.direction = dir;
        e->ramp.length = Millis32(p.duration);
        e->ramp.start = Level16(data[0], p.gain);
        e->ramp.end = Level16(data[1], p.gain);
        envelope(e->ramp);
        return true;
    case 4:
    case 5:
    case 6:
    case 7: {
        static const uint16_t kinds[] = {SDL_HAPTIC_SINE, SDL_HAPTIC_TRIANGLE, SDL_HAPTIC_SAWTOOTHUP,
                                         SDL_HAPTIC_SAWTOOTHDOWN};
        // Types 4 to 7 follow the order of the table, so 6 picks index 2, the upward sawtooth. The
        // order of the entries must not change.
        e->periodic.type = kinds[type - 4];
        e->periodic.direction = dir;
        e->periodic.length = Millis32(p.duration);
        e->periodic.magnitude = Level16(data[0], p.gain);
        e->periodic.offset = Level16(data[1], p.gain);
        // Phase is in hundredths of a degree, so 36000 is a full turn and 45000 wraps to 9000.
        e->periodic.phase = uint16_t(uint32_t(data[2]) % 36000);
        e->periodic.period = Millis16(uint32_t(data[3]));
        envelope(e->periodic);
        return true;
    }
    case 8:
    case 9:
    case 10:
    case 11: {
        static const uint16_t kinds[] = {SDL_HAPTIC_SPRING, SDL_HAPTIC_DAMPER, SDL_HAPTIC_INERTIA,
                                         SDL_HAPTIC_FRICTION};
        e->condition.type = kinds[type - 8];
        e->condition.direction = dir;
        e->condition.length = Millis32(p.duration);
        // At most two axes are filled, although SDL has room for three, and each gets the same six
        // values.
        for (uint32_t a = 0; a < p.axisCount && a < 2; a++) {
            // Positions, saturation and deadband pass a gain of 10000, which leaves them unscaled;
            // the effect's gain weakens the two coefficients alone.
            e->condition.center[a] = Level16(data[0], 10000);
            e->condition.right_coeff[a] = Level16(data[1], p.gain);
            e->condition.left_coeff[a] = Level16(data[2], p.gain);
            e->condition.right_sat[a] = ULevel16(uint32_t(data[3]), 10000);
            e->condition.left_sat[a] = ULevel16(uint32_t(data[4]), 10000);
            e->condition.deadband[a] = ULevel16(uint32_t(data[5]), 10000);
        }
        return true;
    }
    default:
        return false;
    }
}

namespace {

// One effect uploaded to a haptic device. It borrows the SDL_Haptic of the SdlDevice that created
// it, so it must be released before that device is.
class SdlEffect final : public PlatEffect {
  public:
    SdlEffect(SDL_Haptic *haptic, int type, int id) : Haptic(haptic), Type(type), Id(id) {}
    int32_t Start(uint32_t iterations, uint32_t) override {
        return SDL_HapticRunEffect(Haptic, Id, iterations) == 0 ? PR_OK : PR_FAIL;
    }
    // Rebuilds the whole effect from the new parameters, so every one of them must be valid, not
    // just those that changed. The stored Type is used again because SDL does not let an update
    // change an effect's type.
    int32_t SetParameters(const PlatEffectParams &params, uint32_t) override {
        SDL_HapticEffect e;
        if (!plat_HapticEffect(Type, params, &e)) return PR_INVALIDARG;
        return SDL_HapticUpdateEffect(Haptic, Id, &e) == 0 ? PR_OK : PR_FAIL;
    }
    // Stops playback but keeps the effect's slot on the device, so Start works again afterwards
    // without a new upload.
    int32_t Unload() override {
        SDL_HapticStopEffect(Haptic, Id);
        return PR_OK;
    }
    // Ends the object's life: the effect must come from new, and its pointer is dead after this
    // call.
    void Release() override {
        SDL_HapticDestroyEffect(Haptic, Id);
        delete this;
    }

  private:
    SDL_Haptic *Haptic;
    int Type, Id;
};

// Axes in SDL's order fill X, Y, Z, Rz, slider 0, slider 1.
constexpr int AxisOffsets[6] = {PLAT_JOFS_X,  PLAT_JOFS_Y,       PLAT_JOFS_Z,
                                PLAT_JOFS_RZ, PLAT_JOFS_SLIDER0, PLAT_JOFS_SLIDER1};

// Owns the joystick handle it is given and the haptic handle opened from it. Apart from Release,
// its methods expect the object still to be alive, as Release deletes it.
class SdlDevice final : public InputDevice {
  public:
    explicit SdlDevice(SDL_Joystick *joy) : Joy(joy) {
        // Haptic stays null when haptics did not start, the stick has none or the open fails. The
        // force-feedback methods test for that, and the rest of the device works as usual.
        if (HapticsStarted && SDL_JoystickIsHaptic(joy) == SDL_TRUE) Haptic = SDL_HapticOpenFromJoystick(joy);
    }
    void Release() override {
        // The haptic handle was opened from the joystick, so it is closed first.
        if (Haptic) SDL_HapticClose(Haptic);
        SDL_JoystickClose(Joy);
        delete this;
    }
    int32_t SetCooperativeLevel(uint32_t) override { return PR_OK; }
    // GetState and Poll refuse to work until this has been called. Acquiring twice is harmless and
    // answers PR_FALSE to tell the caller nothing changed.
    int32_t Acquire() override {
        if (!SDL_JoystickGetAttached(Joy)) return PR_INPUTLOST;
        bool was = Acquired;
        Acquired = true;
        return was ? PR_FALSE : PR_OK;
    }
    int32_t Unacquire() override {
        bool was = Acquired;
        Acquired = false;
        return was ? PR_OK : PR_FALSE;
    }
    int32_t GetCapabilities(PlatDeviceCaps *caps) override {
        caps->flags = 0x1 | (Haptic ? PLAT_DEVCAPS_FORCEFEEDBACK : 0);
        // The limits match what GetState can report: 6 axes, 32 buttons and 4 hats.
        caps->axes = std::min(SDL_JoystickNumAxes(Joy), 6);
        caps->buttons = std::min(SDL_JoystickNumButtons(Joy), 32);
        caps->povs = std::min(SDL_JoystickNumHats(Joy), 4);
        return PR_OK;
    }
    bool ProductName(char *name, int size) override {
        const char *n = SDL_JoystickName(Joy);
        if (!n) return false;
        std::snprintf(name, size_t(size), "%s", n);
        return true;
    }
    // Tests the regions from the highest offset down, which relies on buttons lying above hats and
    // hats above axes. Buttons are one offset apart and hats four, so the second hat is at
    // PLAT_JOFS_POV0 + 4.
    bool HasObject(int offset) override {
        if (offset >= PLAT_JOFS_BUTTON0)
            return offset - PLAT_JOFS_BUTTON0 < std::min(SDL_JoystickNumButtons(Joy), 32);
        if (offset >= PLAT_JOFS_POV0) return (offset - PLAT_JOFS_POV0) / 4 < SDL_JoystickNumHats(Joy);
        return AxisIndexPresent(offset) >= 0;
    }
    // The range is fixed, as AxisValue already shifts SDL's values to it. Offsets that are not a
    // present axis give false and leave the outputs alone.
    bool GetRange(int offset, int32_t *min, int32_t *max) override {
        if (AxisIndexPresent(offset) < 0) return false;
        *min = 0;
        *max = 65535;
        return true;
    }
    // Reads what SDL has stored without refreshing it; Poll does the refresh. An unplugged stick
    // is reported before a missing Acquire, so the caller learns of the loss either way.
    int32_t GetState(PlatJoyState *state) override {
        if (!SDL_JoystickGetAttached(Joy)) return PR_INPUTLOST;
        if (!Acquired) return PR_NOTACQUIRED;
        *state = PlatJoyState{};
        // Must list the fields in the same order as AxisOffsets, or HasObject and GetRange would
        // speak of a different axis from the one filled here.
        int32_t *axes[6] = {&state->x,  &state->y,         &state->z,
                            &state->rz, &state->slider[0], &state->slider[1]};
        for (int a = 0; a < 6; a++)
            *axes[a] = int32_t(AxisValue(Joy, a));
        int hats = SDL_JoystickNumHats(Joy);
        // All four hat fields are filled, since a zero left in one would read as pointing up.
        for (int h = 0; h < 4; h++)
            state->pov[h] = h < hats ? HatToPov(SDL_JoystickGetHat(Joy, h)) : 0xFFFFFFFF;
        int buttons = std::min(SDL_JoystickNumButtons(Joy), 32);
        for (int b = 0; b < buttons; b++)
            state->buttons[b] = SDL_JoystickGetButton(Joy, b) ? 0x80 : 0;
        return PR_OK;
    }
    int32_t Poll() override {
        if (!SDL_JoystickGetAttached(Joy)) return PR_INPUTLOST;
        if (!Acquired) return PR_NOTACQUIRED;
        SDL_JoystickUpdate();
        return PR_OK;
    }
    int32_t SendForceFeedbackCommand(uint32_t command) override {
        if (!Haptic) return PR_FAIL;
        // Stays -1 for a command not listed below, which then ends as PR_FAIL.
        int r = -1;
        if (command == PLAT_FFCMD_RESET)
            r = SDL_HapticStopAll(Haptic);
        else if (command == PLAT_FFCMD_PAUSE)
            r = SDL_HapticPause(Haptic);
        else if (command == PLAT_FFCMD_CONTINUE)
            r = SDL_HapticUnpause(Haptic);
        return r == 0 ? PR_OK : PR_FAIL;
    }
    int32_t SetProperty(uint32_t property, uint32_t value) override {
        if (!Haptic) return PR_FAIL;
        if (property == PLAT_PROP_AUTOCENTER) {
            if (!(SDL_HapticQuery(Haptic) & SDL_HAPTIC_AUTOCENTER) ||
                SDL_HapticSetAutocenter(Haptic, value ? 100 : 0) != 0)
                return PR_FAIL;
            // Updated only after SDL accepted the change, so GetProperty reports the last setting
            // that took effect.
            AutoCenter = value != 0;
            return PR_OK;
        }
        if (property == PLAT_PROP_FFGAIN) {
            // The game's gain runs to 10000; SDL's to 100.
            if (!(SDL_HapticQuery(Haptic) & SDL_HAPTIC_GAIN)) return PR_FAIL;
            // Whole percent only: 7550 becomes 75, and values under 100 become 0.
            return SDL_HapticSetGain(Haptic, int(std::min(value, 10000u) / 100)) == 0 ? PR_OK : PR_FAIL;
        }
        return PR_INVALIDARG;
    }
    int32_t GetProperty(uint32_t property, uint32_t *value) override {
        if (!Haptic || property != PLAT_PROP_AUTOCENTER) return PR_FAIL;
        *value = AutoCenter ? 1 : 0;
        return PR_OK;
    }
    int32_t CreateEffect(int type, const PlatEffectParams &params, PlatEffect **effect) override {
        SDL_HapticEffect e;
        // A device without haptics gives the same PR_INVALIDARG as an unknown effect type.
        if (!Haptic || !plat_HapticEffect(type, params, &e)) return PR_INVALIDARG;
        int id = SDL_HapticNewEffect(Haptic, &e);
        if (id < 0) return PR_FAIL;
        *effect = new SdlEffect(Haptic, type, id);
        return PR_OK;
    }

  private:
    static int AxisIndex(int offset) {
        for (int a = 0; a < 6; a++)
            if (AxisOffsets[a] == offset) return a;
        return -1;
    }
    // An offset that is no axis gives -1 and so does an axis beyond the stick's count: on a
    // two-axis stick the Z offset has index 2 and is refused.
    int AxisIndexPresent(int offset) const {
        int a = AxisIndex(offset);
        return a < SDL_JoystickNumAxes(Joy) ? a : -1;
    }

    SDL_Joystick *Joy;
    SDL_Haptic *Haptic = nullptr;
    bool Acquired = false;
    // Starts as true, before any SetProperty call has been made.
    bool AutoCenter = true;
};

constexpr int MaxAttached = 16;
// A device supplied from outside SDL, with the subtype to announce it under.
struct Attached {
    InputDevice *device;
    int subtype;
} AttachedDevices[MaxAttached];
int NumAttached = 0;

} // namespace

// Offers attached devices first, then SDL's sticks. An attached offer has index -1 and a device;
// an SDL offer has an index and a null device, and nothing is opened for it. The walk ends as soon
// as callback returns false.
void plat_EnumJoystickDevices(bool (*callback)(const PlatDeviceOffer &offer, void *context), void *context) {
    for (int i = 0; i < NumAttached; i++)
        if (!callback({AttachedDevices[i].subtype, -1, AttachedDevices[i].device}, context)) return;
    // Attached devices are offered even when input was not created; only SDL's own sticks depend
    // on it.
    if (!InputCreated) return;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        int subtype = SDL_JoystickGetDeviceType(i) == SDL_JOYSTICK_TYPE_WHEEL ? PLAT_SUBTYPE_WHEEL : 0;
        if (!callback({subtype, i, nullptr}, context)) return;
    }
}

// An attached device is returned as it is, so repeated calls give the same object. An SDL stick
// gets a new SdlDevice each time, or null if it cannot be opened.
InputDevice *plat_CreateDevice(const PlatDeviceOffer &offer) {
    if (offer.attached) return offer.attached;
    // SDL's index is a position in its current device list, so an offer should be used before
    // sticks are plugged in or removed.
    SDL_Joystick *joy = SDL_JoystickOpen(offer.sdlIndex);
    return joy ? new SdlDevice(joy) : nullptr;
}

// Stores the pointer without taking ownership. Once 16 devices are attached, further ones are
// ignored.
void plat_AttachDevice(InputDevice *device, int subtype) {
    if (NumAttached < MaxAttached) AttachedDevices[NumAttached++] = {device, subtype};
}

// Forgets the devices without releasing them; that remains the business of whoever holds them.
void plat_DetachDevices() {
    NumAttached = 0;
}
