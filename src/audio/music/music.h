// The music sequencer.
#pragma once

#include <cstdint>

// What the frame tells the music each frame.
// TODO: the music module's own further fields come with audio.
struct MusicState {
    uint8_t levelStarted;
    uint8_t playerDead;
    uint8_t shieldsLost;
    uint8_t unused1[3];
    uint8_t robotCount;
    uint8_t robotDamaged;
    uint8_t unused2[4];
    float frameTime;
};

void music_Tick(MusicState *state);
void music_Hold();
void music_Continue();
// 0..1; 0 stops the music.
void music_ChangeVolume(float volume);
float music_ReadVolume();
// Whether music may play.
void music_Allow(bool allowed);
// Loads a theme into the sequencer and starts it when the volume is above 0.
void music_BeginTheme(const char *theme);
// Stops the sequencer and frees its theme.
void music_FinishTheme();

// The region the music was asked to move to and has not yet taken, or the current one when none waits.
// TODO: regions come with the music sequencer; until then the value is only kept.
int music_PendingRegion();
void music_RequestRegion(int region);
