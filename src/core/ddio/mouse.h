// The mouse: a position inside a rectangle, a wheel position, the movement of the last update, eight
// buttons with counts and times (4 and 5 are the wheel turned up and down) and a queue of button
// events. Cursor mode follows the system cursor; relative mode hides and pins it and moves by motion.
#pragma once

#include <cstdint>

enum { MOUSE_CURSOR_MODE = 1, MOUSE_RELATIVE_MODE = 2 };
constexpr int MOUSE_BUTTONS = 8;

// The MouseMan mode of the command line: the mouse's buttons are read as the MouseMan driver gives them.
extern bool MouseManMode;
constexpr int MOUSE_QUEUE_SIZE = 16;

// Button number in the low 16 bits, 1 pressed / 0 released in the high 16 bits.
using MouseButtonEvent = uint32_t;

struct MouseButtonRecord {
    bool down;
    uint8_t presses, releases;
    uint32_t downTime, upTime; // milliseconds of the clock
};

struct MouseState {
    bool device; // the buffered (DirectInput-style) device; otherwise the cursor and button states
    bool acquired;
    int16_t mode;
    bool cursorHidden;
    int left, top, right, bottom;
    int16_t x, y, z;
    int16_t centreX, centreY;
    int16_t zMin, zMax;
    int16_t dx, dy, dz;
    int16_t wheelAccum;
    uint32_t buttonMask;
    uint32_t caps;
    int16_t numButtons, numAxes;
    MouseButtonRecord buttons[MOUSE_BUTTONS];
    MouseButtonEvent queue[MOUSE_QUEUE_SIZE];
    uint16_t queueRead, queueWrite;
    bool started;
};
extern MouseState ddio_Mouse;

// Replaced by the localised names when the controller configuration loads them.
extern char MouseButtonNames[MOUSE_BUTTONS][32];
extern char MouseAxisNames[3][32];

bool ddio_StartMouse();
void ddio_StopMouse();
int ddio_MouseCaps(int *buttons, int *axes);
void ddio_SetMouseMode(int mode);
void ddio_RecenterMouse();
void ddio_FlushMouse();
void ddio_GetMouseBounds(int *left, int *top, int *right, int *bottom, int *zMin = nullptr,
                         int *zMax = nullptr);
void ddio_SetMouseBounds(int left, int top, int right, int bottom, int zMin, int zMax);
void ddio_SetMouseArea(int width, int height);
void ddio_UpdateMouse();
int ddio_ReadMouse(int *x, int *y, int *dx, int *dy, int *z = nullptr, int *dz = nullptr);
bool ddio_NextMouseButtonEvent(int *button, bool *pressed);
float ddio_MouseButtonHeldTime(int button);
int ddio_MouseButtonPressCount(int button);
int ddio_MouseButtonReleaseCount(int button);
const char *ddio_MouseButtonName(int button);
const char *ddio_MouseAxisName(int axis);
