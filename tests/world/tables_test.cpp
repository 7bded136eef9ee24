#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/mem/mem.h"
#include "core/errors/exithandlers.h"
#include "world/door.h"
#include "world/lighting.h"

namespace {

TEST(DoorTable, SlotsAreTakenInOrderUntilFull) {
    door_ClearAll();
    EXPECT_EQ(Doors[7].model, -1);
    for (int i = 0; i < MAX_DOORS; i++) {
        Doors[i].flags = 0x03;
        Doors[i].hit_points = 50;
        ASSERT_EQ(door_AllocSlot(), i);
        EXPECT_EQ(Doors[i].used, 1);
        EXPECT_EQ(Doors[i].flags, 0);
        EXPECT_EQ(Doors[i].hit_points, 0);
    }
    EXPECT_EQ(door_count, MAX_DOORS);
    EXPECT_EQ(door_AllocSlot(), -1);

    std::snprintf(Doors[12].name, sizeof Doors[12].name, "Heavy Door");
    door_FreeSlot(12);
    EXPECT_EQ(Doors[12].name[0], 0);
    EXPECT_EQ(door_count, MAX_DOORS - 1);
    // A second release of the same slot does not count twice.
    door_FreeSlot(12);
    EXPECT_EQ(door_count, MAX_DOORS - 1);
    EXPECT_EQ(door_AllocSlot(), 12);
}

TEST(DoorTable, LookupIgnoresCaseAndFreeRecords) {
    door_ClearAll();
    int a = door_AllocSlot();
    int b = door_AllocSlot();
    std::snprintf(Doors[a].name, sizeof Doors[a].name, "Vault");
    std::snprintf(Doors[b].name, sizeof Doors[b].name, "Hatch");
    EXPECT_EQ(door_LookupByName("VAULT"), a);
    EXPECT_EQ(door_LookupByName("hatch"), b);
    EXPECT_EQ(door_LookupByName("Gate"), -1);
    Doors[a].used = 0;
    EXPECT_EQ(door_LookupByName("Vault"), -1);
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
