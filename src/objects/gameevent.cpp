/*
 * Runs delayed callbacks from a fixed table of slots. Creating an event claims the lowest free
 * slot, copies the caller's data and sets the due time; a later pass over the table fires what is
 * due and frees it. Two passes share the table: one fires the events of kind GEK_RENDER, the other
 * fires the rest and also drops events whose object is gone. A callback may create or free events
 * while a pass runs, which the slot serials allow for.
 */
#include "objects/gameevent.h"

#include <cstring>

#include "core/gamestate.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/spewer.h"

GameEvent GameEvents[MAX_GAME_EVENTS];
int NumGameEvents = 0;

namespace {
bool FirstUse = true;
// Bumped whenever a slot is taken, so a pass can tell whether the event it fired still holds its slot.
unsigned SlotSerial[MAX_GAME_EVENTS];

int FreeSlot() {
    if (FirstUse) {
        for (GameEvent &ev : GameEvents) {
            ev.used = false;
            ev.data = nullptr;
        }
        FirstUse = false;
    }
    for (int i = 0; i < MAX_GAME_EVENTS; i++) {
        if (!GameEvents[i].used) {
            GameEvents[i] = GameEvent{};
            GameEvents[i].used = true;
            GameEvents[i].objhandle = OBJECT_HANDLE_NONE;
            SlotSerial[i]++;
            NumGameEvents++;
            return i;
        }
    }
    return -1;
}

bool ObjectGone(int handle) {
    Object *obj = object_FromHandle(handle);
    if (!obj || obj->type == OBJ_GHOST) return true;
    return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS &&
           (Players[obj->id].flags & (PF_DYING | PF_DEAD)) != 0;
}

// Fires the event, then frees it unless the callback already gave its slot to another event.
void FireAndFree(int index) {
    // A callback that frees its own event and creates another can get the same slot back. The
    // serial then goes from, say, 4 to 5, and the new event is left to wait for its own due time.
    unsigned serial = SlotSerial[index];
    gameevent_Fire(index);
    if (SlotSerial[index] == serial) gameevent_Free(index);
}
} // namespace

int gameevent_Create(int kind, int id, float delay, const void *data, int length, GameEventCallback callback,
                     int objhandle) {
    int index = FreeSlot();
    if (index < 0) return -1;
    GameEvent &ev = GameEvents[index];
    ev.kind = kind;
    ev.id = id;
    ev.start_time = GameClock;
    ev.due_time = GameClock + delay;
    ev.objhandle = objhandle;
    ev.frame = FrameCount;
    if (length > 0) {
        ev.data = mem_malloc(length);
        std::memcpy(ev.data, data, length);
    }
    ev.callback = callback;
    return index;
}

void gameevent_Free(int index) {
    // Freeing an unused slot does nothing, so a callback may free its own event without
    // NumGameEvents being lowered twice.
    if (index < 0 || index >= MAX_GAME_EVENTS || !GameEvents[index].used) return;
    GameEvent &ev = GameEvents[index];
    ev.used = false;
    if (ev.data) {
        mem_free(ev.data);
        ev.data = nullptr;
    }
    NumGameEvents--;
}

void gameevent_ClearAll() {
    for (int i = 0; i < MAX_GAME_EVENTS; i++)
        if (GameEvents[i].used) gameevent_Free(i);
    spewer_ResetAll();
    RenderZoom = DEFAULT_RENDER_ZOOM;
}

int gameevent_FindById(int id) {
    for (int i = 0; i < MAX_GAME_EVENTS; i++)
        if (GameEvents[i].used && GameEvents[i].id == id) return i;
    return -1;
}

void gameevent_RunDue() {
    trace_Record("gameevent_RunDue");
    for (int i = 0; i < MAX_GAME_EVENTS; i++) {
        GameEvent &ev = GameEvents[i];
        if (!ev.used) continue;
        // This test comes before the due time and covers render events too, so an event tied to a
        // vanished object is freed here without being fired.
        if (ev.objhandle != OBJECT_HANDLE_NONE && ObjectGone(ev.objhandle))
            gameevent_Free(i);
        else if (ev.kind != GEK_RENDER && ev.due_time <= GameClock)
            FireAndFree(i);
    }
    spewer_RunFrame();
}

void gameevent_RunDueRender() {
    trace_Record("gameevent_RunDueRender");
    for (int i = 0; i < MAX_GAME_EVENTS; i++) {
        GameEvent &ev = GameEvents[i];
        if (ev.used && ev.kind == GEK_RENDER && ev.due_time <= GameClock) FireAndFree(i);
    }
}

void gameevent_Fire(int index) {
    GameEvent &ev = GameEvents[index];
    if (ev.callback) ev.callback(index, ev.data);
}
