#include <gtest/gtest.h>

#include <cstring>

#include "audio/soundtable.h"

namespace {

// The slot rules are shared with the other tables (tests/core/slottable_test.cpp); slot 0 stays the sound the
// program plays when a name is not found.
TEST(SoundTable, SlotZeroIsNeverHandedOutAndANewSoundIsHeardFromAfar) {
    sound_ClearTables();
    ASSERT_EQ(sound_TakeSoundSlot(), 1);
    EXPECT_EQ(Sounds[0].used, 0);
    const SoundDef &s = Sounds[1];
    EXPECT_EQ(s.flags, SPF_OBJ_UPDATE);
    EXPECT_GT(s.max_distance, s.min_distance);
    EXPECT_EQ(s.inner_cone_angle, 360);
    EXPECT_EQ(s.outer_cone_angle, 360);
    // The page reader starts from the same defaults, so a page that stops short leaves a sound a slot would
    // have.
    SoundDef page;
    std::memset(&page, 0xAB, sizeof page);
    sound_SetDefaults(page);
    page.used = 1;
    EXPECT_EQ(std::memcmp(&page, &s, sizeof page), 0);
}

} // namespace
