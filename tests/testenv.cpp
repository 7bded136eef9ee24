// Linked into every test binary: the environment every test runs in, whoever starts the binary (ctest,
// a debugger, a shell). Settings never reach the user's home; SDL runs headless unless told otherwise;
// the game's hooks are in place as the program's start-up puts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/hooks.h"

// Under the sanitizers, leaks are looked for at exit; what SDL and Mesa keep for the life of the process is
// named, by library, in the suppression file.
extern "C" const char *__lsan_default_options() {
    return "suppressions=" H3_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {
// Every skipped test is written, with its reason, to the file H3_SKIP_LOG names, so that ./test can say how
// many skipped and why: a skip that nobody sees hides a test that no longer runs.
class SkipLog : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &info) override {
        const char *path = std::getenv("H3_SKIP_LOG");
        if (!path || !*path || !info.result()->Skipped()) return;
        std::string reason;
        for (int i = 0; i < info.result()->total_part_count(); i++) {
            const ::testing::TestPartResult &part = info.result()->GetTestPartResult(i);
            if (part.skipped() && part.message()) reason = part.message();
        }
        for (char &c : reason)
            if (c == '\n') c = ' ';
        if (FILE *f = std::fopen(path, "a")) {
            std::fprintf(f, "%s.%s: %s\n", info.test_suite_name(), info.name(), reason.c_str());
            std::fclose(f);
        }
    }
};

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
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog);
    }
} const Environment;
} // namespace
