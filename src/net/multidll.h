// The connection-module loader.
#pragma once

void multidll_Unload();
void multidll_Call(int event);
// The connection module hears of a player the server announced.
void multidll_ScorePlayerJoined(int slot);
