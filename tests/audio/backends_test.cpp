// The environment back ends on the fake device: EAX (kind 6) and the A3D stand-in (kind 4) with its
// tuning file, looping segments, streams and listener geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/cfile/cfile.h"
#include "samples.h"
#include "testdir.h"
#include "world/room.h"
#include "restore.h"

namespace {

namespace fs = std::filesystem;

// Adds nothing to FakeSound; it groups the tests of kind 6 under their own name.
class Eax : public FakeSound {};

TEST_F(Eax, EnvironmentsAreMatchedByTheirValuesAndObstructionReachesTheSource) {
    ASSERT_TRUE(Open(6, 4));
    EXPECT_EQ(ll.MixerKind(), 6);
    // The probe leaves the hangar.
    EXPECT_EQ(eax_Environment(), 10);
    EXPECT_EQ(audiodev_Fake()->environment, 10);
    // Row 0 of the rooms (0, 0, 0) is no preset: the generic one.
    EXPECT_TRUE(ll.SetRoomAcoustics(0, 0, 0));
    EXPECT_EQ(audiodev_Fake()->environment, 0);
    // These three values together are the preset numbered 21, so the match goes by the numbers and
    // not by a room index.
    EXPECT_TRUE(ll.SetRoomAcoustics(0.652f, 0.25f, 2.886f));
    EXPECT_EQ(audiodev_Fake()->environment, 21);
    EXPECT_TRUE(ll.SupportsOcclusion());

    int sound = MakeSound(Tone(200, 1000));
    SoundPlayInfo info;
    // The listener's axes are left as they are and the source stands 50 units along z, beyond the
    // minimum distance of 30 checked below.
    Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 at{0, 0, 50};
    SoundPosition pos{&at, &orient, nullptr, 0};
    int h = ll.Start3dBuffer(&info, sound, &pos, 1.0f, false, 1.0f);
    ASSERT_GE(h, 0);
    AudioBuffer *b = SlotOfHandle(h).buffer;
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Flags() & ABUF_3D);
    EXPECT_EQ(b->params.min_distance, 30.0f); // kind 6 keeps its own minimum distance
    // Occlusion maps linearly to obstruction: 1 gives -10000, 0.5 gives -5000 and 0 gives none.
    for (auto c : {std::pair{1.0f, -10000}, {0.5f, -5000}, {0.0f, 0}}) {
        ll.SetSoundOcclusion(h, c.first);
        EXPECT_EQ(b->obstruction, c.second) << c.first;
    }
    ll.Close();
}

TEST_F(Eax, WithoutReverbKindSixDoesNotOpenAndOtherKindsHaveNoEnvironment) {
    // The capabilities must be set before Open, which decides by them whether kind 6 can run.
    FakeAudioCaps = AENV_LOWPASS;
    EXPECT_FALSE(Open(6, 4));
    EXPECT_EQ(ll.MixerKind(), MIXER_NONE);
    SoundPlayInfo info;
    // Starting a sound on a library that did not open returns -1 instead of a handle.
    EXPECT_EQ(ll.Start2dBuffer(&info, MakeSound(Tone(10, 10)), 1.0f, 0, false), -1);
    // Puts reverb back, so kind 3's lack of an environment comes from the kind and not from the
    // device.
    FakeAudioCaps = AENV_REVERB | AENV_LOWPASS;
    ASSERT_TRUE(Open(3, 4));
    EXPECT_FALSE(ll.SetRoomAcoustics(0.5f, 0.3f, 10.0f));
    EXPECT_FALSE(ll.SupportsOcclusion());
    EXPECT_EQ(audiodev_Fake()->rolloff, 0.5f);
    ll.Close();
}

// A3D --------------------------------------------------------------------------------------------------

class A3d : public FakeSound {
  protected:
    // The search directories are cleared first so that a3d.inf can be found just in this test's
    // own directory.
    void SetUp() override {
        FakeSound::SetUp();
        dir_ = TestDirectory("h3a3d");
        fs::create_directories(dir_);
        cfile_ClearSearchDirs();
        cfile_AddSearchDir(dir_.c_str(), nullptr);
    }
    void TearDown() override {
        FakeSound::TearDown();
        // The wall test switches the loopback device on; switching it off here covers a test that
        // stops early at a failed assertion as well.
        audiodev_UseLoopback(false);
        cfile_ClearSearchDirs();
        fs::remove_all(dir_);
    }
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the settings are loaded.
    void WriteInf(const std::string &text) { std::ofstream(dir_ / "a3d.inf") << text; }
    bool OpenA3d(int slots = 4) {
        a3d_InstallStandIn(&standIn);
        return Open(4, slots);
    }

    fs::path dir_;
    // Records what the back end sends, such as sources, primitives, flushes and lists, for the
    // tests to inspect.
    A3dStandIn standIn;
};

TEST_F(A3d, TheTuningFileIsClampedAndItsSwitchesIgnoreCase) {
    struct Case {
        const char *text;
        A3dSettings expected;
    } cases[] = {
        {"reflectinterval 9\ngain 1.5\nocclusions TRUE\n", {1.0f, true, true, 6, 1.0f, 0.95f, 1.0f}},
        {"reflections no\nreflecttime -2\nREFLECTSCALE 0.5\nreflectgain 0.25\nloudness 3\n",
         {1.0f, true, false, 1, 0.0f, 0.5f, 0.25f}},
        {"occlusions false\nreflectinterval 0\ngain 0.3\n", {0.3f, false, true, 1, 1.0f, 0.95f, 1.0f}},
    };
    // Interval 9 is cut to 6 and 0 raised to 1, gain 1.5 is cut to 1, and time -2 is raised to 0.
    // The unknown key loudness is skipped. Loading starts from the defaults: reflections, turned
    // off by the second text, are on again after the third, which does not mention them.
    for (const Case &c : cases) {
        WriteInf(c.text);
        a3d_LoadSettings();
        const A3dSettings &a = A3dConfig;
        EXPECT_FLOAT_EQ(a.gain, c.expected.gain) << c.text;
        EXPECT_EQ(a.occlusions, c.expected.occlusions) << c.text;
        EXPECT_EQ(a.reflections, c.expected.reflections) << c.text;
        EXPECT_EQ(a.reflect_interval, c.expected.reflect_interval) << c.text;
        EXPECT_FLOAT_EQ(a.reflect_time, c.expected.reflect_time) << c.text;
        EXPECT_FLOAT_EQ(a.reflect_scale, c.expected.reflect_scale) << c.text;
        EXPECT_FLOAT_EQ(a.reflect_gain, c.expected.reflect_gain) << c.text;
    }
    // A missing file is no error: the interval is then 1.
    fs::remove(dir_ / "a3d.inf");
    a3d_LoadSettings();
    EXPECT_EQ(A3dConfig.reflect_interval, 1);
}

TEST_F(A3d, DamagedTuningFilesLeaveSettingsInRange) {
    uint32_t seed = 4242;
    // A fixed seed makes every run build the same texts. The low eight bits are dropped because
    // they repeat quickly in this kind of generator.
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    const char *pieces[] = {
        "gain", "reflectinterval",      "occlusions", "=",   ",",  ";",  " ",    "\n", "@",
        "#",    "99999999999999999999", "-1e39",      "nan", "\"", "\t", "true", "\r"};
    for (int round = 0; round < 80; round++) {
        // Up to 59 pieces, about four in five of them tokens and the rest single random bytes. The
        // 17 must match the length of pieces.
        std::string text;
        for (int n = next(60); n > 0; n--)
            text += next(5) ? pieces[next(17)] : std::string(1, char(next(256)));
        // About one text in four ends in a run of 300 to 599 letters, to try very long lines.
        if (next(4) == 0) text += std::string(300 + next(300), 'x');
        WriteInf(text);
        a3d_LoadSettings();
        EXPECT_GE(A3dConfig.reflect_interval, 1);
        EXPECT_LE(A3dConfig.reflect_interval, 6);
        EXPECT_FALSE(A3dConfig.gain > 1.0f || A3dConfig.gain < 0.0f) << A3dConfig.gain;
    }
}

// Kind 4 still opens without an A3D device, but it then reports MIXER_DS3D and offers no geometry
// interface.
TEST_F(A3d, WithoutTheStandInKindFourPlaysThroughTheThreeDimensionalBuffers) {
    ASSERT_TRUE(Open(4, 4));
    EXPECT_EQ(ll.MixerKind(), MIXER_DS3D);
    EXPECT_EQ(ll.GeometryInterface(), nullptr);
}

// Kind 4 on the A3D device of our own, heard through OpenAL Soft's loopback: a wall sent as the listener's
// room between a source and the listener makes it quieter and duller.
TEST_F(A3d, AWallBetweenASourceAndTheListenerMufflesIt) {
    // This test needs rendered sound, which the loopback supplies, so the fake device is switched
    // off before Open.
    audiodev_UseFake(false);
    audiodev_UseLoopback(true);
    ASSERT_TRUE(Open(4, 4));
    ASSERT_EQ(ll.MixerKind(), MIXER_A3D);
    SoundGeometry *geometry = ll.GeometryInterface();
    ASSERT_NE(geometry, nullptr);
    // Noise spreads its energy over high and low frequencies, so a filter that dulls the sound
    // shows in the measurement.
    std::vector<int16_t> noise(22049);
    uint32_t seed = 99;
    for (int16_t &v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(static_cast<int>((seed >> 8) % 16001) - 8000);
    }
    int sound = MakeSound(noise, 0, 22048, 10, 1000);
    Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The source is 40 units from the listener along z, which leaves room for a wall in between.
    Vector3 here{0, 0, 0}, there{0, 0, 40};
    SoundPosition listener{&here, &orient, nullptr, 0}, pos{&there, &orient, nullptr, 0};
    ll.PlaceListener(&listener);
    SoundPlayInfo info;
    // The sound loops so that it is still playing through all three measurements.
    int h = ll.Start3dBuffer(&info, sound, &pos, 1.0f, true, 0.5f);
    ASSERT_GE(h, 0);
    // The level of what is heard, and how much of it is in quick changes.
    auto measure = [](double *level, double *bright) {
        // 4,096 stereo frames, left and right interleaved.
        std::vector<int16_t> out(2 * 4096);
        audiodev_RenderLoopback(out.data(), 4096); // past the change
        audiodev_RenderLoopback(out.data(), 4096);
        double sum = 0, diff = 0;
        for (size_t i = 2; i < out.size(); i++) {
            sum += double(out[i]) * out[i];
            // Two entries back is the previous sample of the same channel. The brightness divides
            // this change by the level, so a sound that is merely quieter keeps its value.
            double d = double(out[i]) - out[i - 2];
            diff += d * d;
        }
        *level = std::sqrt(sum / out.size());
        *bright = sum > 0 ? std::sqrt(diff / sum) : 0;
    };
    ll.OpenFrame();
    ll.CloseFrame();
    double openLevel, openBright;
    measure(&openLevel, &openBright);
    ASSERT_GT(openLevel, 100);

    // A square 200 units wide at z = 20, halfway between the two, so the straight path passes
    // through its middle.
    Vector3 c[4] = {{-100, -100, 20}, {100, -100, 20}, {100, 100, 20}, {-100, 100, 20}};
    const Vector3 *wall[4] = {&c[0], &c[1], &c[2], &c[3]};
    // The polygon is recorded into a list and takes part in the scene once that list is played.
    geometry->StartList(0);
    geometry->AddPolygon(4, wall, 1, 0);
    geometry->EndList(0);
    geometry->PlayList(0);
    // An empty frame lets the new geometry take effect before the sound is rendered.
    ll.OpenFrame();
    ll.CloseFrame();
    double wallLevel, wallBright;
    measure(&wallLevel, &wallBright);
    // Muffling takes both: less than half the level, and a brightness reduced by more than a
    // tenth.
    EXPECT_LT(wallLevel, 0.5 * openLevel);
    EXPECT_LT(wallBright, 0.9 * openBright);

    // Out of the way again, it is heard as before.
    geometry->Clear();
    ll.OpenFrame();
    ll.CloseFrame();
    double backLevel, backBright;
    measure(&backLevel, &backBright);
    EXPECT_GT(backLevel, 0.8 * openLevel);

    // What a source was told is what it answers.
    A3dSource *src = SlotOfHandle(h).source;
    ASSERT_NE(src, nullptr);
    Vector3 p, vel{1, 2, 3}, f{0, 1, 0}, u{0, 0, -1}, got, gotUp;
    a3d_GetPosition(src, &p);
    EXPECT_EQ(p.z, 40.0f);
    a3d_SetVelocity(src, &vel);
    a3d_GetVelocity(src, &got);
    EXPECT_EQ(got.y, 2.0f);
    a3d_SetOrientation(src, &f, &u);
    a3d_GetOrientation(src, &got, &gotUp);
    EXPECT_EQ(got.y, 1.0f);
    EXPECT_EQ(gotUp.z, -1.0f);
    float left, right;
    a3d_SetPanValues(src, 0.25f, 1.0f);
    a3d_GetPanValues(src, &left, &right);
    EXPECT_FLOAT_EQ(left, 0.25f);
    EXPECT_FLOAT_EQ(right, 1.0f);
    // A null source answers with zero pan values.
    a3d_GetPanValues(nullptr, &left, &right);
    EXPECT_EQ(left, 0.0f);
    ll.Close();
}

// A change to a source between frames is flushed at the next frame's start.
TEST_F(A3d, AChangeOutsideAFrameIsFlushedFirstThing) {
    ASSERT_TRUE(OpenA3d());
    int sound = MakeSound(Tone(1001, 1000));
    SoundPlayInfo info;
    ll.OpenFrame();
    int h = ll.Start2dBuffer(&info, sound, 0.5f, 0, false);
    ASSERT_GE(h, 0);
    // A sound started inside a frame leaves no change pending, since the frame itself takes care
    // of it.
    EXPECT_FALSE(ll.pending_changes) << "inside a frame";
    ll.CloseFrame();
    // Remembered so that exactly one further flush can be demanded at the next frame.
    const int flushes = standIn.flushes;
    ll.SetPanVolume(h, 0.3f, 0.2f, 22050);
    EXPECT_TRUE(ll.pending_changes);
    ll.OpenFrame();
    EXPECT_EQ(standIn.flushes, flushes + 1);
    EXPECT_FALSE(ll.pending_changes);
    ll.CloseFrame();
    ll.Close();
}

TEST_F(A3d, ALoopingSoundPlaysItsSegmentsInTurn) {
    ASSERT_TRUE(OpenA3d());
    EXPECT_EQ(ll.MixerKind(), MIXER_A3D);
    EXPECT_EQ(standIn.doppler_scale, 0.5f);
    // The loop points 200 and 800 split the 1,001 samples into an intro of 200, a loop of 600 and
    // a tail of 201; at two bytes a sample these are 400, 1,200 and 402 bytes.
    int sound = MakeSound(Tone(1001, 1000), 200, 800);
    SoundPlayInfo info;
    int h = ll.Start2dBuffer(&info, sound, 0.5f, 0, true);
    ASSERT_GE(h, 0);
    // A reference to the slot, so s.source is read afresh after each frame, when the segment may
    // have changed.
    LowLevelSlot &s = SlotOfHandle(h);
    EXPECT_EQ(s.status, SSF_SEGMENTED | SSF_LOOPING);
    ASSERT_NE(s.source, nullptr);
    EXPECT_EQ(s.source->data.size(), 400u); // the intro, 200 samples
    EXPECT_FALSE(s.source->looping);
    // Plays the intro exactly to its end; the switch to the loop happens at the next OpenFrame,
    // not here.
    a3d_AdvanceSource(s.source, 400);
    ll.OpenFrame();
    ASSERT_NE(s.source, nullptr);
    EXPECT_EQ(s.source->data.size(), 1200u); // the loop
    EXPECT_TRUE(s.source->looping);
    // More than four times round the loop, and the frame still leaves the loop in place.
    a3d_AdvanceSource(s.source, 5000);
    ll.OpenFrame();
    EXPECT_EQ(s.source->data.size(), 1200u);
    // Halting a segmented loop moves on to the tail at once instead of cutting the sound off; the
    // slot is free after the tail has played.
    ll.HaltBuffer(h, 0);
    EXPECT_EQ(s.source->data.size(), 402u); // straight to the tail, 201 samples
    a3d_AdvanceSource(s.source, 402);
    ll.OpenFrame();
    EXPECT_FALSE(ll.IsBufferPlaying(h));
    EXPECT_TRUE(standIn.sources.empty());
    ll.Close();
}

TEST_F(A3d, AStreamIsServedAtTheFrameStartAndOneShotsEndWithTheirSource) {
    ASSERT_TRUE(OpenA3d());
    static int16_t data[1200];
    // Each value is its position counted from 1, so a sample read back tells where it came from
    // and cannot be mistaken for silence.
    for (int i = 0; i < 1200; i++)
        data[i] = static_cast<int16_t>(i + 1);
    SoundPlayInfo info;
    info.stream_format = SIF_16BIT_MONO;
    info.data = data;
    info.size = sizeof data;
    // The ring of 2,048 bytes has two halves of 512 samples, so starting the stream uses up
    // samples 1 to 1024.
    info.ring_size = 2048;
    info.left_volume = info.right_volume = 1.0f;
    int h = ll.StartStream(&info);
    ASSERT_GE(h, 0);
    LowLevelSlot &s = SlotOfHandle(h);
    EXPECT_EQ(s.status, SSF_A3D_STREAM | SSF_STREAM);
    ASSERT_NE(s.source, nullptr);
    EXPECT_TRUE(s.source->looping);
    int16_t first;
    std::memcpy(&first, s.source->data.data(), 2);
    EXPECT_EQ(first, 1);
    a3d_AdvanceSource(s.source, 1024);
    ll.OpenFrame(); // half 0 refilled: samples 1025 onwards, then silence
    std::memcpy(&first, s.source->data.data(), 2);
    EXPECT_EQ(first, 1025);
    // Just 176 samples remained for the last refill, so three more halves are enough for the
    // stream to run out and stop by itself.
    for (int turn = 0; turn < 3 && ll.IsBufferPlaying(h); turn++) {
        a3d_AdvanceSource(s.source, 1024);
        ll.OpenFrame();
    }
    EXPECT_FALSE(ll.IsBufferPlaying(h));

    int sound = MakeSound(Tone(100, 1000));
    // Pan -0.5 leaves the left side at 1 and lowers the right to 0.5; the volume goes into the
    // gain separately.
    int one = ll.Start2dBuffer(&info, sound, 0.5f, -0.5f, false);
    ASSERT_GE(one, 0);
    A3dSource *src = SlotOfHandle(one).source;
    ASSERT_NE(src, nullptr);
    EXPECT_FLOAT_EQ(src->gain, 0.5f);
    EXPECT_FLOAT_EQ(src->left, 1.0f);
    EXPECT_FLOAT_EQ(src->right, 0.5f);
    // Far past the sound's 200 bytes; the next frame notices the end and frees the slot.
    a3d_AdvanceSource(src, 10000);
    ll.OpenFrame();
    EXPECT_FALSE(ll.IsBufferPlaying(one));
    ll.Close();
}

// Geometry ----------------------------------------------------------------------------------------------

std::vector<std::vector<int>> Sent(const A3dStandIn &standIn, const Vector3 *v) {
    // The test sets each vertex's x to its index, so the difference from v[0].x gives back the
    // vertex number.
    std::vector<std::vector<int>> out;
    for (const A3dPrimitive &p : standIn.primitives) {
        std::vector<int> corners;
        for (int k = 0; k < p.vertex_count; k++)
            corners.push_back(static_cast<int>(p.v[k].x) - static_cast<int>(v[0].x));
        out.push_back(corners);
    }
    return out;
}

TEST_F(A3d, PolygonsAreSentAsQuadrilateralsAndAFanThatCoversThem) {
    ASSERT_TRUE(OpenA3d());
    SoundGeometry *g = ll.GeometryInterface();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(standIn.materials.size(), 3u);
    Vector3 v[10];
    const Vector3 *pv[10];
    for (int i = 0; i < 10; i++) {
        v[i] = {static_cast<float>(i), 0, 0};
        pv[i] = &v[i];
    }
    using Shapes = std::vector<std::vector<int>>;
    // Quadrilaterals walk the outline three vertices at a time, sharing their end vertices, and
    // triangles from vertex 0 fill what they leave. Ten vertices give 0-3, 3-6 and 6-9, then (0,
    // 3, 6) and (0, 6, 9). With five or six, one quadrilateral fits and the fan takes the rest.
    // Two vertices enclose nothing and send nothing.
    struct Case {
        int n;
        Shapes expected;
    } cases[] = {
        {2, {}},
        {3, {{0, 1, 2}}},
        {4, {{0, 1, 2, 3}}},
        {5, {{0, 1, 2, 3}, {0, 3, 4}}},
        {6, {{0, 1, 2, 3}, {0, 3, 4}, {0, 4, 5}}},
        {7, {{0, 1, 2, 3}, {3, 4, 5, 6}, {0, 3, 6}}},
        {10, {{0, 1, 2, 3}, {3, 4, 5, 6}, {6, 7, 8, 9}, {0, 3, 6}, {0, 6, 9}}},
    };
    for (const Case &c : cases) {
        standIn.primitives.clear();
        // 77 is the tag that comes back on each primitive, and 1 selects the second material.
        g->AddPolygon(c.n, pv, 77, 1);
        EXPECT_EQ(Sent(standIn, v), c.expected) << c.n;
        for (const A3dPrimitive &p : standIn.primitives) {
            EXPECT_EQ(p.tag, 77u);
            EXPECT_EQ(p.material, standIn.materials[1]);
        }
    }
    // Bit 0x02 of the render mode follows the material: set while one is bound, clear when the
    // polygon has none.
    EXPECT_TRUE(standIn.render_mode & 0x02);
    g->AddPolygon(3, pv, 5, 9); // no such material: none is bound
    EXPECT_EQ(standIn.primitives.back().material, nullptr);
    EXPECT_FALSE(standIn.render_mode & 0x02);
    ll.CloseFrame();
    EXPECT_EQ(standIn.render_mode, 0x40u);
}

TEST_F(A3d, ARoomSentTwiceOnOneListIsUploadedOnce) {
    ASSERT_TRUE(OpenA3d());
    Room &r = Rooms[3];
    // Puts the global room back at the end of the test, when the arrays it points to no longer
    // exist.
    Restore keepRoom(r);
    Vector3 verts[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}};
    // Index 9 lies beyond the five vertices, so the face that uses bad must be dropped.
    int16_t quad[4] = {0, 1, 2, 3}, tri[3] = {0, 3, 4}, bad[3] = {0, 1, 9};
    RoomFace faces[4] = {};
    faces[0].vertex_count = 4, faces[0].vertex_indices = quad, faces[0].portal = -1, faces[0].texture = -1;
    faces[1].vertex_count = 3, faces[1].vertex_indices = tri, faces[1].portal = -1;
    faces[2].vertex_count = 3, faces[2].vertex_indices = tri, faces[2].portal = 0; // a portal: open
    faces[3].vertex_count = 3, faces[3].vertex_indices = bad, faces[3].portal = -1;
    r.used = 1, r.faces = faces, r.face_count = 4, r.verts = verts, r.vertex_count = 5;
    // The cache remembers what was sent last; without this reset, state from an earlier test could
    // suppress the first upload.
    sound_ResetGeometryCache();
    ASSERT_TRUE(sound_GeometryFrame());
    Vector3 at{0, 0, 0};
    SoundPosition listener{&at, nullptr, nullptr, 3};
    sound_SendListenerGeometry(&listener);
    sound_SendListenerGeometry(&listener);
    EXPECT_EQ(standIn.lists_played, 1);
    // Two of the four faces arrive: the portal and the face with the bad index are left out.
    ASSERT_EQ(standIn.primitives.size(), 2u);
    // The tag is the room number shifted left by 20 plus 64 times the face index, so face 1 of
    // room 3 has (3 << 20) + 64.
    EXPECT_EQ(standIn.primitives[0].tag, 3u << 20);
    EXPECT_EQ(standIn.primitives[0].material, standIn.materials[0]);
    EXPECT_EQ(standIn.primitives[1].tag, (3u << 20) + 64);
    EXPECT_EQ(standIn.primitives[1].material, nullptr);
    // Outdoors clears the frame; the room again is a new upload.
    int clears = standIn.frame_clears;
    listener.room = -5;
    sound_SendListenerGeometry(&listener);
    EXPECT_EQ(standIn.frame_clears, clears + 1);
    listener.room = 3;
    sound_SendListenerGeometry(&listener);
    EXPECT_EQ(standIn.lists_played, 2);
    sound_GeometryFrameEnd();
    // Clears the cache again so that the next test does not find room 3 already counted as sent.
    sound_ResetGeometryCache();
}

} // namespace
