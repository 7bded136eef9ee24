// The program's entry: the command line as one text, as the game's start-up expects it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <string>

#include "game/appstart.h"
#include "core/errors/debug.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "platform/signals.h"

namespace {
// H3_TRACE names a file that is given each stage of the program the first time it runs, one a line, as
// soon as it runs: what a test of the whole program waits on (the main menu reached, a level loaded)
// instead of a guess of how long that takes.
FILE *TraceFile = nullptr;

void TraceFirstRuns(const char *stage) {
    static std::mutex lock;
    static std::set<std::string> seen;
    // A few stages run on the sound and network threads too.
    std::lock_guard<std::mutex> hold(lock);
    if (!seen.insert(stage).second) return;
    std::fprintf(TraceFile, "%s\n", stage);
    std::fflush(TraceFile);
}
} // namespace

int main(int argc, char **argv) {
    dbg_InstallCrashHandlers();
    plat_WatchQuitSignals();
    if (const char *trace = std::getenv("H3_TRACE"); trace && trace[0]) {
        TraceFile = std::fopen(trace, "a");
        if (TraceFile) trace_Sink = TraceFirstRuns;
    }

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
