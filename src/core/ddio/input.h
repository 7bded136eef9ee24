// The input core: key codes, key state, press counts and the key queue, key/character tables, and the
// start, stop and poll of every input device (clock, keyboard, mouse, joysticks with force feedback).
#pragma once

#include <cstdint>

class AppShell;

// A key code: the key number (scan-code set 1, + 0x80 for extended keys) in the low byte, and in codes
// taken from the queue or given to the modifier queries, these modifier bits.
using KeyCode = int;
constexpr int KeyModShift = 0x100;
constexpr int KeyModAlt = 0x200;
constexpr int KeyModCtrl = 0x400;
constexpr int KEY_PRINTSCREEN = 0xB7;
// The keys the game names (scan-code set 1).
enum : int {
    KEY_ESC = 0x01,
    KEY_1 = 0x02,
    KEY_8 = 0x09,
    KEY_0 = 0x0B,
    KEY_MINUS = 0x0C,
    KEY_EQUAL = 0x0D,
    KEY_BACKSPACE = 0x0E,
    KEY_TAB = 0x0F,
    KEY_R = 0x13,
    KEY_Y = 0x15,
    KEY_P = 0x19,
    KEY_C = 0x2E,
    KEY_N = 0x31,
    KEY_ENTER = 0x1C,
    KEY_LCTRL = 0x1D,
    KEY_LSHIFT = 0x2A,
    KEY_RSHIFT = 0x36,
    KEY_LALT = 0x38,
    KEY_SPACEBAR = 0x39,
    KEY_F1 = 0x3B,
    KEY_F2 = 0x3C,
    KEY_F3 = 0x3D,
    KEY_F4 = 0x3E,
    KEY_F5 = 0x3F,
    KEY_F8 = 0x42,
    KEY_F9 = 0x43,
    // The game's key table gives the Pause key the number the set-1 codes give NumLock; NumLock takes
    // the number they give the Pause key, so that each keeps a number of its own.
    KEY_PAUSE = 0x45,
    KEY_F12 = 0x58,
    KEY_RCTRL = 0x9D,
    KEY_RALT = 0xB8,
    KEY_NUMLOCK = 0xC5,
    KEY_UP = 0xC8,
    KEY_PAGEUP = 0xC9,
    KEY_LEFT = 0xCB,
    KEY_RIGHT = 0xCD,
    KEY_DOWN = 0xD0,
    KEY_PAGEDOWN = 0xD1,
    KEY_DELETE = 0xD3,
};

// Filled by the caller of ddio_StartInput.
struct InputStartInfo {
    AppShell *app = nullptr;         // the application window object
    bool lowResolutionTimer = false; // "-lorestimer"
    bool keyboardHook = true;
    bool win32Joysticks = true; // false with "-alternatejoy" or "-directinput"
};

constexpr int KEY_QUEUE_SIZE = 16;
struct KeyQueue {
    uint16_t codes[KEY_QUEUE_SIZE];
    int read, write;
};

extern uint8_t ddio_KeyDown[256];
extern int16_t ddio_KeyPressCounts[256];
extern KeyQueue ddio_KeyQueue;
extern bool KeyboardStarted;
extern bool InputStarted;
extern bool InputFirstStart;

// United States characters of the key numbers (255: none), and key numbers of the characters.
extern const uint8_t (&ddio_UnshiftedAscii)[128];
extern const uint8_t (&ddio_ShiftedAscii)[128];
extern const uint16_t (&ddio_AsciiKeys)[128];

// Every failure on the way is fatal; returns true.
bool ddio_StartInput(const InputStartInfo &info);
void ddio_StopInput();
bool ddio_CreateDirectInput(const InputStartInfo &info);
void ddio_ReleaseDirectInput();
// The application window object and its main window that the input was started for.
bool ddio_HasDirectInput();
AppShell *ddio_InputApp();
void *ddio_InputWindow();
// Per-frame: the mouse, then the DirectInput-style joysticks.
void ddio_PollInput();

bool ddio_StartKeyboard(const InputStartInfo &info);
void ddio_StopKeyboard();
// Every press and release from the keyboard layer.
void ddio_KeyEvent(int key, bool down);
KeyCode ddio_NextQueuedKey();
void ddio_FlushKeys();
int ddio_KeyPressCount(int key);
float ddio_KeyHeldTime(int key);
bool ddio_KeyWithModifiersDown(KeyCode code);
int ddio_KeyToAscii(KeyCode code);
KeyCode ddio_AsciiToKey(int character);
