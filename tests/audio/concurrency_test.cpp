// The library's threads against the main thread: the mixer thread under kind 0 and the stream thread under
// the device kinds, each running in turn through mixer changes, while a seeded loop starts, halts, pauses
// and closes. It must end without a deadlock (and, under the sanitizers, without a fault).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "samples.h"
#include "soundfake.h"

namespace {

const void *Refill(void *user, uint32_t, int32_t *size) {
    auto *left = static_cast<int *>(user);
    static int16_t block[512];
    if ((*left)-- <= 0) return nullptr;
    *size = sizeof block;
    return block;
}

TEST(SoundThreads, StartsHaltsPausesAndMixerChangesEndWithoutDeadlock) {
    sound_ClearTables();
    audiodev_UseFake(false);
    audiodev_UseLoopback(true);
    int oneShot = MakeSound(Tone(3000, 4000));
    int loop = MakeSound(Tone(5000, 4000), 500, 4500);
    int tiny = MakeSound(Tone(3, 4000), 1, 1);

    constexpr int N = 12;
    SoundPlayInfo infos[N];
    int feeds[N] = {};
    int handles[N];
    for (int &h : handles)
        h = -1;
    Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 where{5, 0, 20};
    SoundPosition pos{&where, &orient, nullptr, 0};
    std::vector<int16_t> render(2 * 256);

    Ds3dSound ll;
    const uint8_t kinds[] = {0, 1, 2, 3, 6, 0, 3, 2};
    ASSERT_TRUE(ll.Open(0, nullptr, 8));
    uint32_t seed = 73;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int step = 0; step < 1200; step++) {
        int i = next(N);
        SoundPlayInfo &info = infos[i];
        switch (next(12)) {
        case 0:
        case 1:
            if (!ll.IsBufferPlaying(handles[i])) {
                info = SoundPlayInfo{};
                info.priority = static_cast<uint8_t>(next(4));
                info.muffle = static_cast<uint8_t>(next(3));
                int sound = next(3) == 0 ? loop : next(2) ? oneShot : tiny;
                handles[i] =
                    next(2) ? ll.Start2dBuffer(&info, sound, 0.2f + next(8) / 10.0f, next(3) - 1.0f, next(2))
                            : ll.Start3dBuffer(&info, sound, &pos, 0.9f, next(2), 1.0f);
            }
            break;
        case 2:
            if (!ll.IsBufferPlaying(handles[i])) {
                info = SoundPlayInfo{};
                info.stream_format = next(2) ? SIF_16BIT_MONO : SIF_8BIT_STEREO;
                info.ring_size = 2048 << next(2);
                info.refill = Refill;
                feeds[i] = next(20);
                info.user_data = &feeds[i];
                static int16_t first[700];
                info.data = first;
                info.size = sizeof first;
                info.left_volume = 0.7f;
                info.right_volume = 0.5f;
                handles[i] = ll.StartStream(&info);
            }
            break;
        case 3:
        case 4:
            ll.HaltBuffer(handles[i], next(3));
            break;
        case 5: {
            // Mode 2 from inside a call that holds the library's lock, as the front end's would.
            std::lock_guard<SoundLibraryLock> hold(ds3d_BufferLock);
            ll.HaltBuffer(handles[i], 2);
            break;
        }
        case 6:
            if (next(2))
                ll.PauseOne(handles[i]);
            else
                ll.ResumeOne(handles[i]);
            break;
        case 7:
            if (next(2))
                ll.PauseEverything();
            else
                ll.ResumeEverything();
            break;
        case 8:
            ll.OpenFrame();
            ll.CloseFrame();
            break;
        case 9:
            if (next(8) == 0) {
                // Every sound stops with the library; the records outlive it here.
                ll.ChangeMixer(kinds[next(8)]);
                for (int &h : handles)
                    h = -1;
            }
            break;
        case 10:
            if (next(20) == 0) {
                ll.Close();
                ASSERT_TRUE(ll.Open(kinds[next(8)], nullptr, 8));
                for (int &h : handles)
                    h = -1;
            }
            break;
        default:
            ll.Move3dBuffer(handles[i], &pos, 0.5f, 1.0f);
            audiodev_RenderLoopback(render.data(), 256);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            break;
        }
    }
    ll.Close();
    EXPECT_EQ(ll_sound_ptr, nullptr);
    EXPECT_FALSE(ds3d_StreamRunning);
    EXPECT_FALSE(ds3d_Mixer.running);
    audiodev_UseLoopback(false);
    sound_ClearTables();
}

// The front end cuts a looping sound and at once starts another, which takes the same instance and so the
// same play record, while a thread runs the stream service's passes as the stream thread would: the cut
// ring's stop must never write its place into the newcomer's record.
class CutAndStart : public ::testing::Test {
  protected:
    void SetUp() override {
        sound_ClearTables();
        loop = MakeSound(Tone(8000, 4000), 100, 7900);
        Sounds[loop].flags |= SPF_LOOPED;
        shot = MakeSound(Tone(3000, 4000));
        sound.Start();
    }
    void TearDown() override {
        sound.Stop();
        sound_ClearTables();
    }
    int loop = -1, shot = -1;
    GameSoundOnFake sound;
};

TEST_F(CutAndStart, ANewSoundNeverTakesTheCutLoopsPlace) {
    auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
    ASSERT_NE(ll, nullptr);
    std::atomic<bool> stop{false};
    std::thread service([&stop] {
        for (uint8_t pass = 0; !stop; pass++) {
            ds3d_StreamPass(pass);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 1000; round++) {
        const int a = GameSound.Start2d(loop, 1.0f, 0);
        ASSERT_GE(a, 0) << round;
        const int llHandle = GameSound.InstanceOf(a)->ll_handle;
        ASSERT_GE(llHandle, 0) << round;
        LowLevelSlot *cut = &ll->slots[llHandle & 0xFF];
        GameSound.CutSound(a);
        const int b = GameSound.Start2d(shot, 1.0f, 0);
        ASSERT_GE(b, 0) << round;
        ASSERT_EQ(b & (SOUND_HANDLE_SLOT_SPAN - 1), a & (SOUND_HANDLE_SLOT_SPAN - 1)) << "the same instance";
        // Until the thread has stopped the cut ring.
        for (int spin = 0; spin < 200000; spin++) {
            std::lock_guard<SoundLibraryLock> hold(ds3d_BufferLock);
            if (!cut->ring || cut->ring->finished) break;
        }
        {
            std::lock_guard<SoundLibraryLock> hold(ds3d_BufferLock);
            ASSERT_EQ(GameSound.InstanceOf(b)->play.position, 0) << round;
        }
        GameSound.CutSound(b);
        GameSound.FrameStart(0);
        GameSound.FrameFinish();
    }
    stop = true;
    service.join();
}

} // namespace
