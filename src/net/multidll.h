// The connection-module loader.
#pragma once

// Set by a connection module when its game may start.
extern int MultiModuleGoAhead;
// Loads the connection module of that name; false when it cannot be loaded.
// TODO: connection modules come with multiplayer; until then none loads.
bool multidll_Load(const char *name);
// The name of the module asked for last (tests).
const char *multidll_LastRequested();
void multidll_Unload();
void multidll_Call(int event);
// The connection module hears of a player the server announced.
void multidll_ScorePlayerJoined(int slot);
// Whether the game runs on the online service (the connection module's flag).
// TODO: set through the connection module's table when connection modules come; until then never.
bool multidll_OnlineService();
