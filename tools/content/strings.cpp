#include "content/strings.h"

#include <map>
#include <vector>

#include "writers/strwriter.h"
#include <string>

#include "writers/strwriter.h"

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
    const auto &texts = MainStrings();
    int last = texts.empty() ? -1 : texts.rbegin()->first;
    std::vector<std::string> english(static_cast<size_t>(last + 1));
    for (const auto &[number, text] : texts)
        english[static_cast<size_t>(number)] = text;
    return h3writers::str_Build(h3writers::str_English(english));
}

} // namespace h3content
