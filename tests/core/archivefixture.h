// A scratch directory for the file-layer tests, with the archives a test mounts there unmounted after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "writers/hog2writer.h"

inline h3writers::Hog2Member member(const std::string &name, const std::string &bytes) {
    return {name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// What is left of the file from where it stands.
inline std::string read_all(CFILE *f) {
    std::string s(static_cast<size_t>(cfile_Length(f) - cfile_Position(f)), 0);
    cfile_ReadBlock(s.data(), static_cast<int>(s.size()), f);
    return s;
}

class ArchiveDirTest : public ::testing::Test {
  protected:
    std::string dir;
    std::vector<int> mounted;

    // `prefix` names the scratch directory, so a leftover one tells which tests left it.
    explicit ArchiveDirTest(const char *prefix) : prefix_(prefix) {}

    void SetUp() override {
        mem_StartHeap();
        cfile_ClearSearchDirs();
        std::string t = ::testing::TempDir() + prefix_ + "XXXXXX";
        dir = mkdtemp(t.data());
    }
    void TearDown() override {
        for (int h : mounted)
            cfile_UnmountArchive(h);
        cfile_ClearSearchDirs();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string at(const std::string &name) const { return dir + "/" + name; }
    int mount(const std::string &name, const std::vector<h3writers::Hog2Member> &members) {
        EXPECT_TRUE(h3writers::hog2_Write(at(name), members));
        int h = cfile_MountArchive(at(name).c_str());
        EXPECT_GT(h, 0);
        mounted.push_back(h);
        return h;
    }

  private:
    std::string prefix_;
};
