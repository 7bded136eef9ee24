// The voice player: one spoken message at a time, a sound of the table or a file played as a stream,
// with a queue of three behind it.
#pragma once

#include <cstdint>

// Voices play at all; the powerup voices play (kept for the options only).
extern bool VoiceAll;
extern bool VoicePowerup;

enum : uint32_t {
    VF_REMOVABLE = 0x20, // goes with a partial clear
    VF_ALWAYS = 0x40,    // plays with voices switched off
    VF_SOUND = 0x100     // the name is a sound of the sound table, else a file played as a stream
};

class VoiceQueue {
  public:
    static constexpr int SIZE = 3;
    VoiceQueue();
    ~VoiceQueue();
    // The entry after the read position, freed; false when there is none.
    bool Pop(char *name, uint32_t *flags);
    // Every entry, or with partial only those with VF_REMOVABLE, the others kept in order.
    void Clear(bool partial);

    char names[SIZE][260] = {};
    uint32_t flags[SIZE] = {};
    bool used[SIZE] = {};
    int read = 0;
    int write = 0;
    int last = 255; // the entry added last, 255 none
    bool full = false;
};
extern VoiceQueue Voices;

// No current voice and an empty queue; true.
bool voice_Setup();
void voice_PlayNow(const char *name, uint32_t flags);
void voice_Stop();
void voice_ExitStop();
// When the current voice has ended, plays the next queued one.
void voice_Frame();
// The player: whether a voice is current, its flags and handles (-1 none).
bool voice_Playing();
int voice_SoundHandle();
int voice_StreamHandle();
