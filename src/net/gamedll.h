// The game-type module loader and the events it is sent.
#pragma once

// Events sent to the game-type module.
constexpr int EVT_CLIENT_KEYPRESS = 1554;
constexpr int EVT_CLIENT_INPUT_STRING = 1579;

// The record shared with the game-type module for every event.
// TODO: the full record comes with multiplayer and networking.
struct GameModuleEvent {
    int key;
    bool handled;
    char *text;
    int length;
    // The two object ids of the event.
    int me_handle;
    int it_handle;
    // An object's room change.
    int old_room;
    int new_room;
    // Damage, kills and deaths: the amount and the weapon (255 none).
    float amount;
    int weapon;
};

constexpr int EVT_GAMEPLAYERKILLED = 1280;
constexpr int EVT_GAMEOBJECTDAMAGED = 1296;
constexpr int EVT_GAMEOBJECTKILLED = 1302;

extern GameModuleEvent GameModuleEventData;

// The loaded module's event entry, null while no module is loaded.
using GameModuleEventEntry = void (*)(int event, GameModuleEvent *record);
extern GameModuleEventEntry GameModuleEvents;

void gamedll_CallEvent(int event, GameModuleEvent *record);
bool gamedll_Load(const char *name, int param);
void gamedll_Unload();
