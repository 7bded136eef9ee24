// The TelCom computer.
#pragma once

// TODO: the TelCom comes with the front end.
void telcom_Startup();
void telcom_Enter(int screen, bool withMenu, bool withShipSelection);
