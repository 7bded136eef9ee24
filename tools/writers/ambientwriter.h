// Writer of "ambient.dat", the ambient sound patterns: any tag, version and counts, so bad files too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct AmbientElementDesc {
    std::string sound;
    float minVolume = 0.5f, maxVolume = 1.0f;
    int32_t percent = 100;
};

struct AmbientPatternDesc {
    std::string name; // written as it stands, with a terminator
    float minDelay = 1.0f, maxDelay = 2.0f;
    std::vector<AmbientElementDesc> elements;
    int32_t count = -1; // the element count written; -1 the number of elements
};

struct AmbientFile {
    std::string tag = "ASPF";
    int32_t version = 0;
    int32_t count = -1; // the pattern count written; -1 the number of patterns
    std::vector<AmbientPatternDesc> patterns;
};

std::vector<uint8_t> WriteAmbient(const AmbientFile &file);

} // namespace h3writers
