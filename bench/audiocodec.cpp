// The compressed audio codec: decoding runs on the main thread a buffer per stream per frame, and a taunt is
// encoded while the player waits. Each beside a plain copy of the decoded bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/streamaudio/audiodec.h"
#include "audio/streamaudio/audioenc.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "writers/ksfwriter.h"

namespace {

// Tones, a sweep and a little noise: something of every band.
std::vector<int16_t> Program(size_t n) {
    // The loudest sum is 6000 + 5000 + 1500 = 12500, inside the int16_t range, so the cast cannot
    // overflow. The sweep's pitch is the derivative of its phase, 200 + 600t Hz: 6200 Hz at the
    // end of a 10 s taunt, while in the minute it passes half the sample rate after about 18 s and
    // folds back.
    std::vector<int16_t> s(n);
    uint32_t seed = 7;
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / 22050.0;
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits, 0 to 65535, become noise from -1 to just under 1. The fixed seed
        // gives every run the same samples.
        const double noise = (static_cast<int32_t>(seed >> 16) - 32768) / 32768.0;
        s[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) +
                                    5000 * std::sin(2 * M_PI * (200 + 300 * t) * t) + 1500 * noise);
    }
    return s;
}

// Serves a byte vector as the decoder's input. Read copies at most what is left and returns that
// count, 0 at the end, so the position never passes the size and the unsigned subtraction cannot
// wrap.
struct Memory {
    const std::vector<uint8_t> *bytes;
    size_t at;
    static int Read(void *context, void *destination, int count) {
        auto *m = static_cast<Memory *>(context);
        const size_t n = std::min(static_cast<size_t>(count), m->bytes->size() - m->at);
        std::memcpy(destination, m->bytes->data() + m->at, n);
        m->at += n;
        return static_cast<int>(n);
    }
};

// 1,323,000 samples; at two bytes each, the decoded buffers hold 2,646,000 bytes.
constexpr size_t MINUTE = 60 * 22050;

void BM_DecodeMinute(benchmark::State &state) {
    const std::vector<uint8_t> stream = h3writers::ksf_Encode(Program(MINUTE));
    std::vector<uint8_t> out(MINUTE * 2);
    for (auto _ : state) {
        // The cursor starts at 0 again for each pass, as the one before has used up the stream.
        // Opening and closing the decoder are timed too.
        Memory m{&stream, 0};
        int ch, rate;
        uint32_t count;
        AudioDecoder *d = audiodec_Open(Memory::Read, &m, &ch, &rate, &count);
        int got = 0;
        // A buffer of about a second at a time, as the stream player asks.
        while (got < static_cast<int>(out.size())) {
            // 44100 bytes are 22050 samples, so full reads fill the buffer in exactly 60 calls. A
            // result of zero or less must end the loop, or a short stream would keep it running
            // for ever.
            const int n = audiodec_Read(d, out.data() + got, 44100);
            if (n <= 0) break;
            got += n;
        }
        audiodec_Close(d);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_DecodeMinute)->Unit(benchmark::kMillisecond);

void BM_CopyMinute(benchmark::State &state) {
    std::vector<uint8_t> in(MINUTE * 2, 1), out(MINUTE * 2);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_CopyMinute)->Unit(benchmark::kMillisecond);

struct Samples {
    const std::vector<int16_t> *s;
    size_t at;
    // Once the samples are used up, every further call returns AUDIOENC_END and the position
    // stays.
    static int32_t Next(void *file) {
        auto *p = static_cast<Samples *>(file);
        return p->at < p->s->size() ? (*p->s)[p->at++] : AUDIOENC_END;
    }
};

void BM_EncodeTaunt(benchmark::State &state) {
    mem_StartHeap();
    const std::vector<int16_t> taunt = Program(10 * 22050);
    const std::string path = (std::filesystem::temp_directory_path() / "bench_taunt.ksf").string();
    for (auto _ : state) {
        // Mode wb empties the file, so each pass writes the stream from the start instead of
        // adding to the last one.
        CFILE *f = cfile_OpenFile(path.c_str(), "wb");
        Samples s{&taunt, 0};
        benchmark::DoNotOptimize(audioenc_Encode(Samples::Next, &s, 1, 22050, 0.97f, f, 7, 16, 0.25f));
        cfile_CloseFile(f);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_EncodeTaunt)->Unit(benchmark::kMillisecond);

void BM_CopyTaunt(benchmark::State &state) {
    std::vector<uint8_t> in(10 * 22050 * 2, 1), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CopyTaunt)->Unit(benchmark::kMillisecond);

} // namespace
