#include "content/music.h"

#include <cmath>
#include <map>

#include "writers/kmfwriter.h"
#include "writers/ksfwriter.h"

namespace h3content {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int RATE = 22050;
// Sixteenth notes at 100 beats a minute.
constexpr int STEP = 3300;
constexpr int STEPS_PER_BAR = 16;

double Hz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A chord by its root and whether it is minor.
struct Chord {
    int root;
    bool minor;
};

// What one stream plays: its chords a bar each, the arpeggio's pattern of chord tones (-1 rests), the bass
// line's steps that sound, and the pad's and arpeggio's levels.
struct Song {
    std::vector<Chord> bars;
    std::vector<int> arpeggio;
    std::vector<int> bass;
    double pad, arp, bassLevel;
    int arpOctave;
};

const std::vector<int> BusyArp = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 2, 3};
const std::vector<int> SparseArp = {0, -1, 2, -1, 1, -1, 3, -1, 0, -1, 2, -1, 4, -1, 3, -1};
const std::vector<int> DrivingBass = {1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0};
const std::vector<int> SlowBass = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

Song SongOf(const std::string &name) {
    // The mine's two bars, A minor then F; the outpost's D minor; the menus' E minor, C, G and D. The
    // level's streams are a bar each, so that loading one in the middle of a frame stays cheap.
    if (name == "mine1") return {{{57, true}}, BusyArp, DrivingBass, 0.16, 0.22, 0.34, 1};
    if (name == "mine2") return {{{53, false}}, BusyArp, DrivingBass, 0.16, 0.22, 0.34, 1};
    if (name == "outpost") return {{{50, true}}, SparseArp, SlowBass, 0.2, 0.2, 0.3, 1};
    return {{{52, true}, {48, false}, {55, false}, {50, false}}, SparseArp, SlowBass, 0.22, 0.16, 0.24, 2};
}

// The notes of a chord, from its root up: root, third, fifth, octave, and the third above it.
int Tone(const Chord &c, int index) {
    const int third = c.minor ? 3 : 4;
    const int tones[] = {0, third, 7, 12, 12 + third};
    return c.root + tones[index % 5];
}

// A band-limited saw of a few partials.
double Saw(double phase) {
    double v = 0;
    for (int k = 1; k <= 6; k++)
        v += std::sin(phase * k) / k;
    return v * 0.55;
}

void Clip(std::vector<double> &mix, std::vector<int16_t> &out) {
    out.resize(mix.size());
    for (size_t i = 0; i < mix.size(); i++) {
        const double v = std::tanh(mix[i] * 1.1) * 30000.0;
        out[i] = static_cast<int16_t>(std::lround(v));
    }
}

std::vector<int16_t> Render(const Song &song) {
    const size_t barLength = static_cast<size_t>(STEP) * STEPS_PER_BAR;
    const size_t frames = barLength * song.bars.size();
    std::vector<double> mix(frames * 2, 0.0);
    auto add = [&](size_t frame, double v, double pan) {
        if (frame >= frames) return;
        mix[2 * frame] += v * (1.0 - pan) * 0.5 * 2;
        mix[2 * frame + 1] += v * (1.0 + pan) * 0.5 * 2;
    };
    for (size_t bar = 0; bar < song.bars.size(); bar++) {
        const Chord &chord = song.bars[bar];
        const size_t start = bar * barLength;
        // Pad: three chord tones, each two slightly detuned saws spread left and right, swelling in and
        // fading out within the bar so that the streams join cleanly.
        for (int n = 0; n < 3; n++) {
            const double f = Hz(Tone(chord, n));
            for (int side = 0; side < 2; side++) {
                const double detune = side ? 1.003 : 0.997;
                for (size_t i = 0; i < barLength; i++) {
                    const double t = static_cast<double>(i) / RATE;
                    const double attack = std::fmin(1.0, t / 0.6);
                    const double release = std::fmin(1.0, static_cast<double>(barLength - i) / (0.4 * RATE));
                    add(start + i, song.pad * attack * release * Saw(2 * PI * f * detune * t) / 3,
                        side ? 0.6 : -0.6);
                }
            }
        }
        for (int step = 0; step < STEPS_PER_BAR; step++) {
            const size_t at = start + static_cast<size_t>(step) * STEP;
            // Bass: the root two octaves down, a soft square with a plucked envelope.
            if (song.bass[static_cast<size_t>(step)]) {
                const double f = Hz(chord.root - 24);
                for (size_t i = 0; i < static_cast<size_t>(STEP) * 2; i++) {
                    const double t = static_cast<double>(i) / RATE;
                    const double env = std::exp(-t * 5.0) * std::fmin(1.0, t / 0.005);
                    const double p = 2 * PI * f * t;
                    const double v = std::sin(p) + std::sin(3 * p) / 6 + std::sin(5 * p) / 15;
                    add(at + i, song.bassLevel * env * v, 0.0);
                }
            }
            // Arpeggio: chord tones an octave or two up, bell-like plucks panned from side to side.
            const int index = song.arpeggio[static_cast<size_t>(step)];
            if (index >= 0) {
                const double f = Hz(Tone(chord, index) + 12 * song.arpOctave);
                const double pan = (step % 4 - 1.5) / 2.5;
                for (size_t i = 0; i < static_cast<size_t>(STEP) * 3; i++) {
                    const double t = static_cast<double>(i) / RATE;
                    const double env = std::exp(-t * 9.0) * std::fmin(1.0, t / 0.003);
                    const double p = 2 * PI * f * t;
                    add(at + i,
                        song.arp * env * (std::sin(p) + 0.3 * std::sin(2 * p) + 0.1 * std::sin(3.01 * p)),
                        pan);
                }
            }
        }
    }
    std::vector<int16_t> out;
    Clip(mix, out);
    return out;
}

// The sting: a falling minor chord struck with a burst of noise, dying away over two seconds.
std::vector<int16_t> Sting() {
    const size_t frames = static_cast<size_t>(2.0 * RATE);
    std::vector<double> mix(frames * 2, 0.0);
    const int notes[] = {45, 48, 52, 57, 60};
    uint32_t seed = 0xD1E5;
    double low = 0;
    for (size_t i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / RATE;
        const double bend = std::pow(2.0, -t * 0.25);
        double v = 0;
        for (int n : notes)
            v += Saw(2 * PI * Hz(n) * bend * t) / 5;
        seed = seed * 1664525u + 1013904223u;
        const double white = (static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<double>(1 << 23);
        low += 0.2 * (white - low);
        const double env = std::exp(-t * 1.6) * std::fmin(1.0, t / 0.004);
        const double hit = std::exp(-t * 12.0) * low * 1.5;
        mix[2 * i] = 0.6 * (env * v + hit);
        mix[2 * i + 1] = 0.6 * (env * v * 0.9 + hit);
    }
    std::vector<int16_t> out;
    Clip(mix, out);
    return out;
}

std::vector<uint8_t> Encode(const std::vector<int16_t> &samples, const std::string &name) {
    h3writers::KsfEncoding how;
    how.channels = 2;
    h3writers::KsfTrailer trailer;
    trailer.format = 17;
    trailer.rate_code = 22;
    trailer.sample_count = static_cast<uint32_t>(samples.size());
    trailer.name = name;
    return h3writers::ksf_Build(h3writers::ksf_Encode(samples, how), trailer);
}

std::vector<uint8_t> Text(const h3writers::KmfTheme &theme) {
    const std::string text = h3writers::kmf_Text(theme);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A section that plays the stream over and over, reporting a switch point at every loop.
void Looping(h3writers::KmfTheme &t, const std::string &stream) {
    t.Line({{"lplc", "0"}, {"llpt", stream}, {"play"}});
    t.Line({{"label", "loop"}, {"bnif", "loop"}});
}

} // namespace

std::vector<int16_t> content_MusicSamples(const std::string &stream) {
    if (stream == "sting") return Sting();
    return Render(SongOf(stream));
}

std::vector<uint8_t> content_MusicStream(const std::string &stream) {
    // Every build of the sample mission takes them; they are encoded once.
    static std::map<std::string, std::vector<uint8_t>> encoded;
    auto it = encoded.find(stream);
    if (it == encoded.end()) it = encoded.emplace(stream, Encode(content_MusicSamples(stream), stream)).first;
    return it->second;
}

std::vector<uint8_t> content_MenuStream() {
    return content_MusicStream("menu");
}

std::vector<uint8_t> content_MenuTheme() {
    h3writers::KmfTheme t;
    t.Item("stream", "menu.ksf$menu");
    t.Item("region").Item("section", "idle");
    Looping(t, "menu");
    t.Item("endsection").Item("endregion");
    return Text(t);
}

const std::vector<std::string> &content_SampleStreams() {
    static const std::vector<std::string> streams = {"mine1", "mine2", "outpost", "sting"};
    return streams;
}

std::vector<uint8_t> content_SampleTheme() {
    h3writers::KmfTheme t;
    for (const std::string &s : content_SampleStreams())
        t.Item("stream", s + ".ksf$" + s);
    // The mine: two streams, one after the other, each ending at a switch point.
    t.Item("region").Item("section", "idle");
    t.Line({{"label", "top"}, {"lplc", "1"}, {"llpt", "mine1"}, {"play"}});
    t.Line({{"label", "first"}, {"bnif", "first"}});
    t.Line({{"llpt", "mine2"}, {"play"}});
    t.Line({{"label", "second"}, {"bnif", "second"}});
    t.Item("goto", "top").Item("endsection");
    t.Item("section", "death");
    t.Line({{"lplc", "1"}, {"llpt", "sting"}, {"play"}});
    t.Item("endsection").Item("endregion");
    // Past the exit.
    t.Item("region").Item("section", "idle");
    Looping(t, "outpost");
    t.Item("endsection").Item("endregion");
    return Text(t);
}

} // namespace h3content
