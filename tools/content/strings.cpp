/*
 * Turns a sparse list of numbered English texts into the bytes of a string table. The texts sit in
 * a map keyed by number, built once and shared by later calls. The builder spreads them over a
 * dense list in which a text's index is its number, leaving gaps as empty strings, and hands that
 * list to the string writer. The numbers themselves are not passed on, so position alone ties a
 * text to its number.
 */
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
    // Built on the first call and kept for the rest of the run. The keys are the string numbers,
    // so changing one moves its text to another entry of the table. A number listed twice still
    // compiles, but the map keeps just one of the two texts. Texts may repeat under different
    // numbers, as "Guided" does at 193 and 547. Entries with %s or %d are patterns to be filled
    // in: keep the count, kind and order of the placeholders when rewording, such as the three %s
    // of 86.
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
        {97, "Loading"},
        {98, "Keys"},
        {99, "F8"},
        {100, "Send a message to every player"},
        {101, "- and ="},
        {102, "Shrink or grow the view"},
        {103, "Esc"},
        {104, "Leave the game"},
        {105, "F1"},
        {106, "Show this list of keys"},
        {107, "Print Screen"},
        {108, "Take a screenshot"},
        {109, "Pause"},
        {110, "Pause the game"},
        {111, "Shift+F9"},
        {112, "Ctrl+1 to Ctrl+8"},
        {114, "Show or hide the message log"},
        {116, "Send a message macro"},
        {123, "Loading the game data..."},
        {124, "The table manager could not be started."},
        {125, "Initializing the game..."},
        {134, "Halvorn 3"},
        {142, "Done"},
        {144, "The level file %s could not be loaded."},
        {177, "Laser"},
        {178, "Vauss"},
        {179, "Microwave"},
        {180, "Plasma"},
        {181, "Fusion"},
        {182, "Super Laser"},
        {183, "Mass Driver"},
        {184, "Napalm"},
        {185, "EMD Gun"},
        {186, "Omega"},
        {187, "Concussion"},
        {188, "Homing"},
        {189, "Impact Mortar"},
        {190, "Smart"},
        {191, "Mega"},
        {192, "Frag"},
        {193, "Guided"},
        {194, "Napalm Rocket"},
        {195, "Cyclone"},
        {196, "Black Shark"},
        {240, "You don't have that weapon!"},
        {242, "%s selected"},
        {243, "Not enough energy!"},
        {244, "Out of ammunition!"},
        {245, "Out of missiles!"},
        {246, "Not enough energy for a flare!"},
        {354, "F2"},
        {355, "Game options"},
        {356, "F5"},
        {357, "Record a demo"},
        {358, "1 to 0"},
        {359, "Choose a weapon"},
        {360, "Ctrl+F8"},
        {361, "Send a message to your team"},
        {362, "Shift+F8"},
        {363, "Show or hide the game messages"},
        {390, "Space"},
        {391, "Fly again after your ship is destroyed"},
        {397, "Shift+Tab"},
        {398, "Enter the TelCom"},
        {500, "Headlight %s"},
        {501, "on"},
        {502, "off"},
        {527, "Loading the level..."},
        {528, "The level could not be loaded."},
        {542, "A multiplayer game cannot be paused."},
        {543, "The game is paused. Press OK to go on."},
        {544, "Quit"},
        {545, "Do you really want to end this game?"},
        {547, "Guided"},
        {558, "The dedicated server's configuration file could not be loaded."},
        {560, "Loading level %s\n"},
        {567, "The mission description file could not be opened."},
        {568, "Mission %s"},
        {569, "Reading the rooms..."},
        {570, "Reading the objects..."},
        {571, "Preparing the level data"},
        {572, "The mission is over: back to its first level."},
        {573, "Reading the scripts..."},
        {574, "Reading the terrain..."},
        {632, "Invulnerability has worn off."},
        {640, "You are invulnerable!"},
        {691, "Energy converts to shields only above %d."},
        {692, "Shields are full."},
        {734, "Tab"},
        {735, "Show the automap"},
        {736, "Alt+1 to Alt+0"},
        {737, "Use an inventory item"},
        {738, "Alt+F3"},
        {739, "Restore a saved game"},
        {745, "Alt+F5"},
        {746, "Stop the demo"},
        {769, "Guide-Bot"},
        {770, "Marker %d"},
        {771, "Rear View"},
        {772, "Get ready..."},
        {781, "The mission archive could not be opened."},
        {782, "TRAINER must come before the first LEVEL."},
        {783, "This keyword is not allowed here."},
        {784, "There are more LEVEL blocks than NUMLEVELS gives."},
        {785, "A level number is missing or outside the mission."},
        {786, "Unknown or bad keyword %s."},
        {787, "The missions directory could not be made."},
        {788, "Please insert disc %d and press OK."},
        {797, "Training"},
        {798, "Do you want to leave the training mission?"},
        {799, "Leave"},
        {800, "Leave, and skip training next time"},
        {813, "The headlight cannot be used now."},
        {830, "Entering the TelCom..."},
        {834, "You have entered a secret area!"},
        {849, "Moving on to the next level..."},
        {891, "Save the game"},
        {892, "Alt+F2"},
        {893, "Give the Guide-Bot a command"},
        {894, "Shift+1 to Shift+0"},
    };
    // Returning a reference is sound here because the map is static and outlives the call.
    return texts;
}

} // namespace

// Rebuilds the dense list and the bytes on every call; the map alone is reused.
std::vector<uint8_t> content_MainStringTable() {
    const auto &texts = MainStrings();
    // The map is sorted by key, so its last element holds the highest number, now 894. The empty
    // test comes first because rbegin() of an empty map must not be dereferenced; -1 then gives a
    // list of length zero.
    int last = texts.empty() ? -1 : texts.rbegin()->first;
    // One more than the highest number, since entry 0 counts too: 894 gives 895 strings, indexes 0
    // to 894, all empty at first.
    std::vector<std::string> english(static_cast<size_t>(last + 1));
    // Indexing does not grow the vector, so it has to have its full size before this loop. Keys
    // must not be negative: the cast would turn one into a huge index. Entries 0 to 2 stay empty
    // and "OK" lands at index 3.
    for (const auto &[number, text] : texts)
        english[static_cast<size_t>(number)] = text;
    // The plain list goes through str_English first, and str_Build makes the bytes from its
    // result.
    return h3writers::str_Build(h3writers::str_English(english));
}

} // namespace h3content
