// Demo recording and playback.
#pragma once

#include <cstdint>

enum DemoStateValue : int { DEMO_NONE = 0, DEMO_RECORDING = 1, DEMO_PLAYBACK = 2 };

extern int DemoState;
// Playback is paused; a single step runs one frame of it.
extern bool DemoPaused;
extern bool DemoSingleStep;
// Playback is to start again from the beginning of the same file.
extern bool DemoReplay;
extern char DemoFileName[260];
// Seconds taken off every measured frame time while a demo plays back.
extern float DemoFrameTimeCorrection;

void demo_PutMovedObjects();
void demo_PutFrameMark();
void demo_PlayOneFrame();
void demo_Stop(bool deleteFile);
bool demo_BeginPlay(const char *path);
void demo_BeginRecord();
// The dialog at the end of a demo.
void demo_EndDialog();

// TODO: the demo events come with demos; until then the writers keep what they are given.
struct DemoEventRecord {
    const char *what;
    int values[4];
    float volume;
};
constexpr int DEMO_EVENT_LOG = 64;
extern DemoEventRecord DemoEventLog[DEMO_EVENT_LOG];
extern int DemoEventCount;
void demo_ClearEventLog();
// A 3D sound on an object while recording.
void demo_Put3dSound(int sound, int objectNumber, int priority, float volume);
// A gun's shot while recording: the shooter, the weapon, the new object (-1 none) and the gun point.
void demo_PutGunFire(int objectNumber, int weapon, int newObject, int gun);
// The object's weapon-fire flags while recording.
void demo_PutFireFlags(int objectNumber, int flags);
// A HUD message line (colour 0 the default, kind 1 a game message) and a timed HUD text while recording.
void demo_PutHudText(const char *text, uint32_t color, int kind);
void demo_PutTimedHudText(const char *text, uint32_t color, int x, int y, float time, int flags, int sound);
// The playback was started to make a movie; the alternate state (the down-arrow key) shows string 413.
extern bool DemoMakingMovie;
extern bool DemoAlternateState;
#include <cstdint>

struct Object;
// TODO: these demo records come with demos; until then they are noted only.
void demo_PutPlayerFloatSets(int player, int count, const float *a, const float *b, const float *c);
void demo_PutObjectDeath(Object *obj, int killerHandle, float amount, uint32_t flags, float delay, int seed);
void demo_PutPlayerDeath(int player, int killerHandle);
void demo_PutAttach(int parentHandle, int parentPoint, int childHandle, int childPoint, bool byRadius,
                    float ratio);
void demo_PutDetach(int childHandle);
// TODO: these events come with demos; until then they are traced.
void demo_PutObjTimer(Object *obj);
void demo_PutObserverMode(int player, int stop, int mode, int target);
