/*
 * Plays one voice at a time and takes the next from a small ring when it ends. voice_Frame drives
 * this: it asks the sound manager or the stream module whether the current voice is still heard,
 * stops it if not, then pops an entry and hands it to voice_PlayNow. The current voice is kept in
 * file-level state, where the flags decide which of the two handles is used to test and stop it.
 */
#include "audio/voice.h"

#include <cstdio>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "audio/streamaudio/streamplayer.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"

bool VoiceAll = true;
bool VoicePowerup = true;
VoiceQueue Voices;

namespace {
bool Playing = false;
uint32_t CurrentFlags = 0;
int SoundHandle = -1;
int StreamHandle = -1;
} // namespace

VoiceQueue::VoiceQueue() {
    Clear(false);
}

VoiceQueue::~VoiceQueue() {
    Clear(false);
}

bool VoiceQueue::Pop(char *name, uint32_t *f) {
    // The read position names the entry popped last, so the next is one further on. An unused
    // entry there means an empty queue. The caller's buffer must hold 260 characters, as the
    // entries do.
    int at = (read + 1) % SIZE;
    if (!used[at]) return false;
    std::strcpy(name, names[at]);
    *f = flags[at];
    used[at] = false;
    names[at][0] = 0;
    read = at;
    full = false;
    if (at == last) last = 255;
    return true;
}

void VoiceQueue::Clear(bool partial) {
    if (!partial) {
        for (int i = 0; i < SIZE; i++) {
            used[i] = false;
            names[i][0] = 0;
            flags[i] = 0;
        }
        read = write = 0;
        last = 255;
        full = false;
        return;
    }
    // The kept entries move to the front in ring order from the read position; the positions follow
    // the entries they named.
    char keptNames[SIZE][260];
    uint32_t keptFlags[SIZE];
    int count = 0, newLast = 255, newWrite = -1;
    for (int k = 1; k <= SIZE; k++) {
        int at = (read + k) % SIZE;
        if (!used[at] || (flags[at] & VF_REMOVABLE)) continue;
        std::memcpy(keptNames[count], names[at], sizeof names[at]);
        keptFlags[count] = flags[at];
        if (at == last) newLast = count;
        if (at == write) newWrite = count;
        count++;
    }
    for (int i = 0; i < SIZE; i++) {
        used[i] = i < count;
        if (i < count) {
            std::memcpy(names[i], keptNames[i], sizeof names[i]);
            flags[i] = keptFlags[i];
        } else {
            names[i][0] = 0;
            flags[i] = 0;
        }
    }
    // The next entry popped is the first kept one.
    read = SIZE - 1;
    // If the entry at the write position was dropped, write falls back to the last one kept, or to
    // the read position when none is left.
    write = newWrite >= 0 ? newWrite : (count ? count - 1 : SIZE - 1);
    last = newLast;
    full = count == SIZE;
}

bool voice_Setup() {
    trace_Record("voice_Setup");
    Playing = false;
    SoundHandle = StreamHandle = -1;
    Voices.Clear(false);
    static bool registered = false;
    // The exit handler is registered once, however often setup runs; a failed registration is
    // tried again next time.
    if (!registered) registered = exit_Register(voice_ExitStop);
    return true;
}

void voice_PlayNow(const char *name, uint32_t flags) {
    if (!name || (!VoiceAll && !(flags & VF_ALWAYS))) return;
    SoundHandle = StreamHandle = -1;
    if (flags & VF_SOUND) {
        SoundHandle = GameSound.Start2d(sound_LookupSound(name), 0.5f, 0);
    } else {
        StreamHandle = stream_PlayOneShot(name, 0.5f);
        if (StreamHandle != -1) SoundHandle = stream_SoundHandleOf(StreamHandle);
    }
    CurrentFlags = flags;
    // The voice counts as current even when it could not start. The next voice_Frame finds it
    // silent, stops it and goes on to the queue.
    Playing = true;
}

void voice_Stop() {
    if (Playing) {
        if (CurrentFlags & VF_SOUND)
            GameSound.CutSound(SoundHandle);
        else
            stream_StopHandle(StreamHandle);
    }
    Playing = false;
    SoundHandle = StreamHandle = -1;
}

void voice_ExitStop() {
    voice_Stop();
}

void voice_Frame() {
    trace_Record("voice_Frame");
    if (Playing) {
        // A stream's handle is the sound library's, which the front end does not know; and a one-shot
        // starts only at the next frame's stream service, so its handle is none at first.
        const bool on = (CurrentFlags & VF_SOUND) ? GameSound.IsHandlePlaying(SoundHandle)
                                                  : stream_IsPlaying(StreamHandle);
        if (on) return;
        voice_Stop();
    }
    char name[260];
    uint32_t flags;
    // The entry has left the queue by now, so with voices off one without VF_ALWAYS is dropped,
    // not kept for later.
    if (Voices.Pop(name, &flags)) voice_PlayNow(name, flags);
}

bool voice_Playing() {
    return Playing;
}
int voice_SoundHandle() {
    return SoundHandle;
}
int voice_StreamHandle() {
    return StreamHandle;
}
