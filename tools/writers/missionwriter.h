// Writes mission descriptions (".msn") and packs mission archives (".mn3").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/hog2writer.h"

namespace h3writers {

// One line of a description: the keyword and its value as they stand. An empty keyword writes a
// blank-only line (a description's line break); `quoted` puts the value in double quotes.
struct MsnLine {
    std::string keyword;
    std::string value;
    bool quoted = false;
};

struct MsnLevel {
    std::string mine, progress, intro, introDefault, end, briefing, hog, score;
    int branch = 0, secret = 0; // 0: none
    bool endMission = false;
};

// A well-formed mission's lines: the mission's keywords in the order the game writes them, each
// description line after the first as a blank continuation line followed by its text, then NUMLEVELS and
// every level's block.
struct MsnMission {
    std::string name, author, email, hog, keywords;
    std::vector<std::string> description;
    std::vector<std::string> urls, ships;
    bool noMulti = false, noSingle = false, trainer = false;
    std::vector<MsnLevel> levels;
};
std::vector<MsnLine> msn_Lines(const MsnMission &mission);

// The description's bytes, lines ended by CR LF. Lines are written in any order and place given, so
// that bad files can be made as easily as good ones.
std::vector<uint8_t> msn_Build(const std::vector<MsnLine> &lines);

// A mission archive: the description under `msnName`, then the other members. False with a reason as
// the HOG2 writer gives it.
bool mn3_Build(const std::string &msnName, const std::vector<uint8_t> &msn, std::vector<Hog2Member> members,
               std::vector<uint8_t> &out, std::string *error = nullptr);

} // namespace h3writers
