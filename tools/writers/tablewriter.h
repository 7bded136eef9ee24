// Writes table files: a sequence of pages {tag uint8, length int32 = 4 + body length, body}, every body
// beginning with an int16 version; strings zero-terminated, numbers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

// A page body (or any run of fields) being built, field by field.
class PageBody {
  public:
    PageBody &u8(int value);
    PageBody &i16(int value);
    PageBody &i32(int32_t value);
    PageBody &f32(float value);
    // The text and its zero byte.
    PageBody &str(const std::string &text);
    PageBody &raw(const std::vector<uint8_t> &more);
    const std::vector<uint8_t> &bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

enum TablePageKind : int {
    TABLE_EMPTY = 0,
    TABLE_TEXTURE = 1,
    TABLE_WEAPON = 2,
    TABLE_DOOR = 5,
    TABLE_SHIP = 6,
    TABLE_SOUND = 7,
    TABLE_MEGACELL = 8,
    TABLE_GAMEFILE = 9,
    TABLE_GENERIC = 10,
};

// Tag, length and body. The length may be given to write a damaged page.
std::vector<uint8_t> table_Page(int kind, const PageBody &body);
std::vector<uint8_t> table_PageWithLength(int kind, int32_t length, const PageBody &body);
// The 5 bytes of an empty page.
std::vector<uint8_t> table_EmptyPage();

struct SoundPageDesc {
    std::string name, sample;
    int32_t flags = 0x80, loop_start = 0, loop_end = 0;
    float outer_cone_volume = 1.0f;
    int32_t inner_cone_angle = 360, outer_cone_angle = 360;
    float max_distance = 256.0f, min_distance = 10.0f, import_volume = 1.0f;
    int version = 1;
};
PageBody table_SoundBody(const SoundPageDesc &d);

// Version 1 has no hit points and no script name, 2 adds the script name, 3 the hit points.
struct DoorPageDesc {
    std::string name, model;
    float open_time = 1.0f, close_time = 1.0f, wait_time = 3.0f;
    int flags = 0, hit_points = 0;
    std::string open_sound, close_sound, script;
    int version = 3;
};
PageBody table_DoorBody(const DoorPageDesc &d);

struct GameFilePageDesc {
    std::string name, file;
    int version = 1;
};
PageBody table_GameFileBody(const GameFilePageDesc &d);

// Textures cell by cell; cells past the list are empty names.
struct MegacellPageDesc {
    std::string name;
    std::vector<std::string> textures;
    int width = 8, height = 8;
    int version = 1;
};
PageBody table_MegacellBody(const MegacellPageDesc &d);

// The movement block of ship, weapon and object pages (68 bytes); fields not named here are 0.
struct PhysicsBlockDesc {
    float mass = 1.0f, drag = 0.1f, rotational_drag = 0.1f;
    int32_t flags = 0;
    float full_thrust = 0.0f, full_rotational_thrust = 0.0f;
};
PageBody table_PhysicsBlock(const PhysicsBlockDesc &d);

// A weapon battery block: 210 bytes with width 1 (the flags a byte), 211 with width 2.
struct BatteryBlockDesc {
    int firing_steps = 1;
    uint8_t masks[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    float fire_waits[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int flags = 0;
};
PageBody table_BatteryBlock(const BatteryBlockDesc &d, int width);

struct ShipSlotDesc {
    int flags = 0;
    std::string sound_a, fire_sound, powerup;
    int32_t max_ammo = 0;
    BatteryBlockDesc battery;
    std::string step_sounds[8];
    std::string guns[8];
};

// Version 6 writes the battery flags as an int16, earlier versions as a byte.
struct ShipPageDesc {
    std::string name, cockpit, second_name;
    std::string model, dying_model, med_model, lo_model;
    float med_distance = 75.0f, lo_distance = 120.0f;
    PhysicsBlockDesc physics;
    float size = 4.0f, armor = 1.0f;
    int32_t flags = 0;
    ShipSlotDesc slots[21];
    int version = 6;
};
PageBody table_ShipBody(const ShipPageDesc &d);

// Concatenated pages.
std::vector<uint8_t> table_Join(const std::vector<std::vector<uint8_t>> &pages);
bool table_Write(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error = nullptr);

} // namespace h3writers
