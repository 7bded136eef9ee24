/*
 * Draws a logo and a turning bar and synthesises a whistle, then packs each in two forms: as
 * finished custom files whose names carry a checksum, and as plain pictures, a frame list and a
 * sound to import. Colour functions give one 32-bit pixel at a time, which Kgf and Tga gather into
 * images. The table at the end pairs each path with the function that makes its bytes; those
 * functions take no arguments and give the same bytes on every call, which the checksummed names
 * rely on.
 */
#include "content/custom.h"

#include <cmath>
#include <cstdio>

#include "writers/kafwriter.h"
#include "writers/kgfwriter.h"
#include "writers/ksfwriter.h"
#include "writers/tgawriter.h"
#include "writers/wavwriter.h"
#include "writers/zipwriter.h"

namespace h3content {

namespace {

constexpr int Side = 64;
constexpr double Pi = 3.14159265358979;

// Keeps the top five bits of each channel and sets the top bit, so the texel is opaque: E0, A0, 20
// become 28, 20, 4 and pack to 0xF284.
uint16_t Pixel1555(int r, int g, int b) {
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// The logo: a ring around a star, in the colours of the sample ship's markings.
uint32_t LogoColour(int x, int y) {
    // The centre lies between texels 31 and 32, which get -0.5 and +0.5, so the drawing is
    // symmetric.
    double dx = x - Side / 2.0 + 0.5, dy = y - Side / 2.0 + 0.5;
    double r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
    if (r > 30) return 0xFF000000u;
    if (r > 25) return 0xFFE0A020u;
    // Five points: the edge swings between radius 3 and 21 and so stays inside the ring, which
    // starts at 25.
    double star = 12 + 9 * std::cos(5 * a);
    return r < star ? 0xFFF0F0F0u : 0xFF203080u;
}

// Frame f of the spinner: a bar turned by f eighths of a half turn.
uint32_t SpinnerColour(int x, int y, int frame) {
    double dx = x - Side / 2.0 + 0.5, dy = y - Side / 2.0 + 0.5;
    double a = frame * Pi / 8;
    // The offset is measured along the bar's own axes, which makes the test a plain 56 by 12 box.
    // At frame 4 the angle is a quarter turn, along equals dy, and the bar stands upright.
    double along = dx * std::cos(a) + dy * std::sin(a), across = -dx * std::sin(a) + dy * std::cos(a);
    if (std::fabs(along) < 28 && std::fabs(across) < 6) return 0xFF30E040u;
    return std::sqrt(dx * dx + dy * dy) < 30 ? 0xFF102010u : 0xFF000000u;
}

// Gives one full-size level with no smaller mips. The colour's top byte is dropped, as Pixel1555
// makes every texel opaque.
h3writers::KgfImage Kgf(uint32_t (*colour)(int, int, int), int frame, const char *name) {
    h3writers::KgfImage image;
    image.name = name;
    image.width = image.height = Side;
    std::vector<uint16_t> pixels;
    for (int y = 0; y < Side; y++)
        for (int x = 0; x < Side; x++) {
            uint32_t c = colour(x, y, frame);
            pixels.push_back(Pixel1555(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
        }
    image.levels.push_back(pixels);
    return image;
}

// Gives the logo the three-argument form that Kgf and Tga call; the frame is ignored.
uint32_t LogoAt(int x, int y, int) {
    return LogoColour(x, y);
}

h3writers::TgaImage Tga(uint32_t (*colour)(int, int, int), int frame) {
    h3writers::TgaImage image;
    image.width = image.height = Side;
    for (int y = 0; y < Side; y++)
        for (int x = 0; x < Side; x++)
            image.pixels.push_back(colour(x, y, frame));
    return image;
}

// A falling whistle, half a second of it.
std::vector<int16_t> Whistle() {
    std::vector<int16_t> samples;
    const int rate = 22050, count = rate / 2;
    double phase = 0;
    for (int i = 0; i < count; i++) {
        double t = double(i) / count;
        // The pitch falls from 1400 Hz to 600 Hz. Adding up the phase step by step keeps the wave
        // continuous while the frequency changes.
        phase += 2 * Pi * (1400 - 800 * t) / rate;
        // Rises from zero and sinks back to nearly zero, so the sound neither starts nor ends with
        // a click.
        double envelope = std::sin(Pi * t);
        samples.push_back(static_cast<int16_t>(9000 * envelope * std::sin(phase)));
    }
    return samples;
}

std::vector<uint8_t> ImportedLogo() {
    return h3writers::WriteKgf(Kgf(LogoAt, 0, "h3logo"));
}
std::vector<uint8_t> AnimatedLogo() {
    h3writers::KafClip clip;
    clip.frame_time = 0.1f;
    // Eight steps of 22.5 degrees end at 157.5; the next would be a half turn, where the bar looks
    // as it did at frame 0, so the clip loops smoothly.
    for (int f = 0; f < 8; f++)
        clip.frames.push_back(Kgf(SpinnerColour, f, "spinner"));
    return h3writers::WriteKaf(clip);
}
std::vector<uint8_t> Taunt() {
    h3writers::KsfTrailer trailer;
    trailer.name = "whistle";
    std::vector<int16_t> samples = Whistle();
    trailer.sample_count = static_cast<uint32_t>(samples.size());
    trailer.format = 1;
    return h3writers::ksf_Build(h3writers::ksf_Encode(samples), trailer);
}
std::vector<uint8_t> PictureToImport() {
    return h3writers::WriteTga(Tga(LogoAt, 0));
}
// The frame is a template argument so that each picture gets its own function without parameters,
// as the table needs.
template <int Frame> std::vector<uint8_t> SpinnerFrame() {
    return h3writers::WriteTga(Tga(SpinnerColour, Frame));
}
// Lists spin1.tga to spin4.tga without a directory; these must match the names in the table, where
// the pictures lie beside the list.
std::vector<uint8_t> FrameList() {
    std::vector<std::string> lines;
    for (int f = 0; f < 4; f++)
        lines.push_back("spin" + std::to_string(f + 1) + ".tga");
    return h3writers::WriteFrameList(lines);
}
std::vector<uint8_t> WaveToImport() {
    return h3writers::wav_Build16(Whistle());
}

// Runs build once just to put the CRC-32 of its bytes into the name, as eight upper-case hex
// digits. Pass the same function here as in the table entry, or name and contents disagree.
std::string Tagged(const char *directory, const char *base, const char *extension,
                   std::vector<uint8_t> (*build)()) {
    char name[96];
    std::snprintf(name, sizeof name, "%s/%s_%08X%s", directory, base, h3writers::zip_Crc32(build()),
                  extension);
    return name;
}

} // namespace

const std::vector<CustomFile> &content_CustomFiles() {
    // Filled on the first call, which builds the three tagged files for their checksums; later
    // calls return the same list. The spin pictures use every second frame, so four of them cover
    // the half turn in steps of 45 degrees.
    static const std::vector<CustomFile> files = {
        {Tagged("custom/graphics", "h3logo", ".kgf", ImportedLogo),
         "an imported pilot logo: a star in a ring", ImportedLogo},
        {Tagged("custom/graphics", "spinner", ".kaf", AnimatedLogo),
         "an imported animated logo: a turning bar", AnimatedLogo},
        {Tagged("custom/sounds", "whistle", ".ksf", Taunt), "an imported audio taunt: a falling whistle",
         Taunt},
        {"import/logo.tga", "a picture to try the logo import with", PictureToImport},
        {"import/spin.ifl", "a frame list to try the animated logo import with", FrameList},
        {"import/spin1.tga", "a frame of the frame list", SpinnerFrame<0>},
        {"import/spin2.tga", "a frame of the frame list", SpinnerFrame<2>},
        {"import/spin3.tga", "a frame of the frame list", SpinnerFrame<4>},
        {"import/spin4.tga", "a frame of the frame list", SpinnerFrame<6>},
        {"import/hello.wav", "a WAV file to try the taunt import with", WaveToImport},
    };
    return files;
}

} // namespace h3content
