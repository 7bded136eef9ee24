// Writes ksf files: a compressed audio stream from the engine's encoder (or any bytes) and the 128-byte
// trailer, every field of which is given freely, so that bad files can be made as easily as good ones.
// Beside it, a bit writer for hand-built streams: any header, and blocks column by column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct KsfTrailer {
    char magic[4] = {'K', 'S', 'F', '1'};
    uint8_t type = 0;
    uint8_t compression = 1;
    uint8_t format = 1; // bit 0 16-bit, bit 4 stereo
    uint8_t rate_code = 22;
    uint32_t sample_count = 0;
    // Bytes of audio data; AUTO takes the length of the data written.
    static constexpr uint32_t AUTO = 0xFFFFFFFFu;
    uint32_t data_length = AUTO;
    std::string name; // written as it stands, cut to 32 bytes (31 keeps the terminator)
};

struct KsfEncoding {
    int channels = 1;
    int rate = 22050;
    int levels = 7;
    int rows = 16;
    float quality = 4.0f;
    float input_scale = 0.97f;
};

// The compressed stream of the samples through the engine's encoder; empty when it fails.
std::vector<uint8_t> ksf_Encode(const std::vector<int16_t> &samples, const KsfEncoding &how = {});
std::vector<uint8_t> ksf_BuildTrailer(const KsfTrailer &trailer, uint32_t dataBytes);
std::vector<uint8_t> ksf_Build(const std::vector<uint8_t> &data, const KsfTrailer &trailer);
bool ksf_Write(const std::string &path, const std::vector<uint8_t> &data, const KsfTrailer &trailer);

// A compressed audio stream bit by bit, least-significant bit first as the decoder reads.
class AudioStreamBits {
  public:
    void Put(uint32_t value, int bits);
    // The 14-byte header (magic and version as given).
    void Header(uint32_t samples, int channels, int rate, int levels, int rows, uint32_t magic = 0x032897,
                int version = 1);
    // A block header: power and step.
    void Block(int power, int step);
    // A column of one kind: its 5-bit kind, then the codes as (value, bit count) pairs.
    void Column(int kind, const std::vector<std::pair<uint32_t, int>> &codes = {});
    // The bytes, the last partial byte padded with zero bits.
    std::vector<uint8_t> Bytes() const;

  private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

} // namespace h3writers
