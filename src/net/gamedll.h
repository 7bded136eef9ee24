// The game-type module loader and the events it is sent.
#pragma once

#include "core/math/vecmat.h"

struct PlayerControls;

// Events sent to the game-type module.
constexpr int EVT_CLIENT_KEYPRESS = 1554;
constexpr int EVT_CLIENT_INPUT_STRING = 1579;
// After the HUD is drawn each frame; a typed command starting with "$".
constexpr int EVT_HUD_DRAWN = 1553;
constexpr int EVT_CLIENT_COMMAND = 1555;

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
    // Collisions (1282, and 1299 with -1 as the other handle): where and along which normal; a wall hit
    // adds its speed, cosine, place and face.
    Vector3 hit_point;
    Vector3 hit_normal;
    float hit_speed;
    float hit_cosine;
    int hit_place;
    int hit_face;
    // The local player's control record of the frame (1298).
    const PlayerControls *controls;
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
// What the loaded game-type module asks of a mission: its list of required mission keywords (false when it
// has none), and the fewest and most teams it plays with.
// TODO: asked of the loaded module when game-type modules come; until then the values below, which the
// module loader (and the tests) set.
constexpr int GAMEDLL_REQUIREMENTS = 301;
extern char GameModuleRequirements[GAMEDLL_REQUIREMENTS];
extern bool GameModuleHasRequirements;
extern int GameModuleMinTeams, GameModuleMaxTeams;
bool gamedll_GetRequirementList(char *out, int size);
void gamedll_GetTeamLimits(int *minimum, int *maximum);
