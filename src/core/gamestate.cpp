/*
 * Gives the shared game state its start values: no game, no screen mode, no demo, a 640 by 480
 * screen. Nearly all of it is plain data that other layers read and write directly. The two
 * multiplayer tests keep no state of their own but work out their answer from GameModeFlags and
 * NetIsClient at each call.
 */
#include "core/gamestate.h"

#include "core/ddio/timer.h"

uint32_t GameModeFlags = 0;
int ScreenMode = SM_NULL;
ScreenResolution ScreenResolutions[8] = {{512, 384},  {640, 480},  {800, 600},   {960, 720},
                                         {1024, 768}, {1280, 960}, {1600, 1200}, {640, 480}};
// Entry 1 is 640 by 480; the screen and view sizes below repeat it, so change them together.
int ResolutionIndex = 1;
int ScreenWidth = 640, ScreenHeight = 480;
int ViewX = 0, ViewY = 0, ViewWidth = 640, ViewHeight = 480;
char GameModuleName[64];
int GameModuleParam = 0;
bool LowTextureMemory = false;
float RenderFov = 72.0f;

bool DedicatedServer = false;
int StartupLanguage = 0;
bool KatmaiPresent = false;
int FrameCapMs = 16;
bool MultiBitmapsRelayed = true;

ProgramVersionInfo ProgramVersion = {2, 1, 4, 0, 0};
int ServerQuitMinutes = 0;
float ServerStartTime = 0;
bool GraphicsReady = false;

int64_t LastFrameTime = 0;
int ClockPauseCount = 0;
bool PauseMenuActive = false;
int FrameCount = 0;
int RedrawFrames = 0;
int DeathCameraHandle = -1;
float RenderZoom = DEFAULT_RENDER_ZOOM;
bool FrameFromIdle = false;

// The minimum starts high and the maximum at 0, so a first time of 20 replaces both.
float DemoFrameTimeMin = 500.0f, DemoFrameTimeMax = 0, DemoFrameTimeSum = 0;
int DemoFrameTimeCount = 0;

float GlowTimer = 0;

namespace {
// Without the test a negative wait would wrap when made unsigned: -1 would become 4294967295 ms,
// some 49 days.
void ClockSleepMs(int ms) {
    if (ms > 0) timer_SleepMs(uint32_t(ms));
}
} // namespace

void (*game_SleepMs)(int ms) = ClockSleepMs;

int SmallViewModes[3] = {SVM_CLOSED, SVM_CLOSED, SVM_CLOSED};

LevelSound LevelSounds[MAX_LEVEL_SOUNDS];
int LevelSoundHandles[MAX_LEVEL_SOUNDS] = {-1, -1, -1, -1, -1};
float LevelSoundFade = 0;

int SeqState = SEQ_NONE;
float LevelEndCarryOver[2] = {-1.0f, -1.0f};
int SeqStatePrevious = SEQ_NONE;
int GameRequest = GAMEREQ_NONE;
int PagedInBytes = 0;
int PagedInFiles = 0;
bool LevelRunning = false;
int WarpTarget = 1;
int LevelItemTotal = 0;
bool LevelCanBumpMap = false;

int NetTeamCount = 1;
bool NetIsClient = false;
int LocalJoinState = 13;
float MultiNameCone = -1;
bool multi_InGame() {
    // Either bit is enough: flags 0x05 & 0x24 leave 0x04.
    return (GameModeFlags & GM_MULTI) != 0;
}
bool multi_IsServer() {
    // NetIsClient is false in a single-player game too, hence the first test.
    return multi_InGame() && !NetIsClient;
}
int IsTeamGame = 0;
float ClientConverterTime = 0;
float ClientSelfDamage = 0;
int ClientSelfDamageType = 0;

int DemoState = DEMO_NONE;
bool DemoMakingMovie = false, DemoFast = false;
bool DemoAlternateState = false;

DetailSettings RenderDetail = {1120.0f, 8.0f, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1};
bool RenderingMainView = false;

bool CinematicRunning = false;
bool CheatUsed = false;
uint8_t TexturesOffFlag = 0;

bool TimeTestActive = false;
