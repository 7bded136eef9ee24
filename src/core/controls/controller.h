// The controller: abstract control functions mapped to keys, mouse axes and buttons, and joystick axes,
// buttons and hat directions. It samples the mouse and joysticks once per poll, keeps press counts and
// held times of joystick buttons and hat directions, shapes axes by dead zones and sensitivities, turns
// the ship by the mouse in mouse-look mode, finds the input the user touches for the binding menus,
// names bindings, and reads per-joystick settings from ".ctl" controller files.
#pragma once

#include <cstdint>

struct JoystickInfo;

enum SourceKind : int {
    CTLSRC_NONE = 0,
    CTLSRC_JOYAXIS = 1,
    CTLSRC_HAT0 = 2,
    CTLSRC_JOYBUTTON = 3,
    CTLSRC_KEY = 4,
    CTLSRC_MOUSEAXIS = 5,
    CTLSRC_MOUSEBUTTON = 6,
    CTLSRC_HAT1 = 7,
    CTLSRC_HAT2 = 8,
    CTLSRC_HAT3 = 9,
};

enum ReadKind : int {
    CTLREAD_OWN = 0,     // the function's own read kind
    CTLREAD_ANALOG = 1,  // -1..1
    CTLREAD_DIGITAL = 2, // 0 or 1
    CTLREAD_COUNT = 3,   // presses since the last read
    CTLREAD_TIME = 4,    // seconds held since the last read
};

// Hat direction elements.
enum : int { CTLHAT_UP = 0x00, CTLHAT_RIGHT = 0x40, CTLHAT_DOWN = 0x80, CTLHAT_LEFT = 0xC0 };

// Bits 24-31 controller of source 2, 16-23 controller of source 1, 8-15 element of source 2, 0-7
// element of source 1.
using PackedBinding = uint32_t;
constexpr PackedBinding CTL_NO_BINDING = 0xFFFF0000u;
constexpr int CTL_NO_CONTROLLER = 255;
constexpr int CTL_MAX_CONTROLLERS = 32;
constexpr int CTL_MAX_FUNCTIONS = 255;
constexpr int CTL_MAX_JOYSTICK_SAMPLES = 16;
constexpr int CTL_BUTTONS = 32;
constexpr int CTL_HATS = 4;

inline PackedBinding ctl_Pack(int controller1, int controller2, int element1, int element2) {
    return uint32_t(controller2 & 0xFF) << 24 | uint32_t(controller1 & 0xFF) << 16 |
           uint32_t(element2 & 0xFF) << 8 | uint32_t(element1 & 0xFF);
}

// Flags of a read value.
enum : int { CTLVAL_ACTIVE = 0x1, CTLVAL_MOUSE = 0x2 };

struct ControlValue {
    int read_kind;
    float value;
    int flags;
};

// The game's definition of one function.
struct ControlFunctionDef {
    int id;
    int read_kind;
    int source_kind[2];
    uint8_t element[2]; // default elements
    uint8_t flags[2];   // default flags: bit 0 invert
};

class ControlMapper {
  public:
    virtual ~ControlMapper() = default;
    virtual void Suspend() {}
    virtual void Resume() {}
    virtual void Poll() {}
    virtual void Flush() = 0;
    // The input of that kind the user touches now; CTL_NO_BINDING when none.
    virtual PackedBinding DetectInput(int kind) = 0;
    virtual void SetBinding(int id, const int kinds[2], PackedBinding binding, const uint8_t flags[2]) = 0;
    virtual void GetBinding(int id, int kinds[2], PackedBinding *binding, uint8_t flags[2]) = 0;
    virtual void SetFunctionFlag(int id, uint8_t enabled) = 0;
    // Always true.
    virtual bool ReadFunction(int id, ControlValue *value, int kind = CTLREAD_OWN) = 0;
    virtual float GetSensitivity(int kind, int axis) = 0;
    virtual void SetSensitivity(int kind, int axis, float value) = 0;
    // The function id; -1 for an id outside 0..254.
    virtual int DefineFunction(const ControlFunctionDef &def) = 0;
    virtual void EnableDevices(bool joysticks, bool mouse) = 0;
    // Null when the controller is 255.
    virtual const char *BindingName(int kind, int controller, int element) = 0;
    // The button mask; x and y receive the position (mouse) or axes X and Y (the first active joystick).
    virtual int MouseActivity(int *x, int *y) = 0;
    virtual int JoystickActivity(int *x, int *y) = 0;
    virtual void SetDeadZone(int joystick, float value) { (void)joystick, (void)value; }
    virtual float SpareQuery() { return 0.0f; }
};

// The names bindings are shown under; the front end replaces them with localised ones at start.
extern char JoystickAxisNames[6][16];
extern char HatDirectionNames[4][16];

struct ControllerRecord {
    int device;             // CTLDEV_*, or a joystick slot
    uint16_t element_flags; // X..V bits 0-5, hats bits 6-9
    uint16_t button_count;
    int caps; // mouse capability flags
    float half_range[6];
    float sensitivity[6];
    float sensitivity_mod[6];
    float dead_zone;
};
enum : int { CTLDEV_KEYBOARD = -1, CTLDEV_MOUSE = -2, CTLDEV_UNUSED = -3 };

struct ControlFunction {
    int read_kind;
    uint8_t controller[2];
    uint8_t element[2];
    int source_kind[2];
    uint8_t flags[2];
    uint8_t enabled;
};

struct MouseSample {
    int dx, dy, dz, x, y, buttons;
};

struct JoystickSample {
    int axes[6]; // 0..65280
    int hat[CTL_HATS], previous_hat[CTL_HATS];
    float hat_down_time[CTL_HATS][8], hat_held_time[CTL_HATS][8];
    uint8_t hat_presses[CTL_HATS][8];
    uint32_t buttons;
    uint8_t button_presses[CTL_BUTTONS];
    float button_down_time[CTL_BUTTONS], button_held_time[CTL_BUTTONS];
};

class WinControlMapper : public ControlMapper {
  public:
    WinControlMapper(int count, const ControlFunctionDef *defs);
    ~WinControlMapper() override;

    void Suspend() override;
    void Resume() override;
    void Poll() override;
    void Flush() override;
    PackedBinding DetectInput(int kind) override;
    void SetBinding(int id, const int kinds[2], PackedBinding binding, const uint8_t flags[2]) override;
    void GetBinding(int id, int kinds[2], PackedBinding *binding, uint8_t flags[2]) override;
    void SetFunctionFlag(int id, uint8_t enabled) override;
    bool ReadFunction(int id, ControlValue *value, int kind = CTLREAD_OWN) override;
    float GetSensitivity(int kind, int axis) override;
    void SetSensitivity(int kind, int axis, float value) override;
    int DefineFunction(const ControlFunctionDef &def) override;
    void EnableDevices(bool joysticks, bool mouse) override;
    const char *BindingName(int kind, int controller, int element) override;
    int MouseActivity(int *x, int *y) override;
    int JoystickActivity(int *x, int *y) override;
    void SetDeadZone(int joystick, float value) override;

    // Read-only views for the configuration menus and tests.
    int ControllerCount() const { return controller_count; }
    const ControllerRecord &Controller(int i) const { return controllers[i]; }
    float FrameSeconds() const { return frame_seconds; }

  private:
    friend void ctl_LoadControllerSettings(WinControlMapper *mapper, int controller,
                                           const JoystickInfo &info);

    void EnumerateControllers();
    void StoreFunction(int id, ControlFunction fn);
    void SampleMouse();
    void SampleJoystick(int slot);
    float AxisValue(int controller, int axis, int kind, bool invert);
    float ButtonValue(int controller, int kind, int element);
    float HatValue(int controller, int kind, int hat, int element);
    bool IsJoystick(int controller) const;
    JoystickSample &Sample(int controller) { return joysticks[controllers[controller].device]; }

    int controller_count = 0;
    int suspended = 0;
    uint8_t joysticks_enabled = 0, mouse_enabled = 0;
    ControllerRecord controllers[CTL_MAX_CONTROLLERS];
    ControlFunction functions[CTL_MAX_FUNCTIONS];
    MouseSample mouse{};
    JoystickSample joysticks[CTL_MAX_JOYSTICK_SAMPLES];
    int64_t last_poll_ms = -1;
    float frame_seconds = 1.0f;
    // Set while the slide and bank modifiers are read for an axis, so that a modifier bound to an axis
    // does not read itself without end.
    bool reading_modifiers = false;
};

// Shared by the one controller that exists at a time.
// How far a mouse count turns the ship under mouse look, and scales a mouse axis otherwise.
extern float MouseLookSensitivity;
extern float MouseSensitivity;
extern float MouseSampleAccumulator;
extern float ControlReadTime;

// A new controller defining every function of the table; null when memory is exhausted.
ControlMapper *ctl_CreateMapper(int count, const ControlFunctionDef *defs);
// Applies every "*.ctl" file of the current directory that names this joystick.
void ctl_LoadControllerSettings(WinControlMapper *mapper, int controller, const JoystickInfo &info);
