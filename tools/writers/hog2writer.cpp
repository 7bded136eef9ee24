/*
 * Packs named members into a HOG2 archive: a 68-byte header, a table of 48-byte entries sorted by
 * name, then the data in table order. Files on disk are read into members, which are checked,
 * sorted and laid out in memory before the output is opened, so a bad name or a duplicate leaves
 * an existing archive untouched.
 */
#include "writers/hog2writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace h3writers {

namespace {

// Folds ASCII letters only, independent of locale; working unsigned sorts bytes above 127 after
// ASCII.
unsigned char folded(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

} // namespace

bool hog2_NameBefore(const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return folded(x) < folded(y); });
}

bool hog2_Build(std::vector<Hog2Member> members, std::vector<uint8_t> &out, std::string *error) {
    // The name field has 36 bytes, so 35 characters leave room for a terminating zero.
    for (const Hog2Member &m : members)
        if (m.name.empty() || m.name.size() > 35 || m.name.find('\0') != std::string::npos)
            return fail(error, "member name '" + m.name + "' must have 1 to 35 characters");
    std::stable_sort(members.begin(), members.end(), [](const Hog2Member &a, const Hog2Member &b) {
        return hog2_NameBefore(a.name, b.name);
    });
    // Sorting has put equal names side by side, so comparing neighbours finds every duplicate,
    // including "A.txt" beside "a.TXT".
    for (size_t i = 1; i < members.size(); i++)
        if (!hog2_NameBefore(members[i - 1].name, members[i].name))
            return fail(error, "two members named '" + members[i].name + "'");
    out.assign({'H', 'O', 'G', '2'});
    put32(out, static_cast<uint32_t>(members.size()));
    // Where the data starts: with two members, 68 + 96 = 164.
    put32(out, static_cast<uint32_t>(68 + 48 * members.size()));
    out.resize(68, 0);
    for (const Hog2Member &m : members) {
        size_t at = out.size();
        out.resize(at + 36, 0);
        std::copy(m.name.begin(), m.name.end(), out.begin() + static_cast<long>(at));
        put32(out, m.flags);
        put32(out, static_cast<uint32_t>(m.data.size()));
        put32(out, m.timestamp);
    }
    // Entries store sizes but no offsets, so the data must keep the table's order.
    for (const Hog2Member &m : members)
        out.insert(out.end(), m.data.begin(), m.data.end());
    return true;
}

bool hog2_Write(const std::string &path, const std::vector<Hog2Member> &members, std::string *error) {
    std::vector<uint8_t> bytes;
    if (!hog2_Build(members, bytes, error)) return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so the check after it also catches late write errors, as well as a failed
    // open.
    f.close();
    if (!f) return fail(error, "cannot write " + path);
    return true;
}

bool hog2_WriteFiles(const std::string &path, const std::vector<std::string> &files, std::string *error) {
    std::vector<Hog2Member> members;
    for (const std::string &file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return fail(error, "cannot read " + file);
        Hog2Member m;
        m.name = std::filesystem::path(file).filename().string();
        m.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return fail(error, "cannot read " + file);
        struct stat st {};
        // If stat fails, the member keeps its default timestamp and is still packed.
        if (stat(file.c_str(), &st) == 0) m.timestamp = static_cast<uint32_t>(st.st_mtime);
        members.push_back(std::move(m));
    }
    return hog2_Write(path, members, error);
}

} // namespace h3writers
