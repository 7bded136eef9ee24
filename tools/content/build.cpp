/*
 * Writes the sample data set to disk by walking the manifest once. Directories and loose files are
 * created as they are met, while archive members are collected in memory, one list for each
 * archive, and packed after the walk. The first failure ends the build with false, and whatever
 * was written before it stays on disk.
 */
#include "content/content.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "writers/hog2writer.h"

namespace h3content {

namespace {

// Null for Loose and Directory, so call it only with an archive's place.
const char *ArchiveName(Place p) {
    switch (p) {
    case Place::H3Hog:
        return "h3.hog";
    case Place::ExtraHog:
        return "extra.hog";
    case Place::Extra13Hog:
        return "extra13.hog";
    default:
        return nullptr;
    }
}

// Writes to a ".part" neighbour and then renames it over path, so a failed write leaves an earlier
// file at path as it was.
bool WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes, std::string *error) {
    std::filesystem::path tmp = path;
    tmp += ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            if (error) *error = "cannot write " + tmp.string();
            return false;
        }
    }
    // The stream's scope has ended, so the file is closed before it is renamed.
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec && error) *error = "cannot rename " + tmp.string() + ": " + ec.message();
    return !ec;
}

} // namespace

bool content_Build(const std::string &dataDir, std::string *error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dataDir + ": " + ec.message();
        return false;
    }

    std::vector<h3writers::Hog2Member> archives[3];
    const Place archivePlaces[3] = {Place::H3Hog, Place::ExtraHog, Place::Extra13Hog};

    for (const Item &item : content_Manifest()) {
        fs::path path = fs::path(dataDir) / item.name;
        switch (item.place) {
        case Place::Directory:
            fs::create_directories(path, ec);
            if (ec) {
                if (error) *error = "cannot create " + path.string() + ": " + ec.message();
                return false;
            }
            break;
        case Place::Loose:
            fs::create_directories(path.parent_path(), ec);
            // The result of creating the parent is not tested here: without that directory the
            // open fails, and WriteFile reports it.
            if (!WriteFile(path, item.build(), error)) return false;
            break;
        default:
            // The index in archivePlaces is also the index in archives: an ExtraHog item lands in
            // archives[1].
            for (int i = 0; i < 3; i++)
                if (archivePlaces[i] == item.place) archives[i].push_back({item.name, item.build()});
            break;
        }
    }

    // Every archive is written, an empty one too: start-up mounts all three.
    for (int i = 0; i < 3; i++) {
        std::vector<uint8_t> bytes;
        if (!h3writers::hog2_Build(archives[i], bytes, error)) return false;
        if (!WriteFile(fs::path(dataDir) / ArchiveName(archivePlaces[i]), bytes, error)) return false;
    }
    return true;
}

} // namespace h3content
