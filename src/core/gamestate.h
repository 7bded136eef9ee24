// The state of the running game that every layer reads: the mode flags, the screen and the view, the
// frame clock, the sequencer's and the mode loop's state, the demo's frame times, whether this is a
// dedicated server. It lives here, below everything, so that a layer reads it without reaching up; the
// layer that owns its meaning writes it (the shell the modes and the screen, the frame the clock, the
// sequencer its state, the start-up the program's side), and the functions stay with their owners.
#pragma once

#include <cstdint>

// The game clock itself (GameClock, FrameDuration, pauses).
#include "core/clock.h"

// The game shell's screen modes; changed only through game_SetScreenMode.
enum ScreenModeValue : int { SM_NULL = 0, SM_GAME = 1, SM_MENU = 2, SM_CINEMATIC = 3 };

// Game-mode flags; a multiplayer game has GM_MULTI bits set.
enum : uint32_t { GM_NORMAL = 0x01, GM_NETWORK = 0x04, GM_MODEM = 0x20, GM_MULTI = GM_NETWORK | GM_MODEM };

extern uint32_t GameModeFlags;
extern int ScreenMode;
extern int ScreenWidth, ScreenHeight;
// The game view rectangle, centred on the screen.
extern int ViewX, ViewY, ViewWidth, ViewHeight;
// The selected game-type module (empty for none) and the second argument of its load.
extern char GameModuleName[64];
extern int GameModuleParam;

// The game's screen sizes; entry 7 is the custom one the command line can set.
struct ScreenResolution {
    int16_t width, height;
};
constexpr int RESOLUTION_CUSTOM = 7;
extern ScreenResolution ScreenResolutions[8];
// The entry the game runs in.
extern int ResolutionIndex;
// The running renderer said texture memory is low ("-hividmem" overrides it).
extern bool LowTextureMemory;
// Field of view of the main view in degrees; game_BeginFrame turns a changed one into RenderZoom.
extern float RenderFov;

// The program's side, set at start-up.
extern bool DedicatedServer;
extern int StartupLanguage;
extern bool KatmaiPresent;
extern int FrameCapMs;
extern bool MultiBitmapsRelayed;

struct ProgramVersionInfo {
    // 2 in this system; bits 0x1000 and 0x2000 are option bits, kind & 0x0FFF the release kind.
    int32_t kind;
    uint8_t major, minor, build;
    // Bit 0 release kind 1, bit 1 option 0x1000, bit 5 option 0x2000.
    uint8_t flags;
};
extern ProgramVersionInfo ProgramVersion;
// Above 0, the dedicated server quits after that many minutes from ServerStartTime.
extern int ServerQuitMinutes;
extern float ServerStartTime;
// The display library and the fonts are up: the progress screen draws nothing before.
extern bool GraphicsReady;

// The frame clock.
// tan of half a 72-degree field of view.
constexpr float DEFAULT_RENDER_ZOOM = 0.726f;

// The millisecond clock at the end of the last measured frame; while the clock is paused, the time elapsed
// since that frame instead.
extern int64_t LastFrameTime;
// Nesting count of clock pauses; frames are not measured while it is above 0.
extern int ClockPauseCount;
extern bool PauseMenuActive;
// Seconds of unpaused frames since the sparkles were last thrown; back to 0 after a frame that reached 1/30
// s.
extern float GlowTimer;
// Frames rendered since the program started.
extern int FrameCount;
// Frames left during which the whole screen is cleared before drawing.
extern int RedrawFrames;
// The camera object of the death view; -1 none.
extern int DeathCameraHandle;
extern float RenderZoom;
// The frame is run from the idle step: no rendering, no demo recording.
extern bool FrameFromIdle;

// Frame times kept for the end of a demo playback.
extern float DemoFrameTimeMin, DemoFrameTimeMax, DemoFrameTimeSum;
extern int DemoFrameTimeCount;

// The frame cap's sleep (the paused frame's too). Tests replace it, together with the timer's clock source,
// so that frames run without waiting.
extern void (*game_SleepMs)(int ms);

// Small-view slot modes: 0 closed, 1 rear view, 2 to 9 a marker (mode - 2 is its number), 10 the guide-bot.
constexpr int SVM_CLOSED = 0, SVM_REAR = 1, SVM_MARKER = 2, SVM_GUIDEBOT = 10;
extern int SmallViewModes[3];

// Level-wide sounds, whose volume follows the player's height.
constexpr int MAX_LEVEL_SOUNDS = 5;
struct LevelSound {
    int sound; // -1 for none
    uint8_t low_height, high_height;
    float low_volume, high_volume;
};
extern LevelSound LevelSounds[MAX_LEVEL_SOUNDS];
extern int LevelSoundHandles[MAX_LEVEL_SOUNDS];
extern float LevelSoundFade;

// The game sequencer's state.
enum SeqStateValue : int {
    SEQ_NONE = 0,
    SEQ_NEW_GAME = 1,
    SEQ_NEXT_LEVEL = 2,
    SEQ_START_LEVEL = 3,
    SEQ_PLAYING = 4,
    SEQ_RESTORE_GAME = 5,
    SEQ_LEVEL_DONE = 6,
    SEQ_LEVEL_RESTART = 7,
    SEQ_LEVEL_WARP = 8,
    SEQ_PLAY_DEMO = 9,
    SEQ_TIME_TEST = 10,
};

// Requests posted during a level, served at the next turn of SEQ_PLAYING.
enum GameRequestValue : int {
    GAMEREQ_NONE = 0,
    GAMEREQ_OPTIONS = 1,
    GAMEREQ_PAUSE = 2,
    GAMEREQ_GAUGES = 3,
    GAMEREQ_GUIDEBOT = 4,
    GAMEREQ_TELCOM = 5,
    GAMEREQ_AUTOMAP = 6,
    GAMEREQ_CARGO = 7,
    GAMEREQ_QUIT = 8,
    GAMEREQ_MODULE_MENU = 9,
    GAMEREQ_SAVE = 10,
    GAMEREQ_LOAD = 11,
    GAMEREQ_RECORD_DEMO = 12,
    GAMEREQ_DEMO_END = 13,
    GAMEREQ_LEAVE = 14,
    GAMEREQ_WARP = 15,
    GAMEREQ_DEBUG_GRAPHS = 16,
};

// Kinds of level end.
enum : int { LEVEL_END_WARP = -1, LEVEL_END_RESTART = 0, LEVEL_END_DONE = 1 };

extern int SeqState;
// The local player's shields and energy at the end of the last level; -1 none.
extern float LevelEndCarryOver[2];
// The state of the last turn.
extern int SeqStatePrevious;
extern int GameRequest;

// Page-in progress: what the loaders read while a level is prepared (the bitmap, sound and model loaders
// add to them).
extern int PagedInBytes;
extern int PagedInFiles;
extern bool LevelRunning;
extern int WarpTarget;
// The level's item total (set by the level reader), against which PagedInFiles gives the loading
// screen's fraction.
extern int LevelItemTotal;
// Whether the renderer could bump-map when the level started.
extern bool LevelCanBumpMap;

// The network game: whether one runs and on which side.
// Teams of the running network game; 1 without teams.
// TODO: set by the game's team set-up: the game-type module's table does not offer player_SetTeamCount
// yet, and the player table's TeamCount it would set is kept apart from this.
extern int NetTeamCount;
// This computer is a client of a network game (not its server).
extern bool NetIsClient;
// A multiplayer game (a server or a client).
bool multi_InGame();
bool multi_IsServer();
// Set when the game has two or more teams.
extern int IsTeamGame;
// Tan of half the angle within which other players' names show; -1 hides them.
extern float MultiNameCone;
// The local player's join state; 13 is playing.
extern int LocalJoinState;
// What a client reports to the server: seconds of energy conversion, and damage it did to itself.
extern float ClientConverterTime;
extern float ClientSelfDamage;
extern int ClientSelfDamageType;

// The demo: recorded or played back.
enum DemoStateValue : int { DEMO_NONE = 0, DEMO_RECORDING = 1, DEMO_PLAYBACK = 2 };
extern int DemoState;
// "-makemovie" and "-fastdemo" as they were when the playback began.
extern bool DemoMakingMovie, DemoFast;
// The alternate state (the down-arrow key) shows string 413 in place of the playback notice.
extern bool DemoAlternateState;

// The render details the options menu edits; each preset of the menu is one such record.
struct DetailSettings {
    float terrainDistance;
    float pixelError;
    uint8_t specularMapping;
    uint8_t dynamicLighting;
    uint8_t fastHeadlight;
    uint8_t mirrorSurfaces;
    uint8_t fog;
    uint8_t coronas;
    uint8_t procedurals;
    uint8_t powerupHalos;
    uint8_t scorchMarks;
    uint8_t weaponCoronas;
    uint8_t levelStart; // set when a level starts
    uint8_t spare;
    int objectComplexity; // 0..2
};
extern DetailSettings RenderDetail;
// Set while the main view is being drawn.
extern bool RenderingMainView;

// A cinematic is running.
extern bool CinematicRunning;
// A cheat code was used this game: scores are no longer kept.
extern bool CheatUsed;
// While 1 the hardware renderers draw the error bitmap in place of every bitmap; switched by one of the
// codes.
extern uint8_t TexturesOffFlag;

// The mode loop's modes.
enum AppMode : int {
    APPMODE_NEW_GAME = 1,
    APPMODE_RESTORE_GAME = 2,
    APPMODE_MAIN_MENU = 5,
    APPMODE_QUIT = 6,
    APPMODE_PLAY_DEMO = 7,
    APPMODE_TIME_TEST = 8,
    APPMODE_CREDITS = 9,
};
// A time test (a demo played as fast as it goes, its frames counted) runs.
extern bool TimeTestActive;
