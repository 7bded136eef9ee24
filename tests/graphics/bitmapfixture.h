// A started bitmap table for each test, shut down again through the exit handlers it registered.
#pragma once

#include <gtest/gtest.h>

#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "graphics/bitmap/bitmain.h"

class BitmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        exit_Reset();
        rnd_Seed(7);
        bitmap_InitLibrary();
    }
    void TearDown() override {
        exit_RunHandlers();
        exit_Reset();
    }
};

inline uint16_t Rgb1555(int r, int g, int b) {
    return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b);
}

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "writers/kgfwriter.h"
#include "testdir.h"

// A bitmap table and a fresh directory that the file layer searches for bare names.
class BitmapFileTest : public BitmapTest {
  protected:
    void SetUp() override {
        BitmapTest::SetUp();
        dir_ = MakeScratchDir("h3bitmap");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(cfile_AddSearchDir(dir_.c_str(), nullptr));
    }
    void TearDown() override {
        BitmapTest::TearDown();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir_);
    }

  public:
    // Writes the file into the directory and gives its full path.
    std::string Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(h3writers::SaveBytes(path, bytes));
        return path;
    }
    std::vector<uint8_t> Get(const std::string &name) {
        std::vector<uint8_t> bytes;
        FILE *f = std::fopen((dir_ + "/" + name).c_str(), "rb");
        if (!f) return bytes;
        for (int c; (c = std::fgetc(f)) != EOF;)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return bytes;
    }
    std::string dir_;
};

inline std::vector<uint16_t> LevelOf(BitmapHandle h, int level) {
    const uint16_t *p = bitmap_Pixels(h, level);
    size_t n = static_cast<size_t>(bitmap_Width(h, level)) * bitmap_Height(h, level);
    return p ? std::vector<uint16_t>(p, p + n) : std::vector<uint16_t>{};
}
