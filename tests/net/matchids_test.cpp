// Match ids: the name hash, the tables built from the definitions in use, and the lookups back.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/errors/error.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "robots/weapon.h"

namespace {

// Only the definitions a test names are in use; the tables' own entries come back afterwards.
class MatchIds : public ::testing::Test {
  protected:
    // Object_info and Weapons are global tables, so the type or used mark and the name of every
    // slot are saved before the slot is marked free. A test then sees only the slots it fills
    // through Generic and Weapon.
    void SetUp() override {
        for (int i = 0; i < MAX_OBJECT_IDS; i++) {
            savedTypes[i] = Object_info[i].type;
            std::memcpy(savedNames[i], Object_info[i].name, sizeof savedNames[i]);
            Object_info[i].type = OBJ_TYPE_FREE;
        }
        for (int i = 0; i < MAX_WEAPONS; i++) {
            savedUsed[i] = Weapons[i].used;
            std::memcpy(savedWeaponNames[i], Weapons[i].name, sizeof savedWeaponNames[i]);
            Weapons[i].used = 0;
        }
    }
    void TearDown() override {
        for (int i = 0; i < MAX_OBJECT_IDS; i++) {
            Object_info[i].type = savedTypes[i];
            std::memcpy(Object_info[i].name, savedNames[i], sizeof savedNames[i]);
        }
        for (int i = 0; i < MAX_WEAPONS; i++) {
            Weapons[i].used = savedUsed[i];
            std::memcpy(Weapons[i].name, savedWeaponNames[i], sizeof savedWeaponNames[i]);
        }
        // The ids are worked out from the tables, so they are built again once the old entries are
        // back. Without this, later lookups would still answer with the ids of this test's names.
        multi_BuildMatchIds();
        err_SetFatalHook(nullptr);
        err_Reset();
    }
    // Changes the table entry only. No id follows from it until multi_BuildMatchIds is called, and
    // passing OBJ_TYPE_FREE takes the slot out of use again.
    static void Generic(int slot, int type, const char *name) {
        Object_info[slot].type = static_cast<decltype(Object_info[slot].type)>(type);
        std::snprintf(Object_info[slot].name, sizeof Object_info[slot].name, "%s", name);
    }
    static void Weapon(int slot, const char *name) {
        Weapons[slot].used = 1;
        std::snprintf(Weapons[slot].name, sizeof Weapons[slot].name, "%s", name);
    }
    decltype(Object_info[0].type) savedTypes[MAX_OBJECT_IDS];
    char savedNames[MAX_OBJECT_IDS][sizeof Object_info[0].name];
    decltype(Weapons[0].used) savedUsed[MAX_WEAPONS];
    char savedWeaponNames[MAX_WEAPONS][sizeof Weapons[0].name];
};

TEST_F(MatchIds, TheHashIsByteArithmeticOverThePaddedName) {
    // The pairs pin the padding of names shorter than four characters: "abc" hashes like "abc"
    // followed by 0x6a, and the empty name like the four bytes 0x67 to 0x6a.
    const struct {
        const char *name;
        uint32_t hash;
    } cases[] = {
        {"", 0x508fc486u},      {"\x67\x68\x69\x6a", 0x508fc486u},
        {"abc", 0x049918e2u},   {"abc\x6a", 0x049918e2u},
        {"Laser", 0x77fb5533u}, {"Vauss", 0x8084b0aau},
    };
    for (const auto &c : cases)
        EXPECT_EQ(multi_HashName(c.name), c.hash) << c.name;
}

TEST_F(MatchIds, CollisionsTakeConsecutiveIdsInTableOrder) {
    uint32_t laser = multi_HashName("Laser");
    // Two robots of one name collide; a powerup of the name differs by its type.
    Generic(3, OBJ_ROBOT, "Laser");
    Generic(9, OBJ_ROBOT, "Laser");
    Generic(5, OBJ_POWERUP, "Laser");
    // Slot 1 is named before slot 0 on purpose: the checks below show that slot 0 still gets the
    // first id, so the order comes from the table and not from the calls.
    Weapon(1, "Laser");
    Weapon(0, "Laser");
    multi_BuildMatchIds();
    EXPECT_EQ(static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_ROBOT, 3)), laser + OBJ_ROBOT);
    EXPECT_EQ(static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_POWERUP, 5)), laser + OBJ_POWERUP);
    // The second robot of the name takes the next id.
    uint32_t nine = static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_ROBOT, 9));
    EXPECT_EQ(nine, laser + OBJ_ROBOT + 1);
    EXPECT_EQ(multi_FindGenericById(static_cast<int>(nine)), 9);
    EXPECT_EQ(multi_FindGenericById(static_cast<int>(laser + OBJ_ROBOT)), 3);
    // A weapon's id is the bare hash with no type added, unlike the generic ids above, which are
    // the hash plus the object type.
    EXPECT_EQ(static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_WEAPON, 0)), laser);
    EXPECT_EQ(static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_WEAPON, 1)), laser + 1);
    EXPECT_EQ(multi_FindWeaponById(static_cast<int>(laser)), 0);
    // Free entries hold 0, which is never found.
    EXPECT_EQ(MultiGetMatchChecksum(OBJ_ROBOT, 4), 0);
    EXPECT_EQ(multi_FindGenericById(0), -1);
    EXPECT_EQ(multi_FindWeaponById(0), -1);
    EXPECT_EQ(multi_FindGenericById(12345), -1);
    // Markers are their index; other kinds have no id.
    EXPECT_EQ(MultiGetMatchChecksum(OBJ_MARKER, 17), 17);
    // MAX_OBJECT_IDS is one past the last slot and gets the 0 of a free entry.
    EXPECT_EQ(MultiGetMatchChecksum(OBJ_ROBOT, MAX_OBJECT_IDS), 0);
}

TEST_F(MatchIds, IdsDoNotDependOnTheOrderOfLoading) {
    uint32_t hash = multi_HashName("Vauss");
    Generic(0, OBJ_CLUTTER, "Vauss");
    multi_BuildMatchIds();
    uint32_t plain = static_cast<uint32_t>(MultiGetMatchChecksum(OBJ_CLUTTER, 0));
    EXPECT_EQ(plain, hash + OBJ_CLUTTER);
    // Two machines that loaded the same names in other slots agree on every id.
    Generic(0, OBJ_TYPE_FREE, "");
    Generic(40, OBJ_ROBOT, "Sentry");
    Generic(41, OBJ_POWERUP, "Shield");
    multi_BuildMatchIds();
    // Both ids are noted before the two names change slots. After the rebuild, Sentry in slot 41
    // must have the id it had in slot 40, and Shield the reverse.
    int sentry = MultiGetMatchChecksum(OBJ_ROBOT, 40), shield = MultiGetMatchChecksum(OBJ_POWERUP, 41);
    Generic(40, OBJ_POWERUP, "Shield");
    Generic(41, OBJ_ROBOT, "Sentry");
    multi_BuildMatchIds();
    EXPECT_EQ(MultiGetMatchChecksum(OBJ_ROBOT, 41), sentry);
    EXPECT_EQ(MultiGetMatchChecksum(OBJ_POWERUP, 40), shield);
}

TEST_F(MatchIds, OtherKindsAreFatal) {
    // The hook throws, so the fatal error unwinds into the catch below instead of ending the run.
    // The failure line after the call is reached only if a kind was accepted.
    err_SetFatalHook([](const char *message) { throw std::runtime_error(message); });
    for (int kind : {0, 4, 17, -1}) {
        try {
            MultiGetMatchChecksum(kind, 0);
            ADD_FAILURE() << kind;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("Invalid type/id combo in MultiGetMatchChecksum"),
                      std::string::npos);
        }
    }
}

} // namespace
