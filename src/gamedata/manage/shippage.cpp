/*
 * Turns ship pages into entries of the Ships table. Reading collects plain values and the names of
 * models, weapons, sounds and powerups in a ShipPage; assigning copies the values into a slot and
 * resolves the names, which can load further pages from the same table. The models come first
 * because they alone can make an assignment fail once the index is valid. The two handlers read a
 * page and leave the choice of slot to the shared manage code, which reaches this code through
 * Handlers.
 */
#include "gamedata/manage/shippage.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "gamedata/manage/generic.h"
#include "gamedata/manage/pagerecords.h"
#include "gamedata/manage/soundpage.h"
#include "gamedata/manage/weaponpage.h"
#include "gamedata/model/polymodel.h"
#include "objects/object.h"
#include "objects/objinfo.h"

namespace {

const PageHandlers<ShipPage> Handlers = {PAGETYPE_SHIP, ship_IndexByName, shippage_AllocAssign,
                                         shippage_Assign};

// manage_FindPage knows no page types, so this and NameOf cast its untyped pointer back. The
// buffer passed along with them must therefore be a ShipPage.
bool ReadAny(CFILE *file, void *page) {
    return shippage_Read(file, *static_cast<ShipPage *>(page));
}
const char *NameOf(const void *page) {
    return static_cast<const ShipPage *>(page)->ship.name;
}

// Three ships fire their fifth weapon at a rate of their own, whatever their pages say.
struct FireWaitAdjustment {
    const char *ship;
    float wait;
};
constexpr FireWaitAdjustment FireWaitAdjustments[] = {
    {"Zivo-VU", 0.66f}, {"Darerev", 0.792f}, {"Rizuve-ZAV", 1.122f}};
// Slots count from zero, so 4 is the fifth battery.
constexpr int AdjustedSlot = 4;

// An empty name is none (-1); a name that cannot be loaded is -1 too, and fails the assignment.
bool LoadModel(const char *name, int32_t &out, bool invalidMeansNone) {
    // The placeholder name counts as none just for callers that ask for it. With invalidMeansNone
    // false it goes to the model loader like any other name.
    if (!name[0] || (invalidMeansNone && strcasecmp(name, "INVALID IMAGE NAME") == 0)) {
        out = -1;
        return true;
    }
    out = polymodel_LoadByName(name, 1);
    return out >= 0;
}

} // namespace

bool shippage_Read(CFILE *file, ShipPage &page) {
    // Clearing by bytes needs ShipPage to stay a plain structure; a member with a constructor,
    // such as std::string, would be corrupted here.
    std::memset(&page, 0, sizeof page);
    ShipInfo &s = page.ship;
    int version = cfile_ReadInt16(file);
    manage_ReadString(file, s.name, PAGENAME_LEN);
    manage_ReadString(file, s.cockpit_name, sizeof s.cockpit_name);
    manage_ReadString(file, s.second_name, sizeof s.second_name);
    manage_ReadString(file, page.model_name, PAGENAME_LEN);
    manage_ReadString(file, page.dying_model_name, PAGENAME_LEN);
    manage_ReadString(file, page.med_model_name, PAGENAME_LEN);
    manage_ReadString(file, page.lo_model_name, PAGENAME_LEN);
    s.med_lod_distance = cfile_ReadFloat32(file);
    s.lo_lod_distance = cfile_ReadFloat32(file);
    manage_ReadPhysicsPart(&s.phys_info, file);
    s.size = cfile_ReadFloat32(file);
    s.armor_scalar = cfile_ReadFloat32(file);
    s.flags = static_cast<uint32_t>(cfile_ReadInt32(file));
    for (int w = 0; w < MAX_WBS_PER_OBJ; w++) {
        s.fire_flags[w] = static_cast<uint8_t>(cfile_ReadInt8(file));
        manage_ReadString(file, page.firing_sound_names[w], PAGENAME_LEN);
        manage_ReadString(file, page.fire_flags_sound_names[w], PAGENAME_LEN);
        manage_ReadString(file, page.spew_powerup_names[w], PAGENAME_LEN);
        s.max_ammo[w] = cfile_ReadInt32(file);
        // Battery flags grew from one byte to two with version 6, so a version 5 page is read with
        // width 1. A wrong width would put the sound names that follow off by a byte.
        if (!manage_ReadBatteryPart(&s.static_wb[w], file, version >= 6 ? 2 : 1)) return false;
        for (char *name : page.fire_sound_names[w])
            manage_ReadString(file, name, PAGENAME_LEN);
        for (char *name : page.gun_weapon_names[w])
            manage_ReadString(file, name, PAGENAME_LEN);
    }
    s.used = 1;
    // This has to run after the batteries are read, or the page's own values would replace it. The
    // wait is written to each firing step of the slot, whatever num_masks says, and the ship name
    // is compared without regard to case.
    for (const FireWaitAdjustment &a : FireWaitAdjustments) {
        if (strcasecmp(s.name, a.ship) != 0) continue;
        for (float &wait : s.static_wb[AdjustedSlot].gp_fire_wait)
            wait = a.wait;
    }
    return true;
}

bool shippage_LoadFromTable(const char *name, ShipPage &page, int offset) {
    return manage_FindPage(PAGETYPE_SHIP, name, offset, ReadAny, NameOf, &page);
}

int shippage_AllocAssign(ShipPage &page, CFILE *file) {
    int index = ship_Alloc();
    if (index < 0) return -1;
    return shippage_Assign(page, index, file) ? index : -1;
}

bool shippage_Assign(ShipPage &page, int index, CFILE *file) {
    if (index < 0 || index >= MAX_SHIPS) return false;
    ShipInfo &s = Ships[index];
    // The copy must come before the handles are set, because it overwrites the whole slot, handles
    // included.
    s = page.ship;
    // The main model is required. It does not go through LoadModel, so an empty name is not
    // accepted as none here.
    s.model_handle = polymodel_LoadByName(page.model_name, 1);
    if (s.model_handle < 0) return false;
    if (!LoadModel(page.dying_model_name, s.dying_model_handle, true)) return false;
    if (!LoadModel(page.med_model_name, s.med_render_handle, false)) return false;
    if (!LoadModel(page.lo_model_name, s.lo_render_handle, false)) return false;

    // A battery's weapons and fire sounds fall back to entry 0.
    auto orZero = [](int index) { return static_cast<uint16_t>(index < 0 ? 0 : index); };
    for (int w = 0; w < MAX_WBS_PER_OBJ; w++) {
        BatteryDef &b = s.static_wb[w];
        for (int g = 0; g < MAX_WB_GUNPOINTS; g++)
            b.gp_weapon_index[g] = orZero(weaponpage_FindOrLoad(page.gun_weapon_names[w][g], file));
        for (int k = 0; k < MAX_WB_FIRING_MASKS; k++)
            b.fm_fire_sound_index[k] = orZero(soundpage_FindOrLoad(page.fire_sound_names[w][k], file));
    }
    // An unnamed sound and a sound that fails to load differ here: an empty name gives -1, while a
    // name that cannot be resolved gives sound 0.
    auto slotSound = [file](const char *name) {
        if (!name[0]) return -1;
        int sound = soundpage_FindOrLoad(name, file);
        return sound < 0 ? 0 : sound;
    };
    for (int w = 0; w < MAX_WBS_PER_OBJ; w++) {
        s.firing_sound[w] = slotSound(page.firing_sound_names[w]);
        s.fire_flags_sound[w] = slotSound(page.fire_flags_sound_names[w]);
        int powerup = generic_FindOrLoad(page.spew_powerup_names[w], file);
        // The index is tested before Object_info is read, since -1 would reach in front of the
        // table. An object that exists but is not a powerup is refused as well, and the slot then
        // gets -1.
        s.spew_powerup[w] = powerup >= 0 && Object_info[powerup].type == OBJ_POWERUP ? powerup : -1;
    }
    return true;
}

void shippage_HandleMain(CFILE *file, bool overwrite) {
    // The page is freed on return, so what has to outlast this call must be copied into Ships
    // during the assignment.
    auto page = std::make_unique<ShipPage>();
    if (!shippage_Read(file, *page)) return;
    manage_HandleMainPage(Handlers, *page, page->ship.name, file, overwrite);
}

void shippage_HandleLocal(CFILE *file) {
    auto page = std::make_unique<ShipPage>();
    if (!shippage_Read(file, *page)) return;
    manage_HandleLocalPage(Handlers, *page, page->ship.name, file);
}
