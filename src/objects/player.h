// The players: one record for each of the 32 player slots.
#pragma once

#include "robots/inventory.h"

constexpr int MAX_PLAYERS = 32;

// TODO: the rest of the player record comes with objects and physics.
struct PlayerRecord {
    Inventory inventory;
    Inventory counterMeasures;
};

extern PlayerRecord Players[MAX_PLAYERS];
