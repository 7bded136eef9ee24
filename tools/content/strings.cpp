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
        {3, "OK"},
        {4, "Cancel"},
        {59, "A saved game cannot be restored during a multiplayer game."},
        {83, "The controller could not be created."},
        {86, "A %s error occurred in the file \"%s\":\n%s"},
        {87, "read"},
        {88, "write"},
        {91, "The font %s is missing or damaged."},
        {92, "The screenshot could not be taken."},
        {93, "Screenshot saved as %s"},
        {96, "Joining the game..."},
        {109, "Paused"},
        {123, "Loading the game data..."},
        {124, "The table manager could not be started."},
        {125, "Initializing the game..."},
        {134, "Halvorn 3"},
        {242, "%s selected"},
        {500, "Energy converter %s"},
        {501, "on"},
        {502, "off"},
        {527, "Loading the level..."},
        {528, "The level could not be loaded."},
        {542, "A multiplayer game cannot be paused."},
        {543, "The game is paused. Press OK to go on."},
        {544, "Quit"},
        {545, "Do you really want to end this game?"},
        {558, "The dedicated server's configuration file could not be loaded."},
        {769, "Guide-Bot"},
        {770, "Marker %d"},
        {771, "Rear View"},
        {788, "Please insert disc %d and press OK."},
        {797, "Training"},
        {798, "Do you want to leave the training mission?"},
        {799, "Leave"},
        {800, "Leave, and skip training next time"},
        {813, "The energy converter cannot be used now."},
        {830, "Entering the TelCom..."},
        {849, "Moving on to the next level..."},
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
