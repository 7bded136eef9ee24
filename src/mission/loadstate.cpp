/*
 * Restores a saved game by starting its mission level afresh and laying the saved state over it,
 * section by section, in file order. The name tables come first, because later sections translate
 * stored indices through LoadRemap; rooms precede objects, whose places are checked against them,
 * and objects precede the player, whose record names one. A check that fails throws a Failure, and
 * Guard turns that, or a short read, into the section's result code. loadstate_ReadFile runs a
 * section just when the code so far is 0. Objects are read unlinked and joined to their rooms in
 * one pass at the end, also when their section fails.
 */
#include "mission/loadstate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "audio/music/music.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "frontend/newui/newuiwindow.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "frontend/pilot.h"
#include "core/localization.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/manage.h"
#include "gamedata/vclip.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/tga.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "mission/objscript.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "core/mem/mem.h"
#include "objects/attach.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/objrecords.h"
#include "objects/player.h"
#include "objects/playerrecord.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "objects/weather.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/matcen.h"
#include "robots/weapon.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/objrender.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"
#include "world/trigger.h"

namespace {

enum : int { TXT_GAME_TITLE = 134, TXT_SLOT_UNREADABLE = 333, TXT_RESTORE_FAILED = 335, TXT_RESTORED = 835 };

constexpr int TABLE_NAME_MAX = 63;
constexpr int MISSION_NAME_MAX = 511;
constexpr int OLD_EFFECT_BYTES = 108;
// A place with the top bit set is a terrain cell, numbered by the lower 31 bits: 0x80000005 is
// cell 5. Without the bit it is a room number.
constexpr int32_t CELL_BIT = static_cast<int32_t>(0x80000000u);
constexpr uint8_t ALL_EVENTS = 0x07;
// The highest object type a record may hold.
constexpr int LAST_OBJECT_TYPE = OBJ_PLACEMENT;

// A check that failed: the section's result code.
struct Failure {
    int code;
};
// Guard is what catches this exception, so a helper that may fail has to be called from inside a
// Guard body.
[[noreturn]] void Fail(int code) {
    throw Failure{code};
}

int Left(CFILE *f) {
    return cfile_Length(f) - cfile_Position(f);
}
// Fails with code 2 unless n bytes (n may be huge or negative) are left.
void Need(CFILE *f, int64_t n) {
    // The count is 64 bits wide so that callers can multiply first: 0x40000000 entries of 4 bytes
    // would wrap to 0 in 32 bits and pass.
    if (n < 0 || n > Left(f)) Fail(LOADSTATE_BAD_SIZE);
}
int U8(CFILE *f) {
    // The mask gives 0..255 even when the stored byte has its top bit set.
    return cfile_ReadInt8(f) & 0xFF;
}
float Float(CFILE *f) {
    float v = cfile_ReadFloat32(f);
    // Infinities and NaN are refused at the door, since they would spread through positions and
    // timers.
    if (!std::isfinite(v)) Fail(LOADSTATE_BAD_INDEX);
    return v;
}
Vector3 Vec(CFILE *f) {
    Vector3 v;
    v.x = Float(f);
    v.y = Float(f);
    v.z = Float(f);
    return v;
}
Matrix3 Mat(CFILE *f) {
    Matrix3 m;
    m.r = Vec(f);
    m.u = Vec(f);
    m.f = Vec(f);
    return m;
}
// A zero-terminated text of at most most characters into out (most + 1 bytes); longer fails with 2.
void ZString(CFILE *f, char *out, int most) {
    for (int n = 0;; n++) {
        int c = cfile_ReadInt8(f);
        // Tested before the store, so out is never written past most + 1 bytes. With most at 63, a
        // zero as the 64th byte is accepted and a 65th byte fails.
        if (n > most) Fail(LOADSTATE_BAD_SIZE);
        out[n] = static_cast<char>(c);
        if (c == 0) return;
    }
}
// A short string: a length byte (0..127) and the characters; a heap copy, null for none.
char *ShortString(CFILE *f) {
    // The caller owns the copy and frees it with mem_free.
    int n = U8(f);
    if (n > 127) Fail(LOADSTATE_BAD_SIZE);
    if (n == 0) return nullptr;
    char text[128];
    cfile_ReadBlock(text, n, f);
    text[n] = 0;
    return mem_strdup(text);
}

// A place that exists in the loaded level: a used room or a cell of the grid.
bool PlaceExists(int32_t room) {
    // -1 has the top bit set too, so it must be ruled out before the cell test.
    if (room == -1) return false;
    if (room & CELL_BIT) return (room & 0x7FFFFFFF) < TERRAIN_CELLS;
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}

int16_t Remapped(const int16_t *table, int size, int index) {
    // The table entry may be 0 for a name the present data lacks; an index outside the table fails
    // the section.
    if (index < 0 || index >= size) Fail(LOADSTATE_BAD_INDEX);
    return table[index];
}

// Runs one section: its checks' code, 2 for a short read.
template <class Body> int Guard(Body body) {
    // The body's own return value passes through, so a body can report a code without throwing.
    // Guards may be nested: an inner one returns its code, and its caller decides whether to fail
    // with it.
    try {
        return body();
    } catch (Failure failure) {
        return failure.code;
    } catch (cfile_error *) {
        return LOADSTATE_BAD_SIZE;
    }
}

// Frees what an object owns and frees the slot; for the object whose record could not be read whole.
void DropRecord(int slot) {
    // For an object that was never linked into a room and whose fields may be half filled, so the
    // slot is taken apart here and not handed to object_Remove.
    Object &obj = Objects[slot];
    if (obj.scripts) objscript_Unbind(&obj, true);
    if (obj.ai) ai_DropRoute(&obj);
    object_FreeOwned(&obj);
    // Cleared after the owned memory is given back, so no freed pointer stays in the slot.
    obj.rend = RenderData{};
    obj.type = OBJ_NONE;
    obj.room = -1;
    obj.next_in_room = obj.prev_in_room = -1;
    obj.flags = 0;
}

void RemoveQuietly(int slot) {
    // Events are off during the removal, so scripts are not told of an object that goes just
    // because the restore replaces it.
    talvor_DisableEvents(ALL_EVENTS);
    object_Remove(slot);
    talvor_EnableEvents(ALL_EVENTS);
}

// The size an object of this type takes from where its model comes from.
void SizeFromSource(Object *obj, int model) {
    // The present size stands unless the source offers another, as when an id is out of range.
    float size = obj->size;
    switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        polymodel_PageIn(model, -1, nullptr);
        if (obj->id < MAX_OBJECT_IDS) size = Object_info[obj->id].size;
        break;
    case OBJ_PLAYER: {
        polymodel_PageIn(model, -1, nullptr);
        int ship = obj->id < MAX_PLAYERS ? Players[obj->id].ship : -1;
        if (ship >= 0 && ship < MAX_SHIPS) size = Ships[ship].size;
        break;
    }
    case OBJ_WEAPON:
        polymodel_PageIn(model, -1, nullptr);
        if (obj->id < MAX_WEAPONS) size = Weapons[obj->id].size;
        break;
    case OBJ_DOOR:
        // For a door the paging itself supplies the size, through the pointer.
        polymodel_PageIn(model, OBJ_DOOR, &size);
        break;
    case OBJ_ROOM:
        polymodel_PageIn(model, -1, nullptr);
        if (obj->id <= highest_room && obj->id < MAX_ROOMS && Rooms[obj->id].used) {
            const Room &r = Rooms[obj->id];
            Vector3 half{(r.box_max.x - r.box_min.x) / 2, (r.box_max.y - r.box_min.y) / 2,
                         (r.box_max.z - r.box_min.z) / 2};
            // Half the diagonal of the room's box: a box of 6 by 8 by 0 has halves 3, 4 and 0 and
            // gives 5.
            size = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
        }
        break;
    default:
        polymodel_PageIn(model, -1, nullptr);
    }
    obj->size = size;
}

// Low byte first. The top byte is shifted as unsigned, so a set sign bit does not overflow the
// shift.
int32_t Get32(const uint8_t *b, int at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put32(uint8_t *b, int at, int32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int16_t Get16(const uint8_t *b, int at) {
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}
void Put16(uint8_t *b, int at, int16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
// A stored texture index through the table: negative stays -1.
int16_t RemapTexture(const LoadRemap *remap, int index) {
    return index < 0 ? -1 : Remapped(remap->textures, MAX_TEXTURES, index);
}

// Reads the record of one used slot; the type is read already.
void ReadObject(CFILE *f, int slot, int type, int version, const LoadRemap *remap, Matrix3 *orient) {
    // The caller has dealt with OBJ_NONE, so a record reaching this point must name a real type.
    if (type > LAST_OBJECT_TYPE || type == 0) Fail(LOADSTATE_BAD_INDEX);
    Object *obj = &Objects[slot];
    int lighting = U8(f);
    if (lighting > LT_LIGHTMAPS) Fail(LOADSTATE_BAD_INDEX);
    // What still sits in the slot is a lightmapped object that loadstate_GetObjects left there. It
    // is kept only if the record is lightmapped as well.
    if (obj->type != OBJ_NONE && lighting != LT_LIGHTMAPS) RemoveQuietly(slot);
    bool kept = obj->type != OBJ_NONE;

    // Light, handle and place go into locals first, so these checks are done before the slot is
    // overwritten.
    LightInfo light{};
    bool hasLight = U8(f) != 0;
    if (hasLight) {
        uint8_t bytes[LIGHT_RECORD_BYTES];
        cfile_ReadBlock(bytes, LIGHT_RECORD_BYTES, f);
        if (!object_ReadLight(&light, bytes)) Fail(LOADSTATE_BAD_INDEX);
    }
    ObjectHandle handle = cfile_ReadInt32(f);
    // The handle carries its slot in the masked bits: the record for slot 12 must have 12 there,
    // or lookups by handle would lead to another object.
    if ((handle & OBJECT_HANDLE_SLOT_MASK) != slot || handle == OBJECT_HANDLE_NONE) Fail(LOADSTATE_BAD_INDEX);
    int dormantType = U8(f);
    int32_t room = cfile_ReadInt32(f);
    if (!PlaceExists(room)) Fail(LOADSTATE_BAD_INDEX);
    Vector3 pos = Vec(f);
    Vector3 lastPos = Vec(f);
    // Also kept in the array, because RelinkObjects turns the object again once it is in its room.
    orient[slot] = Mat(f);
    // No failing step stands between this allocation and its hand-over to obj->name, so the copy
    // is not lost.
    char *name = ShortString(f);

    if (kept) {
        // A door keeps its slot and its scripts; what its record holds comes from the file.
        mem_free(obj->effect);
        obj->effect = nullptr;
        if (obj->ai) ai_DropRoute(obj);
        mem_free(obj->ai);
        obj->ai = nullptr;
        mem_free(obj->battery_state);
        obj->battery_state = nullptr;
        mem_free(obj->attach_children);
        obj->attach_children = nullptr;
        // The turret arrays are looked at only when the flag says the model part of rend is in
        // use. The pointers are cleared at once, so dropping the record later cannot free them
        // twice.
        if (obj->flags & OF_POLYGON_MODEL) {
            mem_free(obj->rend.pm.turret_prev);
            mem_free(obj->rend.pm.turret_target);
            obj->rend.pm.turret_prev = obj->rend.pm.turret_target = nullptr;
        }
    } else {
        *obj = Object{};
    }
    mem_free(obj->name);
    obj->name = name;
    obj->lighting_type = static_cast<uint8_t>(lighting);
    if (hasLight) {
        // A kept object's light block is reused; a new one is made only if there is none.
        if (!obj->light) obj->light = static_cast<LightInfo *>(mem_malloc(sizeof(LightInfo)));
        *obj->light = light;
    }
    obj->type = static_cast<uint8_t>(type);
    obj->handle = handle;
    obj->saved_type = static_cast<uint8_t>(dormantType);
    // The object counts as unlinked until its whole record has been read; the real place is stored
    // in the last line.
    obj->room = -1;
    obj->pos = pos;
    obj->last_pos = lastPos;
    obj->orient = orient[slot];

    int id = static_cast<uint16_t>(cfile_ReadInt16(f));
    // A dormant object is judged by the type it had, so the id of a dormant robot still goes
    // through the generic table.
    int effective = type == OBJ_DORMANT ? dormantType : type;
    switch (effective) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        // Stored ids are those of the saving game, and the tables turn them into present ones.
        // Player and room ids below are plain slots and are only range-checked.
        id = Remapped(remap->generic, MAX_OBJECT_IDS, id);
        break;
    case OBJ_WEAPON:
        id = Remapped(remap->weapons, MAX_WEAPONS, id);
        break;
    case OBJ_DOOR:
        id = Remapped(remap->doors, MAX_DOORS, id);
        break;
    case OBJ_PLAYER:
    case OBJ_OBSERVER:
        if (id >= MAX_PLAYERS) Fail(LOADSTATE_BAD_INDEX);
        break;
    case OBJ_ROOM:
        if (id > highest_room || id >= MAX_ROOMS || !Rooms[id].used) Fail(LOADSTATE_BAD_INDEX);
        break;
    default:
        break;
    }
    obj->id = static_cast<uint16_t>(id);
    obj->flags = static_cast<uint32_t>(cfile_ReadInt32(f)) | OF_SERVER_OBJECT;
    obj->control_type = static_cast<uint8_t>(U8(f));
    obj->movement_type = static_cast<uint8_t>(U8(f));
    obj->render_type = static_cast<uint8_t>(U8(f));
    // A kind the object renderer does not draw ends the game at the first frame that shows the object; only
    // a room object stands for its room.
    if (!render_TypeDrawn(obj->render_type) && !(effective == OBJ_ROOM && obj->render_type == RT_ROOM))
        Fail(LOADSTATE_BAD_INDEX);
    obj->last_drawn_frame = cfile_ReadInt16(f);
    obj->size = Float(f);
    obj->shields = Float(f);
    for (uint8_t &b : obj->carried_bytes)
        b = static_cast<uint8_t>(U8(f));
    obj->creation_time = Float(f);
    obj->life_left = Float(f);
    obj->lifetime = Float(f);
    obj->parent_handle = cfile_ReadInt32(f);
    obj->attach_root = cfile_ReadInt32(f);
    obj->attach_parent = cfile_ReadInt32(f);

    int points = cfile_ReadInt32(f);
    // Checked before the allocation, so a damaged count cannot ask for more memory than the file
    // could fill.
    Need(f, int64_t(points) * 4);
    // Version 1 stores the list whenever there are points; from version 2 on a further number says
    // whether it follows. That number has used up 4 bytes, hence the second check.
    if (points && (version < 2 || cfile_ReadInt32(f) != 0)) {
        Need(f, int64_t(points) * 4);
        obj->attach_children =
            static_cast<int32_t *>(mem_malloc(sizeof(int32_t) * static_cast<size_t>(points)));
        for (int i = 0; i < points; i++)
            obj->attach_children[i] = cfile_ReadInt32(f);
    }
    obj->attach_type = static_cast<uint8_t>(U8(f));
    if (obj->attach_type > AT_POINT) Fail(LOADSTATE_BAD_INDEX);
    int16_t point = cfile_ReadInt16(f);
    int32_t bits = cfile_ReadInt32(f);
    // The file holds both a point and a distance, and the attach type decides which one counts.
    // The distance was read as raw bits, so its finiteness is tested here and not by Float.
    if (obj->attach_type == AT_POINT) {
        obj->attach_point = point;
    } else {
        std::memcpy(&obj->attach_dist, &bits, 4);
        if (!std::isfinite(obj->attach_dist)) Fail(LOADSTATE_BAD_INDEX);
    }
    obj->box_min = Vec(f);
    obj->box_max = Vec(f);
    obj->impact_size = Float(f);
    obj->impact_time = Float(f);
    obj->impact_player_damage = Float(f);
    obj->impact_generic_damage = Float(f);
    obj->impact_force = Float(f);
    mem_free(obj->custom_script);
    obj->custom_script = ShortString(f);
    mem_free(obj->custom_module);
    obj->custom_module = ShortString(f);
    obj->saved_word = cfile_ReadInt16(f);

    // One buffer serves the movement, control and render blocks, so neither of the other two sizes
    // may exceed this one.
    uint8_t block[OBJ_MOVEMENT_BYTES];
    if (cfile_ReadInt16(f) != OBJ_MOVEMENT_BYTES) Fail(LOADSTATE_BAD_SIZE);
    cfile_ReadBlock(block, OBJ_MOVEMENT_BYTES, f);
    if (!object_ReadMovement(obj, block)) Fail(LOADSTATE_BAD_INDEX);
    if (cfile_ReadInt16(f) != OBJ_CONTROL_BYTES) Fail(LOADSTATE_BAD_SIZE);
    cfile_ReadBlock(block, OBJ_CONTROL_BYTES, f);
    if (type == OBJ_FIREBALL) {
        // The bitmap index at byte 4 is translated inside the raw block, so object_ReadControl
        // already sees the present one.
        int bitmap = Get32(block, 4);
        Put32(block, 4, bitmap < 0 ? -1 : Remapped(remap->bitmaps, MAX_BITMAPS, bitmap));
    }
    if (!object_ReadControl(obj, block)) Fail(LOADSTATE_BAD_INDEX);

    int code = loadstate_GetObjAiBlock(f, obj);
    // The inner section returned a code instead of throwing; it is raised again to end this record
    // too.
    if (code) Fail(code);

    if (cfile_ReadInt16(f) != OBJ_RENDER_BYTES) Fail(LOADSTATE_BAD_SIZE);
    cfile_ReadBlock(block, OBJ_RENDER_BYTES, f);
    // Replaces the size read further up, and SizeFromSource may replace it once more.
    obj->size = Float(f);
    int model = -1;
    if (obj->render_type == RT_POLYOBJ && (obj->flags & OF_POLYGON_MODEL)) {
        int stored = Get16(block, 0);
        if (stored >= 0) {
            model = Remapped(remap->models, MAX_POLY_MODELS, stored);
            if (!polymodel_Get(model)) Fail(LOADSTATE_BAD_INDEX);
            // A model with a new index, say 12 then and 15 now, or one not in memory is paged in
            // and gives its object the size of its source. Otherwise the saved size stands.
            if (model != stored || (PolyModels[model].flags & PMF_NOT_RESIDENT)) SizeFromSource(obj, model);
        }
        Put16(block, 0, static_cast<int16_t>(model));
        int dying = Get16(block, 2);
        // A second model index, translated like the first; this one is paged in just for a player
        // and when its index moved.
        if (dying >= 0) {
            int mapped = Remapped(remap->models, MAX_POLY_MODELS, dying);
            if (mapped != dying && type == OBJ_PLAYER) polymodel_PageIn(mapped, -1, nullptr);
            Put16(block, 2, static_cast<int16_t>(mapped));
        }
        Put32(block, 80, RemapTexture(remap, Get32(block, 80)));
        // The turret count is taken from the loaded model, not from the file, so that it agrees
        // with the model in use.
        block[60] = static_cast<uint8_t>(model >= 0 ? object_ModelTurretCount(model) : 0);
    } else if (obj->render_type == RT_SHARD) {
        Put16(block, 72, RemapTexture(remap, Get16(block, 72)));
    }
    if (!object_ReadRender(obj, block)) Fail(LOADSTATE_BAD_INDEX);
    // A shot drawn from an animated clip needs the clip's frames.
    if (obj->render_type == RT_WEAPON && !(obj->flags & OF_POLYGON_MODEL) && obj->id < MAX_WEAPONS &&
        (Weapons[obj->id].flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP)) == WF_IMAGE_VCLIP)
        vclip_LoadFrames(Weapons[obj->id].fire_image_handle);
    // The animation state follows for each object of this render type, with or without a model;
    // skipping it would shift all later reads.
    if (obj->render_type == RT_POLYOBJ) {
        uint8_t anim[ANIM_STATE_BYTES];
        cfile_ReadBlock(anim, ANIM_STATE_BYTES, f);
        object_SetAnimState(slot, anim);
    }
    // The attach list has one entry per attach point of the model. The model is known only after
    // the render block, which is why the count is checked this late.
    if (points) {
        const PolyModel *pm = model >= 0 ? polymodel_Get(model) : nullptr;
        if (!pm || pm->attach_point_count != points) Fail(LOADSTATE_BAD_SIZE);
    }

    // The most batteries the record may have: a fixed number for a player, the model's own for
    // others. Without a model it stays 0, so stored batteries then fail.
    int most = 0;
    if (type == OBJ_PLAYER)
        most = PLAYER_BATTERIES;
    else if (const PolyModel *pm = model >= 0 ? polymodel_Get(model) : nullptr)
        most = pm->num_wbs;
    code = loadstate_GetObjBatteries(f, obj, most);
    if (code) Fail(code);
    code = loadstate_GetObjExtraBlock(f, obj);
    if (code) Fail(code);

    // Scripts are bound once the fields are filled in; a kept object still has its own.
    if (!kept) objscript_Bind(obj, false);
    obj->flags &= ~OF_IN_BIG_LIST;
    // Stored but not linked yet: RelinkObjects takes the place from here.
    obj->room = room;
}

// Links every object into its stored room and turns it as stored; the room and cell lists and the free
// list are rebuilt from the table.
void RelinkObjects(int highest, const Matrix3 *orient) {
    // List heads, links and the big list are emptied first, since they may still point at objects
    // that are gone or have moved.
    for (int r = 0; r < MAX_ROOMS; r++) {
        Rooms[r].first_object = -1;
    }
    for (TerrainCell &cell : TerrainCells)
        cell.objects = -1;
    object_ClearBigList();
    for (Object &obj : Objects) {
        obj.next_in_room = obj.prev_in_room = -1;
        obj.flags &= ~OF_IN_BIG_LIST;
    }
    ObjectHighest = highest;
    for (int i = 0; i <= highest; i++) {
        Object &obj = Objects[i];
        if (obj.type == OBJ_NONE) continue;
        int room = obj.room;
        // Set back to -1 so that the object enters object_LinkToRoom as one that is in no room.
        obj.room = -1;
        object_LinkToRoom(i, room);
        object_SetMatrix(&obj, &orient[i]);
        object_UpdateBounds(&obj);
    }
    // Comes last, because it depends on which slots ended up in use.
    object_RebuildFreeList();
    object_RebuildHistory();
}

bool ValidEffectPlace(int32_t room) {
    if (room == -1) return false;
    // Cell numbers up to 65535 pass here, whereas PlaceExists stops at TERRAIN_CELLS.
    if (room & CELL_BIT) return (room & 0x7FFFFFFF) <= 65535;
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}

} // namespace

// Sections ---------------------------------------------------------------------------------------------

int loadstate_GetNameTables(CFILE *f, LoadRemap *remap) {
    // Builds the tables from saved index to present index. The file lists names in their old
    // order, so if the sixth texture name is now found at 9, textures[5] becomes 9.
    return Guard([&] {
        struct Table {
            int16_t *map;
            int size;
            int (*lookup)(const char *);
        };
        const Table tables[] = {
            {remap->generic, MAX_OBJECT_IDS, objinfo_IndexByName},
            {remap->models, MAX_POLY_MODELS, polymodel_LookupByName},
            {remap->doors, MAX_DOORS, door_LookupByName},
            {remap->ships, MAX_SHIPS, ship_IndexByName},
            {remap->weapons, MAX_WEAPONS, weapon_IndexOfName},
            {remap->textures, MAX_TEXTURES, gametexture_LookupByName},
        };
        // The file has no labels between the tables, so this order is part of the format.
        for (const Table &t : tables) {
            std::memset(t.map, 0, sizeof(int16_t) * static_cast<size_t>(t.size));
            int n = cfile_ReadInt16(f);
            if (n < 0 || n > t.size) Fail(LOADSTATE_BAD_SIZE);
            // A name takes at least its zero byte, so n names need n bytes or more.
            Need(f, n);
            for (int i = 0; i < n; i++) {
                char name[TABLE_NAME_MAX + 1];
                ZString(f, name, TABLE_NAME_MAX);
                int found = name[0] ? t.lookup(name) : -1;
                // An empty or unknown name maps to entry 0, so missing data does not fail the
                // restore.
                t.map[i] = static_cast<int16_t>(found < 0 ? 0 : found);
            }
        }
        std::memset(remap->bitmaps, 0, sizeof remap->bitmaps);
        // Bitmaps come as pairs of index and name, ended by index -1. The end mark has a name as
        // well, which is why the name is read before the test.
        for (;;) {
            int old = cfile_ReadInt16(f);
            char name[TABLE_NAME_MAX + 1];
            ZString(f, name, TABLE_NAME_MAX);
            if (old == -1) break;
            // The name has been consumed already, so an index out of range can be passed over
            // without losing the place.
            if (old < 0 || old >= MAX_BITMAPS) continue;
            BitmapHandle found = bitmap_FindByName(name);
            remap->bitmaps[old] = static_cast<int16_t>(found > 0 ? found : 0);
        }
        return 0;
    });
}

int loadstate_RestartMissionLevel(const char *mission, int level) {
    trace_Record("loadstate_RestartMissionLevel");
    // With no level running there is nothing to clean up but the bound scripts.
    if (LevelRunning)
        Game.cleanUpLevel();
    else
        objscript_UnbindAll();
    // Each return below has to call talvor_EndRestore to match this.
    talvor_BeginRestore();
    // The name comes from the file, so it must be a bare name before it is used to find a mission.
    if (!mission_IsBareName(mission) || !mission_ParseMsn(mission)) {
        talvor_EndRestore();
        return LOADSTATE_NO_MISSION;
    }
    Game.setLevel(level);
    if (!Current_mission.level) {
        talvor_EndRestore();
        return LOADSTATE_NO_LEVEL;
    }
    // The restored player is slot 0. The ship chosen here serves the level load; the player's
    // record replaces it later.
    LocalPlayer = 0;
    int ship = ship_IndexByName("Zivo-VU");
    if (ship >= 0) Players[0].ship = ship;
    player_ResetState(0);
    Game.resetSmallViews(true);
    if (!Game.loadLevel()) {
        talvor_EndRestore();
        return LOADSTATE_NO_LEVEL;
    }
    talvor_EndRestore();
    manage_ReadAddonPages();
    return 0;
}

int loadstate_GetRooms(CFILE *f, const LoadRemap *remap) {
    return Guard([&] {
        // The save holds changes to the level, not the level itself, so the room count, the used
        // rooms and the door rooms must agree with what was loaded.
        if (cfile_ReadInt16(f) != highest_room) Fail(LOADSTATE_LEVEL_CHANGED);
        int n = cfile_ReadInt16(f);
        if (n < 0 || n > AUTOMAP_ROOMS) Fail(LOADSTATE_BAD_SIZE);
        cfile_ReadBlock(AutomapRooms, n, f);
        for (int r = 0; r <= highest_room; r++) {
            Room &room = Rooms[r];
            bool used = U8(f) != 0;
            if (used != (room.used != 0)) Fail(LOADSTATE_LEVEL_CHANGED);
            if (!used) continue;
            uint32_t flags = static_cast<uint32_t>(cfile_ReadInt32(f));
            // The door flag decides whether a doorway block follows, so it has to match the loaded
            // room.
            if ((flags & ROOMF_DOOR) != (room.flags & ROOMF_DOOR)) Fail(LOADSTATE_LEVEL_CHANGED);
            room.flags = flags;
            room.pulse_time = static_cast<uint8_t>(U8(f));
            room.pulse_offset = static_cast<uint8_t>(U8(f));
            room.wind = Vec(f);
            room.last_render_time = Float(f);
            room.fog_depth = Float(f);
            room.fog_r = Float(f);
            room.fog_g = Float(f);
            room.fog_b = Float(f);
            room.damage = Float(f);
            int changed = cfile_ReadInt16(f);
            if (changed < 0 || changed > room.face_count) Fail(LOADSTATE_BAD_SIZE);
            // Only retextured faces are stored, as a 2-byte face and a 2-byte texture; three faces
            // take 12 bytes.
            Need(f, int64_t(changed) * 4);
            for (int i = 0; i < changed; i++) {
                int face = cfile_ReadInt16(f);
                int texture = cfile_ReadInt16(f);
                if (face < 0 || face >= room.face_count) Fail(LOADSTATE_BAD_INDEX);
                room.faces[face].texture = Remapped(remap->textures, MAX_TEXTURES, texture);
                room.faces[face].flags |= FACEF_TEXTURE_CHANGED;
            }
            // No portal count is stored; the loaded room's count says how many numbers to read.
            for (int p = 0; p < room.portal_count; p++)
                room.portals[p].flags = static_cast<uint32_t>(cfile_ReadInt32(f));
            if (!(flags & ROOMF_DOOR)) continue;
            // Declarators are evaluated from left to right, so the reads happen in file order.
            int state = U8(f), dflags = U8(f), keys = U8(f);
            float position = Float(f), target = Float(f);
            int32_t sound = cfile_ReadInt32(f);
            int32_t moving = cfile_ReadInt32(f);
            int32_t door = cfile_ReadInt32(f);
            // A moving slot of -1 means the door is not among the moving ones.
            if (state > DOORWAY_OPENING_AUTO || moving < -1 || moving >= MAX_MOVING_DOORS)
                Fail(LOADSTATE_BAD_INDEX);
            door = Remapped(remap->doors, MAX_DOORS, door);
            // The loaded level's doorway is reused where there is one, otherwise one is made from
            // the translated door type.
            Doorway *d = room.doorway ? room.doorway : doorway_Create(r, door);
            if (!d) Fail(LOADSTATE_BAD_INDEX);
            d->state = static_cast<uint8_t>(state);
            d->flags = static_cast<uint8_t>(dflags);
            d->keys = static_cast<uint8_t>(keys);
            d->position = position;
            d->target = target;
            d->sound = sound;
            d->moving_slot = static_cast<int8_t>(moving);
            d->door = door;
        }
        return 0;
    });
}

int loadstate_GetTriggers(CFILE *f) {
    return Guard([&] {
        // Triggers are matched by position alone, so the count must equal the loaded level's.
        if (cfile_ReadInt16(f) != trigger_count) Fail(LOADSTATE_LEVEL_CHANGED);
        for (int t = 0; t < trigger_count; t++) {
            Triggers[t].flags = cfile_ReadInt16(f);
            Triggers[t].activators = cfile_ReadInt16(f);
        }
        return 0;
    });
}

int loadstate_GetObjAiBlock(CFILE *f, Object *obj) {
    return Guard([&] {
        // The route is given up while the record still exists; the record is freed after it.
        if (obj->ai) ai_DropRoute(obj);
        mem_free(obj->ai);
        obj->ai = nullptr;
        if (U8(f) == 0) return 0;
        if (cfile_ReadInt16(f) != AI_RECORD_BYTES) Fail(LOADSTATE_BAD_SIZE);
        uint8_t record[AI_RECORD_BYTES];
        cfile_ReadBlock(record, AI_RECORD_BYTES, f);
        obj->ai = static_cast<AiRecord *>(mem_malloc(sizeof(AiRecord)));
        // mem_malloc gives raw memory, so the record is constructed in place. It goes back through
        // mem_free, without a destructor call.
        new (obj->ai) AiRecord();
        if (!ai_ReadRecord(obj->ai, record)) Fail(LOADSTATE_BAD_INDEX);
        return 0;
    });
}

int loadstate_GetObjBatteries(CFILE *f, Object *obj, int most) {
    return Guard([&] {
        mem_free(obj->battery_state);
        obj->battery_state = nullptr;
        int n = U8(f);
        if (n == 0) return 0;
        // Two limits: what this object may have, as the caller worked out, and the size of a
        // player's full set.
        if (n > most || n > PLAYER_BATTERIES) Fail(LOADSTATE_BAD_SIZE);
        Need(f, int64_t(n) * BATTERY_STATE_BYTES);
        obj->battery_state = static_cast<uint8_t *>(mem_malloc(n * BATTERY_STATE_BYTES));
        for (int b = 0; b < n; b++) {
            uint8_t bytes[BATTERY_STATE_BYTES];
            cfile_ReadBlock(bytes, BATTERY_STATE_BYTES, f);
            BatteryState state;
            weapon_ReadBatteryState(bytes, &state);
            // Copied as bytes, because the array need not be aligned for BatteryState. The
            // structure must fit in BATTERY_STATE_BYTES.
            std::memcpy(obj->battery_state + b * BATTERY_STATE_BYTES, &state, sizeof state);
        }
        return 0;
    });
}

int loadstate_GetObjExtraBlock(CFILE *f, Object *obj) {
    return Guard([&] {
        mem_free(obj->effect);
        obj->effect = nullptr;
        // A zero byte means that nothing follows, and the object is left without effect data.
        if (U8(f) == 0) return 0;
        if (cfile_ReadInt16(f) != EFFECT_INFO_BYTES) Fail(LOADSTATE_BAD_SIZE);
        uint8_t block[EFFECT_INFO_BYTES];
        cfile_ReadBlock(block, EFFECT_INFO_BYTES, f);
        object_AllocEffectInfo(obj);
        if (!obj->effect || !object_ReadEffect(obj->effect, block)) Fail(LOADSTATE_BAD_INDEX);
        return 0;
    });
}

int loadstate_GetObjects(CFILE *f, int version, const LoadRemap *remap) {
    std::unique_ptr<Matrix3[]> orient(new Matrix3[MAX_OBJECTS]());
    // Starts with the present orientations, so an object the read never reaches is not turned by
    // RelinkObjects.
    for (int i = 0; i < MAX_OBJECTS; i++)
        orient[i] = Objects[i].orient;
    talvor_BeginRestore();
    object_ClearBigList();
    // The slot whose record is being read, -1 at other times; the failure branch needs it to find
    // a half-read object.
    int current = -1;
    int highest = -1;
    int code = Guard([&] {
        // The count is the player's own; the player's record brings it back.
        int markers = cfile_ReadInt32(f);
        if (markers < 0 || markers > MAX_MARKER_MESSAGES) Fail(LOADSTATE_BAD_SIZE);
        int n = cfile_ReadInt16(f);
        if (n < 0 || n > MAX_MARKER_MESSAGES) Fail(LOADSTATE_BAD_SIZE);
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        for (int m = 0; m < n; m++) {
            int len = cfile_ReadInt16(f);
            if (len < 0 || len > MARKER_MESSAGE_LENGTH) Fail(LOADSTATE_BAD_SIZE);
            cfile_ReadBlock(MarkerMessages[m], len, f);
            // A message of full length fills the row, so its last byte is made the terminator.
            MarkerMessages[m][MARKER_MESSAGE_LENGTH - 1] = 0;
        }
        highest = cfile_ReadInt16(f);
        if (highest < -1 || highest >= MAX_OBJECTS) Fail(LOADSTATE_BAD_SIZE);

        n = cfile_ReadInt32(f);
        int count = cfile_ReadInt32(f);
        // The file holds n handles, of which the first count are in use.
        if (n < 0 || n > SAVEGAME_PLACEMENTS || count < 0 || count > n) Fail(LOADSTATE_BAD_SIZE);
        Need(f, int64_t(n) * 4);
        int32_t placements[SAVEGAME_PLACEMENTS];
        for (int i = 0; i < n; i++)
            placements[i] = cfile_ReadInt32(f);
        if (!attach_SetPlacements(count, placements)) Fail(LOADSTATE_BAD_INDEX);

        if (!airoute_ReadPool(f) || !airoute_ReadRoomRoute(f)) Fail(LOADSTATE_BAD_SIZE);

        talvor_DisableEvents(ALL_EVENTS);
        // The new level's objects make room for the saved ones. Lightmapped objects are only taken
        // out of their rooms and wait in their slots for their record.
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &obj = Objects[i];
            if (obj.type == OBJ_NONE) continue;
            if (obj.lighting_type == LT_LIGHTMAPS)
                object_UnlinkFromRoom(i);
            else
                object_Remove(i);
        }
        talvor_EnableEvents(ALL_EVENTS);

        for (int i = 0; i <= highest; i++) {
            current = i;
            // A number stored ahead of each slot; it is read to keep the position and not used.
            cfile_ReadInt32(f);
            int type = U8(f);
            if (type == OBJ_NONE) {
                // The save has this slot empty, so a lightmapped object still waiting in it goes.
                if (Objects[i].type != OBJ_NONE) RemoveQuietly(i);
                continue;
            }
            ReadObject(f, i, type, version, remap, orient.get());
        }
        current = -1;
        return 0;
    });
    if (code) {
        // If slot 10 breaks off, 10 is dropped, 11 and up are removed, and 0 to 9 stay. A failure
        // before the first slot leaves current at -1, and objects still in their rooms survive.
        if (current >= 0) {
            // The record read in part goes, and so do the slots after it: what stays is whole.
            DropRecord(current);
            for (int i = current + 1; i < MAX_OBJECTS; i++)
                if (Objects[i].type != OBJ_NONE) RemoveQuietly(i);
        }
        // The file's value no longer holds, so the highest slot is found again among the
        // survivors.
        highest = -1;
        for (int i = 0; i < MAX_OBJECTS; i++) {
            if (Objects[i].type == OBJ_NONE) continue;
            // A kept object taken out of its room and not reached by the read.
            if (Objects[i].room == -1) {
                RemoveQuietly(i);
                continue;
            }
            highest = i;
        }
    } else {
        // Slots above the saved range have no record, so what the fresh level put there is
        // removed.
        for (int i = highest + 1; i < MAX_OBJECTS; i++)
            if (Objects[i].type != OBJ_NONE) RemoveQuietly(i);
    }
    // Needed after a failure too, because lightmapped objects may have left their rooms and the
    // big list was cleared.
    RelinkObjects(highest, orient.get());
    talvor_EndRestore();
    return code;
}

int loadstate_GetPlayer(CFILE *f) {
    return Guard([&] {
        PlayerRecord &p = Players[0];
        p.inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
        p.countermeasures->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
        if (cfile_ReadInt16(f) != PLAYER_RECORD_BYTES) Fail(LOADSTATE_BAD_SIZE);
        uint8_t record[PLAYER_RECORD_BYTES];
        cfile_ReadBlock(record, PLAYER_RECORD_BYTES, f);
        if (!player_ReadRecord(&p, record)) Fail(LOADSTATE_BAD_INDEX);
        p.guided_weapon = nullptr;
        p.remote_weapon = nullptr;
        // The handle is in the file only when the record says so; reading it regardless would
        // shift the inventories. It resolves because the objects are loaded already.
        if (player_RecordHasGuided(record)) p.guided_weapon = object_FromHandle(cfile_ReadInt32(f));
        if (p.inventory->Read(f) < 0 || p.countermeasures->Read(f) < 0) Fail(LOADSTATE_BAD_SIZE);
        // The restored record names the ship; a record naming none, or naming another kind of object,
        // is refused.
        Object *ship = p.object_index >= 0 ? &Objects[p.object_index] : nullptr;
        // Both pointers set below rely on this check, so it comes before them.
        if (!ship || (ship->type != OBJ_PLAYER && ship->type != OBJ_OBSERVER && ship->type != OBJ_GHOST))
            Fail(LOADSTATE_BAD_INDEX);
        PlayerObject = ViewerObject = ship;
        cockpit_Free();
        hud_FreeBitmaps();
        // The HUD's images first: loading them forgets the gauge images, which the cockpit then gives.
        hud_LoadBitmaps();
        cockpit_Load(p.ship < 0 ? 0 : p.ship);
        return 0;
    });
}

int loadstate_GetMatcens(CFILE *f) {
    return Guard([&] {
        int n = cfile_ReadInt32(f);
        // Fewer than the level has are accepted; the remaining ones keep their fresh state.
        if (n < 0 || n > matcen_count) Fail(LOADSTATE_BAD_SIZE);
        for (int i = 0; i < n; i++)
            if (!Matcens[i] || !Matcens[i]->Read(f, Left(f), nullptr, 0)) {
                // No matter centre is left half read.
                matcen_DeleteTable();
                Fail(LOADSTATE_BAD_SIZE);
            }
        return 0;
    });
}

// Rearranges an effect from the 108-byte layout into the present record. Bytes that no row covers
// stay zero.
void loadstate_ConvertOldEffect(const uint8_t in[OLD_EFFECT_BYTES], uint8_t out[VIS_EFFECT_RECORD_BYTES]) {
    struct Move {
        int from, width, to;
    };
    // Each row is a source offset, a width and a target offset: {4, 12, 0} carries bytes 4 to 15
    // to 0 to 11.
    static const Move moves[] = {{0, 1, 100}, {1, 1, 101}, {4, 12, 0},  {16, 40, 24}, {56, 2, 72},
                                 {60, 4, 64}, {64, 1, 99}, {66, 2, 68}, {68, 2, 70},  {72, 4, 80},
                                 {76, 4, 84}, {80, 2, 88}, {82, 2, 90}, {84, 2, 92},  {86, 1, 94},
                                 {87, 1, 95}, {88, 2, 96}, {90, 1, 98}, {92, 12, 12}};
    std::memset(out, 0, VIS_EFFECT_RECORD_BYTES);
    for (const Move &m : moves)
        std::memcpy(out + m.to, in + m.from, static_cast<size_t>(m.width));
}

int loadstate_GetEffects(CFILE *f) {
    return Guard([&] {
        int n = cfile_ReadInt16(f);
        if (n < 0 || n > MAX_VIS_EFFECTS) Fail(LOADSTATE_BAD_SIZE);
        // The shorter record size is used, so this is a lower limit; longer records meet their own
        // short-read failure.
        Need(f, int64_t(n) * VIS_EFFECT_RECORD_BYTES);
        for (int i = 0; i < n; i++) {
            uint8_t bytes[OLD_EFFECT_BYTES];
            cfile_ReadBlock(bytes, VIS_EFFECT_RECORD_BYTES, f);
            uint8_t record[VIS_EFFECT_RECORD_BYTES];
            // No mark tells the two layouts apart, so each record is tried as a present one: byte
            // 100 must be 1 and bytes 60 to 63 a valid place. If not, the remaining bytes are read
            // and the whole is converted, which brings old byte 0 to 100 and old bytes 52 to 55 to
            // 60.
            if (bytes[100] == 1 && ValidEffectPlace(Get32(bytes, 60))) {
                std::memcpy(record, bytes, sizeof record);
            } else {
                cfile_ReadBlock(bytes + VIS_EFFECT_RECORD_BYTES, OLD_EFFECT_BYTES - VIS_EFFECT_RECORD_BYTES,
                                f);
                loadstate_ConvertOldEffect(bytes, record);
            }
            int32_t room = Get32(record, 60);
            // An effect in no place, or not live, is dropped; the section goes on.
            if (record[100] != 1 || !ValidEffectPlace(room)) continue;
            // A kind without a row or attach fields outside the followed model fail the section.
            if (viseffect_RestoreRecord(record) == -2) Fail(LOADSTATE_BAD_INDEX);
        }
        return 0;
    });
}

int loadstate_GetSpewers(CFILE *f) {
    return Guard([&] {
        spewer_counter = cfile_ReadInt16(f);
        // The file has one byte for each slot and a record only after a non-zero one, so spewers
        // return to their old slots.
        for (int slot = 0; slot < MAX_SPEWERS; slot++) {
            if (U8(f) == 0) continue;
            uint8_t record[SPEWER_RECORD_BYTES];
            cfile_ReadBlock(record, SPEWER_RECORD_BYTES, f);
            if (!spewer_ReadRecord(record, SPEWER_RECORD_BYTES, slot, &Spewers[slot]))
                Fail(LOADSTATE_BAD_INDEX);
        }
        return 0;
    });
}

// The file ---------------------------------------------------------------------------------------------

BitmapHandle loadstate_GetPicture(CFILE *f) {
    // Any byte but 1 means no picture, and nothing more is read.
    if (U8(f) != 1) return -1;
    return bitmap_LoadFromOpenFile(f, false, 0);
}

bool loadstate_PeekDescription(const char *path, char *description, BitmapHandle *picture) {
    // Set first, so each way out leaves the picture defined. A missing file returns false with the
    // description untouched, whereas an unreadable one puts a message there.
    if (picture) *picture = -1;
    CFILE *f = cfile_OpenFile(path, "rb");
    if (!f) return false;
    char desc[SAVEGAME_DESC_LEN];
    bool ok = true;
    try {
        cfile_ReadBlock(desc, SAVEGAME_DESC_LEN, f);
    } catch (cfile_error *) {
        ok = false;
    }
    if (!ok) {
        std::snprintf(description, SAVEGAME_DESC_LEN, "%s", loc_StringById(TXT_SLOT_UNREADABLE));
        cfile_CloseFile(f);
        return false;
    }
    desc[SAVEGAME_DESC_LEN - 1] = 0;
    std::snprintf(description, SAVEGAME_DESC_LEN, "%s", desc);
    // The version number is skipped, not checked. A picture that cannot be read leaves -1 and does
    // not spoil the description.
    if (picture) {
        try {
            cfile_ReadInt16(f);
            *picture = loadstate_GetPicture(f);
        } catch (cfile_error *) {
            *picture = -1;
        }
    }
    cfile_CloseFile(f);
    return true;
}

void loadstate_GetCountFile(const char *path) {
    char name[DDIO_MAX_PATH + 8];
    std::snprintf(name, sizeof name, "%s.cnt", path);
    int count = 0;
    if (CFILE *f = cfile_OpenFile(name, "rb")) {
        try {
            count = cfile_ReadInt32(f);
        } catch (cfile_error *) {
            count = 0;
        }
        cfile_CloseFile(f);
    }
    // Counts this restore: a stored 2 becomes 3, and a missing, unreadable or negative count
    // becomes 1. The result is written back at once.
    SavegameRestoreCount = count < 0 ? 1 : count + 1;
    savegame_WriteCountFile(path);
}

int loadstate_ReadFile(const char *path) {
    trace_Record("loadstate_ReadFile");
    MissionRestoring = true;
    CFILE *f = cfile_OpenFile(path, "rb");
    // Nothing of the running level has been touched at this point.
    if (!f) return LOADSTATE_NO_FILE;
    std::unique_ptr<LoadRemap> remap(new LoadRemap());
    int version = 0;
    int code = Guard([&] {
        char desc[SAVEGAME_DESC_LEN];
        cfile_ReadBlock(desc, SAVEGAME_DESC_LEN, f);
        version = cfile_ReadInt16(f);
        if (version < 1 || version > SAVEGAME_VERSION) Fail(LOADSTATE_BAD_SIZE);
        BitmapHandle picture = loadstate_GetPicture(f);
        // The picture is loaded just to move past its bytes, and is given back straight away.
        if (picture > 0) bitmap_Release(picture);
        return 0;
    });
    if (!code) code = loadstate_GetNameTables(f, remap.get());
    int level = 0;
    char mission[MISSION_NAME_MAX + 1] = "";
    if (!code)
        code = Guard([&] {
            level = cfile_ReadInt16(f);
            ZString(f, mission, MISSION_NAME_MAX);
            // Levels above 4 of this mission are looked for in the second file: level 5 of h3.mn3
            // opens h3_2.mn3.
            if (level > 4 && strcasecmp(mission, "h3.mn3") == 0)
                std::snprintf(mission, sizeof mission, "h3_2.mn3");
            return 0;
        });
    // The running level ends here. A failure before this call leaves it standing; a later one
    // leaves the new level partly restored.
    if (!code) code = loadstate_RestartMissionLevel(mission, level);
    if (!code)
        code = Guard([&] {
            Current_mission.flags = static_cast<uint32_t>(cfile_ReadInt32(f));
            // Comes after the level has started, so a file with a bad header does not add to the
            // count.
            loadstate_GetCountFile(path);
            GameClock = Float(f);
            FrameCount = cfile_ReadInt32(f);
            int placement = cfile_ReadInt32(f);
            if (placement < 0 || placement >= MAX_PLAYERS) Fail(LOADSTATE_BAD_INDEX);
            player_SetDefaultPlacement(placement);
            music_RequestRegion(cfile_ReadInt16(f), false);
            if (cfile_ReadInt32(f) != WEATHER_STATE_BYTES) Fail(LOADSTATE_BAD_SIZE);
            uint8_t weather[WEATHER_STATE_BYTES];
            cfile_ReadBlock(weather, WEATHER_STATE_BYTES, f);
            if (!weather_DecodeState(weather)) Fail(LOADSTATE_BAD_INDEX);
            int n = cfile_ReadInt32(f);
            int count = cfile_ReadInt32(f);
            if (n < 0 || count < 0 || count > n || count > SAVEGAME_MOVING_DOORS) Fail(LOADSTATE_BAD_SIZE);
            Need(f, int64_t(n) * 4);
            for (int i = 0; i < n; i++) {
                int32_t room = cfile_ReadInt32(f);
                // Entries beyond the table are read and dropped to keep the position. Those from
                // count on are stored unchecked, as they are not in use.
                if (i >= SAVEGAME_MOVING_DOORS) continue;
                if (i < count && (room < 0 || room > highest_room || !(Rooms[room].flags & ROOMF_DOOR)))
                    Fail(LOADSTATE_BAD_INDEX);
                MovingDoors[i] = room;
            }
            // Set after the entries have passed, so a failed check does not announce doors that
            // were not read.
            moving_door_count = count;
            return 0;
        });
    if (!code) code = loadstate_GetRooms(f, remap.get());
    if (!code) code = loadstate_GetTriggers(f);
    if (!code) code = loadstate_GetObjects(f, version, remap.get());
    if (!code) code = loadstate_GetPlayer(f);
    if (!code) code = loadstate_GetMatcens(f);
    if (!code) code = loadstate_GetEffects(f);
    if (!code) code = loadstate_GetSpewers(f);
    // These four readers report success in their own way, so the bodies translate it, while Guard
    // catches a short read.
    if (!code) code = Guard([&] { return talvor_ReadSaveBlock(f) == 1 ? 0 : LOADSTATE_BAD_INDEX; });
    if (!code) code = Guard([&] { return LevelGoals.ReadFromFile(f) ? 0 : LOADSTATE_BAD_SIZE; });
    if (!code) code = Guard([&] { return hud_LoadMessageLog(f) ? 0 : LOADSTATE_BAD_SIZE; });
    if (!code) code = Guard([&] { return hud_LoadItems(f) ? 0 : LOADSTATE_BAD_INDEX; });
    remap.reset();
    cfile_CloseFile(f);
    // Reached after a failed section as well; the code still tells the caller.
    Game.pageInLevel();
    pilot_NoteMissionPlayed(&CurrentPilot, Current_mission.name);
    return code;
}

bool savegame_LoadPicked() {
    trace_Record("savegame_LoadPicked");
    // A false result does not mean the former level still runs, since the restore may have ended
    // it before failing.
    int code = loadstate_ReadFile(SavegamePickedPath);
    if (code != LOADSTATE_OK) {
        newui_ShowMessage(loc_StringById(TXT_GAME_TITLE), loc_StringById(TXT_RESTORE_FAILED), MSGBOX_OK);
        return false;
    }
    hud_AddMessage("%s", loc_StringById(TXT_RESTORED));
    return true;
}
