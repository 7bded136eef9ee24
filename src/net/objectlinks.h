// Attachments, broken glass and special abilities taken from players: world events the server decides,
// mirrored on its clients by the same object-code calls. The senders are declared in net/multi.h, where
// the object code finds them.
#pragma once

#include <cstdint>

#include "h3net.h"

void multi_DoObjectAttach(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectAttachRadius(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoObjectDetach(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoBreakGlass(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoRemoveSpecial(const uint8_t *message, int length, int sender, const NetworkAddress *from);
