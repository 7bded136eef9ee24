#include "objects/player.h"

PlayerRecord Players[MAX_PLAYERS];
