#include "robots/launch.h"

#include <cstring>

#include "core/trace.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/weapon.h"

namespace {
template <typename T> T Field(const Object *shot, int offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(&shot->ctl) + offset, sizeof value);
    return value;
}
template <typename T> void SetField(Object *shot, int offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t *>(&shot->ctl) + offset, &value, sizeof value);
}
} // namespace

float weapon_DamageScale(const Object *shot) {
    return Field<float>(shot, WC_DAMAGE_SCALE);
}
void weapon_SetDamageScale(Object *shot, float scale) {
    SetField<float>(shot, WC_DAMAGE_SCALE, scale);
}
int weapon_ShotGunPoint(const Object *shot) {
    return Field<int16_t>(shot, WC_GUN_POINT);
}
void weapon_SetShotGunPoint(Object *shot, int gun) {
    SetField<int16_t>(shot, WC_GUN_POINT, static_cast<int16_t>(gun));
}

int weapon_ShootFromGunPoint(Object *obj, int weapon, int gun, bool forwardFromGun, bool aimDirection) {
    trace_Record("weapon_ShootFromGunPoint");
    if (!obj || weapon < 0 || weapon >= MAX_WEAPONS || !Weapons[weapon].used) return -1;
    Vector3 pos = obj->pos, dir = obj->orient.f;
    if (gun >= 0) {
        Vector3 normal;
        if (weapon_GunPointWorld(&pos, &normal, obj, gun)) {
            dir = normal;
            if (forwardFromGun) dir = obj->orient.f;
            if (aimDirection && obj->ai) {
                Vector3 seen = ai_SeenDirection(obj);
                if (seen.x != 0 || seen.y != 0 || seen.z != 0) dir = seen;
            }
        }
    }
    Matrix3 orient;
    mat_FromVectors(&orient, &dir, &obj->orient.u, nullptr);
    int slot = object_New(OBJ_WEAPON, weapon, obj->room, &pos, &orient, obj->handle);
    if (slot < 0) return -1;
    Object &shot = Objects[slot];
    vec_Scale(&shot.phys.velocity, &dir, Weapons[weapon].phys.velocity.z);
    shot.ctl.weapon.parent_type = obj->type;
    weapon_SetDamageScale(&shot, 1.0f);
    weapon_SetShotGunPoint(&shot, gun);
    return slot;
}
