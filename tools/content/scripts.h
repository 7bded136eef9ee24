// The sample levels' script modules, built from source by the build and carried into the archives.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {
// The bytes of "level1.dll" and "level2.dll"; empty when the build has not made them.
std::vector<uint8_t> content_Level1Script();
std::vector<uint8_t> content_Level2Script();
// HOG2 archives holding the game-type module "Anarchy.so" and the connection module "Direct TCP~IP.so"; an
// empty archive when the build has not made the module.
std::vector<uint8_t> content_AnarchyArchive();
std::vector<uint8_t> content_DirectIpArchive();
} // namespace h3content
