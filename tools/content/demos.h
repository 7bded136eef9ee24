// The sample demo "demo/gg.dem": the ship flying the first sample level's named path, recorded by the
// engine on the data set already built (the time test plays it).
#pragma once

#include <string>

namespace h3content {

// Records the demo into the data directory that content_Build filled. It runs the engine in this process
// and leaves its state behind, so only a process of its own (the content tool) calls it. False, with a
// reason, on failure.
bool content_RecordSampleDemo(const std::string &dataDir, std::string *error);

} // namespace h3content
