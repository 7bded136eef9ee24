#include "net/dedicated.h"

#include <cstdarg>
#include <cstdio>
#include <strings.h>

#include "core/app/appshell.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/console/dbgcon.h"
#include "core/errors/error.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "net/joinmsgs.h"

namespace {
// A dedicated server has no player of its own to list for the lobby.
const bool LobbyWired = (multi_SetLobbySkipsServer([] { return DedicatedServer; }), true);
} // namespace

// TODO: the server configuration, the remote consoles and the console commands come with multiplayer.
bool dedicated_CheckCommandLine() {
    if (!args_Find("-dedicated")) return false;
    DedicatedServer = true;
    return true;
}

bool dedicated_Init() {
    trace_Record("dedicated_Init");
    return true;
}

void dedicated_PrintF(const char *format, ...) {
    if (!DedicatedServer) return;
    char text[768];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    trace_Record("dedicated_PrintF");
    // TODO: the logged-in remote consoles get the text too, once they come with multiplayer.
    dbgcon_Print("%s", text);
}

namespace {
char LastCommand[DBGCON_INPUT_LENGTH + 1];
}

void dedicated_DoFrame() {
    char line[DBGCON_INPUT_LENGTH + 1];
    if (dbgcon_TakeInput(line, sizeof line)) dedicated_DoCommand(line);
}

// TODO: the server's commands come with multiplayer; until then the entry keeps the line and knows "quit".
bool dedicated_DoCommand(const char *line) {
    trace_Record("dedicated_DoCommand");
    text_FormatBounded(LastCommand, sizeof LastCommand, "%s", line ? line : "");
    char word[DBGCON_INPUT_LENGTH + 1];
    text_TrimCopy(word, LastCommand, sizeof word);
    if (strcasecmp(word, "quit") == 0) {
        // As the operator's own quit: nothing later turns it back into a game.
        AppQuitRequested = true;
        app_SetMode(APPMODE_QUIT);
        return true;
    }
    return false;
}

const char *dedicated_LastCommand() {
    return LastCommand;
}

char DedicatedMotd[DEDICATED_MOTD_SIZE] = {};
