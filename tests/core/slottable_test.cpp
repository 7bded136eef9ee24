// The six tables of named records share one set of slot rules; each case below runs over all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "audio/soundtable.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/mem/slottable.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/megacell.h"
#include "robots/weapon.h"
#include "world/door.h"

namespace {

struct Table {
    const char *label;
    int size;
    int first; // the lowest index ever handed out
    void (*clear)();
    int (*allocate)();
    void (*release)(int);
    int (*find)(const char *);
    int (*count)();
    char *(*name)(int);
    bool (*used)(int);
    // The bytes of a record, for tables whose new records start from nothing; null for the door table, whose
    // new records keep the fields a page is about to fill.
    const void *(*bytes)(int);
    size_t recordSize;
    // Writes into a record in use the way its page would.
    void (*scribble)(int);
};

const Table Tables[] = {
    {"doors", MAX_DOORS, 0, door_ClearAll, door_AllocSlot, door_FreeSlot, door_LookupByName,
     [] { return door_count; }, [](int i) { return Doors[i].name; }, [](int i) { return Doors[i].used != 0; },
     nullptr, 0, nullptr},
    {"megacells", MAX_MEGACELLS, 0,
     [] {
         std::memset(Megacells, 0, sizeof Megacells);
         Num_megacells = 0;
     },
     megacell_TakeFreeSlot, megacell_ReleaseSlot, megacell_IndexOfName, [] { return Num_megacells; },
     [](int i) { return Megacells[i].name; }, [](int i) { return Megacells[i].used != 0; },
     [](int i) -> const void * { return &Megacells[i]; }, sizeof(MegacellInfo),
     [](int i) {
         Megacells[i].width = 2;
         Megacells[i].texture_handles[5] = 9;
     }},
    {"ships", MAX_SHIPS, 0, ship_InitTable, ship_Alloc, ship_Free, ship_IndexByName, [] { return Num_ships; },
     [](int i) { return Ships[i].name; }, [](int i) { return Ships[i].used != 0; },
     [](int i) -> const void * { return &Ships[i]; }, sizeof(ShipInfo),
     [](int i) {
         Ships[i].size = 9.0f;
         Ships[i].model_handle = 3;
         Ships[i].static_wb[0].num_masks = 4;
         Ships[i].fire_flags_sound[20] = 7;
     }},
    {"weapons", MAX_WEAPONS, MAX_STATIC_WEAPONS,
     [] {
         std::memset(Weapons, 0, sizeof Weapons);
         Num_weapons = 0;
     },
     weapon_TakeFreeSlot, weapon_ReleaseSlot, weapon_IndexOfName, [] { return Num_weapons; },
     [](int i) { return Weapons[i].name; }, [](int i) { return Weapons[i].used != 0; },
     [](int i) -> const void * { return &Weapons[i]; }, sizeof(WeaponDef),
     [](int i) {
         Weapons[i].explode_size = 7.0f;
         Weapons[i].spawn_count = 3;
         Weapons[i].spawn_handle = 12;
     }},
    {"sounds", MAX_SOUNDS, 1, sound_ClearTables, sound_TakeSoundSlot, sound_ReleaseSoundSlot,
     sound_LookupSound, [] { return Num_sounds; }, [](int i) { return Sounds[i].name; },
     [](int i) { return Sounds[i].used != 0; }, [](int i) -> const void * { return &Sounds[i]; },
     sizeof(SoundDef),
     [](int i) {
         Sounds[i].flags = SPF_LOOPED;
         Sounds[i].loop_end = 9;
         Sounds[i].max_distance = 1.0f;
     }},
    {"object definitions", MAX_OBJECT_IDS, NUM_STATIC_OBJECT_IDS, objinfo_InitTable,
     [] { return objinfo_Alloc(7, false, false, false); }, objinfo_Free, objinfo_IndexByName,
     [] { return Num_object_ids[7]; }, [](int i) { return Object_info[i].name; },
     [](int i) { return Object_info[i].type != OBJ_TYPE_FREE; },
     [](int i) -> const void * { return &Object_info[i]; }, sizeof(ObjectTypeInfo),
     [](int i) {
         Object_info[i].size = 9.0f;
         Object_info[i].flags |= OIF_USES_AI;
         Object_info[i].phys_info.mass = 3.0f;
         Object_info[i].ammo_count = 5;
     }},
};

void PrintTo(const Table &t, std::ostream *out) {
    *out << t.label;
}

class SlotTables : public ::testing::TestWithParam<Table> {
  protected:
    void SetUp() override {
        mem_StartHeap();
        GetParam().clear();
    }
    void TearDown() override {
        GetParam().clear();
        objinfo_FreeAllAtExit();
        exit_Reset();
    }
    void Name(int index, const char *name) const { std::snprintf(GetParam().name(index), 32, "%s", name); }
};

TEST_P(SlotTables, FillInOrderFromTheFirstFreeIndexUntilFull) {
    const Table &t = GetParam();
    for (int i = t.first; i < t.size; i++)
        ASSERT_EQ(t.allocate(), i) << t.label;
    EXPECT_EQ(t.allocate(), -1);
    EXPECT_EQ(t.count(), t.size - t.first);
    for (int i = 0; i < t.first; i++)
        EXPECT_FALSE(t.used(i)) << t.label << " handed out fixed index " << i;
}

TEST_P(SlotTables, ReleaseCountsOnceAndTheSlotIsTakenAgain) {
    const Table &t = GetParam();
    for (int i = t.first; i < t.size; i++)
        ASSERT_GE(t.allocate(), 0);
    int middle = (t.first + t.size) / 2;
    Name(middle, "Gone");
    t.release(middle);
    EXPECT_FALSE(t.used(middle));
    EXPECT_EQ(t.name(middle)[0], 0);
    EXPECT_EQ(t.count(), t.size - t.first - 1);
    // A second release, a release out of range and one of a fixed index change nothing.
    for (int bad : {middle, -1, t.size, t.size + 1000})
        t.release(bad);
    if (t.first > 0) t.release(0);
    EXPECT_EQ(t.count(), t.size - t.first - 1) << t.label;
    EXPECT_EQ(t.allocate(), middle);
    EXPECT_EQ(t.allocate(), -1);
}

TEST_P(SlotTables, FindByNameIgnoresCaseAndFreeRecords) {
    const Table &t = GetParam();
    int a = t.allocate();
    int b = t.allocate();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Name(a, "Heavy Door");
    Name(b, "Pyro-GL");
    EXPECT_EQ(t.find("HEAVY DOOR"), a);
    EXPECT_EQ(t.find("pyro-gl"), b);
    EXPECT_EQ(t.find("Pyro"), -1);
    EXPECT_EQ(t.find(""), -1);
    EXPECT_EQ(t.find(nullptr), -1);
    t.release(a);
    EXPECT_EQ(t.find("Heavy Door"), -1);
    // A free record keeps no name a lookup could find, even when one was written into it.
    Name(a, "Heavy Door");
    EXPECT_EQ(t.find("Heavy Door"), -1);
    EXPECT_EQ(t.find("Pyro-GL"), b);
}

// Door records keep their fields for the page that fills them; every other table starts a record from
// nothing.
class SlotTablesStartingClean : public SlotTables {};

TEST_P(SlotTablesStartingClean, ARecordTakenAgainKeepsNothingOfItsLastUser) {
    const Table &t = GetParam();
    int fresh = t.allocate();
    ASSERT_GE(fresh, 0);
    std::vector<unsigned char> before(t.recordSize);
    std::memcpy(before.data(), t.bytes(fresh), t.recordSize);
    // Scribble over the record the way a page would, give it back and take it again.
    Name(fresh, "Used Before");
    t.scribble(fresh);
    t.release(fresh);
    ASSERT_EQ(t.allocate(), fresh);
    EXPECT_EQ(std::memcmp(before.data(), t.bytes(fresh), t.recordSize), 0) << t.label;
}

std::string CaseName(const ::testing::TestParamInfo<Table> &info) {
    std::string name = info.param.label;
    for (char &c : name)
        if (c == ' ') c = '_';
    return name;
}
INSTANTIATE_TEST_SUITE_P(AllTables, SlotTables, ::testing::ValuesIn(Tables), CaseName);
INSTANTIATE_TEST_SUITE_P(AllButDoors, SlotTablesStartingClean,
                         ::testing::ValuesIn(Tables + 1, std::end(Tables)), CaseName);

TEST(SlotTable, CountAndHighestFollowTheRecordsInUse) {
    struct Record {
        char name[8];
        int used;
    } records[6] = {};
    int count = 0;
    const SlotTable<Record> table(records, 6, 2, &count);
    EXPECT_EQ(table.Highest(), -1);
    EXPECT_EQ(table.Count(), 0);
    auto take = [](Record &r) { r.used = 1; };
    auto give = [](Record &r) { r.used = 0; };
    EXPECT_EQ(table.Allocate(take), 2);
    EXPECT_EQ(table.Allocate(take), 3);
    EXPECT_EQ(table.Allocate(take), 4);
    EXPECT_EQ(table.Highest(), 4);
    EXPECT_TRUE(table.Free(4, give));
    EXPECT_FALSE(table.Free(4, give));
    EXPECT_EQ(table.Highest(), 3);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(count, 2);
    // A record marked in use by hand below the first free index counts and is found.
    records[0].used = 1;
    std::snprintf(records[0].name, sizeof records[0].name, "Fixed");
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.FindByName("FIXED"), 0);
    EXPECT_FALSE(table.InUse(-1));
    EXPECT_FALSE(table.InUse(6));
}

} // namespace
