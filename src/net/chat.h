// Chat and HUD messages, audio taunts, the typing mark, the delay between taunts, rank changes and the
// players' ratings. The server is the relay: clients send to it, it sends on and applies the message to
// itself.
#pragma once

#include <cstdint>

#include "h3net.h"

// The server's player and a client: shows a ServerMessage (the server passes its own copy).
void multi_DoHudMessage(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoClientMessage(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Server: sends a taunt or a typing state of the slot to every client past the player list and applies it.
void multi_SendAudioTauntRelay(int slot, int taunt);
void multi_SendTypingStateRelay(int slot, bool on);
// Server: the slot's rating to every client past the player list.
void multi_SendPlayerRating(int slot);
void multi_DoAudioTaunt(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoAudioTauntRelay(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoTypingState(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoTypingStateRelay(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoTauntDelay(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoRankChange(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPlayerRating(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// Forgets the sounds looked up for the messages (a new sound table).
void multi_ResetChatSounds();
