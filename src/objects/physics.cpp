#include "objects/physics.h"

float LevelGravity = DEFAULT_LEVEL_GRAVITY;
float CeilingHeight = DEFAULT_CEILING_HEIGHT;
bool CeilingEnabled = false;
bool PowerupsIgnoreWind = false;

void physics_ResetLevelValues() {
    LevelGravity = DEFAULT_LEVEL_GRAVITY;
    CeilingHeight = DEFAULT_CEILING_HEIGHT;
    CeilingEnabled = false;
    PowerupsIgnoreWind = false;
}

// TODO: movement, collisions and levelling come with objects and physics.
uint8_t TerrainLeveling = 2;
uint8_t RoomLeveling = 2;
