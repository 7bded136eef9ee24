#include "mission/demofile.h"

#include "core/trace.h"

// TODO: the demo file, its events and playback come with missions and scripting.
int DemoState = DEMO_NONE;
bool DemoPaused = false;
bool DemoSingleStep = false;
bool DemoReplay = false;
char DemoFileName[260] = "";
float DemoFrameTimeCorrection = 0;

void demo_PutMovedObjects() {
    trace_Record("demo_PutMovedObjects");
}
void demo_PutFrameMark() {
    trace_Record("demo_PutFrameMark");
}
void demo_PlayOneFrame() {
    trace_Record("demo_PlayOneFrame");
}

void demo_Stop(bool) {
    trace_Record("demo_Stop");
    DemoState = DEMO_NONE;
    DemoFileName[0] = 0;
}
bool demo_BeginPlay(const char *) {
    trace_Record("demo_BeginPlay");
    return false;
}
void demo_BeginRecord() {
    trace_Record("demo_BeginRecord");
}
void demo_EndDialog() {
    trace_Record("demo_EndDialog");
}

DemoEventRecord DemoEventLog[DEMO_EVENT_LOG];
int DemoEventCount = 0;
void demo_ClearEventLog() {
    DemoEventCount = 0;
}
void demo_Put3dSound(int sound, int objectNumber, int priority, float volume) {
    DemoEventLog[DemoEventCount % DEMO_EVENT_LOG] = {"3dSound", {sound, objectNumber, priority, 0}, volume};
    DemoEventCount++;
}
void demo_PutGunFire(int objectNumber, int weapon, int newObject, int gun) {
    DemoEventLog[DemoEventCount % DEMO_EVENT_LOG] = {"GunFire", {objectNumber, weapon, newObject, gun}, 0};
    DemoEventCount++;
}
void demo_PutFireFlags(int objectNumber, int flags) {
    DemoEventLog[DemoEventCount % DEMO_EVENT_LOG] = {"FireFlags", {objectNumber, flags, 0, 0}, 0};
    DemoEventCount++;
}

bool DemoMakingMovie = false;
bool DemoAlternateState = false;
void demo_PutHudText(const char *, uint32_t color, int kind) {
    DemoEventLog[DemoEventCount % DEMO_EVENT_LOG] = {"HudText", {static_cast<int>(color), kind, 0, 0}, 0};
    DemoEventCount++;
}
void demo_PutTimedHudText(const char *, uint32_t color, int x, int y, float time, int flags, int) {
    DemoEventLog[DemoEventCount % DEMO_EVENT_LOG] = {
        "TimedHudText", {static_cast<int>(color), x, y, flags}, time};
    DemoEventCount++;
}

void demo_PutPlayerFloatSets(int, int, const float *, const float *, const float *) {
    trace_Record("demo_PutPlayerFloatSets");
}
void demo_PutObjectDeath(Object *, int, float, uint32_t, float, int) {
    trace_Record("demo_PutObjectDeath");
}
void demo_PutPlayerDeath(int, int) {
    trace_Record("demo_PutPlayerDeath");
}
void demo_PutAttach(int, int, int, int, bool, float) {
    trace_Record("demo_PutAttach");
}
void demo_PutObjTimer(Object *) {
    trace_Record("demo_PutObjTimer");
}
void demo_PutObserverMode(int, int, int, int) {
    trace_Record("demo_PutObserverMode");
}
void demo_PutDetach(int) {
    trace_Record("demo_PutDetach");
}
