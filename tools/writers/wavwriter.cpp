// WAV files.
#include "writers/wavwriter.h"

#include <fstream>

namespace h3writers {

namespace {

void PutU16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, which keeps all four bytes little-endian.
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

} // namespace

WavChunk wav_FormatChunk(const WavFormat &f) {
    WavChunk c{"fmt ", {}};
    PutU16(c.data, f.format_tag);
    PutU16(c.data, f.channels);
    PutU32(c.data, f.rate);
    // Bits round up to whole bytes per sample: 12-bit stereo gives 2 * 2 = 4 bytes a frame, and so
    // 88200 bytes a second at a rate of 22050.
    const uint32_t align = f.channels * ((f.bits + 7u) / 8u);
    PutU32(c.data, f.rate * align);
    PutU16(c.data, align);
    PutU16(c.data, f.bits);
    return c;
}

std::vector<uint8_t> wav_Build(const std::vector<WavChunk> &chunks, const char *form) {
    return wav_BuildRaw(chunks, -1, "RIFF", form);
}

// Exactly four characters are copied from form and from riff, so both must have that many. The
// body is built first because the size field that precedes it depends on its length.
std::vector<uint8_t> wav_BuildRaw(const std::vector<WavChunk> &chunks, int64_t riffSize, const char *riff,
                                  const char *form) {
    std::vector<uint8_t> body(form, form + 4);
    for (const WavChunk &c : chunks) {
        // A short id is filled up with spaces and a long one is cut to four.
        for (size_t i = 0; i < 4; i++)
            body.push_back(i < c.id.size() ? static_cast<uint8_t>(c.id[i]) : ' ');
        // A given length, 0 included, replaces only the field; the data is still written whole.
        PutU32(body, static_cast<uint32_t>(c.length >= 0 ? c.length : static_cast<int64_t>(c.data.size())));
        body.insert(body.end(), c.data.begin(), c.data.end());
    }
    std::vector<uint8_t> out(riff, riff + 4);
    // The form counts but the tag and this field do not: a 16-byte format chunk and 4 data bytes
    // give 4 + 24 + 12 = 40.
    PutU32(out, static_cast<uint32_t>(riffSize >= 0 ? riffSize : static_cast<int64_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The format fields are written as given, without being matched to the samples.
std::vector<uint8_t> wav_Build16(const std::vector<int16_t> &samples, const WavFormat &format) {
    WavChunk data{"data", {}};
    for (int16_t s : samples)
        PutU16(data.data, static_cast<uint16_t>(s));
    return wav_Build({wav_FormatChunk(format), data});
}

std::vector<uint8_t> wav_Build8(const std::vector<uint8_t> &samples, const WavFormat &format) {
    return wav_Build({wav_FormatChunk(format), WavChunk{"data", samples}});
}

bool wav_Write(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so the write does nothing and this gives
    // false.
    return static_cast<bool>(out);
}

} // namespace h3writers
