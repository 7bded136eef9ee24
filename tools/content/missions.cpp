#include "content/missions.h"

#include "writers/servercfgwriter.h"

#include "content/levels.h"
#include "content/movies.h"
#include "content/music.h"
#include "content/scripts.h"
#include "content/telcom.h"
#include "writers/strwriter.h"
#include "writers/tablewriter.h"

namespace h3content {

h3writers::MsnMission content_SampleMissionDesc() {
    h3writers::MsnMission m;
    m.name = "Sample Run";
    m.author = "Halvorn 3 team";
    m.description = {"Fight through a lit mine to its exit,", "then cross the crater fields to the bunker."};
    m.keywords = "GOALS1";
    h3writers::MsnLevel first;
    first.mine = "level1.h3l";
    first.progress = "tunnelload.kgf";
    first.end = "sampleend.mv8";
    first.score = "sample.kmf";
    // Shown on the TelCom before the level starts.
    first.briefing = "level1.brf";
    h3writers::MsnLevel second;
    second.mine = "level2.h3l";
    // Its briefing is followed by the ship selection: two ships are allowed.
    second.briefing = "level2.brf";
    second.endMission = true;
    second.score = "sample.kmf";
    // The mission's close: the mast's beacon calls home and the ship climbs away from the craters.
    second.end = "outpostend.mv8";
    m.levels = {first, second};
    return m;
}

namespace {
// The sample mission under a name: its description and addon table take the archive's name.
std::vector<uint8_t> SampleMissionNamed(const std::string &stem) {
    using namespace h3writers;
    // Goal n takes strings 3n, 3n + 1 and 3n + 2: title, short text, description.
    std::vector<uint8_t> goalTexts =
        str_Build(str_English({"Find the exit", "Reach the exit",
                               "Fly through the mine and its vault to the exit beyond the doors."}));
    std::vector<uint8_t> outpostTexts =
        str_Build(str_English({"Reach the outpost", "Touch the radio mast",
                               "Cross the crater fields to the bunker's radio mast."}));
    std::vector<Hog2Member> members = {
        {"level1.h3l", content_Level1()},
        {"level2.h3l", content_Level2()},
        {"level1.str", goalTexts},
        {"level2.str", outpostTexts},
        // The mission's own table: it replaces nothing yet, but the game reads it at every new game.
        {stem + ".gam", table_Join({})},
        // The music of both levels: its theme and the streams it names.
        {"sample.kmf", content_SampleTheme()},
        {"level1.brf", content_Level1Briefing()},
        {"level2.brf", content_Level2Briefing()},
    };
    for (const std::string &stream : content_SampleStreams())
        members.push_back({stream + ".ksf", content_MusicStream(stream)});
    for (const NamedFile &file : content_BriefingArt())
        members.push_back({file.name, file.build()});
    // The mine's script module, when the build has made it: reaching the vault's far wall ends the level.
    std::vector<uint8_t> script = content_Level1Script();
    if (!script.empty()) members.push_back({"level1.dll", script});
    // The outpost's: reaching the radio mast ends the level and the mission.
    std::vector<uint8_t> outpost = content_Level2Script();
    if (!outpost.empty()) members.push_back({"level2.dll", outpost});
    // The campaign's movies are looked for on the game's discs, and a name the discs do not hold, as
    // level 1's end movie's, is opened as it stands: it is found in the mission's own archive.
    if (stem == "h3") members.push_back({"sampleend.mv8", content_EndMovie()});
    // Level 2's is in the archive whatever its name: no loose copy stands beside it.
    members.push_back({"outpostend.mv8", content_OutpostEndMovie()});
    std::vector<uint8_t> out;
    mn3_Build(stem + ".msn", msn_Build(msn_Lines(content_SampleMissionDesc())), members, out);
    return out;
}
} // namespace

std::vector<uint8_t> content_SampleMission() {
    return SampleMissionNamed("sample");
}

std::vector<uint8_t> content_CampaignMission() {
    return SampleMissionNamed("h3");
}

std::vector<uint8_t> content_CampaignVoices() {
    std::vector<uint8_t> out;
    h3writers::hog2_Build({}, out);
    return out;
}

h3writers::MsnMission content_NetMissionDesc() {
    h3writers::MsnMission m;
    m.name = "Vault Arena";
    m.author = "Halvorn 3 team";
    m.description = {"Eight pilots in the vault mine: the red base in the entry hall,",
                     "the blue base in the reactor hall."};
    // Where a server sends a client that lacks the mission: the host's own web server.
    m.urls = {"http://localhost/missions/netarena.zip"};
    h3writers::MsnLevel arena;
    arena.mine = "netlevel.h3l";
    arena.endMission = true;
    m.levels = {arena};
    // An arena for eight pilots is no mission to fly alone: the single-player list leaves it out.
    m.noSingle = true;
    return m;
}

std::vector<uint8_t> content_NetMission() {
    using namespace h3writers;
    std::vector<Hog2Member> members = {{"netlevel.h3l", content_NetLevel()}};
    std::vector<uint8_t> out;
    mn3_Build("netarena.msn", msn_Build(msn_Lines(content_NetMissionDesc())), members, out);
    return out;
}

std::vector<uint8_t> content_ServerConfig() {
    return h3writers::servercfg_Build({
        {"GameName", "Vault Arena"},
        {"MissionName", "netarena.mn3"},
        {"Scriptname", "Anarchy"},
        {"ConnectionName", "Direct TCP~IP"},
        {"MaxPlayers", "8"},
        {"PPS", "10"},
        {"KillGoal", "20"},
        {"TimeLimit", "15"},
        {"RespawnTime", "30"},
        {"MOTD", "Welcome to the vault. First to twenty kills wins."},
    });
}

h3writers::MsnMission content_TrainingMissionDesc() {
    h3writers::MsnMission m;
    m.name = "Pilot Training";
    m.author = "Halvorn 3 team";
    m.description = {"A first flight through the lit mine to its exit."};
    h3writers::MsnLevel only;
    only.mine = "level1.h3l";
    only.briefing = "training.brf";
    only.endMission = true;
    m.levels = {only};
    return m;
}

std::vector<uint8_t> content_TrainingMission() {
    using namespace h3writers;
    std::vector<Hog2Member> members = {
        {"level1.h3l", content_Level1()},
        {"level1.str",
         str_Build(str_English({"Find the exit", "Reach the exit",
                                "Learn to fly through the mine to the exit beyond the doors."}))},
    };
    members.push_back({"training.brf", content_TrainingBriefing()});
    for (const NamedFile &file : content_BriefingArt())
        members.push_back({file.name, file.build()});
    std::vector<uint8_t> script = content_Level1Script();
    if (!script.empty()) members.push_back({"level1.dll", script});
    std::vector<uint8_t> out;
    mn3_Build("training.msn", msn_Build(msn_Lines(content_TrainingMissionDesc())), members, out);
    return out;
}

} // namespace h3content
