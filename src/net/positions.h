// The players' position, fire and guided-weapon messages.
#pragma once

#include <cstdint>

// Each appends its message at count in buffer (MULTI_SEND_BUFFER bytes) and moves count past it.
// TODO: the messages come with the position and fire messages; until then each writes an empty message of
// its type.
void multi_BuildPlayerPosition(int slot, uint8_t *buffer, int &count);
void multi_BuildPlayerFire(int slot, uint8_t *buffer, int &count);
void multi_BuildGuidedWeaponPosition(int slot, uint8_t *buffer, int &count);
