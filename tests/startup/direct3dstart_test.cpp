// The real program on the Direct3D back end: chosen in the settings, it starts on the Linux device over the
// sample data set and ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "content/content.h"
#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

TEST(Direct3DStart, PreferredRendererThreeStartsAndEndsCleanly) {
    fs::path root = TestDirectory("h3d3dstart");
    fs::path data = root / "data";
    std::string error;
    ASSERT_TRUE(h3content::content_Build(data.string(), &error)) << error;
    ProgramRun first = RunProgram(root, data, "-launched");
    ASSERT_EQ(first.status, 0) << first.output;

    fs::path settings = root / "config" / "halvorn3" / "settings.txt";
    std::ifstream in(settings);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string s = text.str();
    const std::string opengl = "\"PreferredRenderer\"=dword:00000002";
    size_t at = s.find(opengl);
    ASSERT_NE(at, std::string::npos) << s;
    s.replace(at, opengl.size(), "\"PreferredRenderer\"=dword:00000003");
    std::ofstream(settings) << s;

    ProgramRun run = RunProgram(root, data, "-launched");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    fs::remove_all(root);
}

} // namespace
