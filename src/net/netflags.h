// The game flag word of the network game record: what the server's settings allow and ask for. One bit,
// one meaning, for every reader.
#pragma once

#include <cstdint>

// A time limit is set (whenever the limit is not zero).
constexpr uint32_t NF_TIMER = 0x00001;
// A kill goal is set (whenever the goal is not zero).
constexpr uint32_t NF_KILLGOAL = 0x00002;
// Robots stay in the level.
constexpr uint32_t NF_ROBOTS = 0x00004;
// Leave requested: the next multiplayer frame leaves the game and returns to the main menu.
constexpr uint32_t NF_EXIT_NOW = 0x00008;
// Peer-to-peer: clients send their own positions to every other player directly, and report the damage
// they take themselves.
constexpr uint32_t NF_PEER_PEER = 0x00010;
constexpr uint32_t NF_PLAYERS_REPORT_DAMAGE = NF_PEER_PEER;
// Rotational velocity travels with positions.
constexpr uint32_t NF_SENDROTVEL = 0x00020;
// Guide-bots in the game; clients may use the guide-bot menu.
constexpr uint32_t NF_ALLOW_GUIDEBOT = 0x00040;
// Team-mates hurt each other; without teams every player is a side of its own.
constexpr uint32_t NF_FRIENDLY_FIRE = 0x00200;
constexpr uint32_t NF_PLAYER_SIDES = NF_FRIENDLY_FIRE;
// Accurate weapon collisions.
constexpr uint32_t NF_USE_ACC_WEAP = 0x00400;
// Position smoothing on clients.
constexpr uint32_t NF_USE_SMOOTHING = 0x00800;
// Bright player ships.
constexpr uint32_t NF_BRIGHT_PLAYERS = 0x01000;
// The "Permissable" server: a client's shots are fired by the server; clients report at least 8 packets a
// second.
constexpr uint32_t NF_PERMISSABLE = 0x02000;
// Players respawn at the level's placement points.
constexpr uint32_t NF_RESPAWN_AT_PLACEMENTS = 0x04000;
// Powerups respawn at randomised points.
constexpr uint32_t NF_RANDOMIZE_RESPAWN = 0x08000;
// Mouse-look allowed.
constexpr uint32_t NF_ALLOW_MLOOK = 0x10000;
// Players are ranked.
constexpr uint32_t NF_DRAW_RANKINGS = 0x20000;
// Dropped objects never expire.
constexpr uint32_t NF_DROPS_STAY = 0x40000;

// The flag word of a new game.
constexpr uint32_t NF_DEFAULT_FLAGS = NF_RANDOMIZE_RESPAWN;
