/*
 * Keeps one table of joystick devices and one of effects, and turns the indexes callers hold into
 * calls on the platform objects behind them. ddio_FfInit empties the device table;
 * ddio_FfEnumerate fills it and asks the devices whether they can push back, which sets their bits
 * in a shared mask. Gain, auto-centring, pausing and effect creation pass over a device whose bit
 * is clear, while acquisition and cooperation go by the table alone. The optional effect library
 * is loaded by init and is the last thing shutdown lets go.
 */
#include "core/ddio/forcefeedback.h"

#include <cmath>
#include <cstring>

#include "core/ddio/input.h"
#include "core/modules/module.h"

namespace {

InputDevice *Devices[FF_MAX_DEVICES];
int DeviceCount = 0;
// Nonzero for a wheel, whose effects are created with one axis instead of two.
uint8_t Wheel[FF_MAX_DEVICES];
// Bit i is set once Devices[i] has reported force feedback. ForceDevice tests it, so a device gets
// no force commands before ddio_FfQueryDevice has run on it.
uint32_t FfMask = 0;
// Both are set by ddio_FfPrepare when some device can push back, and cleared by init and shutdown.
uint8_t Available = 0, Enabled = 0;
// Taken from the input core by ddio_FfInit, so DirectInput must exist before that call or
// enumeration finds nothing.
bool HaveInterface = false;

// One created effect. For a described effect, params points into this same entry, at typeParams
// and, when used, at envelope. A filled entry must therefore stay where it is: a copy would still
// point at the buffers of the original.
struct EffectEntry {
    PlatEffect *effect;
    bool described; // effects from a project keep no description
    int type;
    PlatEffectParams params;
    PlatEnvelope envelope;
    uint8_t typeParams[24];
};
EffectEntry Effects[FF_MAX_EFFECTS];
// Also the next free index. Entries are appended and released only all together, so an index
// handed out stays good until ddio_FfClearEffects or shutdown.
int EffectCount = 0;

// The effect library. Its project files and effects are its own; where it is absent (always, on this
// system) the project operations do nothing.
struct EffectLibrary {
    void *module;
    void *(*loadProject)(const char *path, InputDevice *device);
    void (*releaseProject)(void *project);
    PlatEffect **(*createEffects)(void *project, const char *name, void *reserved);
} Library;

bool Failed(int32_t r) {
    return r < 0;
}

InputDevice *Entry(int index) {
    return index >= 0 && index < FF_MAX_DEVICES ? Devices[index] : nullptr;
}

// A single device that can push back, or null.
InputDevice *ForceDevice(int index) {
    InputDevice *d = Entry(index);
    // The shift binds tighter than the &, so this tests one bit: with a mask of 0x5, indexes 0 and
    // 2 pass and 1 does not.
    return d && (FfMask >> index & 1) ? d : nullptr;
}

// How many of the 24 parameter bytes a type uses. This leans on the order of ForceEffectType:
// FORCE_CUSTOM to FORCE_SAWTOOTH_DOWN take 16 bytes, FORCE_SPRING and later take 24. A new type
// must go in the right range.
uint32_t TypeSpecificSize(int type) {
    if (type == FORCE_CONSTANT) return 4;
    if (type == FORCE_RAMP) return 8;
    return type <= FORCE_SAWTOOTH_DOWN ? 16 : 24;
}

// Clearing each entry also clears its pointer, so a second call releases nothing twice.
void ReleaseEffects() {
    for (int i = 0; i < FF_MAX_EFFECTS; i++) {
        if (Effects[i].effect) Effects[i].effect->Release();
        Effects[i] = EffectEntry{};
    }
    EffectCount = 0;
}

// Enumeration callback. A device that cannot be created is skipped and the next one asked for; a
// full table or a refused cooperative level answers false.
bool EnumerateOne(const PlatDeviceOffer &offer, void *) {
    if (DeviceCount >= FF_MAX_DEVICES) return false;
    Wheel[DeviceCount] = offer.subtype == PLAT_SUBTYPE_WHEEL;
    InputDevice *device = plat_CreateDevice(offer);
    if (!device) return true;
    if (Failed(device->SetCooperativeLevel(PLAT_COOP_EXCLUSIVE_BACKGROUND))) {
        // The refused device never enters the table, so shutdown would not find it and its
        // reference has to be dropped here.
        device->Unacquire();
        device->Release();
        return false;
    }
    Devices[DeviceCount++] = device;
    return DeviceCount < FF_MAX_DEVICES;
}

// Returns how many devices f succeeded on: 0 or 1 for a single index, up to 16 for all. Empty
// slots and bad indexes count as 0.
template <typename F> int ForEachOrOne(int index, F f) {
    if (index == FF_ALL_DEVICES || index == 19) {
        int n = 0;
        for (int i = 0; i < FF_MAX_DEVICES; i++)
            if (Devices[i] && f(Devices[i])) n++;
        return n;
    }
    if (index < 0 || index >= FF_MAX_DEVICES || !HaveInterface || !Devices[index]) return 0;
    return f(Devices[index]) ? 1 : 0;
}

// A device without force feedback is passed over silently, alone or among all.
void CommandForce(int index, uint32_t command) {
    if (index == FF_ALL_DEVICES) {
        for (int i = 0; i < FF_MAX_DEVICES; i++)
            if (InputDevice *d = ForceDevice(i)) d->SendForceFeedbackCommand(command);
    } else if (InputDevice *d = ForceDevice(index)) {
        d->SendForceFeedbackCommand(command);
    }
}

} // namespace

void *ddio_FfWindow() {
    return ddio_InputWindow();
}
InputDevice *ddio_FfDevice(int index) {
    return Entry(index);
}
int ddio_FfDeviceCount() {
    return DeviceCount;
}
bool ddio_FfIsWheel(int index) {
    return index >= 0 && index < FF_MAX_DEVICES && Wheel[index];
}
uint32_t ddio_FfMask() {
    return FfMask;
}
int ddio_FfEffectCount() {
    return EffectCount;
}

// Pointers are overwritten here without being released, so the table must be new or already shut
// down.
void ddio_FfInit() {
    ddio_FfLoadLibrary();
    FfMask = 0;
    for (InputDevice *&d : Devices)
        d = nullptr;
    DeviceCount = 0;
    HaveInterface = ddio_HasDirectInput();
    Available = Enabled = 0;
}

// Has to run while DirectInput still exists, since it calls into the devices. Pointers are nulled
// as they are released, which makes a repeated call harmless to them.
void ddio_FfShutdown() {
    // Effects belong to their devices: they go first.
    ReleaseEffects();
    if (HaveInterface) {
        for (InputDevice *&d : Devices) {
            if (d) {
                d->Unacquire();
                d->Release();
            }
            d = nullptr;
        }
    }
    HaveInterface = false;
    FfMask = 0;
    DeviceCount = 0;
    Available = Enabled = 0;
    ddio_FfUnloadLibrary();
}

// The devices are enumerated only while the table is empty; a later call just acquires the known
// ones again and returns their count.
int ddio_FfEnumerate() {
    if (!HaveInterface) return 0;
    if (DeviceCount == 0) {
        plat_EnumJoystickDevices(EnumerateOne, nullptr);
        for (int i = 0; i < DeviceCount; i++)
            ddio_FfQueryDevice(i);
    }
    if (DeviceCount > 0) ddio_FfAcquire(FF_ALL_DEVICES);
    return DeviceCount;
}

// Returns the force-feedback mask. When it is 0 there may still be joysticks, but none that push
// back, and Available and Enabled keep their values.
uint32_t ddio_FfPrepare() {
    if (DeviceCount == 0) ddio_FfEnumerate();
    if (!FfMask) return 0;
    CommandForce(FF_ALL_DEVICES, PLAT_FFCMD_RESET);
    Available = Enabled = 1;
    return FfMask;
}

// True means that the capabilities could be read, not that the device has force feedback; that
// answer is in FfMask. A bit is only added here, never removed.
bool ddio_FfQueryDevice(int index) {
    InputDevice *d = Entry(index);
    if (!HaveInterface || !d || DeviceCount == 0) return false;
    d->Acquire();
    PlatDeviceCaps caps{};
    if (Failed(d->GetCapabilities(&caps))) return false;
    if (caps.flags & PLAT_DEVCAPS_FORCEFEEDBACK) FfMask |= 1u << index;
    return true;
}

// For all devices the single results are ignored and the answer is true, even with an empty table.
bool ddio_FfSetCooperation(int index, uint32_t level) {
    if (index == FF_ALL_DEVICES) {
        for (InputDevice *d : Devices)
            if (d) d->SetCooperativeLevel(level);
        return true;
    }
    InputDevice *d = Entry(index);
    return d && !Failed(d->SetCooperativeLevel(level));
}

int ddio_FfAcquire(int index) {
    return ForEachOrOne(index, [](InputDevice *d) { return ddio_FfResultOk(d->Acquire()); });
}

int ddio_FfUnacquire(int index) {
    return ForEachOrOne(index, [](InputDevice *d) { return ddio_FfResultOk(d->Unacquire()); });
}

// Wider than Failed: PR_ACCESSDENIED passes too, so the counts from ddio_FfAcquire include a
// device that gave that answer.
bool ddio_FfResultOk(int32_t result) {
    return result == PR_OK || result == PR_FALSE || result == PR_ACCESSDENIED;
}

// Either pointer may be null. Enabled is reported only together with available.
void ddio_ForceQuery(bool *available, bool *enabled) {
    if (available) *available = Available != 0;
    if (enabled) *enabled = Available && Enabled;
}

// DirectInput does not let auto-centring be changed on an acquired device, so it is let go first
// and acquired again afterwards.
void ddio_FfSetAutoCenter(int index, bool on) {
    InputDevice *d = ForceDevice(index);
    if (!d) return;
    d->Unacquire();
    d->SetProperty(PLAT_PROP_AUTOCENTER, on ? 1 : 0);
    d->Acquire();
}

// False also covers a device without force feedback and a failed read.
bool ddio_FfGetAutoCenter(int index) {
    InputDevice *d = ForceDevice(index);
    if (!d) return false;
    uint32_t value = 0;
    d->Unacquire();
    int32_t r = d->GetProperty(PLAT_PROP_AUTOCENTER, &value);
    d->Acquire();
    return !Failed(r) && value != 0;
}

// Reads the setting and writes the same value back; the result tells whether the device took the
// write. A failed read counts as off, so off is then what gets written.
bool ddio_ForceAutoCenter(int index) {
    InputDevice *d = ForceDevice(index);
    if (!d) return false;
    bool on = ddio_FfGetAutoCenter(index);
    d->Unacquire();
    int32_t r = d->SetProperty(PLAT_PROP_AUTOCENTER, on ? 1 : 0);
    d->Acquire();
    return r == PR_OK || r == PR_FALSE;
}

// The device counts gain in ten-thousandths: 0.75 is sent as 7500. Zero, a negative gain or a NaN
// all fail the comparison and send 0.
void ddio_FfSetGain(int index, float gain) {
    if (InputDevice *d = ForceDevice(index))
        d->SetProperty(PLAT_PROP_FFGAIN, gain > 0 ? uint32_t(std::trunc(gain * 10000)) : 0);
}

void ddio_FfPause(int index) {
    CommandForce(index, PLAT_FFCMD_PAUSE);
}
void ddio_FfContinue(int index) {
    CommandForce(index, PLAT_FFCMD_CONTINUE);
}

// Returns the effect's index, or -1 for a full table, a device that cannot push back, an unknown
// type or a refusal by the device. The axis count follows the wheel flag, not desc.axisCount.
int ddio_FfCreateEffect(int device, const ForceEffectDesc &desc) {
    InputDevice *d = ForceDevice(device);
    if (EffectCount >= FF_MAX_EFFECTS || !d || desc.type < 0 || desc.type > FORCE_FRICTION) return -1;
    // Built in place because params will hold pointers into the entry. EffectCount grows only on
    // success, so a failed attempt leaves the entry for the next one.
    EffectEntry &e = Effects[EffectCount];
    e = EffectEntry{};
    e.type = desc.type;
    PlatEffectParams &p = e.params;
    p.size = 52;
    p.flags = 0x22;
    p.duration = desc.duration;
    p.samplePeriod = desc.samplePeriod;
    p.gain = desc.gain;
    // Buttons are named by data offset: button 2 becomes PLAT_JOFS_BUTTON0 + 2, and -1 becomes all
    // ones for no trigger.
    p.triggerButton =
        desc.triggerButton == -1 ? 0xFFFFFFFF : uint32_t(PLAT_JOFS_BUTTON0 + desc.triggerButton);
    p.triggerRepeatInterval = desc.triggerRepeatInterval;
    p.axisCount = Wheel[device] ? 1 : 2;
    p.axes[0] = PLAT_JOFS_X;
    p.axes[1] = PLAT_JOFS_Y;
    p.direction[0] = desc.direction;
    p.direction[1] = 0;
    // Filled even when the description does not use it, because ddio_FfModifyEffect compares a new
    // envelope with these values.
    e.envelope = PlatEnvelope{20, desc.attackLevel, desc.attackTime, desc.fadeLevel, desc.fadeTime};
    p.envelope = (desc.flags & 1) ? &e.envelope : nullptr;
    p.typeSpecificSize = TypeSpecificSize(desc.type);
    std::memcpy(e.typeParams, desc.typeParams, sizeof e.typeParams);
    p.typeParams = e.typeParams;

    PlatEffect *effect = nullptr;
    if (Failed(d->CreateEffect(desc.type, p, &effect)) || !effect) {
        e = EffectEntry{};
        return -1;
    }
    // Downloaded again when it is started.
    effect->Unload();
    e.effect = effect;
    e.described = true;
    return EffectCount++;
}

// Only the first effect made is kept. Its entry stays undescribed, so it can be played but
// ddio_FfModifyEffect leaves it alone.
int ddio_FfCreateNamedEffect(void *project, const char *name) {
    if (!Library.module || !project || EffectCount >= FF_MAX_EFFECTS) return -1;
    PlatEffect **made = Library.createEffects(project, name, nullptr);
    if (!made || !made[0]) return -1;
    Effects[EffectCount] = EffectEntry{};
    Effects[EffectCount].effect = made[0];
    return EffectCount++;
}

// A start can fail because the device is no longer acquired, so all devices are acquired and the
// start is tried once more. The second result is not looked at.
void ddio_FfPlayEffect(int effect) {
    if (effect < 0 || effect >= FF_MAX_EFFECTS || !Effects[effect].effect) return;
    PlatEffect *e = Effects[effect].effect;
    if (Failed(e->Start(1, 0))) {
        ddio_FfAcquire(FF_ALL_DEVICES);
        e->Start(1, 0);
    }
}

// A null argument leaves its value alone. Only values that differ are stored and flagged: a gain
// of 5000 over a stored 10000 sends PLAT_EP_GAIN alone, and a call that changes nothing sends
// nothing.
void ddio_FfModifyEffect(int effect, const int32_t *direction, const uint32_t *duration, const uint32_t *gain,
                         const uint32_t *samplePeriod, const void *typeParams,
                         const ForceEnvelope *envelope) {
    // An effect from a project has no description of ours to change.
    if (effect < 0 || effect >= FF_MAX_EFFECTS || !Effects[effect].effect || !Effects[effect].described)
        return;
    EffectEntry &e = Effects[effect];
    PlatEffectParams &p = e.params;
    uint32_t flags = 0;
    if (direction && *direction != p.direction[0]) {
        p.direction[0] = *direction;
        flags |= PLAT_EP_DIRECTION;
    }
    if (duration && *duration != p.duration) {
        p.duration = *duration;
        flags |= PLAT_EP_DURATION;
    }
    if (gain && *gain != p.gain) {
        p.gain = *gain;
        flags |= PLAT_EP_GAIN;
    }
    if (samplePeriod && *samplePeriod != p.samplePeriod) {
        p.samplePeriod = *samplePeriod;
        flags |= PLAT_EP_SAMPLEPERIOD;
    }
    // Only the bytes the type uses are read, so for FORCE_CONSTANT the caller's block may be just
    // 4 bytes long.
    if (typeParams && std::memcmp(typeParams, e.typeParams, p.typeSpecificSize) != 0) {
        std::memcpy(e.typeParams, typeParams, p.typeSpecificSize);
        flags |= PLAT_EP_TYPESPECIFIC;
    }
    if (envelope &&
        (envelope->attackLevel != e.envelope.attackLevel || envelope->attackTime != e.envelope.attackTime ||
         envelope->fadeLevel != e.envelope.fadeLevel || envelope->fadeTime != e.envelope.fadeTime)) {
        e.envelope = PlatEnvelope{20, envelope->attackLevel, envelope->attackTime, envelope->fadeLevel,
                                  envelope->fadeTime};
        // This also switches the envelope on for an effect that was created without one.
        p.envelope = &e.envelope;
        flags |= PLAT_EP_ENVELOPE;
    }
    if (flags) e.effect->SetParameters(p, flags);
}

void ddio_FfClearEffects() {
    ReleaseEffects();
}

// Unloads first, so it can be called again. Unless all three functions are found the library is
// dropped, so a non-null Library.module means that every function pointer is set.
void ddio_FfLoadLibrary() {
    ddio_FfUnloadLibrary();
    // From the program's own directory by its whole path, or not at all: a bare name would be searched
    // for along the library path and in the working directory.
    DllHandle handle;
    if (!dll_OpenBesideProgram(&handle, "IForce2.dll")) {
        dll_TakeError();
        return;
    }
    Library.module = handle.module;
    Library.loadProject =
        reinterpret_cast<decltype(Library.loadProject)>(dll_LookupSymbol(&handle, "IFLoadProjectFile", 8));
    Library.releaseProject =
        reinterpret_cast<decltype(Library.releaseProject)>(dll_LookupSymbol(&handle, "IFReleaseProject", 4));
    Library.createEffects =
        reinterpret_cast<decltype(Library.createEffects)>(dll_LookupSymbol(&handle, "IFCreateEffects", 12));
    dll_TakeError();
    if (!Library.loadProject || !Library.releaseProject || !Library.createEffects) ddio_FfUnloadLibrary();
}

// With nothing loaded this only clears the struct. Clearing it also drops the function pointers,
// which would otherwise lead into an unloaded module.
void ddio_FfUnloadLibrary() {
    if (Library.module) {
        DllHandle handle{Library.module};
        dll_Close(&handle);
    }
    Library = EffectLibrary{};
}

void *ddio_FfLoadProject(const char *path, int device) {
    if (!Library.module || device < 0 || device >= FF_MAX_DEVICES) return nullptr;
    return Library.loadProject(path, Devices[device]);
}

// A project must be released while the library is still loaded; after that its pointer is ignored
// here.
void ddio_FfReleaseProject(void *project) {
    if (Library.module && project) Library.releaseProject(project);
}
