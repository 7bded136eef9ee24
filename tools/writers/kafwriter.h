// Writer of kaf clip files (both header forms) and of ".ifl" frame lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/kgfwriter.h"

namespace h3writers {

struct KafClip {
    // The current form: tag 127, version, a signed frame count, the frame time. The older form: the frame
    // count as its first byte, then a float, the frame time, an int32 and a float.
    bool older = false;
    int version = 1;
    float frame_time = 0.07f;
    // Written as the count when not -1 (to write a damaged clip).
    int frame_count = -1;
    std::vector<KgfImage> frames;
};
std::vector<uint8_t> WriteKaf(const KafClip &clip);

// A frame list: one line per entry, each ended by CR LF.
std::vector<uint8_t> WriteFrameList(const std::vector<std::string> &lines);

} // namespace h3writers
