// The texts of the main string table.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

// "h3.str": an English text for every string number the engine uses.
std::vector<uint8_t> content_MainStringTable();

} // namespace h3content
