#include <gtest/gtest.h>

#include <cstdio>

#include "audio/soundtable.h"

namespace {

TEST(SoundTable, SlotZeroIsNeverHandedOut) {
    sound_ClearTables();
    for (int i = 1; i < MAX_SOUNDS; i++)
        ASSERT_EQ(sound_TakeSoundSlot(), i);
    EXPECT_EQ(sound_TakeSoundSlot(), -1);
    EXPECT_EQ(Sounds[0].used, 0);
    EXPECT_EQ(Num_sounds, MAX_SOUNDS - 1);

    const SoundDef &s = Sounds[1];
    EXPECT_EQ(s.used, 1);
    EXPECT_EQ(s.flags, 0x80);
    EXPECT_FLOAT_EQ(s.max_distance, 256.0f);
    EXPECT_FLOAT_EQ(s.min_distance, 10.0f);
    EXPECT_EQ(s.inner_cone_angle, 360);
    EXPECT_EQ(s.outer_cone_angle, 360);
    EXPECT_FLOAT_EQ(s.outer_cone_volume, 1.0f);
    EXPECT_FLOAT_EQ(s.import_volume, 1.0f);
}

TEST(SoundTable, ReleaseAndLookup) {
    sound_ClearTables();
    int a = sound_TakeSoundSlot();
    int b = sound_TakeSoundSlot();
    std::snprintf(Sounds[a].name, sizeof Sounds[a].name, "HitWall");
    std::snprintf(Sounds[b].name, sizeof Sounds[b].name, "Refuel");
    EXPECT_EQ(sound_LookupSound("hitwall"), a);
    EXPECT_EQ(sound_LookupSound("REFUEL"), b);
    sound_ReleaseSoundSlot(a);
    EXPECT_EQ(Sounds[a].flags, 0);
    EXPECT_EQ(Sounds[a].name[0], 0);
    EXPECT_EQ(sound_LookupSound("HitWall"), -1);
    EXPECT_EQ(Num_sounds, 1);
    EXPECT_EQ(sound_TakeSoundSlot(), a);
}

} // namespace
