#include "content/scripts.h"

#include <fstream>
#include <iterator>

namespace h3content {
namespace {
std::vector<uint8_t> ReadModule([[maybe_unused]] const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (in) return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return {};
}
} // namespace

std::vector<uint8_t> content_Level1Script() {
#ifdef H3_LEVEL1_MODULE
    return ReadModule(H3_LEVEL1_MODULE);
#else
    return {};
#endif
}

std::vector<uint8_t> content_Level2Script() {
#ifdef H3_LEVEL2_MODULE
    return ReadModule(H3_LEVEL2_MODULE);
#else
    return {};
#endif
}
} // namespace h3content
