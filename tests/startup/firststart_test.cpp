#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

bool CanTypeIntoAWindow() {
    return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
}

// A player's first start, in a window on Xvfb with keys typed into it: no pilot yet (or only a damaged one
// that the settings still name), so the pilot dialog asks for a name; the preset picker offers the
// sample's controls; Tab walks the dialog's buttons to OK. The main menu follows, where Q asks whether to
// quit and Y ends the program.
TEST(FirstStart, APlayerNamesAPilotReachesTheMenuAndQuitsWithQThenY) {
    if (!CanTypeIntoAWindow()) GTEST_SKIP() << "needs xvfb-run and xdotool to type into the window";
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged Default_pilot" : "a fresh data directory");
        fs::path root = TestDirectory("h3firststart");
        fs::path data = root / "data";
        fs::create_directories(root);
        ProgramRun built = RunCommand(root, std::string(H3_MKCONTENT) + " '" + data.string() + "'");
        ASSERT_EQ(built.status, 0) << built.output;
        const std::string env = ProgramEnvironment(root);
        ProgramRun seeded = RunCommand(root, env + H3_SEED);
        ASSERT_EQ(seeded.status, 0) << seeded.output;
        if (damaged) {
            std::ofstream(data / "BROKEN.plt", std::ios::binary)
                << std::string("\x2b\x00\x00\x00garbage", 11);
            std::ofstream(root / "config" / "halvorn3" / "settings.txt", std::ios::app)
                << "\"Default_pilot\"=\"BROKEN.plt\"\n";
        }

        // Each key waits for the screenshot that shows the program took the keys before it (the dialogs take
        // one key a frame: keys sent together may come in one frame); the window and the pilot dialog come
        // up first. A program still running at the end is ended, so the test never
        // hangs.
        std::ostringstream run;
        run << env << "SDL_VIDEODRIVER=x11 " << H3_BINARY << " -setdir '" << data.string()
            << "' -launched -nointro & pid=$!; " << ScreenshotSteps()
            << "for i in $(seq 1 120); do xdotool search --name 'Halvorn 3' >/dev/null 2>&1 && break; "
               "sleep 0.5; done; settled dialog; "
            << "xdotool type --delay 60 tester; shot typed; xdotool key Return; shot named; "
            << "xdotool key Return; shot preset; for t in 1 2 3; do xdotool key Tab; shot tab; done; "
            << "xdotool key Return; settled menu; "
            << "xdotool key q; shot asked; xdotool key y; "
            << "n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done; "
            << "if kill -0 $pid 2>/dev/null; then kill -9 $pid; echo 'still running'; fi; wait $pid";
        std::ofstream(root / "run.sh") << run.str() << "\n";
        ProgramRun played = RunCommand(root, XvfbRun(root, "sh ./run.sh"));
        EXPECT_EQ(played.status, 0) << played.output;
        EXPECT_TRUE(fs::exists(data / "TESTER.plt")) << "the pilot typed in was not created";
        std::ifstream settings(root / "config" / "halvorn3" / "settings.txt");
        std::string all((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
        EXPECT_NE(all.find("\"Default_pilot\"=\"TESTER.plt\""), std::string::npos) << all;
        fs::remove_all(root);
    }
}

} // namespace
