// The decoder of the compressed audio stream: a 14-byte header, then blocks of quantised band values coded
// column by column and turned back into 16-bit samples by an inverse subband transform.
//
// The decoder reads through a callback, so it does not care where its bytes come from. Streams can come
// from other players (taunts), so a header is checked against the caps below before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// Delivers up to `count` bytes into `destination`; 0 (or less) when there are no more.
using AudioDecRead = int (*)(void *context, void *destination, int count);

struct AudioDecoder;

constexpr uint32_t AUDIODEC_MAGIC = 0x032897;
constexpr int AUDIODEC_VERSION = 1;
constexpr int AUDIODEC_HEADER_SIZE = 14;
// Caps on what a header may ask for: levels, and values in one block.
constexpr int AUDIODEC_MAX_LEVELS = 12;
constexpr int AUDIODEC_MAX_BLOCK_VALUES = 65536;

// Opens a decoder on the stream; none (with the three outputs 0) for a bad header or no memory. The sample
// count counts every channel's samples.
AudioDecoder *audiodec_Open(AudioDecRead read, void *context, int *channels, int *rate, uint32_t *samples);
// Decodes up to `bytes` bytes of signed 16-bit samples; the bytes produced. It stops at the last whole
// sample, at the end of the stream and at a block it cannot decode.
int audiodec_Read(AudioDecoder *decoder, void *destination, int bytes);
void audiodec_Close(AudioDecoder *decoder);
// The stream's level count and rows per block.
void audiodec_Shape(const AudioDecoder *decoder, int *levels, int *rows);

// Where all decoder memory comes from; the general heap by default. Both null puts the default back.
void audiodec_SetAllocator(void *(*allocate)(size_t), void (*release)(void *));
// The amplitude table all open decoders share (its middle entry is amplitude 0); null while none is open.
const int16_t *audiodec_SharedTable();
// How many times the shared table has been made since the program started.
int audiodec_TableBuilds();
