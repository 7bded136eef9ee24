// The sample data set the game runs on: every file of it is made here, in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3content {

// Where an item of the data set goes: into one of the archives, or as a loose file or directory under
// the data directory.
enum class Place { H3Hog, ExtraHog, Extra13Hog, Loose, Directory };

struct Item {
    const char *name; // member name in an archive, or a path under the data directory ('/' separated)
    Place place;
    const char *purpose;
    std::vector<uint8_t> (*build)(); // null for a directory
};

// What the data set holds, in one list.
const std::vector<Item> &content_Manifest();

// Builds the whole data set into the directory (created when missing). False, with a reason, on failure.
bool content_Build(const std::string &dataDir, std::string *error);

} // namespace h3content
