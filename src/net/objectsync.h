// Objects that only the server makes, removes, puts to sleep or wakes, the players' markers, and the
// building deaths replayed from a chosen seed. The senders are declared in net/multi.h, where the object
// code finds them.
#pragma once

#include <cstdint>

#include "h3net.h"

struct Object;

// Markers a player has out in a network game; marker i of slot s has the index 2 × s + i.
constexpr int MULTI_MARKERS_PER_PLAYER = 2;
// The longest marker text a DropMarker may carry; the stored text keeps what fits its table entry.
constexpr int MULTI_MARKER_TEXT_MAX = 99;

// Writes the ObjectCreate message of an object (header included) into buffer (MULTI_SEND_BUFFER bytes);
// its length, 0 for an object the message cannot describe.
int multi_BuildObjectCreate(const Object *obj, bool showAppearance, uint8_t *buffer);
// The server's work on a marker request of the slot: the new marker's slot, -1 when none was made.
int multi_DropMarkerFor(int slot, const char *text);

void multi_DoObject(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectDeleted(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectDormant(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoDropMarker(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectDeathChoice(const uint8_t *message, int length, int sender, const NetworkAddress *from);
