#include "content/scripts.h"

#include <fstream>
#include <iterator>

namespace h3content {
std::vector<uint8_t> content_Level1Script() {
#ifdef H3_LEVEL1_MODULE
    std::ifstream in(H3_LEVEL1_MODULE, std::ios::binary);
    if (in) return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
#endif
    return {};
}
} // namespace h3content
