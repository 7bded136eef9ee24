// The level's BSP tree.
#pragma once

// TODO: the BSP tree comes with the world.
void bsp_FreeAtLevelEnd();
