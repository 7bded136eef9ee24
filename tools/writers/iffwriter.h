// Writer of IFF pictures of form type "PBM " (one byte per pixel) and of IFF animations whose frames after
// the first are row deltas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct IffPicture {
    int width = 0, height = 0;
    int masking = 0;     // 0 none, 1 a mask row after each pixel row, 2 transparent colour
    int compression = 1; // 0 none, 1 ByteRun1
    int transparent = -1;
    std::string formType = "PBM ";
    std::vector<uint8_t> palette; // red, green, blue bytes per entry
    std::vector<uint8_t> pixels;  // width × height palette indices
};

// The chunks of one picture inside a "FORM".
std::vector<uint8_t> WriteIffPicture(const IffPicture &picture);
// An "ANIM" whose frame 0 is the picture and every later frame a delta against the frame before it.
std::vector<uint8_t> WriteIffAnim(const IffPicture &first, const std::vector<std::vector<uint8_t>> &frames);
// The delta rows of one frame (the content of a "DLTA" chunk after its unused 4-byte value).
std::vector<uint8_t> IffDeltaRows(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                                  int width, int height);
// A chunk: id, big-endian length, content, pad byte for an odd length.
void AppendIffChunk(std::vector<uint8_t> &out, const char *id, const std::vector<uint8_t> &content);

} // namespace h3writers
