// The level and object scripts: events and timers.
#pragma once

// The per-frame event of the level script.
constexpr int EVT_INTERVAL = 256;

// TODO: the full event record comes with missions and scripting.
struct ScriptEventData {
    float frameTime;
    float gameTime;
    // The room an object has just entered.
    int new_room = -1;
    // The object an event concerns: the one that set a trigger off.
    int it_handle = -1;
};

// Events of doors and triggers.
constexpr int EVT_COLLIDE = 259;
constexpr int EVT_DOOR_ACTIVATE = 293;
constexpr int EVT_DOOR_CLOSE = 294;

void talvor_RaiseLevelEvent(int event, ScriptEventData *data);
// Delivers an event to the scripts bound to an object.
void talvor_RaiseObjectEvent(int handle, int event, ScriptEventData *data);
// Delivers an event to a face trigger's script instance.
void talvor_RaiseTriggerEvent(int trigger, int event, ScriptEventData *data);
void talvor_TickTimers();

// Changes of script-visible state since the level started.
extern int ScriptStateChanges;

void talvor_StartUp();
// Copies the script libraries of an archive to temporary files.
void talvor_UnpackHogDlls(int archive, int flag);
void talvor_ResetTimers();
