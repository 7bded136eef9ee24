/*
 * Turns weapon pages into entries of the Weapons table. Reading takes the values and the names of
 * pictures, textures, objects, sounds and other weapons; assigning copies the values into a slot
 * and resolves the names. The icon and the flight image are required and come first, while the
 * remaining names are optional and fall back to -1, or to 0 for sounds. Weapons can spawn weapons,
 * so assigning one may load others through weaponpage_FindOrLoad before it returns.
 */
#include "gamedata/manage/weaponpage.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "gamedata/manage/generic.h"
#include "gamedata/manage/pagerecords.h"
#include "gamedata/manage/soundpage.h"
#include "gamedata/manage/texpage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"

namespace {

const PageHandlers<WeaponPage> Handlers = {PAGETYPE_WEAPON, weapon_IndexOfName, weaponpage_AllocAssign,
                                           weaponpage_Assign};

// The shared search passes the page as an untyped pointer, so this cast holds only while the
// buffer given to manage_FindPage is a WeaponPage.
bool ReadAny(CFILE *file, void *page) {
    return weaponpage_Read(file, *static_cast<WeaponPage *>(page));
}
const char *NameOf(const void *page) {
    return static_cast<const WeaponPage *>(page)->weapon.name;
}

// Pages mark an unused reference either by an empty name or by this placeholder. Catching it here
// spares a search of the table for a page that is not wanted.
bool Unnamed(const char *name) {
    return !name[0] || strcasecmp(name, "INVALID NAME") == 0;
}

// Both an unused name and a texture that cannot be loaded give -1, so callers cannot tell the two
// apart.
int16_t Texture(const char *name, CFILE *file) {
    return static_cast<int16_t>(Unnamed(name) ? -1 : texpage_FindOrLoad(name, file));
}

// A bitmap below 1 is the error bitmap or none: the weapon's picture is missing.
int16_t Bitmap(const char *name) {
    BitmapHandle bm = bitmap_LoadFile(name, false, 0);
    return static_cast<int16_t>(bm < 1 ? -1 : bm);
}

} // namespace

// weaponpage_Read overwrites each of the nonzero values set here, so they matter to a page that is
// filled in some other way.
void weaponpage_SetDefaults(WeaponPage &page) {
    std::memset(&page, 0, sizeof page);
    WeaponDef &w = page.weapon;
    w.alpha = w.explode_size = w.explode_time = w.scorch_size = 1.0f;
    w.phys.wall_death_cosine = 1.0f;
    w.homing_fov = 0.4f;
}

bool weaponpage_Read(CFILE *file, WeaponPage &page) {
    weaponpage_SetDefaults(page);
    WeaponDef &w = page.weapon;
    int version = cfile_ReadInt16(file);
    manage_ReadString(file, w.name, PAGENAME_LEN);
    manage_ReadString(file, page.image_name, PAGENAME_LEN);
    manage_ReadString(file, page.flight_image_name, PAGENAME_LEN);
    manage_ReadString(file, page.particle_name, PAGENAME_LEN);
    w.particle_count = static_cast<uint8_t>(cfile_ReadInt8(file));
    w.particle_life = cfile_ReadFloat32(file);
    w.particle_size = cfile_ReadFloat32(file);
    w.flags = static_cast<uint32_t>(cfile_ReadInt32(file));
    manage_ReadString(file, page.child_name, PAGENAME_LEN);
    w.spawn_count = static_cast<uint8_t>(cfile_ReadInt8(file));
    manage_ReadString(file, page.impact_object_name, PAGENAME_LEN);
    manage_ReadString(file, page.alternate_child_name, PAGENAME_LEN);
    w.alternate_chance = static_cast<uint8_t>(cfile_ReadInt8(file));
    // The file stores the time before the value, the reverse of their order in the array.
    w.lightning_values[1] = cfile_ReadFloat32(file); // effect time
    w.lightning_values[0] = cfile_ReadFloat32(file); // effect value
    w.homing_fov = cfile_ReadFloat32(file);
    w.alternate_size = cfile_ReadFloat32(file);
    w.size = cfile_ReadFloat32(file);
    w.thrust_time = cfile_ReadFloat32(file);
    manage_ReadPhysicsPart(&w.phys, file);
    w.terrain_damage_size = cfile_ReadFloat32(file);
    w.terrain_damage_depth = static_cast<uint8_t>(cfile_ReadInt8(file));
    w.alpha = cfile_ReadFloat32(file);
    manage_ReadString(file, page.explosion_name, PAGENAME_LEN);
    w.explode_time = cfile_ReadFloat32(file);
    w.explode_size = cfile_ReadFloat32(file);
    w.player_damage = cfile_ReadFloat32(file);
    // Pages before version 7 have a single damage figure, which then serves for both: 20 against
    // players also means 20 against other objects. Reading a second float there would take the
    // impact size instead.
    w.generic_damage = version >= 7 ? cfile_ReadFloat32(file) : w.player_damage;
    float *impact = w.impact_values; // size, time, player damage, generic damage, force
    impact[0] = cfile_ReadFloat32(file);
    impact[1] = cfile_ReadFloat32(file);
    impact[2] = cfile_ReadFloat32(file);
    // The same rule holds for impact damage. The copy needs impact[2] to have been read already.
    impact[3] = version >= 7 ? cfile_ReadFloat32(file) : impact[2];
    impact[4] = cfile_ReadFloat32(file);
    w.life_time = cfile_ReadFloat32(file);
    manage_ReadLightPart(&w.light, file);
    // The recoil was added in version 8. Older pages go straight from the light block to the sound
    // names, so nothing may be read for them here.
    w.recoil_force = version >= 8 ? cfile_ReadFloat32(file) : 0.0f;
    for (char *name : page.sound_names)
        manage_ReadString(file, name, PAGENAME_LEN);
    manage_ReadString(file, page.smoke_name, PAGENAME_LEN);
    manage_ReadString(file, page.scorch_name, PAGENAME_LEN);
    w.scorch_size = cfile_ReadFloat32(file);
    manage_ReadString(file, page.icon_name, PAGENAME_LEN);
    w.used = 1;
    // This weapon's life time is fixed and replaces the one read from its page. It has to come
    // after the read to take effect.
    if (strcasecmp(w.name, "EMDBlob") == 0) w.life_time = 1.7f;
    return true;
}

bool weaponpage_LoadFromTable(const char *name, WeaponPage &page, int offset) {
    return manage_FindPage(PAGETYPE_WEAPON, name, offset, ReadAny, NameOf, &page);
}

int weaponpage_FindOrLoad(const char *name, CFILE *file) {
    // A null or empty name is refused before the lookup, so it cannot match a slot or start a
    // search.
    if (!name || !name[0]) return -1;
    int index = weapon_IndexOfName(name);
    if (index >= 0) return index;
    auto page = std::make_unique<WeaponPage>();
    // The search starts at the file's current position, or at offset 0 when no file is given.
    if (!weaponpage_LoadFromTable(name, *page, file ? cfile_Position(file) : 0)) return -1;
    index = weaponpage_AllocAssign(*page, file);
    manage_RegisterFoundPage(PAGETYPE_WEAPON, page->weapon.name, weapon_IndexOfName);
    return index;
}

int weaponpage_AllocAssign(WeaponPage &page, CFILE *file) {
    int index = weapon_TakeFreeSlot();
    if (index < 0) return -1;
    // Failure is passed on as -1, so a caller that stores the result sees a weapon that could not
    // be assigned as none.
    return weaponpage_Assign(page, index, file) ? index : -1;
}

bool weaponpage_Assign(WeaponPage &page, int index, CFILE *file) {
    if (index < 0 || index >= MAX_WEAPONS) return false;
    // Named before its names are resolved, so that a weapon naming itself finds its own slot.
    WeaponDef &w = Weapons[index];
    w = page.weapon;
    // Until loaded the two pictures are none: releasing the weapon then releases only what it took.
    w.icon_handle = w.fire_image_handle = -1;

    // The flag decides how the name is read, as a video clip or as a bitmap. Either way a negative
    // handle means the picture is missing and ends the assignment before other names are resolved.
    w.icon_handle = (w.flags & WF_ICON_IS_CLIP)
                        ? static_cast<int16_t>(vclip_LoadByName(page.image_name, 0, false, false, 0))
                        : Bitmap(page.image_name);
    if (w.icon_handle < 0) return false;
    // The bitmap flag is tested first and wins when both flags are set. With neither set the name
    // is taken as a polygon model.
    if (w.flags & WF_IMAGE_BITMAP)
        w.fire_image_handle = Bitmap(page.flight_image_name);
    else if (w.flags & WF_IMAGE_VCLIP)
        w.fire_image_handle =
            static_cast<int16_t>(vclip_LoadByName(page.flight_image_name, 0, false, false, 0));
    else
        w.fire_image_handle = static_cast<int16_t>(polymodel_LoadByName(page.flight_image_name, 1));
    if (w.fire_image_handle < 0) return false;

    w.explode_image_handle = Texture(page.explosion_name, file);
    w.particle_handle = Texture(page.particle_name, file);
    // A child may have children of its own, loaded by the same path before this call returns. If A
    // spawns B and B spawns A, the search for A made while B is assigned finds the slot filled
    // above, and the recursion ends.
    w.spawn_handle =
        static_cast<int16_t>(Unnamed(page.child_name) ? -1 : weaponpage_FindOrLoad(page.child_name, file));
    w.alternate_spawn_handle = static_cast<int16_t>(
        Unnamed(page.alternate_child_name) ? -1 : weaponpage_FindOrLoad(page.alternate_child_name, file));
    // The object named here is a generic one and not a weapon, so it is resolved through
    // generic_FindOrLoad and the handle indexes a different table.
    w.robot_spawn_handle = static_cast<int16_t>(
        Unnamed(page.impact_object_name) ? -1 : generic_FindOrLoad(page.impact_object_name, file));
    w.smoke_handle = Texture(page.smoke_name, file);
    // Without a smoke texture the flag is cleared, so code that tests WF_SMOKE does not go on to
    // use a handle of -1.
    if (w.smoke_handle < 0) w.flags &= ~WF_SMOKE;
    w.scorch_handle = Texture(page.scorch_name, file);
    w.icon_texture = Texture(page.icon_name, file);
    for (int s = 0; s < WEAPON_SOUND_SLOTS; s++) {
        const char *name = page.sound_names[s];
        // Names of three characters or fewer count as no sound: "abc" gives 0 without a search,
        // while "abcd" is looked up. The null file makes a search of the table begin at its start.
        // A sound that is not found becomes 0 as well.
        int sound = std::strlen(name) > 3 && strcasecmp(name, "INVALID NAME") != 0
                        ? soundpage_FindOrLoad(name, nullptr)
                        : 0;
        w.sounds[s] = static_cast<int16_t>(sound < 0 ? 0 : sound);
    }
    return true;
}

void weaponpage_HandleMain(CFILE *file, bool overwrite) {
    // The page is temporary and freed on return; the weapon keeps the copied values and the
    // resolved handles, not the names of its pictures or sounds.
    auto page = std::make_unique<WeaponPage>();
    if (!weaponpage_Read(file, *page)) return;
    manage_HandleMainPage(Handlers, *page, page->weapon.name, file, overwrite);
}

void weaponpage_HandleLocal(CFILE *file) {
    auto page = std::make_unique<WeaponPage>();
    // A page that cannot be read is dropped here, before a slot is touched.
    if (!weaponpage_Read(file, *page)) return;
    manage_HandleLocalPage(Handlers, *page, page->weapon.name, file);
}
