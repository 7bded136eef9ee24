// Weapons.
#pragma once

// The local player's weapon key: slots 0-4 primaries, 5-9 secondaries.
void weapon_SelectByKey(int slot);
