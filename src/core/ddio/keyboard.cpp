/*
 * Turns keyboard hook messages into per-key press and release times and reports presses and
 * releases to the input core. A message goes from ddio_KeyHookProc to ddio_KeyHookMessage, which
 * builds an 8-bit key number, remaps it for the layout and updates ddio_KeyTimings, the table that
 * the query functions read. Messages are dropped unless ddio_KbdStart has installed the hook.
 */
#include "core/ddio/keyboard.h"

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "platform/input.h"

KeyTiming ddio_KeyTimings[256];
int KeyboardLayout = KBLAYOUT_STANDARD;

namespace {

bool HookInstalled = false;

struct Remap {
    int layout, in, out;
};
// A key is looked up once and the result is not remapped again: French 0x27 gives 0x32 and stops
// there, although 0x32 as input gives 0x33.
constexpr Remap Remaps[] = {
    {KBLAYOUT_FRENCH, 0x10, 0x1E}, {KBLAYOUT_FRENCH, 0x1E, 0x10}, {KBLAYOUT_FRENCH, 0x11, 0x2C},
    {KBLAYOUT_FRENCH, 0x2C, 0x11}, {KBLAYOUT_FRENCH, 0x27, 0x32}, {KBLAYOUT_FRENCH, 0x32, 0x33},
    {KBLAYOUT_FRENCH, 0x33, 0x27}, {KBLAYOUT_GERMAN, 0x15, 0x2C}, {KBLAYOUT_GERMAN, 0x2C, 0x15},
};

} // namespace

bool ddio_KbdStart(const InputStartInfo &) {
    for (KeyTiming &t : ddio_KeyTimings)
        t = KeyTiming{};
    HookInstalled = plat_InstallKeyHook(ddio_KeyHookProc);
    return HookInstalled;
}

void ddio_KbdStop() {
    if (HookInstalled) plat_RemoveKeyHook();
    HookInstalled = false;
}

float ddio_KbdHeldTime(int key) {
    if (key < 0 || key > 255) return 0;
    KeyTiming &t = ddio_KeyTimings[key];
    // Moving downTime up to now makes successive calls return consecutive slices. Pressed at 2.0,
    // asked at 2.5 and released at 2.6, a key gives 0.5, then 0.1, then 0.
    if (t.down) {
        float now = timer_Seconds();
        float held = now - t.downTime;
        t.downTime = now;
        return held;
    }
    float held = t.upTime - t.downTime;
    t.upTime = t.downTime = 0;
    return held;
}

bool ddio_KeyDownFlag(int key) {
    return key >= 0 && key <= 255 && ddio_KeyTimings[key].down;
}

void ddio_KbdResetKey(int key) {
    if (key >= 0 && key <= 255) ddio_KeyTimings[key] = KeyTiming{};
}

void ddio_SetKeyboardType(int layout) {
    KeyboardLayout = layout;
}

int ddio_RemapScanCode(int key) {
    for (const Remap &r : Remaps)
        if (r.layout == KeyboardLayout && r.in == key) return r.out;
    return key;
}

int ddio_KeyHookProc(int code, uint32_t virtualKey, uint32_t flags) {
    // No hook follows ours: a code we must not handle goes nowhere further.
    if (code < 0) return 0;
    ddio_KeyHookMessage(virtualKey, flags);
    return 0;
}

void ddio_KeyHookMessage(uint32_t virtualKey, uint32_t flags) {
    if (!HookInstalled) return;
    float t = timer_Seconds();
    int key = int(flags >> 16 & 0xFF);
    // Bit 24 moves the key to the upper half of the table: scan code 0x1D becomes 0x9D.
    if (flags & 1u << 24) key += 0x80;
    key = ddio_RemapScanCode(key & 0xFF);
    bool release = flags & 1u << 31;
    if (!release) {
        // Print Screen is taken on its release alone.
        if (virtualKey == PLAT_VK_SNAPSHOT) return;
        KeyTiming &k = ddio_KeyTimings[key];
        k.upTime = 0;
        // A repeated press while the key is down keeps the first press time, though it is still
        // reported as an event.
        if (!k.down) k.downTime = t;
        k.down = 1;
        ddio_KeyEvent(key, true);
        return;
    }
    // The release has to supply the whole key stroke, so a press is recorded here and the code
    // below ends it at the same time t.
    if (virtualKey == PLAT_VK_SNAPSHOT) {
        ddio_KeyTimings[KEY_PRINTSCREEN].downTime = t;
        ddio_KeyTimings[KEY_PRINTSCREEN].down = 1;
        ddio_KeyEvent(KEY_PRINTSCREEN, true);
        key = KEY_PRINTSCREEN;
    }
    KeyTiming &k = ddio_KeyTimings[key];
    if (k.down) {
        k.down = 0;
        k.upTime = t;
        ddio_KeyEvent(key, false);
    }
}
