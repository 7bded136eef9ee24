// Saved-game pieces for fixtures: the effects section in either record layout, and the cuts and patches
// that make damaged files. Records go through the engine's own serialisers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "objects/viseffect.h"

namespace h3writers {

// One effect record: the 104 bytes of the current layout, or the 108 of the older one.
std::vector<uint8_t> save_EffectRecord(const VisEffect &effect, bool older);
// The effects section: the count and each record in its layout (true: older).
std::vector<uint8_t> save_EffectsSection(const std::vector<std::pair<VisEffect, bool>> &effects);

// Little-endian patches at an offset; nothing outside the bytes.
void save_Patch16(std::vector<uint8_t> &bytes, size_t at, int16_t value);
void save_Patch32(std::vector<uint8_t> &bytes, size_t at, int32_t value);
// The offsets at which the bytes hold the word, in order.
std::vector<size_t> save_Find32(const std::vector<uint8_t> &bytes, uint32_t word);

} // namespace h3writers
