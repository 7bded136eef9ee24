// The sample data set's sounds, synthesised: tones, sweeps, filtered noise and envelopes.
#include "content/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "writers/ambientwriter.h"
#include "writers/tablewriter.h"
#include "writers/wavwriter.h"

namespace h3content {

namespace {

using namespace h3writers;

// All lengths, pitches and decays below are worked out from this rate. The wave writer is handed
// samples alone, so the rate it puts in the file has to agree with this one.
constexpr int RATE = 22050;
constexpr float TWO_PI = 6.2831853f;

// Converts a time to a whole number of samples, dropping the fraction: 0.03 seconds is 661.5,
// giving 661.
int Frames(float seconds) {
    return static_cast<int>(seconds * RATE);
}

// A repeatable noise source: the same file every build.
struct Noise {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        // The shift drops the generator's weak low bits and leaves 24, which a float holds
        // exactly. Dividing by 2^23 and subtracting 1 gives values from -1 up to just below 1.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// One-pole filters; the coefficient is how much of the new value each sample takes.
struct LowPass {
    // Only the coefficient is given when a filter is made; the memory starts at 0. With a = 0.08 a
    // steady input of 1 gives 0.08, then 0.1536, creeping towards 1, while a = 1 would pass the
    // input unchanged.
    float a, y = 0;
    float operator()(float x) { return y += a * (x - y); }
};
// Runs a low-pass inside and returns what it leaves over. With a = 0.3 a steady input of 1 gives
// 0.7, then 0.49, then fades away. A larger coefficient takes out more of the low end.
struct HighPass {
    float a, low = 0;
    float operator()(float x) {
        low += a * (x - low);
        return x - low;
    }
};

// Falls from 1 to about 0.37 after the given time and never quite reaches zero, which is why most
// sounds multiply it by Fade for a clean end. The time must not be 0.
float Decay(int i, float seconds) {
    return std::exp(-static_cast<float>(i) / (seconds * RATE));
}
// Rises over the first attack seconds and falls over the last release seconds of n frames.
float Fade(int i, int n, float attack, float release) {
    float t = static_cast<float>(i) / RATE, left = static_cast<float>(n - i) / RATE;
    // The lowest of the two ramps and 1 wins, so ramps that overlap in a short sound still join
    // without a jump. An attack or release of 0 skips that ramp and avoids dividing by it.
    return std::min({1.0f, attack > 0 ? t / attack : 1.0f, release > 0 ? left / release : 1.0f});
}

// Scales the loudest sample to gain × 32767, 29,490 at the default gain. Builders may therefore
// mix at any level: only the balance between their parts survives, and gain alone sets the peak.
// The tiny starting peak keeps a silent buffer from dividing by zero.
std::vector<uint8_t> Wave16(const std::vector<float> &v, float gain = 0.9f) {
    float peak = 1e-6f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); i++)
        out[i] = static_cast<int16_t>(std::lround(v[i] / peak * gain * 32767.0f));
    return wav_Build16(out);
}
// The same scaling for 8-bit samples, which are unsigned with silence at 128. At the default gain
// they run from 14 to 242. The clamp's bounds are long because lround returns long and both must
// have one type.
std::vector<uint8_t> Wave8(const std::vector<float> &v, float gain = 0.9f) {
    float peak = 1e-6f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    std::vector<uint8_t> out(v.size());
    for (size_t i = 0; i < v.size(); i++)
        out[i] = static_cast<uint8_t>(std::clamp(128 + std::lround(v[i] / peak * gain * 127.0f), 0L, 255L));
    return wav_Build8(out);
}

// A noise burst through a low-pass that closes as it decays, over a rumble: explosions of any size.
std::vector<float> Blast(float seconds, float rumbleHz, uint32_t seed, float brightness) {
    const int n = Frames(seconds);
    std::vector<float> v(n);
    Noise noise{seed};
    LowPass lp{brightness};
    float phase = 0;
    for (int i = 0; i < n; i++) {
        // With a quarter of the length as decay time, the burst has dropped to about 2% by its
        // end, and the short release takes that down to silence.
        const float env = Decay(i, seconds / 4) * Fade(i, n, 0.005f, 0.05f);
        // The cutoff follows the envelope from brightness down to 0.15 of it, so the blast grows
        // duller as it grows quieter.
        lp.a = brightness * (0.15f + 0.85f * env);
        // The rumble sinks to half its pitch over the sound, from 55 Hz to 27.5 Hz for a robot. A
        // moving pitch has to be summed sample by sample; multiplying the current frequency by the
        // time would bend the sweep.
        phase += TWO_PI * rumbleHz * (1.0f - 0.5f * i / n) / RATE;
        v[i] = (lp(noise.Next()) * 2.5f + 0.6f * std::sin(phase)) * env;
    }
    return v;
}

std::vector<uint8_t> LaserZap() {
    const int n = Frames(0.22f);
    std::vector<float> v(n);
    float phase = 0;
    for (int i = 0; i < n; i++) {
        // An exponential fall from 2,200 Hz to 264 Hz, passing about 762 Hz halfway, so the pitch
        // drops by equal musical steps in equal times.
        const float f = 2200.0f * std::pow(0.12f, static_cast<float>(i) / n);
        phase += TWO_PI * f / RATE;
        // The overtone is taken from the same running phase, so it stays at three times the pitch
        // throughout the sweep.
        const float s = std::sin(phase) + 0.35f * std::sin(3 * phase);
        v[i] = s * Decay(i, 0.08f) * Fade(i, n, 0.002f, 0.02f);
    }
    return Wave16(v);
}

std::vector<uint8_t> WallThud() {
    const int n = Frames(0.18f);
    std::vector<float> v(n);
    Noise noise{7};
    LowPass lp{0.08f};
    float phase = 0;
    for (int i = 0; i < n; i++) {
        phase += TWO_PI * 140.0f / RATE;
        // The strong low-pass takes most of the noise's level away; the factor of 3 brings it back
        // up against the 140 Hz tone.
        v[i] = (lp(noise.Next()) * 3 + std::sin(phase)) * Decay(i, 0.04f) * Fade(i, n, 0.001f, 0.02f);
    }
    return Wave16(v);
}

std::vector<uint8_t> RobotExplosion() {
    return Wave16(Blast(1.2f, 55, 11, 0.35f));
}
std::vector<uint8_t> SmallExplosion() {
    return Wave16(Blast(0.7f, 80, 23, 0.5f));
}
std::vector<uint8_t> BuildingExplosion() {
    return Wave16(Blast(2.2f, 38, 31, 0.22f));
}

// Breaking glass: a crack of bright noise, then tinkling partials that ring out.
std::vector<uint8_t> Glass() {
    const int n = Frames(0.9f);
    std::vector<float> v(n, 0);
    Noise noise{41};
    HighPass hp{0.3f};
    const float partials[] = {3150, 4210, 5330, 6470, 2870};
    for (int i = 0; i < n; i++) {
        float s = hp(noise.Next()) * Decay(i, 0.03f) * 1.5f;
        for (int k = 0; k < 5; k++) {
            // The shards enter 0.09 seconds apart, the first at 0.02 and the last at 0.38. Each
            // counts time from its own start, so its sine begins at zero and its decay at full
            // level.
            const int start = Frames(0.02f + 0.09f * k);
            if (i < start) continue;
            s += 0.35f * std::sin(TWO_PI * partials[k] * (i - start) / RATE) * Decay(i - start, 0.12f);
        }
        v[i] = s * Fade(i, n, 0.001f, 0.05f);
    }
    return Wave16(v);
}

// A door sliding: a band of rumbling noise over a motor's hum, ending in a clunk.
std::vector<uint8_t> DoorSlide() {
    const int n = Frames(1.0f);
    std::vector<float> v(n);
    Noise noise{53};
    LowPass lp{0.04f};
    HighPass hp{0.004f};
    float phase = 0;
    for (int i = 0; i < n; i++) {
        phase += TWO_PI * 95.0f / RATE;
        const float motor = 0.4f * (std::sin(phase) + 0.5f * std::sin(2 * phase)) * Fade(i, n, 0.1f, 0.15f);
        // Low-pass then high-pass leaves a band of noise. Both remove much of its level, which the
        // factor of 6 restores.
        const float slide = hp(lp(noise.Next())) * 6 * Fade(i, n, 0.15f, 0.2f);
        // The clunk starts 2,646 samples before the end, at 0.88 seconds, as motor and slide are
        // fading out. It has no Fade of its own: four decay times fit in the rest, leaving about
        // 2%.
        const int clunkAt = n - Frames(0.12f);
        const float clunk =
            i >= clunkAt ? std::sin(TWO_PI * 70.0f * (i - clunkAt) / RATE) * Decay(i - clunkAt, 0.03f) : 0;
        v[i] = motor + slide + clunk;
    }
    return Wave16(v);
}

// A rising two-note chime: powerups picked up, goals met.
std::vector<uint8_t> Chime() {
    const int n = Frames(0.5f);
    std::vector<float> v(n);
    for (int i = 0; i < n; i++) {
        float s = std::sin(TWO_PI * 880.0f * i / RATE) * Decay(i, 0.12f);
        const int second = Frames(0.09f);
        // The second note enters after 0.09 seconds while the first still rings, so the two
        // overlap.
        if (i >= second) s += std::sin(TWO_PI * 1318.5f * (i - second) / RATE) * Decay(i - second, 0.15f);
        v[i] = s * Fade(i, n, 0.002f, 0.05f);
    }
    return Wave16(v);
}

// A short square beep, 8-bit: refusals, lock warnings, weapon changes.
std::vector<uint8_t> Beep() {
    const int n = Frames(0.12f);
    std::vector<float> v(n);
    // Integer division counts half periods of a 660 Hz square wave, and its parity picks the sign.
    // Sample 16 gives 21120 / 22050 = 0 and stays low; sample 17 gives 22440 / 22050 = 1 and flips
    // high.
    for (int i = 0; i < n; i++)
        v[i] = ((i * 2 * 660 / RATE) % 2 ? 1.0f : -1.0f) * Fade(i, n, 0.003f, 0.02f);
    return Wave8(v, 0.6f);
}

std::vector<uint8_t> Click() {
    const int n = Frames(0.03f);
    std::vector<float> v(n);
    Noise noise{61};
    for (int i = 0; i < n; i++)
        v[i] = noise.Next() * Decay(i, 0.004f);
    return Wave8(v, 0.7f);
}

// Loops: their first and last samples meet, so that they repeat without a seam.
std::vector<float> Loop(float seconds, float (*voice)(int i, int n, Noise &noise), uint32_t seed) {
    const int n = Frames(seconds);
    std::vector<float> v(n);
    Noise noise{seed};
    for (int i = 0; i < n; i++)
        v[i] = voice(i, n, noise);
    // Cross-fade the tail into the head.
    const int x = Frames(0.05f);
    for (int i = 0; i < x; i++) {
        const float t = static_cast<float>(i) / x;
        // At i = 0 the head is purely the sample that followed the last one kept, so playback runs
        // on across the seam. By the end of the blend the head is its own sound again. Tones
        // therefore need no whole number of cycles in the loop.
        v[i] = v[i] * t + v[n - x + i] * (1 - t);
    }
    v.resize(n - x);
    return v;
}

std::vector<uint8_t> EngineIdle() {
    return Wave16(Loop(
        1.0f,
        [](int i, int, Noise &noise) {
            const float t = static_cast<float>(i) / RATE;
            static LowPass lp{0.03f};
            // The tones at 55, 110 and 165 Hz are the first three harmonics of one note and fuse
            // into a single drone.
            return 0.6f * std::sin(TWO_PI * 55 * t) + 0.3f * std::sin(TWO_PI * 110 * t) +
                   0.15f * std::sin(TWO_PI * 165 * t) + 2.0f * lp(noise.Next());
        },
        71));
}

std::vector<uint8_t> Thrust() {
    return Wave16(Loop(
        1.0f,
        [](int i, int, Noise &noise) {
            static LowPass lp{0.12f};
            return lp(noise.Next()) * 2 + 0.25f * std::sin(TWO_PI * 70.0f * i / RATE);
        },
        73));
}

std::vector<uint8_t> Afterburner() {
    return Wave16(Loop(
        1.0f,
        [](int i, int, Noise &noise) {
            static LowPass lp{0.3f};
            return lp(noise.Next()) * 1.5f + 0.3f * std::sin(TWO_PI * 48.0f * i / RATE);
        },
        79));
}

std::vector<uint8_t> Hiss() {
    return Wave16(Loop(
        0.8f,
        [](int, int, Noise &noise) {
            static HighPass hp{0.5f};
            return hp(noise.Next());
        },
        83));
}

// A matter centre at work: mains hum with a slow tremolo, and electric fizz.
std::vector<uint8_t> MachineLoop() {
    return Wave16(Loop(
        2.0f,
        [](int i, int, Noise &noise) {
            const float t = static_cast<float>(i) / RATE;
            static HighPass hp{0.6f};
            const float tremolo = 0.75f + 0.25f * std::sin(TWO_PI * 2.0f * t);
            // The tremolo, between 0.5 and 1, acts on the hum only; the fizz keeps a steady level.
            return tremolo * (0.6f * std::sin(TWO_PI * 60 * t) + 0.35f * std::sin(TWO_PI * 120 * t) +
                              0.2f * std::sin(TWO_PI * 180 * t)) +
                   0.15f * hp(noise.Next());
        },
        89));
}

// Electric crack: a falling sweep through sparks.
std::vector<uint8_t> Crack() {
    const int n = Frames(0.6f);
    std::vector<float> v(n);
    Noise noise{97};
    HighPass hp{0.4f};
    float phase = 0;
    for (int i = 0; i < n; i++) {
        // The sweep runs from 1,620 Hz down towards 120 Hz, reaching about 672 Hz after 0.15
        // seconds. The added 120 keeps it from sinking to nothing.
        phase += TWO_PI * (1500.0f * Decay(i, 0.15f) + 120) / RATE;
        const float sparks = (noise.Next() > 0.9f ? 1.0f : 0.0f) * hp(noise.Next()) * 2;
        v[i] = (std::sin(phase) * 0.6f + sparks + hp(noise.Next()) * 0.5f) * Decay(i, 0.15f) *
               Fade(i, n, 0.001f, 0.05f);
    }
    return Wave16(v);
}

// A drip: a short blip that rises as it fades.
std::vector<uint8_t> Drip() {
    const int n = Frames(0.14f);
    std::vector<float> v(n);
    float phase = 0;
    for (int i = 0; i < n; i++) {
        // The pitch climbs evenly from 700 Hz to 2,100 Hz, but the fast decay lets little more
        // than the first part be heard.
        phase += TWO_PI * (700.0f + 1400.0f * i / n) / RATE;
        v[i] = std::sin(phase) * Decay(i, 0.03f) * Fade(i, n, 0.001f, 0.01f);
    }
    return Wave16(v);
}

// A machine's hum swelling and falling, for the ambient patterns.
std::vector<uint8_t> MachineHum() {
    const int n = Frames(2.5f);
    std::vector<float> v(n);
    for (int i = 0; i < n; i++) {
        const float t = static_cast<float>(i) / RATE;
        // The level swings between 0.2 and 1, making four swells in the 2.5 seconds.
        const float pulse = 0.6f + 0.4f * std::sin(TWO_PI * 1.6f * t);
        v[i] = pulse *
               (std::sin(TWO_PI * 50 * t) + 0.5f * std::sin(TWO_PI * 100 * t) +
                0.2f * std::sin(TWO_PI * 250 * t)) *
               Fade(i, n, 0.5f, 0.8f);
    }
    return Wave16(v, 0.6f);
}

// A far-off clank: inharmonic metal partials, dulled.
std::vector<uint8_t> Clank() {
    const int n = Frames(0.8f);
    std::vector<float> v(n);
    LowPass lp{0.25f};
    const float partials[] = {310, 713, 1127, 1590};
    for (int i = 0; i < n; i++) {
        float s = 0;
        // Higher partials die sooner, with decay times of 0.25, 0.125, 0.083 and 0.0625 seconds,
        // so the clank darkens as it rings, as struck metal does.
        for (int k = 0; k < 4; k++)
            s += std::sin(TWO_PI * partials[k] * i / RATE) * Decay(i, 0.25f / (k + 1));
        v[i] = lp(s) * Fade(i, n, 0.002f, 0.1f);
    }
    return Wave16(v, 0.5f);
}

std::vector<uint8_t> Splash() {
    const int n = Frames(0.4f);
    std::vector<float> v(n);
    Noise noise{101};
    LowPass lp{0.2f};
    HighPass hp{0.05f};
    for (int i = 0; i < n; i++)
        v[i] = hp(lp(noise.Next())) * Decay(i, 0.1f) * Fade(i, n, 0.01f, 0.05f);
    return Wave16(v);
}

// A sizzle: crackling bright noise.
std::vector<uint8_t> Sizzle() {
    const int n = Frames(0.5f);
    std::vector<float> v(n);
    Noise noise{103};
    HighPass hp{0.5f};
    for (int i = 0; i < n; i++) {
        // Noise runs from -1 to 1, so about 15% of the samples pass 0.7 and sound at full level;
        // the rest are held to 0.3, which makes the crackle. The draw stands in its own statement
        // so that it comes before the one for the sound itself.
        const float crackle = noise.Next() > 0.7f ? 1.0f : 0.3f;
        v[i] = hp(noise.Next()) * crackle * Decay(i, 0.2f) * Fade(i, n, 0.005f, 0.05f);
    }
    return Wave16(v);
}

// Three notes up: a message or a goal.
std::vector<uint8_t> Notify() {
    const int n = Frames(0.45f);
    std::vector<float> v(n, 0);
    const float notes[] = {660, 880, 1100};
    // Each note is added on top of those before it, 0.08 seconds apart, which is why the buffer
    // starts at zero and the fade is applied once, after all are in.
    for (int k = 0; k < 3; k++) {
        const int start = Frames(0.08f * k);
        for (int i = start; i < n; i++)
            v[i] += std::sin(TWO_PI * notes[k] * (i - start) / RATE) * Decay(i - start, 0.1f);
    }
    for (int i = 0; i < n; i++)
        v[i] *= Fade(i, n, 0.002f, 0.05f);
    return Wave8(v, 0.6f);
}

// Rain on the hull.
std::vector<uint8_t> Raindrop() {
    const int n = Frames(0.08f);
    std::vector<float> v(n);
    Noise noise{107};
    LowPass lp{0.4f};
    // The tone and the noise share a decay of 0.01 seconds, so a drop is over well before its 0.08
    // seconds are up.
    for (int i = 0; i < n; i++)
        v[i] = (lp(noise.Next()) + 0.5f * std::sin(TWO_PI * 2400.0f * i / RATE)) * Decay(i, 0.01f);
    return Wave16(v, 0.5f);
}

// Lightning: a sharp crack rolling off into low thunder.
std::vector<uint8_t> Lightning() {
    std::vector<float> v = Blast(2.5f, 30, 109, 0.6f);
    Noise noise{113};
    // Loud noise over the first 0.05 seconds makes the crack. It goes on top of the finished
    // blast, before Wave16 scales the sum, and the bound keeps it inside the buffer.
    for (size_t i = 0; i < std::min<size_t>(v.size(), static_cast<size_t>(Frames(0.05f))); i++)
        v[i] += noise.Next() * 2;
    return Wave16(v);
}

// One wave file: its name, the function that synthesises it, whether it is a loop, and a
// description for the item list. A file marked as looping should be built through Loop, since its
// sound page will repeat it from end to start.
struct Sample {
    const char *file;
    std::vector<uint8_t> (*build)();
    bool loops;
    const char *purpose;
};

const Sample Samples[] = {
    {"laserzap.wav", LaserZap, false, "a laser's zap: a falling sweep"},
    {"wallthud.wav", WallThud, false, "a shot hitting a wall: a dull thud"},
    {"explode.wav", RobotExplosion, false, "a robot exploding: a noise burst over a rumble"},
    {"smallblast.wav", SmallExplosion, false, "a small explosion"},
    {"bigblast.wav", BuildingExplosion, false, "a building exploding: a long, deep blast"},
    {"glass.wav", Glass, false, "breaking glass: a crack and ringing shards"},
    {"doorslide.wav", DoorSlide, false, "a door sliding on its motor, ending in a clunk"},
    {"chime.wav", Chime, false, "a pickup chime: two rising notes"},
    {"beep.wav", Beep, false, "a short 8-bit beep: refusals and lock warnings"},
    {"click.wav", Click, false, "an 8-bit click: weapon and item changes"},
    {"engine.wav", EngineIdle, true, "the ship's idling engine, looping"},
    {"thrust.wav", Thrust, true, "the ship's thrust, looping"},
    {"afterburn.wav", Afterburner, true, "the afterburner's roar, looping"},
    {"hiss.wav", Hiss, true, "a hiss, looping"},
    {"machine.wav", MachineLoop, true, "a matter centre's hum, looping"},
    {"crack.wav", Crack, false, "an electric crack"},
    {"drip.wav", Drip, false, "a drip of water"},
    {"hum.wav", MachineHum, false, "a machine's hum swelling and falling"},
    {"clank.wav", Clank, false, "a far-off metal clank"},
    {"splash.wav", Splash, false, "a shot hitting water"},
    {"sizzle.wav", Sizzle, false, "a shot hitting lava"},
    {"notify.wav", Notify, false, "three notes up, 8-bit: messages and goals"},
    {"raindrop.wav", Raindrop, false, "rain on the hull"},
    {"lightning.wav", Lightning, false, "lightning: a crack rolling into thunder"},
};

// Compares the text of the names and returns a pointer into the static array, or null when there
// is no such file.
const Sample *SampleNamed(const std::string &file) {
    for (const Sample &s : Samples)
        if (file == s.file) return &s;
    return nullptr;
}

// The number of samples a sample file holds.
int32_t SampleCount(const std::vector<uint8_t> &wav) {
    // The writer puts one "fmt " chunk of 16 bytes before "data": the data's size at byte 40.
    if (wav.size() < 44) return 0;
    const int32_t bytes = static_cast<int32_t>(wav[40] | wav[41] << 8 | wav[42] << 16 | wav[43] << 24);
    const int bits = wav[34];
    // A 16-bit sample takes two bytes and the sounds have one channel, so 2,000 bytes of data hold
    // 1,000 samples.
    return bits == 8 ? bytes : bytes / 2;
}

// Ties a sound's name to a file of Samples and to the distance it carries. Several names may share
// one file; the file name has to match its entry in Samples exactly for the looping flag to be
// found.
struct Named {
    const char *name, *file;
    float max_distance;
};

// Every sound of the table: the fixed ones by their names, then those the records name.
const Named Table[] = {
    {"Default", "wallthud.wav", 150},
    {"Refuel", "machine.wav", 80},
    {"DefaultRobotExplode1", "explode.wav", 400},
    {"DefaultRobotExplode2", "smallblast.wav", 400},
    {"DefaultBuildingExplode", "bigblast.wav", 600},
    {"BreakingGlass", "glass.wav", 250},
    {"Tear01", "crack.wav", 200},
    {"Tear02", "crack.wav", 200},
    {"Afterburner", "afterburn.wav", 200},
    {"Drop unknown ", "click.wav", 60},
    {"Missle lock", "beep.wav", 60},
    {"Powerup pickup", "chime.wav", 120},
    {"You don't have it BEEP", "beep.wav", 50},
    {"Change primary weapon", "click.wav", 50},
    {"Change secondary weapon", "click.wav", 50},
    {"HitWall", "wallthud.wav", 150},
    {"AftrBrnrTail", "thrust.wav", 150},
    {"Forcefield bounce", "crack.wav", 200},
    {"Headlight1", "click.wav", 40},
    {"Cheater!", "notify.wav", 50},
    {"Energy Converter", "hiss.wav", 80},
    {"CockpitSequenceTest1", "doorslide.wav", 60},
    {"Metallic Door Hit", "clank.wav", 200},
    {"Wall Fade ???", "hiss.wav", 150},
    {"Raindrop", "raindrop.wav", 60},
    {"Lightning", "lightning.wav", 1000},
    {"HitEnergy", "crack.wav", 150},
    {"HitMatter", "wallthud.wav", 150},
    {"HitConcussion", "smallblast.wav", 250},
    {"HitFire", "sizzle.wav", 150},
    {"Menu Slider Click", "click.wav", 40},
    {"Hostage pickup", "chime.wav", 120},
    {"Briefstartup1", "notify.wav", 60},
    {"BriefStatic", "hiss.wav", 60},
    {"Briefmonitoroff1", "click.wav", 60},
    {"Briefingrunning", "machine.wav", 60},
    {"Briefbulb1", "click.wav", 60},
    {"Briefingtype", "click.wav", 60},
    {"ShpIdle", "engine.wav", 150},
    {"ShpForwardThrust", "thrust.wav", 200},
    {"ShpForwardThrRelease", "click.wav", 100},
    {"GoalComplete", "notify.wav", 100},
    {"DebrisExplosion", "smallblast.wav", 300},
    {"GameMessageNotify", "notify.wav", 60},
    {"Change countermeasure weapon", "click.wav", 50},
    {"Change inventory item", "click.wav", 50},
    {"VolatileHiss", "hiss.wav", 150},
    {"WeaponHitLava", "sizzle.wav", 200},
    {"WeaponHitWater", "splash.wav", 200},
    // Named by the weapons, the ship, the door, the matter centre and the ambient patterns.
    {"Laser fire", "laserzap.wav", 300},
    {"Door open", "doorslide.wav", 150},
    {"Door close", "doorslide.wav", 150},
    {"AmbMatCenRun", "machine.wav", 200},
    {"AmbMatCenProduce", "crack.wav", 300},
    {"Drip", "drip.wav", 100},
    {"Machine hum", "hum.wav", 100},
    {"Distant clank", "clank.wav", 100},
};

} // namespace

// Turns each row of Table into a sound page, in table order. The page refers to its wave file by
// name; the samples themselves are not in it.
std::vector<std::vector<uint8_t>> content_SoundPages() {
    std::vector<std::vector<uint8_t>> pages;
    for (const Named &n : Table) {
        const Sample *s = SampleNamed(n.file);
        SoundPageDesc d;
        d.name = n.name;
        d.sample = n.file;
        d.max_distance = n.max_distance;
        // A quarter of the reach, but at most 20: a reach of 40 gives 10, and any reach from 80 up
        // gives 20.
        d.min_distance = std::min(20.0f, n.max_distance / 4);
        // Heard where the object they are started on is, as it moves.
        d.flags = 0x80 | 0x04;
        // A file missing from Samples still gets its page, only without a loop.
        if (s && s->loops) {
            d.flags |= 0x01;
            d.loop_start = 0;
            // The end is the index of the last sample, not the count: the engine's 20,948 samples
            // give 20,947. The sound is synthesised here just to be counted, so a change to its
            // length carries over by itself.
            d.loop_end = SampleCount(s->build()) - 1;
        }
        pages.push_back(table_Page(TABLE_SOUND, table_SoundBody(d)));
    }
    return pages;
}

// Lists each wave file once with its builder, however many sounds use it; nothing is synthesised
// until a builder is called.
std::vector<SampleItem> content_SampleItems() {
    std::vector<SampleItem> items;
    for (const Sample &s : Samples)
        items.push_back({s.file, s.purpose, s.build});
    return items;
}

// The sounds inside the patterns go by their names in Table, not by file, so renaming one there
// means renaming it here. The last numbers of each pattern's entries add up to 100, as in 70 and
// 30.
std::vector<uint8_t> content_AmbientPatterns() {
    AmbientFile f;
    f.patterns = {
        {"Drips", 1.5f, 4.0f, {{"Drip", 0.25f, 0.5f, 100}}},
        {"Machine hum", 3.0f, 6.0f, {{"Machine hum", 0.35f, 0.55f, 70}, {"Distant clank", 0.2f, 0.35f, 30}}},
        {"Distant clanks", 4.0f, 9.0f, {{"Distant clank", 0.2f, 0.45f, 80}, {"Drip", 0.15f, 0.3f, 20}}},
    };
    return WriteAmbient(f);
}

// Sets the acoustics of rooms already in the level, so the rooms must be there before the call.
// They are found by exact name: a room that is not listed keeps its values, and a listed name that
// no room has is passed over silently. The ambient names are those of the patterns in
// content_AmbientPatterns.
void content_Level1RoomSounds(LevelDesc &d) {
    struct Acoustics {
        const char *room;
        uint8_t environment;
        const char *ambient;
    };
    // Environment rows: 5 stone room, 6 auditorium, 10 hangar, 2 room, 13 stone corridor, 8 cave, 3 bathroom.
    static const Acoustics rooms[] = {
        {"Entry hall", 5, "Drips"},
        {"Corridor", 13, "Drips"},
        {"Door", 13, ""},
        {"Reactor hall", 6, "Machine hum"},
        {"Store", 2, "Distant clanks"},
        {"Vault door", 13, ""},
        {"Vault", 5, "Drips"},
        {"Glass room", 3, ""},
        {"Grate room", 13, "Machine hum"},
        {"Pillar hall", 10, "Distant clanks"},
        {"Mist hall", 8, "Drips"},
        {"Mirror room", 3, ""},
        {"Shine room", 2, ""},
    };
    for (LevelRoom &r : d.rooms)
        for (const Acoustics &a : rooms)
            if (r.name == a.room) {
                r.environment = a.environment;
                r.ambient = a.ambient;
            }
}

} // namespace h3content
