// The level life record: the chunk read with its refusals, and the counts drawn at level start.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "robots/life.h"
#include "testdir.h"
#include "writers/matcenwriter.h"

using h3writers::LifeSlotDesc;

namespace {

// Each test starts from a new object table with one robot definition, "Tubbs", whose index is kept
// in def, and from empty life slots. LevelLife, the object table and GameClock are globals, so
// both ends of a test reset them and no test sees another's slots.
class LifeRecords : public ::testing::Test {
  protected:
    std::string dir;
    int def = -1;
    void SetUp() override {
        mem_StartHeap();
        dir = MakeScratchDir("h3life");
        ASSERT_FALSE(dir.empty());
        objinfo_InitTable();
        def = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        ASSERT_GE(def, 0);
        std::strcpy(Object_info[def].name, "Tubbs");
        life_Reset();
        GameClock = 0;
    }
    void TearDown() override {
        life_Reset();
        objinfo_FreeAllAtExit();
        GameClock = 0;
        std::filesystem::remove_all(dir);
    }
    // Passes the bytes to life_ReadChunk by way of a real file. The budget is the byte count the
    // reader is told it has; a negative one stands for the full size. A smaller budget leaves the
    // file whole, so a refusal then comes from the count and not from the end of the file.
    bool Read(const std::vector<uint8_t> &bytes, int budget = -1) {
        std::string path = dir + "/life.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        if (!f) return false;
        bool ok = life_ReadChunk(f, budget < 0 ? static_cast<int>(bytes.size()) : budget);
        cfile_CloseFile(f);
        return ok;
    }
};

TEST_F(LifeRecords, TheChunkFillsTheSlots) {
    std::vector<LifeSlotDesc> slots(2);
    slots[0] = LifeSlotDesc{"TUBBS", 7, -3, 1, 4, 9, 2.5f, {10, 20, 30}};
    slots[1] = LifeSlotDesc{"Nobody", 0, 0, 0, 0, 0, 0, {}};
    ASSERT_TRUE(Read(h3writers::life_Chunk(slots)));
    const LifeSlot &s = LevelLife.slots[0];
    EXPECT_EQ(s.definition, def) << "names are matched without regard to case";
    EXPECT_EQ(s.first, 7);
    EXPECT_EQ(s.second, -3);
    EXPECT_EQ(s.minimum, 1);
    EXPECT_EQ(s.maximum, 4);
    EXPECT_EQ(s.drawn, 9);
    EXPECT_FLOAT_EQ(s.time, 2.5f);
    ASSERT_EQ(s.value_count, 3);
    EXPECT_EQ(s.values[2], 30);
    EXPECT_EQ(LevelLife.slots[1].definition, -1);
    EXPECT_EQ(LevelLife.slots[5].definition, -1);

    // A version below 1 reads nothing more.
    life_Reset();
    ASSERT_TRUE(Read(h3writers::life_Chunk(slots, 0)));
    EXPECT_EQ(LevelLife.slots[0].definition, -1);

    // Damage refuses the chunk: long names, too many values, bytes missing.
    LifeSlotDesc longName;
    longName.name.assign(300, 'x');
    EXPECT_FALSE(Read(h3writers::life_Chunk({longName})));
    std::vector<uint8_t> negative = h3writers::life_Chunk({});
    // Bytes 4 and 5 become 0xFFFE low byte first, which is -2 as a signed 16-bit number.
    negative[4] = 0xFE;
    negative[5] = 0xFF;
    EXPECT_FALSE(Read(negative));
    LifeSlotDesc many;
    many.values.assign(131, 1);
    EXPECT_FALSE(Read(h3writers::life_Chunk({many})));
    std::vector<uint8_t> whole = h3writers::life_Chunk(slots);
    // Budgets 0, 5, 10 and so on, all below the full size, which the first read of this test
    // accepted.
    for (size_t n = 0; n < whole.size(); n += 5)
        EXPECT_FALSE(Read(whole, static_cast<int>(n))) << n;
}

TEST_F(LifeRecords, CountsAreDrawnFromTheirRanges) {
    struct Case {
        int minimum, maximum;
        int low, high; // the drawn count lies in low..high
        // The maximum itself is not drawn: 2 and 5 give 2..4. Where the difference is not positive
        // the count is the maximum, so 5 and 2 give 2. As an int8_t 200 becomes -56, which puts it
        // below the minimum 0 and makes the count -56.
        bool draws;
    } cases[] = {{2, 5, 2, 4, true}, {5, 5, 5, 5, false}, {5, 2, 2, 2, false}, {0, 200, -56, -56, false}};
    std::set<int> seen;
    for (int round = 0; round < 20; round++) {
        life_Reset();
        for (int i = 0; i < 4; i++) {
            LevelLife.slots[i].minimum = static_cast<int8_t>(cases[i].minimum);
            LevelLife.slots[i].maximum = static_cast<int8_t>(cases[i].maximum);
            // A value other than 0, so that the check below shows the draw clearing it.
            LevelLife.slots[i].value_count = 5;
        }
        GameClock = 3.0f + round;
        rnd_Seed(round);
        // The second number after this seed is noted, then the seed is set again. If
        // life_DrawCounts takes exactly one number, the next one after it is that same second
        // number.
        rnd_Next();
        int after = rnd_Next();
        rnd_Seed(round);
        life_DrawCounts();
        EXPECT_EQ(rnd_Next(), after) << "one draw, for the one slot whose difference is positive";
        for (int i = 0; i < 4; i++) {
            const LifeSlot &s = LevelLife.slots[i];
            EXPECT_GE(s.drawn, cases[i].low) << i;
            EXPECT_LE(s.drawn, cases[i].high) << i;
            EXPECT_EQ(s.value_count, 0);
            EXPECT_FLOAT_EQ(s.time, GameClock);
        }
        seen.insert(LevelLife.slots[0].drawn);
    }
    // Twenty seeds are enough to reach every count in the range, and 5 is not among them.
    EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
    // Without a chunk every slot stays empty and draws 0.
    life_Reset();
    life_DrawCounts();
    for (const LifeSlot &s : LevelLife.slots) {
        EXPECT_EQ(s.definition, -1);
        EXPECT_EQ(s.drawn, 0);
    }
}

} // namespace
