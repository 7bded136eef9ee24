// The dedicated server: a multiplayer server without a player, set up from its configuration file and
// driven by lines typed at its console against one table of server variables.
#pragma once

#include <cstdint>

// The position of "-dedicated" on the command line (DedicatedServer set), 0 when absent.
int dedicated_CheckCommandLine();
// Reads the server's configuration named after "-dedicated" and starts the game; false when it cannot.
bool dedicated_Init();
// Whether the last dedicated_Init read its configuration file through: a later failure is not the file's.
extern bool DedicatedConfigRead;
// Loads the connection module and the mission the configuration names and starts the server; false, with
// the reason on the console, when it cannot.
bool dedicated_StartGame();
// Prints on the server console (at most 768 bytes, colour codes and unprintable bytes dropped); nothing
// when not a dedicated server.
void dedicated_PrintF(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The dedicated server's part of a frame: the time-out, and a line the operator typed at the console.
void dedicated_DoFrame();
// Carries out one console line ("$" lines go to the game-type module); true when it named a variable.
bool dedicated_DoCommand(const char *line);
// The last line given to the command entry (empty before the first).
const char *dedicated_LastCommand();

// The server variables: kinds, and where a row may be set from.
enum DedicatedVarKind { DVAR_INT, DVAR_FLOAT, DVAR_STRING, DVAR_COMMAND };
constexpr int DEDICATED_VARS = 37;
constexpr int DVAR_FROM_FILE = 0x1;
constexpr int DVAR_FROM_CONSOLE = 0x2;
// The row of a name (without regard to case), -1 when none.
int dedicated_FindVar(const char *name);
// Sets a variable from the configuration file or a console; a row that may not be set from there is
// refused with a notice, a name that matches no row does nothing.
void dedicated_SetVar(const char *name, const char *value, bool fromFile);
void dedicated_SetIntVar(int row, int value);
void dedicated_SetFloatVar(int row, float value);
void dedicated_SetStringVar(int row, const char *text);
void dedicated_RunCommand(int row);
// Splits a console line at its first run of blanks, tabs, "=" or ":" into a name and the rest, both
// trimmed of blanks and quotes; each output holds size bytes.
void dedicated_SplitLine(const char *line, char *name, int nameSize, char *value, int valueSize);

// What the configuration sets beyond the game record.
constexpr int DEDICATED_MOTD_SIZE = 400;
// The message of the day a joining player is shown; empty for none.
extern char DedicatedMotd[DEDICATED_MOTD_SIZE];
// The online service's user name, password and lobby, handed to the connection module through its table.
// The password is never printed.
constexpr int ONLINE_NAME_SIZE = 50;
constexpr int ONLINE_LOBBY_SIZE = 100;
extern char OnlineLoginName[ONLINE_NAME_SIZE];
extern char OnlinePassword[ONLINE_NAME_SIZE];
extern char OnlineLobbyName[ONLINE_LOBBY_SIZE];
// The remote consoles' password (empty lets nobody in), whether they are allowed, and their TCP port.
constexpr int CONSOLE_PASSWORD_SIZE = 65;
extern char DedicatedConsolePassword[CONSOLE_PASSWORD_SIZE];
extern int DedicatedAllowRemoteConsole;
extern int DedicatedRemoteConsolePort;
// Teams to play with, and the level the game starts at.
extern int DedicatedTeamCount;
extern int DedicatedStartLevel;
// Where "Say" sends its HUD message (tests listen here); the multiplayer sender by default.
extern void (*DedicatedHudSend)(uint32_t color, const char *text, int target);
