// A compressed stream held in memory, read through the decoder's callback, and whole decodes of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/streamaudio/audiodec.h"

// Feeds an audio decoder from a byte vector and gathers its output as 16-bit samples. The decoder
// pulls its input through Read, which moves the cursor in the MemoryStream passed as context, so
// both stream and vector must outlive the decoder. At the end of the bytes Read gives a short
// count, then 0.
struct MemoryStream {
    const std::vector<uint8_t> *bytes;
    size_t at = 0;
    static int Read(void *context, void *destination, int count) {
        auto *s = static_cast<MemoryStream *>(context);
        size_t left = s->bytes->size() - s->at;
        size_t n = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
        if (n) std::memcpy(destination, s->bytes->data() + s->at, n);
        s->at += n;
        return static_cast<int>(n);
    }
};

struct Decoded {
    bool opened = false;
    int channels = 0, rate = 0;
    uint32_t count = 0;
    std::vector<int16_t> samples;
};

// Decodes at most `limit` samples, asking for `chunk` bytes at a time.
inline Decoded DecodeAll(const std::vector<uint8_t> &bytes, size_t limit = 1u << 24, int chunk = 4096) {
    Decoded out;
    MemoryStream source{&bytes};
    AudioDecoder *d = audiodec_Open(MemoryStream::Read, &source, &out.channels, &out.rate, &out.count);
    if (!d) return out;
    out.opened = true;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    while (out.samples.size() < limit) {
        int got = audiodec_Read(d, buffer.data(), chunk);
        // Joins bytes low first: 0x34, 0x12 becomes 0x1234. An odd last byte has no partner and is
        // dropped.
        for (int i = 0; i + 1 < got; i += 2)
            out.samples.push_back(static_cast<int16_t>(buffer[static_cast<size_t>(i)] |
                                                       buffer[static_cast<size_t>(i) + 1] << 8));
        // A short, zero or negative count ends the decode.
        if (got < chunk) break;
    }
    audiodec_Close(d);
    return out;
}
