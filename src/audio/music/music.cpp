/*
 * Keeps the game's music state in file-wide variables and turns it into section choices for
 * theme_sequencer. music_BeginTheme reads a theme and queues region 0; after that music_Tick runs
 * once a frame: it updates the mood registers, drains the sequencer's events to pick a song,
 * advances the sequencer and writes the result back into the mood record. Region requests and a
 * restart by volume are just noted when asked for and take effect inside the next tick.
 * MusicActive gates the tick.
 */
#include "audio/music/music.h"

#include "audio/music/sequencer.h"
#include "core/trace.h"

MusicMoodRecord MusicFrameState{};

namespace {

enum : int { MOOD_DEAD = 0x1, MOOD_STARTING = 0x4, MOOD_FIGHTING = 0x8 };

bool MusicActive = false;
bool MusicAllowed = false;
float MusicVolume = 1.0f;
int SongType = SONG_NONE;
// Kept from frame to frame so that a change of the fighting bit can be seen.
int MoodFlags = 0;
float QuietTime = 0.0f;
int16_t RequestedRegion = -1;
bool SwitchNow = false;
bool StartPending = false;

void music_UpdateMoodFlags(MusicMoodRecord *mood) {
    int flags = MoodFlags & ~(MOOD_DEAD | MOOD_STARTING | MOOD_FIGHTING);
    if (mood->playerDead) flags |= MOOD_DEAD;
    if (mood->levelStarted) {
        flags |= MOOD_STARTING;
        QuietTime = 0.0f;
    }
    if (mood->robotCount > 0) flags |= MOOD_FIGHTING;
    // The XOR is set when a fight starts and also when it ends, so the quiet time counts from the
    // end of the fight.
    if ((flags ^ MoodFlags) & MOOD_FIGHTING) QuietTime = 0.0f;
    MoodFlags = flags;
    if (!mood->robotCount) QuietTime += mood->frameTime;
    // The register is 16 bits wide: 12.9 is sent as 12, and a long calm stays at 32767 instead of
    // overflowing the cast.
    const float whole = QuietTime < 32767.0f ? QuietTime : 32767.0f;
    theme_sequencer.SetRegister(5, static_cast<int16_t>(whole));
    theme_sequencer.SetRegister(1, 0);
    mood->quietTime = QuietTime;
}

void Idle(int16_t region, bool atSwitchPoint) {
    SongType = SONG_IDLE;
    theme_sequencer.SetRegion(region);
    theme_sequencer.SelectSection(SONG_IDLE, atSwitchPoint);
}

void music_SelectSong(const MusicMoodRecord *mood) {
    const bool dead = mood->playerDead != 0;
    if (SongType != SONG_DEATH && dead) {
        SongType = SONG_DEATH;
        theme_sequencer.SelectSection(SONG_DEATH, false);
    }
    if (StartPending) {
        // The region goes in before SelectSection, which looks the section up by region and finds
        // nothing while it is -1.
        if (RequestedRegion >= 0) {
            theme_sequencer.SetRegion(RequestedRegion);
            RequestedRegion = -1;
        }
        SongType = SONG_IDLE;
        QuietTime = 0.0f;
        theme_sequencer.SelectSection(SONG_IDLE, false);
        StartPending = false;
    }
    if (mood->levelStarted) Idle(0, false);
    if (RequestedRegion >= 0 && SwitchNow) {
        Idle(RequestedRegion, false);
        SwitchNow = false;
        RequestedRegion = -1;
    }
    // The switch also runs on the pass without an event, so a request can be met when nothing
    // plays. With region 3 requested, an ended event sets SONG_NONE on one pass and the next pass
    // starts region 3.
    for (;;) {
        ThemeEvent event;
        const bool have = theme_sequencer.TakeEvent(&event);
        switch (SongType) {
        case SONG_NONE:
            if (RequestedRegion >= 0) {
                Idle(RequestedRegion, true);
                RequestedRegion = -1;
            }
            break;
        case SONG_IDLE:
            if (!have) break;
            if (event.code == THEME_EVENT_ENDED) {
                SongType = SONG_NONE;
            } else if (event.code == THEME_EVENT_SWITCH && RequestedRegion >= 0) {
                Idle(RequestedRegion, true);
                RequestedRegion = -1;
            }
            break;
        case SONG_DEATH:
            if (!dead) {
                SongType = SONG_IDLE;
                QuietTime = 0.0f;
                theme_sequencer.SelectSection(SONG_IDLE, false);
            }
            break;
        default:
            break;
        }
        if (!have) break;
    }
}

} // namespace

void music_Allow(bool allowed) {
    trace_Record("music_Allow");
    MusicAllowed = allowed;
    MusicActive = false;
}

void music_BeginTheme(const char *theme) {
    trace_Record("music_BeginTheme");
    MusicActive = false;
    if (theme && theme[0] && theme_sequencer.ReadThemeFile(theme)) {
        MusicActive = true;
        // ReadThemeFile resets the loudness to 1, so the kept volume is set again after it.
        theme_sequencer.SetLoudness(MusicVolume);
    }
    if (MusicAllowed && MusicActive && MusicVolume > 0.0f)
        theme_sequencer.Begin();
    else
        MusicActive = false;
    SongType = SONG_NONE;
    MoodFlags = 0;
    StartPending = false;
    SwitchNow = false;
    QuietTime = 0.0f;
    RequestedRegion = -1;
    // ReadThemeFile puts the region back to -1, so a request for 0 differs from it and is kept.
    music_RequestRegion(0, false);
}

void music_FinishTheme() {
    trace_Record("music_FinishTheme");
    if (MusicActive) theme_sequencer.Halt();
    theme_sequencer.DropTheme();
    MusicActive = false;
}

void music_Tick(MusicMoodRecord *mood) {
    trace_Record("music_Tick");
    if (!MusicActive || !mood) return;
    music_UpdateMoodFlags(mood);
    music_SelectSong(mood);
    theme_sequencer.Tick(mood->frameTime);
    int32_t loops = 0;
    mood->playingFile = theme_sequencer.PlayingInfo(&loops);
    mood->playingLoops = loops;
    mood->songType = static_cast<int16_t>(SongType);
}

void music_Hold() {
    trace_Record("music_Hold");
    theme_sequencer.PauseStreams();
}

void music_Continue() {
    trace_Record("music_Continue");
    theme_sequencer.ResumeStreams();
}

float music_ReadVolume() {
    return MusicVolume;
}

void music_ChangeVolume(float volume) {
    if (volume <= 0.0f) {
        if (MusicActive) theme_sequencer.Halt();
        MusicActive = false;
        StartPending = false;
    } else if (MusicVolume <= 0.0f && !MusicActive && theme_sequencer.loaded) {
        // Only a theme in memory can start again.
        MusicActive = true;
        StartPending = true;
        // Halt leaves playing_section alone, so the region last heard is still known and the music
        // resumes there.
        if (RequestedRegion < 0) RequestedRegion = static_cast<int16_t>(music_CurrentRegion());
        theme_sequencer.Begin();
    }
    theme_sequencer.SetLoudness(volume);
    // Stored last: the restart test above needs the old volume.
    MusicVolume = volume;
}

void music_RequestRegion(int region, bool now) {
    if (region == theme_sequencer.Region()) return;
    RequestedRegion = static_cast<int16_t>(region);
    SwitchNow = now;
}

int music_CurrentRegion() {
    return theme_sequencer.playing_section ? theme_sequencer.playing_section->region : -1;
}

int music_RequestedRegion() {
    return RequestedRegion;
}

void music_ZeroTriple(uint32_t record[3]) {
    record[0] = record[1] = record[2] = 0;
}

void util_EmptyMethod() {}

bool music_Active() {
    return MusicActive;
}

int music_SongType() {
    return SongType;
}
