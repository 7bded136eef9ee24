// A stand-in agent library for the bridge tests: it keeps what it was given and, each tick, reads the
// objects through the callbacks and steers the player ships it finds through slot 13 (the bridge lets
// only those of control type 14 be steered). A test may take over the tick with a hook of its own.
#include "soar.h"

namespace {
const SoarCallbackTable *Table = nullptr;
int Inits = 0, Ticks = 0, Ends = 0, Steered = 0;
int Sizes[3] = {};
void *Tables[3] = {};
float LastFrame = 0;
void (*Hook)(const SoarCallbackTable *) = nullptr;

#ifndef SOAR_STUB_NO_TICK
void Steer() {
    int highest = -1;
    if (!Table->GetHighestObjectIndex(&highest)) return;
    for (int i = 0; i <= highest; i++) {
        int type = 0;
        if (!Table->GetObjectType(i, &type) || type != 4) continue;
        SoarVector at;
        SoarMatrix orient;
        if (!Table->GetObjectPosition(i, &at) || !Table->GetObjectOrient(i, &orient)) continue;
        SoarControlRecord c = {};
        c.move_forward = 1.0f;
        c.move_right = 0.5f;
        c.rotate_up = 0.25f;
        c.primary_fire = 1;
        c.primary_held = 0.05f;
        c.flares = Ticks == 1 ? 1 : 0;
        if (Table->ApplyControls(i, &c)) Steered++;
    }
}
#endif
} // namespace

extern "C" int SoarInit(void *cells, int cellSize, void *rooms, int roomSize, void *objects, int objectSize,
                        const SoarCallbackTable *callbacks) {
    Inits++;
    Tables[0] = cells;
    Tables[1] = rooms;
    Tables[2] = objects;
    Sizes[0] = cellSize;
    Sizes[1] = roomSize;
    Sizes[2] = objectSize;
    Table = callbacks;
    return 1;
}
#ifndef SOAR_STUB_NO_TICK
extern "C" int SoarTick(float frameTime) {
    Ticks++;
    LastFrame = frameTime;
    if (Hook)
        Hook(Table);
    else
        Steer();
    return 0;
}
#endif
extern "C" int SoarEnd() {
    Ends++;
    return 0;
}

// For the tests.
extern "C" void soarstub_Reset() {
    Inits = Ticks = Ends = Steered = 0;
    Hook = nullptr;
    LastFrame = 0;
}
// 0 inits, 1 ticks, 2 ends, 3 ships steered.
extern "C" int soarstub_Count(int which) {
    const int counts[4] = {Inits, Ticks, Ends, Steered};
    return which >= 0 && which < 4 ? counts[which] : -1;
}
extern "C" int soarstub_Size(int which) {
    return Sizes[which];
}
extern "C" void *soarstub_Table(int which) {
    return Tables[which];
}
extern "C" float soarstub_LastFrame() {
    return LastFrame;
}
extern "C" const SoarCallbackTable *soarstub_Callbacks() {
    return Table;
}
extern "C" void soarstub_SetHook(void (*hook)(const SoarCallbackTable *)) {
    Hook = hook;
}
