// Writes the level goals' section: the body of a level file's "LVLG" chunk and of a saved game's goals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct GoalItemDesc {
    uint8_t kind = 2;
    int32_t value = -1;
    uint8_t done = 0;
};

struct GoalDesc {
    uint32_t flags = 0x14;
    int32_t order = 0;
    int8_t importance = 0;
    std::string title, shortText, description, fourthText;
    std::vector<GoalItemDesc> items;
};

// The section in a version 1 to 4: version 1 lacks importance, the fourth text and the level flags;
// version 2 adds the level flags, 3 the fourth text, 4 importance. Texts are written whole, so that
// damaged sections can be made too.
std::vector<uint8_t> goal_Section(const std::vector<GoalDesc> &goals, uint32_t levelFlags = 0,
                                  int version = 4);

} // namespace h3writers
