/*
 * Turns the state of keyboard, mouse and joysticks into values for numbered game functions, each
 * with up to two bindings of a controller and an element on it. Controller 0 is the keyboard, 1
 * the mouse and 2 upwards the joysticks, and enumeration, packing and naming rely on these
 * indices. Poll stores samples; ReadFunction then works out axes, hats and joystick buttons from
 * them, while keys come from the input layer. Count and time reads of joystick inputs use up what
 * they return, so two readers share one input's presses. Controller files adjust joystick records
 * during enumeration, before the first bindings are resolved.
 */
#include "core/controls/controller.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/ddio/input.h"
#include "core/ddio/joystick.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/hooks.h"
#include "core/cfile/keyword.h"
#include "core/math/vecmat.h"

float MouseLookSensitivity = 1656.9432f;
float MouseSensitivity = 1.0f;

float MouseSampleAccumulator = 0.0f;
// Time of the latest ReadFunction call. ButtonValue and HatValue measure a held input up to this
// instant and restart its clock from it, so no time is lost or counted twice between reads.
float ControlReadTime = 0.0f;

char JoystickAxisNames[6][16] = {"X-axis", "Y-axis", "Z-axis", "R-axis", "U-axis", "V-axis"};
char HatDirectionNames[4][16] = {"pov-U", "pov-R", "pov-D", "pov-L"};

namespace {

// The functions that turn mouse movement into sliding or banking: while one is held the mouse reads
// unscaled and does not steer the ship in mouse-look mode.
constexpr int SLIDE_MODIFIER_FUNCTION = 23;
constexpr int BANK_MODIFIER_FUNCTION = 35;

// Joystick axes are sampled scaled to 0..65280 whatever their raw range; centred is half of 65535.
constexpr float JOYSTICK_HALF_RANGE = 65535.0f * 0.5f;
constexpr float MOUSE_SAMPLE_INTERVAL = 0.05f;
constexpr float MIN_DEAD_ZONE = 0.05f;
constexpr float MAX_DEAD_ZONE = 0.9f;

// Composed names share this one buffer, so a returned name holds only until the next one is
// composed.
char BindingNameBuffer[16];

// Composed names longer than the buffer (possible with localised names) are cut short.
__attribute__((format(printf, 1, 2))) const char *SetBindingName(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(BindingNameBuffer, sizeof BindingNameBuffer, format, args);
    va_end(args);
    return BindingNameBuffer;
}

const char *HatDirectionName(int element) {
    switch (element) {
    case CTLHAT_UP:
        return HatDirectionNames[0];
    case CTLHAT_RIGHT:
        return HatDirectionNames[1];
    case CTLHAT_DOWN:
        return HatDirectionNames[2];
    case CTLHAT_LEFT:
        return HatDirectionNames[3];
    default:
        return "";
    }
}

// Hat 0 is tested apart, so its kind need not adjoin the others; hats 1 to 3 must have consecutive
// kinds, and CTLSRC_HAT2 gives 2.
int HatOfKind(int kind) {
    return kind == CTLSRC_HAT0 ? 0 : kind - CTLSRC_HAT1 + 1;
}

// The eight hat directions of a sampled value; a value at the top of the range is north again.
int HatDirection(int value) {
    // Each direction spans 32 steps: 64 gives 2 and 224 gives 7. The centred value 255 also gives
    // 7, so a result counts only after a test for 255.
    return (value / 32) & 7;
}

// Puts a joystick at rest: axes in the middle of their range, hats at 255 for centred, no presses
// and no times. A button still held down is counted as a new press by the next sample.
void ResetJoystickSample(JoystickSample &s, const ControllerRecord &rec) {
    for (int a = 0; a < 6; a++)
        s.axes[a] = int(rec.half_range[a]);
    for (int h = 0; h < CTL_HATS; h++) {
        s.hat[h] = s.previous_hat[h] = 255;
        for (int d = 0; d < 8; d++) {
            s.hat_down_time[h][d] = s.hat_held_time[h][d] = 0.0f;
            s.hat_presses[h][d] = 0;
        }
    }
    s.buttons = 0;
    for (int b = 0; b < CTL_BUTTONS; b++) {
        s.button_presses[b] = 0;
        s.button_down_time[b] = s.button_held_time[b] = 0.0f;
    }
}

} // namespace

ControlMapper *ctl_CreateMapper(int count, const ControlFunctionDef *defs) {
    // Gives null when memory is short; otherwise the caller owns the mapper.
    return new (std::nothrow) WinControlMapper(count, defs);
}

WinControlMapper::WinControlMapper(int count, const ControlFunctionDef *defs) {
    std::memset(controllers, 0, sizeof controllers);
    std::memset(joysticks, 0, sizeof joysticks);
    for (ControlFunction &fn : functions)
        fn = ControlFunction{0, {CTL_NO_CONTROLLER, CTL_NO_CONTROLLER}, {0, 0}, {0, 0}, {0, 0}, 0};
    // The controllers must be known before the definitions are gone through, because
    // DefineFunction searches them for one that has the wanted element.
    EnumerateControllers();
    for (int i = 0; i < count; i++)
        DefineFunction(defs[i]);
    suspended = 0;
    last_poll_ms = -1;
    frame_seconds = 1.0f;
    MouseSampleAccumulator = 0.0f;
    // Also needed for the joystick axes: the memset left them at 0, which AxisValue would read as
    // full deflection to one side until the first sample. The reset inside moves them to the
    // centre.
    Flush();
}

WinControlMapper::~WinControlMapper() = default;

void WinControlMapper::EnumerateControllers() {
    for (ControllerRecord &rec : controllers)
        rec.device = CTLDEV_UNUSED;

    controllers[0].device = CTLDEV_KEYBOARD;
    controllers[0].element_flags = 0;
    controllers[0].button_count = 0;

    ControllerRecord &m = controllers[1];
    m.device = CTLDEV_MOUSE;
    m.element_flags = 0x3; // the wheel is buttons, not an axis
    int buttons = 0, axes = 0;
    m.caps = ddio_MouseCaps(&buttons, &axes);
    m.button_count = uint16_t(buttons);
    // For the mouse this is a speed, not a distance: 320 counts a second on x make full
    // deflection.
    m.half_range[0] = 320.0f;
    m.half_range[1] = 240.0f;
    m.half_range[2] = 100.0f;
    for (int a = 0; a < 3; a++)
        m.sensitivity[a] = m.sensitivity_mod[a] = 1.0f;

    int next = 2;
    for (int slot = 0; slot < 8 && next < CTL_MAX_CONTROLLERS; slot++) {
        if (!ddio_JoystickPresent(slot)) continue;
        JoystickInfo info{};
        ddio_JoystickInfo(slot, &info);
        ControllerRecord &rec = controllers[next];
        rec.device = slot;
        // Bits 0 to 5 stand for the axes and 6 to 9 for the hats. The mask takes the joystick's
        // word for axes 3 to 6 and the hats, while x and y are set whatever it reports: flags of
        // 0x40 become 0x43.
        rec.element_flags = uint16_t((info.flags & 0x3FC) | 0x3);
        rec.button_count = uint16_t(info.buttonCount > CTL_BUTTONS ? CTL_BUTTONS : info.buttonCount);
        rec.caps = 0;
        for (int a = 0; a < 6; a++) {
            rec.half_range[a] = JOYSTICK_HALF_RANGE;
            rec.sensitivity[a] = rec.sensitivity_mod[a] = 1.0f;
        }
        rec.dead_zone = 0.2f;
        // Comes after the defaults, since a controller file overrides only the settings it names.
        ctl_LoadControllerSettings(this, next, info);
        next++;
    }
    // Keyboard and mouse are included, so two joysticks give 4, and loops over the joysticks run
    // from 2 up to this count.
    controller_count = next;
}

void WinControlMapper::Suspend() {
    suspended = 1;
}

void WinControlMapper::Resume() {
    suspended = 0;
    // Forgets the last poll, so the time spent suspended is not taken for one very long frame.
    last_poll_ms = -1;
    frame_seconds = 1.0f;
}

void WinControlMapper::Poll() {
    if (suspended) return;
    int64_t now = timer_Milliseconds64();
    // The first poll after construction or Resume has no earlier time to measure from: it notes
    // the time and samples nothing.
    if (last_poll_ms < 0) {
        last_poll_ms = now;
        MouseSampleAccumulator = 0.0f;
        return;
    }
    frame_seconds = float(now - last_poll_ms) * 0.001f;
    last_poll_ms = now;
    MouseSampleAccumulator += frame_seconds;
    // Zero is the signal for SampleMouse to read. With frames of 16 ms the sum goes 0.016, 0.032,
    // 0.048, 0.064; the fourth passes 0.05, is set to 0 and the mouse is read. The surplus is
    // dropped.
    if (MouseSampleAccumulator >= MOUSE_SAMPLE_INTERVAL) MouseSampleAccumulator = 0.0f;
    for (int c = 0; c < CTL_MAX_CONTROLLERS; c++) {
        if (controllers[c].device >= 0)
            SampleJoystick(controllers[c].device);
        else if (controllers[c].device == CTLDEV_MOUSE)
            SampleMouse();
    }
}

void WinControlMapper::SampleMouse() {
    // Between samples the previous movement stays, so every frame of the interval reads the same.
    if (!mouse_enabled || MouseSampleAccumulator != 0.0f) return;
    mouse.buttons = ddio_ReadMouse(&mouse.x, &mouse.y, &mouse.dx, &mouse.dy);
    mouse.dz = 0;
}

void WinControlMapper::SampleJoystick(int slot) {
    // While joysticks are disabled the sample keeps the resting state set by EnableDevices. A slot
    // past the sample array has no place to be stored.
    if (!joysticks_enabled || slot >= CTL_MAX_JOYSTICK_SAMPLES) return;
    float t = timer_Seconds();
    JoystickState state;
    ddio_ReadJoystickScaled(slot, &state);
    JoystickSample &s = joysticks[slot];
    const int32_t axes[6] = {state.x, state.y, state.z, state.r, state.u, state.v};
    for (int a = 0; a < 6; a++)
        s.axes[a] = axes[a];

    for (int h = 0; h < CTL_HATS; h++) {
        int previous = s.hat[h];
        int value = int(state.hat[h]);
        s.previous_hat[h] = previous;
        s.hat[h] = value;
        // A hat can swing from one direction to another without passing the centre, so one change
        // may both open the new direction and close the old. From 0 to 64, direction 2 gains a
        // press and a start time, and direction 0 gets its final held time.
        if (value != previous) {
            if (value != 255) {
                int d = HatDirection(value);
                s.hat_down_time[h][d] = t;
                s.hat_presses[h][d]++;
            }
            if (previous != 255) {
                int d = HatDirection(previous);
                s.hat_held_time[h][d] = t - s.hat_down_time[h][d];
            }
        }
        // Keeps the held time of the current direction up to date. It runs from the start time,
        // which HatValue moves forward at each time read, so it holds just the part not yet read.
        if (value != 255) {
            int d = HatDirection(value);
            s.hat_held_time[h][d] = t - s.hat_down_time[h][d];
        }
    }

    for (int b = 0; b < CTL_BUTTONS; b++) {
        bool down = state.buttons & (1u << b);
        bool wasDown = s.buttons & (1u << b);
        if (down && s.button_down_time[b] == 0.0f) s.button_down_time[b] = t;
        // A press is the change from up to down between two samples, so a button that stays down
        // counts once.
        if (down && !wasDown) {
            s.button_presses[b]++;
            s.button_down_time[b] = t;
        }
        // Including wasDown catches the sample in which the button was let go. Pressed at 10.0,
        // read at 10.3 and released at 10.5, it leaves 0.2 here, because ButtonValue moved the
        // start to 10.3.
        if (down || wasDown) s.button_held_time[b] = t - s.button_down_time[b];
    }
    s.buttons = state.buttons;
}

void WinControlMapper::Flush() {
    ddio_FlushKeys();
    ddio_FlushMouse();
    // Both settings are saved first because EnableDevices overwrites them. Switching off is what
    // resets the samples; switching back on restores the earlier setting.
    bool joy = joysticks_enabled, mse = mouse_enabled;
    EnableDevices(false, false);
    EnableDevices(joy, mse);
}

void WinControlMapper::EnableDevices(bool joy, bool mse) {
    joysticks_enabled = joy;
    mouse_enabled = mse;
    if (!mse) mouse = MouseSample{};
    if (!joy)
        for (int c = 2; c < CTL_MAX_CONTROLLERS; c++)
            if (IsJoystick(c)) ResetJoystickSample(Sample(c), controllers[c]);
}

// A joystick in a slot past the sample array keeps its controller record but has no sample, so
// binding and detection pass it over.
bool WinControlMapper::IsJoystick(int c) const {
    return controllers[c].device >= 0 && controllers[c].device < CTL_MAX_JOYSTICK_SAMPLES;
}

// Binding ------------------------------------------------------------------------------------------

void WinControlMapper::StoreFunction(int id, ControlFunction fn) {
    // Brings both bindings into a valid form before they reach the table: a kind outside 1 to 9 or
    // a button number above CTL_BUTTONS is stored as unbound with element 0. The id is not checked
    // here; SetBinding and DefineFunction do that.
    for (int i = 0; i < 2; i++) {
        if (fn.controller[i] == CTL_NO_CONTROLLER) fn.element[i] = 0;
        int kind = fn.source_kind[i];
        if (kind < 1 || kind > 9) {
            fn.controller[i] = CTL_NO_CONTROLLER;
            fn.element[i] = 0;
        } else if ((kind == CTLSRC_JOYBUTTON || kind == CTLSRC_MOUSEBUTTON) && fn.element[i] > CTL_BUTTONS) {
            fn.controller[i] = CTL_NO_CONTROLLER;
            fn.element[i] = 0;
        }
    }
    functions[id] = fn;
}

void WinControlMapper::SetBinding(int id, const int kinds[2], PackedBinding binding, const uint8_t flags[2]) {
    if (id < 0 || id >= CTL_MAX_FUNCTIONS) return;
    // Starts from the stored entry so that the read kind and the enabled state survive a new
    // binding.
    ControlFunction fn = functions[id];
    // The packed value holds the elements in its two low bytes and the controllers in its two high
    // ones. 0xFF020003 means element 3 on controller 2 for the first binding and no controller for
    // the second. A key belongs to controller 0 whatever its byte says.
    int c1 = kinds[0] == CTLSRC_KEY ? 0 : int((binding >> 16) & 0xFF);
    int c2 = kinds[1] == CTLSRC_KEY ? 0 : int((binding >> 24) & 0xFF);
    fn.controller[0] = uint8_t(c1 >= CTL_MAX_CONTROLLERS ? CTL_NO_CONTROLLER : c1);
    fn.controller[1] = uint8_t(c2 >= CTL_MAX_CONTROLLERS ? CTL_NO_CONTROLLER : c2);
    fn.element[0] = uint8_t(binding & 0xFF);
    fn.element[1] = uint8_t((binding >> 8) & 0xFF);
    fn.source_kind[0] = kinds[0];
    fn.source_kind[1] = kinds[1];
    fn.flags[0] = flags[0];
    fn.flags[1] = flags[1];
    StoreFunction(id, fn);
}

void WinControlMapper::GetBinding(int id, int kinds[2], PackedBinding *binding, uint8_t flags[2]) {
    // The outputs are filled for a bad id as well, so the caller reads an empty binding rather
    // than leftover memory.
    if (id < 0 || id >= CTL_MAX_FUNCTIONS) {
        kinds[0] = kinds[1] = CTLSRC_NONE;
        *binding = CTL_NO_BINDING;
        flags[0] = flags[1] = 0;
        return;
    }
    const ControlFunction &fn = functions[id];
    kinds[0] = fn.source_kind[0];
    kinds[1] = fn.source_kind[1];
    *binding = ctl_Pack(fn.controller[0], fn.controller[1], fn.element[0], fn.element[1]);
    flags[0] = fn.flags[0];
    flags[1] = fn.flags[1];
}

void WinControlMapper::SetFunctionFlag(int id, uint8_t enabled) {
    if (id >= 0 && id < CTL_MAX_FUNCTIONS) functions[id].enabled = enabled;
}

int WinControlMapper::DefineFunction(const ControlFunctionDef &def) {
    // A definition names an element but no controller, so the first joystick that has the element
    // is chosen. With joysticks of 10 and 16 buttons, button 12 goes to the second, controller 3.
    // When none has it, the binding is stored without a controller but keeps its source kind.
    if (def.id < 0 || def.id >= CTL_MAX_FUNCTIONS) return -1;
    ControlFunction fn{};
    for (int i = 0; i < 2; i++) {
        int e = def.element[i];
        int c = CTL_NO_CONTROLLER;
        switch (def.source_kind[i]) {
        case CTLSRC_JOYAXIS:
            if (e >= 1 && e <= 6)
                for (int j = 2; j < controller_count; j++)
                    if (IsJoystick(j) && (controllers[j].element_flags & (1 << (e - 1)))) {
                        c = j;
                        break;
                    }
            break;
        case CTLSRC_HAT0:
        case CTLSRC_HAT1:
        case CTLSRC_HAT2:
        case CTLSRC_HAT3: {
            // The hat bits follow the six axis bits, so hat 1 is looked for as bit 7, 0x80.
            int bit = 1 << (6 + HatOfKind(def.source_kind[i]));
            for (int j = 2; j < controller_count; j++)
                if (IsJoystick(j) && (controllers[j].element_flags & bit)) {
                    c = j;
                    break;
                }
            break;
        }
        case CTLSRC_JOYBUTTON:
            if (e != 0)
                for (int j = 2; j < controller_count; j++)
                    if (IsJoystick(j) && controllers[j].button_count >= e) {
                        c = j;
                        break;
                    }
            break;
        case CTLSRC_KEY:
            c = 0;
            break;
        case CTLSRC_MOUSEAXIS:
            c = 1;
            break;
        case CTLSRC_MOUSEBUTTON:
            // A mouse button must be both in the capability mask and within the button count:
            // button 3 needs bit 2 of the mask and a count of at least 3.
            if (e >= 1 && e <= CTL_BUTTONS && (controllers[1].caps & (1 << (e - 1))) &&
                e - 1 < controllers[1].button_count)
                c = 1;
            break;
        default:
            break;
        }
        fn.controller[i] = uint8_t(c);
        fn.element[i] = uint8_t(e);
        fn.source_kind[i] = def.source_kind[i];
        fn.flags[i] = def.flags[i];
    }
    fn.read_kind = def.read_kind;
    fn.enabled = 1;
    StoreFunction(def.id, fn);
    return def.id;
}

// Reading ------------------------------------------------------------------------------------------

bool WinControlMapper::ReadFunction(int id, ControlValue *out, int kind) {
    // The bindings are tried in order and the first value other than 0 ends the read, so a count
    // waiting on the second one is then left untouched. The result is true for a bad id or a
    // disabled function too, with value 0 and no flags; the caller has to look at the output.
    const ControlFunction *fn = id >= 0 && id < CTL_MAX_FUNCTIONS ? &functions[id] : nullptr;
    if (kind == CTLREAD_OWN) kind = fn ? fn->read_kind : 0;
    out->read_kind = kind;
    ControlReadTime = timer_Seconds();
    out->flags = 0;
    out->value = 0.0f;
    if (!fn || !fn->enabled) return true;

    for (int i = 0; i < 2; i++) {
        int c = fn->controller[i];
        if (c == CTL_NO_CONTROLLER || c >= CTL_MAX_CONTROLLERS || controllers[c].device == CTLDEV_UNUSED)
            continue;
        int e = fn->element[i];
        bool invert = fn->flags[i] & 1;
        float v = 0.0f;
        switch (fn->source_kind[i]) {
        case CTLSRC_MOUSEAXIS:
            out->flags |= CTLVAL_MOUSE;
            [[fallthrough]];
        case CTLSRC_JOYAXIS:
            v = AxisValue(c, e, kind, invert);
            if (invert) {
                if (kind == CTLREAD_DIGITAL) {
                    // Inversion swaps on and off. A 0 becomes 1 and has to return at once, because
                    // the test after the switch works on v and would pass over it; a 1 becomes 0,
                    // and the next binding gets its turn.
                    if (v == 0.0f) {
                        out->flags |= CTLVAL_ACTIVE;
                        out->value = 1.0f;
                        return true;
                    }
                    v = 0.0f;
                } else if (kind == CTLREAD_ANALOG) {
                    v = -v;
                }
            }
            break;
        case CTLSRC_MOUSEBUTTON:
            out->flags |= CTLVAL_MOUSE;
            [[fallthrough]];
        case CTLSRC_JOYBUTTON:
            v = ButtonValue(c, kind, e);
            break;
        case CTLSRC_HAT0:
        case CTLSRC_HAT1:
        case CTLSRC_HAT2:
        case CTLSRC_HAT3:
            v = HatValue(c, kind, HatOfKind(fn->source_kind[i]), e);
            break;
        case CTLSRC_KEY:
            if (e != 0) {
                if (kind == CTLREAD_COUNT)
                    v = float(ddio_KeyPressCount(e));
                else if (kind == CTLREAD_TIME)
                    v = ddio_KeyHeldTime(e);
                else if (kind == CTLREAD_DIGITAL)
                    v = ddio_KeyDown[e] ? 1.0f : 0.0f;
                // A held key marks the function active even if the value is 0, as when its presses
                // have already been counted. The loop still goes on to the second binding.
                if (ddio_KeyDown[e]) out->flags |= CTLVAL_ACTIVE;
            }
            break;
        default:
            break;
        }
        if (v != 0.0f) {
            out->flags |= CTLVAL_ACTIVE;
            out->value = v;
            return true;
        }
    }
    return true;
}

float WinControlMapper::AxisValue(int c, int n, int kind, bool invert) {
    // The reading becomes a deflection h around 0, loses the dead zone, is scaled by the
    // sensitivities and clamped, and is then shaped by kind. Joystick reading 49151 gives h of
    // about 0.5; a dead zone of 0.2 leaves 0.3 / 0.8 = 0.375, which an analog read returns at
    // sensitivity 1.
    if (c < 0 || c >= CTL_MAX_CONTROLLERS || n < 1 || n > 6) return 0.0f;
    ControllerRecord &rec = controllers[c];
    if (rec.device == CTLDEV_UNUSED || !(rec.element_flags & (1 << (n - 1)))) return 0.0f;
    bool isMouse = rec.device == CTLDEV_MOUSE;
    if (!isMouse && rec.device < 0) return 0.0f;

    float h, d;
    if (isMouse) {
        float r = n == 1 ? float(mouse.dx) : n == 2 ? float(mouse.dy) : n == 3 ? float(mouse.dz) : 0.0f;
        // Keeps the division below from using 0 or a tiny time when two polls fall within a few
        // milliseconds. The raised value stays in the member until the next Poll.
        if (frame_seconds < 0.005f) frame_seconds = 0.005f;
        d = 0.0f;
        // Dividing by the frame time turns movement into speed: 16 counts on x in 0.1 s give 16 /
        // (320 * 0.1) = 0.5.
        h = r / (rec.half_range[n - 1] * frame_seconds);
    } else {
        float r = float(Sample(c).axes[n - 1]);
        d = rec.dead_zone < MIN_DEAD_ZONE ? MIN_DEAD_ZONE : rec.dead_zone;
        h = r / rec.half_range[n - 1] - 1.0f;
    }
    float v = 0.0f;
    // Taking the zone off and stretching the rest lets the value start from 0 at the edge of the
    // zone, without a jump, and still reach 1 at full deflection.
    if (h > d)
        v = (h - d) / (1.0f - d);
    else if (h < -d)
        v = (h + d) / (1.0f - d);
    // The 1 added here moves the centre to 1, so the clamp to 0..2 limits the deflection to -1..1;
    // an analog read takes the 1 off again.
    v = v * (rec.sensitivity_mod[n - 1] * rec.sensitivity[n - 1]) + 1.0f;
    // A comparison with NaN is false, so the clamps below would let it through: it reads as the centre.
    if (!std::isfinite(v)) v = 1.0f;
    if (v < 0.0f) v = 0.0f;
    if (v > 2.0f) v = 2.0f;
    if (kind == CTLREAD_DIGITAL)
        v = v >= 0.5f ? 1.0f : 0.0f;
    else if (kind == CTLREAD_ANALOG)
        v = v - 1.0f;
    else
        v = 0.0f;

    // A modifier may itself be bound to an axis, and reading it then comes back into this method.
    // The flag lets that inner call return its plain value; without it the two methods would call
    // each other without end.
    if (!reading_modifiers) {
        reading_modifiers = true;
        ControlValue slide, bank;
        // Read as on/off: a held time or count read here would be taken from the game's own reading
        // of the modifier, and a second read in the same instant would find it not held.
        ReadFunction(SLIDE_MODIFIER_FUNCTION, &slide, CTLREAD_DIGITAL);
        ReadFunction(BANK_MODIFIER_FUNCTION, &bank, CTLREAD_DIGITAL);
        reading_modifiers = false;
        if (slide.value != 0.0f || bank.value != 0.0f) return v;
    } else {
        return v;
    }

    // The hook gets the address of v and may change it. When it returns true its value is final
    // and MouseSensitivity is not applied.
    if (isMouse && Hooks.mouseLook && Hooks.mouseLook(n, &v, invert)) return v;
    if (isMouse && (n == 1 || n == 2)) return v * MouseSensitivity;
    return v;
}

float WinControlMapper::ButtonValue(int c, int kind, int e) {
    if (c < 0 || c >= CTL_MAX_CONTROLLERS) return 0.0f;
    const ControllerRecord &rec = controllers[c];
    // Elements count from 1 and 0 means no button, so the bit number below is one less.
    if (rec.device == CTLDEV_UNUSED || e == 0 || e - 1 >= rec.button_count) return 0.0f;
    int b = e - 1;
    bool isMouse = rec.device == CTLDEV_MOUSE;
    if (!isMouse && !IsJoystick(c)) return 0.0f;
    switch (kind) {
    case CTLREAD_DIGITAL: {
        uint32_t mask = isMouse ? uint32_t(mouse.buttons) : Sample(c).buttons;
        return (mask & (1u << b)) ? 1.0f : 0.0f;
    }
    case CTLREAD_COUNT: {
        if (isMouse) return float(ddio_MouseButtonPressCount(b));
        JoystickSample &s = Sample(c);
        // Reading the count clears it, so the next read reports just the presses sampled since.
        float count = s.button_presses[b];
        s.button_presses[b] = 0;
        return count;
    }
    case CTLREAD_TIME: {
        if (isMouse) return b < MOUSE_BUTTONS ? ddio_MouseButtonHeldTime(b) : 0.0f;
        JoystickSample &s = Sample(c);
        float v;
        // A held button returns the time since its press or since the last time read, then
        // restarts from now. Held from 10.0 and read at 10.3 and 10.4, it gives 0.3 and 0.1. A
        // released one returns the rest left by SampleJoystick, once.
        if (s.buttons & (1u << b)) {
            v = ControlReadTime - s.button_down_time[b];
            s.button_down_time[b] = ControlReadTime;
        } else {
            v = s.button_held_time[b];
            s.button_down_time[b] = 0.0f;
        }
        s.button_held_time[b] = 0.0f;
        return v;
    }
    default:
        return 0.0f;
    }
}

float WinControlMapper::HatValue(int c, int kind, int h, int e) {
    if (c < 0 || c >= CTL_MAX_CONTROLLERS || !IsJoystick(c)) return 0.0f;
    if (!(controllers[c].element_flags & (1 << (6 + h)))) return 0.0f;
    JoystickSample &s = Sample(c);
    int p = s.hat[h];
    int dir = HatDirection(p);
    // Counts and times belong to exactly one of the eight directions, unlike the on/off read,
    // which accepts the neighbours as well.
    int target = (e / 32) & 7;
    switch (kind) {
    case CTLREAD_DIGITAL: {
        if (p == 255) return 0.0f;
        // A diagonal counts for both neighbouring directions.
        int want = e == CTLHAT_UP      ? 0
                   : e == CTLHAT_RIGHT ? 2
                   : e == CTLHAT_DOWN  ? 4
                   : e == CTLHAT_LEFT  ? 6
                                       : -1;
        if (want < 0) return 0.0f;
        // Distance around the circle, kept within 0..7 so that north's neighbours are 1 and 7. A
        // hat at 32 is direction 1: up gives 1 and right gives 7, so both are on, while down gives
        // 5 and is off.
        int diff = (dir - want + 8) & 7;
        return diff == 0 || diff == 1 || diff == 7 ? 1.0f : 0.0f;
    }
    case CTLREAD_COUNT: {
        float count = s.hat_presses[h][target];
        s.hat_presses[h][target] = 0;
        return count;
    }
    case CTLREAD_TIME: {
        float v;
        // The test for 255 is needed because a centred hat also works out as direction 7.
        if (p != 255 && dir == target) {
            v = ControlReadTime - s.hat_down_time[h][target];
            s.hat_down_time[h][target] = ControlReadTime;
        } else {
            v = s.hat_held_time[h][target];
            s.hat_down_time[h][target] = 0.0f;
        }
        s.hat_held_time[h][target] = 0.0f;
        return v;
    }
    default:
        return 0.0f;
    }
}

// Sensitivities and dead zones ---------------------------------------------------------------------

float WinControlMapper::GetSensitivity(int kind, int axis) {
    if (axis < 1 || axis > 6) return 0.0f;
    // The first joystick answers for the others, since SetSensitivity writes the same value to
    // each joystick record.
    if (kind == CTLSRC_JOYAXIS) return controllers[2].sensitivity[axis - 1];
    if (kind == CTLSRC_MOUSEAXIS) return controllers[1].sensitivity[axis - 1];
    return 0.0f;
}

void WinControlMapper::SetSensitivity(int kind, int axis, float value) {
    if (axis < 1 || axis > 6 || !std::isfinite(value)) return;
    if (kind == CTLSRC_MOUSEAXIS)
        controllers[1].sensitivity[axis - 1] = value;
    else if (kind == CTLSRC_JOYAXIS)
        for (int c = 2; c < CTL_MAX_CONTROLLERS; c++)
            controllers[c].sensitivity[axis - 1] = value;
}

void WinControlMapper::SetDeadZone(int n, float value) {
    // Here n counts joysticks from 0, so with a controller count of 4 the valid numbers are 0 and
    // 1.
    if (n < 0 || n >= controller_count - 2) return;
    if (!(value >= 0.0f)) value = 0.0f; // NaN too
    // The limit of 0.9 leaves AxisValue a divisor of at least 0.1. A value under 0.05 is stored as
    // given, but AxisValue reads it as 0.05.
    if (value > MAX_DEAD_ZONE) value = MAX_DEAD_ZONE;
    controllers[n + 2].dead_zone = value;
}

// Detecting and naming -----------------------------------------------------------------------------

PackedBinding WinControlMapper::DetectInput(int kind) {
    // A found input is packed as the first binding with 0xFF as the second controller: x on the
    // first joystick is 0xFF020001. The result can therefore be handed to SetBinding.
    PackedBinding result = CTL_NO_BINDING;
    switch (kind) {
    case CTLSRC_JOYAXIS:
        for (int c = 2; c < controller_count; c++) {
            if (!IsJoystick(c)) continue;
            // Runs downwards and overwrites the result, so the lowest moved axis of a joystick
            // wins; between joysticks the later one wins.
            for (int n = 6; n >= 1; n--) {
                if (!(controllers[c].element_flags & (1 << (n - 1)))) continue;
                float sens = controllers[c].sensitivity[n - 1];
                // The threshold follows the sensitivity because AxisValue has already scaled the
                // reading. Sensitivity 0.5 asks for 0.25 and 1.0 for 0.5, while higher ones ask
                // for 0.8 or 0.95 so that a small movement is not taken for a choice.
                float threshold = sens > 1.5f ? 0.95f : sens > 1.0f ? 0.8f : sens * 0.5f;
                if (std::fabs(AxisValue(c, n, CTLREAD_ANALOG, false)) > threshold)
                    result = (0xFF00u | uint32_t(c)) << 16 | uint32_t(n);
            }
        }
        break;
    case CTLSRC_MOUSEAXIS:
        for (int n = 6; n >= 1; n--) {
            if (!(controllers[1].element_flags & (1 << (n - 1)))) continue;
            float v = std::fabs(AxisValue(1, n, CTLREAD_ANALOG, false));
            if (v >= (n >= 4 ? 0.5f : 0.9f)) result = 0xFF010000u | uint32_t(n);
        }
        break;
    case CTLSRC_JOYBUTTON:
        for (int c = 2; c < controller_count; c++) {
            if (!IsJoystick(c)) continue;
            const JoystickSample &s = Sample(c);
            // A button is reported once it has been pressed and let go again. The press count is
            // not cleared here, so the same button is found again until a count read or a reset
            // clears it.
            for (int b = 0; b < CTL_BUTTONS; b++)
                if (s.button_presses[b] != 0 && !(s.buttons & (1u << b)))
                    return (0xFF00u | uint32_t(c)) << 16 | uint32_t(b + 1);
        }
        break;
    case CTLSRC_MOUSEBUTTON:
        for (int b = 0; b < CTL_BUTTONS; b++)
            if (ddio_MouseButtonReleaseCount(b) != 0) return 0xFF010000u | uint32_t(b + 1);
        break;
    case CTLSRC_HAT0:
    case CTLSRC_HAT1:
    case CTLSRC_HAT2:
    case CTLSRC_HAT3: {
        int h = HatOfKind(kind);
        // The directions are tried in the order right, left, down, up and a later hit overwrites
        // an earlier one, so a hat held up and right is reported as up.
        for (int c = 2; c < controller_count; c++) {
            if (!IsJoystick(c) || !(controllers[c].element_flags & (1 << (6 + h)))) continue;
            for (int dir : {CTLHAT_RIGHT, CTLHAT_LEFT, CTLHAT_DOWN, CTLHAT_UP})
                if (HatValue(c, CTLREAD_DIGITAL, h, dir) != 0.0f)
                    result = (0xFF00u | uint32_t(c)) << 16 | uint32_t(dir);
        }
        break;
    }
    case CTLSRC_KEY:
        // The controller bytes stay 0, which is the keyboard.
        result = uint32_t(ddio_NextQueuedKey()) & 0xFFFF;
        break;
    default:
        break;
    }
    return result;
}

const char *WinControlMapper::BindingName(int kind, int controller, int element) {
    // The result is null for a binding without a controller, so callers must test it before
    // printing.
    if (controller == CTL_NO_CONTROLLER) return nullptr;
    switch (kind) {
    case CTLSRC_JOYAXIS:
    case CTLSRC_JOYBUTTON: {
        char name[16] = "";
        if (kind == CTLSRC_JOYAXIS) {
            if (element >= 1 && element <= 6)
                std::snprintf(name, sizeof name, "%s", JoystickAxisNames[element - 1]);
        } else if (element >= 1 && element <= CTL_BUTTONS) {
            std::snprintf(name, sizeof name, "btn%d", element);
        }
        // The first joystick goes without a prefix and later ones are numbered from 2: button 4 on
        // controller 3 is "J2:btn4".
        return controller >= 3 ? SetBindingName("J%d:%s", controller - 1, name) : SetBindingName("%s", name);
    }
    case CTLSRC_MOUSEAXIS:
        return SetBindingName("%s", ddio_MouseAxisName(element - 1));
    case CTLSRC_MOUSEBUTTON:
        return SetBindingName("%s", ddio_MouseButtonName(element - 1));
    case CTLSRC_HAT0:
    case CTLSRC_HAT1:
    case CTLSRC_HAT2:
    case CTLSRC_HAT3: {
        const char *name = HatDirectionName(element);
        int h = HatOfKind(kind);
        // Hats after the first add their number at the end, so up on hat 1 of controller 3 is
        // "J2:pov-U1".
        if (controller >= 3)
            return h > 0 ? SetBindingName("J%d:%s%d", controller - 1, name, h)
                         : SetBindingName("J%d:%s", controller - 1, name);
        return h > 0 ? SetBindingName("%s%d", name, h) : SetBindingName("%s", name);
    }
    default:
        return SetBindingName("%s", "");
    }
}

int WinControlMapper::MouseActivity(int *x, int *y) {
    // While suspended x and y are left untouched, so the caller must set them beforehand if it
    // uses them.
    if (suspended) return 0;
    *x = mouse.x;
    *y = mouse.y;
    return mouse.buttons;
}

int WinControlMapper::JoystickActivity(int *x, int *y) {
    if (suspended) return 0;
    for (int c = 2; c < controller_count; c++) {
        if (!IsJoystick(c)) continue;
        const JoystickSample &s = Sample(c);
        *x = s.axes[0];
        *y = s.axes[1];
        if (*x != 0 || *y != 0 || s.buttons != 0) return int(s.buttons);
    }
    return 0;
}

// Controller files ---------------------------------------------------------------------------------

namespace {

const char *const CtlKeywords[] = {"name",     "axis",     "deadzone", "sensmodx", "sensmody",
                                   "sensmodz", "sensmodr", "sensmodu", "sensmodv"};
// These values are indices into CtlKeywords, so both must keep the same order. The six sensitivity
// words must also stay together in axis order, because ApplySetting subtracts CTLKW_SENSMODX to
// get the axis.
enum { CTLKW_NAME, CTLKW_AXIS, CTLKW_DEADZONE, CTLKW_SENSMODX };

int CtlKeyword(const char *keyword) {
    for (int i = 0; i < int(sizeof CtlKeywords / sizeof CtlKeywords[0]); i++)
        if (std::strcmp(keyword, CtlKeywords[i]) == 0) return i;
    return -1;
}

// The numbers are the axis bits of element_flags, one less than the element numbers used in
// bindings.
int AxisOfLetter(char letter) {
    switch (letter) {
    case 'x':
    case 'X':
        return 0;
    case 'y':
    case 'Y':
        return 1;
    case 'z':
    case 'Z':
        return 2;
    case 'r':
    case 'R':
        return 3;
    case 'u':
    case 'U':
        return 4;
    case 'v':
    case 'V':
        return 5;
    default:
        return -1;
    }
}

// A value that is a number from its first character to its last, finite and within lo..hi; false otherwise.
bool ReadWholeNumber(const char *value, float lo, float hi, float *out) {
    char *end = nullptr;
    float v = std::strtof(value, &end);
    // Text such as "0.2x" leaves a rest and is refused, as is an empty value, where nothing is
    // converted. The output is then unchanged, so the earlier setting stays.
    if (end == value || *end != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

constexpr float MAX_SENSITIVITY_MOD = 100.0f;

// One file's settings for controller rec; false where reading this file stops.
bool ApplySetting(ControllerRecord &rec, const JoystickInfo &info, int keyword, const char *value,
                  bool *matched) {
    // The name decides whether the file is meant for this joystick. It must match exactly, and
    // another name ends the reading of the file.
    if (keyword == CTLKW_NAME) {
        *matched = std::strcmp(value, info.name) == 0;
        return *matched;
    }
    // Unknown keywords are passed over, even ahead of the name.
    if (keyword < 0 || keyword > CTLKW_SENSMODX + 5) return true;
    // A setting ahead of the matching name ends the file, so the name has to come first.
    if (!*matched) return false;
    if (keyword == CTLKW_AXIS) {
        // The value is a row of sign and letter pairs: "+z-r" turns axis z on and r off. An
        // unknown letter is skipped, a missing sign ends the file, and pairs before it stay in
        // force.
        for (const char *p = value; p[0]; p += 2) {
            if (p[0] != '+' && p[0] != '-') return false;
            int axis = AxisOfLetter(p[1]);
            if (axis >= 0) {
                if (p[0] == '+')
                    rec.element_flags |= uint16_t(1 << axis);
                else
                    rec.element_flags &= uint16_t(~(1 << axis));
            }
            // A sign at the very end has no letter, and stepping on by two would go past the end
            // of the string.
            if (!p[1]) break;
        }
    } else if (keyword == CTLKW_DEADZONE) {
        // A zone of 1 or more divides by zero in the axis shaping: a larger one is taken as the largest.
        float zone;
        if (ReadWholeNumber(value, 0.0f, 1e30f, &zone))
            rec.dead_zone = zone > MAX_DEAD_ZONE ? MAX_DEAD_ZONE : zone;
    } else {
        float mod;
        // Negative values are accepted and reverse the axis. One outside the limits is ignored and
        // the earlier value stays.
        if (ReadWholeNumber(value, -MAX_SENSITIVITY_MOD, MAX_SENSITIVITY_MOD, &mod))
            rec.sensitivity_mod[keyword - CTLKW_SENSMODX] = mod;
    }
    return true;
}

} // namespace

void ctl_LoadControllerSettings(WinControlMapper *mapper, int controller, const JoystickInfo &info) {
    if (!mapper || controller < 2 || controller >= CTL_MAX_CONTROLLERS) return;
    ControllerRecord &rec = mapper->controllers[controller];
    char file[DDIO_MAX_PATH];
    // The search goes on after a match, so when several files name the same joystick, the later
    // one overrides the settings they share.
    for (bool more = ddio_ListFirst("*.ctl", file); more; more = ddio_ListNext(file)) {
        // A bare name would be looked for in the search directories and archives, not here.
        char path[DDIO_MAX_PATH];
        if (ddio_JoinPath(path, ".", file, nullptr) != 0) continue;
        KeywordReader reader;
        if (!reader.Open(path, "[controller settings]", CtlKeyword)) continue;
        // The match starts afresh with each file, so one file's name cannot admit settings from
        // the next.
        bool matched = false, reading = true;
        while (reading && reader.NextLine()) {
            char value[256];
            int r;
            while (reading && (r = reader.ParseLine(value, sizeof value)) != KW_LINE_DONE) {
                if (r == KW_SKIP_LINE) break;
                // A false result ends both loops for this file; the reader is still closed and the
                // next file is tried.
                reading = ApplySetting(rec, info, r, value, &matched);
            }
        }
        reader.Close();
    }
    ddio_ListEnd();
}
