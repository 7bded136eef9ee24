// The sound front end in a maze read with the level writer: starts refused and made virtual, sounds heard
// from the next rooms along the route, through doors, from behind, the room acoustics and the restart
// of the sound library by the overall volume.
#include <cmath>
#include <cstring>

#include "audio/sndlib/lowlevel.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "levelfixture.h"
#include "platform/audiodevice.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "writers/wavwriter.h"
#include "restore.h"

namespace {

using namespace h3writers;

// Each test gets the maze, a library on the fake audio device and two sounds made from one file: a
// one-shot and a loop. The tests move the listener by hand, and the library sees the move at the
// next start or FrameStart.
class SoundFront : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        sound_ClearTables();
        // The maze's door rooms end their branches: one more, in the way between two rooms.
        LevelDesc maze = level_Maze(11, 12);
        maze.rooms[1].flags |= ROOMF_DOOR;
        maze.rooms[1].door = LevelDoor{0, 0x2, 0, 0};
        ASSERT_EQ(Read(maze), 1);
        FindRooms();
        OpenLibrary(MIXER_DS3D);
        // ViewerObject points into the fixture, so TearDown must set it back to null before the
        // fixture goes.
        listener = Object{};
        listener.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        ViewerObject = &listener;
        // A second of tone, from a file so that a restart can read it again.
        std::vector<int16_t> tone(22049);
        // A square wave that changes sign every ten samples: 0 to 9 are 8000, 10 to 19 are -8000.
        for (size_t i = 0; i < tone.size(); i++)
            tone[i] = static_cast<int16_t>((i / 10) % 2 ? -8000 : 8000);
        Put(wav_Build16(tone), "tone.wav");
        // The sound table loads the file by its bare name, at the first load and again after a
        // restart, so the directory stays on the search path for the whole test.
        cfile_AddSearchDir(dir.c_str(), nullptr);
        sound = Tone(false);
        loop = Tone(true);
    }
    // Changing the overall volume can start the library again, as leaving zero does. Hence the
    // second shutdown, before the fake device is taken away.
    void TearDown() override {
        GameSound.ShutDown(false);
        GameSound.SetOverallVolume(1.0f);
        GameSound.ShutDown(false);
        audiodev_UseFake(false);
        ViewerObject = nullptr;
        cfile_ClearSearchDirs();
        sound_ClearTables();
        LevelTest::TearDown();
    }
    // Closes whatever is open first, so a test can change to another mixer after SetUp. The
    // capabilities and the fake device must be in place before StartUp.
    void OpenLibrary(int kind) {
        GameSound.ShutDown(false);
        FakeAudioCaps = AENV_REVERB | AENV_LOWPASS;
        audiodev_UseFake(true);
        ASSERT_TRUE(GameSound.StartUp(nullptr, kind, 1, 0));
    }
    static int Tone(bool looping) {
        int s = sound_TakeSoundSlot();
        std::snprintf(Sounds[s].name, sizeof Sounds[s].name, "tone %d", s);
        Sounds[s].sample_index = sound_GetOrLoadFile("tone.wav", 1.0f, 1);
        // Far enough that distance refuses nothing in the maze; tests of the range lower it
        // themselves.
        Sounds[s].max_distance = 5000;
        if (looping) Sounds[s].flags |= SPF_LOOPED;
        return s;
    }

    // Rooms of the maze: a door room with a room on each side whose route runs through it, and two rooms
    // joined by a portal.
    int doorRoom = -1, before = -1, after = -1;
    // Takes the first door room d with neighbours a and b for which the route table really leads
    // a, d, b. Both portal loops run over all portals, so each pair is tried in both orders.
    // Setting doorRoom ends all three loops.
    void FindRooms() {
        for (int d = 0; d <= highest_room && doorRoom < 0; d++) {
            if (!(Rooms[d].flags & ROOMF_DOOR) || !Rooms[d].doorway) continue;
            for (int i = 0; i < Rooms[d].portal_count && doorRoom < 0; i++)
                for (int j = 0; j < Rooms[d].portal_count && doorRoom < 0; j++) {
                    int a = Rooms[d].portals[i].connected_room, b = Rooms[d].portals[j].connected_room;
                    // Skips portals that lead to no room, two portals into the same room, and
                    // neighbours that are door rooms themselves, whose doors would change the
                    // sound as well.
                    if (a < 0 || b < 0 || a == b || (Rooms[a].flags & ROOMF_DOOR) ||
                        (Rooms[b].flags & ROOMF_DOOR))
                        continue;
                    // Being adjacent is not enough: a and b may have a shorter way round the door.
                    if (boa_NextRoomOnRoute(a, b) != d || boa_NextRoomOnRoute(d, b) != b) continue;
                    doorRoom = d, before = a, after = b;
                }
        }
        ASSERT_GE(doorRoom, 0) << "the maze has a door room between two rooms";
    }
    void Listen(int room, const Vector3 &at) {
        listener.room = room;
        listener.pos = at;
    }
    // The position holds a pointer to the caller's point, along with the room where the sound's
    // route begins.
    int StartAt(int s, int room, const Vector3 &at) {
        SoundPosition pos{&at, nullptr, nullptr, room};
        return GameSound.Start3dAtPosition(s, 2, &pos, 1.0f, 0, 0);
    }
    // The library's slot of a started sound, null when it plays none.
    static LowLevelSlot *Slot(int handle) {
        const SoundInstance *in = GameSound.InstanceOf(handle);
        // The cast is unchecked, so this helper is for libraries opened as DS3D or EAX. It is null
        // while the overall volume keeps the library closed.
        auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
        return in && ll ? ll->SlotOf(in->ll_handle) : nullptr;
    }
    // Where the device was told to place the sound, which for a distant room is not the source
    // itself. NaN stands for no buffer: it fails every EXPECT_NEAR, so silence cannot pass for a
    // position.
    static Vector3 Heard(int handle) {
        LowLevelSlot *slot = Slot(handle);
        if (!slot || !slot->buffer) return {NAN, NAN, NAN};
        const AudioVec &p = slot->buffer->params.position;
        return {p.x, p.y, p.z};
    }
    // The rooms must be joined, since the portal index is used unchecked; the same holds for Cost.
    static Vector3 PortalCentre(int room, int to) {
        return Rooms[room].portals[boa_PortalLeadingTo(room, to, true, false)].centre;
    }
    static float Cost(int room, int to) {
        return RouteTable.portal_costs[room][boa_PortalLeadingTo(room, to, true, false)];
    }
    static float Distance(const Vector3 &a, const Vector3 &b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    // The tolerance applies to each axis, not to the distance.
    static void ExpectNear(const Vector3 &a, const Vector3 &b, float within) {
        EXPECT_NEAR(a.x, b.x, within);
        EXPECT_NEAR(a.y, b.y, within);
        EXPECT_NEAR(a.z, b.z, within);
    }

    Object listener;
    int sound = -1, loop = -1;
};

TEST_F(SoundFront, StartsRefusedPausedAndOutOfRange) {
    const Vector3 centre = Rooms[before].centre;
    Listen(before, centre);
    EXPECT_EQ(GameSound.Start2d(0, 1.0f, 0), -1) << "index 0 never plays";
    EXPECT_EQ(StartAt(0, before, centre), -1);
    // MAX_SOUNDS is the first index past the table, and -3 lies below it.
    EXPECT_EQ(GameSound.Start2dWithPriority(MAX_SOUNDS, 2, 1.0f, 0, 0), -1);
    EXPECT_EQ(GameSound.Start2d(-3, 1.0f, 0), -1);

    GameSound.PauseAll(1);
    EXPECT_EQ(GameSound.Start2d(sound, 1.0f, 0), -1);
    int h = StartAt(sound, before, centre);
    ASSERT_NE(h, -1) << "a 3D start while paused is kept";
    // Virtual means that the front end keeps the instance without a slot in the library, hence the
    // -1 below.
    EXPECT_TRUE(GameSound.InstanceOf(h)->flags & SIF_VIRTUAL);
    EXPECT_EQ(GameSound.InstanceOf(h)->ll_handle, -1);
    EXPECT_FALSE(GameSound.IsHandlePlaying(h));
    GameSound.ResumeAll();
    // Cutting frees a virtual instance too, though it never had a slot.
    GameSound.CutSound(h);
    EXPECT_EQ(GameSound.InstanceOf(h), nullptr);

    // Beyond its distance a one-shot is refused; a looping sound waits, virtual, and plays once the
    // listener comes near.
    Sounds[sound].max_distance = Sounds[loop].max_distance = 20;
    Vector3 far = centre;
    far.x += 30;
    // 30 units away with a limit of 20.
    EXPECT_EQ(StartAt(sound, before, far), -1);
    h = StartAt(loop, before, far);
    ASSERT_NE(h, -1);
    EXPECT_TRUE(GameSound.InstanceOf(h)->flags & SIF_VIRTUAL);
    // FrameStart looks at waiting sounds again. The listener has not moved yet, so this one stays
    // silent.
    GameSound.FrameStart(1);
    EXPECT_FALSE(GameSound.IsHandlePlaying(h));
    // The gap shrinks from 30 to 10, inside the limit of 20.
    listener.pos.x += 20;
    GameSound.FrameStart(1);
    EXPECT_TRUE(GameSound.IsHandlePlaying(h));
    EXPECT_FALSE(GameSound.InstanceOf(h)->flags & SIF_VIRTUAL);
    // Ending it lets the pass finish; cutting frees it at once.
    GameSound.EndSound(h);
    EXPECT_FALSE(GameSound.InstanceOf(h)->flags & SIF_LOOPING);
    GameSound.CutSound(h);
    EXPECT_FALSE(GameSound.IsHandlePlaying(h));
}

TEST_F(SoundFront, NeighbouringRoomsDoorsAndBehindTheListener) {
    const Vector3 source = Rooms[before].centre, ear = Rooms[after].centre;
    // The next room, one portal away: straight from the source.
    Listen(doorRoom, Rooms[doorRoom].centre);
    int h = StartAt(sound, before, source);
    ASSERT_NE(Slot(h), nullptr);
    ExpectNear(Heard(h), source, 1e-3f);
    GameSound.CutSound(h);

    // Two rooms away, through the door room: from the door room's centre, at the length of the path.
    Listen(after, ear);
    // The door's position, 0 shut and 1 open, with the volume and muffling expected from it. At
    // half open the sound is still quieter but no longer muffled.
    struct Case {
        float door;
        float volume;
        int muffle;
    } cases[] = {{0.0f, 0.2f, 4}, {0.5f, 0.8f, 0}, {1.0f, 1.0f, 0}};
    // Four legs: the source to its portal, that portal to the door room's centre, the centre to
    // the far portal, and that portal to the ear.
    const float path = Distance(source, PortalCentre(before, doorRoom)) + Cost(doorRoom, before) +
                       Cost(doorRoom, after) + Distance(ear, PortalCentre(doorRoom, after));
    Vector3 towards{Rooms[doorRoom].centre.x - ear.x, Rooms[doorRoom].centre.y - ear.y,
                    Rooms[doorRoom].centre.z - ear.z};
    const float n = Distance(Rooms[doorRoom].centre, ear);
    // The direction is that of the door room's centre and the distance that of the whole path, so
    // the sound seems to come from the doorway yet fades by the way it travelled.
    const Vector3 expect{ear.x + towards.x / n * path, ear.y + towards.y / n * path,
                         ear.z + towards.z / n * path};
    // The listener faces the expected position; otherwise the muffling for sounds behind would be
    // added to the door's.
    listener.orient.f = {towards.x / n, towards.y / n, towards.z / n};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.door);
        Rooms[doorRoom].doorway->position = c.door;
        h = StartAt(sound, before, source);
        ASSERT_NE(Slot(h), nullptr);
        // The start asks for volume 1, so the slot's volume is the door's factor alone.
        EXPECT_NEAR(Slot(h)->volume, c.volume, 1e-5);
        EXPECT_EQ(GameSound.InstanceOf(h)->play.muffle, c.muffle);
        ExpectNear(Heard(h), expect, 1e-2f);
        GameSound.CutSound(h);
    }

    // In the listener's room, behind it (it looks along +z) it is dulled a little; ahead it is not.
    Listen(before, source);
    listener.orient.f = {0, 0, 1};
    // The offset is applied along z, the axis the listener looks along: -10 is behind, 10 ahead.
    for (float dx : {-10.0f, 10.0f}) {
        Vector3 at = source;
        at.z += dx;
        h = StartAt(sound, before, at);
        ASSERT_NE(Slot(h), nullptr);
        EXPECT_EQ(GameSound.InstanceOf(h)->play.muffle, dx < 0 ? 1 : 0) << dx;
        GameSound.CutSound(h);
    }
}

TEST_F(SoundFront, AStoredRouteWithACycleStaysInaudible) {
    Listen(after, Rooms[after].centre);
    RouteEntry &out = RouteTable.routes[before][after];
    RouteEntry &back = RouteTable.routes[doorRoom][after];
    Restore keepOut(out);
    Restore keepBack(back);
    // Only the bits for the next room are replaced. The route from before to after now goes to the
    // door room and from there back to before, so following it never arrives.
    out = static_cast<RouteEntry>((out & ~ROUTE_NEXT_MASK) | doorRoom);
    back = static_cast<RouteEntry>((back & ~ROUTE_NEXT_MASK) | before);
    // The one-shot is refused outright, while the loop is kept virtual, as with a sound out of
    // range.
    EXPECT_EQ(StartAt(sound, before, Rooms[before].centre), -1);
    int h = StartAt(loop, before, Rooms[before].centre);
    ASSERT_NE(h, -1);
    GameSound.FrameStart(1);
    EXPECT_FALSE(GameSound.IsHandlePlaying(h));
    // The walk must give up after about as many steps as there are rooms; without a bound it would
    // circle for ever.
    EXPECT_LE(GameSound.RouteSteps(), highest_room + 9);
    // With the entries mended the same handle becomes audible at the next frame, so the failed
    // route was not remembered against the sound.
    out = keepOut.Value();
    back = keepBack.Value();
    GameSound.FrameStart(1);
    EXPECT_TRUE(GameSound.IsHandlePlaying(h));
}

TEST_F(SoundFront, RoomAcousticsAreSentOnChangeAndOutdoorsOnce) {
    OpenLibrary(MIXER_EAX);
    FakeAudioDevice *fake = audiodev_Fake();
    ASSERT_NE(fake, nullptr);
    Rooms[before].environment = Rooms[after].environment = 5;
    Rooms[doorRoom].environment = 200; // past the table: as row 0
    // The order matters, as each step is compared with the last value sent: after shares 5 with
    // before and sends nothing, and the second outdoor cell adds nothing to the first. The last
    // step sends 5 again because the outdoor setting came in between.
    struct Step {
        int room;
        int sent; // -1 nothing sent
    } steps[] = {{before, 5},
                 {after, -1},
                 {doorRoom, 0},
                 {room_CellPlace(0), SOUND_ENV_OUTDOORS},
                 {room_CellPlace(1), -1},
                 {after, 5}};
    for (const Step &s : steps) {
        // -1 is planted before each frame, so finding it afterwards proves that nothing was sent.
        fake->environment = -1;
        Listen(s.room, Rooms[after].centre);
        GameSound.FrameStart(1);
        EXPECT_EQ(fake->environment, s.sent) << s.room;
    }
}

TEST_F(SoundFront, OverallVolumeZeroClosesTheLibraryAndLeavingItReloadsOnDemand) {
    // These settings choose the mixer and quality when the library is started again on leaving
    // volume zero; the mixer kind is checked after the restart.
    SoundMixer = MIXER_DS3D;
    SoundQuality = 1;
    Listen(before, Rooms[before].centre);
    GameSound.SetOverallVolume(0.5f);
    int h = StartAt(sound, before, Rooms[before].centre);
    ASSERT_NE(Slot(h), nullptr);
    EXPECT_FLOAT_EQ(Slot(h)->volume, 0.5f);
    // The file's index outlives the shutdown; only its samples are dropped, so the same entry can
    // be watched throughout.
    const int file = Sounds[sound].sample_index;
    auto loaded = [file] { return SoundFiles[file].sample_16bit || SoundFiles[file].sample_8bit; };
    EXPECT_TRUE(loaded());

    GameSound.SetOverallVolume(0);
    EXPECT_EQ(GameSound.LowLevel(), nullptr);
    EXPECT_FALSE(loaded()) << "the samples are freed";
    EXPECT_EQ(GameSound.Start2d(sound, 1.0f, 0), -1);

    GameSound.SetOverallVolume(0.5f);
    ASSERT_NE(GameSound.LowLevel(), nullptr);
    EXPECT_EQ(GameSound.GetMixerKind(), MIXER_DS3D);
    // Leaving zero opens the library again but does not bring back the old sound, so a new start
    // is needed, and that start loads the samples.
    h = GameSound.Start2d(sound, 1.0f, 0);
    ASSERT_NE(Slot(h), nullptr);
    EXPECT_TRUE(loaded()) << "read again for the start";
    EXPECT_FLOAT_EQ(Slot(h)->volume, 0.5f);
}

TEST_F(SoundFront, HandlesStayPositiveAndNameOnlyTheirStart) {
    Listen(before, Rooms[before].centre);
    int first = GameSound.Start2d(sound, 1.0f, 0);
    ASSERT_GE(first, 0);
    GameSound.CutSound(first);
    // The same slot again: the old handle names nothing.
    int second = GameSound.Start2d(sound, 1.0f, 0);
    ASSERT_GE(second, 0);
    // The remainder is the slot and the rest counts starts, so equal remainders with different
    // handles mean one slot used twice.
    EXPECT_EQ(first % SOUND_HANDLE_SLOT_SPAN, second % SOUND_HANDLE_SLOT_SPAN);
    EXPECT_NE(first, second);
    // Cutting or adjusting by the old handle must not reach the sound that now holds its slot.
    GameSound.CutSound(first);
    EXPECT_TRUE(GameSound.IsHandlePlaying(second));
    EXPECT_EQ(GameSound.Adjust2dSound(first, 0.3f, 0), -1);
    EXPECT_EQ(GameSound.Adjust2dSound(second, 3.0f, 0), second);
    EXPECT_FLOAT_EQ(Slot(second)->volume, 1.0f) << "clamped";
    GameSound.CutSound(second);
    // Past 524,288 starts a signed slot + 4,096 × counter turns negative.
    Put(wav_Build16({100, 200, 300, 400, 500}), "tick.wav");
    int tick = Tone(false);
    Sounds[tick].sample_index = sound_GetOrLoadFile("tick.wav", 1.0f, 1);
    // 4,096 × 524,288 is 2^31, just past the largest signed 32-bit value, so 530,000 starts cross
    // that point. Each is cut at once to free its slot for the next.
    for (int i = 0; i < 530000; i++) {
        int h = GameSound.Start2d(tick, 1.0f, 0);
        ASSERT_GE(h, 0) << i;
        GameSound.CutSound(h);
    }
}

TEST_F(SoundFront, ASoundOnAnObjectInTheListenersRoomIsOccludedWhenAWallLiesBetween) {
    OpenLibrary(MIXER_EAX);
    Object *source = nullptr;
    for (int i = 0; i <= ObjectHighest && !source; i++)
        if (Objects[i].type == OBJ_PLAYER) source = &Objects[i];
    ASSERT_NE(source, nullptr) << "the maze's player start";
    const int room = source->room;
    ASSERT_GE(room, 0);
    // Set before the start; the test then expects every frame to judge the running sound anew.
    Sounds[loop].flags |= SPF_OBJ_UPDATE | SPF_FOLLOW;
    Listen(room, Rooms[room].centre);
    int h = GameSound.Start3dOnObject(loop, source->handle, 1.0f, 0, 0);
    ASSERT_NE(Slot(h), nullptr);
    ASSERT_NE(Slot(h)->buffer, nullptr);
    struct Case {
        float above; // the listener this far over the room's centre, still counted in the room
        bool occluded;
    } cases[] = {{0, false}, {1000, true}, {0, false}};
    // One sound runs through all three cases, so the last one shows that the occlusion is lifted
    // again. At 1000 units up the listener is still well within the sound's 5000, and its room
    // number stays the same, so only the wall between can make the difference.
    for (const Case &c : cases) {
        listener.pos = Rooms[room].centre;
        listener.pos.y += c.above;
        GameSound.FrameStart(1);
        ASSERT_NE(Slot(h), nullptr) << c.above;
        EXPECT_EQ(Slot(h)->buffer->obstruction, c.occluded ? -10000 : 0) << c.above;
    }
}

} // namespace
