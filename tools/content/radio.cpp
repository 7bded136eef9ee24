/*
 * Synthesises a radio message in three stretches, then encodes it with a trailer describing it.
 * The noise starts from a fixed seed, so each call gives the same samples.
 */
#include "content/radio.h"

#include <cmath>

#include "writers/ksfwriter.h"

namespace h3content {

namespace {
constexpr double PI = 3.14159265358979323846;
constexpr int RATE = 22050;
} // namespace

std::vector<int16_t> content_RadioSamples() {
    const double chirp = 0.15, body = 2.2;
    // 2 × 0.15 + 2.2 is 2.5 seconds, about 55,125 samples.
    const size_t n = static_cast<size_t>((2 * chirp + body) * RATE);
    std::vector<int16_t> s(n);
    uint32_t seed = 0x5EED;
    double low = 0, band = 0;
    for (size_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / RATE;
        double v;
        if (t < chirp) {
            // Rising from 800 Hz to 2,400 Hz.
            v = 12000 * std::sin(2 * PI * (800 * t + 0.5 * (1600 / chirp) * t * t));
        } else if (t >= chirp + body) {
            // Time restarts at the chirp out, so the sweep begins at 2,400 Hz and its slope of
            // 1600 / 0.15 Hz per second brings it to 800 Hz at the end.
            const double u = t - chirp - body;
            v = 12000 * std::sin(2 * PI * (2400 * u - 0.5 * (1600 / chirp) * u * u));
        } else {
            const double u = t - chirp;
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed, centred and scaled to the range from -1 up to just
            // below 1.
            const double white = (static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<double>(1 << 23);
            // A state-variable filter round 1 kHz shapes the noise into a voice's band.
            low += 0.28 * band;
            band += 0.28 * (white - low - 0.5 * band);
            // The product of two slow sines moves the level between 0.1 and 1.
            const double syllables = 0.55 + 0.45 * std::sin(2 * PI * 3.1 * u) * std::sin(2 * PI * 0.7 * u);
            v = 2500 * std::sin(2 * PI * 1000 * u) + 9000 * band * syllables;
        }
        s[i] = static_cast<int16_t>(std::lround(std::fmax(-32000.0, std::fmin(32000.0, v))));
    }
    return s;
}

std::vector<uint8_t> content_RadioTransmission() {
    const std::vector<int16_t> samples = content_RadioSamples();
    h3writers::KsfTrailer trailer;
    trailer.format = 1;
    trailer.rate_code = 22;
    trailer.sample_count = static_cast<uint32_t>(samples.size());
    trailer.name = "radio";
    return h3writers::ksf_Build(h3writers::ksf_Encode(samples), trailer);
}

} // namespace h3content
