// The game's tables started from the sample data set as the game reads them, for the programs that run
// the engine on it without the game's own start-up: the content tool recording the sample demo, the
// tests and the benchmarks of the sample mission.
#pragma once

#include <string>

namespace h3content {

// The data set must already be reachable ("h3.hog" mounted, or its members on a search directory) and
// BaseDirectory set. Loads the main tables, sets the mission up, empties the world tables and puts player
// 0 in the sample ship. False, with a reason, when the tables do not load.
bool content_StartSampleGame(std::string *error);

} // namespace h3content
