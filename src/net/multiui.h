// The multiplayer menus: the connection menu and the module information window, the starts of the
// connection services from the command line, the game options with the allowed ships and powerups, saving
// and loading settings files, and the small questions and the information window of a listed game that the
// connection modules ask through their table. Also the address the connection modules connect to by
// themselves.
#pragma once

#include <cstdint>

#include "h3netmodule.h"

// What the command line asked to connect to, handed to the connection modules: an address of at most 51
// characters and a port text of at most 119.
constexpr int AUTOCONNECT_ADDRESS_SIZE = 52;
constexpr int AUTOCONNECT_PORT_SIZE = 120;
extern char AutoConnectAddress[AUTOCONNECT_ADDRESS_SIZE];
extern char AutoConnectPort[AUTOCONNECT_PORT_SIZE];

// The connection module of the second online service: the first default of "DefaultNetConn", listed first.
extern const char *const SecondServiceModule;
// At most this many connection modules are listed.
constexpr int MULTIUI_MAX_MODULES = 10;
constexpr int MULTIUI_NAME_SIZE = 64;

// The connection menu: the module chosen there is started; its answer, 0 when nothing was started.
int multiui_ConnectionMenu();
// The names the connection menu lists, in its order ("/" shown for "~"), at most MULTIUI_MAX_MODULES;
// the count.
int multiui_ListModules(char names[][MULTIUI_NAME_SIZE], int max);
// The four information lines the module gave, under its name; returns when its button is pressed.
void multiui_ModuleInfoWindow(const char *name);
// The starts from the command line: each answers nonzero when a game was started.
int multiui_StartQuillmarOnline();
int multiui_StartDirectIp();
int multiui_StartSecondService();
// The loaded connection module's answer whether its game may start again; 0 none.
int multiui_ModuleValue();

// The game options: host shows the server's options too. 1 for OK (the numbers taken, clamped), 0 for
// Cancel (the numbers dropped; the flag changes made with the buttons stay).
int multiui_OptionsDialog(int host);
// The allowed ships and powerups: 1 for OK; Cancel (0) puts back every permission as it was.
int multiui_GameSetupDialog();
// Settings files in "custom/settings": what the file's writer or reader answers, 0 when nothing was chosen.
int multiui_SaveSettingsDialog();
int multiui_LoadSettingsDialog();
// Whether a settings file's name already ends in ".mps", whatever its case.
bool multiui_EndsInMps(const char *name);
// The level a hosted game starts at: 1 for a mission of one level, else the one asked for (it becomes the
// current level); -1 when cancelled (the current level is then 1).
int multiui_AskStartLevel();
// Whether the current pilot may join a game with these flags: yes when mouse look is off or allowed,
// else the player decides.
int multiui_CheckMouselookAllowed(uint32_t flags);
// The information window of a listed game, with the players it answers; 1 when it answered and the window
// was shown, 0 when it did not answer or the wait was cancelled.
int multiui_JoinWaitDialog(const GameListEntry *entry);

// The menu slots of the connection-module table.
void multiui_FillConnectionTable(void **table);
