// ksf files and hand-built compressed audio streams.
#include "writers/ksfwriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "audio/streamaudio/audioenc.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"

namespace h3writers {

namespace {

// A cursor over samples it does not own: the vector has to outlive the encoder call that pulls
// from it.
struct SampleSource {
    const std::vector<int16_t> *samples;
    size_t at;
};

// Hands over one sample per call, widened to 32 bits with its sign. Once the vector is used up
// each further call gives AUDIOENC_END again, as the cursor stops at the size.
int32_t NextSample(void *file) {
    auto *s = static_cast<SampleSource *>(file);
    if (s->at >= s->samples->size()) return AUDIOENC_END;
    return (*s->samples)[s->at++];
}

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> ksf_Encode(const std::vector<int16_t> &samples, const KsfEncoding &how) {
    // The encoder writes through the file layer, so it goes by way of a private temporary file.
    std::string pattern = (std::filesystem::temp_directory_path() / "h3ksfXXXXXX").string();
    // mkstemp creates the file and replaces the X's of the pattern in place, so from here on the
    // string is the real path. Only the name is needed, hence the descriptor is closed at once.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    std::vector<uint8_t> bytes;
    mem_StartHeap();
    if (CFILE *out = cfile_OpenFile(pattern.c_str(), "wb")) {
        SampleSource source{&samples, 0};
        // The encoder takes the reciprocal of the quality: the default of 4 goes in as 0.25.
        const int written = audioenc_Encode(NextSample, &source, how.channels, how.rate, how.input_scale, out,
                                            how.levels, how.rows, 1.0f / how.quality);
        cfile_CloseFile(out);
        if (written > 0) {
            std::ifstream in(pattern, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    std::remove(pattern.c_str());
    return bytes;
}

// Lays out 16 bytes of fields, zeros up to offset 64, the name in 32 bytes, then zeros up to 128.
// A name of 40 characters is cut after its 32nd.
std::vector<uint8_t> ksf_BuildTrailer(const KsfTrailer &t, uint32_t dataBytes) {
    std::vector<uint8_t> out(t.magic, t.magic + 4);
    out.push_back(t.type);
    out.push_back(t.compression);
    out.push_back(t.format);
    out.push_back(t.rate_code);
    PutU32(out, t.sample_count);
    PutU32(out, t.data_length == KsfTrailer::AUTO ? dataBytes : t.data_length);
    out.resize(64, 0);
    for (size_t i = 0; i < 32; i++)
        out.push_back(i < t.name.size() ? static_cast<uint8_t>(t.name[i]) : 0);
    out.resize(128, 0);
    return out;
}

std::vector<uint8_t> ksf_Build(const std::vector<uint8_t> &data, const KsfTrailer &trailer) {
    std::vector<uint8_t> out = data;
    const std::vector<uint8_t> tail = ksf_BuildTrailer(trailer, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

bool ksf_Write(const std::string &path, const std::vector<uint8_t> &data, const KsfTrailer &trailer) {
    const std::vector<uint8_t> bytes = ksf_Build(data, trailer);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Between calls fewer than 8 bits wait in the 64-bit accumulator, so a value of 32 bits fits
// beside them. Put(5, 3) followed by Put(1, 5) gives 5 | 1 << 3 = 13, which leaves as one byte.
// Bits of the value above the given width are masked off.
void AudioStreamBits::Put(uint32_t value, int bits) {
    if (bits <= 0) return;
    bits_ |= static_cast<uint64_t>(value & ((uint64_t{1} << bits) - 1)) << count_;
    count_ += bits;
    while (count_ >= 8) {
        bytes_.push_back(static_cast<uint8_t>(bits_));
        bits_ >>= 8;
        count_ -= 8;
    }
}

void AudioStreamBits::Header(uint32_t samples, int channels, int rate, int levels, int rows, uint32_t magic,
                             int version) {
    Put(magic, 24);
    Put(static_cast<uint32_t>(version), 8);
    // The sample count goes out as two halves, low one first, which in this bit order equals one
    // 32-bit little-endian number.
    Put(samples & 0xFFFF, 16);
    Put(samples >> 16, 16);
    Put(static_cast<uint32_t>(channels), 16);
    Put(static_cast<uint32_t>(rate), 16);
    Put(static_cast<uint32_t>(levels), 4);
    Put(static_cast<uint32_t>(rows), 12);
}

void AudioStreamBits::Block(int power, int step) {
    Put(static_cast<uint32_t>(power), 4);
    Put(static_cast<uint32_t>(step), 16);
}

void AudioStreamBits::Column(int kind, const std::vector<std::pair<uint32_t, int>> &codes) {
    Put(static_cast<uint32_t>(kind), 5);
    for (const auto &[value, bits] : codes)
        Put(value, bits);
}

// Pads a copy, so the stream itself keeps its pending bits and can be continued afterwards.
std::vector<uint8_t> AudioStreamBits::Bytes() const {
    std::vector<uint8_t> out = bytes_;
    if (count_ > 0) out.push_back(static_cast<uint8_t>(bits_));
    return out;
}

} // namespace h3writers
