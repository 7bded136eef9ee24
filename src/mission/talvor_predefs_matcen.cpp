// The function table's matter-centre and weapon-battery slots, by value code.
#include "gamedata/model/polymodel.h"
#include "mission/talvor_predefs.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"
#include "robots/weapon.h"

using namespace predef;

namespace {

// Weapon batteries ----------------------------------------------------------------------------------------
bool FlownByPlayer(const Object *obj) {
    return (obj->type == OBJ_PLAYER || obj->type == OBJ_OBSERVER) && obj->id < MAX_PLAYERS;
}
const PolyModel *ModelOf(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return nullptr;
    const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    return pm && pm->used ? pm : nullptr;
}
// The definition every object of that kind or ship shares.
BatteryDef *DefinitionOf(const Object *obj, int battery) {
    if (FlownByPlayer(obj)) {
        int ship = Players[obj->id].ship;
        return ship >= 0 && ship < MAX_SHIPS ? &Ships[ship].static_wb[battery] : nullptr;
    }
    if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJ_TYPE_FREE) return nullptr;
    BatteryDef *wb = Object_info[obj->id].static_wb;
    return wb ? &wb[battery] : nullptr;
}
template <typename T> void ByteOrWord(T &field, uint8_t op, void *value, bool bits) {
    if (op == OP_READ)
        Put<T>(value, field);
    else if (op == OP_WRITE || (bits && op <= OP_CLEAR_BITS))
        field = static_cast<T>(Combine(field, op, Get<T>(value)));
}

void predef_AccessBattery(H3ObjectHandle handle, int battery, uint8_t op, int code, void *value, int sub) {
    Object *obj = object_FromHandle(handle);
    if (!obj || !value || op > OP_CLEAR_BITS) return;
    bool player = FlownByPlayer(obj);
    if (!player && obj->control_type != CT_AI) return;
    const PolyModel *pm = ModelOf(obj);
    int count = pm && pm->poly_wb ? pm->num_wbs : 0;
    if (battery < 0 || battery >= count || battery >= MAX_WBS_PER_OBJ) return;
    BatteryDef *bd = DefinitionOf(obj, battery);
    BatteryState *state = weapon_BatteryState(obj, battery);
    const ModelBattery &mb = pm->poly_wb[battery];
    bool subOk = sub >= 0 && sub < MAX_WB_FIRING_MASKS;
    bool read = op == OP_READ;
    if (code == 14) {
        if (read) Put<uint8_t>(value, static_cast<uint8_t>(count));
        return;
    }
    if (code == 3) {
        if (read) Put<uint8_t>(value, player ? 8 : static_cast<uint8_t>(mb.num_gps));
        return;
    }
    if (code == 5) {
        if (!read || sub < 0 || sub >= MAX_BATTERY_GUNS || sub >= mb.num_gps) return;
        Vector3 pos{};
        weapon_GunPointWorld(&pos, nullptr, obj, mb.gp_index[sub]);
        std::memcpy(value, &pos, sizeof pos);
        return;
    }
    if (code <= 2) {
        if (code == 0) {
            if (!read || !bd) return;
            bool own = (bd->flags & 0x2) && !(bd->flags & 0x4);
            if (own && !state) return;
            Put<float>(value, own ? state->anim_time : obj->rend.pm.anim_frame);
        } else if (state && code == 1) {
            FloatField(state->last_fire_time, op, value);
        } else if (state && code == 2) {
            ByteOrWord(state->flags, op, value, true);
        }
        return;
    }
    if (!bd) return;
    if (code == 6) {
        if (read)
            Put<uint8_t>(value, bd->num_masks);
        else if (op == OP_WRITE && Get<uint8_t>(value) <= MAX_WB_FIRING_MASKS)
            bd->num_masks = Get<uint8_t>(value);
        return;
    }
    if (!subOk || (op >= OP_SET_BITS && code != 7)) return;
    if (code == 4 && sub >= (player ? MAX_WB_GUNPOINTS : mb.num_gps)) return;
    switch (code) {
    case 4:
        return ByteOrWord(bd->gp_weapon_index[sub], op, value, false);
    case 7:
        return ByteOrWord(bd->gp_fire_masks[sub], op, value, true);
    case 8:
        if (read)
            Put<uint32_t>(value, bd->fm_fire_sound_index[sub]);
        else if (op == OP_WRITE)
            bd->fm_fire_sound_index[sub] = Get<uint16_t>(value);
        return;
    case 9:
        return FloatField(bd->gp_fire_wait[sub], op, value);
    case 10:
        return FloatField(bd->anim_time[sub], op, value);
    case 11:
        return FloatField(bd->anim_start_frame[sub], op, value);
    case 12:
        return FloatField(bd->anim_fire_frame[sub], op, value);
    case 13:
        return FloatField(bd->anim_end_frame[sub], op, value);
    default:
        return;
    }
}

} // namespace

// TODO: the matter-centre slots (62-66, 111) come with the matter centres' operations.
void predef_FillMatcenSlots(void **table) {
    table[SLOT_ACCESS_BATTERY] = Slot(static_cast<fn_AccessBattery>(predef_AccessBattery));
}
