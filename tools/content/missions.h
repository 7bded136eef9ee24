// The sample mission.
#pragma once

#include <cstdint>
#include <vector>

#include "writers/missionwriter.h"

namespace h3content {

// "sample.msn": the mission's description, chaining "level1.h3l" (with its loading picture) and
// "level2.h3l" (ending the mission).
h3writers::MsnMission content_SampleMissionDesc();
// "missions/sample.mn3": the description, both levels, the first level's goal texts and the addon table.
std::vector<uint8_t> content_SampleMission();
// The same mission as the campaign New Game plays after training ("h3.mn3"), and the campaign's voice
// archive, which holds no voices yet ("h3voice1.hog").
std::vector<uint8_t> content_CampaignMission();
std::vector<uint8_t> content_CampaignVoices();
// "netarena.msn": a network mission of the one level "netlevel.h3l".
h3writers::MsnMission content_NetMissionDesc();
// "missions/netarena.mn3": its description and its level.
std::vector<uint8_t> content_NetMission();
// "server.cfg": a dedicated server hosting Anarchy on the network mission over Direct TCP~IP.
std::vector<uint8_t> content_ServerConfig();

// "missions/training.mn3": "Pilot Training", the mine alone, which a new pilot's first game plays.
h3writers::MsnMission content_TrainingMissionDesc();
std::vector<uint8_t> content_TrainingMission();

} // namespace h3content
