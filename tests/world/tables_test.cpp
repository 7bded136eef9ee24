#include <gtest/gtest.h>

#include <cmath>

#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "world/door.h"
#include "world/lighting.h"

namespace {

// The slot rules are shared with the other tables (tests/core/slottable_test.cpp); what is the door table's
// own is that a record taken again starts whole and shut, whatever its last user left.
TEST(DoorTable, ATakenRecordStartsIndestructibleWithNoModel) {
    door_ClearAll();
    EXPECT_EQ(door_ModelOf(7), -1);
    Doors[0].flags = 0x03;
    Doors[0].hit_points = 50;
    ASSERT_EQ(door_AllocSlot(), 0);
    EXPECT_EQ(Doors[0].flags, 0);
    EXPECT_EQ(Doors[0].hit_points, 0);
}

TEST(Lighting, StartUpTables) {
    mem_StartHeap();
    lighting_Init();
    EXPECT_FLOAT_EQ(IntensityRamp[0], 0.0f);
    EXPECT_FLOAT_EQ(IntensityRamp[255], 1.0f);
    EXPECT_FLOAT_EQ(IntensityRamp[51], 0.2f);
    for (int i : {0, 1, 1000, 2048, 4094, 4095}) {
        double d = double(i * (1.0f / 4095.0f));
        EXPECT_FLOAT_EQ(LightPow4Table[i], float(std::pow(d, 4))) << i;
        EXPECT_FLOAT_EQ(LightPow6Table[i], float(std::pow(d, 6))) << i;
    }
    EXPECT_FLOAT_EQ(LightPow4Table[4095], 1.0f);
    ASSERT_NE(LightUndoBuffer, nullptr);
    ASSERT_NE(LightUndoRecords, nullptr);
    EXPECT_EQ(LightUndoRecords[1999].texels, nullptr);
    EXPECT_EQ(LightUndoBufferSize, 1000000);

    bool low = mem_LowMemory;
    mem_LowMemory = true;
    lighting_Init();
    EXPECT_EQ(LightUndoBufferSize, 500000);
    mem_LowMemory = low;

    // The buffers are freed by the exit handler.
    exit_RunHandlers();
    EXPECT_EQ(LightUndoBuffer, nullptr);
    EXPECT_EQ(LightUndoRecords, nullptr);
    exit_Reset();
}

} // namespace
