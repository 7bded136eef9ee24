// The game-type module loader, the table it hands the module, and the events it is sent.
#pragma once

#include "core/math/vecmat.h"
#include "core/modules/module.h"
#include "h3netmodule.h"

struct PlayerControls;

// Events sent to the game-type module.
constexpr int EVT_CLIENT_KEYPRESS = 1554;
constexpr int EVT_CLIENT_INPUT_STRING = 1579;
// After the HUD is drawn each frame; a typed command starting with "$".
constexpr int EVT_HUD_DRAWN = 1553;
constexpr int EVT_CLIENT_COMMAND = 1555;

// The engine's side of an event: what its callers fill in. gamedll_CallEvent hands the module the same
// values in the module's record (GameEventRecord) and copies the module's answer back to handled (and,
// for the view's query, to key).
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
    // The slot of the machine the event was relayed from; -1 it happened here.
    int relayed_from = -1;
};

constexpr int EVT_GAMEPLAYERKILLED = 1280;
constexpr int EVT_GAMEOBJECTDAMAGED = 1296;
constexpr int EVT_GAMEOBJECTKILLED = 1302;

extern GameModuleEvent GameModuleEventData;

// A module built into the program (tests): it gets the engine's record of every event while no library
// is loaded.
using GameModuleEventEntry = void (*)(int event, GameModuleEvent *record);
extern GameModuleEventEntry GameModuleEvents;

// A module library as loaded: the handle, and the private copy it was loaded from (-1 loaded in place).
struct ModuleLibrary {
    DllHandle handle;
    int copy = -1;
    char copyFile[64] = {};
};
// Opens "<folder>/<name><extension>": a plain library only from the folder beside the program, or one
// that a HOG2 archive there or in the data directory holds as "<name>.so" or "<name>.dll", through a
// private copy. The library must export the module interface version. False, nothing left open or copied,
// on any refusal.
bool gamedll_OpenModuleFile(const char *folder, const char *name, const char *extension, ModuleLibrary *out);
// Frees the library and deletes its copy.
void gamedll_CloseModuleFile(ModuleLibrary *library);
// A bare module name: not empty, ".", "..", nor holding "/", "\" or ":". The extension, when the name
// ends in it, is dropped into base (at most size - 1 characters); false when the name is not bare.
bool gamedll_BareName(const char *name, const char *extension, char *base, int size);

void gamedll_CallEvent(int event, GameModuleEvent *record);
bool gamedll_Load(const char *name, int teams);
void gamedll_Unload();
bool gamedll_Loaded();
// The loaded module's library (tests read its own symbols).
DllHandle *gamedll_Library();
// May the player at that address join in that slot? True when the module refuses.
bool gamedll_AskJoin(const NetworkAddress *address, int slot);
// The team for a slot's player, -1 none.
int gamedll_AskTeam(int slot);
// The module's information record, read by loading the library for this call only.
bool gamedll_GetGameInfo(const char *name, GameInfoRecord *record);
// Tests: a stand-in that answers gamedll_GetGameInfo in place of a library (null: libraries again).
extern bool (*GameInfoStandIn)(const char *name, GameInfoRecord *record);
// The required mission keywords into out (cut back to the last comma when they do not fit); the number
// of keywords, or -1 when the information cannot be read.
int gamedll_GetRequirementList(const char *name, char *out, int size);
// The fewest and most teams the game type plays with; true when it has teams.
bool gamedll_GetTeamLimits(const char *name, int *minimum, int *maximum);
void gamedll_FillApiTable(void **table);
void gamedll_ApiSetGameFlag8();
