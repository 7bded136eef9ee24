/*
 * Builds pilot files as a flat run of little-endian fields in an Out buffer. pilot_Build sends
 * versions up to 31 to Legacy and later ones to Current, which share Orders and Controls, and then
 * applies the cut; pilot_Write stores the result. Fields carry no tags or offsets, so the order of
 * the calls is the format.
 */
#include "writers/pilotwriter.h"

#include <cstring>
#include <fstream>

namespace h3writers {

namespace {
struct Out {
    std::vector<uint8_t> bytes;
    void U8(unsigned v) { bytes.push_back(uint8_t(v)); }
    void U16(unsigned v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; i++)
            U8(v >> (8 * i));
    }
    // Writes the float's bit pattern: 1.0 goes out as 00 00 80 3F.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Text(const std::string &s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        U8(0);
    }
};

void Controls(Out &o, const PilotFileDesc &d) {
    o.U8(d.deviceFlags);
    // A given count replaces only this byte; the whole list still follows.
    o.U8(d.controlCount.value_or(uint8_t(d.controls.size())));
    for (const PilotControlDesc &c : d.controls) {
        o.U32(uint32_t(c.id));
        o.U32(uint32_t(c.kinds[0]));
        o.U32(uint32_t(c.kinds[1]));
        o.U32(c.binding);
        o.U8(c.flags[0]);
        o.U8(c.flags[1]);
    }
}

// byteCount sets the width of the count alone: one byte in Legacy, two in Current. Entries are 16
// bits in both, so -32752 goes out as 10 80.
void Orders(Out &o, const std::vector<int16_t> &list, std::optional<int16_t> count, bool byteCount) {
    int16_t n = count.value_or(int16_t(list.size()));
    if (byteCount)
        o.U8(unsigned(n));
    else
        o.U16(uint16_t(n));
    for (int16_t v : list)
        o.U16(uint16_t(v));
}

void Legacy(Out &o, const PilotFileDesc &d) {
    o.U32(uint32_t(d.version));
    o.Text(d.name);
    o.U32(0);
    o.U32(0);
    o.Text(d.ship);
    o.Text(d.logo);
    o.U8(d.difficulty);
    o.U8(d.hudMode);
    o.U16(d.mask1);
    o.U16(d.mask2);
    o.Text(d.taunts[0]);
    o.Text(d.taunts[1]);
    Orders(o, d.primary, d.primaryCount, true);
    Orders(o, d.secondary, d.secondaryCount, true);
    o.U32(uint32_t(d.width));
    o.U32(uint32_t(d.height));
    // No count is stored for these floats, so exactly two and then six must go out: missing ones
    // become 1.0 and extra ones are dropped.
    for (int i = 0; i < 2; i++)
        o.F32(i < int(d.mouse.size()) ? d.mouse[size_t(i)] : 1.0f);
    for (int i = 0; i < 6; i++)
        o.F32(i < int(d.joystick.size()) ? d.joystick[size_t(i)] : 1.0f);
    o.U16(uint16_t(d.picture));
    o.U32(uint32_t(d.missionCount.value_or(int32_t(d.oldMissions.size()))));
    // A length of 3 gives 1, 0, 3 and three filler letters, with no closing zero.
    for (uint8_t length : d.oldMissions) {
        o.U8(1);
        o.U8(0);
        o.U8(length);
        for (int i = 0; i < length; i++)
            o.U8('m');
    }
    Controls(o, d);
    for (int i = 0; i < 8; i++)
        o.Text(i < int(d.texts.size()) ? d.texts[size_t(i)] : std::string());
}

void Current(Out &o, const PilotFileDesc &d) {
    const int v = d.version;
    o.U32(uint32_t(v));
    o.Text(d.name);
    o.Text(d.ship);
    o.Text(d.logo);
    o.Text(d.taunts[0]);
    o.Text(d.taunts[1]);
    // Each version test decides whether a field exists at all. The comparisons mix > and >=: "v >
    // 34" first holds at 35, "v >= 40" at 40.
    if (v > 33) {
        o.Text(d.taunts[2]);
        o.Text(d.taunts[3]);
    }
    o.U16(uint16_t(d.picture));
    o.U8(d.difficulty);
    if (v > 34) o.U8(d.filter);
    if (v >= 40) o.U8(d.audioTaunts);
    o.U8(d.hudMode);
    o.U16(d.mask1);
    o.U16(d.mask2);
    o.U32(uint32_t(d.width));
    o.U32(uint32_t(d.height));
    // An equality, unlike the other tests: these two bytes belong to version 43 alone.
    if (v == 43) {
        o.U8(d.rearLeft);
        o.U8(d.rearRight);
    }
    o.U32(uint32_t(d.missionCount.value_or(int32_t(d.missions.size()))));
    for (const PilotMissionDesc &m : d.missions) {
        o.U8(m.level);
        o.U8(m.finished);
        o.Text(m.name);
        if (v >= 34) {
            o.U32(uint32_t(m.plays));
            o.U32(uint32_t(m.second));
        }
        if (v >= 42) o.U32(m.shipMask);
    }
    o.U8(d.textCount.value_or(uint8_t(d.texts.size())));
    for (const std::string &t : d.texts)
        o.Text(t);
    if (v > 32) {
        Orders(o, d.primary, d.primaryCount, false);
        Orders(o, d.secondary, d.secondaryCount, false);
    }
    if (v > 35) {
        o.U8(unsigned(d.options.size()));
        for (uint8_t b : d.options)
            o.U8(b);
    }
    if (v > 37) {
        // The text follows only when this byte is 1; an empty name that is set still writes the 1
        // and its closing zero.
        o.U8(d.guideBot ? 1 : 0);
        if (d.guideBot) o.Text(*d.guideBot);
    }
    Controls(o, d);
    o.U8(unsigned(d.mouse.size()));
    for (float f : d.mouse)
        o.F32(f);
    o.U8(unsigned(d.joystick.size()));
    for (float f : d.joystick)
        o.F32(f);
    // File order is not version order: the field added at 41 precedes the one added at 37.
    if (v >= 41) o.F32(d.keyRamp);
    if (v >= 37) o.U8(d.mouseLook);
}
} // namespace

std::vector<uint8_t> pilot_Build(const PilotFileDesc &desc) {
    Out o;
    if (desc.version <= 31)
        Legacy(o, desc);
    else
        Current(o, desc);
    // The cut only shortens: 0 leaves no bytes, and a value past the end keeps them all.
    if (desc.cut && *desc.cut < o.bytes.size()) o.bytes.resize(*desc.cut);
    return o.bytes;
}

bool pilot_Write(const std::string &path, const PilotFileDesc &desc, std::string *error) {
    std::vector<uint8_t> bytes = pilot_Build(desc);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state and the write does nothing, so this one
    // test covers both.
    if (!file) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace h3writers
