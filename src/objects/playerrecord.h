// A player record as the 496 bytes saved games and demos keep: the module layout as a 32-bit program laid
// it out, little-endian, field by field. The inventories and the remote weapon are written as zero and
// skipped when read; the guided-weapon field holds 1 when the player steers one (its handle follows the
// record in the file), else 0.
#pragma once

#include <cstdint>

struct PlayerRecord;

constexpr int PLAYER_RECORD_BYTES = 496;

void player_WriteRecord(const PlayerRecord *player, uint8_t out[PLAYER_RECORD_BYTES]);
// False, the record untouched, for a value that is not finite or an index outside its table (the ship
// must be a used one). The pointers and the inventories of the record stay as they were.
bool player_ReadRecord(PlayerRecord *player, const uint8_t in[PLAYER_RECORD_BYTES]);
// Whether the stored record says a guided weapon's handle follows it.
bool player_RecordHasGuided(const uint8_t in[PLAYER_RECORD_BYTES]);
