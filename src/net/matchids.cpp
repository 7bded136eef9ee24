#include <cstring>

#include "core/errors/error.h"
#include "net/multi.h"
#include "objects/objinfo.h"
#include "robots/weapon.h"

namespace {

uint32_t GenericIds[MULTI_GENERIC_IDS];
uint32_t WeaponIds[MULTI_WEAPON_IDS];

// The first slot holding the id, the slots not yet given an id (0) included.
int FirstHolding(const uint32_t *table, int size, uint32_t id) {
    for (int i = 0; i < size; i++)
        if (table[i] == id) return i;
    return -1;
}

uint32_t HashField(const char *name, size_t size) {
    char copy[64] = {};
    size_t n = strnlen(name, size < sizeof copy ? size : sizeof copy - 1);
    std::memcpy(copy, name, n);
    return multi_HashName(copy);
}

} // namespace

uint16_t ServerObjectMap[MULTI_OBJECT_MAP];
uint16_t LocalObjectMap[MULTI_OBJECT_MAP];

uint32_t multi_HashName(const char *name) {
    // The arithmetic is on bytes, as every peer computes it.
    uint8_t bytes[256] = {};
    size_t n = name ? strnlen(name, sizeof bytes - 4) : 0;
    if (n) std::memcpy(bytes, name, n);
    if (n < 4) {
        for (size_t position = n; position < 4; position++)
            bytes[position] = static_cast<uint8_t>(103 + position);
        n = 4;
    }
    uint32_t hash = 0;
    for (size_t i = 0; i < 4; i++) {
        uint8_t a = 0;
        uint8_t b = i == 0 ? 154 : bytes[i - 1];
        for (size_t j = 0; j < n; j++) {
            uint8_t c = bytes[j];
            uint8_t d = bytes[i % (j + 1)];
            a = static_cast<uint8_t>(a + (static_cast<uint8_t>(d * d * d) ^ static_cast<uint8_t>(b + j) ^
                                          static_cast<uint8_t>(c * c)));
        }
        hash = (hash << 8) | a;
    }
    return hash;
}

void multi_BuildMatchIds() {
    std::memset(GenericIds, 0, sizeof GenericIds);
    std::memset(WeaponIds, 0, sizeof WeaponIds);
    for (int i = 0; i < MULTI_GENERIC_IDS && i < MAX_OBJECT_IDS; i++) {
        const ObjectTypeInfo &info = Object_info[i];
        if (info.type == OBJ_TYPE_FREE) continue;
        uint32_t id = HashField(info.name, sizeof info.name) + static_cast<uint32_t>(info.type);
        while (FirstHolding(GenericIds, MULTI_GENERIC_IDS, id) >= 0)
            id++;
        GenericIds[i] = id;
    }
    for (int i = 0; i < MULTI_WEAPON_IDS && i < MAX_WEAPONS; i++) {
        const WeaponDef &weapon = Weapons[i];
        if (!weapon.used) continue;
        uint32_t id = HashField(weapon.name, sizeof weapon.name);
        while (FirstHolding(WeaponIds, MULTI_WEAPON_IDS, id) >= 0)
            id++;
        WeaponIds[i] = id;
    }
}

int MultiGetMatchChecksum(int kind, int index) {
    switch (kind) {
    case 2:
    case 7:
    case 11:
    case 16:
        return index >= 0 && index < MULTI_GENERIC_IDS ? static_cast<int>(GenericIds[index]) : 0;
    case 5:
        return index >= 0 && index < MULTI_WEAPON_IDS ? static_cast<int>(WeaponIds[index]) : 0;
    case 15:
        return index;
    default:
        err_Fatal("Invalid type/id combo in MultiGetMatchChecksum");
    }
}

int multi_FindGenericById(int id) {
    if (id == 0) return -1;
    return FirstHolding(GenericIds, MULTI_GENERIC_IDS, static_cast<uint32_t>(id));
}

int multi_FindWeaponById(int id) {
    if (id == 0) return -1;
    return FirstHolding(WeaponIds, MULTI_WEAPON_IDS, static_cast<uint32_t>(id));
}
