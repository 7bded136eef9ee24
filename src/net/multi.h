// The multiplayer game: its frame and messages.
#pragma once

#include <cstdint>

// Game option: clients may use the guide-bot menu.
constexpr uint32_t NF_ALLOW_GUIDEBOT = 0x40;

// Options of the running network game.
extern uint32_t NetGameFlags;
// This computer is a client of a network game (not its server).
extern bool NetIsClient;
// The local player's join state; 13 is playing.
constexpr int JOIN_STATE_PLAYING = 13;
extern int LocalJoinState;

void multi_DoFrame();
// A client asks the server to end the local player's death.
void multi_SendEndPlayerDeath();
