// Timed game events: one-shot callbacks that fire once the game clock reaches their due time.
#pragma once

constexpr int MAX_GAME_EVENTS = 500;

// Kind 2 events belong to the drawing of the frame; every other kind fires in the simulation phase.
constexpr int GEK_RENDER = 2;

using GameEventCallback = void (*)(int index, void *data);

struct GameEvent {
    int kind;
    int id;
    int objhandle; // -1 for none
    bool used;
    float start_time;
    float due_time;
    int frame;
    void *data; // the event's own copy, or null
    GameEventCallback callback;
};

extern GameEvent GameEvents[MAX_GAME_EVENTS];
extern int NumGameEvents;

// The slot index, or -1 when all slots are in use. Length bytes of data are copied.
int gameevent_Create(int kind, int id, float delay, const void *data, int length, GameEventCallback callback,
                     int objhandle);
void gameevent_Free(int index);
void gameevent_ClearAll();
// The lowest slot in use with that id, or -1.
int gameevent_FindById(int id);
// The frame-phase pass.
void gameevent_RunDue();
// The render-phase pass, after the main view is drawn.
void gameevent_RunDueRender();
void gameevent_Fire(int index);
