// The sample data set's music: streams synthesised by a small step sequencer (pads, a bass line and
// arpeggios), 16-bit stereo at 22,050 Hz through the engine's encoder, and the themes that play them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3content {

// A stream's interleaved samples (left, right) and its ksf file.
std::vector<int16_t> content_MusicSamples(const std::string &stream);
std::vector<uint8_t> content_MusicStream(const std::string &stream);

// The menus' theme, "mainmenu.kmf": region 0 loops "menu.ksf".
std::vector<uint8_t> content_MenuTheme();
std::vector<uint8_t> content_MenuStream();

// The sample mission's theme, "sample.kmf": region 0's idle section joins two streams at their switch
// points and its death section plays a sting; region 1 loops a stream of its own.
std::vector<uint8_t> content_SampleTheme();
// The streams the sample theme names.
const std::vector<std::string> &content_SampleStreams();

} // namespace h3content
