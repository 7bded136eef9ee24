// The multiplayer menus and the starts of the connection services, and the address the connection modules
// connect to by themselves.
#pragma once

// What the command line asked to connect to, handed to the connection modules: an address of at most 51
// characters and a port text of at most 119.
constexpr int AUTOCONNECT_ADDRESS_SIZE = 52;
constexpr int AUTOCONNECT_PORT_SIZE = 120;
extern char AutoConnectAddress[AUTOCONNECT_ADDRESS_SIZE];
extern char AutoConnectPort[AUTOCONNECT_PORT_SIZE];

// Each answers nonzero when a game was started.
// TODO: the multiplayer menus and the connection services come with multiplayer; until then nothing starts.
int multiui_ConnectionMenu();
int multiui_StartQuillmarOnline();
int multiui_StartDirectIp();
int multiui_StartSecondService();
// The loaded connection module's answer whether its game may start; 0 none.
int multiui_ModuleValue();
