// The player's files outlive a rebuild: ./play's launcher keeps the data set in the player's data
// directory, refreshes there only what the content builder makes, and a build tree removed and made again
// leaves the pilots, saved games, screenshots and received files where they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A build tree as ./play leaves one: the program, the first-start tool and the sample data set.
void MakeBuild(const fs::path &root, const fs::path &build) {
    fs::create_directories(build / "tools");
    fs::create_symlink(H3_BINARY, build / "halvorn3");
    fs::create_symlink(H3_SEED, build / "tools" / "h3seed");
    ProgramRun made = RunCommand(root, std::string(H3_MKCONTENT) + " '" + (build / "data").string() + "'");
    ASSERT_EQ(made.status, 0) << made.output;
}

TEST(PlayerFiles, APilotASavedGameAndReceivedFilesOutliveTheBuildTree) {
    fs::path root = TestDirectory("h3playerfiles");
    struct Cleanup {
        fs::path root;
        ~Cleanup() { fs::remove_all(root); }
    } cleanup{root};
    fs::path build = root / "build", data = root / "share" / "halvorn3";
    fs::create_directories(root);
    MakeBuild(root, build);
    if (HasFatalFailure()) return;
    const std::string launch = ProgramEnvironment(root) + "XDG_DATA_HOME='" + (root / "share").string() +
                               "' " + H3_LAUNCH + " '" + build.string() + "' -nointro -nonetwork";

    ProgramRun first = RunCommand(root, EndedAtMenu(launch));
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_TRUE(fs::exists(data / "tester.plt")) << first.output;
    EXPECT_EQ(Contents(data / "h3.hog"), Contents(build / "data" / "h3.hog"));
    EXPECT_FALSE(fs::exists(build / "data" / "tester.plt")) << "the game ran in the build tree";

    // What the player has made meanwhile, and what an older build made that this one no longer does.
    const std::string pilot = Contents(data / "tester.plt");
    const struct {
        const char *name, *bytes;
    } mine[] = {
        {"savegame/saveg000", "a saved game"},
        {"screenshot000.tga", "a screenshot"},
        {"custom/graphics/alpha_1234abcd.kgf", "a logo received from another player"},
        {"demo/mine.dem", "a demo of the player's"},
    };
    for (const auto &m : mine)
        std::ofstream(data / m.name, std::ios::binary) << m.bytes;
    std::ofstream(data / "h3.hog", std::ios::binary) << "damaged";
    std::ofstream(data / "oldmovie.mve", std::ios::binary) << "an older build's";
    std::ofstream(data / ".generated", std::ios::app) << "oldmovie.mve\n";

    fs::remove_all(build);
    MakeBuild(root, build);
    if (HasFatalFailure()) return;
    ProgramRun second = RunCommand(root, EndedAtMenu(launch));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(Contents(data / "tester.plt").substr(0, 16), pilot.substr(0, 16));
    for (const auto &m : mine)
        EXPECT_EQ(Contents(data / m.name), m.bytes) << m.name;
    EXPECT_EQ(Contents(data / "h3.hog"), Contents(build / "data" / "h3.hog")) << "refreshed";
    EXPECT_FALSE(fs::exists(data / "oldmovie.mve")) << "what the builder no longer makes goes";
}

} // namespace
