/*
 * Turns generic pages, the definitions of robots, powerups, clutter and buildings, into entries of
 * Object_info. generic_ReadPage reads the many layout versions into a GenericPage, which refers to
 * models, sounds, weapons and contents by name. generic_AssignPage then copies the values into an
 * allocated slot and resolves the names to indices. Contents are themselves generic definitions,
 * so assigning one page can load others through generic_FindOrLoad. The description text is owned
 * by the page until assignment hands it to the slot.
 */
#include "gamedata/manage/generic.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "core/mem/mem.h"
#include "gamedata/manage/pagerecords.h"
#include "gamedata/manage/soundpage.h"
#include "gamedata/manage/weaponpage.h"
#include "gamedata/model/polymodel.h"

namespace {

constexpr int OBJ_ROBOT = 2;
constexpr int OBJ_POWERUP_TYPE = 7;
constexpr int OBJ_CLUTTER = 11;
constexpr int OBJ_BUILDING = 16;
// Bits every definition's event mask carries, whatever its page says.
constexpr int32_t ForcedEventBits = 0x01E30EA2;
// Set on pages before version 16 whose aiming[1] was worked out from movement[7].
constexpr int32_t AIF_AIM_DERIVED = 0x2000000;
constexpr uint32_t OIF_PHYSICS = 0x02;
constexpr uint32_t OIF_SCORE_FROM_SHIELDS = 0x04;

int Lookup(const char *name) {
    return objinfo_IndexByName(name);
}
int AllocAssign(GenericPage &page, CFILE *file) {
    return generic_AllocAssign(page, file);
}
bool Assign(GenericPage &page, int index, CFILE *file) {
    return generic_AssignPage(page, index, file);
}
const PageHandlers<GenericPage> Handlers = {PAGETYPE_GENERIC, Lookup, AllocAssign, Assign};

bool ReadAny(CFILE *file, void *page) {
    return generic_ReadPage(file, *static_cast<GenericPage *>(page));
}
const char *NameOf(const void *page) {
    return static_cast<const GenericPage *>(page)->info.name;
}

bool Unnamed(const char *name) {
    return !name[0] || strcasecmp(name, "INVALID NAME") == 0;
}

// A sound by name; none, "INVALID NAME" and a missing sound are 0.
int SoundOrZero(const char *name) {
    if (Unnamed(name)) return 0;
    int sound = soundpage_FindOrLoad(name, nullptr);
    return sound < 0 ? 0 : sound;
}

struct OldAmmo {
    const char *name;
    int count;
};
// Counts for powerups whose page is older than version 25 and so has none of its own, matched by
// the powerup's name.
constexpr OldAmmo OldAmmoCounts[] = {
    {"Vauss", 5000},     {"Napalm", 500},    {"MassDriver", 20},   {"Frag", 1},           {"ImpactMortar", 1},
    {"NapalmRocket", 1}, {"Cyclone", 1},     {"BlackShark", 1},    {"Concussion", 1},     {"Homing", 1},
    {"Smart", 1},        {"Mega", 1},        {"Guided", 1},        {"4PackHoming", 4},    {"4PackConc", 4},
    {"4PackFrag", 4},    {"4PackGuided", 4}, {"Vauss clip", 1250}, {"MassDriverAmmo", 5}, {"NapalmTank", 100},
};

// Moves past a zero-terminated string of any length whose text is not kept.
void SkipString(CFILE *file) {
    while (cfile_ReadInt8(file) != 0) {
    }
}

// A range from 0 to 0 stands for no animation, so one other range is enough.
bool AnyAnimationFrames(const GenericPage &page) {
    for (const auto &set : page.anim)
        for (const AnimState &a : set)
            if (a.from != 0 || a.to != 0) return true;
    return false;
}

bool AnyGunMasks(const GenericPage &page) {
    // The count of masks comes from the page, so it is also held to the size of the array.
    for (const BatteryDef &b : page.batteries)
        for (int k = 0; k < b.num_masks && k < MAX_WB_FIRING_MASKS; k++)
            if (b.gp_fire_masks[k] != 0) return true;
    return false;
}

// A model by name into out; an empty or "INVALID NAME" lower-detail model is none. False when a model that
// is named cannot be loaded.
bool LoadModel(const char *name, int32_t &out, bool mayBeNone) {
    if (mayBeNone && Unnamed(name)) {
        out = -1;
        return true;
    }
    out = polymodel_LoadByName(name, 1);
    return out >= 0;
}

} // namespace

GenericPage::~GenericPage() {
    // After a successful hand-over the pointer is null, so only text that no slot took is freed
    // here.
    if (description) mem_free(description);
}

void generic_SetPageDefaults(GenericPage &page) {
    // Lets one page be read into again without losing the earlier text; the pointer must be null
    // or own its block.
    if (page.description) mem_free(page.description);
    page.description = nullptr;
    std::memset(&page.info, 0, sizeof page.info);
    std::memset(&page.ai, 0, sizeof page.ai);
    std::memset(page.batteries, 0, sizeof page.batteries);
    std::memset(page.anim, 0, sizeof page.anim);
    page.version = 0;
    std::memset(page.model_names, 0, sizeof page.model_names);
    std::memset(page.sound_names, 0, sizeof page.sound_names);
    std::memset(page.contents_names, 0, sizeof page.contents_names);
    std::memset(page.ai_sound_names, 0, sizeof page.ai_sound_names);
    std::memset(page.gun_names, 0, sizeof page.gun_names);
    std::memset(page.fire_sound_names, 0, sizeof page.fire_sound_names);
    std::memset(page.anim_sound_names, 0, sizeof page.anim_sound_names);

    ObjectTypeInfo &o = page.info;
    o.med_lod_distance = 75.0f;
    o.lo_lod_distance = 120.0f;
    o.phys_info.wall_death_cosine = 1.0f;
    o.respawn_scalar = 1.0f;
    o.destroyed_model = -1;
    // generic_ReadPage overwrites each aiming value set here, so they matter only for a page that
    // is not read from a file.
    float *aim = page.ai.aiming;
    aim[2] = aim[3] = aim[5] = aim[14] = 0.5f;
    aim[7] = aim[8] = 0.7f;
    aim[9] = aim[13] = 1.0f;
    aim[11] = 0.15f;
    aim[12] = 0.8f;
}

int generic_OldAmmoCount(const GenericPage &page) {
    for (const OldAmmo &a : OldAmmoCounts)
        if (strcasecmp(page.info.name, a.name) == 0) return a.count;
    return 0;
}

bool generic_ReadPage(CFILE *file, GenericPage &page) {
    // Defaults come first so that fields an older version lacks keep a known value.
    generic_SetPageDefaults(page);
    ObjectTypeInfo &o = page.info;
    AiSettings &ai = page.ai;
    // The fields have no markers, so each version test below must match the layout exactly; one
    // wrong read shifts all that follows.
    int v = cfile_ReadInt16(file);
    page.version = v;
    o.type = static_cast<int8_t>(cfile_ReadInt8(file));
    manage_ReadString(file, o.name, PAGENAME_LEN);
    for (char *name : page.model_names)
        manage_ReadString(file, name, PAGENAME_LEN);
    o.impact_size = cfile_ReadFloat32(file);
    o.impact_time = cfile_ReadFloat32(file);
    o.damage = cfile_ReadFloat32(file);
    // The score was a signed byte before version 24. For some of those old pages it is replaced at
    // the end of this function.
    o.score = v >= 24 ? cfile_ReadInt16(file) : static_cast<int8_t>(cfile_ReadInt8(file));
    // Only powerup pages hold this field, so the type must already be read; the old count also
    // needs the name.
    if (o.type == OBJ_POWERUP_TYPE)
        o.ammo_count = v >= 25 ? cfile_ReadInt16(file) : generic_OldAmmoCount(page);
    SkipString(file);
    if (v >= 18) manage_ReadString(file, o.module_name, sizeof o.module_name);
    if (v >= 19) manage_ReadString(file, o.script_name, sizeof o.script_name);
    // This byte tells whether a description follows. When it is 0 no text is in the file and the
    // pointer stays null.
    if (cfile_ReadInt8(file) != 0) {
        page.description = static_cast<char *>(mem_malloc(GENERIC_DESCRIPTION_LEN));
        manage_ReadString(file, page.description, GENERIC_DESCRIPTION_LEN);
    }
    manage_ReadString(file, o.icon_name, sizeof o.icon_name);
    o.med_lod_distance = cfile_ReadFloat32(file);
    o.lo_lod_distance = cfile_ReadFloat32(file);
    manage_ReadPhysicsPart(&o.phys_info, file);
    o.size = cfile_ReadFloat32(file);
    manage_ReadLightPart(&o.lighting_info, file);
    o.hit_points = cfile_ReadInt32(file);
    o.flags = static_cast<uint32_t>(cfile_ReadInt32(file));

    ai.flags = cfile_ReadInt32(file);
    ai.ai_class = static_cast<uint8_t>(cfile_ReadInt8(file));
    ai.ai_type = static_cast<uint8_t>(cfile_ReadInt8(file));
    ai.movement_type = static_cast<uint8_t>(cfile_ReadInt8(file));
    ai.animation_type = static_cast<uint8_t>(cfile_ReadInt8(file));
    ai.aiming[0] = cfile_ReadFloat32(file);
    for (int m = 0; m < 3; m++)
        ai.movement[m] = cfile_ReadFloat32(file);
    ai.event_mask = cfile_ReadInt32(file) | ForcedEventBits;
    // The file's order differs from the array's. The numbers are positions counted from 1, so the
    // first value read goes to movement[3] and the second to movement[7].
    for (int m : {4, 8, 5, 9, 7, 6})
        ai.movement[m - 1] = cfile_ReadFloat32(file);
    for (float &melee : ai.melee)
        melee = cfile_ReadFloat32(file);
    // Counted from 1 as above: the first value goes to aiming[3]. aiming[0] was read earlier, and
    // aiming[1] comes next or is worked out at the end.
    for (int a : {4, 8, 9, 10, 11, 7, 12, 13, 6, 14, 3, 15, 5})
        ai.aiming[a - 1] = cfile_ReadFloat32(file);
    if (v >= 16) ai.aiming[1] = cfile_ReadFloat32(file);
    if (v >= 17) {
        for (float &range : ai.ranges)
            range = cfile_ReadFloat32(file);
    } else {
        ai.ranges[0] = 0.5f;
        ai.ranges[1] = 10.0f;
        ai.ranges[2] = 50.0f;
    }

    for (int c = 0; c < 2; c++) {
        o.f_dspew = static_cast<uint8_t>(cfile_ReadInt8(file));
        o.dspew_percent[c] = cfile_ReadFloat32(file);
        o.dspew_number[c] = cfile_ReadInt16(file);
        manage_ReadString(file, page.contents_names[c], PAGENAME_LEN);
    }
    for (auto &set : page.anim) {
        for (AnimState &a : set) {
            // Frame numbers were signed bytes before version 20 and take 16 bits since.
            if (v < 20) {
                a.from = static_cast<int8_t>(cfile_ReadInt8(file));
                a.to = static_cast<int8_t>(cfile_ReadInt8(file));
            } else {
                a.from = cfile_ReadInt16(file);
                a.to = cfile_ReadInt16(file);
            }
            a.spc = cfile_ReadFloat32(file);
        }
    }
    // Batteries have a layout version of their own: 2 from page version 15 on, 1 before. One that
    // cannot be read fails the whole page.
    for (BatteryDef &b : page.batteries)
        if (!manage_ReadBatteryPart(&b, file, v >= 15 ? 2 : 1)) return false;
    for (auto &battery : page.gun_names)
        for (char *name : battery)
            manage_ReadString(file, name, PAGENAME_LEN);
    for (char *name : page.sound_names)
        manage_ReadString(file, name, PAGENAME_LEN);
    if (v < 26) SkipString(file);
    for (char *name : page.ai_sound_names)
        manage_ReadString(file, name, PAGENAME_LEN);
    for (auto &battery : page.fire_sound_names)
        for (char *name : battery)
            manage_ReadString(file, name, PAGENAME_LEN);
    for (auto &set : page.anim_sound_names)
        for (char *name : set)
            manage_ReadString(file, name, PAGENAME_LEN);
    o.respawn_scalar = v >= 21 ? cfile_ReadFloat32(file) : 1.0f;
    if (v >= 22) {
        int count = cfile_ReadInt16(file);
        if (count < 0) return false;
        for (int d = 0; d < count; d++) {
            DeathInfo death;
            death.flags = static_cast<uint32_t>(cfile_ReadInt32(file));
            death.delay_min = cfile_ReadFloat32(file);
            death.delay_max = cfile_ReadFloat32(file);
            uint8_t probability = static_cast<uint8_t>(cfile_ReadInt8(file));
            // Before version 27 the delays count only when the low two flag bits are exactly 1:
            // flags 5 keep them, flags 2 or 3 clear them.
            if (v < 27 && (death.flags & 3) != 1) death.delay_min = death.delay_max = 0.0f;
            // The definition holds four; the rest are passed over.
            if (d >= MAX_DEATH_TYPES) continue;
            o.death_types[d] = death;
            o.death_probabilities[d] = probability;
        }
    }

    if (v < 16) {
        // A tenth of movement[7], but at least 4: 60 gives 6, while 30 would give 3 and is raised
        // to 4. This needs the flags and movement values read above.
        if ((o.flags & OIF_PHYSICS) && ai.movement[0] > 0) {
            ai.flags |= AIF_AIM_DERIVED;
            ai.aiming[1] = std::max(0.1f * ai.movement[7], 4.0f);
        } else {
            ai.aiming[1] = 4.0f;
        }
    }
    // Old robots, and old buildings with AI, that carry the flag score three times their hit
    // points: 100 gives 300, whatever score was read.
    if (v < 24 && (o.type == OBJ_ROBOT || (o.type == OBJ_BUILDING && (o.flags & OIF_USES_AI))) &&
        (o.flags & OIF_SCORE_FROM_SHIELDS))
        o.score = 3 * o.hit_points;
    return true;
}

bool generic_LoadFromTable(const char *name, GenericPage &page, int offset) {
    return manage_FindPage(PAGETYPE_GENERIC, name, offset, ReadAny, NameOf, &page);
}

int generic_FindOrLoad(const char *name, CFILE *file) {
    if (!name || !name[0]) return -1;
    int index = objinfo_IndexByName(name);
    // A definition already in the table is returned as it is, without reading its page again.
    if (index >= 0) return index;
    auto page = std::make_unique<GenericPage>();
    if (!generic_LoadFromTable(name, *page, file ? cfile_Position(file) : 0)) return -1;
    index = generic_AllocAssign(*page, file);
    manage_RegisterFoundPage(PAGETYPE_GENERIC, page->info.name, objinfo_IndexByName);
    return index;
}

int generic_AllocAssign(GenericPage &page, CFILE *file) {
    int type = page.info.type;
    bool animation = false, batteries = false, ai = false;
    // A definition with AI asks for all three side parts. Without AI it asks for batteries at
    // most, and only when its type or its page calls for them.
    if (page.info.flags & OIF_USES_AI) {
        animation = batteries = ai = true;
    } else {
        if (type == OBJ_ROBOT || type == OBJ_BUILDING) batteries = true;
        if ((type == OBJ_CLUTTER || type == OBJ_POWERUP_TYPE) && AnyAnimationFrames(page)) batteries = true;
        // Firing masks need batteries to be stored in, whatever the type.
        if (AnyGunMasks(page)) batteries = true;
    }
    int index = objinfo_Alloc(type, animation, batteries, ai);
    if (index < 0) return -1;
    return generic_AssignPage(page, index, file) ? index : -1;
}

bool generic_AssignPage(GenericPage &page, int index, CFILE *file) {
    // The slot must have been taken through objinfo_Alloc first; a free one is refused.
    if (index < 0 || index >= MAX_OBJECT_IDS || Object_info[index].type == OBJ_TYPE_FREE) return false;
    ObjectTypeInfo &o = Object_info[index];
    // These side parts belong to the slot, but the copy of page.info below overwrites the pointers
    // to them. They are saved here and put back after it, as is multi_allowed.
    AiSettings *ai = o.ai_info;
    BatteryDef *wb = o.static_wb;
    AnimState(*anim)[NUM_ANIMS_PER_CLASS] = o.anim;
    int oldType = o.type;
    uint8_t multi = o.multi_allowed;
    // The slot's earlier text has to go before the copy overwrites the only pointer to it.
    if (o.description) mem_free(o.description);
    o = page.info;
    o.ai_info = ai;
    o.static_wb = wb;
    o.anim = anim;
    o.multi_allowed = multi;
    o.description = page.description;
    // The slot owns the text now; left in the page, it would be freed by the page's destructor
    // while the slot still used it.
    page.description = nullptr;
    // The slot's type counts stay right when a page of another type replaces it; a type no table has
    // keeps the slot's.
    if (o.type < 0 || o.type >= OBJ_TYPE_FREE) o.type = oldType;
    if (o.type != oldType) {
        Num_object_ids[oldType]--;
        Num_object_ids[o.type]++;
    }
    // A slot has only the parts it was allocated with, so page data for a part it lacks is
    // dropped.
    if (ai) *ai = page.ai;
    if (wb) std::memcpy(wb, page.batteries, sizeof page.batteries);
    if (anim) std::memcpy(anim, page.anim, sizeof page.anim);

    // Until loaded the models are none: releasing the definition then releases only what it took.
    o.render_handle = o.med_render_handle = o.lo_render_handle = -1;
    // The main model is required. The lower-detail ones may go unnamed, but one that is named and
    // cannot be loaded fails the page too.
    if (!LoadModel(page.model_names[0], o.render_handle, false)) return false;
    if (!LoadModel(page.model_names[1], o.med_render_handle, true)) return false;
    if (!LoadModel(page.model_names[2], o.lo_render_handle, true)) return false;

    for (int s = 0; s < MAX_OBJ_SOUNDS; s++)
        o.sounds[s] = static_cast<int16_t>(SoundOrZero(page.sound_names[s]));
    for (int c = 0; c < 2; c++) {
        const char *name = page.contents_names[c];
        // The slot already carries its name, so contents that lead back to this definition are
        // found in the table and do not load it again without end.
        int found = name[0] ? generic_FindOrLoad(name, file) : -1;
        if (!name[0] || found < 0) {
            // An entry without a name gets -1 and a name that cannot be found gets 0; in both
            // cases the number and the chance are cleared, whatever the page said.
            o.dspew[c] = static_cast<int16_t>(name[0] ? 0 : -1);
            o.dspew_number[c] = 0;
            o.dspew_percent[c] = 0.0f;
        } else {
            o.dspew[c] = static_cast<int16_t>(found);
        }
    }
    if (ai)
        for (int s = 0; s < AI_SOUNDS; s++)
            ai->sounds[s] = SoundOrZero(page.ai_sound_names[s]);
    if (wb) {
        for (int w = 0; w < MAX_WBS_PER_OBJ; w++) {
            for (int g = 0; g < MAX_WB_GUNPOINTS; g++) {
                int weapon = weaponpage_FindOrLoad(page.gun_names[w][g], nullptr);
                // The field is unsigned, so -1 would turn into 65535; a missing weapon is stored
                // as 0.
                wb[w].gp_weapon_index[g] = static_cast<uint16_t>(weapon < 0 ? 0 : weapon);
            }
            for (int k = 0; k < MAX_WB_FIRING_MASKS; k++)
                wb[w].fm_fire_sound_index[k] =
                    static_cast<uint16_t>(SoundOrZero(page.fire_sound_names[w][k]));
        }
    }
    if (anim)
        for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
            for (int a = 0; a < NUM_ANIMS_PER_CLASS; a++)
                anim[c][a].anim_sound = SoundOrZero(page.anim_sound_names[c][a]);
    return true;
}

void generic_HandleMain(CFILE *file, bool overwrite) {
    // The page frees its description on return unless an assignment has taken it over.
    auto page = std::make_unique<GenericPage>();
    if (!generic_ReadPage(file, *page)) return;
    manage_HandleMainPage(Handlers, *page, page->info.name, file, overwrite);
}

void generic_HandleLocal(CFILE *file) {
    auto page = std::make_unique<GenericPage>();
    if (!generic_ReadPage(file, *page)) return;
    manage_HandleLocalPage(Handlers, *page, page->info.name, file);
}
