// A deterministic joystick with force feedback, for tests and machines without one: it answers the
// device calls from settable values and records every effect created, changed and started.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/input.h"

struct FakeEffectRecord {
    int type = -1;
    PlatEffectParams params{}; // as created; envelope and type data point into this record
    PlatEnvelope envelope{};
    uint8_t typeParams[24] = {};
    int starts = 0;
    uint32_t lastStartIterations = 0;
    std::vector<uint32_t> setFlags; // the flags of every parameter change, in order
    bool unloaded = false;
    bool released = false;
};

class FakeFfDevice final : public InputDevice {
  public:
    FakeFfDevice();
    ~FakeFfDevice() override;

    // Settings ------------------------------------------------------------------------------------
    bool forceFeedback = true;
    const char *name = "Fake Force Joystick";
    int numButtons = 8;
    int numPovs = 1;
    uint32_t axisOffsets = 0x3F; // bit i: the axis at offset 4 * i exists (X, Y, Z, Rx, Ry, Rz, sliders)
    int32_t rangeMin = 0, rangeMax = 65535;
    PlatJoyState state{};
    int32_t acquireResult = PR_OK;
    int32_t cooperationResult = PR_OK;
    int32_t createEffectResult = PR_OK;
    int startFailures = 0;    // so many starts fail before they succeed
    int notAcquiredReads = 0; // so many state reads answer "not acquired"
    int lostPolls = 0;        // so many polls answer "input lost"

    // Records -------------------------------------------------------------------------------------
    std::vector<FakeEffectRecord *> effects;
    std::vector<uint32_t> commands;
    int acquires = 0, unacquires = 0, releases = 0, polls = 0, reads = 0;
    uint32_t gain = 10000;
    uint32_t autoCenter = 1;
    int autoCenterSets = 0;

    void Release() override;
    int32_t SetCooperativeLevel(uint32_t level) override;
    int32_t Acquire() override;
    int32_t Unacquire() override;
    int32_t GetCapabilities(PlatDeviceCaps *caps) override;
    bool ProductName(char *name, int size) override;
    bool HasObject(int offset) override;
    bool GetRange(int offset, int32_t *min, int32_t *max) override;
    int32_t GetState(PlatJoyState *state) override;
    int32_t Poll() override;
    int32_t SendForceFeedbackCommand(uint32_t command) override;
    int32_t SetProperty(uint32_t property, uint32_t value) override;
    int32_t GetProperty(uint32_t property, uint32_t *value) override;
    int32_t CreateEffect(int type, const PlatEffectParams &params, PlatEffect **effect) override;
};
