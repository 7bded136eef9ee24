// Audio taunts: the four short sounds a pilot carries into a network game, imported from WAV files as ksf
// files with the extension "h3o" and played to everybody as one-shot streams.
#pragma once

#include <cstdint>

// Taunts play at all (the pilot's setting).
void taunts_SetAllowed(bool allowed);
bool taunts_IsAllowed();
// Seconds between a player's taunts, as the server sets it; a negative value reads as the default of 5.
void taunts_SetMinInterval(float seconds);
float taunts_MinInterval();

// Plays a taunt file here as a one-shot stream at half volume; false when taunts are forbidden.
bool taunts_PlayStream(const char *file);
// The taunt (0..3) of a playing player of a network game, from the custom files received for that slot; true
// when it was played.
bool taunts_PlayForPlayer(int slot, int taunt);

// Import error codes and their messages.
enum : int {
    TAUNT_ERR_NONE = 0,
    TAUNT_ERR_OPEN = 1,
    TAUNT_ERR_NOT_RIFF = 2,
    TAUNT_ERR_NOT_WAVE = 3,
    TAUNT_ERR_CHUNKS = 4,
    TAUNT_ERR_NOT_PCM = 5,
    TAUNT_ERR_NOT_MONO = 6,
    TAUNT_ERR_RATE = 7,
    TAUNT_ERR_BITS = 8,
    TAUNT_ERR_DESTINATION_EXISTS = 10,
    TAUNT_ERR_FILE = 11,
    TAUNT_ERR_COMPRESSION = 12,
    TAUNT_ERR_MEMORY = 13,
    TAUNT_ERR_CREATE = 14,
};
int taunts_LastErrorCode();
const char *taunts_ErrorMessage(int code);

// What taunts_CheckWaveHeader read of a WAV file. The samples are 16-bit (8-bit files converted), padded to
// a count of the form 4k + 1.
struct TauntWaveInfo {
    int32_t padded_count = 0;
    int32_t count = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    int32_t channels = 0;
    int16_t *samples = nullptr;
};
// 0 when the WAV is usable; else 1 cannot open, 2 not RIFF, 3 not WAVE, 4 a chunk of length 0, 5 chunks out
// of order (or no data), 6 not PCM, 7 not mono, 8 not 22,050 Hz, 9 not 8 or 16 bits.
int taunts_CheckWaveHeader(const char *file, TauntWaveInfo *info);
void taunts_FreeWaveInfo(TauntWaveInfo *info);
// Imports a WAV file as a taunt file; false with the error code set when it cannot.
bool taunts_ConvertWave(const char *wavFile, const char *destination);
