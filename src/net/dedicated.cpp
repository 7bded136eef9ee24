#include "net/dedicated.h"

#include "core/appstart.h"
#include "core/args.h"

// TODO: the server configuration and the console commands come with multiplayer.
bool dedicated_CheckCommandLine() {
    if (!args_Find("-dedicated"))
        return false;
    DedicatedServer = true;
    return true;
}
