/*
 * Checks force feedback in two layers. The first tests attach fake devices, start the input
 * library and compare what it hands to the fakes with the description given, covering enumeration,
 * the shared effect table, changes, playback, acquiring and gain. Devices must be attached before
 * the start, because the start enumerates them, and a fake local to a test must outlive the
 * library's use of it, so such tests stop the input themselves. The last test needs no device: it
 * converts platform effect parameters straight into SDL haptic effects and checks scaling,
 * clamping and units.
 */
#include "input_fixture.h"

#include <cstring>

#include "core/ddio/forcefeedback.h"
#include "platform/ffbdevice.h"

namespace {

class ForceFeedback : public InputTest {
  protected:
    // As fixture members these outlive TearDown, which stops the input, so tests that use only
    // them need not stop it. Neither is a wheel by itself: the subtype given on attaching decides
    // that.
    FakeFfDevice stick, wheel;

    // Builds a valid description with no trigger button and, as the flags stay zero, no envelope.
    // The type data counts 1, 2, 3 and so on up to 24, so a copy of the wrong bytes shows in a
    // comparison.
    static ForceEffectDesc Desc(int type) {
        ForceEffectDesc d{};
        d.type = type;
        d.duration = 500000;
        d.gain = 8000;
        d.axisCount = 2;
        d.triggerButton = -1;
        d.direction = 9000;
        for (int i = 0; i < 24; i++)
            d.typeParams[i] = uint8_t(i + 1);
        return d;
    }
};

TEST_F(ForceFeedback, WithoutAForceDeviceNothingIsAvailable) {
    stick.forceFeedback = false;
    plat_AttachDevice(&stick, 0);
    Start();
    // The device is still counted as a device; it is only left out of the force mask.
    EXPECT_EQ(ddio_FfDeviceCount(), 1);
    EXPECT_EQ(ddio_FfPrepare(), 0u);
    // Both start as true, so the false results below must have been written by the query.
    bool available = true, enabled = true;
    ddio_ForceQuery(&available, &enabled);
    EXPECT_FALSE(available);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(ddio_FfCreateEffect(0, Desc(FORCE_CONSTANT)), -1);
    EXPECT_FALSE(ddio_ForceAutoCenter(0));
    ddio_FfPause(FF_ALL_DEVICES);
    EXPECT_TRUE(stick.commands.empty());
}

TEST_F(ForceFeedback, PrepareResetsEachForceDevice) {
    FakeFfDevice plain;
    plain.forceFeedback = false;
    plat_AttachDevice(&plain, 0);
    plat_AttachDevice(&stick, 0);
    Start();
    // The mask has one bit for each device index: the plain device is 0 and the stick is 1, which
    // gives 0x2. The reset has already been sent by the start.
    EXPECT_EQ(ddio_FfMask(), 0x2u);
    EXPECT_EQ(stick.commands, std::vector<uint32_t>{PLAT_FFCMD_RESET});
    EXPECT_TRUE(plain.commands.empty());
    bool available = false, enabled = false;
    // Either result may be left out by passing null.
    ddio_ForceQuery(&available, nullptr);
    ddio_ForceQuery(nullptr, &enabled);
    EXPECT_TRUE(available);
    EXPECT_TRUE(enabled);

    ddio_FfPause(FF_ALL_DEVICES);
    ddio_FfContinue(1);
    // Device 0 has no force feedback, so this adds no second continue to the stick's list.
    ddio_FfContinue(0);
    EXPECT_EQ(stick.commands,
              (std::vector<uint32_t>{PLAT_FFCMD_RESET, PLAT_FFCMD_PAUSE, PLAT_FFCMD_CONTINUE}));

    // Stopping releases the devices and forgets them.
    ddio_StopInput();
    EXPECT_EQ(stick.releases, 1);
    // A device without force feedback is held by the library as well and must be released too.
    EXPECT_EQ(plain.releases, 1);
    EXPECT_EQ(ddio_FfDeviceCount(), 0);
    ddio_ForceQuery(&available, &enabled);
    EXPECT_FALSE(available);
}

TEST_F(ForceFeedback, EnumerationStopsAtARefusedDeviceAndAtSixteen) {
    FakeFfDevice refusing, after;
    refusing.cooperationResult = PR_FAIL;
    plat_AttachDevice(&stick, 0);
    plat_AttachDevice(&refusing, 0);
    plat_AttachDevice(&after, 0);
    Start();
    EXPECT_EQ(ddio_FfDeviceCount(), 1);
    // The refused device had already been opened, so it is released, and the device behind it is
    // not tried although it would work.
    EXPECT_EQ(refusing.releases, 1);
    EXPECT_EQ(after.acquires, 0);
    ddio_StopInput();

    // Without this the three earlier fakes would still be attached ahead of the new ones, and the
    // refusing one would end the enumeration again.
    plat_DetachDevices();
    // One more than the limit: indices 0 to 15 are taken and the last fake is left untouched.
    FakeFfDevice many[17];
    for (FakeFfDevice &d : many)
        plat_AttachDevice(&d, 0);
    Start();
    EXPECT_EQ(ddio_FfDeviceCount(), 16);
    EXPECT_EQ(many[16].acquires, 0);
    ddio_StopInput(); // before the devices go
}

TEST_F(ForceFeedback, EffectsTakeTheDescriptionInTheDeviceForm) {
    plat_AttachDevice(&stick, 0);
    plat_AttachDevice(&wheel, PLAT_SUBTYPE_WHEEL);
    Start();
    ASSERT_EQ(ddio_FfMask(), 0x3u);

    ForceEffectDesc d = Desc(FORCE_SINE);
    d.triggerButton = 3;
    d.triggerRepeatInterval = 250;
    d.samplePeriod = 1000;
    EXPECT_EQ(ddio_FfCreateEffect(0, d), 0);
    // The second effect sets the flag along with the envelope values. The first was created with
    // flags of zero, and its envelope pointer stays null.
    d.flags = 1;
    d.attackLevel = 100;
    d.attackTime = 200;
    d.fadeLevel = 300;
    d.fadeTime = 400;
    d.triggerButton = -1;
    // Effect indices come from one table for all devices, so the wheel's first effect is number 1.
    EXPECT_EQ(ddio_FfCreateEffect(1, d), 1);

    ASSERT_EQ(stick.effects.size(), 1u);
    const FakeEffectRecord &s = *stick.effects[0];
    EXPECT_EQ(s.type, FORCE_SINE);
    EXPECT_EQ(s.params.size, 52u);
    EXPECT_EQ(s.params.flags, 0x22u);
    EXPECT_EQ(s.params.duration, 500000u);
    EXPECT_EQ(s.params.gain, 8000u);
    EXPECT_EQ(s.params.samplePeriod, 1000u);
    // Buttons are counted from 48, so button 3 becomes 51. No button, -1 in the description,
    // becomes 0xFFFFFFFF for the wheel below.
    EXPECT_EQ(s.params.triggerButton, 48u + 3);
    EXPECT_EQ(s.params.triggerRepeatInterval, 250u);
    EXPECT_EQ(s.params.axisCount, 2u);
    // The description has a single direction value, which goes to the first axis; the second stays
    // zero.
    EXPECT_EQ(s.params.direction[0], 9000);
    EXPECT_EQ(s.params.direction[1], 0);
    EXPECT_EQ(s.params.envelope, nullptr);
    EXPECT_EQ(s.params.typeSpecificSize, 16u);
    EXPECT_EQ(std::memcmp(s.typeParams, d.typeParams, 16), 0);
    EXPECT_TRUE(s.unloaded);

    ASSERT_EQ(wheel.effects.size(), 1u);
    const FakeEffectRecord &w = *wheel.effects[0];
    // The description asks for two axes, but a wheel is given one.
    EXPECT_EQ(w.params.axisCount, 1u);
    EXPECT_EQ(w.params.triggerButton, 0xFFFFFFFFu);
    ASSERT_NE(w.params.envelope, nullptr);
    EXPECT_EQ(w.envelope.size, 20u);
    EXPECT_EQ(w.envelope.attackLevel, 100u);
    EXPECT_EQ(w.envelope.fadeTime, 400u);

    // The size of the type data follows the type.
    const std::pair<int, uint32_t> sizes[] = {{FORCE_CONSTANT, 4}, {FORCE_RAMP, 8},
                                              {FORCE_CUSTOM, 16},  {FORCE_SAWTOOTH_DOWN, 16},
                                              {FORCE_SPRING, 24},  {FORCE_FRICTION, 24}};
    for (auto [type, size] : sizes) {
        // The effect must exist before its record is read: after a refusal, back() would be the
        // record of the type before.
        ASSERT_GE(ddio_FfCreateEffect(0, Desc(type)), 0);
        EXPECT_EQ(stick.effects.back()->params.typeSpecificSize, size) << type;
    }
}

TEST_F(ForceFeedback, ThirtyFirstEffectIsRefused) {
    plat_AttachDevice(&stick, 0);
    Start();
    // Refusals take no entry.
    EXPECT_EQ(ddio_FfCreateEffect(0, Desc(12)), -1);
    EXPECT_EQ(ddio_FfCreateEffect(0, Desc(-1)), -1);
    // Only device 0 is attached, so 1 is an empty place, while 16 lies past the last device index,
    // 15.
    EXPECT_EQ(ddio_FfCreateEffect(1, Desc(FORCE_CONSTANT)), -1);
    EXPECT_EQ(ddio_FfCreateEffect(16, Desc(FORCE_CONSTANT)), -1);
    // Here the request is valid and the device itself fails. That must not use up an entry either,
    // as the loop below expects its first index to be 0.
    stick.createEffectResult = PR_FAIL;
    EXPECT_EQ(ddio_FfCreateEffect(0, Desc(FORCE_CONSTANT)), -1);
    stick.createEffectResult = PR_OK;

    for (int i = 0; i < FF_MAX_EFFECTS; i++)
        EXPECT_EQ(ddio_FfCreateEffect(0, Desc(FORCE_CONSTANT)), i);
    EXPECT_EQ(ddio_FfCreateEffect(0, Desc(FORCE_CONSTANT)), -1);
    EXPECT_EQ(ddio_FfEffectCount(), 30);

    // No effect library here: projects come to nothing.
    EXPECT_EQ(ddio_FfLoadProject("H3Force.ifr", 0), nullptr);
    EXPECT_EQ(ddio_FfLoadProject("H3Force.ifr", 16), nullptr);
    // A non-null project pointer is passed, so the refusal does not come from a null argument.
    int project = 0;
    EXPECT_EQ(ddio_FfCreateNamedEffect(&project, "Blast"), -1);
    ddio_FfReleaseProject(&project);

    // Clearing releases them and starts the table over.
    ddio_FfClearEffects();
    // The fake keeps the records of released effects, so they can still be examined here.
    for (const FakeEffectRecord *r : stick.effects)
        EXPECT_TRUE(r->released);
    EXPECT_EQ(ddio_FfCreateEffect(0, Desc(FORCE_CONSTANT)), 0);
    ddio_StopInput();
    EXPECT_TRUE(stick.effects.back()->released);
}

TEST_F(ForceFeedback, ModifyHandsOnlyTheChangesToTheEffect) {
    plat_AttachDevice(&stick, 0);
    Start();
    ForceEffectDesc d = Desc(FORCE_RAMP);
    ASSERT_EQ(ddio_FfCreateEffect(0, d), 0);
    const FakeEffectRecord &rec = *stick.effects[0];

    int32_t direction = d.direction;
    uint32_t duration = d.duration, gain = d.gain, period = d.samplePeriod;
    ForceEnvelope envelope{d.attackLevel, d.attackTime, d.fadeLevel, d.fadeTime};
    // These are the values the effect was created with, so the device must not be called. The
    // all-zero envelope counts as unchanged too, although the effect has none.
    ddio_FfModifyEffect(0, &direction, &duration, &gain, &period, d.typeParams, &envelope);
    ddio_FfModifyEffect(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(rec.setFlags.empty());

    // Type data beyond the type's size does not count.
    uint8_t params[24];
    std::memcpy(params, d.typeParams, 24);
    // A ramp has 8 bytes of type data, so byte 10 is outside what is compared.
    params[10] = 99;
    ddio_FfModifyEffect(0, nullptr, nullptr, nullptr, nullptr, params, nullptr);
    EXPECT_TRUE(rec.setFlags.empty());

    int32_t newDirection = 18000;
    uint32_t newDuration = 1, newGain = 2, newPeriod = 3;
    params[0] = 42;
    ForceEnvelope newEnvelope{1, 2, 3, 5};
    // Each row changes one field and leaves the others null, so the flags handed to the device
    // must be that field's alone.
    struct Case {
        const int32_t *direction;
        const uint32_t *duration, *gain, *period;
        const void *params;
        const ForceEnvelope *envelope;
        uint32_t flags;
    };
    const Case cases[] = {
        {&newDirection, nullptr, nullptr, nullptr, nullptr, nullptr, PLAT_EP_DIRECTION},
        {nullptr, &newDuration, nullptr, nullptr, nullptr, nullptr, PLAT_EP_DURATION},
        {nullptr, nullptr, &newGain, nullptr, nullptr, nullptr, PLAT_EP_GAIN},
        {nullptr, nullptr, nullptr, &newPeriod, nullptr, nullptr, PLAT_EP_SAMPLEPERIOD},
        {nullptr, nullptr, nullptr, nullptr, params, nullptr, PLAT_EP_TYPESPECIFIC},
        {nullptr, nullptr, nullptr, nullptr, nullptr, &newEnvelope, PLAT_EP_ENVELOPE},
    };
    for (const Case &c : cases) {
        ddio_FfModifyEffect(0, c.direction, c.duration, c.gain, c.period, c.params, c.envelope);
        ASSERT_FALSE(rec.setFlags.empty());
        EXPECT_EQ(rec.setFlags.back(), c.flags);
        // Given again, the same value is no change.
        size_t calls = rec.setFlags.size();
        // The new value must have been remembered after the first call, or this would reach the
        // device again.
        ddio_FfModifyEffect(0, c.direction, c.duration, c.gain, c.period, c.params, c.envelope);
        EXPECT_EQ(rec.setFlags.size(), calls);
    }
    EXPECT_EQ(rec.params.direction[0], 18000);
    EXPECT_EQ(rec.params.duration, 1u);
    EXPECT_EQ(rec.params.gain, 2u);
    EXPECT_EQ(rec.params.samplePeriod, 3u);
    EXPECT_EQ(rec.typeParams[0], 42);
    // The effect was created without an envelope, so the change has to supply the pointer as well
    // as the values.
    ASSERT_NE(rec.params.envelope, nullptr);
    EXPECT_EQ(rec.envelope.fadeTime, 5u);

    // The effect now has direction 18000 and duration 1, so both differ, and they go out together
    // in one call with both flags.
    direction = 0;
    duration = 7;
    ddio_FfModifyEffect(0, &direction, &duration, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rec.setFlags.back(), PLAT_EP_DIRECTION | PLAT_EP_DURATION);
    // Effects that do not exist are left alone.
    ddio_FfModifyEffect(1, &direction, nullptr, nullptr, nullptr, nullptr, nullptr);
    ddio_FfModifyEffect(30, &direction, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ForceFeedback, PlayStartsOnceAndRetriesAfterAcquiring) {
    plat_AttachDevice(&stick, 0);
    Start();
    ASSERT_EQ(ddio_FfCreateEffect(0, Desc(FORCE_CONSTANT)), 0);
    const FakeEffectRecord &rec = *stick.effects[0];
    ddio_FfPlayEffect(0);
    EXPECT_EQ(rec.starts, 1);
    EXPECT_EQ(rec.lastStartIterations, 1u);

    // The start has already acquired the device, so only the difference is compared.
    int acquires = stick.acquires;
    stick.startFailures = 1;
    ddio_FfPlayEffect(0);
    EXPECT_EQ(rec.starts, 2);
    EXPECT_EQ(stick.acquires, acquires + 1);
    // With one failure the device is acquired again and the second attempt counts as a start. With
    // two, the retry fails as well and playing gives up, leaving the count at 2.
    stick.startFailures = 2;
    ddio_FfPlayEffect(0);
    EXPECT_EQ(rec.starts, 2);

    // Indices 1 and 29 are unused entries of the table; -1 and 30 lie outside it.
    for (int i : {-1, 1, 29, 30})
        ddio_FfPlayEffect(i);
    EXPECT_EQ(rec.starts, 2);
}

TEST_F(ForceFeedback, AcquiringAllCountsDevicesHeldElsewhere) {
    FakeFfDevice held, broken;
    held.acquireResult = PR_ACCESSDENIED;
    broken.acquireResult = PR_INVALIDARG;
    plat_AttachDevice(&stick, 0);
    plat_AttachDevice(&held, 0);
    plat_AttachDevice(&broken, 0);
    // A device that cannot be acquired does not end the enumeration, unlike one that refuses
    // cooperation, so all three have an index.
    Start();
    // The stick and the device held elsewhere count; the one with an invalid argument does not.
    EXPECT_EQ(ddio_FfAcquire(FF_ALL_DEVICES), 2);
    EXPECT_EQ(ddio_FfAcquire(19), 2);
    EXPECT_EQ(ddio_FfAcquire(1), 1);
    EXPECT_EQ(ddio_FfAcquire(2), 0);
    EXPECT_EQ(ddio_FfAcquire(3), 0);
    EXPECT_EQ(ddio_FfAcquire(17), 0);
    // Letting go does not depend on the acquire result, so the broken device is counted here.
    EXPECT_EQ(ddio_FfUnacquire(FF_ALL_DEVICES), 3);

    // Access denied passes as a good result, which is why a device held elsewhere is counted
    // above.
    const std::pair<int32_t, bool> results[] = {{PR_OK, true},           {PR_FALSE, true},
                                                {PR_ACCESSDENIED, true}, {PR_INVALIDARG, false},
                                                {PR_FAIL, false},        {PR_INPUTLOST, false}};
    for (auto [r, ok] : results)
        EXPECT_EQ(ddio_FfResultOk(r), ok) << std::hex << r;
    ddio_StopInput(); // before the devices go
}

TEST_F(ForceFeedback, GainAndAutoCentre) {
    plat_AttachDevice(&stick, 0);
    Start();
    ddio_FfSetGain(0, 0.5f);
    // A gain of 1.0 is 10000 for the device, so 0.5 becomes 5000.
    EXPECT_EQ(stick.gain, 5000u);
    ddio_FfSetGain(0, 1.0f);
    EXPECT_EQ(stick.gain, 10000u);

    ddio_FfSetAutoCenter(0, false);
    EXPECT_EQ(stick.autoCenter, 0u);
    EXPECT_FALSE(ddio_FfGetAutoCenter(0));
    ddio_FfSetAutoCenter(0, true);
    EXPECT_TRUE(ddio_FfGetAutoCenter(0));
    int sets = stick.autoCenterSets;
    // Auto-centring is already on, yet the call must still reach the device.
    EXPECT_TRUE(ddio_ForceAutoCenter(0));
    EXPECT_EQ(stick.autoCenterSets, sets + 1);
    EXPECT_EQ(stick.autoCenter, 1u);

    // Indices without a device do nothing.
    ddio_FfSetGain(16, 0.1f);
    ddio_FfSetAutoCenter(1, false);
    EXPECT_FALSE(ddio_FfGetAutoCenter(-1));
    EXPECT_EQ(stick.gain, 10000u);
}

} // namespace

namespace {

// The result only points at the data and the envelope, so both must outlive it. The cast is needed
// because the field is a pointer to non-const data. Six values are taken so that one helper serves
// constant, periodic and condition effects.
PlatEffectParams Params(const int32_t (&data)[6], uint32_t gain, PlatEnvelope *envelope = nullptr) {
    PlatEffectParams p{};
    p.duration = 500000;
    p.gain = gain;
    p.axisCount = 2;
    p.direction[0] = 9000;
    p.envelope = envelope;
    p.typeParams = const_cast<int32_t *>(data);
    return p;
}

TEST(HapticEffect, LevelsScaleToSixteenBitsAndClamp) {
    SDL_HapticEffect e;
    struct Case {
        int32_t magnitude;
        uint32_t gain;
        int16_t level;
    };
    // Magnitude and gain both have 10000 as full scale. Half of either gives 16383.5, cut to
    // 16383, and anything beyond full scale is held at 32767 or -32767, so the sign never wraps.
    const Case cases[] = {{10000, 10000, 32767},  {-10000, 10000, -32767}, {5000, 10000, 16383},
                          {10000, 5000, 16383},   {30000, 10000, 32767},   {10000, 60000, 32767},
                          {-30000, 20000, -32767}};
    for (const Case &c : cases) {
        const int32_t data[6] = {c.magnitude};
        ASSERT_TRUE(plat_HapticEffect(FORCE_CONSTANT, Params(data, c.gain), &e));
        EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
        EXPECT_EQ(e.constant.level, c.level) << c.magnitude << " " << c.gain;
    }
    // Durations come in microseconds and SDL takes milliseconds: 500000 becomes 500.
    EXPECT_EQ(e.constant.length, 500u);
    EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(e.constant.direction.dir[0], 9000);

    // Periodic: magnitude, offset, phase, period in microseconds; an endless effect stays endless.
    const int32_t wave[6] = {10000, -5000, 18000, 20000};
    // Attack level 10000 is already full scale, 65535, and fade level 20000 is clamped to the
    // same. The times of 100000 and 300000 microseconds become 100 and 300 milliseconds.
    PlatEnvelope env{20, 10000, 100000, 20000, 300000};
    PlatEffectParams p = Params(wave, 10000, &env);
    // Divided like other durations this would give 4294967 milliseconds, a long but finite effect,
    // so it has to be handled apart.
    p.duration = 0xFFFFFFFF;
    ASSERT_TRUE(plat_HapticEffect(FORCE_TRIANGLE, p, &e));
    EXPECT_EQ(e.type, SDL_HAPTIC_TRIANGLE);
    EXPECT_EQ(e.periodic.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(e.periodic.magnitude, 32767);
    EXPECT_EQ(e.periodic.offset, -16383);
    EXPECT_EQ(e.periodic.phase, 18000);
    EXPECT_EQ(e.periodic.period, 20);
    EXPECT_EQ(e.periodic.attack_length, 100);
    EXPECT_EQ(e.periodic.attack_level, 65535);
    EXPECT_EQ(e.periodic.fade_level, 65535);
    EXPECT_EQ(e.periodic.fade_length, 300);

    // Conditions on each of the effect's axes.
    const int32_t spring[6] = {0, 10000, -10000, 10000, 5000, 20000};
    // Coefficients keep their sign and scale to 32767, while saturations and the dead band scale
    // to 65535. The left saturation of 5000 gives 32767, and the dead band of 20000 is clamped.
    p = Params(spring, 10000);
    p.axisCount = 1;
    ASSERT_TRUE(plat_HapticEffect(FORCE_SPRING, p, &e));
    EXPECT_EQ(e.condition.right_coeff[0], 32767);
    EXPECT_EQ(e.condition.left_coeff[0], -32767);
    EXPECT_EQ(e.condition.right_sat[0], 65535);
    EXPECT_EQ(e.condition.left_sat[0], 32767);
    EXPECT_EQ(e.condition.deadband[0], 65535);
    // With an axis count of one, the second axis must stay zero.
    EXPECT_EQ(e.condition.right_sat[1], 0);

    const int32_t none[6] = {};
    // The effect table accepts a custom force, but there is no conversion of it to SDL, nor of a
    // square wave; the caller learns this from the false result.
    EXPECT_FALSE(plat_HapticEffect(FORCE_CUSTOM, Params(none, 10000), &e));
    EXPECT_FALSE(plat_HapticEffect(FORCE_SQUARE, Params(none, 10000), &e));
    EXPECT_FALSE(plat_HapticEffect(12, Params(none, 10000), &e));
}

} // namespace
