// The program's entry: the command line as one text, as the game's start-up expects it.
#include <cstdio>
#include <exception>
#include <string>

#include "game/appstart.h"
#include "core/errors/debug.h"
#include "core/errors/exithandlers.h"
#include "platform/signals.h"

int main(int argc, char **argv) {
    dbg_InstallCrashHandlers();
    plat_WatchQuitSignals();

    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1) line += ' ';
        std::string word = argv[i];
        if (word.empty() || word.find(' ') != std::string::npos)
            line += '"' + word + '"';
        else
            line += word;
    }

    int result = app_Start(nullptr, nullptr, line.c_str(), 1);
    // Asked to quit by a signal, the program ends by it once everything is shut down and saved.
    exit_RunHandlers();
    std::fflush(nullptr);
    plat_EndByQuitSignal();
    // A refusal to start is a failure for the shell that started us.
    exit_Program(result == 1 ? 0 : 1);
}
