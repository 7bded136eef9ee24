/*
 * Serialises level goals in order: version and goal count, then each goal's numbers, texts and
 * items, with the level flags last. The version decides which fields appear, so it must match the
 * layout that the reader expects.
 */
#include "writers/goalwriter.h"

namespace h3writers {

namespace {
void Put16(std::vector<uint8_t> &out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}
// A 16-bit length leads and no zero follows: "Ab" becomes 02 00 41 62.
void PutText(std::vector<uint8_t> &out, const std::string &text) {
    Put16(out, unsigned(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
} // namespace

std::vector<uint8_t> goal_Section(const std::vector<GoalDesc> &goals, uint32_t levelFlags, int version) {
    std::vector<uint8_t> out;
    Put16(out, unsigned(version));
    Put16(out, unsigned(goals.size()));
    for (const GoalDesc &g : goals) {
        Put32(out, g.flags);
        Put32(out, uint32_t(g.order));
        if (version >= 4) out.push_back(uint8_t(g.importance));
        PutText(out, g.title);
        PutText(out, g.shortText);
        PutText(out, g.description);
        if (version >= 3) PutText(out, g.fourthText);
        Put16(out, unsigned(g.items.size()));
        for (const GoalItemDesc &item : g.items) {
            out.push_back(item.kind);
            Put32(out, uint32_t(item.value));
            out.push_back(item.done);
        }
    }
    // Follows the goals, so its position depends on the size of everything before it.
    if (version >= 2) Put32(out, levelFlags);
    return out;
}

} // namespace h3writers
