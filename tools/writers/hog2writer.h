// Writes HOG2 archives: a 68-byte header, a directory of 48-byte entries sorted in the archive's name
// order, then the members' bytes back to back in directory order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct Hog2Member {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t flags = 0;
    uint32_t timestamp = 0;
};

// The order of an archive's directory: A-Z lowered, then the bytes compared as unsigned values.
bool hog2_NameBefore(const std::string &a, const std::string &b);

// The archive's bytes. False, with a reason in error, for an empty name or one of more than 35
// characters, or two names equal without regard to case.
bool hog2_Build(std::vector<Hog2Member> members, std::vector<uint8_t> &out, std::string *error = nullptr);
bool hog2_Write(const std::string &path, const std::vector<Hog2Member> &members,
                std::string *error = nullptr);
// An archive of the given files: each member is named after its file without folders and stamped with
// the file's modification time.
bool hog2_WriteFiles(const std::string &path, const std::vector<std::string> &files,
                     std::string *error = nullptr);

} // namespace h3writers
