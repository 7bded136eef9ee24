#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "content/content.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "runprogram.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

class FreshDataSet : public ::testing::Test {
  protected:
    fs::path root;
    fs::path data;

    void SetUp() override {
        root = TestDirectory("h3startup");
        data = root / "data";
        std::string error;
        ASSERT_TRUE(h3content::content_Build(data.string(), &error)) << error;
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the game on the data set, with its settings kept inside the test's directory.
    ProgramRun Run(const std::string &args) { return RunProgram(root, data, args); }
};

TEST_F(FreshDataSet, HoldsWhatStartUpReads) {
    for (const char *name : {"h3.hog", "extra.hog", "extra13.hog"})
        EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    for (const char *dir :
         {"custom/cache", "custom/graphics", "custom/sounds", "savegame", "demo", "missions"})
        EXPECT_TRUE(fs::is_directory(data / dir)) << dir;

    mem_StartHeap();
    int handle = cfile_MountArchive((data / "h3.hog").c_str());
    ASSERT_GT(handle, 0);
    CFILE *f = cfile_OpenInArchive("H3.STR", handle);
    ASSERT_NE(f, nullptr);
    char line[64];
    cfile_ReadLine(line, sizeof line, f);
    EXPECT_EQ(std::string(line, 3), "!=!");
    cfile_CloseFile(f);
    cfile_UnmountArchive(handle);
}

TEST_F(FreshDataSet, GameStartsAndEndsCleanly) {
    auto [status, output] = Run("-launched");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
}

TEST_F(FreshDataSet, DedicatedServerStartsAndEndsCleanly) {
    auto [status, output] = Run("-dedicated -nonetwork");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
}

} // namespace
