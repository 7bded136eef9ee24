// Inventory entries used on the server's word, on the weapon world: the client's request as it leaves.
// The server's check and use, and the client taking one unit off, play on the sample network level in
// levelpositions_test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "net/inventoryuse.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/inventory.h"
#include "robots/weaponworld.h"

namespace {

// Checks the bytes of the inventory use request that a network client sends. The fixture adds two
// usable powerup types to the weapon world, marks both object maps as empty and hangs a recorder
// on Multi, so that the test can act as the client and read back what was bound for the server.
// The helpers take a recorded message apart, a low-byte-first short at byte 3 and a 32-bit value
// at byte 5.
int ShortAt(const uint8_t *p) {
    return p[0] | (p[1] << 8);
}
int32_t IntAt(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class InventoryUse : public WeaponWorld {
  protected:
    // Multi holds a pointer to this member from SetUp on, so it has to live as long as the fixture
    // does.
    MultiRecorder recorder;
    int chip = -1, relic = -1;

    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        Multi->recorder = &recorder;
        // 0xFFFF means no known counterpart, so a test must enter by hand each mapping it relies
        // on.
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        chip = Define("Chip", OIF_INV_USABLE);
        relic = Define("Relic", OIF_INV_USABLE | OIF_INV_DORMANT);
        // Built after both Define calls, so that the chip and the relic already stand in
        // Object_info.
        multi_BuildMatchIds();
        NetIsClient = false;
        LocalPlayer = 0;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        for (int s : {1, 2})
            NetPlayers[s] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    }
    void TearDown() override {
        for (PlayerRecord &p : Players)
            if (p.inventory) {
                p.inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
                p.countermeasures->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
            }
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        multi_ClearContext(Multi);
        multi_SelectRecords();
        NetIsClient = false;
        GameModeFlags = 0;
        WeaponWorld::TearDown();
    }
    int Define(const char *name, uint32_t flags) {
        int d = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::snprintf(Object_info[d].name, sizeof Object_info[d].name, "%s", name);
        Object_info[d].flags = flags;
        return d;
    }
    int Carried(int slot) {
        Vector3 at = RoomCentre(2);
        int index = object_New(OBJ_POWERUP, relic, 2, &at, nullptr, OBJECT_HANDLE_NONE);
        EXPECT_TRUE(Players[slot].inventory->AddCarriedObject(Objects[index].handle, 0, "Relic"));
        return index;
    }
};

TEST_F(InventoryUse, TheRequestNamesTheEntryByMatchIdAndACarriedObjectByTheServersIndex) {
    NetIsClient = true;
    int relicObject = Carried(0);
    multi_SendInventoryUseRequest(OBJ_POWERUP, chip);
    multi_SendInventoryUseRequest(INVENTORY_WEAPON_CHARGE, LASER);
    multi_SendInventoryUseRequest(static_cast<int>(Objects[relicObject].handle), -1); // unknown to the server
    LocalObjectMap[relicObject] = 77;
    multi_SendInventoryUseRequest(static_cast<int>(Objects[relicObject].handle), -1);
    multi_SendInventoryUseRequest(static_cast<int>(OBJECT_HANDLE_NONE), -1);
    // Five calls give three messages: the relic while its map entry is still 0xFFFF and the null
    // handle send nothing.
    std::vector<std::vector<uint8_t>> sent = recorder.Messages(MULTI_TO_SERVER, 59);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(recorder.Packets(MULTI_TO_SERVER, true), 3);
    // Nine bytes are three of header, two for the type or object index and four for the id.
    for (const auto &m : sent)
        ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(ShortAt(&sent[0][3]), OBJ_POWERUP);
    EXPECT_EQ(IntAt(&sent[0][5]), MultiGetMatchChecksum(OBJ_POWERUP, chip));
    EXPECT_EQ(ShortAt(&sent[1][3]), INVENTORY_WEAPON_CHARGE);
    // The checksum is looked up under type 5, whatever number the short at byte 3 carries.
    EXPECT_EQ(IntAt(&sent[1][5]), MultiGetMatchChecksum(5, LASER));
    // The map entry 77 replaces the local handle, and the id of -1 goes out unchanged.
    EXPECT_EQ(ShortAt(&sent[2][3]), 77);
    EXPECT_EQ(IntAt(&sent[2][5]), -1);
}

} // namespace
