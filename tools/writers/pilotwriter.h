// Writes pilot files (".plt", and ".pld" control presets, which are pilot files under another extension)
// of versions 18 and 32 to 43, field by field. Counts can be given apart from the lists they count and the
// file can be cut short, so the writer also makes damaged files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace h3writers {

struct PilotMissionDesc {
    uint8_t level = 0;
    uint8_t finished = 0;
    std::string name;
    int32_t plays = 0;
    int32_t second = 0;
    uint32_t shipMask = 0;
};

struct PilotControlDesc {
    int32_t id = 0;
    int32_t kinds[2] = {0, 0};
    uint32_t binding = 0;
    uint8_t flags[2] = {0, 0};
};

struct PilotFileDesc {
    int32_t version = 43;
    std::string name = "Pilot";
    std::string ship = "Zivo-VU";
    std::string logo;
    std::string taunts[4];
    int16_t picture = -1;
    uint8_t difficulty = 1;
    uint8_t filter = 1;
    uint8_t audioTaunts = 0;
    uint8_t hudMode = 2;
    uint16_t mask1 = 0;
    uint16_t mask2 = 0x3FFE;
    int32_t width = 640, height = 480;
    uint8_t rearLeft = 0, rearRight = 0;
    std::vector<PilotMissionDesc> missions;
    std::optional<int32_t> missionCount; // in place of the list's size
    std::vector<std::string> texts = std::vector<std::string>(8);
    std::optional<uint8_t> textCount;
    std::vector<int16_t> primary = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int16_t> secondary = {10, 11, 12, 13, 14, 15, -32752, 17, 18, 19};
    std::optional<int16_t> primaryCount, secondaryCount;
    // As stored: option 2, option 1, option 3.
    std::vector<uint8_t> options = {0, 1, 1};
    std::optional<std::string> guideBot = std::string("GB");
    uint8_t deviceFlags = 3;
    std::vector<PilotControlDesc> controls;
    std::optional<uint8_t> controlCount;
    std::vector<float> mouse = {1.0f, 1.0f};
    std::vector<float> joystick = std::vector<float>(6, 1.0f);
    float keyRamp = 0.35f;
    uint8_t mouseLook = 0;
    // Version 18 only: the old mission records (each skipped by the reader), as their name lengths.
    std::vector<uint8_t> oldMissions;
    // The bytes kept of the whole file; none keeps all.
    std::optional<size_t> cut;
};

std::vector<uint8_t> pilot_Build(const PilotFileDesc &desc);
bool pilot_Write(const std::string &path, const PilotFileDesc &desc, std::string *error = nullptr);

} // namespace h3writers
