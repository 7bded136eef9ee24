// Inventory entries used on the server's word, on the weapon world: the client's request as it leaves,
// the server's check and use with the message to every client, and the client taking one unit off.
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

uint8_t UseAnswer = 1;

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
    MultiRecorder recorder;
    int chip = -1, relic = -1;

    void SetUp() override {
        WeaponWorld::SetUp();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        Multi->recorder = &recorder;
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        chip = Define("Chip", OIF_INV_USABLE);
        relic = Define("Relic", OIF_INV_USABLE | OIF_INV_DORMANT);
        multi_BuildMatchIds();
        UseAnswer = 1;
        inventory_UseDispatch = [](int, ScriptEventData *) -> uint8_t { return UseAnswer; };
        NetIsClient = false;
        LocalPlayer = 0;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        for (int s : {1, 2})
            NetPlayers[s] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        // Player 1 flies a ship of its own on the server.
        Vector3 at = RoomCentre(2);
        Players[1].object_index =
            static_cast<int16_t>(object_New(OBJ_PLAYER, 1, 2, &at, nullptr, OBJECT_HANDLE_NONE));
    }
    void TearDown() override {
        inventory_UseDispatch = nullptr;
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
    static std::vector<uint8_t> Message(uint8_t type, int field, int32_t id, int slot) {
        uint8_t bytes[16];
        int count = 0;
        int lengthAt = multi_StartMessage(type, bytes, count);
        MultiWriter w = multi_Writer(bytes, sizeof bytes, count);
        w.Short(static_cast<uint16_t>(field));
        w.Int(static_cast<uint32_t>(id));
        if (slot >= 0) w.Byte(static_cast<uint8_t>(slot));
        multi_EndMessage(w.count, bytes, lengthAt);
        return std::vector<uint8_t>(bytes, bytes + w.count);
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
    std::vector<std::vector<uint8_t>> sent = recorder.Messages(MULTI_TO_SERVER, 59);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(recorder.Packets(MULTI_TO_SERVER, true), 3);
    for (const auto &m : sent)
        ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(ShortAt(&sent[0][3]), OBJ_POWERUP);
    EXPECT_EQ(IntAt(&sent[0][5]), MultiGetMatchChecksum(OBJ_POWERUP, chip));
    EXPECT_EQ(ShortAt(&sent[1][3]), INVENTORY_WEAPON_CHARGE);
    EXPECT_EQ(IntAt(&sent[1][5]), MultiGetMatchChecksum(5, LASER));
    EXPECT_EQ(ShortAt(&sent[2][3]), 77);
    EXPECT_EQ(IntAt(&sent[2][5]), -1);
}

TEST_F(InventoryUse, TheServerUsesOnlyWhatTheSenderHasAndTellsEveryClientOfAUse) {
    GameModeFlags = GM_NETWORK | GM_MULTI;
    int relicObject = Carried(1);
    enum Kind { STACK, CARRIED };
    struct Case {
        const char *name;
        Kind kind;
        bool held;
        uint8_t answer;
        int field;
        bool used;
    } cases[] = {
        {"a stack's unit used", STACK, true, 1, OBJ_POWERUP, true},
        {"an entry the player lacks", STACK, false, 1, OBJ_POWERUP, false},
        {"the item refuses its use now", STACK, true, 0, OBJ_POWERUP, false},
        {"a carried object used", CARRIED, true, 1, 0, true},
        {"an index beyond the objects", CARRIED, true, 1, 1499, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        Inventory &items = *Players[1].inventory;
        if (c.held && c.kind == STACK && !items.HasEntry(OBJ_POWERUP, chip))
            items.AddEntry(OBJ_POWERUP, chip);
        if (!c.held) items.RemoveEntry(OBJ_POWERUP, chip);
        UseAnswer = c.answer;
        int field = c.kind == CARRIED && c.field == 0 ? relicObject : c.field;
        int32_t id = c.kind == STACK ? MultiGetMatchChecksum(OBJ_POWERUP, chip) : -1;
        std::vector<uint8_t> request = Message(59, field, id, -1);
        bool before = c.kind == STACK ? items.HasEntry(OBJ_POWERUP, chip)
                                      : items.HasEntry(Objects[relicObject].handle, -1);
        multi_DoInventoryUseRequest(request.data(), static_cast<int>(request.size()), 1, nullptr);
        bool after = c.kind == STACK ? items.HasEntry(OBJ_POWERUP, chip)
                                     : items.HasEntry(Objects[relicObject].handle, -1);
        EXPECT_EQ(before && !after, c.used);
        for (int s : {1, 2}) {
            std::vector<std::vector<uint8_t>> sent = recorder.Messages(s, 60);
            ASSERT_EQ(sent.size(), c.used ? 1u : 0u);
            if (!c.used) continue;
            ASSERT_EQ(sent[0].size(), 10u);
            EXPECT_EQ(ShortAt(&sent[0][3]), c.kind == STACK ? OBJ_POWERUP : relicObject);
            EXPECT_EQ(IntAt(&sent[0][5]), id);
            EXPECT_EQ(sent[0][9], 1);
        }
    }
}

TEST_F(InventoryUse, AClientTakesOneUnitOffWhatItHasOfThatPlayer) {
    NetIsClient = true;
    Inventory &items = *Players[2].inventory;
    items.AddEntry(OBJ_POWERUP, chip);
    items.AddEntry(OBJ_POWERUP, chip);
    ASSERT_TRUE(Players[2].countermeasures->AddWeaponCharge(LASER, OBJ_WEAPON, LASER, "Laser"));
    int relicObject = Carried(2);
    ObjectHandle relicHandle = Objects[relicObject].handle;
    int32_t chipId = MultiGetMatchChecksum(OBJ_POWERUP, chip), laserId = MultiGetMatchChecksum(5, LASER);
    auto used = [](int field, int32_t id, int slot, int cut = 0) {
        std::vector<uint8_t> m = Message(60, field, id, slot);
        multi_DoInventoryUsed(m.data(), static_cast<int>(m.size()) - cut, 0, nullptr);
    };
    used(OBJ_POWERUP, chipId, 2);
    EXPECT_EQ(items.AmountOf(OBJ_POWERUP, chip), 1);
    used(OBJ_POWERUP, chipId, 2, 1); // short
    used(OBJ_POWERUP, chipId, 40);   // no such slot
    used(OBJ_POWERUP, 0x1234567, 2); // no such definition
    EXPECT_EQ(items.AmountOf(OBJ_POWERUP, chip), 1);
    used(INVENTORY_WEAPON_CHARGE, laserId, 2);
    EXPECT_FALSE(Players[2].countermeasures->HasEntry(INVENTORY_WEAPON_CHARGE, LASER));
    used(300, -1, 2); // the carried object has no twin here: it stays
    EXPECT_TRUE(items.HasEntry(relicHandle, -1));
    ServerObjectMap[300] = static_cast<uint16_t>(relicObject);
    used(300, -1, 2);
    EXPECT_FALSE(items.HasEntry(relicHandle, -1));
}

} // namespace
