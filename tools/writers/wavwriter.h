// Writes WAV files (RIFF WAVE, PCM): samples with any format fields, and chunks in any order for bad files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct WavFormat {
    uint16_t format_tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
};

struct WavChunk {
    std::string id; // four characters
    std::vector<uint8_t> data;
    int64_t length = -1; // the length field written; -1 the data's size
};

// The "fmt " chunk of a format.
WavChunk wav_FormatChunk(const WavFormat &format);
// A file of chunks as given (the RIFF size from them).
std::vector<uint8_t> wav_Build(const std::vector<WavChunk> &chunks, const char *form = "WAVE");
// The same with the file's tag and its RIFF size as given (-1: the bytes after the size field).
std::vector<uint8_t> wav_BuildRaw(const std::vector<WavChunk> &chunks, int64_t riffSize,
                                  const char *riff = "RIFF", const char *form = "WAVE");
// A usable file: "fmt ", then "data" with the samples (8-bit ones as unsigned bytes).
std::vector<uint8_t> wav_Build16(const std::vector<int16_t> &samples, const WavFormat &format = {});
std::vector<uint8_t> wav_Build8(const std::vector<uint8_t> &samples,
                                const WavFormat &format = {0x1, 1, 22050, 8});
bool wav_Write(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace h3writers
