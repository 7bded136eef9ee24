#include "frontend/pilot.h"

PilotProfile CurrentPilot;

void PilotProfile::ChangeHudSettings(const int *mode, const int *masks, const int *width, const int *height) {
    if (mode)
        hudMode = *mode;
    if (masks)
        hudMasks = *masks;
    if (width)
        hudWidth = *width;
    if (height)
        hudHeight = *height;
}

void PilotProfile::HudSettings(int *mode, int *masks, int *width, int *height) const {
    if (mode)
        *mode = hudMode;
    if (masks)
        *masks = hudMasks;
    if (width)
        *width = hudWidth;
    if (height)
        *height = hudHeight;
}
