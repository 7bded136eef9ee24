#include <fstream>

#include "core/cfile/cfile.h"
#include "mission/mission.h"
#include "scriptworld.h"

namespace {

class ScriptSlotTest : public ScriptWorld {
  protected:
    // Runs the calls from the level script through the table; their results in order.
    std::vector<int> Run(const std::vector<ProbeStep> &calls) {
        std::vector<ProbeStep> steps = calls;
        Scenario(steps);
        talvor_RaiseLevelEvent(1000, nullptr);
        std::vector<int> results;
        for (const ProbeCall &c : Calls(PROBE_SLOT))
            results.push_back(c.event);
        return results;
    }
    void SetUp() override {
        ScriptWorld::SetUp();
        ASSERT_GE(talvor_OpenLevelScriptDll("scriptprobe"), 0);
    }
    void TearDown() override {
        Current_mission = MissionInfo{};
        cfile_ClearSearchDirs();
        ScriptWorld::TearDown();
    }
    static ProbeStep Slot(int slot, int a = 0, int b = 0, const void *p = nullptr) {
        return {1000, 0, slot, a, b, 0, 0, const_cast<void *>(p)};
    }
};

TEST_F(ScriptSlotTest, LookupsAndMissionBitsGiveTheirFailureValueForBadArguments) {
    trigger_count = 2;
    std::snprintf(Triggers[1].name, sizeof Triggers[1].name, "Exit");
    Triggers[1].room = 3;
    Triggers[1].face = 4;
    int cell = static_cast<int>(0x80000000u | 65535), bigCell = static_cast<int>(0x80000000u | 65536);
    EXPECT_EQ(Run({Slot(SLOT_CLASSIFY_ROOM, 1), Slot(SLOT_CLASSIFY_ROOM, 5), Slot(SLOT_CLASSIFY_ROOM, -1),
                   Slot(SLOT_CLASSIFY_ROOM, cell), Slot(SLOT_CLASSIFY_ROOM, bigCell),
                   Slot(SLOT_TRIGGER_ROOM, 1), Slot(SLOT_TRIGGER_FACE, 1), Slot(SLOT_TRIGGER_ROOM, 2),
                   Slot(SLOT_TRIGGER_FACE, -1), Slot(SLOT_LOOKUP_TRIGGER, 0, 0, "exit"),
                   Slot(SLOT_LOOKUP_TRIGGER, 0, 0, "none"), Slot(SLOT_LOOKUP_TRIGGER, 0, 0, nullptr),
                   Slot(SLOT_LOOKUP_OBJECT_TYPE, 0, 0, "Sentry"), Slot(SLOT_LOOKUP_PATH, 0, 0, nullptr)}),
              (std::vector<int>{2, 0, 0, 1, 0, 3, 4, -1, -1, 1, -1, -1, robotDef, -1}));

    std::vector<int> bits =
        Run({Slot(SLOT_SET_MISSION_BIT, 1, 1), Slot(SLOT_SET_MISSION_BIT, 32, 1),
             Slot(SLOT_SET_MISSION_BIT, 0, 1), Slot(SLOT_SET_MISSION_BIT, 33, 1),
             Slot(SLOT_GET_MISSION_BIT, 32), Slot(SLOT_GET_MISSION_BIT, 0), Slot(SLOT_GET_MISSION_BIT, 33),
             Slot(SLOT_SET_MISSION_BIT, 1, 0), Slot(SLOT_GET_MISSION_BIT, 1)});
    EXPECT_EQ(bits, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Current_mission.flags, 0x80000000u) << "only bit 32 is left set";
}

TEST_F(ScriptSlotTest, ScriptsOpenBareDataFilesForReadingOnly) {
    std::ofstream(root + "/notes.txt") << "hello";
    ASSERT_TRUE(cfile_AddSearchDir(root.c_str(), nullptr));
    EXPECT_EQ(Run({Slot(SLOT_OPEN_DATA_FILE, 0, 0, "notes.txt"), Slot(SLOT_OPEN_DATA_FILE, 0, 1, "notes.txt"),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, "../notes.txt"),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, (root + "/notes.txt").c_str()),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, "scripts\\notes.txt"),
                   Slot(SLOT_OPEN_DATA_FILE, 0, 0, nullptr), Slot(SLOT_OPEN_DATA_FILE, 0, 0, "missing.txt")}),
              (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
}

} // namespace
