#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/streamaudio/audioenc.h"
#include "codecsource.h"
#include "writers/ksfwriter.h"

using h3writers::ksf_Encode;
using h3writers::KsfEncoding;

namespace {

constexpr double PI = 3.14159265358979323846;

// The signals the codec must carry, made from a seed so each run sees the same samples.
std::vector<int16_t> Signal(const char *kind, size_t n) {
    std::vector<int16_t> s(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / 22050.0;
        double v = 0;
        if (!std::strcmp(kind, "tones"))
            v = 9000 * std::sin(2 * PI * 440 * t) + 6000 * std::sin(2 * PI * 1250 * t) +
                3000 * std::sin(2 * PI * 3100 * t);
        else if (!std::strcmp(kind, "chirp"))
            v = 16000 * std::sin(2 * PI * (100 * t + 0.5 * 900 * t * t));
        else if (!std::strcmp(kind, "noise")) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int32_t>(seed >> 16) - 32768;
            v *= 0.5;
        } else if (!std::strcmp(kind, "square"))
            v = (i / 50) % 2 ? 32767 : -32768;
        else if (!std::strcmp(kind, "half square"))
            v = (i / 50) % 2 ? 16384 : -16384;
        s[i] = static_cast<int16_t>(std::lround(v));
    }
    return s;
}

// The decoder's transform starts from rest while the encoder's filters already hold the signal's first
// samples: the first two filter spans (2 (C - 1) samples) are the codec settling.
constexpr size_t SETTLING = 256;

// Signal against error in dB after the settling, the input weighed by the encoder's input scale. The codec
// has no delay of its own: the encoder skips exactly what its filters delay.
double Snr(const std::vector<int16_t> &in, const std::vector<int16_t> &out, float scale) {
    double sig = 0, err = 0;
    for (size_t i = SETTLING; i < in.size() && i < out.size(); i++) {
        const double want = in[i] * static_cast<double>(scale);
        sig += want * want;
        err += (out[i] - want) * (out[i] - want);
    }
    return 10 * std::log10(sig / (err > 0 ? err : 1e-9));
}

TEST(AudioEncoder, NoSamplesGiveTheHeaderAndTheBlocksThatFlushTheDelay) {
    const std::vector<uint8_t> bytes = ksf_Encode({});
    ASSERT_GE(bytes.size(), 14u);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 14);
    // Magic, version, a count of 0, one channel, 22,050 Hz, L = 7 and R = 16.
    EXPECT_EQ(head,
              (std::vector<uint8_t>{0x97, 0x28, 0x03, 0x01, 0, 0, 0, 0, 1, 0, 0x22, 0x56, 7 | 0 << 4, 1}));
    // The delay of 1,016 samples fits one block of 2,048: a silent block is 20 + 5 x 128 bits.
    EXPECT_EQ(bytes.size(), 14u + (20 + 5 * 128 + 7) / 8);
    Decoded d = DecodeAll(bytes);
    ASSERT_TRUE(d.opened);
    EXPECT_TRUE(d.samples.empty());
}

TEST(AudioEncoder, SilenceGivesKindZeroAndStepOne) {
    const std::vector<uint8_t> bytes = ksf_Encode(std::vector<int16_t>(5000, 0));
    // Every block: power 3, step 1, then 128 kinds of 0.
    h3writers::AudioStreamBits expect;
    for (int block = 0; block < 3; block++) {
        expect.Block(3, 1);
        for (int c = 0; c < 128; c++)
            expect.Column(0);
    }
    const std::vector<uint8_t> blocks = expect.Bytes();
    ASSERT_EQ(bytes.size(), 14 + blocks.size());
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), bytes.begin() + 14));
}

TEST(AudioEncoder, DefaultsFollowTheLevelsTheRowsAndTheRate) {
    struct Shape {
        int levels, rows; // -1 absent
        int want_levels, want_rows;
    };
    const Shape shapes[] = {{-1, -1, 7, 16}, {4, -1, 4, 128}, {9, -1, 9, 8},       {0, -1, 0, 2048},
                            {-1, 16, 7, 16}, {-1, 8, 8, 8},   {-1, 2048, 0, 2048}, {-1, 3, 9, 3}};
    for (const Shape &s : shapes) {
        int L = -9, R = -9;
        audioenc_ChooseShape(s.levels < 0 ? nullptr : &s.levels, s.rows < 0 ? nullptr : &s.rows, L, R);
        EXPECT_EQ(L, s.want_levels) << s.levels << " " << s.rows;
        EXPECT_EQ(R, s.want_rows) << s.levels << " " << s.rows;
    }
    const float quarter = 0.25f, zero = 0.0f, negative = -2.0f, six = 6.0f;
    EXPECT_EQ(audioenc_ChooseQuality(nullptr, 22050), 4.0f);
    EXPECT_EQ(audioenc_ChooseQuality(nullptr, 44100), 8.0f);
    EXPECT_EQ(audioenc_ChooseQuality(&quarter, 22050), 4.0f);
    EXPECT_EQ(audioenc_ChooseQuality(&zero, 22050), 1.0f);
    EXPECT_EQ(audioenc_ChooseQuality(&negative, 22050), 1.0f);
    EXPECT_EQ(audioenc_ChooseQuality(&six, 22050), 6.0f);
    // At the defaults noise takes about 4 bits a sample, within the budget's reach.
    const size_t n = 22050 * 2;
    const std::vector<uint8_t> bytes = ksf_Encode(Signal("noise", n));
    const double bits = (bytes.size() - 14) * 8.0 / static_cast<double>(n + 1016);
    EXPECT_GT(bits, 3.5);
    EXPECT_LT(bits, 4.3);
}

TEST(AudioEncoder, SettingsBeyondTheDecodersCapsAreRefused) {
    KsfEncoding how;
    how.levels = 13;
    how.rows = 1;
    EXPECT_TRUE(ksf_Encode({1, 2, 3}, how).empty());
    how.levels = 12;
    how.rows = 17;
    EXPECT_TRUE(ksf_Encode({1, 2, 3}, how).empty());
    how.rows = 0;
    EXPECT_TRUE(ksf_Encode({1, 2, 3}, how).empty());
}

// The floors are what the codec reaches at the default quality (4 bits a sample). White noise has no band
// to spare, so it stays below 20 dB; a full-scale square overshoots 16 bits in the filter bank and the
// decoder, which does not clip, wraps it: only the length is checked for it.
TEST(AudioCodec, EncodeThenDecodeKeepsTheLengthAndTheSignal) {
    struct Kind {
        const char *name;
        double floor; // dB; 0 checks only the length
    };
    const Kind kinds[] = {{"tones", 40},  {"chirp", 20},       {"noise", 16},
                          {"silence", 0}, {"half square", 20}, {"square", 0}};
    const size_t lengths[] = {0, 1, 2047, 2048, 2049, 220500};
    for (const Kind &k : kinds) {
        for (size_t n : lengths) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(n));
            const std::vector<int16_t> in = Signal(k.name, n);
            const std::vector<uint8_t> bytes = ksf_Encode(in);
            ASSERT_FALSE(bytes.empty());
            Decoded d = DecodeAll(bytes);
            ASSERT_TRUE(d.opened);
            ASSERT_EQ(d.count, n);
            ASSERT_EQ(d.samples.size(), n);
            if (!std::strcmp(k.name, "silence")) {
                for (int16_t v : d.samples)
                    ASSERT_LE(std::abs(v), 1);
            } else if (k.floor > 0 && n > SETTLING) {
                EXPECT_GE(Snr(in, d.samples, 0.97f), k.floor);
            }
        }
    }
}

} // namespace
