/*
 * Turns effects into record bytes and edits raw save data. Records are always encoded in the
 * current layout first; the older one is made by copying runs of those bytes to their old places.
 * The offsets from save_Find32 can be passed to the patch functions.
 */
#include "writers/savewriter.h"

#include <cstring>

namespace h3writers {

namespace {
// Where each run of the current record stands in the older one: older offset, width, current offset.
struct Move {
    int from, width, to;
};
// For example {56, 2, 72} copies the two bytes at 72 of the current record to 56 of the older one.
const Move OlderLayout[] = {{0, 1, 100}, {1, 1, 101}, {4, 12, 0},  {16, 40, 24}, {56, 2, 72},
                            {60, 4, 64}, {64, 1, 99}, {66, 2, 68}, {68, 2, 70},  {72, 4, 80},
                            {76, 4, 84}, {80, 2, 88}, {82, 2, 90}, {84, 2, 92},  {86, 1, 94},
                            {87, 1, 95}, {88, 2, 96}, {90, 1, 98}, {92, 12, 12}};
} // namespace

std::vector<uint8_t> save_EffectRecord(const VisEffect &effect, bool older) {
    std::vector<uint8_t> current(VIS_EFFECT_RECORD_BYTES);
    viseffect_EncodeRecord(&effect, current.data());
    if (!older) return current;
    // Bytes that no run covers, such as 2, 3 and the last four, stay zero.
    std::vector<uint8_t> out(108, 0);
    for (const Move &m : OlderLayout)
        std::memcpy(out.data() + m.from, current.data() + m.to, static_cast<size_t>(m.width));
    return out;
}

std::vector<uint8_t> save_EffectsSection(const std::vector<std::pair<VisEffect, bool>> &effects) {
    std::vector<uint8_t> out;
    uint16_t n = static_cast<uint16_t>(effects.size());
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    for (const auto &[effect, older] : effects) {
        std::vector<uint8_t> record = save_EffectRecord(effect, older);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

void save_Patch16(std::vector<uint8_t> &bytes, size_t at, int16_t value) {
    // A patch that would reach past the end is dropped whole, never half written.
    if (at + 2 > bytes.size()) return;
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

void save_Patch32(std::vector<uint8_t> &bytes, size_t at, int32_t value) {
    if (at + 4 > bytes.size()) return;
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

std::vector<size_t> save_Find32(const std::vector<uint8_t> &bytes, uint32_t word) {
    std::vector<size_t> at;
    // Steps byte by byte, so unaligned and overlapping matches count: a zero word in six zero
    // bytes is found at 0, 1 and 2.
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
        if ((bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24) ==
            word)
            at.push_back(i);
    return at;
}

} // namespace h3writers
