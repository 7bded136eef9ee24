// The sample data set's streamed sound: a short radio transmission as a ksf file.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

// The transmission's samples (16-bit mono at 22,050 Hz): a chirp in, a carrier under filtered noise that
// rises and falls like speech, and a chirp out.
std::vector<int16_t> content_RadioSamples();
// "radio.ksf": the samples through the engine's encoder, with their trailer.
std::vector<uint8_t> content_RadioTransmission();

} // namespace h3content
