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
// A connection that has not given the password this long after it came is closed, and counts as a wrong
// password: eight silent connections must not hold every console for ever.
constexpr float REMOTE_CONSOLE_LOGIN_SECONDS = 30.0f;
// The bytes taken from one connection in one frame; the rest waits in the socket. A person types a few
// bytes a frame: this only stops a flood from holding up the frame (some 4 MB a second at 60 frames).
constexpr int REMOTE_CONSOLE_FRAME_BYTES = 65536;
// Addresses whose wrong passwords are remembered. A record is given up only when its address is not shut
// out; while every record holds a running ban, a new address is turned away at the door.
constexpr int REMOTE_CONSOLE_FAILURE_RECORDS = 64;

struct RemoteConsole {
    int socket;
    uint32_t address; // network order
    uint16_t port;
    char line[REMOTE_CONSOLE_LINE + 1];
    int length;
    bool loggedIn;
    // When the connection was taken.
    float connectedAt;
    // Bytes received but not yet taken (a line that made the rest wait for the next frame).
    uint8_t pending[4096];
    int pendingStart, pendingEnd;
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
