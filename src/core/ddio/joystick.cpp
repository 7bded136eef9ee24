/*
 * Presents joysticks as numbered slots that read alike whether they come from the Windows joystick
 * calls or from the force-feedback layer's devices. ddio_StartJoysticks picks one source for all
 * slots, and reading, polling and stopping follow that choice. Both readers scale axes to
 * -128..127 and give 255 for a hat that is centred or missing. A DirectInput slot holds only an
 * index into the other layer's table, which owns the device.
 */
#include "core/ddio/joystick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ddio/forcefeedback.h"
#include "core/mem/mem.h"
#include "platform/input.h"

// Needs its value before ddio_StartJoysticks: it limits a Windows start to one stick, sets the
// button count and changes how buttons are decoded.
bool JoyChPro = false;

namespace {

enum Source { SOURCE_NONE, SOURCE_WIN32, SOURCE_DIRECTINPUT };

// Allocated by ddio_StartJoysticks and freed by ddio_StopJoysticks; Started guards access from
// outside in between.
JoystickSlot *Slots = nullptr;
int SlotCount = 0;
Source JoySource = SOURCE_NONE;
bool Started = false;

// X, Y, Z, R, U, V and the four hats, by their data offsets.
constexpr int AxisOffsets[6] = {PLAT_JOFS_X,  PLAT_JOFS_Y,       PLAT_JOFS_Z,
                                PLAT_JOFS_RZ, PLAT_JOFS_SLIDER0, PLAT_JOFS_SLIDER1};

// Measured from the axis minimum and clamped, so both ends of the range read -128 and 127; an axis of
// no width reads its centre.
int32_t AxisPosition(int64_t value, int32_t min, int32_t max) {
    // Worked in 64 bits, since a range from the lowest to the highest 32-bit value would overflow.
    int64_t width = int64_t(max) - min;
    if (width <= 0) return 0;
    // With a range of 0..65535, 0 gives -128 and 32768 gives 0. The top value gives 128, which the
    // clamp brings down to 127.
    int64_t v = (value - min) * 256 / width - 128;
    return int32_t(std::clamp<int64_t>(v, -128, 127));
}

// Fills slot 0 only: once that is in use, further devices are turned away with -1.
int AddDIJoystick(int device) {
    InputDevice *d = ddio_FfDevice(device);
    if (!d || Slots[0].inUse) return -1;
    JoystickSlot &s = Slots[0];
    s.info = JoystickInfo{};
    s.id = uint32_t(device);
    s.inUse = true;
    if (!d->ProductName(s.info.name, sizeof s.info.name))
        std::snprintf(s.info.name, sizeof s.info.name, "Joystick-%d", 0);
    ddio_FfAcquire(device);
    PlatDeviceCaps caps{};
    if (d->GetCapabilities(&caps) < 0) return -1;
    // The flags are consecutive bits in the order of AxisOffsets, so JOYFLAG_X << a belongs to
    // axis a. The readers depend on the same order.
    for (int a = 0; a < 6; a++)
        if (d->HasObject(AxisOffsets[a])) s.info.flags |= JOYFLAG_X << a;
    for (int h = 0; h < 4; h++)
        if (d->HasObject(PLAT_JOFS_POV0 + 4 * h)) s.info.flags |= JOYFLAG_HAT0 << h;
    // The button mask has 32 bits, so more buttons could not be reported.
    s.info.buttonCount = uint32_t(std::clamp(caps.buttons, 0, 32));
    for (int a = 0; a < 6; a++) {
        int32_t min, max;
        if (d->GetRange(AxisOffsets[a], &min, &max)) {
            s.info.ranges[a].min = min;
            s.info.ranges[a].max = max;
        }
    }
    d->Poll();
    return 0;
}

// Takes the first free slot, and claims it only after the stick has answered. If stick 0 is
// missing, stick 1 lands in slot 0; s.id keeps the system's number for reading and release.
int AddWin32Joystick(int id) {
    int slot = 0;
    while (slot < SlotCount && Slots[slot].inUse)
        slot++;
    if (slot == SlotCount) return -1;
    PlatJoyCaps caps;
    if (plat_JoyGetDevCaps(id, &caps) != 0) return -1;
    JoystickSlot &s = Slots[slot];
    s.inUse = true;
    s.id = uint32_t(id);
    s.info = JoystickInfo{};
    s.info.flags = JOYFLAG_X | JOYFLAG_Y;
    if (caps.hasZ) s.info.flags |= JOYFLAG_Z;
    if (caps.hasR) s.info.flags |= JOYFLAG_R;
    if (caps.hasU) s.info.flags |= JOYFLAG_U;
    if (caps.hasV) s.info.flags |= JOYFLAG_V;
    if (caps.hasPov) s.info.flags |= JOYFLAG_HAT0;
    s.info.buttonCount = JoyChPro ? 32 : uint32_t(std::clamp(caps.numButtons, 0, 32));
    const uint32_t ranges[6][2] = {{caps.xMin, caps.xMax}, {caps.yMin, caps.yMax}, {caps.zMin, caps.zMax},
                                   {caps.rMin, caps.rMax}, {caps.uMin, caps.uMax}, {caps.vMin, caps.vMax}};
    for (int a = 0; a < 6; a++) {
        s.info.ranges[a].min = int32_t(ranges[a][0]);
        s.info.ranges[a].max = int32_t(ranges[a][1]);
    }
    if (!ddio_JoystickOemName(id, s.info.name, caps.regKey))
        std::snprintf(s.info.name, sizeof s.info.name, "Joystick-%d", slot);
    return slot;
}

void NeutralState(JoystickState *state) {
    *state = JoystickState{};
    state->hat[0] = 255;
}

void ReadWin32(const JoystickSlot &s, JoystickState *state) {
    PlatJoyPos pos;
    if (plat_JoyGetPosEx(int(s.id), &pos) != 0) {
        NeutralState(state);
        return;
    }
    // Both arrays follow the order of the axis flags and of info.ranges, so one index serves all
    // four.
    const uint32_t values[6] = {pos.x, pos.y, pos.z, pos.r, pos.u, pos.v};
    int32_t *axes[6] = {&state->x, &state->y, &state->z, &state->r, &state->u, &state->v};
    for (int a = 0; a < 6; a++)
        *axes[a] = (s.info.flags & (JOYFLAG_X << a))
                       ? AxisPosition(values[a], s.info.ranges[a].min, s.info.ranges[a].max)
                       : 0;
    // The angle comes in hundredths of a degree, with 0xFFFF for centred, and a full turn is
    // scaled to about 256: 9000, a quarter turn, gives 64.
    state->hat[0] =
        (s.info.flags & JOYFLAG_HAT0) && (pos.pov & 0xFFFF) != 0xFFFF ? pos.pov * 256 / 35900 : 255;
    state->hat[1] = state->hat[2] = state->hat[3] = 255;
    if (!JoyChPro) {
        state->buttons = pos.buttons;
        state->lastButton = pos.buttonNumber;
    } else {
        // This stick reports the number of its pressed button rather than a mask.
        uint32_t n = pos.buttonNumber;
        // Number 3 becomes the mask 4. The range check also keeps the shift within 32 bits when no
        // button, or a higher one, is reported.
        state->buttons = n >= 1 && n <= 32 ? 1u << (n - 1) : 0;
        state->lastButton = n;
    }
}

// Relies on ddio_ReadJoystick having cleared the state, since buttons are only added to the mask
// here.
void ReadDirectInput(const JoystickSlot &s, JoystickState *state) {
    InputDevice *d = ddio_FfDevice(int(s.id));
    PlatJoyState js;
    int32_t r = d ? d->GetState(&js) : PR_FAIL;
    // An unacquired device is acquired and read again, up to four times. Any other error ends the
    // attempts at once and yields the neutral state.
    for (int tries = 0; d && r == PR_NOTACQUIRED && tries < 4; tries++) {
        ddio_FfAcquire(int(s.id));
        r = d->GetState(&js);
    }
    if (r < 0) {
        NeutralState(state);
        return;
    }
    const int32_t values[6] = {js.x, js.y, js.z, js.rz, js.slider[0], js.slider[1]};
    int32_t *axes[6] = {&state->x, &state->y, &state->z, &state->r, &state->u, &state->v};
    for (int a = 0; a < 6; a++)
        *axes[a] = (s.info.flags & (JOYFLAG_X << a))
                       ? AxisPosition(values[a], s.info.ranges[a].min, s.info.ranges[a].max)
                       : 0;
    // Angles are cut down to steps of 45 degrees worth 32 each: 9000 gives 64, and 8999 still
    // gives 32.
    for (int h = 0; h < 4; h++)
        state->hat[h] = (s.info.flags & (JOYFLAG_HAT0 << h)) && (js.pov[h] & 0xFFFF) != 0xFFFF
                            ? (js.pov[h] / 4500) * 32
                            : 255;
    // DirectInput marks a pressed button by the high bit of its byte. With several pressed,
    // lastButton ends as the highest, counted from 0.
    for (uint32_t b = 0; b < s.info.buttonCount && b < 32; b++)
        if (js.buttons[b] & 0x80) {
            state->buttons |= 1u << b;
            state->lastButton = b;
        }
}

} // namespace

// The force-feedback layer is started for either source, so its devices are there even when the
// sticks are read through the Windows calls.
bool ddio_StartJoysticks(bool win32) {
    ddio_FfInit();
    ddio_FfPrepare();
    SlotCount = MAX_JOYSTICKS;
    Slots = static_cast<JoystickSlot *>(mem_malloc(sizeof(JoystickSlot) * MAX_JOYSTICKS));
    for (int i = 0; i < SlotCount; i++)
        Slots[i] = JoystickSlot{};
    // Without win32 but with no device found, the Windows calls are used after all.
    if (!win32 && ddio_FfDeviceCount() > 0) {
        JoySource = SOURCE_DIRECTINPUT;
        for (int i = 0; i < ddio_FfDeviceCount(); i++)
            AddDIJoystick(i);
    } else {
        JoySource = SOURCE_WIN32;
        AddWin32Joystick(0);
        if (!JoyChPro) AddWin32Joystick(1);
    }
    Started = true;
    return true;
}

// The force-feedback layer is shut down even if no joysticks were started. That releases the
// DirectInput devices, so only Windows sticks are left to release here.
void ddio_StopJoysticks() {
    ddio_FfShutdown();
    if (!Started) return;
    if (JoySource == SOURCE_WIN32)
        for (int i = 0; i < SlotCount; i++)
            if (Slots[i].inUse) {
                plat_JoyRelease(int(Slots[i].id));
                Slots[i].inUse = false;
            }
    mem_free(Slots);
    Slots = nullptr;
    SlotCount = 0;
    JoySource = SOURCE_NONE;
    Started = false;
}

bool ddio_JoystickPresent(int slot) {
    return Started && slot >= 0 && slot < SlotCount && Slots[slot].inUse;
}

// Leaves *info untouched for an absent slot, so the caller should fill it or check
// ddio_JoystickPresent first.
void ddio_JoystickInfo(int slot, JoystickInfo *info) {
    if (ddio_JoystickPresent(slot)) *info = Slots[slot].info;
}

void ddio_ReadJoystick(int slot, JoystickState *state) {
    *state = JoystickState{};
    if (!ddio_JoystickPresent(slot)) return;
    if (JoySource == SOURCE_DIRECTINPUT)
        ReadDirectInput(Slots[slot], state);
    else
        ReadWin32(Slots[slot], state);
}

// Moves the axes to an unsigned 16-bit scale: -128 gives 0, 0 gives 32768 and 127 gives 65280. An
// axis the stick lacks therefore reads as centred.
void ddio_ReadJoystickScaled(int slot, JoystickState *state) {
    ddio_ReadJoystick(slot, state);
    for (int32_t *v : {&state->x, &state->y, &state->z, &state->r, &state->u, &state->v})
        *v = (*v + 128) * 256;
}

// The name buffer must have room for 128 bytes.
bool ddio_JoystickOemName(int id, char *name, const char *keyName) {
    return plat_JoyOemName(id, keyName, name, 128);
}

// Refreshes the DirectInput devices for the reads that follow; Windows sticks are queried at the
// read itself and need nothing here.
void ddio_PollJoysticks() {
    if (!Started || JoySource != SOURCE_DIRECTINPUT || SlotCount == 0) return;
    for (int i = 0; i < SlotCount; i++) {
        if (!Slots[i].inUse) continue;
        InputDevice *d = ddio_FfDevice(int(Slots[i].id));
        if (!d) continue;
        int32_t r = d->Poll();
        // A lost device is acquired and polled again at most twice, then left until the next call,
        // so a missing stick cannot hold up the frame for long.
        for (int tries = 0; r == PR_INPUTLOST && tries < 2; tries++) {
            ddio_FfAcquire(int(Slots[i].id));
            r = d->Poll();
        }
    }
}
