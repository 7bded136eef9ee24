// The audio encoder: raw 16-bit samples into the compressed audio stream that audiodec reads back.
//
// A filter bank splits the signal into 2^L interleaved bands; each block of R rows is quantised with the one
// step a bit budget allows, and every column (band) is coded with its cheapest column kind.
#pragma once

#include <cstdint>

struct CFILE;

// The next sample, or AUDIOENC_END when the input has run out.
using AudioEncReader = int32_t (*)(void *file);
constexpr int32_t AUDIOENC_END = INT32_MIN;

// Filter taps: coefficient 7 is the centre, 0 to 6 weigh the pairs at distances 7 down to 1.
constexpr int AUDIOENC_FILTER_LENGTH = 15;

// Raw little-endian 16-bit samples from `raw` into the stream `output`. Every setting may be null for its
// default; false when either file cannot be opened or the encoding fails.
bool audioenc_CompressFile(const char *raw, const char *output, const int *levels, const int *rows,
                           const int *rate, const int *channels, const float *quality,
                           const float *inputScale);
// Two bytes of a CFILE as a signed 16-bit sample; AUDIOENC_END when either is missing.
int32_t audioenc_ReadSample16(void *file);
// Encodes every sample the reader gives into `output` at its current position; the bytes written, 0 on
// failure (settings beyond what the decoder accepts, no memory, a failed write).
int audioenc_Encode(AudioEncReader reader, void *readerFile, int channels, int rate, float inputScale,
                    CFILE *output, int levels, int rows, float inverseQuality);

// The level and row counts audioenc_CompressFile chooses (null for absent), and its quality.
void audioenc_ChooseShape(const int *levels, const int *rows, int &outLevels, int &outRows);
float audioenc_ChooseQuality(const float *quality, int rate);
// Samples of the filter delay at L levels: the first ones only fill the filters' history.
int audioenc_FilterDelay(int levels);
