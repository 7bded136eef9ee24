#include "content/strings.h"

#include <map>
#include <string>

namespace h3content {

namespace {

// Texts by number. Numbering is positional in the file, so every number up to the highest one gets an
// entry; numbers the engine does not use yet read as empty texts.
const std::map<int, const char *> &MainStrings() {
    static const std::map<int, const char *> texts = {
        {86, "A %s error occurred in the file \"%s\":\n%s"},
        {87, "read"},
        {88, "write"},
        {123, "Loading the game data..."},
        {124, "The table manager could not be started."},
        {125, "Initializing the game..."},
        {558, "The dedicated server's configuration file could not be loaded."},
    };
    return texts;
}

} // namespace

std::vector<uint8_t> content_MainStringTable() {
    // TODO: written by the string-table writer once it lands.
    std::string out;
    const auto &texts = MainStrings();
    int last = texts.empty() ? -1 : texts.rbegin()->first;
    for (int i = 0; i <= last; i++) {
        auto it = texts.find(i);
        out += "!=!";
        if (it != texts.end())
            for (const char *p = it->second; *p; p++)
                out += *p == '\n' ? std::string("\\n") : *p == '\\' ? std::string("\\\\") : std::string(1, *p);
        out += '\n';
    }
    return {out.begin(), out.end()};
}

} // namespace h3content
