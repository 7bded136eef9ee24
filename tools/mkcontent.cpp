// mkcontent DATA_DIR: builds the sample data set the game runs on into DATA_DIR, then records its sample
// demo on it. DATA_DIR/.generated then lists what was made, one path under DATA_DIR a line (directories end
// in "/"), for the launcher that copies the data set to where the player keeps it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "content/content.h"
#include "content/demos.h"

namespace {

bool WriteList(const std::string &dataDir, std::string *error) {
    namespace fs = std::filesystem;
    fs::path list = fs::path(dataDir) / ".generated", part = list;
    part += ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        for (const h3content::Item &item : h3content::content_Manifest()) {
            if (item.place == h3content::Place::Directory) out << item.name << "/\n";
            if (item.place == h3content::Place::Loose) out << item.name << "\n";
        }
        // The archives the manifest's members go into, and the demo recorded on the data set.
        out << "h3.hog\nextra.hog\nextra13.hog\ndemo/gg.dem\n";
        if (!out) {
            *error = "cannot write " + part.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(part, list, ec);
    if (ec) *error = "cannot rename " + part.string() + ": " + ec.message();
    return !ec;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkcontent DATA_DIR\n");
        return 2;
    }
    std::string error;
    if (!h3content::content_Build(argv[1], &error) || !h3content::content_RecordSampleDemo(argv[1], &error) ||
        !WriteList(argv[1], &error)) {
        std::fprintf(stderr, "mkcontent: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
