#include "frontend/pilot.h"

#include <cstdio>

#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "game/gameshell.h"
#include "mission/cheat.h"
#include "mission/mission.h"
#include "objects/player.h"

char DefaultPilotName[260] = " ";

void pilot_InitCurrent() {
    trace_Record("pilot_InitCurrent");
    pilot_ResetProfile(&CurrentPilot);
    exit_Register(pilot_ShutdownCurrent);
}

void pilot_ShutdownCurrent() {
    CurrentPilot.WriteFile(false);
    CurrentPilot.Wipe(false);
}

void pilot_RecordMissionProgress(bool registerOnly) {
    trace_Record("pilot_RecordMissionProgress");
    if (GameModeFlags & GM_MULTI) return;
    const MissionState &m = Current_mission;
    int index = CurrentPilot.MissionIndex(m.name);
    if (index < 0) {
        PilotMissionRecord fresh;
        fresh.ship_mask = DefaultShipMask;
        std::snprintf(fresh.name, sizeof fresh.name, "%.*s", int(sizeof fresh.name) - 1, m.name);
        CurrentPilot.AppendMission(fresh);
        index = CurrentPilot.MissionIndex(m.name);
    }
    if (!registerOnly && index >= 0) {
        PilotMissionRecord record;
        CurrentPilot.MissionAt(index, &record);
        int endLevel = m.num_levels;
        for (int i = 0; m.levels && i < m.num_levels; i++)
            if (m.levels[i].flags & LVLFLAG_FINAL) {
                endLevel = i + 1;
                break;
            }
        if (m.cur_level > record.highest_level && !CheatUsed && m.cur_level < endLevel) {
            record.highest_level = uint8_t(m.cur_level);
            record.ship_mask = Players[0].allowed_ships;
        }
        if (m.cur_level == endLevel) record.finished = true;
        CurrentPilot.ReplaceMission(index, record);
    }
    pilot_WriteProfile(&CurrentPilot, false);
}

void pilot_NoteMissionPlayed(PilotProfile *pilot, const char *mission) {
    if (!pilot) return;
    int index = pilot->MissionIndex(mission);
    if (index < 0) return;
    PilotMissionRecord record;
    pilot->MissionAt(index, &record);
    record.play_count++;
    pilot->ReplaceMission(index, record);
    pilot_WriteProfile(pilot, false);
}

int pilot_HighestLevel(PilotProfile *pilot, const char *mission) {
    if (!pilot) return 1;
    int index = pilot->MissionIndex(mission);
    if (index < 0) return 0;
    PilotMissionRecord record;
    pilot->MissionAt(index, &record);
    return record.highest_level;
}

uint32_t pilot_StoredShipMask(PilotProfile *pilot, const char *mission) {
    if (!pilot) return 1;
    int index = pilot->MissionIndex(mission);
    if (index < 0) return 0;
    PilotMissionRecord record;
    pilot->MissionAt(index, &record);
    return record.ship_mask;
}

void pilot_CurrentPilotName(char *out) {
    if (out) CurrentPilot.PilotName(out, PILOT_NAME_LENGTH + 1);
}
