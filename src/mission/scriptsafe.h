// The script-safe gate: every change a script makes to the game goes through one numbered action, and
// every value it reads through one numbered query. Actions applied on a network server, or while a demo
// is recorded, are replicated as message 94; powerup pickups as message 95.
#pragma once

#include <cstdint>

#include "scriptapi.h"

// Applies the action (its code's low byte) with its arguments in the record.
void scriptsafe_Perform(int code, ScriptSafeRecord *record);
// Answers a query into the record.
void scriptsafe_Query(int code, ScriptSafeRecord *record);

// Set only around the call that applies a recorded action during demo playback.
extern uint8_t ScriptSafeReplay;

// Message 94: the action and the record fields its row carries. Encoding gives the message length, 0 for a
// code without a row (never sent) or a buffer too small. Decoding fills a zeroed record and the code; false
// for a message to drop (bad length, unknown code, unknown object, non-finite float).
constexpr int SCRIPTSAFE_MESSAGE_BYTES = 1024;
int scriptsafe_EncodePerform(int code, const ScriptSafeRecord *record, uint8_t *buffer, int size);
bool scriptsafe_DecodePerform(const uint8_t *message, int length, int *code, ScriptSafeRecord *record);
// Whether the code has a message-94 row.
bool scriptsafe_Replicates(int code);
// Records the action into a demo being recorded, and on a network server sends it to the players its row
// names.
void scriptsafe_SendPerform(int code, ScriptSafeRecord *record);
// Applies a received message 94 from the sender's slot: only on a client from the server, or at demo
// playback (which gives no sender).
void scriptsafe_ReceivePerform(const uint8_t *message, int length, int sender = -1);

// The powerup give by item name: object is the powerup, other the receiving ship. Non-zero when picked up
// and removed here.
uint8_t scriptsafe_GivePowerup(ScriptSafeRecord *record);
void scriptsafe_SendPowerup(ScriptSafeRecord *record);
void scriptsafe_ReceivePowerup(const uint8_t *message, int length, int sender = -1);

// Rewrites a "GUIDEBOT:" message into the guide-bot's coloured name and the rest (256-byte destination);
// any other text is copied as it stands and gives false.
bool scriptsafe_GuidebotText(char *dest, const char *source);
