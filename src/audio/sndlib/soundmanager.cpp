/*
 * Starts, places and ends the game's sounds through a low-level library object that the manager
 * creates and deletes itself. A start claims a free slot in a fixed table, builds a handle from
 * the slot number and a counter, and gives the library a pointer to the slot's play record, which
 * the mixer may read while the sound plays. 3D sounds pass through LocateSource, which follows the
 * route from source to listener; an instance without a buffer can stay in the table as virtual
 * until FrameStart manages to place it. FrameStart must keep running, because slots of sounds that
 * end by themselves are freed there.
 */
#include "audio/sndlib/soundmanager.h"

#include <algorithm>
#include <cmath>

#include "audio/sndlib/lowlevel.h"
#include "audio/soundtable.h"
#include "audio/streamaudio/streamplayer.h"
#include "audio/voice.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/clock.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "objects/object.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/fvi.h"
#include "world/room.h"

SoundManager GameSound;
// StartUp overwrites the mixer kind and quality with what the library reports once open.
// SetSoundLimit and SetOverallVolume pass these values back in when they reopen the library.
uint8_t SoundMixer = 0;
uint8_t SoundQuality = 0;
char SoundcardName[256] = "";

// Row 0 is silence rather than the generic room; 17 is what the outdoors sound like.
const SoundEnvironment SoundEnvironments[NUM_SOUND_ENVIRONMENTS] = {
    {0.0f, 0.0f, 0.0f},        {0.25f, 0.1f, 0.0f},      {0.417f, 0.4f, 0.666f},  {0.653f, 1.499f, 0.166f},
    {0.208f, 0.478f, 0.0f},    {0.5f, 2.309f, 0.888f},   {0.403f, 4.279f, 0.5f},  {0.5f, 3.961f, 0.5f},
    {0.5f, 2.886f, 1.304f},    {0.361f, 7.284f, 0.332f}, {0.5f, 10.0f, 0.3f},     {0.153f, 0.259f, 2.0f},
    {0.361f, 1.493f, 0.0f},    {0.444f, 2.697f, 0.638f}, {0.25f, 1.752f, 0.776f}, {0.111f, 3.145f, 0.472f},
    {0.111f, 2.767f, 0.224f},  {0.194f, 7.841f, 0.472f}, {1.0f, 1.499f, 0.5f},    {0.097f, 2.767f, 0.224f},
    {0.208f, 1.652f, 1.5f},    {0.652f, 2.886f, 0.25f},  {1.0f, 1.499f, 0.0f},    {0.875f, 8.392f, 1.388f},
    {0.139f, 17.234f, 0.666f}, {0.486f, 7.563f, 0.806f},
};

namespace {

// Converts seconds to sample positions: an offset of 0.5 seconds is position 11025.
constexpr int SAMPLE_RATE = 22050;
const Matrix3 IdentityOrient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The library's threads are joined before the program ends, whichever way it ends.
void sound_ExitCleanup() {
    // This may run after an ordinary shutdown. ShutDown then skips the closing steps and deletes a
    // null pointer, which does nothing.
    GameSound.ShutDown(true);
}

// A sound whose file index is out of range or unused counts as 0 samples long. Start3dCommon then
// refuses it even at offset 0, since 0 is not below 0.
int SampleCount(int sound) {
    int file = Sounds[sound].sample_index;
    if (file < 0 || file >= MAX_SOUND_FILES || !SoundFiles[file].used) return 0;
    return SoundFiles[file].np_sample_length;
}

// An object a sound may follow: one that still exists and is not dormant.
const Object *Followed(const SoundInstance &in) {
    // The link is an object handle only while SIF_OBJECT is set; otherwise it is a room number.
    // Callers test that flag before asking.
    const Object *obj = object_FromHandle(in.link);
    return obj && obj->type != OBJ_DORMANT ? obj : nullptr;
}

// An object moved in any other way than these two counts as standing still.
Vector3 VelocityOf(const Object *obj) {
    if (obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING) return obj->phys.velocity;
    return {0, 0, 0};
}

float Length(const Vector3 &v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
Vector3 Minus(const Vector3 &a, const Vector3 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// A zero vector stays zero instead of being divided by its length, so a source exactly at the
// listener yields no NaN direction.
Vector3 Unit(const Vector3 &v) {
    float n = Length(v);
    return n > 0 ? Vector3{v.x / n, v.y / n, v.z / n} : Vector3{0, 0, 0};
}

// An index out of range costs nothing. LocateSource relies on this for the way back, where it does
// not check the portal number it was given.
float PortalCost(int place, int portal) {
    if (place < 0 || place >= MAX_PLACES || portal < 0 || portal >= MAX_PATH_PORTALS) return 0;
    return RouteTable.portal_costs[place][portal];
}

// The centre of the portal by which a place is left; a terrain region's is that of the room beyond.
bool PortalCentre(int place, int portal, Vector3 *centre) {
    // Places 0 to highest_room are rooms and the terrain regions follow. With highest_room at 50,
    // place 53 is region 2. A region has no portals of its own here, so its link is swapped for a
    // room and portal, which then pass the same checks as an ordinary room.
    if (place > highest_room) {
        int r = place - highest_room - 1;
        if (r < 0 || r >= MAX_TERRAIN_REGIONS || portal < 0 ||
            portal >= std::min(RouteTable.region_link_count[r], MAX_PATH_PORTALS))
            return false;
        place = RouteTable.region_links[r][portal].room;
        portal = RouteTable.region_links[r][portal].portal;
    }
    if (place < 0 || place > highest_room || !Rooms[place].used || portal < 0 ||
        portal >= Rooms[place].portal_count)
        return false;
    *centre = Rooms[place].portals[portal].centre;
    return true;
}

} // namespace

// Start-up and settings -----------------------------------------------------------------------------

bool SoundManager::StartUp(void *app, int mixer, int quality, int freeSamples) {
    trace_Record("SoundManager::StartUp");
    if (args_Find("-nosound") || args_Find("-dedicated")) return false;
    // A restart drops the old library object completely, so the next line creates a fresh one.
    // Every instance is cleared on the way, and handles given out before stop naming anything.
    if (initialised) ShutDown(freeSamples != 0);
    if (!lowLevel) lowLevel = new Ds3dSound;
    appObject = app;
    lowLevel->ChooseDevice(SoundcardName);
    // On failure the library object stays allocated while initialised remains false. The next
    // StartUp reuses it, or ShutDown deletes it.
    if (!lowLevel->Open(static_cast<uint8_t>(mixer), app, soundLimit)) return false;
    initialised = true;
    // The cleanup is registered once per run, however often the library restarts. If registration
    // fails, the flag stays false and the next StartUp tries again.
    static bool registered = false;
    if (!registered) registered = exit_Register(sound_ExitCleanup);
    // This has to follow setting initialised, because SetMixQuality does nothing before that. The
    // two settings are read back afterwards, so they hold what the library really uses and not
    // what was asked for.
    SetMixQuality(quality);
    SoundQuality = lowLevel->QualityLevel();
    SoundMixer = lowLevel->MixerKind();
    stream_AttachSoundLib(lowLevel);
    environment = 0;
    return true;
}

void SoundManager::ShutDown(bool freeSamples) {
    trace_Record("SoundManager::ShutDown");
    if (initialised) {
        // Streams were handed this library object in StartUp, so they are closed while it still
        // exists.
        stream_CloseAll();
        ClearInstances();
        lowLevel->Close();
        initialised = false;
    }
    // Outside the test above, because a failed Open leaves an object behind without initialised
    // being set.
    delete lowLevel;
    lowLevel = nullptr;
    if (freeSamples)
        for (int i = 0; i < MAX_SOUND_FILES; i++)
            sound_DropWaveData(i);
}

void SoundManager::SetSoundLimit(int limit) {
    soundLimit = std::min(limit, 40);
    // The limit is only passed to the library when it opens, hence the restart. Samples are kept,
    // but whatever was playing is lost.
    if (initialised) StartUp(appObject, SoundMixer, SoundQuality, 0);
}
int SoundManager::GetSoundLimit() const {
    return soundLimit;
}

void SoundManager::SetOverallVolume(float volume) {
    // Order matters in both directions: voice stops before the library closes and is set up only
    // after it has reopened. Negative volumes are stored as 0. The reopening depends on the old
    // overallVolume, so that field must not be changed before these tests.
    if (volume <= 0) {
        voice_ExitStop();
        ShutDown(true);
        volume = 0;
    } else if (overallVolume <= 0) {
        StartUp(GameApp, SoundMixer, SoundQuality, 0);
        voice_Setup();
    }
    // LocateSource reads this value each time it runs, so 3D sounds that are re-placed follow a
    // change on the next in-game frame. 2D sounds had it multiplied in when they started.
    overallVolume = volume;
    stream_ApplyVolume(volume);
}
float SoundManager::GetOverallVolume() const {
    return overallVolume;
}

int SoundManager::SetMixQuality(int quality) {
    // 255 stands for no running library, here and in GetMixQuality.
    if (!initialised) return 255;
    lowLevel->ChangeQuality(static_cast<uint8_t>(quality));
    return lowLevel->QualityLevel();
}
int SoundManager::GetMixQuality() const {
    return initialised ? lowLevel->QualityLevel() : 255;
}
int SoundManager::GetMixerKind() const {
    return initialised ? static_cast<int>(lowLevel->MixerKind()) : static_cast<int>(MIXER_NONE);
}

// Instances ------------------------------------------------------------------------------------------

int SoundManager::FirstFreeInstance() const {
    // Zero flags are the only sign of a free slot, so a start must set a flag before another
    // search could hand out the same slot.
    for (int i = 0; i < MAX_SOUND_INSTANCES; i++)
        if (instances[i].flags == 0) return i;
    return -1;
}

// Unsigned, and the top bit cleared: the counter wraps without a handle ever turning negative.
int SoundManager::NewHandle(int slot) {
    // Slot 5 with the counter at 3 gives 5 + 4096 * 3 = 12293, and masking with 4095 gives 5 back.
    // This needs the span to be a power of two and larger than the number of slots. With the top
    // bit cleared, 19 bits of the counter remain, so a slot's handle can recur only after 524288
    // starts.
    playCounter++;
    uint32_t h = static_cast<uint32_t>(slot) + static_cast<uint32_t>(SOUND_HANDLE_SLOT_SPAN) * playCounter;
    return static_cast<int>(h & 0x7FFFFFFFu);
}

void SoundManager::ClearPlayRecord(SoundInstance &in, int priority, int32_t position) {
    std::lock_guard<SoundLibraryLock> hold(ds3d_BufferLock);
    in.play = SoundPlayInfo{};
    in.play.reserved = 1.0f;
    in.play.muffle = 0;
    in.play.priority = static_cast<uint8_t>(priority);
    in.play.position = position;
}

// Only the table entry is released and no buffer is halted. A caller with a live buffer must deal
// with it separately, as EndSlot does just before.
void SoundManager::FreeInstance(int slot) {
    SoundInstance &in = instances[slot];
    in.flags = 0;
    in.handle = -1;
    in.ll_handle = -1;
}

// Buffers are left running by this, so ShutDown and SilenceAll go on to close or silence the
// library itself.
void SoundManager::ClearInstances() {
    for (int i = 0; i < MAX_SOUND_INSTANCES; i++)
        FreeInstance(i);
}

const SoundInstance *SoundManager::InstanceOf(int handle) const {
    if (handle < 0) return nullptr;
    // The mask can yield 3000 to 4095, which no slot has, so the range is checked before the table
    // is read. Comparing the full handle then rejects an old one whose slot has since been reused.
    int slot = handle & (SOUND_HANDLE_SLOT_SPAN - 1);
    if (slot >= MAX_SOUND_INSTANCES) return nullptr;
    const SoundInstance &in = instances[slot];
    return in.flags != 0 && in.handle == handle ? &in : nullptr;
}

// Virtual instances of the sound have no buffer and are left alone; they may still become audible
// later.
void SoundManager::CutOthersOf(int sound) {
    for (int i = 0; i < MAX_SOUND_INSTANCES; i++)
        if (instances[i].flags && instances[i].sound == sound && instances[i].ll_handle != -1) EndSlot(i, 1);
}

// Playing --------------------------------------------------------------------------------------------

int SoundManager::Start2d(int sound, float volume, float pan, int reserved) {
    trace_Record("SoundManager::Start2d");
    return Start2dWithPriority(sound, 2, volume, pan, reserved);
}

int SoundManager::Start2dWithPriority(int sound, int, float volume, float pan, int) {
    // Index 0 is refused along with negative ones. While paused a 2D sound is dropped for good,
    // whereas a 3D sound is kept as virtual.
    if (!initialised || sound <= 0 || sound >= MAX_SOUNDS || paused) return -1;
    lowLevel->EnsureSampleLoaded(sound);
    const int32_t soundFlags = Sounds[sound].flags;
    if ((soundFlags & SPF_ONE_AT_A_TIME) && lowLevel->FindInstanceOf(sound) != -1) return -1;
    if (soundFlags & SPF_CUT_OTHERS) CutOthersOf(sound);
    int slot = FirstFreeInstance();
    if (slot < 0) return -1;
    SoundInstance &in = instances[slot];
    ClearPlayRecord(in, 2, 0);
    in.handle = NewHandle(slot);
    in.sound = sound;
    in.volume = volume;
    in.link = -1;
    const bool looping = (soundFlags & SPF_LOOPED) != 0;
    in.flags = SIF_PLAYING_2D; // taken before the library sees the record
    // The library receives a pointer into the instance table, so the slot must stay reserved for
    // as long as this buffer uses the record.
    in.ll_handle = lowLevel->Start2dBuffer(&in.play, sound, volume * overallVolume, pan, looping);
    if (in.ll_handle == -1) {
        FreeInstance(slot);
        return -1;
    }
    if (looping) in.flags |= SIF_LOOPING;
    return in.handle;
}

int SoundManager::Start3dOnObject(int sound, int object, float volume, int flags, float offset) {
    trace_Record("SoundManager::Start3dOnObject");
    return StartOnObject(sound, 2, object, volume, flags, offset);
}

int SoundManager::Start3dOnObjectWithPriority(int sound, int priority, int object, float volume, int flags,
                                              float offset) {
    trace_Record("SoundManager::Start3dOnObjectWithPriority");
    return StartOnObject(sound, priority, object, volume, flags, offset);
}

int SoundManager::StartOnObject(int sound, int priority, int object, float volume, int flags, float offset) {
    const Object *obj = object_FromHandle(object);
    if (!obj) return -1;
    // The velocity is a local that the position record points to. That is enough, because
    // Start3dCommon copies what it keeps before returning, and LocateSource reads the object's
    // velocity afresh.
    const Vector3 velocity = VelocityOf(obj);
    SoundPosition pos{&obj->pos, &obj->orient, &velocity, obj->room};
    return Start3dCommon(sound, &pos, object, priority, volume, flags, offset);
}

int SoundManager::Start3dAtPosition(int sound, int priority, const SoundPosition *pos, float volume,
                                    int flags, float offset) {
    trace_Record("SoundManager::Start3dAtPosition");
    if (!pos || !pos->position) return -1;
    return Start3dCommon(sound, pos, -1, priority, volume, flags, offset);
}

int SoundManager::Start3dCommon(int sound, const SoundPosition *pos, int object, int priority, float volume,
                                int flags, float offset) {
    if (!initialised || sound <= 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return -1;
    lowLevel->EnsureSampleLoaded(sound);
    const int count = SampleCount(sound);
    const double skip = static_cast<double>(offset) * SAMPLE_RATE;
    // Written as a negated comparison so that a NaN offset is refused too. An offset of 2 seconds
    // is sample 44100, which a sample of 30000 cannot supply. The test comes before the cast to an
    // integer further down, so an oversized offset never reaches it.
    if (!(skip < count)) return -1;
    const int32_t soundFlags = Sounds[sound].flags;
    if ((soundFlags & SPF_ONE_AT_A_TIME) && lowLevel->FindInstanceOf(sound) != -1) return -1;
    if (soundFlags & SPF_CUT_OTHERS) CutOthersOf(sound);
    // Only instances with a buffer count here. A virtual one of the same sound on the same object
    // does not block a new start.
    if ((soundFlags & SPF_ONE_PER_OBJECT) && object != -1)
        for (const SoundInstance &other : instances)
            if (other.flags && other.sound == sound && other.ll_handle != -1 && (other.flags & SIF_OBJECT) &&
                other.link == object)
                return -1;
    int slot = FirstFreeInstance();
    if (slot < 0) return -1;
    SoundInstance &in = instances[slot];
    in.sound = sound;
    // The state bits kept by the manager are stripped from the caller's flags, so a caller cannot
    // pass off a new instance as 2D or virtual. SIF_FIXED and SIF_LOOPING get through, so a caller
    // can make a sound loop even if its table entry does not.
    in.flags = static_cast<uint32_t>(flags) & ~(SIF_PLAYING_2D | SIF_PLACED_3D | SIF_OBJECT | SIF_VIRTUAL);
    // Following takes both sound flags and a real object. Otherwise the sound stays where it
    // started, and link holds a room number. SIF_OBJECT tells the two meanings apart, which is why
    // EndObjectSounds tests it before comparing link: a room number could equal an object handle.
    if (object != -1 && (soundFlags & SPF_OBJ_UPDATE) && (soundFlags & SPF_FOLLOW)) {
        in.flags |= SIF_OBJECT;
        in.link = object;
    } else {
        in.pos = *pos->position;
        in.orient = pos->orient ? *pos->orient : IdentityOrient;
        in.link = pos->room;
    }
    in.volume = volume;
    ClearPlayRecord(in, priority, static_cast<int32_t>(skip));
    in.handle = NewHandle(slot);
    in.ll_handle = -1;
    // Set before placing, because Place3dSound reads the flag to start the buffer as a loop, and
    // the failure test below needs it as well.
    if (soundFlags & SPF_LOOPED) in.flags |= SIF_LOOPING;
    // An instance with no flag of its own would read as free.
    in.flags |= SIF_PLACED_3D;
    bool placed = false;
    if (!paused) {
        placed = Place3dSound(slot);
        // A one-shot that cannot be heard now is given up, and the caller gets -1. A loop keeps
        // its slot and handle as a virtual instance, so it can come in when the listener gets
        // closer.
        if (!placed && !(in.flags & SIF_LOOPING)) {
            FreeInstance(slot);
            return -1;
        }
    }
    if (in.ll_handle == -1 || !placed) in.flags |= SIF_VIRTUAL;
    if (paused) PauseAll(1);
    return in.handle;
}

bool SoundManager::Place3dSound(int slot) {
    SoundInstance &in = instances[slot];
    Vector3 apparent, velocity;
    float volume;
    // Cleared first, so that an inaudible source leaves no old buffer handle behind. A false
    // result means either that the source is inaudible or that the library gave no buffer.
    in.ll_handle = -1;
    if (!LocateSource(slot, &apparent, &velocity, &volume)) return false;
    // The apparent position is a point constructed along a direction from the listener, not a spot
    // in a known room, so the room is passed as -1.
    SoundPosition at{&apparent, &IdentityOrient, &velocity, -1};
    in.ll_handle =
        lowLevel->Start3dBuffer(&in.play, in.sound, &at, volume, (in.flags & SIF_LOOPING) != 0, 0.5f);
    return in.ll_handle != -1;
}

bool SoundManager::LocateSource(int slot, Vector3 *apparent, Vector3 *velocity, float *volumeOut) {
    SoundInstance &in = instances[slot];
    // The software mixer reads the muffling as it mixes: it is written once, under the library's lock,
    // whichever way this ends.
    uint8_t muffle = 0;
    // Both members are references, so the destructor writes the value muffle has at the moment of
    // return, not the 0 it had when this was set up.
    struct Publish {
        uint8_t &value;
        uint8_t &to;
        ~Publish() {
            std::lock_guard<SoundLibraryLock> hold(ds3d_BufferLock);
            to = value;
        }
    } publish{muffle, in.play.muffle};
    *volumeOut = 0;
    *velocity = {0, 0, 0};
    if (overallVolume <= 0) return false;
    float volume = in.volume * overallVolume;
    if (volume <= 0) return false;

    Vector3 source = in.pos;
    int sourceRoom = in.link;
    // A followed source is read from its object on each call, so it moves with it. A placed one
    // uses the stored position, with link as its room, and reports zero velocity.
    if ((Sounds[in.sound].flags & SPF_OBJ_UPDATE) && (in.flags & SIF_OBJECT) && !(in.flags & SIF_FIXED)) {
        const Object *obj = Followed(in);
        if (!obj) return false;
        source = obj->pos;
        sourceRoom = obj->room;
        *velocity = VelocityOf(obj);
    }
    const Object *viewer = ViewerObject;
    if (!viewer) return false;
    const Vector3 listener = viewer->pos;
    const int src = boa_PlaceOf(sourceRoom);
    const int lis = boa_PlaceOf(viewer->room);
    if (src < 0 || lis < 0) return false;
    if (!boa_RoomInHearingRange(src, lis)) return false;

    const int region0 = highest_room + 1;
    Vector3 dir;
    float distance = 0;
    // Region 0 and the other terrain regions hear each other in a straight line, as do points in
    // the same place. With highest_room at 50, places 51 and 53 are direct, but 52 and 53 go by
    // the route below.
    if (src == lis || (src == region0 && lis > highest_room) || (lis == region0 && src > highest_room)) {
        dir = Minus(source, listener);
        distance = Length(dir);
        dir = Unit(dir);
    } else {
        const int noRoute = boa_NoRoute();
        // A stored table with a cycle would walk forever: no route is longer than every place once.
        const int maxSteps = highest_room + 9;
        int cur = src;
        for (int steps = 0;; steps++) {
            if (steps >= maxSteps) return false;
            routeSteps++;
            // Doors count only between the two ends: the source's own room is excluded here, and
            // the loop breaks before reaching the listener's. A shut door leaves a fifth of the
            // volume, so two leave 0.04. A door at position 0.5 multiplies by 0.8, and one at 1
            // changes nothing.
            if (cur != src && cur >= 0 && cur <= highest_room && (Rooms[cur].flags & ROOMF_DOOR)) {
                float p = doorway_PositionInRoom(cur);
                if (p == 0) {
                    volume *= 0.2f;
                    muffle = 4;
                } else {
                    volume *= 0.6f + 0.4f * p;
                }
            }
            const int next = boa_NextRoomOnRoute(cur, lis);
            if (next == cur || next == noRoute) return false;
            const int out = boa_PortalLeadingTo(cur, next, true, false);
            Vector3 outCentre;
            if (out < 0 || !PortalCentre(cur, out, &outCentre)) return false;
            const int back = boa_PortalLeadingTo(next, cur, true, false);
            // Neighbouring places use the straight line. Longer routes add the source's distance
            // to its exit, an entry and an exit cost for each place passed through, and the
            // distance from the last portal to the listener. With one room between, 10 to the
            // portal, costs of 5 and 6, and 8 to the listener make 29.
            if (cur == src && next == lis) {
                dir = Minus(source, listener);
                distance = Length(dir);
            } else if (cur == src) {
                distance = Length(Minus(source, outCentre)) + PortalCost(next, back);
            } else if (next == lis) {
                distance += PortalCost(cur, out) + Length(Minus(listener, outCentre));
            } else {
                distance += PortalCost(next, back) + PortalCost(cur, out);
            }
            if (next == lis) break;
            cur = next;
        }
        // After the loop cur is the last place before the listener's. If that is a room passed on
        // the way, the sound comes from the direction of its centre, not from the true source
        // behind the walls.
        if (cur != src && cur >= 0 && cur <= highest_room)
            dir = Minus(Rooms[cur].centre, listener);
        else if (cur == src)
            dir = Minus(source, listener);
        dir = Unit(dir);
    }
    // This is the length of the route, not the straight line. A source 5 units away behind a wall
    // but 60 along the rooms is tested, and later positioned, at 60.
    if (distance >= Sounds[in.sound].max_distance) return false;
    const Vector3 &forward = viewer->orient.f;
    if (distance == 0) dir = forward;
    // A product below -0.5 means more than 120 degrees away from where the viewer faces. The
    // lighter muffling applies only if no shut door has already set the stronger one.
    if (muffle == 0 && dir.x * forward.x + dir.y * forward.y + dir.z * forward.z < -0.5f) muffle = 1;
    *apparent = {listener.x + dir.x * distance, listener.y + dir.y * distance, listener.z + dir.z * distance};
    *volumeOut = volume;
    return true;
}

// Stopping and adjusting -----------------------------------------------------------------------------

void SoundManager::EndSlot(int slot, int mode) {
    // The library lets go of the instance's play record before the halt returns; the record is freed for
    // the next start under the same lock.
    std::lock_guard<SoundLibraryLock> hold(ds3d_BufferLock);
    SoundInstance &in = instances[slot];
    // Without the loop flag, an instance that turns virtual after a soft end runs out like a
    // one-shot instead of waiting indefinitely. In mode 0 a playing instance keeps its slot and
    // handle until FrameStart finds the buffer finished; one without a buffer has nothing to
    // finish and is freed at once.
    in.flags &= ~SIF_LOOPING;
    if (in.ll_handle != -1 && lowLevel) lowLevel->HaltBuffer(in.ll_handle, mode);
    if (mode == 1 || in.ll_handle == -1) FreeInstance(slot);
}

void SoundManager::EndSound(int handle) {
    trace_Record("SoundManager::EndSound");
    // The check has to come first: masking alone would end whatever sound now occupies the slot of
    // an outdated handle.
    if (InstanceOf(handle)) EndSlot(handle & (SOUND_HANDLE_SLOT_SPAN - 1), 0);
}

void SoundManager::CutSound(int handle) {
    trace_Record("SoundManager::CutSound");
    if (InstanceOf(handle)) EndSlot(handle & (SOUND_HANDLE_SLOT_SPAN - 1), 1);
}

void SoundManager::EndObjectSounds(int objectHandle) {
    // Virtual instances are ended as well. A sound started on the object without following it has
    // no SIF_OBJECT and plays on.
    for (int i = 0; i < MAX_SOUND_INSTANCES; i++)
        if (instances[i].flags & SIF_OBJECT && instances[i].link == objectHandle) EndSlot(i, 1);
}

void SoundManager::SetObjectSoundsVolume(int objectHandle, float volume) {
    // Only the stored volume changes; the buffer gets it when FrameStart next re-places the sound.
    for (SoundInstance &in : instances)
        if (in.flags & SIF_OBJECT && in.link == objectHandle) in.volume = volume;
}

int SoundManager::Adjust2dSound(int handle, float volume, float pan) {
    const SoundInstance *in = InstanceOf(handle);
    if (!in || !initialised) return -1;
    lowLevel->SetPanVolume(in->ll_handle, std::clamp(volume, 0.0f, 1.0f), std::clamp(pan, -1.0f, 1.0f),
                           SAMPLE_RATE);
    return handle;
}

bool SoundManager::IsHandlePlaying(int handle) const {
    const SoundInstance *in = InstanceOf(handle);
    return in && initialised && lowLevel->IsBufferPlaying(in->ll_handle);
}

bool SoundManager::EnsureSoundLoaded(int sound) {
    return initialised && lowLevel->EnsureSampleLoaded(sound);
}

void SoundManager::PauseAll(int flag) {
    trace_Record("SoundManager::PauseAll");
    if (!initialised) return;
    paused = static_cast<uint8_t>(flag);
    stream_PauseAll();
    lowLevel->PauseEverything();
}

void SoundManager::ResumeAll() {
    trace_Record("SoundManager::ResumeAll");
    // Cleared before the test, so a pause does not linger if the library was closed in the
    // meantime.
    paused = 0;
    if (!initialised) return;
    lowLevel->ResumeEverything();
    stream_ResumeAll();
}

void SoundManager::SilenceAll() {
    trace_Record("SoundManager::SilenceAll");
    if (!initialised) return;
    // The table is emptied first, so the out-of-level frame run below finds no instances to sweep
    // and only services the streams before the frame is closed.
    ClearInstances();
    lowLevel->SilenceEverything();
    FrameStart(0);
    FrameFinish();
    sound_ResetGeometryCache();
}

// Per frame ------------------------------------------------------------------------------------------

void SoundManager::FrameStart(int inGame) {
    trace_Record("SoundManager::FrameStart");
    // Rounded down to whole samples: a frame of 0.05 seconds is 1102.
    const int frameSamples = static_cast<int>(FrameDuration * SAMPLE_RATE);
    routeSteps = 0;
    if (!initialised) return;
    lowLevel->OpenFrame();
    if (!inGame) {
        // Virtual instances have no buffer to ask about, so they wait here unchanged, without
        // their position advancing.
        for (int i = 0; i < MAX_SOUND_INSTANCES; i++)
            if (instances[i].flags && instances[i].ll_handle != -1 &&
                !lowLevel->IsBufferPlaying(instances[i].ll_handle))
                EndSlot(i, 1);
        stream_ServiceAll();
        return;
    }
    const bool geometry = sound_GeometryFrame();
    const Object *viewer = ViewerObject;
    SoundPosition listener;
    Vector3 listenerVelocity{0, 0, 0};
    if (viewer) {
        listenerVelocity = VelocityOf(viewer);
        listener = {&viewer->pos, &viewer->orient, &listenerVelocity, viewer->room};
        lowLevel->PlaceListener(&listener);
        if (viewer->room >= 0 && !room_IsCell(viewer->room) && viewer->room < MAX_ROOMS) {
            int e = Rooms[viewer->room].environment;
            if (e >= NUM_SOUND_ENVIRONMENTS) e = 0;
            // Acoustics are sent only on a change. An environment number beyond the table falls
            // back to row 0 before the comparison, so it does not cause a new send every frame.
            if (e != environment) {
                const SoundEnvironment &row = SoundEnvironments[e];
                // Damping is passed before decay, the reverse of the order in the row, so the
                // fields cannot simply be handed over in sequence.
                lowLevel->SetRoomAcoustics(row.volume, row.damping, row.decay);
                environment = static_cast<uint8_t>(e);
            }
        } else if (room_IsCell(viewer->room) && environment != SOUND_ENV_OUTDOORS) {
            const SoundEnvironment &row = SoundEnvironments[SOUND_ENV_OUTDOORS];
            lowLevel->SetRoomAcoustics(row.volume, row.damping, row.decay);
            environment = SOUND_ENV_OUTDOORS;
        }
        if (geometry) sound_SendListenerGeometry(&listener);
    }
    // True only with a viewer inside a room, which is what allows the loop below to use viewer
    // without testing it again.
    const bool occlusion =
        lowLevel->SupportsOcclusion() && viewer && viewer->room >= 0 && !room_IsCell(viewer->room);

    for (int i = 0; i < MAX_SOUND_INSTANCES; i++) {
        SoundInstance &in = instances[i];
        if (!in.flags) continue;
        const bool follows = (in.flags & SIF_OBJECT) != 0;
        if (in.flags & SIF_VIRTUAL) {
            if (!(in.flags & SIF_LOOPING)) {
                // An unheard one-shot keeps its place in time, so if it becomes audible it starts
                // partway through. At position 22000 of a 22050-sample sound, a step of 1102
                // passes the end and the slot is freed. Loops skip this and wait with no time
                // limit.
                in.play.position += frameSamples;
                if (in.play.position >= SampleCount(in.sound)) {
                    EndSlot(i, 1);
                    continue;
                }
            }
            if (follows && !Followed(in)) {
                EndSlot(i, 1);
                continue;
            }
            if (Place3dSound(i)) in.flags &= ~SIF_VIRTUAL;
            continue;
        }
        // Sounds that ran out, and those ended softly through EndSound, give their slots back
        // here.
        if (!lowLevel->IsBufferPlaying(in.ll_handle)) {
            EndSlot(i, 1);
            continue;
        }
        // Sounds without this flag, or fixed by the caller, keep the apparent position and volume
        // they were started with, even when the listener moves.
        if ((Sounds[in.sound].flags & SPF_OBJ_UPDATE) && !(in.flags & SIF_FIXED)) {
            if (follows && !Followed(in)) {
                EndSlot(i, 1);
                continue;
            }
            // 2D sounds carry neither flag and must not be placed in the world, even if their
            // table entry asks for updates.
            if (in.flags & (SIF_PLACED_3D | SIF_OBJECT)) {
                Vector3 apparent, velocity;
                float volume;
                if (!LocateSource(i, &apparent, &velocity, &volume)) {
                    // The buffer goes back to the library, but the slot and handle stay valid. The
                    // sound is now virtual, and following frames try to place it again.
                    lowLevel->HaltBuffer(in.ll_handle, 1);
                    in.ll_handle = -1;
                    in.flags |= SIF_VIRTUAL;
                    continue;
                }
                SoundPosition at{&apparent, &IdentityOrient, &velocity, -1};
                lowLevel->Move3dBuffer(in.ll_handle, &at, volume, 0.5f);
            }
        }
        if (follows && occlusion) {
            const Object *obj = Followed(in);
            // Sent on each pass, so the occlusion is lifted once the wall is no longer in between.
            // The cast is made only when both are in the same room; for other rooms the level
            // stays 0, and the route has already set distance and volume.
            float level = 0;
            if (obj && obj->room == viewer->room) {
                CastQuery q =
                    fvi_Query(&obj->pos, &viewer->pos, obj->room, 0.5f, object_Slot(obj), nullptr, 0);
                CastResult r{};
                if (fvi_Cast(&q, &r) == HIT_WALL) level = 1.0f;
            }
            lowLevel->SetSoundOcclusion(in.ll_handle, level);
        }
    }
    stream_ServiceAll();
}

void SoundManager::FrameFinish() {
    trace_Record("SoundManager::FrameFinish");
    if (!initialised) return;
    // Closed in the reverse order of FrameStart, which opens the library's frame before starting
    // the geometry.
    sound_GeometryFrameEnd();
    lowLevel->CloseFrame();
}
