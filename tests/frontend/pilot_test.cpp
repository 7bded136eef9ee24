/*
 * Checks how playing a level changes a pilot's mission record, both in memory and in the pilot
 * file. The fixture loads the globals with a five-level mission and known ship masks. Each test
 * then sets the level, the cheat flag or the game mode, calls pilot_RecordMissionProgress, and
 * reads the outcome from CurrentPilot. The mission and ship mask globals are put back after each
 * test, so later tests see them unchanged.
 */
#include "mission/cheat.h"
#include "mission/mission.h"
#include "objects/player.h"
#include "pilotfixture.h"

namespace {

class MissionProgress : public PilotFixture {
  protected:
    void SetUp() override {
        PilotFixture::SetUp();
        SavedMission = Current_mission;
        SavedMask = Players[0].allowed_ships;
        SavedDefault = DefaultShipMask;
        Current_mission = MissionState{};
        std::snprintf(Current_mission.name, sizeof Current_mission.name, "Pyro Run");
        Current_mission.num_levels = 5;
        Current_mission.levels = Levels;
        DefaultShipMask = 0x1;
        // This mask differs from the default 0x1, so a test can tell which of the two reached the
        // record.
        Players[0].allowed_ships = 0x7;
        CheatUsed = false;
        CurrentPilot = PilotProfile{};
        CurrentPilot.ChangeFileName("cur.plt");
    }
    void TearDown() override {
        Current_mission = SavedMission;
        Players[0].allowed_ships = SavedMask;
        DefaultShipMask = SavedDefault;
        CheatUsed = false;
        PilotFixture::TearDown();
    }

    // Looks the mission up in capitals although it is named "Pyro Run", so each check made through
    // it also relies on names matching without regard to case.
    PilotMissionRecord Record() {
        PilotMissionRecord r;
        CurrentPilot.MissionAt(CurrentPilot.MissionIndex("PYRO RUN"), &r);
        return r;
    }

    MissionLevel Levels[5] = {};
    MissionState SavedMission;
    uint32_t SavedMask = 0, SavedDefault = 0;
};

} // namespace

TEST_F(MissionProgress, LevelsRaiseTheRecordUpToTheEndLevel) {
    struct Step {
        int level;
        bool cheat;
        int highest;
        uint32_t mask;
        bool finished;
    };
    // Highest level 2 stored; 3 of 5 raises it with the ship mask; 5 (the end) only finishes.
    PilotMissionRecord start;
    start.highest_level = 2;
    start.ship_mask = 0x1;
    std::snprintf(start.name, sizeof start.name, "pyro run");
    CurrentPilot.AppendMission(start);
    // The steps share one record and build on each other: level 2 must not lower the 3, and level
    // 4 would raise it but for the cheat flag.
    for (const Step &s : {Step{3, false, 3, 0x7, false}, Step{2, false, 3, 0x7, false},
                          Step{4, true, 3, 0x7, false}, Step{5, true, 3, 0x7, true}}) {
        SCOPED_TRACE(s.level);
        Current_mission.cur_level = s.level;
        CheatUsed = s.cheat;
        pilot_RecordMissionProgress(false);
        EXPECT_EQ(Record().highest_level, s.highest);
        EXPECT_EQ(Record().ship_mask, s.mask);
        EXPECT_EQ(Record().finished, s.finished);
    }
    EXPECT_EQ(CurrentPilot.MissionCount(), 1);
    // Every step writes the pilot.
    PilotProfile onDisk;
    ASSERT_EQ(Read(onDisk, "cur.plt"), PILOT_OK);
    EXPECT_EQ(pilot_HighestLevel(&onDisk, "Pyro Run"), 3);
    EXPECT_TRUE(std::filesystem::exists(Path("cur.plt")));
}

TEST_F(MissionProgress, TheEndFlagMarksTheEndLevel) {
    // Levels count from 1, so index 2 is level 3, which ends the mission before num_levels (5)
    // does.
    Levels[2].flags = LVLFLAG_FINAL;
    Current_mission.cur_level = 3;
    pilot_RecordMissionProgress(false);
    EXPECT_TRUE(Record().finished);
    EXPECT_EQ(Record().highest_level, 0) << "the end level is never stored as reached";
}

TEST_F(MissionProgress, ANewMissionStartsAtZeroAndMultiplayerTouchesNothing) {
    GameModeFlags = GM_NETWORK;
    Current_mission.cur_level = 3;
    pilot_RecordMissionProgress(false);
    EXPECT_EQ(CurrentPilot.MissionCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("cur.plt")));

    GameModeFlags = 0;
    // The level is still 3, yet passing true makes a new record with highest level 0 and the
    // default mask.
    pilot_RecordMissionProgress(true);
    ASSERT_EQ(CurrentPilot.MissionCount(), 1);
    EXPECT_EQ(Record().highest_level, 0);
    EXPECT_EQ(Record().ship_mask, 0x1u) << "the default mask";
    EXPECT_EQ(pilot_HighestLevel(&CurrentPilot, "Pyro Run"), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("cur.plt")));
}

TEST_F(MissionProgress, LookupsAnswerWithoutARecordOrAPilot) {
    Current_mission.cur_level = 3;
    pilot_RecordMissionProgress(false);
    // Without a pilot both lookups answer 1; a pilot without the mission gives 0 instead.
    EXPECT_EQ(pilot_HighestLevel(nullptr, "Pyro Run"), 1);
    EXPECT_EQ(pilot_StoredShipMask(nullptr, "Pyro Run"), 1u);
    EXPECT_EQ(pilot_HighestLevel(&CurrentPilot, "Other"), 0);
    EXPECT_EQ(pilot_StoredShipMask(&CurrentPilot, "Other"), 0u);
    EXPECT_EQ(pilot_StoredShipMask(&CurrentPilot, "pyro run"), 0x7u);

    pilot_NoteMissionPlayed(&CurrentPilot, "PYRO run");
    // Noting a mission without a record adds none, so the count stays 1.
    pilot_NoteMissionPlayed(&CurrentPilot, "Other");
    EXPECT_EQ(Record().play_count, 1);
    EXPECT_EQ(CurrentPilot.MissionCount(), 1);

    CurrentPilot.RenamePilot("Mara");
    char name[20] = "x";
    pilot_CurrentPilotName(name);
    EXPECT_STREQ(name, "Mara");
}
