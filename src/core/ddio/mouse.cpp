/*
 * Keeps one shared mouse state that ddio_UpdateMouse fills and the query functions consume.
 * ddio_StartMouse chooses between the buffered device and the system cursor with its button
 * states, and nothing is updated before it has run. Both sources pass button changes to
 * ButtonChange and wheel movement to WheelTurn; the update then rebuilds the button mask, follows
 * or pins the cursor and clamps the position. Reading uses data up: movement, mask, counts, held
 * times and queued events are cleared or advanced as they are returned.
 */
#include "core/ddio/mouse.h"

#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/app/appshell.h"
#include "platform/input.h"

bool MouseManMode = false;

MouseState ddio_Mouse = [] {
    MouseState m{};
    m.mode = MOUSE_CURSOR_MODE;
    return m;
}();

char MouseButtonNames[MOUSE_BUTTONS][32] = {"mse-l", "mse-r", "mse-c", "mse-b4", "msew-u", "msew-d", "", ""};
char MouseAxisNames[3][32] = {"mse-X", "mse-Y", "msewheel"};

namespace {

MouseState &M = ddio_Mouse;

uint32_t TickNow() {
    return uint32_t(timer_Milliseconds64());
}

void QueueEvent(int button, bool pressed) {
    // One slot stays empty so that equal indexes can only mean an empty queue. The queue therefore
    // holds 15 events, and when it is full the new event is dropped.
    uint16_t next = uint16_t((M.queueWrite + 1) % MOUSE_QUEUE_SIZE);
    if (next == M.queueRead) return;
    M.queue[M.queueWrite] = uint32_t(button) | (pressed ? 1u << 16 : 0);
    M.queueWrite = next;
}

// Acts only on a change of state, so ReadWin32Mouse can pass the held buttons on every update
// without counting or queueing a press twice.
void ButtonChange(int button, bool down, uint32_t time) {
    MouseButtonRecord &b = M.buttons[button];
    if (down && !b.down) {
        b.presses++;
        b.down = true;
        b.downTime = time;
        QueueEvent(button, true);
    } else if (!down && b.down) {
        b.releases++;
        b.down = false;
        b.upTime = time;
        QueueEvent(button, false);
    }
}

// A wheel "button" is pressed and released in one instant, held for a tenth of a second.
void WheelButton(int button, uint32_t time) {
    // Bypasses ButtonChange, so wheel steps are counted but put no events in the queue. The down
    // flag lasts until ddio_UpdateMouse has copied it into the mask.
    MouseButtonRecord &b = M.buttons[button];
    b.presses++;
    b.releases++;
    b.down = true;
    b.downTime = time;
    b.upTime = time + 100;
}

void WheelTurn(int16_t amount, uint32_t time) {
    // Small turns add up until they reach 120 in either direction. Three turns of 50 make 150,
    // which gives one press and sets the sum back to 0; the extra 30 is not carried over.
    M.wheelAccum = int16_t(M.wheelAccum + amount);
    if (M.wheelAccum >= 120) {
        WheelButton(4, time);
        M.wheelAccum = 0;
    } else if (M.wheelAccum <= -120) {
        WheelButton(5, time);
        M.wheelAccum = 0;
    }
}

void ReadDIMouse() {
    M.dx = M.dy = M.dz = 0;
    // Without the device there is nothing to read, so acquiring it is tried again on each call
    // until it succeeds.
    if (!M.acquired && !(M.acquired = plat_MouseAcquire())) return;
    PlatMouseEvent events[PLAT_MOUSE_BUFFER];
    int n = plat_MouseReadBuffered(events, PLAT_MOUSE_BUFFER);
    if (n < 0) {
        // Lost input is acquired again at once, but reading resumes only with a later call.
        if (n == PR_INPUTLOST) M.acquired = plat_MouseAcquire();
        return;
    }
    for (int i = 0; i < n; i++) {
        const PlatMouseEvent &e = events[i];
        int16_t v = int16_t(e.value);
        switch (e.offset) {
        case PLAT_MOFS_X:
            M.x = int16_t(M.x + v);
            M.dx = int16_t(M.dx + v);
            break;
        case PLAT_MOFS_Y:
            M.y = int16_t(M.y + v);
            M.dy = int16_t(M.dy + v);
            break;
        case PLAT_MOFS_Z:
            M.dz = int16_t(M.dz + v);
            M.z = int16_t(M.z + v);
            WheelTurn(v, e.timeStamp);
            break;
        default:
            // Buttons 0 to 3 have consecutive offsets, and bit 0x80 of the value says that the
            // button is down.
            if (e.offset >= PLAT_MOFS_BUTTON0 && e.offset < PLAT_MOFS_BUTTON0 + 4)
                ButtonChange(e.offset - PLAT_MOFS_BUTTON0, e.value & 0x80, e.timeStamp);
            break;
        }
    }
}

void ReadWin32Mouse(int cursorX, int cursorY) {
    // In relative mode ddio_UpdateMouse puts the cursor back at the centre, so its distance from
    // there is the new movement: centre 320 and cursor 330 give a dx of 10. In cursor mode the
    // movement is measured from the position the last update stored.
    bool relative = M.mode == MOUSE_RELATIVE_MODE;
    M.dx = int16_t(cursorX - (relative ? M.centreX : M.x));
    M.dy = int16_t(cursorY - (relative ? M.centreY : M.y));
    M.dz = 0;
    uint32_t now = TickNow();
    uint32_t held = plat_MouseButtonsDown();
    for (int b = 0; b < 3; b++)
        ButtonChange(b, held >> b & 1, now);
    if (relative) {
        M.x = int16_t(M.x + M.dx);
        M.y = int16_t(M.y + M.dy);
    }
    WheelTurn(WheelDelta, now);
}

} // namespace

bool ddio_StartMouse() {
    int major = 0, minor = 0, build = 0;
    bool oldNt = os_GetVersion(&major, &minor, &build, nullptr, 0) == 2 && major < 5;
    if (MouseManMode || oldNt) {
        M.device = false;
        M.numButtons = 3;
        M.numAxes = 2;
        // Each bit stands for the button of that number: 0x7 is buttons 0 to 2, and 0x37 adds the
        // wheel buttons 4 and 5.
        M.caps = 0x7;
        if (MouseManMode) {
            M.zMin = 0;
            M.zMax = 1200;
            M.numButtons = 6;
            M.caps = 0x37;
        }
    } else {
        int axes = 0;
        uint32_t buttons = 0;
        M.device = plat_MouseCreateDevice(&axes, &buttons, [] { return uint32_t(timer_Milliseconds64()); });
        if (M.device) {
            M.numAxes = int16_t(axes > 3 ? 3 : axes);
            M.numButtons = 4;
            M.caps = buttons & 0xF;
            if (M.numAxes == 3) {
                M.caps |= 0x30;
                M.zMin = 0;
                M.zMax = 1200;
                M.numButtons = 6;
            }
            M.acquired = plat_MouseAcquire();
        }
    }
    // Bring the display count below zero whatever it was, then show it once (count 0).
    plat_ShowCursor(true);
    while (plat_ShowCursor(false) >= 0) {
    }
    // The flag must say hidden before the mode is set, because ddio_SetMouseMode shows the cursor
    // only when it believes it hidden.
    M.cursorHidden = true;
    ddio_SetMouseMode(MOUSE_CURSOR_MODE);
    ddio_RecenterMouse();
    M.started = true;
    return true;
}

void ddio_StopMouse() {
    if (!M.started) return;
    if (M.device) plat_MouseReleaseDevice();
    M.device = false;
    M.acquired = false;
    M.started = false;
}

int ddio_MouseCaps(int *buttons, int *axes) {
    if (buttons) *buttons = M.numButtons;
    if (axes) *axes = M.numAxes;
    return int(M.caps);
}

void ddio_SetMouseMode(int mode) {
    if (mode == MOUSE_RELATIVE_MODE) {
        // The system counts show and hide calls, so a call is made only when the state changes.
        // Repeating a mode would otherwise push the count further and one opposite call would no
        // longer undo it.
        if (!M.cursorHidden) {
            plat_ShowCursor(false);
            M.cursorHidden = true;
        }
        M.mode = MOUSE_RELATIVE_MODE;
    } else if (mode == MOUSE_CURSOR_MODE) {
        if (M.cursorHidden) {
            plat_ShowCursor(true);
            M.cursorHidden = false;
        }
        M.mode = MOUSE_CURSOR_MODE;
    }
}

void ddio_RecenterMouse() {
    int screenW, screenH;
    plat_ScreenSize(&screenW, &screenH);
    // The screen's size is filled in first, so the centre is still valid when there is no
    // application object to ask.
    WindowInfo wi{0, nullptr, nullptr, 0, 0, screenW, screenH};
    if (AppShell *app = ddio_InputApp()) app->QueryWindowInfo(&wi);
    M.centreX = int16_t(wi.x + wi.width / 2);
    M.centreY = int16_t(wi.y + wi.height / 2);
    M.left = 0;
    M.top = 0;
    M.right = screenW;
    M.bottom = screenH;
    M.x = int16_t((M.right - M.left) / 2);
    M.y = int16_t((M.bottom - M.top) / 2);
    M.z = 0;
    M.zMin = M.zMax = 0;
    M.dx = M.dy = M.dz = 0;
    M.wheelAccum = 0;
    M.buttonMask = 0;
    ddio_FlushMouse();
}

void ddio_FlushMouse() {
    for (MouseButtonRecord &b : M.buttons)
        b = MouseButtonRecord{};
    M.queueRead = M.queueWrite = 0;
}

void ddio_GetMouseBounds(int *left, int *top, int *right, int *bottom, int *zMin, int *zMax) {
    *left = M.left;
    *top = M.top;
    *right = M.right;
    *bottom = M.bottom;
    if (zMin) *zMin = M.zMin;
    if (zMax) *zMax = M.zMax;
}

void ddio_SetMouseBounds(int left, int top, int right, int bottom, int zMin, int zMax) {
    M.left = left;
    M.top = top;
    M.right = right;
    M.bottom = bottom;
    M.zMin = int16_t(zMin);
    // A zMax of 0 asks for the default, which is 1200 with three axes and 0 otherwise.
    M.zMax = int16_t(zMax ? zMax : (M.numAxes >= 3 ? 1200 : 0));
    // The centre moves with the bounds, since it is where relative mode pins the cursor: left 100
    // and right 500 give 300.
    M.centreX = int16_t(left + (right - left) / 2);
    M.centreY = int16_t(top + (bottom - top) / 2);
}

void ddio_SetMouseArea(int width, int height) {
    ddio_SetMouseBounds(0, 0, width, height, 0, 0);
}

void ddio_UpdateMouse() {
    if (!M.started) return;
    int cursorX, cursorY;
    plat_MouseCursorPos(&cursorX, &cursorY);
    if (!M.device) {
        ReadWin32Mouse(cursorX, cursorY);
    } else if (plat_MouseSignalled()) {
        ReadDIMouse();
        plat_MouseResetSignal();
    }
    M.buttonMask = 0;
    for (int b = 0; b < MOUSE_BUTTONS; b++)
        if (M.buttons[b].down) M.buttonMask |= 1u << b;
    // The wheel buttons get no release from either source, so they are let go here. This must come
    // after the mask is built, or a wheel step would never show in it.
    M.buttons[4].down = M.buttons[5].down = false;
    // In cursor mode the system cursor's position replaces whatever the reading functions
    // accumulated.
    if (M.mode == MOUSE_CURSOR_MODE) {
        M.x = int16_t(cursorX);
        M.y = int16_t(cursorY);
        M.z = 0;
    } else if (cursorX != M.centreX || cursorY != M.centreY) {
        plat_MouseSetCursorPos(M.centreX, M.centreY);
    }
    // The right and bottom edges lie outside the area: with bounds 0 to 640 the largest x is 639.
    if (M.x < M.left) M.x = int16_t(M.left);
    if (M.x > M.right - 1) M.x = int16_t(M.right - 1);
    if (M.y < M.top) M.y = int16_t(M.top);
    if (M.y > M.bottom - 1) M.y = int16_t(M.bottom - 1);
    if (M.z > M.zMax) M.z = M.zMax;
    if (M.z < M.zMin) M.z = M.zMin;
}

int ddio_ReadMouse(int *x, int *y, int *dx, int *dy, int *z, int *dz) {
    if (x) *x = M.x;
    if (y) *y = M.y;
    if (dx) *dx = M.dx;
    if (dy) *dy = M.dy;
    if (z) *z = M.z;
    if (dz) *dz = M.dz;
    int mask = int(M.buttonMask);
    // Movement and buttons are handed out once. A second call before the next update returns the
    // same position with no movement and an empty mask.
    M.dx = M.dy = M.dz = 0;
    M.buttonMask = 0;
    return mask;
}

bool ddio_NextMouseButtonEvent(int *button, bool *pressed) {
    if (M.queueRead == M.queueWrite) return false;
    MouseButtonEvent e = M.queue[M.queueRead];
    M.queueRead = uint16_t((M.queueRead + 1) % MOUSE_QUEUE_SIZE);
    *button = int(e & 0xFFFF);
    *pressed = (e >> 16) != 0;
    return true;
}

float ddio_MouseButtonHeldTime(int button) {
    if (button < 0 || button >= MOUSE_BUTTONS) return 0;
    MouseButtonRecord &b = M.buttons[button];
    uint32_t now = TickNow();
    // While the button is down, each call returns the time since the previous one. After the
    // release the remainder is returned once, then 0; for a wheel step that remainder is the 100
    // ms set by WheelButton. Unsigned subtraction keeps the difference right when the 32-bit clock
    // wraps.
    if (b.down) {
        float held = float(now - b.downTime) * 0.001f;
        b.downTime = now;
        return held;
    }
    float held = float(b.upTime - b.downTime) * 0.001f;
    b.upTime = b.downTime = 0;
    return held;
}

int ddio_MouseButtonPressCount(int button) {
    if (button < 0 || button >= MOUSE_BUTTONS) return 0;
    int n = M.buttons[button].presses;
    M.buttons[button].presses = 0;
    return n;
}

int ddio_MouseButtonReleaseCount(int button) {
    if (button < 0 || button >= MOUSE_BUTTONS) return 0;
    int n = M.buttons[button].releases;
    M.buttons[button].releases = 0;
    return n;
}

const char *ddio_MouseButtonName(int button) {
    // A number out of range gives an empty string, so callers never receive null.
    return button >= 0 && button < MOUSE_BUTTONS ? MouseButtonNames[button] : "";
}

const char *ddio_MouseAxisName(int axis) {
    return axis >= 0 && axis < 3 ? MouseAxisNames[axis] : "";
}
