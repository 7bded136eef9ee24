// The sample movies.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

// "movies/intro.mve": the title over a moving starfield in 16-bit colour, with compressed stereo sound.
std::vector<uint8_t> content_IntroMovie();
// "movies/sampleend.mv8": the end of level 1, the exit opening onto the stars, paletted, with mono sound.
std::vector<uint8_t> content_EndMovie();
// "outpostend.mv8", in the campaign's archive: the end of level 2, the radio mast's beacon over the crater
// fields as the ship climbs away to the stars, paletted, with mono sound.
std::vector<uint8_t> content_OutpostEndMovie();
// "movies/sampleend.msb": the end movie's subtitles.
std::vector<uint8_t> content_EndSubtitles();

} // namespace h3content
