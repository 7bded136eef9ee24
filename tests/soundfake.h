// The game's sound front end running on the fake sound device, for the tests of the modules that play
// sounds: every sound of the table that has no sample gets a short tone of its own, the route tables are
// built for the test's world and the listener is the viewer object; what the front end started is read
// back from its instances and the sound library's slots.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/sndlib/lowlevel.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/mem/mem.h"
#include "objects/object.h"
#include "platform/audiodevice.h"
#include "world/boa.h"

// One started sound as the front end holds it and the library plays it.
struct HeardSound {
    int handle;
    int sound;
    int object;   // the followed object, -1 for a sound at a place
    int priority; // of the play record the library was given
    float volume; // the start's volume
    bool two_d;
    bool playing;      // in a slot of the library
    bool ending;       // asked to play out and end (a soft end), still in its slot
    float slot_volume; // what the library plays it at
    int offset;        // sample frames skipped at the start
    Vector3 pos;       // where a sound at a place was started
    Matrix3 orient;    // and the orientation it was given
    uint32_t flags;    // the instance's flags, the caller's among them
};

class GameSoundOnFake {
  public:
    GameSoundOnFake() = default;
    GameSoundOnFake(const GameSoundOnFake &) = delete;
    GameSoundOnFake &operator=(const GameSoundOnFake &) = delete;
    ~GameSoundOnFake() { Stop(); }
    // Starts the front end on the fake (by default a 3D kind, so volumes reach the slots unchanged). Sounds
    // made before this get their tones now; Tones gives them to those made later.
    void Start(Object *listener = nullptr, int kind = MIXER_DS3D) {
        if (started) Stop();
        started = true;
        audiodev_UseFake(true);
        savedViewer = ViewerObject;
        if (listener) ViewerObject = listener;
        GameSound.StartUp(nullptr, kind, 1, 0);
        HearEverywhere();
        Tones();
    }
    void Stop() {
        if (!started) return;
        started = false;
        GameSound.ShutDown(false);
        audiodev_UseFake(false);
        ViewerObject = savedViewer;
        std::memcpy(RouteTable.routes, SavedRoutes(), sizeof RouteTable.routes);
    }
    // Each used sound without sample data gets a tone of a second (the fixed ones made first); every sound
    // follows the object it is started on, so that a start names its object.
    static void Tones() {
        mem_StartHeap();
        // The fixed sounds the modules play by number are there too, under names no module looks up.
        for (int s = 1; s < NUM_STATIC_SOUNDS; s++)
            if (!Sounds[s].used) {
                sound_SetDefaults(Sounds[s]);
                Sounds[s].used = 1;
                // Not by their names: a test names the sounds it looks up itself.
                std::snprintf(Sounds[s].name, sizeof Sounds[s].name, "fixed %d", s);
                Num_sounds++;
            }
        for (int s = 1; s < MAX_SOUNDS; s++) {
            SoundDef &def = Sounds[s];
            if (!def.used) continue;
            def.flags |= SPF_OBJ_UPDATE | SPF_FOLLOW;
            int f = def.sample_index;
            if (f >= 0 && f < MAX_SOUND_FILES && SoundFiles[f].used &&
                (SoundFiles[f].sample_16bit || SoundFiles[f].sample_8bit))
                continue;
            f = sound_TakeFileSlot();
            if (f < 0) return;
            SampleFile &file = SoundFiles[f];
            std::snprintf(file.name, sizeof file.name, "tone%d.wav", f);
            const int count = 22049;
            file.sample_16bit = static_cast<int16_t *>(mem_malloc(count * 2));
            for (int i = 0; i < count; i++)
                file.sample_16bit[i] = static_cast<int16_t>((i / 10) % 2 ? -3000 : 3000);
            file.np_sample_length = file.sample_length = count;
            def.sample_index = f;
        }
    }
    // The started sounds still held, oldest first.
    static std::vector<HeardSound> Heard() {
        std::vector<HeardSound> out;
        auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
        for (int i = 0; i < MAX_SOUND_INSTANCES; i++) {
            const SoundInstance &in = GameSound.Instance(i);
            if (!in.flags) continue;
            HeardSound h{};
            h.handle = in.handle;
            h.sound = in.sound;
            h.object = (in.flags & SIF_OBJECT) ? in.link : -1;
            h.priority = in.play.priority;
            h.volume = in.volume;
            h.two_d = (in.flags & SIF_PLAYING_2D) != 0;
            h.offset = in.play.position;
            h.pos = in.pos;
            h.orient = in.orient;
            h.flags = in.flags;
            if (LowLevelSlot *slot = ll ? ll->SlotOf(in.ll_handle) : nullptr) {
                h.playing = true;
                h.ending = slot->end_requested != 0;
                h.slot_volume = slot->volume;
            }
            out.push_back(h);
        }
        std::sort(out.begin(), out.end(), [](const HeardSound &a, const HeardSound &b) {
            return static_cast<unsigned>(a.handle) / SOUND_HANDLE_SLOT_SPAN <
                   static_cast<unsigned>(b.handle) / SOUND_HANDLE_SLOT_SPAN;
        });
        return out;
    }
    static int Count(int sound) {
        int n = 0;
        for (const HeardSound &h : Heard())
            n += h.sound == sound;
        return n;
    }
    // The newest start, or null when none is held.
    static const HeardSound *Last() {
        static HeardSound last;
        std::vector<HeardSound> all = Heard();
        if (all.empty()) return nullptr;
        last = all.back();
        return &last;
    }
    // The volume the library plays a started sound at; -1 when the handle plays nothing.
    static float SlotVolume(int handle) {
        auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
        const SoundInstance *in = GameSound.InstanceOf(handle);
        LowLevelSlot *slot = ll && in ? ll->SlotOf(in->ll_handle) : nullptr;
        return slot ? slot->volume : -1.0f;
    }
    // Forgets every started sound.
    static void Clear() { GameSound.SilenceAll(); }

  private:
    // Every place within hearing of every other, and a place without a route stepping straight to its
    // goal: the test's world need not have its tables built, and building them would change its rooms.
    static void HearEverywhere() {
        std::memcpy(SavedRoutes(), RouteTable.routes, sizeof RouteTable.routes);
        for (int i = 0; i < MAX_PLACES; i++)
            for (int j = 0; j < MAX_PLACES; j++) {
                RouteEntry &e = RouteTable.routes[i][j];
                e |= ROUTE_HEARING;
                if (i != j && (e & ROUTE_NEXT_MASK) == 0) e = static_cast<RouteEntry>(e | j);
            }
    }
    static RouteEntry (*SavedRoutes())[MAX_PLACES] {
        static RouteEntry saved[MAX_PLACES][MAX_PLACES];
        return saved;
    }
    Object *savedViewer = nullptr;
    bool started = false;
};
