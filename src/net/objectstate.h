// The server keeps its clients' twins in step: damage and deaths, animation and the animated sub-objects
// of models, the sounds objects make and their batteries' fire, and robots' firing flags; and each
// client's unreliable packet buffer that the updates and sounds ride in. The senders are declared in
// net/multi.h and the buffer in net/netrecords.h, where their callers find them.
#pragma once

#include <cstdint>

#include "h3net.h"

// The most animated sub-object values a ModelState is taken in with.
constexpr int MULTI_MODEL_VALUES = 400;
// Death flags a server can send, and the longest death it can ask for.
constexpr uint32_t MULTI_DEATH_FLAGS = 0x03FFFFFFu;
constexpr float MULTI_LONGEST_DEATH_DELAY = 60.0f;

// Server: each writes its message for the object at the start of buffer (MULTI_SEND_BUFFER bytes) and
// returns its length, 0 when the object has nothing to send.
int multi_BuildObjectAnimState(int objectIndex, uint8_t *buffer);
int multi_BuildObjectModelState(int objectIndex, uint8_t *buffer);
// The weapon-battery list builds nothing; a client calling it leaves the game.
int multi_BuildBatteryUpdate(int objectIndex, uint8_t *buffer);

void multi_DoObjectDamage(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectDeath(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectAnimState(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectModelState(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectSound(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoBatteryFire(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectFireFlags(const uint8_t *message, int length, int sender, const NetworkAddress *from);
