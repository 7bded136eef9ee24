// The keyboard: key messages from the keyboard hook become key numbers with press and release times,
// reported to the input core. French and German layouts are remapped to the United States meaning.
#pragma once

#include <cstdint>

struct InputStartInfo;

struct KeyTiming {
    float upTime;
    float downTime;
    uint8_t down;
};
extern KeyTiming ddio_KeyTimings[256];

enum { KBLAYOUT_STANDARD = 0, KBLAYOUT_FRENCH = 2, KBLAYOUT_GERMAN = 3 };
extern int KeyboardLayout;

bool ddio_KbdStart(const InputStartInfo &info);
void ddio_KbdStop();
// Seconds the key was held since the last call for it.
float ddio_KbdHeldTime(int key);
bool ddio_KeyDownFlag(int key);
void ddio_KbdResetKey(int key);
void ddio_SetKeyboardType(int layout);
int ddio_RemapScanCode(int key);
// The hook procedure: code < 0 is passed on; flags as a keyboard hook receives them.
int ddio_KeyHookProc(int code, uint32_t virtualKey, uint32_t flags);
void ddio_KeyHookMessage(uint32_t virtualKey, uint32_t flags);
