// The sample data set's sounds: a sample of its own for every sound of the table, made in code; the
// ambient patterns; the acoustics and ambient patterns of level 1's rooms.
#pragma once

#include <cstdint>
#include <vector>

#include "writers/levelwriter.h"

namespace h3content {

// The sound pages of the main table: the fixed sounds, and every sound the weapons, robots, ship, door,
// matter centre, powerups and ambient patterns name.
std::vector<std::vector<uint8_t>> content_SoundPages();

// The sample files the pages name, each with what it sounds like.
struct SampleItem {
    const char *name;
    const char *purpose;
    std::vector<uint8_t> (*build)();
};
std::vector<SampleItem> content_SampleItems();

// "ambient.dat": drips, a machine's hum and distant clanks.
std::vector<uint8_t> content_AmbientPatterns();

// Level 1's rooms get their environments (stone rooms and corridors, a hangar for the pillar hall) and
// their ambient patterns.
void content_Level1RoomSounds(h3writers::LevelDesc &desc);

} // namespace h3content
