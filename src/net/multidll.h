// The connection-module loader.
#pragma once

void multidll_Unload();
void multidll_Call(int event);
// The connection module hears of a player the server announced.
void multidll_ScorePlayerJoined(int slot);
// Whether the game runs on the online service (the connection module's flag).
// TODO: set through the connection module's table when connection modules come; until then never.
bool multidll_OnlineService();
