/*
 * Turns a description of ambient patterns into file bytes: tag, version and pattern count, then
 * each pattern's name, delays and element count ahead of its elements. Numbers go out low byte
 * first and names end in a zero byte; there are no offsets, so the layout is purely sequential.
 */
#include "writers/ambientwriter.h"

#include <cstring>

namespace h3writers {

namespace {
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t> &out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}
void PutText(std::vector<uint8_t> &out, const std::string &s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}
} // namespace

std::vector<uint8_t> WriteAmbient(const AmbientFile &file) {
    std::vector<uint8_t> out(file.tag.begin(), file.tag.end());
    Put32(out, static_cast<uint32_t>(file.version));
    // A count of zero or more wins over the real size: count 5 with two patterns writes 5, then
    // two patterns.
    Put32(out,
          static_cast<uint32_t>(file.count >= 0 ? file.count : static_cast<int32_t>(file.patterns.size())));
    for (const AmbientPatternDesc &p : file.patterns) {
        PutText(out, p.name);
        PutFloat(out, p.minDelay);
        PutFloat(out, p.maxDelay);
        Put32(out, static_cast<uint32_t>(p.count >= 0 ? p.count : static_cast<int32_t>(p.elements.size())));
        for (const AmbientElementDesc &e : p.elements) {
            PutText(out, e.sound);
            PutFloat(out, e.minVolume);
            PutFloat(out, e.maxVolume);
            Put32(out, static_cast<uint32_t>(e.percent));
        }
    }
    return out;
}

} // namespace h3writers
