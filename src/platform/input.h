// Stands in for the Windows keyboard hook, the DirectInput mouse and joystick devices with their force
// feedback, and the Win32 multimedia joystick functions. Backed by SDL2 events, joysticks and haptics.
// Keys are reported in the DirectInput numbering of scan-code set 1 (extended keys + 0x80); joysticks in
// the Win32 ranges (axes 0..65535, point of view in hundredths of a degree, 0xFFFF centred).
#pragma once

#include <cstdint>

// Result codes of the device calls, with the values the callers compare against.
enum : int32_t {
    PR_OK = 0,
    PR_FALSE = 1,
    PR_FAIL = int32_t(0x80004005),
    PR_ACCESSDENIED = int32_t(0x80070005),
    PR_NOTACQUIRED = int32_t(0x8007000C),
    PR_INPUTLOST = int32_t(0x8007001E),
    PR_INVALIDARG = int32_t(0x80070057),
};

// Starts the joystick and haptic services and the event handler that feeds keys and the mouse.
// False (with the result code) when the joystick service cannot start. Without SDL video (a dedicated
// server) there are simply no key or mouse events.
bool plat_InputCreate(int32_t *result);
void plat_InputRelease();

// Keyboard hook --------------------------------------------------------------------------------------
// The hook receives every key press and release as a keyboard hook message: the virtual key (only
// PLAT_VK_SNAPSHOT is told apart, every other key is 0) and the flags: bits 16-23 the scan code, bit 24
// the extended-key flag, bit 31 set for a release, a repeat count of 1 in bits 0-15.
constexpr uint32_t PLAT_VK_SNAPSHOT = 0x2C;
using PlatKeyHook = int (*)(int code, uint32_t virtualKey, uint32_t flags);
// False when the hook cannot be installed.
bool plat_InstallKeyHook(PlatKeyHook hook);
void plat_RemoveKeyHook();
// The key number (scan code, + 0x80 for extended keys) of an SDL scancode; 0 for keys without one.
int plat_ScancodeToKey(int sdlScancode);

// Mouse ----------------------------------------------------------------------------------------------
// The system cursor as this layer follows it from the mouse events, in window coordinates.
void plat_MouseCursorPos(int *x, int *y);
void plat_MouseSetCursorPos(int x, int y);
// The left, right and middle buttons as the last events left them: bits 0, 1, 2.
uint32_t plat_MouseButtonsDown();
// A display count as the system keeps it: visible while 0 or more. Hiding the cursor also pins the
// system pointer to the window (relative motion), as the game's relative mode needs.
int plat_ShowCursor(bool show);
void plat_ScreenSize(int *width, int *height);

// The buffered mouse device: relative motion, the wheel (120 per notch) and buttons 0 left, 1 right,
// 2 middle, 3 fourth, stamped by the clock the device was made with when they arrive. At most 64 are kept.
enum PlatMouseOffset { PLAT_MOFS_X, PLAT_MOFS_Y, PLAT_MOFS_Z, PLAT_MOFS_BUTTON0 };
struct PlatMouseEvent {
    int offset;    // PlatMouseOffset, PLAT_MOFS_BUTTON0 + n for button n
    int32_t value; // motion, or 0x80 pressed / 0 released
    uint32_t timeStamp;
};
constexpr int PLAT_MOUSE_BUFFER = 64;
// False without a mouse (no SDL video). Gives the axis count (3: x, y, wheel) and the buttons present.
// Events are stamped with clockMs() when they arrive (0 without a clock).
bool plat_MouseCreateDevice(int *axes, uint32_t *buttonMask, uint32_t (*clockMs)());
void plat_MouseReleaseDevice();
bool plat_MouseAcquire();
// True when events are waiting (the device's notification).
bool plat_MouseSignalled();
void plat_MouseResetSignal();
// Takes up to max buffered events; the count or a negative result code.
int plat_MouseReadBuffered(PlatMouseEvent *events, int max);

// Win32-style joysticks, by id (the SDL joystick device index) --------------------------------------------
struct PlatJoyCaps {
    uint32_t xMin, xMax, yMin, yMax, zMin, zMax, rMin, rMax, uMin, uMax, vMin, vMax;
    int numButtons;
    bool hasZ, hasR, hasU, hasV, hasPov;
    char regKey[32];
};
struct PlatJoyPos {
    uint32_t x, y, z, r, u, v;
    uint32_t buttons;      // bit n: button n
    uint32_t buttonNumber; // the highest pressed button, counted from 1; 0 for none
    uint32_t pov;          // hundredths of a degree, 0xFFFF centred
};
// 0 on success, nonzero when the joystick is absent.
int plat_JoyGetDevCaps(int id, PlatJoyCaps *caps);
int plat_JoyGetPosEx(int id, PlatJoyPos *pos);
void plat_JoyRelease(int id);
// The product name of the joystick; false when it has none.
bool plat_JoyOemName(int id, const char *regKey, char *name, int size);

// DirectInput-style joystick devices with force feedback ---------------------------------------------------
// Data offsets of the standard joystick format.
enum : int {
    PLAT_JOFS_X = 0,
    PLAT_JOFS_Y = 4,
    PLAT_JOFS_Z = 8,
    PLAT_JOFS_RX = 12,
    PLAT_JOFS_RY = 16,
    PLAT_JOFS_RZ = 20,
    PLAT_JOFS_SLIDER0 = 24,
    PLAT_JOFS_SLIDER1 = 28,
    PLAT_JOFS_POV0 = 32,
    PLAT_JOFS_BUTTON0 = 48,
};
constexpr uint32_t PLAT_DEVCAPS_FORCEFEEDBACK = 0x100;
constexpr int PLAT_SUBTYPE_WHEEL = 6;
enum : uint32_t { PLAT_FFCMD_RESET = 1, PLAT_FFCMD_PAUSE = 4, PLAT_FFCMD_CONTINUE = 8 };
enum : uint32_t { PLAT_PROP_FFGAIN = 7, PLAT_PROP_AUTOCENTER = 9 };
constexpr uint32_t PLAT_COOP_EXCLUSIVE_BACKGROUND = 9;

struct PlatDeviceCaps {
    uint32_t flags;
    int axes, buttons, povs;
};
struct PlatJoyState {
    int32_t x, y, z, rx, ry, rz;
    int32_t slider[2];
    uint32_t pov[4];
    uint8_t buttons[32];
};
struct PlatEnvelope {
    uint32_t size; // 20
    uint32_t attackLevel, attackTime, fadeLevel, fadeTime;
};
// An effect as the device takes it.
struct PlatEffectParams {
    uint32_t size;  // 52
    uint32_t flags; // 0x22: polar coordinates, axes named by offset
    uint32_t duration, samplePeriod, gain;
    uint32_t triggerButton, triggerRepeatInterval;
    uint32_t axisCount;
    uint32_t axes[2];
    int32_t direction[2];
    PlatEnvelope *envelope; // or null
    uint32_t typeSpecificSize;
    void *typeParams;
};
// Parameter flags of PlatEffect::SetParameters.
enum : uint32_t {
    PLAT_EP_DURATION = 0x1,
    PLAT_EP_SAMPLEPERIOD = 0x2,
    PLAT_EP_GAIN = 0x4,
    PLAT_EP_DIRECTION = 0x40,
    PLAT_EP_ENVELOPE = 0x80,
    PLAT_EP_TYPESPECIFIC = 0x100,
};

class PlatEffect {
  public:
    virtual int32_t Start(uint32_t iterations, uint32_t flags) = 0;
    virtual int32_t SetParameters(const PlatEffectParams &params, uint32_t flags) = 0;
    virtual int32_t Unload() = 0;
    virtual void Release() = 0;

  protected:
    virtual ~PlatEffect() = default;
};

// One joystick device. The one who created it gives it back with Release.
class InputDevice {
  public:
    virtual void Release() = 0;
    virtual int32_t SetCooperativeLevel(uint32_t level) = 0;
    virtual int32_t Acquire() = 0;
    virtual int32_t Unacquire() = 0;
    virtual int32_t GetCapabilities(PlatDeviceCaps *caps) = 0;
    virtual bool ProductName(char *name, int size) = 0;
    // Whether the element at a data offset exists, and its range.
    virtual bool HasObject(int offset) = 0;
    virtual bool GetRange(int offset, int32_t *min, int32_t *max) = 0;
    virtual int32_t GetState(PlatJoyState *state) = 0;
    virtual int32_t Poll() = 0;
    virtual int32_t SendForceFeedbackCommand(uint32_t command) = 0;
    virtual int32_t SetProperty(uint32_t property, uint32_t value) = 0;
    virtual int32_t GetProperty(uint32_t property, uint32_t *value) = 0;
    // Effect types as the game numbers them (0 constant .. 11 friction).
    virtual int32_t CreateEffect(int type, const PlatEffectParams &params, PlatEffect **effect) = 0;

  protected:
    virtual ~InputDevice() = default;
};

// SDL's form of an effect for a device with haptics; false for kinds SDL cannot play (custom forces and
// square waves). Levels and gains beyond the game's range (10000) are clamped to SDL's 16-bit range.
union SDL_HapticEffect;
bool plat_HapticEffect(int type, const PlatEffectParams &params, SDL_HapticEffect *effect);

// A device on offer to the enumeration: an SDL joystick, or a device a test attached.
struct PlatDeviceOffer {
    int subtype;
    int sdlIndex; // -1 for an attached device
    InputDevice *attached;
};
// Offers every attached joystick in turn until the callback returns false.
void plat_EnumJoystickDevices(bool (*callback)(const PlatDeviceOffer &offer, void *context), void *context);
// Opens an offered device; null when it cannot be opened.
InputDevice *plat_CreateDevice(const PlatDeviceOffer &offer);
// Tests attach their own devices; they are offered before the SDL joysticks, in the order attached.
void plat_AttachDevice(InputDevice *device, int subtype);
void plat_DetachDevices();
