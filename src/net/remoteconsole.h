// The dedicated server's remote consoles: TCP connections that log in with the console password and then
// type the same lines as the server's own console, and see what the server prints.
#pragma once

#include <cstdint>

constexpr int REMOTE_CONSOLE_LINE = 255;
// At most this many connections at once, logged in or not.
constexpr int REMOTE_CONSOLES_MAX = 8;
// Three wrong passwords from one address within the window shut that address out for as long.
constexpr int REMOTE_CONSOLE_FAILURES = 3;
constexpr float REMOTE_CONSOLE_BAN_SECONDS = 60.0f;

struct RemoteConsole {
    int socket;
    uint32_t address; // network order
    uint16_t port;
    char line[REMOTE_CONSOLE_LINE + 1];
    int length;
    bool loggedIn;
    RemoteConsole *prev, *next;
};

// Newest first.
extern RemoteConsole *RemoteConsoles;
// The address the consoles listen on ("RemoteConsoleAddress"); empty for 127.0.0.1.
constexpr int REMOTE_CONSOLE_ADDRESS_SIZE = 16;
extern char DedicatedRemoteConsoleAddress[REMOTE_CONSOLE_ADDRESS_SIZE];

// Listens on the port; false (the consoles stay closed) when it cannot.
bool dedicated_OpenRemoteConsole(int port);
// The port listened on, 0 when closed.
uint16_t dedicated_RemoteConsolePort();
// Takes at most one waiting connection.
void dedicated_AcceptRemoteConsole();
// Reads what the consoles typed and carries out their lines.
void dedicated_ReadRemoteConsoles();
// Sends the text with "\r\n" line ends to every logged-in console.
void dedicated_SendToRemoteConsoles(const char *text);
// Closes the console and takes it off the list; returns the one before it (none for the first).
RemoteConsole *dedicated_CloseRemoteConsole(RemoteConsole *console);
// Closes every console and the listening socket, and forgets the failed logins.
void dedicated_ShutRemoteConsoles();
