// The low-level sound library on the fake device: slots, volumes and pans, 3D sounds on the 2D kinds, and
// the mixer and ring service run one pass at a time.
#include <gtest/gtest.h>

#include <cmath>

#include "core/errors/error.h"
#include "samples.h"

namespace {

TEST(SoundConversions, VolumeAndPanReachTheDeviceInItsUnits) {
    struct {
        float volume;
        int32_t decibels;
    } volumes[] = {{0.01f, -10000}, {0.005f, -10000}, {0.1f, -2000}, {1.0f, 0}, {0.5f, -602}};
    for (auto c : volumes)
        EXPECT_EQ(ds3d_VolumeToDecibels(c.volume), c.decibels) << c.volume;
    struct {
        float pan;
        int32_t device;
    } pans[] = {{0.5f, 500}, {-1.0f, -1000}, {2.0f, 1000}, {-3.0f, -1000}};
    for (auto c : pans)
        EXPECT_EQ(ds3d_PanToDevice(c.pan), c.device) << c.pan;
    struct {
        float volume, pan, left, right;
    } channels[] = {{0.8f, 0.5f, 0.4f, 0.8f},
                    {0.8f, -1.0f, 0.8f, 0.0f},
                    {1.5f, 0.0f, 1.0f, 1.0f},
                    {0.6f, -0.5f, 0.6f, 0.3f},
                    {0.6f, 1.0f, 0.0f, 0.6f}};
    for (auto c : channels) {
        float l, r;
        ds3d_ChannelVolumes(c.volume, c.pan, &l, &r);
        EXPECT_FLOAT_EQ(l, c.left) << c.volume << " " << c.pan;
        EXPECT_FLOAT_EQ(r, c.right) << c.volume << " " << c.pan;
    }
}

class Slots : public FakeSound {};

// With every slot busy, a newcomer takes the place of the lowest-valued one-shot below it, else of the
// first one equal to it; looping sounds are never dropped.
TEST_F(Slots, ANewcomerDropsTheLowestOneShotOrTheFirstEqualOne) {
    struct Case {
        const char *what;
        int kind;
        float busy[3];
        bool looping;
        float newcomer;
        int dropped; // slot, -1 refused
    } cases[] = {
        {"all looping", 0, {0.5f, 0.5f, 0.5f}, true, 1.0f, -1},
        {"all looping, device kind", 1, {0.5f, 0.5f, 0.5f}, true, 1.0f, -1},
        {"several equal", 0, {0.5f, 0.5f, 0.5f}, false, 0.5f, 0},
        {"several equal, device kind", 1, {0.7f, 0.5f, 0.5f}, false, 0.5f, 1},
        {"lowest below", 0, {0.5f, 0.2f, 0.3f}, false, 0.5f, 1},
        {"all louder", 1, {0.8f, 0.9f, 0.7f}, false, 0.5f, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Open(c.kind, 3));
        int sound = MakeSound(Tone(400, 1000), 0, 399);
        SoundPlayInfo busy[3], newcomer;
        int handles[3];
        for (int i = 0; i < 3; i++) {
            busy[i].priority = newcomer.priority = 2;
            handles[i] = ll.Start2dBuffer(&busy[i], sound, c.busy[i], 0, c.looping);
            ASSERT_GE(handles[i], 0);
            ASSERT_EQ(handles[i] & 0xFF, i);
        }
        int h = ll.Start2dBuffer(&newcomer, sound, c.newcomer, 0, false);
        if (c.dropped < 0) {
            EXPECT_EQ(h, -1);
            for (int i = 0; i < 3; i++)
                EXPECT_TRUE(ll.IsBufferPlaying(handles[i]));
        } else {
            ASSERT_GE(h, 0);
            EXPECT_EQ(h & 0xFF, c.dropped);
            EXPECT_FALSE(ll.IsBufferPlaying(handles[c.dropped]));
            EXPECT_TRUE(ll.IsBufferPlaying(h));
        }
        ll.Close();
        sound_ClearTables();
    }
    ll.Close();
}

TEST_F(Slots, HandlesOfAnotherSlotOrOutsideTheTableAreRefused) {
    ASSERT_TRUE(Open(1, 4));
    int sound = MakeSound(Tone(100, 1000));
    SoundPlayInfo info;
    int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, false);
    ASSERT_GE(h, 0);
    for (int bad : {-1, -256, h + 256, (h & ~0xFF) | 7, (h & ~0xFF) | 200}) {
        EXPECT_FALSE(ll.IsBufferPlaying(bad)) << bad;
        ll.HaltBuffer(bad, 1);
        ll.SetPanVolume(bad, 0.1f, 0, 22050);
    }
    EXPECT_TRUE(ll.IsBufferPlaying(h));
    EXPECT_EQ(SlotOfHandle(h).volume, 1.0f);
    EXPECT_EQ(ll.FindInstanceOf(sound), h);
    ll.Close();
}

// On the 2D kinds a 3D sound gets its volume from the distance and its pan from the listener's right.
TEST_F(Slots, A3dSoundOnA2dKindIsPlacedByDistanceAndDirection) {
    ASSERT_TRUE(Open(1, 4));
    int sound = MakeSound(Tone(100, 1000), 0, 0, 10, 110);
    Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 at{0, 0, 0};
    SoundPosition listener{&at, &orient, nullptr, 0};
    ll.PlaceListener(&listener);
    struct Case {
        Vector3 where;
        int started;
        float left, right;
    } cases[] = {
        {{0, 0, 110}, false, 0, 0},       // at the maximum distance
        {{0, 0, 200}, false, 0, 0},       // beyond it
        {{0, 0, 10}, true, 0.8f, 0.8f},   // at the minimum: full volume
        {{0, 0, 60}, true, 0.4f, 0.4f},   // half way: half volume
        {{10, 0, 0}, true, 0.0f, 0.8f},   // on the right
        {{0, 0, 0.05f}, true, 0.8f, 0.8f} // on the listener: straight ahead
    };
    for (const Case &c : cases) {
        SoundPlayInfo info;
        SoundPosition pos{&c.where, &orient, nullptr, 0};
        int h = ll.Start3dBuffer(&info, sound, &pos, 0.8f, false, 1.0f);
        EXPECT_EQ(h >= 0, c.started) << c.where.x << "," << c.where.z;
        if (h < 0) continue;
        EXPECT_NEAR(info.left_volume, c.left, 1e-5f);
        EXPECT_NEAR(info.right_volume, c.right, 1e-5f);
        ll.HaltBuffer(h, 1);
    }
    // The device hears it in its own units: full volume at the minimum distance is 0.
    SoundPlayInfo info;
    Vector3 near{0, 0, 10};
    SoundPosition pos{&near, &orient, nullptr, 0};
    int h = ll.Start3dBuffer(&info, sound, &pos, 1.0f, false, 1.0f);
    ASSERT_GE(h, 0);
    ASSERT_NE(SlotOfHandle(h).buffer, nullptr);
    EXPECT_EQ(SlotOfHandle(h).buffer->volume, 0);
    EXPECT_EQ(SlotOfHandle(h).buffer->pan, 0);
    ll.Close();
}

TEST_F(Slots, ChangingTheMixerReopensOnlyForAnotherKind) {
    ASSERT_TRUE(Open(1, 5));
    ASSERT_TRUE(ll.ChangeQuality(0));
    int sound = MakeSound(Tone(100, 1000));
    SoundPlayInfo info;
    int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, false);
    ASSERT_GE(h, 0);
    AudioDevice *device = ll.device;
    EXPECT_TRUE(ll.ChangeMixer(1));
    EXPECT_EQ(ll.device, device);
    EXPECT_TRUE(ll.IsBufferPlaying(h));

    EXPECT_TRUE(ll.ChangeMixer(3));
    EXPECT_EQ(ll.MixerKind(), 3);
    EXPECT_EQ(ll.slot_count, 5);
    EXPECT_EQ(ll.QualityLevel(), 0);
    EXPECT_FALSE(ll.IsBufferPlaying(h));
    h = ll.Start2dBuffer(&info, sound, 1.0f, 0, false);
    EXPECT_EQ(h & 0xFF, 0);
    EXPECT_EQ(h >> 8, 1); // the play counter starts again
    ll.Close();
}

// Pausing keeps a kind-0 slot's place; resuming continues from it.
TEST_F(Slots, APausedSoftwareSlotResumesInPlace) {
    ASSERT_TRUE(Open(0, 4));
    int sound = MakeSound(Tone(1000, 1000));
    SoundPlayInfo info;
    int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, false);
    ASSERT_GE(h, 0);
    Mix(300);
    EXPECT_EQ(info.position, 300);
    ll.PauseOne(h);
    std::vector<int16_t> quiet = Mix(300);
    EXPECT_EQ(info.position, 300);
    for (int16_t v : quiet)
        ASSERT_EQ(v, 0);
    ll.ResumeOne(h);
    std::vector<int16_t> out = Mix(100);
    EXPECT_EQ(info.position, 400);
    EXPECT_EQ(out[0], Tone(1000, 1000)[300]);
    ll.Close();
}

// The mixer -------------------------------------------------------------------------------------------

class Mixer : public FakeSound {};

TEST_F(Mixer, ALoopWrapsFromItsEndToItsStart) {
    ASSERT_TRUE(Open(0, 2));
    std::vector<int16_t> values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    int sound = MakeSound(values, 2, 5);
    SoundPlayInfo info;
    ASSERT_GE(ll.Start2dBuffer(&info, sound, 1.0f, 0, true), 0);
    std::vector<int16_t> out = Mix(12);
    const int16_t expected[12] = {1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(out[2 * i], expected[i]) << i;
    EXPECT_EQ(info.position, 4);
    ll.Close();
}

TEST_F(Mixer, SlotsAtFullScaleSaturateInsteadOfWrapping) {
    ASSERT_TRUE(Open(0, 2));
    int sound = MakeSound({32767, -32768, 32767, -32768, 20000});
    SoundPlayInfo a, b;
    ASSERT_GE(ll.Start2dBuffer(&a, sound, 1.0f, 0, false), 0);
    ASSERT_GE(ll.Start2dBuffer(&b, sound, 1.0f, 0, false), 0);
    std::vector<int16_t> out = Mix(5);
    const int16_t expected[5] = {32767, -32767, 32767, -32767, 32767};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(out[2 * i], expected[i]) << i;
        EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
    }
    ll.Close();
}

TEST_F(Mixer, MufflingFollowsItsFormulas) {
    std::vector<int16_t> v = {800, -400, 1200, 0, 4000, 100, -100, 50, 0};
    auto at = [&](int i) { return static_cast<int32_t>(v[i]); };
    struct Case {
        int muffle;
        std::vector<int32_t> expected;
    } cases[] = {
        {0, {800, -400, 1200, 0, 4000, 100, -100, 50}},
        {1,
         {at(0), (at(0) + at(2)) >> 1, at(2), (at(2) + at(4)) >> 1, at(4), (at(4) + at(6)) >> 1, at(6),
          (at(6) + at(8)) >> 1}},
        {2,
         {at(0), (3 * at(0) + at(4)) >> 2, (at(0) + at(4)) >> 1, (at(0) + 3 * at(4)) >> 2, at(4),
          (3 * at(4) + at(8)) >> 2, (at(4) + at(8)) >> 1, (at(4) + 3 * at(8)) >> 2}},
        {7,
         {at(0), (3 * at(0) + at(4)) >> 2, (at(0) + at(4)) >> 1, (at(0) + 3 * at(4)) >> 2, at(4),
          (3 * at(4) + at(8)) >> 2, (at(4) + at(8)) >> 1, (at(4) + 3 * at(8)) >> 2}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Open(0, 2));
        int sound = MakeSound(v);
        SoundPlayInfo info;
        info.muffle = static_cast<uint8_t>(c.muffle);
        ASSERT_GE(ll.Start2dBuffer(&info, sound, 1.0f, 0, false), 0);
        std::vector<int16_t> out = Mix(8);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(out[2 * i], c.expected[i]) << "muffle " << c.muffle << " at " << i;
        ll.Close();
        sound_ClearTables();
    }
    ll.Close();
}

// A stream is fed by its callback when its data run out; one without more data ends its slot.
TEST_F(Mixer, AStreamRefillsFromItsCallbackAndEndsWithoutData) {
    ASSERT_TRUE(Open(0, 2));
    static int16_t first[3] = {10, 20, 30};
    static int16_t second[2] = {40, 50};
    struct Feed {
        int calls = 0;
    } feed;
    SoundPlayInfo info;
    info.stream_format = SIF_16BIT_MONO;
    info.data = first;
    info.size = sizeof first;
    info.user_data = &feed;
    info.left_volume = info.right_volume = 1.0f;
    info.refill = [](void *user, uint32_t, int32_t *size) -> const void * {
        auto *f = static_cast<Feed *>(user);
        if (f->calls++ > 0) return nullptr;
        *size = sizeof second;
        return second;
    };
    int h = ll.StartStream(&info);
    ASSERT_GE(h, 0);
    std::vector<int16_t> out = Mix(8);
    const int16_t expected[8] = {10, 20, 30, 40, 50, 0, 0, 0};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[2 * i], expected[i]) << i;
    EXPECT_EQ(feed.calls, 2);
    EXPECT_FALSE(ll.IsBufferPlaying(h));
    ll.Close();
}

// The mixer thread's pass keeps the mix one block ahead of the play cursor and waits when overtaken.
TEST_F(Mixer, AnOvertakenCursorIsWaitedForAndTheMixResumesWithoutAGap) {
    ASSERT_TRUE(Open(0, 2));
    AudioBuffer *primary = ds3d_Mixer.primary;
    ASSERT_NE(primary, nullptr);
    const uint32_t S = ds3d_Mixer.size, B = ds3d_Mixer.block_bytes;
    EXPECT_EQ(B, 3528u);
    EXPECT_EQ(ds3d_Mixer.write_pos, 0); // the whole ring was mixed once
    // Start where the device says it may write.
    ds3d_Mixer.write_pos = -1;
    primary->play_cursor = 0;
    primary->write_cursor = 2048;
    ds3d_MixerPass();
    EXPECT_EQ(ds3d_Mixer.write_pos, static_cast<int32_t>(B));
    // The cursor moves on: the mix stays a block ahead of it.
    primary->play_cursor = 2000;
    primary->write_cursor = 4048;
    ds3d_MixerPass();
    EXPECT_EQ(ds3d_Mixer.write_pos, static_cast<int32_t>(2000 + B));
    // Overtaken: the cursor is past the write position; nothing is mixed and the last cursor is kept.
    int32_t w = ds3d_Mixer.write_pos;
    primary->play_cursor = w + 100;
    primary->write_cursor = w + 2148;
    ds3d_MixerPass();
    EXPECT_EQ(ds3d_Mixer.write_pos, w);
    EXPECT_EQ(ds3d_Mixer.last_play, 2000u);
    // Round the ring the cursor is behind the write position again: mixing goes on from where it stopped.
    uint32_t locks = static_cast<uint32_t>(primary->locks);
    primary->play_cursor = static_cast<uint32_t>(w - 1000);
    primary->write_cursor = static_cast<uint32_t>(w + 1048);
    ds3d_MixerPass();
    EXPECT_EQ(static_cast<uint32_t>(primary->locks), locks + 1);
    EXPECT_EQ(ds3d_Mixer.write_pos, static_cast<int32_t>((w - 1000 + B) % S));
    // A buffer that does not run (cursors equal) starts over at the device's write cursor.
    primary->play_cursor = primary->write_cursor = 100;
    ds3d_MixerPass();
    EXPECT_EQ(ds3d_Mixer.write_pos, -1);
}

// A block whose length is not whole frames, or a sample without data, is fatal at the next frame's end.
TEST_F(Mixer, ThreadErrorsAreFatalAtTheNextFrameEnd) {
    ASSERT_TRUE(Open(0, 2));
    EXPECT_EXIT(
        {
            ds3d_MixBlock(0, 6);
            ll.CloseFrame();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            int sound = MakeSound(Tone(100, 100));
            SoundPlayInfo info;
            ll.Start2dBuffer(&info, sound, 1.0f, 0, false);
            sound_DropWaveData(Sounds[sound].sample_index);
            Mix(10);
            if (ll.error_code != SOUND_ERR_NO_DATA) std::_Exit(3);
            if (!std::strstr(ll.error_text, "No data found for sound file: tone")) std::_Exit(4);
            ll.CloseFrame();
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(1), "");
    // Without an error the frame ends quietly and the text names the mixer.
    ll.CloseFrame();
    EXPECT_NE(std::strstr(ll.error_text, "mix:0"), nullptr);
    ll.Close();
}

// Rings -----------------------------------------------------------------------------------------------

class Rings : public FakeSound {
  protected:
    // Runs stream passes until the ring of the slot has been served once at the cursor given.
    void ServeAt(int handle, uint32_t cursor) {
        LowLevelSlot &s = SlotOfHandle(handle);
        ASSERT_NE(s.buffer, nullptr);
        s.buffer->play_cursor = cursor;
        for (uint8_t pass = 0; pass < 4; pass++)
            ds3d_StreamPass(pass);
    }
    std::vector<int16_t> Ring16(int handle) {
        LowLevelSlot &s = SlotOfHandle(handle);
        std::vector<int16_t> v(s.buffer->Size() / 2);
        std::memcpy(v.data(), s.buffer->data.data(), s.buffer->Size());
        return v;
    }
};

// A loop whose start is its end has no length: the sample plays once, then silence and the end, both in
// the software mixer's output and in a ring that the stream service fills.
TEST_F(Rings, ALoopOfNoLengthPlaysItsSampleOnceThenSilence) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(Open(kind, 2));
        std::vector<int16_t> tone = Tone(9, 1000);
        int sound = MakeSound(tone, 4, 4);
        SoundPlayInfo info;
        int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, true);
        ASSERT_GE(h, 0);
        std::vector<int16_t> heard;
        if (kind == 0) {
            std::vector<int16_t> out = Mix(40);
            for (size_t i = 0; i < out.size(); i += 2)
                heard.push_back(out[i]);
        } else {
            heard = Ring16(h);
        }
        ASSERT_GE(heard.size(), 40u);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(heard[i], tone[i]) << i;
        for (size_t i = 9; i < heard.size(); i++)
            ASSERT_EQ(heard[i], 0) << i;
        if (kind == 0)
            EXPECT_FALSE(ll.IsBufferPlaying(h));
        else
            EXPECT_EQ(SlotOfHandle(h).ring->ended, 1);
        ll.Close();
    }
}

TEST_F(Rings, ALoopingSampleFillsTheRingRoundItsLoop) {
    ASSERT_TRUE(Open(1, 2));
    std::vector<int16_t> values(1000);
    for (int i = 0; i < 1000; i++)
        values[i] = static_cast<int16_t>(i + 1);
    int sound = MakeSound(values, 100, 900);
    SoundPlayInfo info;
    int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, true);
    ASSERT_GE(h, 0);
    LowLevelSlot &s = SlotOfHandle(h);
    ASSERT_NE(s.ring, nullptr);
    EXPECT_EQ(s.buffer->Size(), 4096u);
    EXPECT_TRUE(s.buffer->playing);
    EXPECT_TRUE(s.buffer->looping);
    std::vector<int16_t> ring = Ring16(h);
    // 2,048 samples: 1..900, then 101..900 again, then 101 onwards.
    EXPECT_EQ(ring[0], 1);
    EXPECT_EQ(ring[899], 900);
    EXPECT_EQ(ring[900], 101);
    EXPECT_EQ(ring[1699], 900);
    EXPECT_EQ(ring[1700], 101);
    EXPECT_EQ(SoundFiles[Sounds[sound].sample_index].use_count, 1);
    // Past the half, the first half is refilled where the data went on.
    ServeAt(h, 2048);
    ring = Ring16(h);
    EXPECT_EQ(ring[0], 101 + 348);
    EXPECT_EQ(s.ring->ended, 0);
    ll.Close();
}

// A stream whose callback has no more data is padded with silence, plays its padded half out and then
// stops; the next frame frees its slot.
TEST_F(Rings, AnEndedStreamFinishesInSilenceAndFreesItsSlotAHalfLater) {
    ASSERT_TRUE(Open(1, 2));
    static int16_t data[1500];
    for (int i = 0; i < 1500; i++)
        data[i] = static_cast<int16_t>(i + 1);
    SoundPlayInfo info;
    info.stream_format = SIF_16BIT_MONO;
    info.data = data;
    info.size = sizeof data;
    info.ring_size = 4096;
    info.left_volume = info.right_volume = 1.0f;
    info.refill = [](void *, uint32_t, int32_t *) -> const void * { return nullptr; };
    int h = ll.StartStream(&info);
    ASSERT_GE(h, 0);
    LowLevelSlot &s = SlotOfHandle(h);
    std::vector<int16_t> ring = Ring16(h);
    EXPECT_EQ(ring[1499], 1500);
    EXPECT_EQ(ring[1500], 0);
    EXPECT_EQ(s.ring->ended, 1);
    ServeAt(h, 2100); // the padded half plays
    EXPECT_TRUE(s.ring->active);
    ll.OpenFrame();
    EXPECT_TRUE(ll.IsBufferPlaying(h));
    ServeAt(h, 10); // it has played out
    EXPECT_TRUE(s.ring->finished);
    EXPECT_FALSE(s.buffer->playing);
    ll.OpenFrame();
    EXPECT_FALSE(ll.IsBufferPlaying(h));
    EXPECT_EQ(s.ring, nullptr);
    ll.Close();
}

TEST_F(Rings, HaltingARingInEachMode) {
    ASSERT_TRUE(Open(1, 3));
    int sound = MakeSound(Tone(3000, 700), 100, 2900);
    SoundPlayInfo a, b, c;
    int h0 = ll.Start2dBuffer(&a, sound, 1.0f, 0, true);
    int h1 = ll.Start2dBuffer(&b, sound, 1.0f, 0, true);
    int h2 = ll.Start2dBuffer(&c, sound, 1.0f, 0, true);
    ASSERT_GE(h2, 0);
    EXPECT_EQ(SoundFiles[Sounds[sound].sample_index].use_count, 3);
    // Mode 0: the loop is let go, the ring plays to the sample's end.
    ll.HaltBuffer(h0, 0);
    EXPECT_EQ(SlotOfHandle(h0).status & SSF_LOOPING, 0);
    EXPECT_TRUE(ll.IsBufferPlaying(h0));
    // Mode 1: the stream thread stops the ring; the next status check frees the slot.
    ll.HaltBuffer(h1, 1);
    EXPECT_TRUE(ll.IsBufferPlaying(h1));
    ds3d_StreamPass(0);
    ll.OpenFrame();
    EXPECT_FALSE(ll.IsBufferPlaying(h1));
    // Mode 2, while the caller holds the library's lock twice over: the slot is free at once.
    {
        std::lock_guard<SoundLibraryLock> outer(ds3d_BufferLock);
        std::lock_guard<SoundLibraryLock> inner(ds3d_BufferLock);
        ll.HaltBuffer(h2, 2);
        EXPECT_FALSE(ll.IsBufferPlaying(h2));
    }
    EXPECT_EQ(SoundFiles[Sounds[sound].sample_index].use_count, 1);
    ll.Close();
}

// Loop points and counts come from files: whatever they say, the fills stay inside the sample and end.
TEST_F(Rings, DamagedLoopPointsStayInsideTheSample) {
    uint32_t seed = 20261227;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int round = 0; round < 60; round++) {
        ASSERT_TRUE(Open(round % 2 ? 1 : 0, 2));
        int count = 1 + next(50);
        int sound = MakeSound(Tone(count, 900), next(200) - 100, next(200) - 100);
        if (round % 3 == 0) Sounds[sound].loop_start = INT32_MIN + next(5);
        if (round % 5 == 0) Sounds[sound].loop_end = INT32_MAX - next(5);
        SoundPlayInfo info;
        info.position = next(3) ? 0 : next(100) - 20;
        int h = ll.Start2dBuffer(&info, sound, 1.0f, 0, true);
        ASSERT_GE(h, 0);
        if (round % 2 == 0) {
            Mix(500);
        } else {
            for (uint8_t pass = 0; pass < 8; pass++) {
                SlotOfHandle(h).buffer->play_cursor = pass % 2 ? 2100 : 10;
                ds3d_StreamPass(pass);
            }
        }
        ll.Close();
        sound_ClearTables();
    }
    ll.Close();
}

} // namespace
