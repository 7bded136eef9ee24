/*
 * Simulates a joystick whose answers are set in advance through public fields and whose calls
 * leave counts and records behind. Creating an effect makes two objects: a record, which the
 * device owns until its destructor, and a handle, which writes into that record and deletes itself
 * on release. The failure counters live on the device, so its effects share them. Handles keep
 * plain pointers to both, so the device must outlive them.
 */
#include "platform/ffbdevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The struct assignment brings the caller's pointers along, so each non-null one is then
// redirected to storage inside the record. Without that, the record would refer to memory the
// caller may already have reused. A null pointer stays null, and the older bytes in the record
// remain.
void CopyParams(FakeEffectRecord *rec, const PlatEffectParams &params) {
    rec->params = params;
    if (params.envelope) {
        rec->envelope = *params.envelope;
        rec->params.envelope = &rec->envelope;
    }
    if (params.typeParams) {
        std::memcpy(rec->typeParams, params.typeParams, std::min<size_t>(params.typeSpecificSize, 24));
        rec->params.typeParams = rec->typeParams;
    }
}

class FakeEffect final : public PlatEffect {
  public:
    FakeEffect(FakeFfDevice *device, FakeEffectRecord *record) : Device(device), Record(record) {}
    int32_t Start(uint32_t iterations, uint32_t) override {
        // A failed start uses up one failure and records nothing: with startFailures at 2, the
        // third start is the first to count.
        if (Device->startFailures > 0) {
            Device->startFailures--;
            return PR_NOTACQUIRED;
        }
        Record->starts++;
        Record->lastStartIterations = iterations;
        return PR_OK;
    }
    int32_t SetParameters(const PlatEffectParams &params, uint32_t flags) override {
        Record->setFlags.push_back(flags);
        CopyParams(Record, params);
        return PR_OK;
    }
    int32_t Unload() override {
        Record->unloaded = true;
        return PR_OK;
    }
    void Release() override {
        Record->released = true;
        // Only the handle goes; the record stays readable through the device's effects list.
        delete this;
    }

  private:
    FakeFfDevice *Device;
    FakeEffectRecord *Record;
};

} // namespace

FakeFfDevice::FakeFfDevice() {
    for (uint32_t &p : state.pov)
        p = 0xFFFFFFFF;
}

FakeFfDevice::~FakeFfDevice() {
    for (FakeEffectRecord *r : effects)
        delete r;
}

// The test owns the device; the layer's release is only counted.
void FakeFfDevice::Release() {
    releases++;
}

int32_t FakeFfDevice::SetCooperativeLevel(uint32_t) {
    return cooperationResult;
}

int32_t FakeFfDevice::Acquire() {
    acquires++;
    return acquireResult;
}

int32_t FakeFfDevice::Unacquire() {
    unacquires++;
    return PR_OK;
}

int32_t FakeFfDevice::GetCapabilities(PlatDeviceCaps *caps) {
    caps->flags = 0x1 | (forceFeedback ? PLAT_DEVCAPS_FORCEFEEDBACK : 0);
    // Counts the set bits, so a mask of 0x3F reports 6 axes.
    caps->axes = __builtin_popcount(axisOffsets);
    caps->buttons = numButtons;
    caps->povs = numPovs;
    return PR_OK;
}

bool FakeFfDevice::ProductName(char *out, int size) {
    if (!name) return false;
    std::snprintf(out, size_t(size), "%s", name);
    return true;
}

bool FakeFfDevice::HasObject(int offset) {
    // Ranges are tested from the highest offset down, buttons, then hats, then axes, so each test
    // can assume the offset lies below the previous range.
    if (offset >= PLAT_JOFS_BUTTON0) return offset - PLAT_JOFS_BUTTON0 < numButtons;
    if (offset >= PLAT_JOFS_POV0) return (offset - PLAT_JOFS_POV0) / 4 < numPovs;
    // With the mask 0x3F, offset 20 tests bit 5 and exists, 24 tests bit 6 and does not, and 22
    // fails as no multiple of 4.
    return offset >= 0 && offset % 4 == 0 && (axisOffsets >> (offset / 4) & 1);
}

bool FakeFfDevice::GetRange(int offset, int32_t *min, int32_t *max) {
    if (offset >= PLAT_JOFS_POV0 || !HasObject(offset)) return false;
    *min = rangeMin;
    *max = rangeMax;
    return true;
}

int32_t FakeFfDevice::GetState(PlatJoyState *out) {
    reads++;
    // The read is counted even when it fails, and the caller's state is then left untouched.
    if (notAcquiredReads > 0) {
        notAcquiredReads--;
        return PR_NOTACQUIRED;
    }
    *out = state;
    return PR_OK;
}

int32_t FakeFfDevice::Poll() {
    polls++;
    if (lostPolls > 0) {
        lostPolls--;
        return PR_INPUTLOST;
    }
    return PR_OK;
}

int32_t FakeFfDevice::SendForceFeedbackCommand(uint32_t command) {
    commands.push_back(command);
    return PR_OK;
}

int32_t FakeFfDevice::SetProperty(uint32_t property, uint32_t value) {
    if (property == PLAT_PROP_FFGAIN)
        gain = value;
    else if (property == PLAT_PROP_AUTOCENTER) {
        autoCenter = value;
        autoCenterSets++;
    } else
        return PR_INVALIDARG;
    return PR_OK;
}

int32_t FakeFfDevice::GetProperty(uint32_t property, uint32_t *value) {
    if (property != PLAT_PROP_AUTOCENTER) return PR_INVALIDARG;
    *value = autoCenter;
    return PR_OK;
}

int32_t FakeFfDevice::CreateEffect(int type, const PlatEffectParams &params, PlatEffect **effect) {
    // A forced failure adds no record and leaves the output pointer unwritten.
    if (createEffectResult != PR_OK) return createEffectResult;
    FakeEffectRecord *rec = new FakeEffectRecord;
    rec->type = type;
    CopyParams(rec, params);
    effects.push_back(rec);
    *effect = new FakeEffect(this, rec);
    return PR_OK;
}
