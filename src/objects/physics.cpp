#include "objects/physics.h"

// TODO: movement, collisions and levelling come with objects and physics.
uint8_t TerrainLeveling = 2;
uint8_t RoomLeveling = 2;
