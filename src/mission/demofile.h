// Demos: recording play into a file (a snapshot of the level in the saved-game sections, then one run of
// byte-coded events per frame) and playing it back at the recorded pace.
#pragma once

#include <cstdint>

#include "core/gamestate.h"

struct CFILE;
struct Matrix3;
struct Object;
struct Vector3;

// Event codes of the stream.
enum : uint8_t {
    DEMO_OBJ_MOVE = 1,
    DEMO_FRAME = 2,
    DEMO_GUN_FIRE = 3,
    DEMO_HUD_TEXT = 4,
    DEMO_SOUND_3D = 5,
    DEMO_NEW_OBJECT = 6,
    DEMO_OBJ_ANIM = 7,
    DEMO_TURRETS = 8,
    DEMO_OBJ_DEATH = 9,
    DEMO_PLAYER_KILLED = 10,
    DEMO_HIT_PLAYER = 11,
    DEMO_HIT_OBJECT = 12,
    DEMO_ATTACH_POINTS = 13,
    DEMO_ATTACH_RADIUS = 14,
    DEMO_DETACH = 15,
    DEMO_FIRE_FLAGS = 16,
    DEMO_PLAYER_VALUES = 17,
    DEMO_SAFE_PERFORM = 18,
    DEMO_SAFE_POWERUP = 19,
    DEMO_CINEMATIC = 20,
    DEMO_TIMED_HUD_TEXT = 21,
    DEMO_OBJ_REMOVED = 22,
    DEMO_ORBIT_PATTERN = 23,
    DEMO_OBSERVER = 24,
    DEMO_OBJ_TIMER = 25,
    DEMO_SOUND_2D = 26,
};

// Playback is paused; a single step runs one frame of it.
extern bool DemoPaused;
extern bool DemoSingleStep;
// Playback is to start again from the beginning of the same file each time it ends (the end dialog's
// replay), until the player quits in the game.
extern bool DemoReplay;
// The restart key asked for the same demo once more; the main menu starts it and clears this.
extern bool DemoRestart;
// The full path of the demo being recorded or played.
extern char DemoFileName[260];
// Seconds taken off every measured frame time while a demo plays back: the time a frame waited for the
// recording.
extern float DemoFrameTimeCorrection;

// Recording ------------------------------------------------------------------------------------------
// The record toggle: asks for a name and starts, or ends the recording with string 404.
void demo_BeginRecord();
// Starts recording into the demo directory under a typed name (".dem" added when missing).
void demo_RecordAs(const char *typed);
// The name typed into the record box as the file name: ".dem" added unless it ends so already (any case).
// False for a name that is not a bare file name or does not fit.
bool demo_MakeName(const char *typed, char *name, int size);
void demo_PutHeader();
void demo_PutMovedObjects();
void demo_PutFrameMark();
void demo_PutSnapshot();
void demo_PutObjMove(const Object *obj);
// A HUD message line (colour 0 the default, kind 1 a game message).
void demo_PutHudText(const char *text, uint32_t color, int kind);
void demo_PutTimedHudText(const char *text, uint32_t color, int x, int y, float time, int flags, int sound);
// A 3D sound on an object; the priority is not stored.
void demo_Put3dSound(int sound, int objectNumber, int priority, float volume);
void demo_PutSound2d(int sound, float volume);
// Only robots, powerups, cameras, clutter and buildings are recorded; orient null for none.
void demo_PutNewObject(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient,
                       int parentHandle, int slot);
// A turret of the slot moved: its values go into the next snapshot.
void demo_FlagSubmodelAngles(int slot);
void demo_PutObjAnimation(int slot);
// A gun's shot: the shooter, the weapon, the new object (-1 none: nothing is written) and the gun point.
void demo_PutGunFire(int objectNumber, int weapon, int newObject, int gun);
void demo_PutFireFlags(int objectNumber, int flags);
void demo_PutPlayerFloatSets(int player, int count, const float *a, const float *b, const float *c);
// An object's death; seed is the random seed the caller then seeds the generator with.
void demo_PutObjectDeath(Object *obj, int killerHandle, float amount, uint32_t flags, float delay, int seed);
void demo_PutPlayerDeath(int player, int killerHandle);
void demo_PutAttach(int parentHandle, int parentPoint, int childHandle, int childPoint, bool byRadius,
                    float ratio);
void demo_PutDetach(int childHandle);
// Multiplayer messages 94 and 95 as they stand, and a cinematic's payload.
void demo_PutSafePerform(const uint8_t *bytes, int length);
void demo_PutSafePowerup(const uint8_t *bytes, int length);
void demo_PutCinematic(const uint8_t *bytes, int length);
void demo_PutObjRemoved(int slot);
void demo_PutObserverMode(int player, int leaving, int mode, int observed);
void demo_PutObjTimer(const Object *obj);
// Ends a recording or a playback; deleteFile removes the file.
void demo_Stop(bool deleteFile);

// Playback -------------------------------------------------------------------------------------------
bool demo_PickFile();
bool demo_BeginPlay(const char *path);
bool demo_GetHeader();
void demo_PlayOneFrame();
// The dialog at the end of a demo.
void demo_EndDialog();
// The slot a recorded slot stands for in this playback; 0xFFFF none.
extern uint16_t DemoObjectMap[1500];
