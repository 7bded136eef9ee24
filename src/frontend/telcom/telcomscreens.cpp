/*
 * Each screen ignores its state and returns at once.
 */
#include "frontend/telcom/telcomscreens.h"

int telcom_CargoScreen(TelComState *) {
    return 1;
}

int telcom_GoalsScreen(TelComState *) {
    return 1;
}

void telcom_ShipSelect(TelComState *) {}
