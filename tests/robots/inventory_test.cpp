// The player's inventories: stacks and carried objects, use and its script answer, selection and cycling,
// removal by mode, countermeasure charges and the saved-game block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "aiworld.h"
#include "core/cfile/cfile.h"
#include "mutation.h"
#include "objects/objectflags.h"
#include "robots/inventory.h"

namespace {

// What the script answers to a use: 1 accepts it and the item is spent, 0 declines it and the item
// stays.
uint8_t UseAnswer = 1;
// Handles of the objects whose use was sent to the script, in order. For a stack this is an object
// made for the use; for a carried object it is the object itself.
std::vector<int> UsedHandles;

// Gives player 0 four kinds of item that differ in their flags, and replaces the script's answer
// to a use. Tests work on the player's own lists, or on a separate list read back from a file.
class Inventories : public AiWorld {
  protected:
    int chip = -1, beacon = -1, key = -1, relic = -1;
    std::string path;

    void SetUp() override {
        AiWorld::SetUp();
        chip = Define("Chip", OIF_INV_USABLE);
        beacon = Define("Beacon", OIF_INV_USABLE);
        // Without the usable flag the key can be held but neither selected nor used, so it serves
        // as the entry that selection has to pass over.
        key = Define("Key", OIF_INV_KEEP_ON_DEATH);
        // A dormant kind: while carried, the object stays in the world's object list but asleep.
        // It also has the keep-on-death flag, which the removal test shows does not save a carried
        // object.
        relic = Define("Relic", OIF_INV_USABLE | OIF_INV_DORMANT | OIF_INV_KEEP_ON_DEATH);
        UseAnswer = 1;
        UsedHandles.clear();
        inventory_UseDispatch = [](int handle, ScriptEventData *d) -> uint8_t {
            UsedHandles.push_back(handle);
            EXPECT_EQ(d->u.object.other, Objects[Players[0].object_index].handle) << "the user's handle";
            return UseAnswer;
        };
        // The process id keeps runs of the same test at once (the suite and its shuffled copy) apart.
        path = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() +
               std::to_string(getpid()) + ".blk";
    }
    void TearDown() override {
        inventory_UseDispatch = nullptr;
        for (PlayerRecord &p : Players)
            if (p.inventory) {
                // The lists belong to the global players and outlast the fixture, so they are
                // emptied before the world goes away. Entries left here would show up in the next
                // test's counts.
                p.inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
                p.countermeasures->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
            }
        std::remove(path.c_str());
        AiWorld::TearDown();
    }
    int Define(const char *name, uint32_t flags) {
        int d = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::snprintf(Object_info[d].name, sizeof Object_info[d].name, "%s", name);
        // The icon name is built from the kind's name, "Chip.ogf" for "Chip", and the saved-block
        // test looks for exactly that after reading back.
        std::snprintf(Object_info[d].icon_name, sizeof Object_info[d].icon_name, "%s.ogf", name);
        Object_info[d].flags = flags;
        return d;
    }
    Inventory &Items() { return *Players[0].inventory; }
    Inventory &Counters() { return *Players[0].countermeasures; }
    // Null when no object could be made. The callers use the result at once, so they count on a
    // free object slot.
    Object *Powerup(int def, int room = 1) {
        Vector3 at = RoomCentre(room);
        int slot = object_New(OBJ_POWERUP, def, room, &at, nullptr, OBJECT_HANDLE_NONE);
        return slot >= 0 ? &Objects[slot] : nullptr;
    }
    // Objects marked dead keep their slot until they are removed, so they are left out. The count
    // then shows whether a use left an extra object behind.
    static int Live() {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type != OBJ_NONE && !(Objects[i].flags & OF_DEAD);
        return n;
    }
    // Writes a block, then reads it back into the same list.
    void Save(const Inventory &inv) {
        CFILE *f = cfile_OpenFile(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        inv.Write(f);
        cfile_CloseFile(f);
    }
    // Passes on what Read returns: -1 for a refused block, a positive number for a good one. Two
    // values are added here, -2 when the file cannot be opened and -3 when reading threw
    // cfile_error. The exception is caught inside so that the file is closed in that case too.
    int Restore(Inventory &inv) {
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        if (!f) return -2;
        int n;
        try {
            n = inv.Read(f);
        } catch (cfile_error *) {
            n = -3;
        }
        cfile_CloseFile(f);
        return n;
    }
};

TEST_F(Inventories, TenEntriesRefuseEveryAddAndAHeldKindOnlyCounts) {
    Inventory &inv = Items();
    EXPECT_TRUE(inv.AddEntry(OBJ_POWERUP, chip));
    EXPECT_TRUE(inv.AddEntry(OBJ_POWERUP, chip));
    EXPECT_EQ(inv.EntryCount(), 1);
    EXPECT_EQ(inv.AmountOf(OBJ_POWERUP, chip), 2);
    EXPECT_FALSE(inv.AddEntry(-1, chip));
    EXPECT_FALSE(inv.AddEntry(OBJ_NONE, chip));
    // Starts at 1 because the chips already take one entry; nine other kinds bring the list to its
    // limit of ten.
    for (int i = 1; i < Inventory::MAX_ENTRIES; i++)
        ASSERT_TRUE(inv.AddEntry(OBJ_CLUTTER, 100 + i));
    EXPECT_FALSE(inv.AddEntry(OBJ_POWERUP, chip)) << "more of a held kind is refused at ten too";
    EXPECT_FALSE(inv.AddCarriedObject(Powerup(beacon)->handle, 0, nullptr));
    // The refused add must not have changed the stack on its way out: still the two units from the
    // start.
    EXPECT_EQ(inv.AmountOf(OBJ_POWERUP, chip), 2);
    EXPECT_EQ(inv.EntryCount(), Inventory::MAX_ENTRIES);
}

TEST_F(Inventories, UsingTheLastUnitSelectsTheNextUsableAndTheMadeObjectDies) {
    Inventory &inv = Items();
    inv.AddEntry(OBJ_POWERUP, chip);
    inv.AddEntry(OBJ_POWERUP, key);
    inv.AddEntry(OBJ_POWERUP, beacon);
    ASSERT_TRUE(inv.SelectEntry(OBJ_POWERUP, chip));
    EXPECT_TRUE(inventory_UseSelectedItem());
    ASSERT_EQ(UsedHandles.size(), 1u);
    // The handle still finds the object because a used one is only marked dead at this point, not
    // yet removed from its slot.
    Object *made = object_FromHandle(UsedHandles[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, chip);
    EXPECT_EQ(made->parent_handle, Ship().handle);
    EXPECT_TRUE(made->flags & OF_DEAD) << "it does not survive its use";
    EXPECT_FALSE(inv.HasEntry(OBJ_POWERUP, chip));
    // The order is chip, key, beacon. Spending the only chip removes its entry, and the selection
    // moves on from there past the key.
    EXPECT_STREQ(inv.SelectedName(), "Beacon") << "the key cannot be used and is passed over";
    EXPECT_FALSE(inv.UseEntry(OBJ_POWERUP, key, &Ship())) << "not usable";
    EXPECT_FALSE(inv.UseEntry(OBJ_POWERUP, beacon, nullptr)) << "no user";
}

TEST_F(Inventories, ADeclinedUseKeepsTheEntryAndACarriedObjectSleepsAgain) {
    Inventory &inv = Items();
    Object *relicObj = Powerup(relic);
    int handle = relicObj->handle;
    ASSERT_TRUE(inv.AddCarriedObject(handle, 0, "Old relic"));
    EXPECT_EQ(relicObj->type, OBJ_DORMANT);
    EXPECT_TRUE(relicObj->flags & OF_INVENTORY_ITEM);
    // A carried object is listed under its handle in place of the type, with -1 as the id. The
    // same pair is used wherever the test asks for it.
    EXPECT_EQ(inv.AmountOf(handle, -1), 1);
    EXPECT_STREQ(inv.SelectedName(), "Old relic");

    UseAnswer = 0;
    EXPECT_FALSE(inv.UseCarriedObject(handle, &Ship()));
    // The script got the carried object's own handle, so no second object was made for this use.
    ASSERT_EQ(UsedHandles, std::vector<int>{handle});
    EXPECT_EQ(object_FromHandle(handle), relicObj);
    EXPECT_EQ(relicObj->type, OBJ_DORMANT) << "back to sleep";
    EXPECT_TRUE(relicObj->flags & OF_INVENTORY_ITEM);
    EXPECT_FALSE(relicObj->flags & OF_DEAD) << "a declined object lives";
    EXPECT_TRUE(inv.HasEntry(handle, -1));

    // A declined stack keeps its unit; the object the use made is removed.
    inv.AddEntry(OBJ_POWERUP, chip);
    int before = Live();
    EXPECT_FALSE(inv.UseEntry(OBJ_POWERUP, chip, &Ship()));
    EXPECT_EQ(inv.AmountOf(OBJ_POWERUP, chip), 1);
    // Using a stack makes an object for the script to act on. After a declined use that object has
    // to go, or each refusal would add one to the world.
    EXPECT_EQ(Live(), before);

    UseAnswer = 1;
    EXPECT_TRUE(inv.UseCarriedObject(handle, &Ship()));
    EXPECT_FALSE(inv.HasEntry(handle, -1));
    // The object was dormant while carried. It gets its real type back before the script runs, and
    // keeps it although it is then marked dead.
    EXPECT_EQ(relicObj->type, OBJ_POWERUP) << "woken for its use";
    EXPECT_FALSE(relicObj->flags & OF_INVENTORY_ITEM);
    EXPECT_TRUE(relicObj->flags & OF_DEAD) << "used up";
}

TEST_F(Inventories, CyclingPassesOverWhatCannotBeUsedAndIsSilentAlone) {
    Inventory &inv = Items();
    inv.AddEntry(OBJ_POWERUP, chip);
    GameSoundOnFake::Clear();
    inventory_CycleItem(1);
    EXPECT_TRUE(GameSoundOnFake::Heard().empty()) << "a single usable entry: the selection does not change";
    inv.AddEntry(OBJ_POWERUP, key);
    inv.AddEntry(OBJ_POWERUP, beacon);
    // Adding entries may move the selection, so it is set by hand to give the steps below a known
    // start.
    inv.SelectEntry(OBJ_POWERUP, chip);
    Events().clear();
    inventory_CycleItem(1);
    EXPECT_STREQ(inv.SelectedName(), "Beacon");
    EXPECT_EQ(Last2dSound(), 45);
    EXPECT_EQ(EventCount(AIE_NOISE), 1) << "robots hear it";
    inventory_CycleItem(1);
    EXPECT_STREQ(inv.SelectedName(), "Chip") << "the list is circular";
    inventory_CycleItem(0);
    EXPECT_STREQ(inv.SelectedName(), "Beacon");
}

TEST_F(Inventories, RemovalByMode) {
    // The four flags say which entries should still be there after the removal. The field named
    // reset stands for the beacon, the entry added with the keep-on-reset flag.
    struct Case {
        InventoryRemoval mode;
        bool chip, key, reset, relic;
    };
    for (const Case &c : {Case{InventoryRemoval::All, false, false, false, false},
                          Case{InventoryRemoval::Death, false, true, false, false},
                          Case{InventoryRemoval::Reset, false, false, true, false}}) {
        Inventory &inv = Items();
        Object *relicObj = Powerup(relic);
        int handle = relicObj->handle;
        inv.AddEntry(OBJ_POWERUP, chip);
        inv.AddEntry(OBJ_POWERUP, key);
        // Surviving a reset is a property of the entry, given when it is added. Surviving death
        // comes from the kind's own flags, as with the key.
        inv.AddEntry(OBJ_POWERUP, beacon, 0, -1, -1, INV_ADD_KEEP_ON_RESET);
        inv.AddCarriedObject(handle, 0, nullptr);
        inv.SelectEntry(OBJ_POWERUP, chip);
        inv.RemoveByMode(InventoryObjectFlags::Clear, c.mode);
        int mode = static_cast<int>(c.mode);
        EXPECT_EQ(inv.HasEntry(OBJ_POWERUP, chip), c.chip) << mode;
        EXPECT_EQ(inv.HasEntry(OBJ_POWERUP, key), c.key) << mode;
        EXPECT_EQ(inv.HasEntry(OBJ_POWERUP, beacon), c.reset) << mode;
        EXPECT_EQ(inv.HasEntry(handle, -1), c.relic) << mode << ": carried objects are not kept on death";
        EXPECT_FALSE(relicObj->flags & OF_INVENTORY_ITEM) << mode;
        const InventoryEntry *sel = inv.Selected();
        // After a death the key is what remains, and it cannot be used, so the selection may be
        // empty but must not rest on it.
        EXPECT_TRUE(sel == nullptr || sel->Usable()) << mode;
        // The player's list is shared by the three rows. What this mode kept is removed, and so is
        // the relic object, so that the next row starts with an empty list.
        inv.RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
        object_Remove(object_Slot(relicObj));
    }
}

TEST_F(Inventories, ACountermeasureChargeFiresFromGunPointFiveAndLosesAUnit) {
    Inventory &cm = Counters();
    ASSERT_TRUE(cm.AddEntry(INVENTORY_WEAPON_CHARGE, MASS_DRIVER));
    // The second charge joins the first in one stack of two, so one shot leaves an amount of 1.
    ASSERT_TRUE(cm.AddEntry(INVENTORY_WEAPON_CHARGE, MASS_DRIVER));
    EXPECT_FALSE(cm.AddEntry(INVENTORY_WEAPON_CHARGE, 150)) << "no such weapon";
    EXPECT_STREQ(cm.SelectedName(), "Mass Driver");
    int flags = 0, aux = 0;
    cm.SelectedFlagsAndAux(&flags, &aux);
    EXPECT_EQ(flags, 0x87);
    int before = Shots();
    EXPECT_TRUE(inventory_UseSelectedCountermeasure());
    ASSERT_EQ(Shots(), before + 1);
    EXPECT_EQ(cm.AmountOf(INVENTORY_WEAPON_CHARGE, MASS_DRIVER), 1);
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_WEAPON) {
            EXPECT_EQ(Objects[i].id, MASS_DRIVER);
            // The shot has to start about 1.5 to the ship's side along x. The tolerance of 0.6
            // keeps a shot from the ship's centre from passing.
            EXPECT_NEAR(Objects[i].pos.x, Ship().pos.x + 1.5f, 0.6f) << "gun point 5 of the ship";
        }
}

TEST_F(Inventories, TheSavedBlockRoundTripsWithoutAVanishedObject) {
    Inventory &inv = Items();
    Object *gone = Powerup(relic);
    inv.AddEntry(OBJ_POWERUP, chip, 0, -1, -1, INV_ADD_KEEP_ON_RESET, "Chip of power");
    // The second chip is added without a name or flag. The stack must keep those of the first add,
    // which the checks after reading back rely on.
    inv.AddEntry(OBJ_POWERUP, chip);
    inv.AddCarriedObject(gone->handle, 0, nullptr);
    inv.AddCarriedObject(Powerup(relic)->handle, 0, nullptr);
    inv.AddEntry(OBJ_POWERUP, beacon);
    ASSERT_TRUE(inv.SelectEntry(OBJ_POWERUP, beacon));
    // Four entries are in the list, but one now names an object that no longer exists. Just three
    // records can be written: chip, the other relic and beacon.
    object_Remove(object_Slot(gone));
    Save(inv);
    Inventory back;
    ASSERT_GT(Restore(back), 0);
    ASSERT_EQ(back.EntryCount(), 3);
    int type = 0, id = 0, count = 0, flags = 0;
    ASSERT_TRUE(back.Entry(0, &type, &id, &count, &flags));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags, INVF_USABLE | INVF_SELECTABLE | INVF_KEEP_ON_RESET);
    EXPECT_STREQ(back.First()->name.c_str(), "Chip of power");
    EXPECT_STREQ(back.First()->icon_name.c_str(), "Chip.ogf");
    ASSERT_TRUE(back.Entry(1, &type, &id, &count, &flags));
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(flags & INVF_CARRIED_OBJECT);
    // Beacon is at position 3 in the list and 2 in the file, because the vanished relic is
    // skipped. A selection saved as 3 would point past the last record.
    EXPECT_STREQ(back.SelectedName(), "Beacon") << "the selection counts only the records written";
    back.RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
}

TEST_F(Inventories, DamagedBlocksAreRefusedOrTrimmed) {
    Inventory &inv = Items();
    inv.AddEntry(OBJ_POWERUP, chip);
    inv.AddEntry(OBJ_POWERUP, beacon);
    inv.AddCarriedObject(Powerup(relic)->handle, 0, nullptr);
    inv.SelectFirst();
    Save(inv);
    MutationSample sample;
    {
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Held as an int so that a byte of 255 is not mistaken for the end of the file.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            sample.bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    // Offsets of fields worth damaging: the entry count at 0, the first record's amount at 24 and
    // the last four bytes among them.
    sample.fields = {0, 4, 16, 24, sample.bytes.size() - 4};
    auto write = [&](const std::vector<uint8_t> &bytes) {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };

    // Counts out of range fail; a stack of an unknown kind, a zero count or an unknown id is dropped.
    std::vector<uint8_t> bad = sample.bytes;
    // One more than the limit of ten. A block with too many entries is refused as a whole, while a
    // single bad record, as below, is dropped and the rest kept.
    bad[0] = 11;
    write(bad);
    Inventory back;
    EXPECT_EQ(Restore(back), -1);
    bad = sample.bytes;
    bad[24] = 0; // the first record's count
    write(bad);
    EXPECT_GT(Restore(back), 0);
    // Three records were written and the chip's amount is now 0, so the beacon and the relic
    // remain. The same list is read into again and again, so this also shows that a read does not
    // add to what was there.
    EXPECT_EQ(back.EntryCount(), 2);
    EXPECT_FALSE(back.HasEntry(OBJ_POWERUP, chip));

    std::mt19937 rng(47);
    for (int round = 0; round < 400; round++) {
        write(mutation_Apply(sample, mutation_Pick(rng), rng));
        int n = Restore(back);
        // Checked after refused blocks as well: a read that fails halfway must not leave the list
        // over its limit.
        EXPECT_LE(back.EntryCount(), Inventory::MAX_ENTRIES);
        if (n >= 0) {
            EXPECT_LE(n, static_cast<int>(sample.bytes.size()) + 4096);
            const InventoryEntry *sel = back.Selected();
            // A damaged selection may point outside the list or at an entry that cannot be used.
            // Either way the result must be no selection or a usable one, since using the selected
            // item starts from it.
            EXPECT_TRUE(sel == nullptr || sel->Usable());
            for (const InventoryEntry *e = back.First(); e && e->next != back.First(); e = e->next)
                EXPECT_LT(e->name.size(), 512u);
        }
    }
    back.RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
}

} // namespace
