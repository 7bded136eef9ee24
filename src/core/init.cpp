/*
 * Settles the base directory, picks the first mode and enters the mode loop. StartupFinished is
 * set before the loop, or code run from it would still see false.
 */
#include "core/init.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/args.h"
#include "core/modeloop.h"
#include "core/trace.h"

char BaseDirectory[260];
char TempDirectory[260];
ProgramVersionInfo ProgramVersion = {1, 5, 0};
bool StartupFinished = false;
InputStartInfo StartupInputInfo = {nullptr, false, true, true};
const char *VideoSubsystemName = "GDIX";

void app_Run() {
    // TODO: the initialisation stages in their fixed order, and the shutdown, come with start-up.
    trace_Record("app_Run");
    // 0 means the option is absent; otherwise its value follows at i + 1.
    if (int i = args_Find("-setdir"))
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", args_Value(i + 1));
    else if (!getcwd(BaseDirectory, sizeof BaseDirectory))
        BaseDirectory[0] = 0;
    app_SetMode(args_Find("-timetest") ? APPMODE_TIME_TEST : APPMODE_MAIN_MENU);
    StartupFinished = true;
    app_ModeLoop();
}
