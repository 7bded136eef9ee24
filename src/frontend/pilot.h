// Pilot profiles.
#pragma once

constexpr int PILOT_MACRO_COUNT = 8;
constexpr int PILOT_MACRO_LENGTH = 80;

// TODO: the profile file, pictures and the rest of the pilot come with the front end.
class PilotProfile {
  public:
    // Null leaves a value unchanged.
    void ChangeHudSettings(const int *mode, const int *masks, const int *width, const int *height);
    void HudSettings(int *mode, int *masks, int *width, int *height) const;

    // Whether the left (slot 0) and right (slot 2) small views show the rear view.
    bool leftRearView = false;
    bool rightRearView = false;
    char macros[PILOT_MACRO_COUNT][PILOT_MACRO_LENGTH] = {};

  private:
    int hudMode = 0, hudMasks = 0, hudWidth = 640, hudHeight = 480;
};

extern PilotProfile CurrentPilot;
