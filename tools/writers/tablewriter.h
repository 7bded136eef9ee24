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

// The movement block of ship, weapon and object pages (68 bytes), in file order.
struct PhysicsBlockDesc {
    float mass = 1.0f, drag = 0.1f, rotational_drag = 0.1f;
    int32_t flags = 0;
    float full_thrust = 0.0f, full_rotational_thrust = 0.0f;
    int32_t bounces = 0;
    float forward_velocity = 0.0f;
    float rotational_velocity[3] = {0, 0, 0};
    float wiggle_amplitude = 0.0f, wiggles_per_second = 0.0f;
    float bounce_factor = 0.0f, hit_die = 1.0f;
    float max_turn_roll_rate = 0.0f, turn_roll_ratio = 0.0f;
};
PageBody table_PhysicsBlock(const PhysicsBlockDesc &d);

// The light block of weapon and object pages (50 bytes), in file order.
struct LightBlockDesc {
    float distance = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float time_interval = 0.0f, flicker_distance = 0.0f, directional_dot = 0.0f;
    float red2 = 0.0f, green2 = 0.0f, blue2 = 0.0f;
    int32_t flags = 0, time_bits = 0;
    int angle = 0, lighting_kind = 0;
};
PageBody table_LightBlock(const LightBlockDesc &d);

// A weapon battery block: 210 bytes with width 1 (the flags a byte), 211 with width 2.
struct BatteryBlockDesc {
    float energy_usage = 0.0f, ammo_usage = 0.0f;
    int firing_steps = 1;
    uint8_t masks[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    float fire_waits[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Each firing step's own animation: seconds, and its start, fire and end frames.
    float anim_time[8] = {}, anim_start[8] = {}, anim_fire[8] = {}, anim_end[8] = {};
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

// A count field written as the length of its list.
constexpr int TABLE_COUNT_OF_LIST = 0x7FFFFFFF;

// One element of a procedural texture: type, frequency, speed, size and two points.
struct ProcElementDesc {
    int type = 1, frequency = 0, speed = 0, size = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Version 7 and later name the ambient sound; 5 and 6 write an int32 in its place; earlier versions
// hold no sound and no volume. The procedural block is written when the flags have 0x1000000; its
// oscillation values from version 6 on.
struct TexturePageDesc {
    std::string name, image, destroyed;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float alpha = 1.0f, anim_time = 1.0f, slide_u = 0.0f, slide_v = 0.0f, light_factor = 0.5f;
    int glow_image = 0;
    int32_t page_value = 0, flags = 0;
    uint16_t palette[255] = {};
    int heat = 200, light = 1, thickness = 4;
    float eval_time = 0.0f, osc_time = 0.0f;
    int osc_value = 8;
    std::vector<ProcElementDesc> elements;
    // Written as the count in place of the number of elements when not TABLE_COUNT_OF_LIST (to write a
    // damaged page).
    int element_count = TABLE_COUNT_OF_LIST;
    std::string sound;
    float sound_volume = 1.0f;
    int version = 7;
};
PageBody table_TextureBody(const TexturePageDesc &d);

// Version 7 adds the generic damage pair, 8 the recoil force.
struct WeaponPageDesc {
    std::string name, image, flight_image, particle_texture;
    int particle_rate = 0;
    float particle_life = 0.0f, particle_size = 0.0f;
    int32_t flags = 0;
    std::string child;
    int child_count = 0;
    std::string impact_object, alternate_child;
    int alternate_chance = 0;
    float effect_time = 0.0f, effect_value = 0.0f, homing_cone = 0.4f, explicit_size = 0.0f;
    float size = 1.0f, thrust_time = 0.0f;
    PhysicsBlockDesc physics;
    float terrain_damage_size = 0.0f;
    int terrain_damage_depth = 0;
    float image_size = 1.0f;
    std::string explosion_texture;
    float explosion_time = 1.0f, explosion_size = 1.0f;
    float player_damage = 0.0f, generic_damage = 0.0f;
    float impact_size = 0.0f, impact_time = 0.0f, impact_player_damage = 0.0f, impact_generic_damage = 0.0f;
    float impact_force = 0.0f, lifetime = 1.0f;
    LightBlockDesc light;
    float recoil = 0.0f;
    std::string sounds[7];
    std::string smoke_texture, scorch_texture;
    float scorch_size = 1.0f;
    std::string icon_texture;
    int version = 8;
};
PageBody table_WeaponBody(const WeaponPageDesc &d);

struct AnimStateDesc {
    int from = 0, to = 0;
    float time = 0.0f;
};

struct DeathTypeDesc {
    int32_t flags = 0;
    float delay_min = 0.0f, delay_max = 0.0f;
    int probability = 0;
};

struct ContentsDesc {
    int flags = 0;
    float percent = 0.0f;
    int count = 0;
    std::string object;
};

// Fields by version: 15 battery flags as int16, 16 aiming value 2, 17 the three ranges, 18 the script
// module, 19 the script name, 20 animation frames as int16, 21 the respawn factor, 22 death types, 24 the
// score as int16, 25 a powerup's ammo count; before 26 an unused string stands before the AI sounds.
struct GenericPageDesc {
    int type = 11;
    std::string name;
    std::string models[3];
    float impact_size = 0.0f, impact_time = 0.0f, impact_damage = 0.0f;
    int score = 0, ammo = 0;
    std::string module, script;
    bool has_description = false;
    std::string description, icon;
    float med_distance = 75.0f, lo_distance = 120.0f;
    PhysicsBlockDesc physics;
    float size = 1.0f;
    LightBlockDesc light;
    int32_t hit_points = 0, flags = 0;
    int32_t ai_flags = 0;
    int ai_class = 0, ai_type = 0, movement_kind = 0, animation_kind = 0;
    float movement[9] = {};
    float melee[4] = {};
    int32_t event_mask = 0;
    float aiming[15] = {0, 4, 0.5f, 0.5f, 0, 0.5f, 0, 0.7f, 0.7f, 1, 0, 0.15f, 0.8f, 1, 0.5f};
    float ranges[3] = {0.5f, 10.0f, 50.0f};
    ContentsDesc contents[2];
    AnimStateDesc anim[5][24];
    BatteryBlockDesc batteries[21];
    std::string guns[21][8];
    std::string sounds[2];
    std::string ai_sounds[5];
    std::string fire_sounds[21][8];
    std::string anim_sounds[5][24];
    float respawn_factor = 1.0f;
    std::vector<DeathTypeDesc> deaths;
    // Written as the death count when not TABLE_COUNT_OF_LIST (to write a damaged page).
    int death_count = TABLE_COUNT_OF_LIST;
    int version = 27;
};
PageBody table_GenericBody(const GenericPageDesc &d);

// Concatenated pages.
std::vector<uint8_t> table_Join(const std::vector<std::vector<uint8_t>> &pages);
bool table_Write(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error = nullptr);

} // namespace h3writers
