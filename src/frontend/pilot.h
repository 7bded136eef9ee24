// Pilot profiles.
#pragma once

#include <cstdint>

constexpr int PILOT_MACRO_COUNT = 8;
constexpr int PILOT_MACRO_LENGTH = 80;
constexpr int PILOT_CONTROL_BINDINGS = 73;

// One control function's binding as the pilot keeps it.
struct PilotBinding {
    int id = -1; // no binding kept
    int source_kinds[2] = {0, 0};
    uint32_t binding = 0xFFFF0000u;
    uint8_t flags[2] = {0, 0};
};

// TODO: the profile file, pictures and the rest of the pilot come with the front end.
class PilotProfile {
  public:
    // Copies the pilot's ship name (at most size characters with the terminator).
    void ShipName(char *out, int size) const;
    void SetShipName(const char *name);
    // The pilot's guide-bot name ("GB" when none), at most 31 characters.
    // TODO: kept in the pilot file with the front end.
    void GuideBotName(char *out, int size) const;
    void ChangeGuideBotName(const char *name);
    // Null leaves a value unchanged.
    // The two masks: the groups shown, and those shown in their graphical form.
    void ChangeHudSettings(const int *mode, const int *masks, const int *width, const int *height,
                           const int *graphical = nullptr);
    void HudSettings(int *mode, int *masks, int *width, int *height, int *graphical = nullptr) const;

    // Whether the left (slot 0) and right (slot 2) small views show the rear view.
    bool leftRearView = false;
    bool rightRearView = false;
    char macros[PILOT_MACRO_COUNT][PILOT_MACRO_LENGTH] = {};
    // Bit 0 joysticks, bit 1 mouse.
    int controlFlags = 3;
    PilotBinding bindings[PILOT_CONTROL_BINDINGS];
    float mouseSensitivity[2] = {1.0f, 1.0f};
    float joystickSensitivity[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float keyRamp = 0.35f;
    bool mouseLook = false;

  private:
    int hudMode = 0, hudMasks = 0, hudGraphical = 0x3FFE, hudWidth = 640, hudHeight = 480;
    char ship[64] = "Zivo-VU";
    char guidebot[32] = "GB";
};

extern PilotProfile CurrentPilot;

// Sets up the current pilot and registers its writing and freeing at exit.
void pilot_InitCurrent();
// Opens the pilot picture archive and its index once.
void pilotpics_Open();
void pilot_RecordMissionProgress(int flag);
// Writes the current pilot's file (not on a dedicated server).
void pilot_WriteProfile(bool force);

// The file name of the pilot chosen last ("Default_pilot" in the settings), one blank when none.
extern char DefaultPilotName[260];
