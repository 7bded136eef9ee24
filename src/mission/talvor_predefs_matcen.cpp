// The function table's matter-centre and weapon-battery slots, by value code.
#include <new>

#include "gamedata/model/polymodel.h"
#include "mission/talvor_predefs.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"
#include "robots/matcen.h"
#include "robots/weapon.h"

using namespace predef;

namespace {

// Weapon batteries ----------------------------------------------------------------------------------------
bool FlownByPlayer(const Object *obj) {
    // DefinitionOf indexes Players with obj->id on the strength of this bound, so the id test has
    // to stay with the type test.
    return (obj->type == OBJ_PLAYER || obj->type == OBJ_OBSERVER) && obj->id < MAX_PLAYERS;
}
const PolyModel *ModelOf(const Object *obj) {
    // The model number is read only when the polygon flag is set. A null result later counts as a
    // model with no batteries.
    if (!(obj->flags & OF_POLYGON_MODEL)) return nullptr;
    const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    return pm && pm->used ? pm : nullptr;
}
// The definition every object of that kind or ship shares.
BatteryDef *DefinitionOf(const Object *obj, int battery) {
    if (FlownByPlayer(obj)) {
        int ship = Players[obj->id].ship;
        // A ship number outside the table gives null. The codes that need the definition then do
        // nothing, while those answered from the model or the battery's state still work.
        return ship >= 0 && ship < MAX_SHIPS ? &Ships[ship].static_wb[battery] : nullptr;
    }
    if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJ_TYPE_FREE) return nullptr;
    BatteryDef *wb = Object_info[obj->id].static_wb;
    return wb ? &wb[battery] : nullptr;
}
// With bits true, ops 2 and 3 are taken as well: a field of 0x05 becomes 0x07 when 0x02 is set and
// 0x01 when 0x04 is cleared. Combine works in 32 bits, so the cast cuts the result back to the
// field's width.
template <typename T> void ByteOrWord(T &field, uint8_t op, void *value, bool bits) {
    if (op == OP_READ)
        Put<T>(value, field);
    else if (op == OP_WRITE || (bits && op <= OP_CLEAR_BITS))
        field = static_cast<T>(Combine(field, op, Get<T>(value)));
}

// The code decides where the value lives. Codes 3, 5 and 14 are answered from the model, 0 to 2
// from this object's own state (0 also needs the definition), and 4 and 6 to 13 from the shared
// definition. A refused call leaves both value and game data as they were.
void predef_AccessBattery(H3ObjectHandle handle, int battery, uint8_t op, int code, void *value, int sub) {
    Object *obj = object_FromHandle(handle);
    if (!obj || !value || op > OP_CLEAR_BITS) return;
    bool player = FlownByPlayer(obj);
    if (!player && obj->control_type != CT_AI) return;
    const PolyModel *pm = ModelOf(obj);
    // A missing model or battery table counts as zero batteries, so the next check refuses every
    // index. That holds for code 14 too: the battery count can only be read through a valid
    // battery number.
    int count = pm && pm->poly_wb ? pm->num_wbs : 0;
    // Both bounds are needed: the first keeps poly_wb in range, the second the per-object battery
    // arrays.
    if (battery < 0 || battery >= count || battery >= MAX_WBS_PER_OBJ) return;
    BatteryDef *bd = DefinitionOf(obj, battery);
    BatteryState *state = weapon_BatteryState(obj, battery);
    const ModelBattery &mb = pm->poly_wb[battery];
    // Worked out here but applied only further down, because code 5 uses sub as a gun number with
    // limits of its own.
    bool subOk = sub >= 0 && sub < MAX_WB_FIRING_MASKS;
    bool read = op == OP_READ;
    if (code == 14) {
        if (read) Put<uint8_t>(value, static_cast<uint8_t>(count));
        return;
    }
    if (code == 3) {
        // A player gets the constant 8 whatever the model holds; other objects get the model's gun
        // point count. Writes are ignored.
        if (read) Put<uint8_t>(value, player ? 8 : static_cast<uint8_t>(mb.num_gps));
        return;
    }
    if (code == 5) {
        // sub picks an entry of gp_index, so it must lie below both the array's size and the count
        // this battery uses.
        if (!read || sub < 0 || sub >= MAX_BATTERY_GUNS || sub >= mb.num_gps) return;
        Vector3 pos{};
        weapon_GunPointWorld(&pos, nullptr, obj, mb.gp_index[sub]);
        std::memcpy(value, &pos, sizeof pos);
        return;
    }
    // Negative codes also end in this block: they match no branch and return.
    if (code <= 2) {
        if (code == 0) {
            if (!read || !bd) return;
            // With 0x2 set and 0x4 clear the battery runs on its own animation time. Flags of 0x2
            // give state->anim_time, while 0x0 or 0x6 give the whole object's frame. If the
            // battery's own time is wanted but there is no state, value stays untouched.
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
    // From here on a write lands in the definition, so it changes the battery for every object
    // that shares it, not just for the one behind the handle.
    if (!bd) return;
    if (code == 6) {
        // A count above MAX_WB_FIRING_MASKS is dropped, not cut down to the limit.
        if (read)
            Put<uint8_t>(value, bd->num_masks);
        else if (op == OP_WRITE && Get<uint8_t>(value) <= MAX_WB_FIRING_MASKS)
            bd->num_masks = Get<uint8_t>(value);
        return;
    }
    // The remaining codes all index an array by sub. Only the fire masks of code 7 take the set
    // and clear ops; the others stop here.
    if (!subOk || (op >= OP_SET_BITS && code != 7)) return;
    // Code 4 counts gun points, not masks, so it has a second limit on top of subOk: sub must be
    // below both.
    if (code == 4 && sub >= (player ? MAX_WB_GUNPOINTS : mb.num_gps)) return;
    switch (code) {
    case 4:
        return ByteOrWord(bd->gp_weapon_index[sub], op, value, false);
    case 7:
        return ByteOrWord(bd->gp_fire_masks[sub], op, value, true);
    case 8:
        // The widths differ by direction: a read fills four bytes of value, a write takes only
        // two.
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

// Matter centres -----------------------------------------------------------------------------------------
Matcen *MatcenAt(int index) {
    // An entry inside the range can still be null, which is why each caller tests the result.
    return index >= 0 && index < matcen_count && index < MAX_MATCENS ? Matcens[index] : nullptr;
}

// A byte, word or float setting: read through the getter, written through the setter.
template <typename T, typename Getter, typename Setter>
void Setting(uint8_t op, void *value, Getter get, Setter set) {
    // T is the width of the script's value, and the getter's result is cast to it. Ops other than
    // read and write do nothing.
    if (op == OP_READ)
        Put<T>(value, static_cast<T>(get()));
    else if (op == OP_WRITE)
        set(Get<T>(value));
}

void predef_AccessMatcen(int index, uint8_t op, int code, void *value, int sub) {
    Matcen *m = MatcenAt(index);
    // With codes outside 0 to 21 refused here, the default branch below sees only the product
    // codes 18 to 21.
    if (!m || !value || code < 0 || code >= 22 || op > OP_CLEAR_BITS) return;
    // Past this line a code other than 8 can only be a read or a plain write, so the branches
    // below may treat "not read" as a write.
    if (op >= OP_SET_BITS && code != 8) return;
    bool read = op == OP_READ;
    switch (code) {
    case 0:
        // The script passes an unsigned byte and the setter takes a signed one: writing 255 sets
        // -1, and a stored -1 reads back as 255. Code 1 works the same way.
        return Setting<uint8_t>(
            op, value, [m] { return m->PlacementKind(); },
            [m](uint8_t v) { m->SetPlacementKind(static_cast<int8_t>(v)); });
    case 1:
        return Setting<uint8_t>(
            op, value, [m] { return m->ActivationMode(); },
            [m](uint8_t v) { m->SetActivationMode(static_cast<int8_t>(v)); });
    case 2:
        return Setting<int32_t>(
            op, value, [m] { return m->Anchor(); }, [m](int32_t v) { m->SetAnchor(v); });
    case 3: {
        Vector3 p{};
        if (read) {
            m->GetCreationPoint(&p);
            std::memcpy(value, &p, sizeof p);
        } else if (Finite(static_cast<const float *>(value), 3)) {
            std::memcpy(&p, value, sizeof p);
            m->SetCreationPoint(&p);
        }
        return;
    }
    case 4:
        return Setting<int32_t>(
            op, value, [m] { return m->CreationRoom(); }, [m](int32_t v) { m->SetCreationRoom(v); });
    case 5:
        // A read may fill up to H3_MATCEN_NAME bytes, so the caller's buffer must be that large. A
        // write takes value as a zero-terminated string.
        if (read)
            m->CopyNameTo(static_cast<char *>(value), H3_MATCEN_NAME);
        else
            m->AssignName(static_cast<const char *>(value));
        return;
    case 6:
        return Setting<int32_t>(
            op, value, [m] { return m->ProductionLimit(); }, [m](int32_t v) { m->SetProductionLimit(v); });
    case 7:
        // Written out instead of using Setting because a volume that is not finite must be
        // ignored.
        if (read)
            Put<float>(value, m->SoundVolume());
        else if (std::isfinite(Get<float>(value)))
            m->SetSoundVolume(Get<float>(value));
        return;
    case 8: {
        uint32_t now = m->Flags(), v = Get<uint32_t>(value);
        if (read) {
            Put<uint32_t>(value, now);
        } else if (op == OP_WRITE) {
            // ChangeFlags takes a mask and one direction, so replacing the word takes two calls.
            // With flags 0x5 and a new value of 0x6, 0x2 is switched on and 0x1 off, and 0x4 is
            // never passed.
            if (v & ~now) m->ChangeFlags(v & ~now, true);
            if (now & ~v) m->ChangeFlags(now & ~v, false);
        } else {
            m->ChangeFlags(v, op == OP_SET_BITS);
        }
        return;
    }
    case 9:
        return Setting<uint8_t>(
            op, value, [m] { return m->EffectKind(); }, [m](uint8_t v) { m->SetEffectKind(v); });
    case 10:
        return Setting<int32_t>(
            op, value, [m] { return m->AliveLimit(); }, [m](int32_t v) { m->SetAliveLimit(v); });
    case 11:
    case 12: {
        if (read) {
            Put<float>(value, code == 11 ? m->WarmUpTime() : m->CoolDownTime());
        } else if (std::isfinite(Get<float>(value))) {
            if (code == 11)
                m->SetWarmUpTime(Get<float>(value));
            else
                m->SetCoolDownTime(Get<float>(value));
        }
        return;
    }
    case 13:
        return Setting<int16_t>(
            op, value, [m] { return m->EffectTexture(); }, [m](int16_t v) { m->SetEffectTexture(v); });
    case 14:
        if (sub < 0 || sub >= MATCEN_SOUNDS) return;
        return Setting<int32_t>(
            op, value, [m, sub] { return m->Sound(sub); }, [m, sub](int32_t v) { m->SetSound(sub, v); });
    case 15:
        return Setting<uint8_t>(
            op, value, [m] { return m->SpawnPointCount(); }, [m](uint8_t v) { m->SetSpawnPointCount(v); });
    case 16:
        if (sub < 0 || sub >= MAX_MATCEN_SPAWNS) return;
        return Setting<int32_t>(
            op, value, [m, sub] { return m->SpawnPoint(sub); },
            [m, sub](int32_t v) { m->SetSpawnPoint(sub, v); });
    case 17:
        // The matter centre has no way to set its product slot count: a write does nothing.
        if (read) Put<uint8_t>(value, static_cast<uint8_t>(m->ProductSlotCount()));
        return;
    default: {
        if (sub < 0 || sub >= MAX_MATCEN_PRODUCTS) return;
        int id = 0, weight = 0, limit = 0;
        float time = 0;
        if (read) {
            // If the slot can't be read, value keeps what the caller had in it.
            if (!m->GetProduct(sub, &id, &weight, &time, &limit)) return;
            if (code == 20)
                Put<float>(value, time);
            else
                Put<int32_t>(value, code == 18 ? id : code == 19 ? weight : limit);
            return;
        }
        // The same four bytes are taken both as an integer and as a float; the code decides which
        // of the two is used.
        int v = Get<int32_t>(value);
        float f = Get<float>(value);
        // A product id may be -1 or any index below MAX_OBJECT_IDS. Weight and limit are passed on
        // without a range check here.
        if ((code == 20 && !std::isfinite(f)) || (code == 18 && (v < -1 || v >= MAX_OBJECT_IDS))) return;
        // Exactly one of the four pointers is set, so each code hands over a single field of the
        // product slot.
        m->SetProduct(sub, code == 18 ? &v : nullptr, code == 19 ? &v : nullptr, code == 20 ? &f : nullptr,
                      code == 21 ? &v : nullptr);
        return;
    }
    }
}

void predef_MatcenRestart(int index) {
    if (Matcen *m = MatcenAt(index)) m->Restart();
}
void predef_MatcenCopySettings(int dest, int source) {
    Matcen *to = MatcenAt(dest), *from = MatcenAt(source);
    // Copying a matter centre onto itself is left out entirely, so it isn't restarted either.
    if (!to || !from || to == from) return;
    // The assignment below overwrites the name as well. It is saved first and put back afterwards,
    // so the target is still found under its own name.
    char name[MATCEN_NAME_LEN];
    to->CopyNameTo(name, sizeof name);
    try {
        *to = *from;
    } catch (const std::bad_alloc &) {
        // The copy of the alive list could not be made: the matter centre keeps what it got.
    }
    // Name and restart also follow a copy that ran out of memory, so the target never keeps the
    // source's name.
    to->AssignName(name);
    to->Restart();
}
// Names are compared as the matter centre keeps them, at most 31 characters.
int predef_MatcenCreateNamed(const char *name) {
    if (!name) return -1;
    // Running out of memory becomes the same -1 as a null name, so that exception doesn't pass
    // through the function table to the script.
    try {
        return matcen_NewNamed(name);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
int predef_LookupMatcen(const char *name) {
    if (!name) return -1;
    // A longer name is cut just as the stored one is, so a script that created a matter centre
    // with a 40-character name finds it again with the same 40 characters.
    char cut[MATCEN_NAME_LEN];
    std::snprintf(cut, sizeof cut, "%s", name);
    return matcen_FindByName(cut);
}
// Unlike predef_LookupMatcen, this hands the name on uncut.
int predef_LookupMatcenRaw(const char *name) {
    return name ? matcen_FindByName(name) : -1;
}

} // namespace

// Each static_cast makes the compiler check the function against its slot's type. Slot then erases
// that type, so the cast must name the type the slot's caller uses. Entries of other families are
// left alone.
void predef_FillMatcenSlots(void **table) {
    table[SLOT_ACCESS_BATTERY] = Slot(static_cast<fn_AccessBattery>(predef_AccessBattery));
    table[SLOT_ACCESS_MATCEN] = Slot(static_cast<fn_AccessMatcen>(predef_AccessMatcen));
    table[SLOT_MATCEN_RESTART] = Slot(static_cast<fn_Int>(predef_MatcenRestart));
    table[SLOT_MATCEN_COPY] = Slot(static_cast<fn_IntInt>(predef_MatcenCopySettings));
    table[SLOT_MATCEN_CREATE] = Slot(static_cast<fn_NameToInt>(predef_MatcenCreateNamed));
    table[SLOT_LOOKUP_MATCEN] = Slot(static_cast<fn_NameToInt>(predef_LookupMatcen));
    table[SLOT_LOOKUP_MATCEN_RAW] = Slot(static_cast<fn_NameToInt>(predef_LookupMatcenRaw));
}
