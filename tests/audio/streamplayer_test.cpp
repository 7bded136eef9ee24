// The stream player on the sound library's fake device, driven through the mixer thread's pass (kind 0)
// and the stream thread's pass (kind 1), one frame's service at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/streamaudio/streamplayer.h"
#include "codecsource.h"
#include "samples.h"
#include "testdir.h"
#include "writers/ksfwriter.h"

using namespace h3writers;

namespace {

// A tone that is never zero, so its end can be read from the output.
std::vector<int16_t> Program(size_t n) {
    std::vector<int16_t> s(n);
    // The sine swings by 2000 around 3000, so the values stay between 1000 and 5000.
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<int16_t>(3000 + 2000 * std::sin(i * 0.05));
    return s;
}

// Streams run in two halves: stream_ServiceAll does the frame's work of starting, refilling and
// closing, and Mix takes the samples out. A test decides how the two alternate, which is how it
// can starve a stream or see a state between them.
class Streams : public FakeSound {
  protected:
    void SetUp() override {
        FakeSound::SetUp();
        dir = TestDirectory("streams");
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The players close while the sound library is still attached and open. Only then is it
        // detached, before the base class closes ll, so that the stream code holds no pointer to a
        // closed library. The directory goes last, when no file in it is open.
        oneshot_stream.CloseFile();
        for (StreamPlayer &p : players)
            p.CloseFile();
        stream_CloseAll();
        stream_AttachSoundLib(nullptr);
        FakeSound::TearDown();
        std::filesystem::remove_all(dir);
    }
    bool Attach(int kind) {
        if (!Open(kind)) return false;
        stream_AttachSoundLib(&ll);
        return true;
    }
    // A ksf file of the samples; what the decoder makes of them in `decoded`.
    std::string Ksf(const char *name, const std::vector<int16_t> &samples, KsfTrailer trailer = {}) {
        // Output is compared with decoded and not with the samples, so whatever the encoding does
        // to the values does not matter. Each call overwrites decoded, which therefore belongs to
        // the last file made.
        const std::vector<uint8_t> data = ksf_Encode(samples);
        decoded = DecodeAll(data).samples;
        const std::string path = (dir / name).string();
        EXPECT_TRUE(ksf_Write(path, data, trailer));
        return path;
    }
    // Left channel of `frames` mixed frames (kind 0).
    std::vector<int16_t> Left(int frames) {
        std::vector<int16_t> out = Mix(frames), left(static_cast<size_t>(frames));
        for (int i = 0; i < frames; i++)
            left[static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i)];
        return left;
    }
    // Mixes in steps of a tenth of a second with a frame's service between them.
    std::vector<int16_t> Play(int frames) {
        std::vector<int16_t> all;
        // The service comes before each mix, so a buffer that was played out in one step is
        // refilled before the next. Steps are whole, 2205 frames each, and the surplus of the last
        // one is cut off below.
        while (static_cast<int>(all.size()) < frames) {
            stream_ServiceAll();
            std::vector<int16_t> step = Left(2205);
            all.insert(all.end(), step.begin(), step.end());
        }
        all.resize(static_cast<size_t>(frames));
        return all;
    }

    std::filesystem::path dir;
    std::vector<int16_t> decoded;
    StreamPlayer players[5];
};

TEST_F(Streams, AShortOneShotStartsEndingAndClosesAfterItsEnd) {
    ASSERT_TRUE(Attach(0));
    const std::string path = Ksf("short.ksf", Program(1000));
    const int slot = stream_PlayOneShot(path.c_str(), 1.0f);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(active_streams[0], &oneshot_stream);
    // All 1000 samples fit into one buffer, so nothing is left to decode when playback starts.
    // That is why the state goes from ready directly to ending.
    EXPECT_EQ(oneshot_stream.primed_buffers, 1);
    EXPECT_EQ(oneshot_stream.state, STREAM_READY) << "the start waits for the frame";
    stream_ServiceAll();
    EXPECT_EQ(oneshot_stream.state, STREAM_ENDING);
    // The handle is fetched while the stream still has its slot; it is needed below to ask the
    // library about the buffer after its end.
    const int handle = stream_SoundHandleOf(slot);
    ASSERT_GE(handle, 0);
    const std::vector<int16_t> out = Left(1500);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(out[static_cast<size_t>(i)], decoded[static_cast<size_t>(i)]) << i;
    for (int i = 1000; i < 1500; i++)
        ASSERT_EQ(out[static_cast<size_t>(i)], 0) << i;
    EXPECT_FALSE(ll.IsBufferPlaying(handle));
    // The mixer has already finished with the buffer, but the one-shot closes its file and gives
    // up its slot only in this service.
    stream_ServiceAll();
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
    EXPECT_EQ(oneshot_stream.file.file, nullptr);
    EXPECT_EQ(active_streams[0], nullptr);
}

// The stream thread's pass: the ring of the device buffer is fed from the player's buffers.
TEST_F(Streams, TheStreamThreadPlaysTheRingOutAndTheOneShotCloses) {
    ASSERT_TRUE(Attach(1));
    const std::string path = Ksf("short.ksf", Program(3000));
    ASSERT_EQ(stream_PlayOneShot(path.c_str(), 1.0f), 0);
    stream_ServiceAll();
    const int handle = stream_SoundHandleOf(0);
    ASSERT_GE(handle, 0);
    // The low byte of the handle is the index of the library's slot, which gives access to the
    // fake device's buffer.
    LowLevelSlot &s = SlotOfHandle(handle);
    ASSERT_NE(s.buffer, nullptr);
    // Size is in bytes, so the ring has half as many 16-bit samples.
    std::vector<int16_t> ring(s.buffer->Size() / 2);
    std::memcpy(ring.data(), s.buffer->data.data(), s.buffer->Size());
    for (size_t i = 0; i < 1000 && i < ring.size(); i++)
        ASSERT_EQ(ring[i], decoded[i]) << i;
    // The test moves the play cursor itself, in turn to just past the middle and back to the
    // start, so that the passes find played room to fill. OpenFrame then lets the library notice a
    // buffer that has stopped. Forty turns are the limit if it never does.
    for (int turn = 0; turn < 40 && ll.IsBufferPlaying(handle); turn++) {
        s.buffer->play_cursor = (turn % 2) ? 0 : s.buffer->Size() / 2 + 4;
        for (uint8_t pass = 0; pass < 4; pass++)
            ds3d_StreamPass(pass);
        ll.OpenFrame();
    }
    EXPECT_FALSE(ll.IsBufferPlaying(handle));
    stream_ServiceAll();
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
}

TEST_F(Streams, ALoopedShortSoundLoopsAtStartAndPlaysOnAndOn) {
    ASSERT_TRUE(Attach(0));
    const std::string path = Ksf("loop.ksf", Program(1000));
    StreamPlayer &p = players[0];
    ASSERT_TRUE(p.OpenFile(path.c_str(), 0));
    // The loop count is set after opening, because OpenFile puts it back to 1.
    p.SetLoops(0);
    EXPECT_EQ(p.Loops(), 0);
    ASSERT_TRUE(p.BeginPlayback(false));
    EXPECT_TRUE(p.looped_at_start);
    EXPECT_EQ(p.state, STREAM_PLAYING);
    EXPECT_TRUE(p.ring[0].flags & SBF_LOOP);
    // The marker is cleared by reading it, so the second call finds none.
    EXPECT_TRUE(p.ConsumeMarker());
    EXPECT_FALSE(p.ConsumeMarker());
    // Each frame refills the next buffer with the sound again.
    std::vector<int16_t> out;
    // Eight turns of 500 frames make 4000, four passes of the 1000 samples. Comparing with i %
    // 1000 shows that the seams at 1000, 2000 and 3000 neither drop nor repeat a sample.
    for (int turn = 0; turn < 8; turn++) {
        stream_ServiceAll();
        std::vector<int16_t> step = Left(500);
        out.insert(out.end(), step.begin(), step.end());
    }
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(out[i], decoded[i % 1000]) << i;
    EXPECT_EQ(p.state, STREAM_PLAYING);
}

TEST_F(Streams, LoopsCountPassesAndOnePlaysOnce) {
    ASSERT_TRUE(Attach(0));
    const std::string path = Ksf("once.ksf", Program(1000));
    StreamPlayer &p = players[0];
    // The last value set is 3, so the 1 found after opening can only come from OpenFile.
    for (int n : {0, 1, 3}) {
        p.SetLoops(n);
        EXPECT_EQ(p.Loops(), n);
    }
    ASSERT_TRUE(p.OpenFile(path.c_str(), 0));
    EXPECT_EQ(p.Loops(), 1) << "an open file plays once";
    ASSERT_TRUE(p.BeginPlayback(false));
    EXPECT_FALSE(p.looped_at_start);
    EXPECT_EQ(p.state, STREAM_ENDING);
    // Twice: the second pass is set up at the start, then it ends.
    StreamPlayer &q = players[1];
    ASSERT_TRUE(q.OpenFile(path.c_str(), 0));
    q.SetLoops(2);
    ASSERT_TRUE(q.BeginPlayback(false));
    EXPECT_TRUE(q.looped_at_start);
    // Of the two passes one was taken when the second was set up at the start, so one remains.
    EXPECT_EQ(q.Loops(), 1);
}

// Ten seconds: five buffers of 88,200 bytes, four primed, the fifth decoded once one has played.
TEST_F(Streams, ALongStreamRefillsAsItPlaysAndADeferredHaltEndsItsPass) {
    ASSERT_TRUE(Attach(0));
    const std::string path = Ksf("long.ksf", Program(220500));
    StreamPlayer &p = players[0];
    ASSERT_TRUE(p.OpenFile(path.c_str(), 0));
    EXPECT_EQ(p.capacity, 88200);
    EXPECT_EQ(p.primed_buffers, 4);
    EXPECT_TRUE(p.IsIdle());
    p.SetLoops(0);
    ASSERT_TRUE(p.BeginPlayback(false));
    EXPECT_FALSE(p.looped_at_start);
    EXPECT_EQ(p.state, STREAM_PLAYING);
    // The halt is asked for before anything is mixed. The pass under way still plays all its
    // 220,500 samples, and the next one, which a loop count of 0 would bring, does not begin.
    p.Halt(true);
    EXPECT_TRUE(p.stop_requested);
    // The extra 22,050 frames are a second past the end, in which a further pass would be heard.
    const std::vector<int16_t> out = Play(220500 + 22050);
    for (size_t i = 0; i < 220500; i++)
        ASSERT_EQ(out[i], decoded[i]) << i;
    for (size_t i = 220500; i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
    stream_ServiceAll();
    EXPECT_EQ(p.state, STREAM_READY);
    // A halted player keeps its file and is ready to start again; only closing lets go of it.
    EXPECT_NE(p.file.file, nullptr);
}

TEST_F(Streams, AnImmediateHaltStopsAtOnceAndKeepsTheFileOpen) {
    ASSERT_TRUE(Attach(0));
    const std::string path = Ksf("long.ksf", Program(100000));
    StreamPlayer &p = players[0];
    ASSERT_TRUE(p.OpenFile(path.c_str(), 0));
    ASSERT_TRUE(p.BeginPlayback(false));
    // Halt resets sound_handle to -1, so the handle is kept here for the check that its buffer has
    // stopped.
    const int handle = p.sound_handle;
    ASSERT_GE(handle, 0);
    Left(1000);
    p.Halt(false);
    EXPECT_EQ(p.state, STREAM_READY);
    EXPECT_EQ(p.slot, -1);
    EXPECT_EQ(p.sound_handle, -1);
    EXPECT_NE(p.file.file, nullptr);
    EXPECT_FALSE(ll.IsBufferPlaying(handle));
    const std::vector<int16_t> after = Left(500);
    for (int16_t v : after)
        ASSERT_EQ(v, 0);
    // It starts again from the beginning.
    ASSERT_TRUE(p.BeginPlayback(false));
    EXPECT_EQ(p.start_count, 2);
}

TEST_F(Streams, AnUnderrunLeavesThePlayerReady) {
    ASSERT_TRUE(Attach(0));
    const std::string path = Ksf("long.ksf", Program(220500));
    StreamPlayer &p = players[0];
    ASSERT_TRUE(p.OpenFile(path.c_str(), 0));
    ASSERT_TRUE(p.BeginPlayback(false));
    // Without the frames' refills the ring runs dry after the four primed buffers.
    for (int frames = 0; frames < 4 * 44100 + 2205; frames += 2205)
        Left(2205);
    EXPECT_EQ(p.state, STREAM_READY);
    EXPECT_NE(p.file.file, nullptr);
}

TEST_F(Streams, OneShotsOfBadFilesGiveMinusOneAndAFifthStreamDoesNotStart) {
    ASSERT_TRUE(Attach(0));
    EXPECT_EQ(stream_PlayOneShot((dir / "missing.ksf").c_str(), 1.0f), -1);
    EXPECT_EQ(oneshot_stream.state, STREAM_CLOSED);
    EXPECT_EQ(oneshot_stream.file.file, nullptr);
    // A file that does not prime leaves the player free for the next open.
    KsfTrailer raw;
    // The decoder's data is the same as in a good file; only the compression field of the trailer
    // makes the player refuse it.
    raw.compression = 0;
    const std::string rawPath = Ksf("raw.ksf", Program(100), raw);
    StreamPlayer &p = players[0];
    EXPECT_FALSE(p.OpenFile(rawPath.c_str(), 0));
    EXPECT_EQ(p.file.file, nullptr);
    const std::string path = Ksf("s.ksf", Program(2000));
    EXPECT_TRUE(p.OpenFile(path.c_str(), 0));
    // A header that claims more samples than its data could hold.
    AudioStreamBits claim;
    // The header announces 1,000,000 samples and a single block follows. Such a file has to be
    // refused at opening, by a player as well as by a one-shot.
    claim.Header(1000000, 1, 22050, 7, 16);
    claim.Block(3, 1);
    const std::string claimPath = (dir / "claim.ksf").string();
    ASSERT_TRUE(ksf_Write(claimPath, claim.Bytes(), KsfTrailer{}));
    EXPECT_FALSE(players[1].OpenFile(claimPath.c_str(), 0));
    EXPECT_EQ(stream_PlayOneShot(claimPath.c_str(), 1.0f), -1);
    // Player 0 already has the file open from above, so only the others open it here. The first
    // four take the four stream slots in order; the fifth opens but cannot start and keeps slot
    // -1.
    for (int i = 0; i < 5; i++) {
        if (i > 0) {
            ASSERT_TRUE(players[i].OpenFile(path.c_str(), 0));
        }
        EXPECT_EQ(players[i].BeginPlayback(true), i < 4) << i;
    }
    EXPECT_EQ(players[4].slot, -1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(active_streams[i], &players[i]);
}

TEST_F(Streams, WithoutTheSoundLibraryNothingOpens) {
    // Attach is not called in this test, so even a good file gives -1.
    const std::string path = Ksf("s.ksf", Program(2000));
    EXPECT_EQ(stream_PlayOneShot(path.c_str(), 1.0f), -1);
    EXPECT_EQ(stream_SoundHandleOf(0), -1);
}

// Files from strangers: damaged by seed, each opens and plays or is refused, and nothing reads outside the
// ring or the file (ASan). Each plays for at most a bounded number of frames.
TEST_F(Streams, DamagedFilesPlayWithinTheirDataOrAreRefused) {
    ASSERT_TRUE(Attach(0));
    // A second layout of the encoded data, so that the damage does not fall on one kind of file
    // only. Odd seeds use it, even seeds the default one.
    KsfEncoding small;
    small.levels = 3;
    small.rows = 9;
    const std::vector<uint8_t> bases[2] = {ksf_Build(ksf_Encode(Program(30000)), KsfTrailer{}),
                                           ksf_Build(ksf_Encode(Program(5000), small), KsfTrailer{})};
    const std::string path = (dir / "bad.ksf").string();
    int opened = 0;
    for (uint32_t seed = 1; seed <= 200; seed++) {
        std::vector<uint8_t> bytes = bases[seed % 2];
        // The unsigned arithmetic wraps, so a seed gives the same damage on every run and a
        // failure can be repeated from the seed it prints.
        uint32_t r = seed * 2654435761u;
        // One to five bytes are overwritten: seed 7, for example, gives 1 + 7 % 5 = 3.
        for (int e = 0; e < 1 + static_cast<int>(seed % 5); e++) {
            r = r * 1664525u + 1013904223u;
            const size_t at = (r >> 8) % bytes.size();
            bytes[at] = static_cast<uint8_t>(r >> 3);
        }
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before the player opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        StreamPlayer &p = players[0];
        if (!p.OpenFile(path.c_str(), 0)) {
            ASSERT_EQ(p.file.file, nullptr) << seed;
            continue;
        }
        opened++;
        // A buffer may not be larger than the sound that the file decodes to, apart from 4 bytes,
        // whatever a damaged header says.
        ASSERT_LE(p.capacity, p.decoded_total + 4) << seed;
        // The result is left unchecked, since a damaged file may also fail to start. The loop
        // below then ends at once or runs for at most 30 frames, while the longer base needs about
        // 14.
        p.BeginPlayback(false);
        for (int frame = 0; frame < 30 && (p.state == STREAM_PLAYING || p.state == STREAM_ENDING); frame++) {
            stream_ServiceAll();
            Left(2205);
        }
        p.CloseFile();
        // The same player and slot serve the next seed, so the slot has to be empty again.
        ASSERT_EQ(active_streams[0], nullptr) << seed;
    }
    // If nearly every file were refused, the checks on playing would hardly run; this makes sure
    // that enough of them got that far.
    EXPECT_GT(opened, 20);
}

} // namespace
