/*
 * Owns the keyboard state the rest of the program reads, and starts and stops the input devices.
 * Presses from the keyboard layer enter through ddio_KeyEvent, which updates the held flags and
 * press counts and puts the key with its modifiers in a ring queue that ddio_NextQueuedKey
 * empties. The character tables are built at compile time from rows of keys. DirectInput is
 * created before the devices start and released after they have stopped.
 */
#include "core/ddio/input.h"

#include <cstring>

#include "core/ddio/joystick.h"
#include "core/ddio/keyboard.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "platform/input.h"

uint8_t ddio_KeyDown[256];
int16_t ddio_KeyPressCounts[256];
KeyQueue ddio_KeyQueue;
bool KeyboardStarted = false;
bool InputStarted = false;
// Cleared by the first start and not set again by a stop, so a restart neither registers the exit
// handler nor starts the timer a second time.
bool InputFirstStart = true;

namespace {

AppShell *InputApp = nullptr;
void *InputWindow = nullptr;
bool DirectInputCreated = false;

// The first two tables go from key number to character, with 255 for none; keys goes from
// character to key code, with 0 for none.
struct CharTables {
    uint8_t unshifted[128];
    uint8_t shifted[128];
    uint16_t keys[128];

    // Fills consecutive keys from first on: the row at 0x02 gives key 0x02 "1" and "!", key 0x03
    // "2" and "@". Only the end of plain is looked for, so shift must be at least as long.
    constexpr void Row(int first, const char *plain, const char *shift) {
        for (int i = 0; plain[i]; i++) {
            unshifted[first + i] = uint8_t(plain[i]);
            shifted[first + i] = uint8_t(shift[i]);
        }
    }
    constexpr CharTables() : unshifted(), shifted(), keys() {
        for (int i = 0; i < 128; i++)
            unshifted[i] = shifted[i] = 255;
        Row(0x02, "1234567890-=", "!@#$%^&*()_+");
        Row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
        Row(0x1E, "asdfghjkl;'", "ASDFGHJKL:\"");
        Row(0x29, "`", "~");
        Row(0x2B, "\\", "|");
        Row(0x2C, "zxcvbnm,./", "ZXCVBNM<>?");
        Row(0x39, " ", " ");
        unshifted[0x37] = '*';
        // The keypad is the same with and without Shift.
        Row(0x47, "789-456+1230.", "789-456+1230.");

        // Characters to keys: the main keys only (the keypad and its "*" are never produced). Shifted
        // symbols carry the Shift bit; capitals give their letter's plain key.
        for (int k = 0; k < 0x47; k++) {
            if (k == 0x37) continue;
            if (unshifted[k] < 128 && !keys[unshifted[k]]) keys[unshifted[k]] = uint16_t(k);
        }
        // Runs after the plain pass so that a character reachable without Shift keeps its plain
        // key: space is in both tables and stays 0x39.
        for (int k = 0; k < 0x47; k++) {
            uint8_t c = shifted[k];
            if (k == 0x37 || c >= 128 || keys[c]) continue;
            // "!" on key 0x02 becomes 0x102, but "A" becomes 0x1E, and ddio_AsciiToKey adds its
            // Shift bit.
            keys[c] = uint16_t(c >= 'A' && c <= 'Z' ? k : k + KeyModShift);
        }
        // Tab, Enter and Escape, whose control characters are in none of the rows.
        keys[9] = 0x0F;
        keys[13] = 0x1C;
        keys[27] = 0x01;
    }
};
constexpr CharTables Chars;

// Modifiers are taken as they are at the moment of the press, left and right alike: C with Ctrl
// held is queued as 0x42E.
void QueueKey(int key) {
    int code = key;
    if (ddio_KeyDown[KEY_LSHIFT] || ddio_KeyDown[KEY_RSHIFT]) code |= KeyModShift;
    if (ddio_KeyDown[KEY_LALT] || ddio_KeyDown[KEY_RALT]) code |= KeyModAlt;
    if (ddio_KeyDown[KEY_LCTRL] || ddio_KeyDown[KEY_RCTRL]) code |= KeyModCtrl;
    // One place stays empty so that equal indexes can only mean an empty queue. It holds 15 keys;
    // when full, the new key is dropped and the older ones kept.
    int next = (ddio_KeyQueue.write + 1) % KEY_QUEUE_SIZE;
    if (next == ddio_KeyQueue.read) return;
    ddio_KeyQueue.codes[ddio_KeyQueue.write] = uint16_t(code);
    ddio_KeyQueue.write = next;
}

} // namespace

const uint8_t (&ddio_UnshiftedAscii)[128] = Chars.unshifted;
const uint8_t (&ddio_ShiftedAscii)[128] = Chars.shifted;
const uint16_t (&ddio_AsciiKeys)[128] = Chars.keys;

// Nothing after the check handles a failed creation, so this counts on err_Fatal not returning.
bool ddio_CreateDirectInput(const InputStartInfo &info) {
    int major = 0, minor = 0, build = 0;
    bool nt = os_GetVersion(&major, &minor, &build, nullptr, 0) == 2;
    int32_t result = PR_OK;
    if (!plat_InputCreate(&result)) {
        if (nt)
            err_Fatal(
                "Unable to DirectInput system (Requires at least DirectX 3.0 For NT) [DirectInput:%x]\n",
                unsigned(result));
        err_Fatal("Unable to DirectInput system (Requires at least DirectX 6.0) [DirectInput:%x]\n",
                  unsigned(result));
    }
    DirectInputCreated = true;
    InputApp = info.app;
    InputWindow = nullptr;
    if (info.app) {
        WindowInfo wi{};
        InputWindow = info.app->QueryWindowInfo(&wi)->window;
    }
    return true;
}

void ddio_ReleaseDirectInput() {
    if (DirectInputCreated) plat_InputRelease();
    DirectInputCreated = false;
    // The window object may go with the input: nothing may reach it through here afterwards.
    InputApp = nullptr;
    InputWindow = nullptr;
}

bool ddio_HasDirectInput() {
    return DirectInputCreated;
}
AppShell *ddio_InputApp() {
    return InputApp;
}
void *ddio_InputWindow() {
    return InputWindow;
}

// Joysticks have to follow ddio_CreateDirectInput, because the force-feedback layer asks at its
// start whether DirectInput exists.
bool ddio_StartInput(const InputStartInfo &info) {
    if (InputFirstStart) exit_Register(ddio_StopInput);
    ddio_CreateDirectInput(info);
    if (InputFirstStart) timer_Start(info.lowResolutionTimer);
    if (!ddio_StartKeyboard(info)) err_Fatal("Failed to initialize keyboard system.");
    ddio_StartMouse();
    InputFirstStart = false;
    InputStarted = true;
    ddio_StartJoysticks(info.win32Joysticks);
    return true;
}

// The guard lets this run both directly and again as the exit handler. The joysticks go before
// DirectInput because their devices are released through it.
void ddio_StopInput() {
    if (!InputStarted) return;
    ddio_StopJoysticks();
    ddio_StopMouse();
    ddio_StopKeyboard();
    ddio_ReleaseDirectInput();
    InputStarted = false;
}

void ddio_PollInput() {
    trace_Record("ddio_PollInput");
    ddio_UpdateMouse();
    ddio_PollJoysticks();
}

bool ddio_StartKeyboard(const InputStartInfo &info) {
    if (!ddio_KbdStart(info)) return false;
    // Must be set before the flush, which returns at once while the keyboard counts as stopped.
    KeyboardStarted = true;
    ddio_FlushKeys();
    return true;
}

void ddio_StopKeyboard() {
    if (!KeyboardStarted) return;
    ddio_KbdStop();
    KeyboardStarted = false;
}

// A repeated down event without a release between is neither queued nor counted. A press that
// finds the queue full is still counted.
void ddio_KeyEvent(int key, bool down) {
    key &= 0xFF;
    if (!down) {
        ddio_KeyDown[key] = 0;
        return;
    }
    if (!ddio_KeyDown[key]) {
        // Queued before the key is marked as held, so pressing left Shift alone gives 0x2A without
        // the Shift bit.
        QueueKey(key);
        ddio_KeyPressCounts[key]++;
    }
    ddio_KeyDown[key] = 1;
}

// Takes the oldest key out of the queue; 0 means that there was none.
KeyCode ddio_NextQueuedKey() {
    if (ddio_KeyQueue.read == ddio_KeyQueue.write) return 0;
    KeyCode code = ddio_KeyQueue.codes[ddio_KeyQueue.read];
    ddio_KeyQueue.read = (ddio_KeyQueue.read + 1) % KEY_QUEUE_SIZE;
    return code;
}

// Held flags are cleared too, so a key that is still down counts as a new press at its next down
// event.
void ddio_FlushKeys() {
    trace_Record("ddio_FlushKeys");
    if (!KeyboardStarted) return;
    ddio_KeyQueue = KeyQueue{};
    for (int k = 0; k < 256; k++) {
        ddio_KeyPressCounts[k] = 0;
        ddio_KeyDown[k] = 0;
        ddio_KbdResetKey(k);
    }
}

// Presses since the last call. Reading sets the count to zero, so two readers of the same key
// would take presses from each other.
int ddio_KeyPressCount(int key) {
    if (key < 0 || key > 255) return 0;
    int count = ddio_KeyPressCounts[key];
    ddio_KeyPressCounts[key] = 0;
    return count;
}

float ddio_KeyHeldTime(int key) {
    return ddio_KbdHeldTime(key);
}

// Gathers the parts of the code that are held and compares them with the whole. Code 0x12E needs C
// and either Shift; a Ctrl held as well is not asked for and does not matter.
bool ddio_KeyWithModifiersDown(KeyCode code) {
    int held = 0;
    if ((code & KeyModShift) && (ddio_KeyDown[KEY_LSHIFT] || ddio_KeyDown[KEY_RSHIFT])) held |= KeyModShift;
    if ((code & KeyModAlt) && (ddio_KeyDown[KEY_LALT] || ddio_KeyDown[KEY_RALT])) held |= KeyModAlt;
    if ((code & KeyModCtrl) && (ddio_KeyDown[KEY_LCTRL] || ddio_KeyDown[KEY_RCTRL])) held |= KeyModCtrl;
    if (ddio_KeyDown[code & 0xFF]) held |= code & 0xFF;
    return held == code;
}

// Returns 255 for a key without a character, which includes the extended keys from 0x80 up. Only
// Shift matters: 0x402, Ctrl with "1", still gives "1".
int ddio_KeyToAscii(KeyCode code) {
    int key = code & 0xFF;
    if (key >= 127) return 255;
    return (code & KeyModShift) ? ddio_ShiftedAscii[key] : ddio_UnshiftedAscii[key];
}

// "a" gives 0x1E and "A" 0x11E; a character without a key gives 0.
KeyCode ddio_AsciiToKey(int character) {
    if (character < 0 || character > 127) return 0;
    if (character >= 'A' && character <= 'Z') return ddio_AsciiKeys[character] + KeyModShift;
    return ddio_AsciiKeys[character];
}
