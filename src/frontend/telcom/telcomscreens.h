// The TelCom screens of the cargo, the automap, the goals and the ship selection.
#pragma once

struct TelComState;

// TODO: the cargo, goals and ship-selection screens come with the TelCom pages; until then each leaves at
// once.
int telcom_CargoScreen(TelComState *state);
int telcom_GoalsScreen(TelComState *state);
void telcom_ShipSelect(TelComState *state);
