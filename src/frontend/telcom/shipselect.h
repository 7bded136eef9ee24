// The TelCom's ship selection between levels: one picture button per ship the mission allows, the
// highlighted ship's model turning slowly with its name and eight lines of description. The choice becomes
// the local player's ship; with fewer than two ships (or more than three) it is made without the screen.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct TelComState;

constexpr int SHIPSEL_BUTTONS = 3;
constexpr int SHIPSEL_DESCRIPTION_LINES = 8;

struct ShipSelectButton {
    uint8_t available;
    int32_t ship;
    int32_t effect;
};

struct ShipSelectPreview {
    int selected;
    int model;
    float distance;
    Matrix3 orientation;
};

// In the order "Zivo-VU", "Darerev", "Rizuve-ZAV".
extern ShipSelectButton ShipSelectButtons[SHIPSEL_BUTTONS];
extern int ShipSelectCount;
extern ShipSelectPreview ShipSelectView;

void telcom_ShipSelect(TelComState *state);
int shipsel_FindShips();
void shipsel_CreateButtons();
void shipsel_OnShipButton(int effect);
int shipsel_SelectedShip();
void shipsel_Draw();
// Back to the state before any visit (tests).
void shipsel_Reset();
