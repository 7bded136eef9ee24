#include "mission/gamecinematics.h"

#include "core/trace.h"
#include "view/hud.h"

// TODO: cinematics come with missions and scripting.
bool CinematicRunning = false;

void gamecine_Tick() {
    trace_Record("gamecine_Tick");
}
void gamecine_DrawOverlay() {
    trace_Record("gamecine_DrawOverlay");
}
void gamecine_Setup() {
    trace_Record("gamecine_Setup");
}
void gamecine_ResetForLevel() {
    trace_Record("gamecine_ResetForLevel");
}
uint8_t gamecine_Begin(const CinematicRequest *, const char *) {
    trace_Record("gamecine_Begin");
    return 0;
}
void gamecine_BeginCanned(const CannedCinematic *) {
    trace_Record("gamecine_BeginCanned");
}
int gamecine_SavedHudMode() {
    return hud_GetMode();
}
void gamecine_End() {
    trace_Record("gamecine_End");
}

void gamecine_ReplayFromDemo(const uint8_t *, int) {
    trace_Record("gamecine_ReplayFromDemo");
}
