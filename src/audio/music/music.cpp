#include "audio/music/music.h"

#include "core/trace.h"

// TODO: themes and the sequencer come with audio.
void music_Tick(MusicState *) {
    trace_Record("music_Tick");
}
void music_Hold() {
    trace_Record("music_Hold");
}
void music_Continue() {
    trace_Record("music_Continue");
}

namespace {
float MusicVolume = 0.5f;
}
void music_ChangeVolume(float volume) {
    MusicVolume = volume;
}
float music_ReadVolume() {
    return MusicVolume;
}
void music_Allow(bool) {
    trace_Record("music_Allow");
}
void music_BeginTheme(const char *) {
    trace_Record("music_BeginTheme");
}
void music_FinishTheme() {
    trace_Record("music_FinishTheme");
}

namespace {
int MusicRegion = 0;
}
int music_PendingRegion() {
    return MusicRegion;
}
void music_RequestRegion(int region) {
    MusicRegion = region;
}
