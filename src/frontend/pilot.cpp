#include "frontend/pilot.h"

#include <cstdio>

#include "core/trace.h"

PilotProfile CurrentPilot;
char DefaultPilotName[260] = " ";

void PilotProfile::ChangeHudSettings(const int *mode, const int *masks, const int *width, const int *height,
                                     const int *graphical) {
    if (graphical) hudGraphical = *graphical;
    if (mode) hudMode = *mode;
    if (masks) hudMasks = *masks;
    if (width) hudWidth = *width;
    if (height) hudHeight = *height;
}

void PilotProfile::HudSettings(int *mode, int *masks, int *width, int *height, int *graphical) const {
    if (graphical) *graphical = hudGraphical;
    if (mode) *mode = hudMode;
    if (masks) *masks = hudMasks;
    if (width) *width = hudWidth;
    if (height) *height = hudHeight;
}

void PilotProfile::ShipName(char *out, int size) const {
    std::snprintf(out, size, "%s", ship);
}
void PilotProfile::SetShipName(const char *name) {
    std::snprintf(ship, sizeof ship, "%s", name);
}
void PilotProfile::GuideBotName(char *out, int size) const {
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", guidebot[0] ? guidebot : "GB");
}
void PilotProfile::ChangeGuideBotName(const char *name) {
    std::snprintf(guidebot, sizeof guidebot, "%s", name ? name : "");
}

// TODO: the pilot file and the pilot pictures come with the front end.
void pilot_InitCurrent() {
    trace_Record("pilot_InitCurrent");
}
void pilotpics_Open() {
    trace_Record("pilotpics_Open");
}
void pilot_RecordMissionProgress(int) {
    trace_Record("pilot_RecordMissionProgress");
}
void pilot_WriteProfile(bool) {
    trace_Record("pilot_WriteProfile");
}
