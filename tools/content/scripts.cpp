/*
 * Reads the script modules from the paths that the build passes in as macros. A macro that is not
 * defined and a file that does not open both end as empty bytes, so callers handle one case only.
 * The two archives wrap their module as a single named member.
 */
#include "content/scripts.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "writers/hog2writer.h"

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
namespace {
std::vector<uint8_t> Wrapped(const char *member, std::vector<uint8_t> library) {
    std::vector<h3writers::Hog2Member> members;
    // With no bytes to store the member is left out altogether, and the archive is still built,
    // with an empty member list.
    if (!library.empty()) members.push_back({member, std::move(library)});
    std::vector<uint8_t> bytes;
    h3writers::hog2_Build(members, bytes);
    return bytes;
}
} // namespace

std::vector<uint8_t> content_AnarchyArchive() {
#ifdef H3_ANARCHY_MODULE
    return Wrapped("Anarchy.so", ReadModule(H3_ANARCHY_MODULE));
#else
    return Wrapped("Anarchy.so", {});
#endif
}

std::vector<uint8_t> content_DirectIpArchive() {
#ifdef H3_DIRECTIP_MODULE
    return Wrapped("Direct TCP~IP.so", ReadModule(H3_DIRECTIP_MODULE));
#else
    return Wrapped("Direct TCP~IP.so", {});
#endif
}
} // namespace h3content
