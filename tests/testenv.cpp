// Linked into every test binary: the environment every test runs in, whoever starts the binary (ctest,
// a debugger, a shell). Settings never reach the user's home; SDL runs headless unless told otherwise;
// the game's hooks are in place as the program's start-up puts them.
#include <cstdlib>

#include "game/hooks.h"

// Under the sanitizers, leaks are looked for at exit; what SDL and Mesa keep for the life of the process is
// named, by library, in the suppression file.
extern "C" const char *__lsan_default_options() {
    return "suppressions=" H3_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("XDG_CONFIG_HOME", H3_TEST_CONFIG_HOME, 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // OpenAL's devices play to nothing unless a test asks for another output; looking for a sound
        // server would leave its files in the temporary directory.
        setenv("ALSOFT_DRIVERS", "null", 0);
        // The programs the tests start (the game, the tools) are checked for leaks the same way.
        setenv("LSAN_OPTIONS", "suppressions=" H3_LSAN_SUPPRESSIONS ":print_suppressions=0", 0);
        // The ground calls up into the game where the program's start-up has put it.
        game_InstallHooks();
    }
} const Environment;
} // namespace
