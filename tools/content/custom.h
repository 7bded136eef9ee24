// The player's own files in the sample data set: an imported logo, an animated logo and a taunt, each under
// the name tagged with the CRC-32 of its contents as the imports store them, and the files a player can try
// the imports with (a picture, a frame list with its frames and a WAV).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3content {

struct CustomFile {
    std::string name; // under the data directory, '/' separated
    const char *purpose;
    std::vector<uint8_t> (*build)();
};
const std::vector<CustomFile> &content_CustomFiles();

} // namespace h3content
