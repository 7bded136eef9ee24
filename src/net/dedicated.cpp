#include "net/dedicated.h"

#include <cstdarg>
#include <cstdio>

#include "core/appstart.h"
#include "core/args.h"
#include "core/errors/error.h"
#include "core/trace.h"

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
    std::fputs(text, stdout);
}
