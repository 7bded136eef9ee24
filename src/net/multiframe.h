// The multiplayer frame: a client's join steps, its position sends and the lost-server rule; the server's
// accepting, time-outs, join lists and per-client sends.
#pragma once

// Seconds without a word from the server after which a playing client gives up; seconds a client waits for
// the game time, and between its requests.
constexpr float CLIENT_SERVER_TIMEOUT = 8.0f;
constexpr float CLIENT_GAME_TIME_TIMEOUT = 10.0f;
constexpr float CLIENT_GAME_TIME_RESEND = 1.0f;

// Damage and energy-to-shields amounts the weapon and damage code leave for the next position send.
struct MultiPendingAmount {
    int kind;
    float amount;
};
extern MultiPendingAmount MultiPendingDamage;
extern MultiPendingAmount MultiPendingEnergy;

// True when the client is to consider its server lost.
bool multi_CheckServerTimeout();
// Ends the network side of a game when leaving it.
void multi_CloseNetGame();
// Back to the frame's state before any game: its join and report timers, the pending damage and energy
// amounts and the game-time flag. Run when a game is hosted or joined.
void multi_ResetFrame();
