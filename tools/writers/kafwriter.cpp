/*
 * Lays a header and then whole kgf images end to end, with no sizes or offsets between them, so a
 * reader has to decode one image to find the next.
 */
#include "writers/kafwriter.h"

#include <cstring>

namespace h3writers {

namespace {
void PutFloat(std::vector<uint8_t> &out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutLe32(out, bits);
}
} // namespace

std::vector<uint8_t> WriteKaf(const KafClip &clip) {
    std::vector<uint8_t> out;
    // Only the written count changes; the images in the clip still all follow. The count is cut to
    // one byte, so -2 is stored as 254.
    int count = clip.frame_count != -1 ? clip.frame_count : static_cast<int>(clip.frames.size());
    if (clip.older) {
        out.push_back(static_cast<uint8_t>(count));
        PutFloat(out, 0.0f);
        PutFloat(out, clip.frame_time);
        PutLe32(out, 0);
        PutFloat(out, 0.0f);
    } else {
        // This header takes 7 bytes, the older one 17.
        out.push_back(127);
        out.push_back(static_cast<uint8_t>(clip.version));
        out.push_back(static_cast<uint8_t>(count));
        PutFloat(out, clip.frame_time);
    }
    for (const KgfImage &frame : clip.frames) {
        std::vector<uint8_t> bytes = WriteKgf(frame);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<uint8_t> WriteFrameList(const std::vector<std::string> &lines) {
    std::vector<uint8_t> out;
    for (const std::string &line : lines) {
        out.insert(out.end(), line.begin(), line.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

} // namespace h3writers
