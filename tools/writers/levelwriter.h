// Writes level files ("H3LV", versions 13 to 132) from a description of their chunks, field by field,
// in the layout each version has; describes the level the engine holds; makes seeded mazes of rooms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vecmat.h"
#include "writers/matcenwriter.h"

namespace h3writers {

struct LevelCorner {
    float u = 0, v = 0, lm_u = 0, lm_v = 0;
    uint8_t alpha = 255;
    // Older files store the alpha as a float; this one is written when set.
    float alpha_float = -1000;
};

struct LevelSpecial {
    int type = 0;
    std::vector<Vector3> points;
    std::vector<int16_t> colours;
    std::vector<Vector3> normals;
    bool with_normals = false;
};

struct LevelFace {
    uint16_t flags = 0;
    int portal = -1;
    int texture = 0; // file texture number
    std::vector<int16_t> verts;
    std::vector<LevelCorner> corners;
    int lightmap = -1; // file lightmap-info number, with face flag 0x1
    uint8_t light_multiplier = 4;
    bool special = false;
    LevelSpecial special_face;
};

struct LevelPortal {
    uint32_t flags = 0;
    int face = 0;
    int connected_room = -1, connected_portal = -1;
    int bnode_index = -1;
    Vector3 centre{0, 0, 0};
    int32_t combine_key = 0;
};

struct LevelDoor {
    int door = 0; // file door number
    uint8_t flags = 0;
    uint8_t keys = 0;
    float position = 0;
};

struct LevelRoom {
    int number = 0;
    std::string name;
    Vector3 centre{0, 0, 0};
    std::vector<Vector3> verts;
    std::vector<LevelFace> faces;
    std::vector<LevelPortal> portals;
    uint32_t flags = 0;
    uint8_t pulse_time = 0, pulse_offset = 0;
    int mirror_face = -1;
    LevelDoor door;
    bool volume = false;
    int volume_w = 0, volume_h = 0, volume_d = 0;
    std::vector<uint8_t> volume_light;
    float fog_depth = 100, fog_r = 1, fog_g = 1, fog_b = 1;
    std::string ambient;
    uint8_t environment = 0;
    float damage = 0;
    uint8_t damage_type = 0;
};

struct LevelObject {
    // The slot is the low 11 bits; 0 names no object, so the first object of slot k is k + 2048.
    int32_t handle = 0;
    int type = 0;
    int id = 0; // file generic or door number for those types
    std::string name;
    uint32_t flags = 0;
    int shields = 0;
    int32_t room = 0;
    Vector3 pos{0, 0, 0};
    Matrix3 orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint8_t carried[3] = {255, 0, 0};
    float life_left = 0;
    int sound_index = -1; // versions before 119
    std::string sound;
    float volume = 1;
    std::string custom_script, custom_module;
    // Object lightmaps, per sub-object its faces; written when any sub-object is given.
    struct LightmapFace {
        int lightmap = -1; // the file's lightmap number
        Vector3 right{1, 0, 0}, up{0, 1, 0};
        std::vector<float> u, v;
    };
    std::vector<std::vector<LightmapFace>> lightmaps;
};

struct LevelTrigger {
    std::string name;
    int room = 0, face = 0;
    int16_t flags = 0, activators = 0;
};

struct LevelPathNode {
    Vector3 pos{0, 0, 0};
    int32_t room = 0, flags = 0;
    Vector3 forward{0, 0, 1}, up{0, 1, 0};
};

struct LevelPath {
    std::string name;
    uint8_t flags = 0;
    std::vector<LevelPathNode> nodes;
};

struct LevelEdge {
    int16_t room = 0;
    uint8_t node = 0;
    int16_t spare = 0, cost = 1;
    float max_size = 0;
};
struct LevelNode {
    Vector3 pos{0, 0, 0};
    std::vector<LevelEdge> edges;
};
struct LevelGraph {
    int place = 0;
    std::vector<LevelNode> nodes;
};

struct LevelLightmapPage {
    int w = 0, h = 0;
    std::vector<uint16_t> texels;
};
// A lightmap-info record: of a page (newer form) or with its own texels (older form).
struct LevelLightmapRecord {
    int page = 0, w = 0, h = 0, type = 0, x = 0, y = 0;
    uint8_t texel_size_x = 1, texel_size_y = 1;
    Vector3 upper_left{0, 0, 0}, normal{0, 0, 1};
    std::vector<uint16_t> texels;
};

struct LevelSatellite {
    int texture = 0;
    Vector3 pos{0, 0, 0};
    uint8_t flags = 0;
    float size = 500, r = 1, g = 1, b = 1;
};

struct LevelTerrain {
    std::vector<uint8_t> heights;        // 65,536
    std::vector<uint16_t> tile_textures; // 1,024 file numbers
    std::vector<uint8_t> tile_flags;     // 1,024
    std::vector<uint8_t> cell_flags;     // 65,536
    float fog_scale = 0.85f, light_damage = 0;
    int sky_textured = 0, sky_texture = 0;
    uint32_t sky_colour = 0x0000FF, horizon_colour = 0x802020, fog_colour = 0x040010;
    int32_t sky_flags = 3;
    float radius = 2500, rotate_rate = 0;
    std::vector<LevelSatellite> satellites;
    std::vector<uint8_t> l, r, g, b, layers; // 65,536 each
    int32_t occlusion_checksum = 0;
    std::vector<uint8_t> occlusion; // 8,192
};

struct LevelSoundBand {
    int sound_index = -1;
    std::string sound;
    uint8_t low = 0, high = 255;
    float low_volume = 1, high_volume = 1;
};

struct LevelRoutes {
    int32_t checksum = 0, vis_checksum = 0;
    int highest = 0;
    std::vector<uint16_t> routes; // (highest + 1)²
    std::vector<float> costs;     // (highest + 1) × 40
    int32_t components = 0;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> region_links;
};

struct LevelGroup {
    std::vector<int16_t> faces;
    Vector3 min{0, 0, 0}, max{0, 0, 0};
    uint8_t sides = 0;
};
struct LevelRoomBoxes {
    bool present = false;
    std::vector<Vector3> face_min, face_max;
    int32_t checksum = 0;
    Vector3 core_min{0, 0, 0}, core_max{0, 0, 0};
    std::vector<LevelGroup> groups;
};

struct LevelInfoDesc {
    std::string name = "Unnamed", designer = "Anonymous", info, notes;
    float gravity = -32.2f;
    bool powerups_ignore_wind = false, ceiling = false;
    float ceiling_height = 350;
};

struct RawChunk {
    std::string tag;
    std::vector<uint8_t> body;
};

struct LevelDesc {
    int version = 132;
    // Packed arrays: plain (flag 0) instead of runs, and no-op codes sprinkled into the runs.
    bool packed_plain = false, packed_noops = false;
    std::vector<std::string> texture_names, generic_names, door_names;
    std::vector<LevelRoom> rooms;
    std::vector<std::pair<int, Vector3>> winds;
    bool has_starts = false;
    std::vector<int32_t> player_starts;
    std::vector<int32_t> handles;
    std::vector<LevelObject> objects;
    std::vector<LevelTrigger> triggers;
    std::vector<LevelPath> paths;
    bool has_routes = false;
    LevelRoutes routes;
    bool has_graphs = false;
    std::vector<LevelGraph> graphs;
    bool graphs_usable = true;
    bool has_sounds = false;
    std::string wall_hit_sound, glass_break_sound;
    bool has_bounce = false;
    std::vector<std::pair<std::string, float>> bounce;
    bool has_boxes = false;
    std::vector<int32_t> box_checksums;
    std::vector<LevelRoomBoxes> boxes; // per room 0..highest
    std::vector<LevelLightmapPage> lightmap_pages;
    std::vector<LevelLightmapRecord> lightmap_records;
    bool old_lightmaps = false;
    bool has_terrain = false;
    LevelTerrain terrain;
    std::vector<LevelSoundBand> sound_bands;
    bool has_info = true;
    LevelInfoDesc info;
    // The matter centres ("MTCN") and the life record ("LIFE"), their bodies from the matter-centre writer.
    bool has_matcens = false;
    std::vector<MatcenDesc> matcens;
    int matcen_version = 3;
    bool has_life = false;
    std::vector<LifeSlotDesc> life;
    int32_t life_version = 1;
    // Chunks written as given (goals, BSP tree, CODE ...), after the rest.
    std::vector<RawChunk> raw;
};

std::vector<uint8_t> level_Write(const LevelDesc &desc);
// The chunk framing alone: tag, length (4 + body), body.
void level_AppendChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &body);
// The packed form of an array, as the reader takes it.
std::vector<uint8_t> level_PackBytes(const std::vector<uint8_t> &values, bool plain, bool noops);
std::vector<uint8_t> level_PackShorts(const std::vector<uint16_t> &values, bool plain, bool noops);

// The level the engine holds now, as a description of the given version (the names of its textures,
// objects and doors as the file named them).
LevelDesc level_DescribeLoaded(int version = 132);

// Into the description of the level the engine holds: its route tables and face boxes, and what the route
// rebuild wrote into rooms (centres, component bits), portals (small flag, centres) and terrain cells
// (region bits). Written again, the level then reads without a rebuild.
void level_TakeRouteTables(LevelDesc &desc);

// A seeded maze of box rooms joined by portals, some of them door rooms, with a player start, lit by
// lightmaps, textured with the given file texture numbers.
LevelDesc level_Maze(uint32_t seed, int rooms, int texture_count = 2);

} // namespace h3writers
