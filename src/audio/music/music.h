// The game's side of the music: loads and drops themes, turns music on and off with the volume, and each
// frame turns the game's state into the choice of the sequencer's section.
#pragma once

#include <cstdint>

// What the frame tells the music each frame; music_Tick writes back the fields after the frame time.
struct MusicMoodRecord {
    uint8_t levelStarted;
    uint8_t playerDead;
    uint8_t shieldsLost;
    uint8_t unused1[3];
    // The robots that fought the player this frame.
    uint8_t robotCount;
    uint8_t robotDamaged;
    uint8_t unused2[4];
    float frameTime;
    int16_t songType;
    float quietTime;
    const char *playingFile;
    int32_t playingLoops;
};

void music_Allow(bool allowed);
// Loads a theme and starts it when music is allowed and the volume is above 0.
void music_BeginTheme(const char *theme);
void music_FinishTheme();
// What the music is told this frame; the frame loop clears it at the start of every frame.
extern MusicMoodRecord MusicFrameState;

void music_Tick(MusicMoodRecord *mood);
void music_Hold();
void music_Continue();
// 0..1; 0 stops the music.
void music_ChangeVolume(float volume);
float music_ReadVolume();
// Moves to the region at the next switch point, or at once with now.
void music_RequestRegion(int region, bool now);
// The playing section's region, -1 when nothing plays.
int music_CurrentRegion();
// The region asked for and not yet taken, -1 when none.
int music_RequestedRegion();
// A list's head, tail and count.
void music_ZeroTriple(uint32_t record[3]);
// Nothing: the operation of every class that has nothing to do.
void util_EmptyMethod();

// Whether a theme is loaded and the sequencer runs; the game's song type (0 none, 2 idle, 4 death).
bool music_Active();
int music_SongType();
