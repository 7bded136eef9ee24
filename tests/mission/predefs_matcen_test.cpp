// The matter-centre slots called from the probe: settings by code, copies, names and bad values.
#include <cmath>
#include <cstring>

#include "robots/matcen.h"
#include "slotprobe.h"

namespace {

// Makes two records before the test body, "North gate" as 0 and "South gate" as 1, so index 2 is
// the first one out of range. Both creations are asserted because the tests go straight to
// Matcens[0] and Matcens[1]. TearDown drops the table before the base class takes down its own
// setup.
class ScriptMatcenTest : public ScriptAccessTest {
  protected:
    void SetUp() override {
        ScriptAccessTest::SetUp();
        matcen_StaticInit();
        ASSERT_EQ(matcen_NewNamed("North gate"), 0);
        ASSERT_EQ(matcen_NewNamed("South gate"), 1);
    }
    void TearDown() override {
        matcen_DeleteTable();
        ScriptAccessTest::TearDown();
    }
    // Packs the four numbers as integer arguments and the buffer as the one pointer argument. Op 0
    // writes and 1 reads in these tests; op 3 clears the bits given. The buffer is passed by
    // address, so it has to outlive the Run call.
    static SlotCall Access(int index, int op, int code, void *value, int sub = 0) {
        return {SLOT_ACCESS_MATCEN, Args({index, op, code, sub}, {}, {value})};
    }
};

TEST_F(ScriptMatcenTest, SettingsByCodeWithTheirSubIndices) {
    int32_t limit = 12, readLimit = 0, spawn = 3, product = robotDef, weight = 4, got = -9, pastCount = 7;
    float volume = 0.5f, time = 2.5f, readTime = 0;
    uint8_t slots = 5, placement = MCP_ROOM;
    char name[H3_MATCEN_NAME + 8];
    // The bytes past the bound keep their 'x', so name[H3_MATCEN_NAME] shows whether the slot
    // wrote too far.
    std::memset(name, 'x', sizeof name);
    // The calls run in order, so the limit of 12 written first is what the second call reads back.
    // Product 7 is filled by codes 18, 19 and 20 together; product 8 and record 2 lie just past
    // the end and must leave -9 and 7 in place.
    std::vector<SlotCall> calls = {
        Access(0, 0, 6, &limit),      Access(0, 1, 6, &readLimit), Access(0, 0, 7, &volume),
        Access(0, 0, 16, &spawn, 3),  Access(0, 0, 16, &spawn, 4), Access(0, 0, 18, &product, 7),
        Access(0, 0, 19, &weight, 7), Access(0, 0, 20, &time, 7),  Access(0, 1, 20, &readTime, 7),
        Access(0, 1, 18, &got, 8),    Access(0, 0, 17, &slots),    Access(0, 0, 0, &placement),
        Access(2, 1, 6, &pastCount),  Access(1, 1, 5, name),
    };
    Run(calls);
    Matcen &m = *Matcens[0];
    EXPECT_EQ(readLimit, 12);
    EXPECT_EQ(m.SoundVolume(), 0.5f);
    EXPECT_EQ(m.SpawnPoint(3), 3);
    int id = 0, w = 0, l = 0;
    float t = 0;
    ASSERT_TRUE(m.GetProduct(7, &id, &w, &t, &l));
    EXPECT_EQ(id, robotDef);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(readTime, 2.5f);
    EXPECT_EQ(got, -9) << "product slot 8 is refused";
    EXPECT_EQ(m.ProductSlotCount(), 0) << "code 17 written does nothing, nor lands in the spawn points";
    EXPECT_NE(m.SpawnPointCount(), 5);
    EXPECT_EQ(m.PlacementKind(), MCP_ROOM);
    EXPECT_EQ(pastCount, 7) << "an index equal to the count";
    EXPECT_STREQ(name, "South gate");
    EXPECT_EQ(name[H3_MATCEN_NAME], 'x');
}

TEST_F(ScriptMatcenTest, FlagWordsChangeOnlyTheBitsThatDiffer) {
    Matcen &m = *Matcens[0];
    m.ChangeFlags(MCF_RANDOM | MCF_NO_PUSH, true);
    // The record holds RANDOM and NO_PUSH. Writing RANDOM | DISABLED drops NO_PUSH and sets
    // DISABLED, then op 3 takes DISABLED away again, which leaves RANDOM alone.
    uint32_t same = m.Flags(), swap = MCF_RANDOM | MCF_DISABLED, clear = MCF_DISABLED;
    std::vector<SlotCall> calls = {Access(0, 0, 8, &same)};
    Run(calls);
    EXPECT_EQ(m.Flags(), same);
    std::vector<SlotCall> more = {Access(0, 0, 8, &swap), Access(0, 3, 8, &clear)};
    Run(more);
    EXPECT_EQ(m.Flags() & (MCF_RANDOM | MCF_NO_PUSH | MCF_DISABLED), static_cast<uint32_t>(MCF_RANDOM));
}

TEST_F(ScriptMatcenTest, CopiesNamesAndLookups) {
    Matcens[1]->SetProductionLimit(9);
    std::string longName(60, 'q');
    std::vector<SlotCall> calls = {
        {SLOT_MATCEN_COPY, Args({0, 1})},
        {SLOT_MATCEN_COPY, Args({0, 2})},
        {SLOT_MATCEN_CREATE, Args({}, {}, {const_cast<char *>(longName.c_str())})},
        {SLOT_LOOKUP_MATCEN, Args({}, {}, {const_cast<char *>(longName.c_str())})},
        {SLOT_LOOKUP_MATCEN_RAW, Args({}, {}, {const_cast<char *>(longName.c_str())})},
        {SLOT_LOOKUP_MATCEN, Args({}, {}, {const_cast<char *>("north GATE")})},
        {SLOT_MATCEN_CREATE, Args({}, {}, {nullptr})},
        {SLOT_LOOKUP_MATCEN, Args({}, {}, {nullptr})},
        {SLOT_MATCEN_RESTART, Args({-1})},
    };
    // In call order: two copies answer 0, the new record gets index 2, the lookup finds it by the
    // 60-character name while the raw lookup answers -1, and "north GATE" finds 0 because case
    // does not count. A null name gives -1 for creation and lookup alike.
    EXPECT_EQ(Run(calls), (std::vector<int>{0, 0, 2, 2, -1, 0, -1, -1, 0}));
    EXPECT_EQ(Matcens[0]->ProductionLimit(), 9) << "the whole record of the source";
    EXPECT_STREQ(Matcens[0]->Name(), "North gate") << "but its own name";
}

TEST_F(ScriptMatcenTest, BadValuesChangeNothing) {
    Matcen &m = *Matcens[0];
    float nan[3] = {NAN, 0, 0};
    int32_t hugeId = 1 << 20, sound = 4;
    std::vector<SlotCall> calls = {
        Access(-1, 0, 6, nan),       Access(0, 0, 22, nan),   Access(0, 0, 7, nan),
        Access(0, 0, 11, nan),       Access(0, 0, 3, nan),    Access(0, 0, 18, &hugeId),
        Access(0, 0, 14, &sound, 3), Access(0, 2, 6, &sound), Access(0, 0, 6, nullptr),
    };
    float volume = m.SoundVolume(), warm = m.WarmUpTime();
    int limit = m.ProductionLimit(), id = 0;
    Run(calls);
    EXPECT_EQ(m.SoundVolume(), volume);
    EXPECT_EQ(m.WarmUpTime(), warm);
    EXPECT_EQ(m.ProductionLimit(), limit);
    m.GetProduct(0, &id, nullptr, nullptr, nullptr);
    EXPECT_NE(id, hugeId);
}

} // namespace
