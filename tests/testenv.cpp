// Linked into every test binary: the environment every test runs in, whoever starts the binary (ctest,
// a debugger, a shell). Settings never reach the user's home; SDL runs headless unless told otherwise.
#include <cstdlib>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("XDG_CONFIG_HOME", H3_TEST_CONFIG_HOME, 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The programs the tests start (the game, the tools) run under the same sanitizer options.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    }
} const Environment;
} // namespace
