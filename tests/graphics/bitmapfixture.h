// A started bitmap table for each test, shut down again through the exit handlers it registered.
#pragma once

#include <gtest/gtest.h>

#include "core/mem/mem.h"
#include "core/misc/error.h"
#include "core/misc/exithandlers.h"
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
