// Joysticks: up to two, read through the Win32-style joystick functions (the default) or through the
// DirectInput-style devices of the force-feedback layer, in one form: six axes, buttons and four hats.
#pragma once

#include <cstdint>

constexpr int MAX_JOYSTICKS = 2;

// The CH Pro joystick's buttons are read as that stick gives them (a command-line choice).
extern bool JoyChPro;

enum : uint32_t {
    JOYFLAG_X = 0x1,
    JOYFLAG_Y = 0x2,
    JOYFLAG_Z = 0x4,
    JOYFLAG_R = 0x8,
    JOYFLAG_U = 0x10,
    JOYFLAG_V = 0x20,
    JOYFLAG_HAT0 = 0x40,
    JOYFLAG_HAT1 = 0x80,
    JOYFLAG_HAT2 = 0x100,
    JOYFLAG_HAT3 = 0x200,
};

struct JoystickInfo {
    char name[128];
    uint32_t flags;
    uint32_t buttonCount;
    struct {
        int32_t min, max;
    } ranges[6]; // X, Y, Z, R, U, V
};

struct JoystickSlot {
    bool inUse;
    uint32_t id; // Win32 joystick id, or the force-feedback layer's device index
    JoystickInfo info;
};

struct JoystickState {
    int32_t x, y, z, r, u, v; // -128..127
    uint32_t buttons;
    uint32_t lastButton;
    uint32_t hat[4]; // 0..255 direction, 255 centred
};

bool ddio_StartJoysticks(bool win32);
void ddio_StopJoysticks();
bool ddio_JoystickPresent(int slot);
void ddio_JoystickInfo(int slot, JoystickInfo *info);
void ddio_ReadJoystick(int slot, JoystickState *state);
// Axes run 0..65280 with the centre near 32768.
void ddio_ReadJoystickScaled(int slot, JoystickState *state);
bool ddio_JoystickOemName(int id, char *name, const char *keyName);
// The DirectInput-style devices' part of the per-frame poll.
void ddio_PollJoysticks();
