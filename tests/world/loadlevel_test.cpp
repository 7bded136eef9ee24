#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "audio/soundtable.h"
#include "frontend/telcom/automap.h"
#include "game/gameframe.h"
#include "levelfixture.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "recording.h"
#include "world/lighting.h"
#include "content/levels.h"
#include "mission/levelgoal.h"
#include "heapcount.h"
#include "mutation.h"
#include "objects/objinfo.h"
#include "world/boa.h"
#include "world/bnode.h"
#include "world/doorway.h"
#include "world/fvi.h"
#include "view/objrender.h"
#include "gamedata/model/polymodel.h"
#include "objects/lightmapface.h"
#include "writers/kofwriter.h"

namespace {

using namespace h3writers;
using LoadLevel = LevelTest;

namespace {

// A level refused after the tables were emptied: what a read of it leaves is the empty world.
std::vector<uint8_t> EmptyingLevel() {
    std::vector<uint8_t> b = {'H', '3', 'L', 'V', 132, 0, 0, 0, 'R', 'O', 'O', 'M', 0, 0, 0, 0};
    return b;
}

size_t FindBytes(const std::vector<uint8_t> &bytes, const std::string &what, size_t from = 0) {
    for (size_t i = from; i + what.size() <= bytes.size(); i++)
        if (std::memcmp(&bytes[i], what.data(), what.size()) == 0) return i;
    return std::string::npos;
}

} // namespace

TEST_F(LoadLevel, MazeReadsIntoTheTablesItDescribes) {
    LevelDesc d = level_Maze(11, 12);
    d.triggers.push_back(LevelTrigger{"gate", 3, 2, 0, 1});
    LevelPath path;
    path.name = "Patrol";
    path.nodes = {LevelPathNode{{1, 2, 3}, 0, 0}, LevelPathNode{{4, 5, 6}, 1, 2}};
    d.paths.push_back(path);
    ASSERT_EQ(Read(d), 1);
    EXPECT_EQ(highest_room, 11);
    EXPECT_EQ(Rooms[0].face_count, 6);
    EXPECT_EQ(Rooms[4].flags & ROOMF_DOOR, ROOMF_DOOR);
    ASSERT_NE(Rooms[4].doorway, nullptr);
    EXPECT_EQ(Rooms[4].doorway->door, 0);
    EXPECT_EQ(Rooms[0].faces[0].texture, LevelTextureMap[d.rooms[0].faces[0].texture]);
    // Each face holds one use of its own record; the page one use per record.
    EXPECT_EQ(lightmap_info_used, 12 * 6);
    uint16_t info = Rooms[1].faces[2].lightmap_info;
    ASSERT_NE(info, LIGHTMAP_INFO_NONE);
    EXPECT_EQ(LightmapInfos[info].use_count, 1u);
    EXPECT_EQ(Lightmaps[LightmapInfos[info].lightmap].ref_count, 12 * 6);
    EXPECT_EQ(trigger_count, 1);
    EXPECT_EQ(Triggers[0].face, 2);
    EXPECT_EQ(namedpath_LookupByName("patrol"), 0);
    EXPECT_EQ(NamedPaths[0].nodes[1].flags, 2);
    EXPECT_EQ(Objects[0].type, OBJ_PLAYER);
    // The start is addressable by the handle the file gave it.
    EXPECT_EQ(object_FromHandle(Objects[0].handle), &Objects[0]);
    EXPECT_EQ(ViewerObject, &Objects[0]);
    EXPECT_NE(level_file_checksum, 0);
    for (int r = 0; r <= highest_room; r++)
        for (int p = 0; p < Rooms[r].portal_count; p++) {
            const Portal &portal = Rooms[r].portals[p];
            EXPECT_EQ(Rooms[portal.connected_room].portals[portal.connected_portal].connected_room, r);
        }

    // Written again from what was read, the same bytes.
    std::vector<uint8_t> again = level_Write(level_DescribeLoaded());
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(again, "b.h3l").c_str()), 1);
    EXPECT_EQ(level_Write(level_DescribeLoaded()), again);
    // A second read of a level releases the first one's records.
    EXPECT_EQ(lightmap_info_used, 12 * 6);
}

TEST_F(LoadLevel, MazesWrittenFromWhatWasReadGiveTheSameBytes) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        LevelDesc d = level_Maze(seed, static_cast<int>(3 + seed * 7));
        d.packed_noops = seed % 2;
        ASSERT_EQ(Read(d), 1);
        EXPECT_EQ(highest_room, static_cast<int>(2 + seed * 7));
        std::vector<uint8_t> first = level_Write(level_DescribeLoaded());
        ASSERT_EQ(loadlevel_ReadLevelFile(Put(first, "again.h3l").c_str()), 1);
        EXPECT_EQ(level_Write(level_DescribeLoaded()), first);
    }
}

TEST_F(LoadLevel, VersionsReadTheFieldsOfTheirTime) {
    struct Case {
        int version;
        std::function<void(LevelDesc &)> make;
        std::function<void()> check;
    };
    const Case cases[] = {
        {13,
         [](LevelDesc &d) {
             d.lightmap_records.clear();
             for (auto &r : d.rooms)
                 for (auto &f : r.faces)
                     f.flags = 0;
         },
         [] {
             EXPECT_EQ(Rooms[0].faces[0].uvs[0].alpha, 255);
             EXPECT_EQ(Rooms[1].portal_count, 1);
         }},
        {40,
         [](LevelDesc &d) {
             auto &c = d.rooms[0].faces[0].corners;
             c[0].alpha_float = 0.5f;
             c[1].alpha_float = 0.0f;
             c[2].alpha_float = -0.1f;
             c[3].alpha_float = 1.1f;
             d.rooms[0].faces[1].corners[0].alpha_float = 1.0f;
         },
         [] {
             const FaceUV *uv = Rooms[0].faces[0].uvs;
             EXPECT_EQ(uv[0].alpha, 128);
             EXPECT_EQ(uv[1].alpha, 1);
             EXPECT_EQ(uv[2].alpha, 0);
             EXPECT_EQ(uv[3].alpha, 0);
             EXPECT_TRUE(Rooms[0].faces[0].flags & FACEF_ALPHA);
             EXPECT_EQ(Rooms[0].faces[1].uvs[0].alpha, 255);
         }},
        {26, [](LevelDesc &d) { d.rooms[0].faces[3].flags = 0x80; },
         [] { EXPECT_EQ(Rooms[0].faces[3].flags, 0xFF80) << "the old byte is sign-extended"; }},
        {27, [](LevelDesc &d) { d.rooms[0].faces[3].flags = 0x80; },
         [] { EXPECT_EQ(Rooms[0].faces[3].flags, 0x80); }},
        {52,
         [](LevelDesc &d) {
             d.rooms[0].faces[0].light_multiplier = 12;
             d.rooms[0].faces[1].light_multiplier = 186;
         },
         [] {
             EXPECT_EQ(Rooms[0].faces[0].light_multiplier, 12);
             EXPECT_EQ(Rooms[0].faces[1].light_multiplier, 4);
         }},
        // The route rebuild after the read keeps a centre only when the room says so.
        {62,
         [](LevelDesc &d) {
             d.rooms[0].centre = {1, 2, 3};
             d.rooms[0].flags |= 0x4000000;
         },
         [] { EXPECT_EQ(Rooms[0].centre.x, 0.0f); }},
        {63,
         [](LevelDesc &d) {
             d.rooms[0].centre = {1, 2, 3};
             d.rooms[0].flags |= 0x4000000;
         },
         [] { EXPECT_EQ(Rooms[0].centre.x, 1.0f); }},
        {69, [](LevelDesc &) {}, [] { EXPECT_EQ(Rooms[1].verts[7].y, 30.0f); }},
        {81, [](LevelDesc &d) { d.door_names = {"sliding DOOR"}; }, [] { EXPECT_EQ(LevelDoorMap[0], 0); }},
        {82, [](LevelDesc &d) { d.door_names = {"Sliding door"}; }, [] { EXPECT_EQ(LevelDoorMap[0], 0); }},
        {93, [](LevelDesc &d) { d.objects[0].handle = 0x0C05; },
         [] {
             EXPECT_EQ(Objects[5].handle, 0x1805);
             EXPECT_EQ(Objects[5].type, OBJ_PLAYER);
         }},
        {94, [](LevelDesc &d) { d.objects[0].handle = 0x0C05; },
         [] { EXPECT_EQ(Objects[0x405].handle, 0x0C05); }},
        {102,
         [](LevelDesc &d) {
             d.rooms[0].faces[2].flags |= 0x20;
             d.rooms[0].portals[0].flags = 0x4;
         },
         // Tables this old are always rebuilt, and the rebuild measures every portal for the small flag.
         [] {
             EXPECT_FALSE(Rooms[0].faces[2].flags & FACEF_TEAM_BASE);
             EXPECT_EQ(Rooms[0].portals[0].flags, 0u);
         }},
        {103,
         [](LevelDesc &d) {
             d.rooms[0].faces[2].flags |= 0x20;
             d.rooms[0].portals[0].flags = 0x4;
         },
         [] {
             EXPECT_TRUE(Rooms[0].faces[2].flags & FACEF_TEAM_BASE);
             EXPECT_EQ(Rooms[0].portals[0].flags, 0u) << "a wall-sized portal is not small";
         }},
        {105,
         [](LevelDesc &d) {
             d.rooms[1].flags |= 0x2;
             d.rooms[1].door = LevelDoor{0, 0x4, 3, 0};
         },
         [] {
             EXPECT_EQ(Rooms[1].doorway->flags, DF_LOCKED | DF_AUTO_CLOSE);
             EXPECT_EQ(Rooms[1].doorway->keys, 3);
         }},
        {106,
         [](LevelDesc &d) {
             d.rooms[1].flags |= 0x2;
             d.rooms[1].door = LevelDoor{0, 0x4, 3, 1.5f};
         },
         [] {
             EXPECT_EQ(Rooms[1].doorway->flags, DF_LOCKED);
             EXPECT_EQ(Rooms[1].doorway->position, 1.0f);
         }},
        {118,
         [](LevelDesc &d) {
             d.sound_bands.push_back(LevelSoundBand{7, "", 10, 20, 0.5f, 1.0f});
         },
         [] {
             EXPECT_EQ(LevelSounds[0].sound, 7);
             EXPECT_EQ(LevelSounds[0].high_height, 20);
         }},
        {119,
         [](LevelDesc &d) {
             d.sound_bands.push_back(LevelSoundBand{7, "No such sound", 10, 20, 0.5f, 1.0f});
         },
         [] { EXPECT_EQ(LevelSounds[0].sound, -1); }},
        {126,
         [](LevelDesc &d) {
             d.info.ceiling = true;
             d.info.ceiling_height = 900;
         },
         [] {
             EXPECT_TRUE(CeilingEnabled);
             EXPECT_EQ(CeilingHeight, 350.0f);
         }},
        {127,
         [](LevelDesc &d) {
             d.info.ceiling = true;
             d.info.ceiling_height = 900;
         },
         [] { EXPECT_EQ(CeilingHeight, 900.0f); }},
        {130, [](LevelDesc &d) { d.info.powerups_ignore_wind = true; },
         [] { EXPECT_FALSE(PowerupsIgnoreWind); }},
        {131,
         [](LevelDesc &d) {
             d.info.powerups_ignore_wind = true;
             d.has_bounce = true;
             d.bounce = {{"Maze wall 0", 0.5f}, {"", 0}, {"Maze wall 2", 2.0f}};
         },
         [] {
             EXPECT_TRUE(PowerupsIgnoreWind);
             EXPECT_EQ(bounce_textures[0].texture, 1);
             EXPECT_EQ(bounce_textures[2].texture, -1);
         }},
        {132,
         [](LevelDesc &d) {
             d.has_bounce = true;
             d.bounce = {{"Maze wall 0", 0.5f}, {"", 0}, {"Maze wall 2", 2.0f}};
         },
         [] {
             EXPECT_EQ(bounce_textures[2].texture, 3);
             EXPECT_EQ(bounce_textures[2].bounce, 2.0f);
             EXPECT_TRUE(GameTextures[3].flags & 0x20);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version);
        LevelDesc d = TwoRooms(c.version);
        d.info.name = "Fixture";
        if (c.version < 34) d.lightmap_records.clear();
        if (c.version < 34)
            for (auto &r : d.rooms)
                for (auto &f : r.faces)
                    f.flags &= 0xFFFE;
        c.make(d);
        ASSERT_EQ(Read(d), 1);
        EXPECT_EQ(LevelFileVersion, c.version);
        EXPECT_EQ(highest_room, 1);
        c.check();
        EXPECT_STREQ(level_name, "Fixture");
    }
}

TEST_F(LoadLevel, ChunkLayoutEdgeCases) {
    LevelDesc d = TwoRooms();
    // A CODE chunk and a chunk its reader leaves unfinished are passed over to the next tag exactly.
    d.raw.push_back(RawChunk{"CODE", std::vector<uint8_t>(37, 0xAB)});
    std::vector<uint8_t> longer;
    for (char c : std::string("Snd A"))
        longer.push_back(static_cast<uint8_t>(c));
    longer.push_back(0);
    longer.push_back(0);
    longer.insert(longer.end(), 9, 0xEE); // more than the sound names
    d.raw.push_back(RawChunk{"OSND", longer});
    LevelInfoDesc info;
    info.name = "After the raw chunks";
    d.has_info = false;
    LevelDesc tail;
    tail.info = info;
    std::vector<uint8_t> bytes = level_Write(d);
    std::vector<uint8_t> last = level_Write(tail);
    bytes.insert(bytes.end(), last.begin() + 8, last.end()); // its INFO chunk after the header
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(bytes).c_str()), 1);
    EXPECT_STREQ(level_name, "After the raw chunks");

    // Objects: above highest_room dropped; a viewer in an outside room dropped; others moved inside.
    d = TwoRooms();
    d.rooms[1].flags |= ROOMF_OUTSIDE;
    LevelObject o;
    o.type = OBJ_POWERUP;
    o.handle = 5;
    o.room = 7;
    d.objects.push_back(o);
    o.type = OBJ_VIEWER;
    o.handle = 6;
    o.room = 1;
    d.objects.push_back(o);
    o.type = OBJ_CLUTTER;
    o.handle = 8;
    o.room = 1;
    d.objects.push_back(o);
    objinfo_Alloc(OBJ_CLUTTER, false, false, false); // what the clutter is made from
    ASSERT_EQ(Read(d), 1);
    EXPECT_EQ(Objects[5].type, OBJ_NONE);
    EXPECT_EQ(Objects[6].type, OBJ_NONE);
    EXPECT_EQ(Objects[8].type, OBJ_CLUTTER);
    EXPECT_EQ(Objects[8].room, 0);

    // A room object (render type 7, which the view cannot draw) in an inside room is refused, the level not.
    d = TwoRooms();
    o.type = OBJ_ROOM;
    o.id = 1;
    o.handle = 9;
    o.room = 0;
    d.objects.push_back(o);
    ASSERT_EQ(Read(d), 1);
    EXPECT_EQ(Objects[9].type, OBJ_NONE);
    for (int i = Rooms[0].first_object; i >= 0; i = Objects[i].next_in_room)
        EXPECT_TRUE(render_TypeDrawn(Objects[i].render_type)) << i;

    // Terrain tile flags below 0x10 gain it; the packed arrays' plain form and no-op codes read alike.
    for (bool plain : {false, true}) {
        d = TwoRooms();
        d.packed_plain = plain;
        d.packed_noops = !plain;
        d.has_terrain = true;
        d.terrain.tile_flags.assign(1024, 0x05);
        d.terrain.tile_flags[1] = 0x25;
        d.terrain.heights.assign(65536, 0);
        for (int i = 0; i < 65536; i += 3)
            d.terrain.heights[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 300);
        d.terrain.cell_flags.assign(65536, 0);
        d.terrain.cell_flags[999] = 0x10;
        ASSERT_EQ(Read(d), 1) << plain;
        EXPECT_EQ(TerrainTiles[0].flags, 0x15);
        EXPECT_EQ(TerrainTiles[1].flags, 0x25);
        EXPECT_EQ(TerrainCells[3000].heightByte, 10);
        EXPECT_EQ(TerrainCells[3001].heightByte, 0);
        EXPECT_EQ(TerrainCells[999].flags & ~TCF_REGION_MASK, 0x10);
        EXPECT_FLOAT_EQ(TerrainCells[3000].y, 10 * TERRAIN_HEIGHT_SCALE);
    }
}

// Object lightmaps: the counts come from the object's model; a record that disagrees is read and dropped.
TEST_F(LoadLevel, ObjectLightmapsTakeTheirCountsFromTheModel) {
    polymodel_ClearAll();
    KofModel m;
    m.subobjects.resize(2);
    KofAddBox(m.subobjects[0], {-2, -2, -2}, {2, 2, 2}, -1);
    m.subobjects[1].parent = 0;
    KofAddBox(m.subobjects[1], {-1, 2, -1}, {1, 4, 1}, -1);
    int model = polymodel_LoadByName(Put(WriteKof(m), "lit.kof").c_str(), 0);
    ASSERT_GE(model, 0);
    int def = objinfo_Alloc(OBJ_CLUTTER, false, false, false);
    Object_info[def].render_handle = model;
    const PolyModel *pm = polymodel_Get(model);
    auto facesOf = [&](int s, size_t uvs) {
        std::vector<LevelObject::LightmapFace> faces(static_cast<size_t>(pm->submodel[s].num_faces));
        for (auto &f : faces) {
            f.lightmap = 0;
            f.u.assign(uvs, 0.25f);
            f.v.assign(uvs, 0.75f);
        }
        return faces;
    };
    struct Case {
        const char *what;
        int subobjects;
        int shortFaces; // sub-object whose face list is one short, -1 none
        bool kept;
    } cases[] = {{"as the model has them", 2, -1, true},
                 {"a sub-object more than the model", 3, -1, false},
                 {"a face short in the second sub-object", 2, 1, false}};
    int usedWithout = -1;
    for (const Case &c : cases) {
        LevelDesc d = TwoRooms();
        if (usedWithout < 0) {
            ASSERT_EQ(Read(d), 1);
            usedWithout = lightmap_info_used;
        }
        LevelObject o;
        o.type = OBJ_CLUTTER;
        o.handle = 8;
        o.room = 1;
        for (int s = 0; s < c.subobjects; s++)
            o.lightmaps.push_back(facesOf(s < 2 ? s : 1, 4));
        if (c.shortFaces >= 0) o.lightmaps[static_cast<size_t>(c.shortFaces)].pop_back();
        // The first face of the body gives three corners for four: its coordinates are skipped.
        o.lightmaps[0][0].u.resize(3);
        o.lightmaps[0][0].v.resize(3);
        d.objects.push_back(o);
        o.lightmaps.clear();
        o.handle = 9;
        d.objects.push_back(o); // read after it, in step
        ASSERT_EQ(Read(d), 1) << c.what;
        ASSERT_EQ(Objects[8].type, OBJ_CLUTTER) << c.what;
        EXPECT_EQ(Objects[9].type, OBJ_CLUTTER) << c.what;
        EXPECT_EQ(Objects[8].has_lightmaps, c.kept ? 1 : 0) << c.what;
        EXPECT_EQ(lightmap_info_used, usedWithout) << c.what << ": records are shared, none leaks";
        if (!c.kept) continue;
        auto *body = static_cast<ObjectLightmapFace *>(Objects[8].lm_faces[0]);
        ASSERT_NE(body, nullptr);
        EXPECT_NE(body[1].lmi_handle, LIGHTMAP_INFO_NONE);
        EXPECT_GE(LightmapInfos[body[1].lmi_handle].use_count, 2u) << "the face holds a use";
        EXPECT_FLOAT_EQ(body[1].u2[3], 0.25f);
        EXPECT_FLOAT_EQ(body[1].v2[3], 0.75f);
        EXPECT_FLOAT_EQ(body[0].u2[0], 0.0f) << "a corner count that differs is skipped";
    }
    polymodel_FreeAllAtExit();
}

TEST_F(LoadLevel, UnreadableFilesLeaveTheTablesAsTheyWere) {
    ASSERT_EQ(Read(TwoRooms()), 1);
    int objects = ObjectHighest;
    std::vector<uint8_t> bytes = level_Write(TwoRooms());
    std::vector<uint8_t> magic = bytes, low = bytes, high = bytes;
    magic[3] = 'X';
    low[4] = 12;
    high[4] = 133;
    for (const std::vector<uint8_t> *b : {&magic, &low, &high})
        EXPECT_EQ(loadlevel_ReadLevelFile(Put(*b).c_str()), 0);
    EXPECT_EQ(loadlevel_ReadLevelFile((dir / "missing.h3l").string().c_str()), 0);
    EXPECT_EQ(highest_room, 1);
    EXPECT_EQ(ObjectHighest, objects);
    EXPECT_EQ(lightmap_info_used, 12);
}

TEST_F(LoadLevel, OutOfRangeValuesRefuseTheLevel) {
    struct Case {
        const char *what;
        std::function<void(LevelDesc &)> damage;
    };
    const Case cases[] = {
        {"room number 400", [](LevelDesc &d) { d.rooms[1].number = 400; }},
        {"a room met twice", [](LevelDesc &d) { d.rooms[1].number = 0; }},
        {"no corners", [](LevelDesc &d) { d.rooms[0].faces[0].verts.clear(); }},
        {"128 corners", [](LevelDesc &d) { d.rooms[0].faces[0].verts.assign(128, 0); }},
        {"a vertex index past the room", [](LevelDesc &d) { d.rooms[0].faces[1].verts[2] = 8; }},
        {"a face's portal past the room", [](LevelDesc &d) { d.rooms[0].faces[3].portal = 1; }},
        {"a portal's face past the room", [](LevelDesc &d) { d.rooms[0].portals[0].face = 6; }},
        {"a connected portal that does not exist",
         [](LevelDesc &d) { d.rooms[0].portals[0].connected_portal = 1; }},
        {"a connected room not in use", [](LevelDesc &d) { d.rooms[0].portals[0].connected_room = 5; }},
        {"volume light over 16 MiB",
         [](LevelDesc &d) {
             d.rooms[0].volume = true;
             d.rooms[0].volume_w = d.rooms[0].volume_h = 32767;
             d.rooms[0].volume_d = 1;
         }},
        {"an object slot of 1500", [](LevelDesc &d) { d.objects[0].handle = 1500; }},
        {"an object slot filled twice", [](LevelDesc &d) { d.objects.push_back(d.objects[0]); }},
        {"a trigger on a face past the room",
         [](LevelDesc &d) {
             d.triggers.push_back(LevelTrigger{"", 0, 6, 0, 0});
         }},
        {"101 triggers",
         [](LevelDesc &d) {
             d.triggers.assign(101, LevelTrigger{"", 0, 1, 0, 0});
         }},
        {"a path of 101 nodes",
         [](LevelDesc &d) {
             d.paths.push_back(LevelPath{});
             d.paths[0].nodes.resize(101);
         }},
        {"a lightmap of 129 texels", [](LevelDesc &d) { d.lightmap_pages[0].w = 129; }},
        {"a lightmap record outside its page", [](LevelDesc &d) { d.lightmap_records[3].x = 125; }},
        {"a lightmap record of a page that is not there",
         [](LevelDesc &d) { d.lightmap_records[3].page = 1; }},
        {"a node edge to a node that is not there",
         [](LevelDesc &d) {
             d.has_graphs = true;
             d.graphs.push_back(LevelGraph{0, {LevelNode{{0, 0, 0}, {LevelEdge{1, 0, 0, 1, 5}}}}});
         }},
        {"a face group of a face past the room",
         [](LevelDesc &d) {
             d.has_boxes = true;
             d.box_checksums = {0, 0};
             LevelRoomBoxes b;
             b.present = true;
             b.face_min.resize(6);
             b.face_max.resize(6);
             b.groups.push_back(LevelGroup{{6}, {}, {}, 0});
             d.boxes = {b, LevelRoomBoxes{}};
         }},
        {"six satellites",
         [](LevelDesc &d) {
             d.has_terrain = true;
             d.terrain.satellites.resize(6);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LevelDesc d = TwoRooms();
        c.damage(d);
        EXPECT_EQ(Read(d), 0);
        ExpectEmpty();
    }

    // The framing: a chunk length below 4, one past the end, and a packed run that would overfill.
    std::vector<uint8_t> bytes = level_Write(TwoRooms());
    for (int32_t length : {0, 3, 0x7FFFFFFF}) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(&b[12], &length, 4);
        EXPECT_EQ(loadlevel_ReadLevelFile(Put(b).c_str()), 0) << length;
        ExpectEmpty();
    }
    LevelDesc d = TwoRooms();
    d.lightmap_pages[0].texels.assign(128 * 128, 0x8001);
    bytes = level_Write(d);
    // The page's runs are of 250 equal texels; the last one made longer than the page.
    std::vector<uint8_t> run = {250, 0x01, 0x80};
    auto at = std::search(bytes.begin(), bytes.end(), run.begin(), run.end());
    auto last = at;
    while (at != bytes.end()) {
        last = at;
        at = std::search(at + 1, bytes.end(), run.begin(), run.end());
    }
    ASSERT_NE(last, bytes.end());
    last[3] = 250;
    EXPECT_EQ(loadlevel_ReadLevelFile(Put(bytes).c_str()), 0);
    ExpectEmpty();
}

TEST_F(LoadLevel, RecordsOfEveryLightmapChunkAreSettledOrGivenBack) {
    LevelDesc old;
    old.old_lightmaps = true;
    old.has_info = false;
    old.lightmap_records.resize(2);
    for (LevelLightmapRecord &rec : old.lightmap_records)
        rec.w = rec.h = 4;
    std::vector<uint8_t> bytes = level_Write(old);
    RawChunk lmap{"LMAP", std::vector<uint8_t>(bytes.begin() + 16, bytes.end())};
    // Read after the newer chunk, whose records the faces took: no face names the older ones.
    LevelDesc d = TwoRooms();
    d.raw.push_back(lmap);
    ASSERT_EQ(Read(d), 1);
    EXPECT_EQ(lightmap_info_used, 12);
    EXPECT_EQ(PagesInUse(), pagesBefore + 1);
    // The same, refused by a wind entry of a room that is not there: nothing is held.
    d.raw.push_back(RawChunk{"RWND", {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(Read(d), 0);
    ExpectEmpty();
}

// A light in every room and over the terrain of a loaded level, with every face drawn, then the undo: what
// the level's records say is lit, padded and put back.
void LightEveryRoomOnce() {
    FrameCount = 10;
    for (int r = 0; r <= highest_room; r++) {
        if (!Rooms[r].used) continue;
        for (int f = 0; f < Rooms[r].face_count; f++)
            Rooms[r].faces[f].last_drawn_frame = 9;
    }
    for (int r = 0; r <= highest_room; r++) {
        if (!Rooms[r].used) continue;
        Vector3 centre;
        room_BoundingSphere(&centre, &Rooms[r]);
        lighting_LightRoomFaces(&centre, r, 100, 1, -1, 0.5f, nullptr, 0);
    }
    Vector3 ground{2048, 20, 2048};
    lighting_LightTerrainCells(&ground, terrain_CellAt(&ground), 60, 1, 1, 1, nullptr, 0);
    lighting_PadChangedLightmaps();
    lighting_UndoDynamicLight();
    FrameCount = 0;
}

// The automap of a loaded level, every room entered, looked at from the middle of each room: every face of
// every room transformed and coloured from its light map, whatever the level's counts and indices said.
void OpenTheAutomap() {
    ASSERT_TRUE(automap_AllocPoints());
    std::memset(AutomapRooms, AUTOMAP_VISITED, sizeof AutomapRooms);
    automap_ComputeRoomDetail();
    Matrix3 m;
    mat_SetIdentity(&m);
    for (int r = 0; r <= highest_room && r < AUTOMAP_ROOMS; r++) {
        if (!Rooms[r].used) continue;
        Vector3 eye{(Rooms[r].box_min.x + Rooms[r].box_max.x) / 2,
                    (Rooms[r].box_min.y + Rooms[r].box_max.y) / 2,
                    (Rooms[r].box_min.z + Rooms[r].box_max.z) / 2};
        xform_BeginView(&eye, &m, 1.0f);
        automap_CollectRooms(r);
        for (int i = 0; i < AutomapListedCount; i++)
            automap_DrawRoom(AutomapListed[i]);
    }
    automap_Reset();
    automap_ClearVisited();
}

// Every route query for every pair of places of a loaded level, terrain cells and nonsense included: the
// stored tables are read only where they say something about places of the level.
void AskEveryRoute() {
    const int top = highest_room + 10;
    for (int a = -2; a <= top; a++)
        for (int b = -2; b <= top; b++) {
            float length = 0;
            boa_RouteLength(a, b, 0, &length, nullptr);
            boa_RouteLength(a, b, 400, &length, nullptr);
            boa_NextRoomOnRoute(a, b);
            boa_RouteHasDoor(a, b);
            boa_RoomInHearingRange(a, b);
            boa_RoomVisibleFrom(a, b);
            boa_PortalLeadingTo(a, b, false, false);
            boa_CanPassPortal(a, b, true, false);
            bnode_CheapestPath(a, b + 1, b);
        }
    const Vector3 at{20, 20, 20}, ahead{1, 0, 0};
    for (int a = -1; a <= top; a++) {
        bnode_NearestReachableNode(a, &at, 10);
        bnode_ReachableNodeAhead(a, &at, &ahead, 10);
    }
    boa_RouteLength(room_CellPlace(1000), 0, 0, nullptr, nullptr);
}

TEST_F(LoadLevel, ARefusedMatterCentreRefusesTheLevelAndLeavesNone) {
    LevelDesc d = level_Maze(5, 3);
    d.has_matcens = true;
    h3writers::MatcenDesc good;
    good.creation_room = 2;
    h3writers::MatcenDesc bad = good;
    bad.creation_room = 3;
    d.matcens = {good, good};
    ASSERT_EQ(Read(d), 1);
    EXPECT_EQ(matcen_count, 2);
    d.matcens = {good, bad};
    EXPECT_EQ(Read(d), 0) << "room 3 is not in the level";
    ExpectEmpty();
    d.matcens.assign(61, good);
    EXPECT_EQ(Read(d), 0) << "more than the table holds";
    ExpectEmpty();
}

TEST_F(LoadLevel, DamagedLevelsFailOrLoadButNeverOverrun) {
    LevelDesc d = level_Maze(5, 6);
    d.triggers.push_back(LevelTrigger{"t", 1, 0, 0, 1});
    d.paths.push_back(LevelPath{"p", 0, {LevelPathNode{}, LevelPathNode{}}});
    d.has_graphs = true;
    d.graphs.push_back(LevelGraph{0, {LevelNode{{1, 1, 1}, {LevelEdge{0, 1, 0, 1, 5}}}, LevelNode{}}});
    d.has_terrain = true;
    d.terrain.heights.assign(65536, 3);
    d.sound_bands.push_back(LevelSoundBand{});
    d.winds.emplace_back(2, Vector3{1, 0, 0});
    d.handles = {0x0805, 0x0C07};
    d.has_sounds = true;
    d.wall_hit_sound = "HitWall";
    d.has_bounce = true;
    d.bounce = {{"Maze wall 0", 0.5f}};
    d.has_routes = true;
    d.routes.checksum = 77;
    d.routes.highest = 5;
    d.routes.routes.assign(36, 0x0001);
    d.routes.costs.assign(6 * 40, 1.0f);
    d.routes.region_links = {{{1, 0}}};
    d.has_boxes = true;
    d.box_checksums.assign(6, 7);
    for (int r = 0; r < 6; r++) {
        LevelRoomBoxes b;
        b.present = r % 2 == 0;
        b.face_min.resize(6);
        b.face_max.resize(6);
        b.groups = {LevelGroup{{0, 1, 2}, {}, {}, 3}};
        d.boxes.push_back(b);
    }
    d.has_matcens = true;
    h3writers::MatcenDesc m;
    m.name = "forge";
    m.placement = 1;
    m.anchor = 1;
    m.creation_room = 1;
    m.spawn_count = 1;
    m.spawns = {{2, {}, {}}, {}, {}, {}};
    m.products.resize(8);
    m.sounds.resize(3);
    m.alive_limit = 2;
    m.alive = {0x11223344};
    d.matcens = {m, m};
    d.has_life = true;
    d.life.resize(6);
    d.life[0].name = "Nobody";
    d.life[5].values = {0x55667788};
    d.raw.push_back(RawChunk{"CODE", std::vector<uint8_t>(20, 7)});
    std::vector<uint8_t> bsp = {0, 0, 0, 0, 0};
    bsp.insert(bsp.end(), 21, 0);
    bsp.insert(bsp.end(), {1, 2});
    d.raw.push_back(RawChunk{"CNBS", bsp});
    MutationSample sample;
    sample.bytes = level_Write(d);
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(sample.bytes).c_str()), 1) << "the undamaged level";
    EXPECT_EQ(matcen_count, 2);
    // Every chunk boundary, and the count that opens each chunk's body.
    for (size_t at = 8; at + 8 <= sample.bytes.size();) {
        sample.fields.push_back(at);
        sample.fields.push_back(at + 4);
        sample.fields.push_back(at + 8);
        uint32_t length;
        std::memcpy(&length, &sample.bytes[at + 4], 4);
        // The matter centres' version, S, P and N and name length; the life record's first name length.
        if (std::memcmp(&sample.bytes[at], "MTCN", 4) == 0)
            for (size_t field : {12, 16, 18, 20, 22})
                sample.fields.push_back(at + field);
        if (std::memcmp(&sample.bytes[at], "LIFE", 4) == 0) sample.fields.push_back(at + 12);
        at += 4 + length;
    }
    // The alive limit and count before the first handle, and the count before the life record's value.
    auto find = [&](uint32_t value) {
        for (size_t i = 0; i + 4 <= sample.bytes.size(); i++)
            if (std::memcmp(&sample.bytes[i], &value, 4) == 0) return i;
        return size_t(0);
    };
    size_t alive = find(0x11223344), value = find(0x55667788);
    ASSERT_GT(alive, 4u);
    ASSERT_GT(value, 1u);
    sample.fields.insert(sample.fields.end(), {alive - 4, alive - 2, value - 1});
    std::mt19937 rng(27);
    int loaded = 0;
    lighting_Init();
    fvi_ClearVisited();
    // A refused read empties the tables: the heap holds then what it held in the empty world.
    std::string empty = Put(EmptyingLevel(), "empty.h3l");
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        std::string path = Put(bytes);
        ASSERT_EQ(loadlevel_ReadLevelFile(empty.c_str()), 0);
        const size_t emptyHeap = heap_BytesInUse();
        int result = loadlevel_ReadLevelFile(path.c_str());
        ASSERT_TRUE(result == 0 || result == 1) << round;
        if (result == 0) {
            ASSERT_EQ(heap_BytesInUse(), emptyHeap) << "refused in round " << round;
        }
        if (result == 1) {
            loaded++;
            LightEveryRoomOnce();
            AskEveryRoute();
            OpenTheAutomap();
            continue;
        }
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), "H3LV", 4) == 0 && bytes[4] >= 13 &&
            bytes[4] <= 132 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0) {
            SCOPED_TRACE(round);
            ExpectEmpty();
        }
    }
    EXPECT_GT(loaded, 0);
}

// A record the reader refuses or drops gives back what it took, on every path: objects cut short after
// their name (of a type the set-up makes, one it refuses, and none at all), a player the level does not
// keep, and a second "PATH" chunk, which replaces the first.
TEST_F(LoadLevel, RefusedAndDroppedRecordsLeaveTheHeapAsFound) {
    std::string empty = Put(EmptyingLevel(), "empty.h3l");
    // From the empty world, a read, then the tables emptied by a refused read: the heap is back where it
    // was.
    auto expectNoLeak = [&](const std::vector<uint8_t> &bytes, int result, const std::string &what) {
        SCOPED_TRACE(what);
        std::string path = Put(bytes, "case.h3l");
        // Read once unmeasured: what the first read of its kind sets up for good (the first robot's look
        // for the agent library, say) is not the record's to give back.
        loadlevel_ReadLevelFile(path.c_str());
        ASSERT_EQ(loadlevel_ReadLevelFile(empty.c_str()), 0);
        const size_t before = heap_BytesInUse();
        int got = loadlevel_ReadLevelFile(path.c_str());
        ASSERT_EQ(loadlevel_ReadLevelFile(empty.c_str()), 0);
        const size_t after = heap_BytesInUse();
        EXPECT_EQ(got, result);
        EXPECT_EQ(after, before);
    };

    for (int type : {int(OBJ_ROBOT), int(OBJ_PLAYER), 200, int(OBJ_NONE)}) {
        LevelDesc d = level_Maze(3, 4);
        LevelObject o;
        o.handle = 2048 + 9;
        o.type = type;
        o.name = "leaky";
        o.room = 1;
        o.custom_script = "script";
        d.objects.push_back(o);
        std::vector<uint8_t> good = level_Write(d);
        size_t chunk = FindBytes(good, "OBJS");
        size_t name = FindBytes(good, "leaky", chunk);
        ASSERT_NE(name, std::string::npos);
        uint32_t length;
        std::memcpy(&length, &good[chunk + 4], 4);
        // The chunk ends at every byte from the end of the name to the end of the record.
        for (size_t end = name + 6; end < chunk + 4 + length; end++) {
            std::vector<uint8_t> cut = good;
            uint32_t shorter = static_cast<uint32_t>(end - (chunk + 4));
            std::memcpy(&cut[chunk + 4], &shorter, 4);
            expectNoLeak(cut, 0, "type " + std::to_string(type) + " cut at " + std::to_string(end - name));
        }
    }

    // Players the level drops: in no room, in a room past the last, and one whose ship the set-up refuses.
    for (int32_t room : {-1, 99}) {
        LevelDesc d = level_Maze(3, 4);
        d.objects[0].room = room;
        d.objects[0].name = "start";
        expectNoLeak(level_Write(d), 1, "player in room " + std::to_string(room));
    }
    {
        LevelDesc d = level_Maze(3, 4);
        LevelObject extra = d.objects[0];
        extra.handle = 2048 + 7;
        extra.id = 40;
        d.objects.push_back(extra);
        expectNoLeak(level_Write(d), 1, "a second player of an id past the players");
    }

    // Two "PATH" chunks: the second replaces the first, and its paths are counted once.
    LevelDesc d = level_Maze(3, 4);
    d.paths.push_back(LevelPath{"first", 0, {LevelPathNode{}, LevelPathNode{}}});
    d.paths.push_back(LevelPath{"second", 0, {LevelPathNode{}}});
    std::vector<uint8_t> bytes = level_Write(d);
    size_t chunk = FindBytes(bytes, "PATH");
    uint32_t length;
    std::memcpy(&length, &bytes[chunk + 4], 4);
    std::vector<uint8_t> twice = bytes;
    twice.insert(twice.end(), bytes.begin() + static_cast<std::ptrdiff_t>(chunk),
                 bytes.begin() + static_cast<std::ptrdiff_t>(chunk + 4 + length));
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(twice).c_str()), 1);
    EXPECT_EQ(named_path_count, 2);
    EXPECT_EQ(namedpath_LookupByName("second"), 1);
    expectNoLeak(twice, 1, "two PATH chunks");
}

// Route tables saved with a level are trusted only when they fit it; damaged ones are rebuilt, and those
// that fit but are wrong (a cycle) or node graphs that name nodes not there never overrun or hang.
TEST_F(LoadLevel, StoredRouteTablesAreCheckedAndDamagedOnesNeverOverrun) {
    LevelDesc saved = level_Maze(5, 6);
    saved.has_graphs = true;
    saved.graphs.push_back(LevelGraph{0, {LevelNode{{1, 1, 1}, {LevelEdge{0, 1, 0, 1, 5}}}, LevelNode{}}});
    ASSERT_EQ(Read(saved), 1);
    level_TakeRouteTables(saved);
    const int h = highest_room, rows = h + 9;
    // Bits 12-13 stay as read until a rebuild clears them.
    saved.routes.routes[1] |= 0x1000;
    auto entry = [rows](LevelDesc &d, int a, int b) -> uint16_t & {
        return d.routes.routes[static_cast<size_t>(a * rows + b)];
    };
    const struct {
        const char *what;
        std::function<void(LevelDesc &)> damage;
        int read;
        bool rebuilt;
    } cases[] = {
        {"as saved", [](LevelDesc &) {}, 1, false},
        {"a table one place short",
         [](LevelDesc &d) {
             d.routes.highest--;
             d.routes.routes.resize(static_cast<size_t>(d.routes.highest + 1) * (d.routes.highest + 1));
         },
         1, true},
        {"a next place past the no-route value",
         [&](LevelDesc &d) { entry(d, 2, 3) = static_cast<uint16_t>(h + 10); }, 1, true},
        {"a link to a portal the room lacks",
         [](LevelDesc &d) {
             d.routes.region_links[0].push_back({0, 99});
         },
         1, true},
        {"a link to a room not in use",
         [](LevelDesc &d) {
             d.routes.region_links[0].push_back({50, 0});
         },
         1, true},
        {"a cycle that fits the table",
         [&](LevelDesc &d) {
             entry(d, 1, 0) = 2;
             entry(d, 2, 0) = 1;
         },
         1, false},
        {"an edge to a node not there", [](LevelDesc &d) { d.graphs[0].nodes[0].edges[0].node = 9; }, 0,
         false},
        {"an edge to a place not there", [](LevelDesc &d) { d.graphs[0].nodes[0].edges[0].room = 90; }, 0,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LevelDesc d = saved;
        c.damage(d);
        ASSERT_EQ(Read(d), c.read);
        if (!c.read) continue;
        EXPECT_EQ(RouteTable.tables_checksum, boa_LevelChecksum());
        EXPECT_EQ((RouteTable.routes[0][1] & 0x1000) == 0, c.rebuilt);
        AskEveryRoute();
    }
}

} // namespace

namespace {

using SampleLevels = LevelTest;

TEST_F(SampleLevels, TheMineReadsAsDescribed) {
    h3writers::LevelDesc d = h3content::content_Level1Desc();
    for (size_t i = 0; i < d.texture_names.size(); i++) {
        std::snprintf(GameTextures[i + 1].name, sizeof GameTextures[i + 1].name, "%s",
                      d.texture_names[i].c_str());
        GameTextures[i + 1].used = 1;
    }
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level1(), "level1.h3l").c_str()), 1);
    EXPECT_STREQ(level_name, "The Vault Mine");
    ASSERT_EQ(highest_room, static_cast<int>(d.rooms.size()) - 1);
    for (int r = 0; r <= highest_room; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Rooms[r].face_count, static_cast<int>(d.rooms[static_cast<size_t>(r)].faces.size()));
        EXPECT_STREQ(Rooms[r].name, d.rooms[static_cast<size_t>(r)].name.c_str());
        for (int f = 0; f < Rooms[r].face_count; f++) {
            EXPECT_TRUE(Rooms[r].faces[f].flags & FACEF_LIGHTMAP);
            EXPECT_GT(Rooms[r].faces[f].texture, 0);
        }
    }
    EXPECT_EQ(Rooms[0].portal_count, 2);
    EXPECT_EQ(Rooms[3].portal_count, 2);
    EXPECT_EQ(Rooms[4].portal_count, 5)
        << "the hall, the vault's door, the glass window and the grate's two halves";
    ASSERT_NE(Rooms[2].doorway, nullptr);
    EXPECT_EQ(Rooms[2].doorway->door, 0);
    EXPECT_EQ(Objects[2].type, OBJ_DOOR);
    EXPECT_EQ(Objects[2].room, 2);
    EXPECT_EQ(Objects[0].type, OBJ_PLAYER);
    EXPECT_EQ(Objects[1].id, 1);
    EXPECT_EQ(PlayerStartTeams[1], 0x2);
    EXPECT_EQ(trigger_count, 2);
    EXPECT_EQ(Triggers[0].face, Rooms[3].portals[1].face);
    // The vault wall is the mine's exit: its trigger tells the goal "Find the exit".
    EXPECT_EQ(Triggers[1].flags, TF_ONESHOT | TF_TELL_GOALS);
    ASSERT_EQ(LevelGoals.EntryCount(), 1);
    char title[32];
    LevelGoals.Goal(0)->CopyTitle(title, sizeof title);
    EXPECT_STREQ(title, "Find the exit");
    EXPECT_EQ(Rooms[6].faces[Triggers[1].face].portal, -1);
    ASSERT_NE(Rooms[5].doorway, nullptr);
    EXPECT_EQ(Rooms[5].doorway->flags, DF_AUTO_CLOSE | DF_ANY_KEY);
    EXPECT_EQ(Rooms[5].doorway->keys, 0x3);
    EXPECT_EQ(Objects[3].room, 5);
    EXPECT_EQ(NamedPaths[0].node_count, 3);
    std::set<int> records;
    for (const auto &room : d.rooms)
        for (const auto &face : room.faces)
            records.insert(face.lightmap);
    EXPECT_EQ(lightmap_info_used, static_cast<int>(records.size())) << "one record for every lightmap";
    // The faces point into their rooms: the floor of the entry hall faces up.
    bool floor_up = false;
    for (int f = 0; f < Rooms[0].face_count; f++)
        floor_up = floor_up || Rooms[0].faces[f].normal.y > 0.99f;
    EXPECT_TRUE(floor_up);
}

// From the first player's start into the pillar hall: its pillar stands in the way of one ray, and another
// passes it to meet the far wall of twenty panels, whose faces the room's groups hold apart.
TEST_F(SampleLevels, CastsFromTheStartMeetThePillarAndTheFarWall) {
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level1(), "level1.h3l").c_str()), 1);
    ASSERT_EQ(Objects[0].type, OBJ_PLAYER);
    const Vector3 start = Objects[0].pos;
    ASSERT_EQ(Objects[0].room, 0);
    const int hall = 9;
    ASSERT_STREQ(Rooms[hall].name, "Pillar hall");
    struct Case {
        Vector3 end;
        int hit;
        float hitX; // where the hit lies across the rooms
        const char *what;
    } cases[] = {
        {{-50, 20, 40}, HIT_WALL, -44, "the pillar's east side"},
        {{-120, 20, 12}, HIT_WALL, -100, "a panel of the far wall"},
        {{-120, 20, 70}, HIT_WALL, -100, "another panel, passing the pillar on its other side"},
        {{40, 10, 40}, HIT_NONE, 40, "within the entry hall"},
    };
    std::set<int> panels;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CastQuery q = fvi_Query(&start, &c.end, 0, 0.0f, -1, nullptr, 0);
        CastResult r{};
        int hit = fvi_Cast(&q, &r);
        EXPECT_EQ(hit, c.hit);
        EXPECT_NEAR(r.hit_point.x, c.hitX, 0.01f);
        if (hit != HIT_WALL) continue;
        EXPECT_EQ(r.hit_room[0], hall);
        EXPECT_EQ(r.end_room, hall);
        if (c.hitX == -100) panels.insert(r.hit_face[0]);
    }
    EXPECT_EQ(panels.size(), 2u) << "two panels of one wall";
    int farWall = 0;
    for (int f = 0; f < Rooms[hall].face_count; f++)
        farWall += Rooms[hall].faces[f].normal.x > 0.99f &&
                   Rooms[hall].verts[Rooms[hall].faces[f].vertex_indices[0]].x == -100;
    EXPECT_GT(farWall, 16);
}

// Both sample levels carry the tables their own rebuild makes: read, nothing is rebuilt (the face boxes
// keep their stored checksums, which a rebuild would zero), and rebuilding anyway gives the same tables.
TEST_F(SampleLevels, TheSampleLevelsCarryTheirOwnRouteTables) {
    for (auto level : {h3content::content_Level1, h3content::content_Level2}) {
        ASSERT_EQ(loadlevel_ReadLevelFile(Put(level()).c_str()), 1);
        EXPECT_EQ(RouteTable.tables_checksum, boa_LevelChecksum());
        EXPECT_TRUE(RouteTable.vis_valid);
        for (int i = 0; i <= highest_room; i++)
            EXPECT_EQ(RoomBoxChecksums[i], boa_RoomChecksum(i)) << "room " << i;
        const int h = highest_room + 8;
        std::vector<RouteEntry> stored;
        std::vector<float> costs;
        for (int a = 0; a <= h; a++) {
            stored.insert(stored.end(), RouteTable.routes[a], RouteTable.routes[a] + h + 1);
            costs.insert(costs.end(), RouteTable.portal_costs[a],
                         RouteTable.portal_costs[a] + MAX_PATH_PORTALS);
        }
        RouteTable.tables_checksum = 0;
        boa_RecomputeIfChanged();
        for (int a = 0; a <= h; a++)
            for (int b = 0; b <= h; b++)
                ASSERT_EQ(stored[static_cast<size_t>(a * (h + 1) + b)] & ~ROUTE_VISIBLE,
                          RouteTable.routes[a][b])
                    << a << " to " << b;
        for (int a = 0; a <= h; a++)
            for (int k = 0; k < MAX_PATH_PORTALS; k++)
                ASSERT_EQ(costs[static_cast<size_t>(a * MAX_PATH_PORTALS + k)],
                          RouteTable.portal_costs[a][k]);
    }
    // The mine's nodes: every portal names a node of its room's graph, and from each to each of the
    // room's others there is a path.
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level1()).c_str()), 1);
    EXPECT_EQ(RoomBoxChecksums[0], boa_RoomChecksum(0))
        << "read after the outpost, whose heights it does not keep";
    EXPECT_TRUE(GraphsLoaded && GraphsUsable);
    for (int i = 0; i <= highest_room; i++) {
        const Room &r = Rooms[i];
        for (int p = 0; p < r.portal_count; p++) {
            ASSERT_GE(r.portals[p].bnode_index, 0);
            ASSERT_LT(r.portals[p].bnode_index, r.graph.node_count);
            for (int q = 0; q < r.portal_count; q++)
                EXPECT_TRUE(bnode_CheapestPath(i, r.portals[p].bnode_index, r.portals[q].bnode_index))
                    << "room " << i;
        }
    }
    // Across the entry hall: from one portal's node to the other's.
    ASSERT_TRUE(bnode_CheapestPath(0, Rooms[0].portals[0].bnode_index, Rooms[0].portals[1].bnode_index));
    ASSERT_GE(NodePathCount, 2);
    EXPECT_EQ(NodePath[0], Rooms[0].portals[0].bnode_index);
    EXPECT_EQ(NodePath[NodePathCount - 1], Rooms[0].portals[1].bnode_index);
    EXPECT_TRUE(boa_RouteHasDoor(0, 6)) << "two doors to the vault";
    EXPECT_FALSE(boa_RouteHasDoor(0, 1));
}

TEST_F(SampleLevels, TheOutpostHasTerrainHolesAndARoomOverTheGround) {
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level2(), "level2.h3l").c_str()), 1);
    EXPECT_EQ(TerrainCells[82 * 256 + 102].flags & TCF_HIDDEN, TCF_HIDDEN);
    EXPECT_EQ(TerrainCells[90 * 256 + 102].flags & TCF_HIDDEN, 0);
    EXPECT_EQ(Rooms[0].flags & ROOMF_OUTSIDE, ROOMF_OUTSIDE);
    EXPECT_EQ(Rooms[0].portals[0].connected_room, 1);
    int room_objects = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_ROOM) {
            room_objects++;
            EXPECT_TRUE(room_IsCell(Objects[i].room));
        }
    EXPECT_EQ(room_objects, 1);
    EXPECT_TRUE(room_IsCell(Objects[0].room)) << "the player starts on the ground";
    Vector3 p{1900, 0, 2030};
    EXPECT_NEAR(terrain_GroundHeightAt(&p, nullptr), 40 * TERRAIN_HEIGHT_SCALE, 0.01f);
}

// From beside the outpost's bunker: over the flat ground, into the bunker that stands on it, against the
// mast on its cell and up to the level's ceiling. The player starts far off, beyond the ridge: a flight.
TEST_F(SampleLevels, CastsFromBesideTheBunkerCrossTheGroundIntoTheBunkerAndUpToTheCeiling) {
    objinfo_InitTable();
    for (auto [name, size] : {std::pair<const char *, float>{"Crate", 2.5f}, {"Radio mast", 18.0f}}) {
        int def = objinfo_Alloc(OBJ_CLUTTER, false, false, false);
        ASSERT_GE(def, 0);
        std::snprintf(Object_info[def].name, sizeof Object_info[def].name, "%s", name);
        Object_info[def].size = size;
    }
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level2(), "level2.h3l").c_str()), 1);
    objinfo_InitTable();
    ASSERT_TRUE(CeilingEnabled);
    EXPECT_FLOAT_EQ(CeilingHeight, 300.0f);
    const float ground = 40 * 350.0f / 255.0f;
    const Vector3 start{1900, ground + 10, 2030};
    const int cell = terrain_CellRoomAt(&start);
    ASSERT_TRUE(room_IsCell(cell));
    int mast = -1;
    for (int i = 0; i <= ObjectHighest; i++) {
        if (Objects[i].type != OBJ_CLUTTER) continue;
        EXPECT_TRUE(room_IsCell(Objects[i].room)) << "stands on a cell";
        if (Objects[i].size >= 16) mast = i;
    }
    ASSERT_GE(mast, 0) << "a large object";
    ASSERT_TRUE(room_IsCell(Objects[0].room));
    Vector3 away;
    vec_Sub(&away, &Objects[mast].pos, &Objects[0].pos);
    EXPECT_GT(vec_Magnitude(&away), 500) << "the mast is a flight from the start";
    // The ridge between hides the mast from the start.
    CastQuery hidden = fvi_Query(&Objects[0].pos, &Objects[mast].pos, Objects[0].room, 0.0f, -1, nullptr, 0);
    CastResult behind{};
    EXPECT_EQ(fvi_Cast(&hidden, &behind), HIT_TERRAIN) << "no line of sight from the start";
    int bunker = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_ROOM && Objects[i].id == 0) bunker = i;
    ASSERT_GE(bunker, 0);
    struct Case {
        Vector3 end;
        uint32_t flags;
        int hit;
        int what; // the room or object met
        Vector3 point;
        const char *name;
    } cases[] = {
        {{1900, ground + 10, 2130},
         CQ_OBJECTS,
         HIT_NONE,
         -1,
         {1900, ground + 10, 2130},
         "over the flat ground"},
        {{1900, ground - 20, 2030},
         CQ_OBJECTS,
         HIT_TERRAIN,
         -1,
         {1900, ground, 2030},
         "down into the ground"},
        // The bunker's walls face in: from outside the ray meets the back of its west wall.
        {{2040, ground + 10, 2030},
         CQ_OBJECTS | CQ_BACKFACES_OUTSIDE,
         HIT_BACKFACE,
         0,
         {2000, ground + 10, 2030},
         "the outside room's wall"},
        {{1930, ground + 10, 2120}, CQ_OBJECTS, HIT_OBJECT, mast, {}, "the mast"},
        {{1900, 400, 2030}, CQ_CEILING, HIT_CEILING, -1, {1900, 300, 2030}, "the ceiling"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CastQuery q = fvi_Query(&start, &c.end, cell, 0.0f, -1, nullptr, c.flags);
        CastResult r{};
        ASSERT_EQ(fvi_Cast(&q, &r), c.hit);
        if (c.hit == HIT_BACKFACE) {
            EXPECT_EQ(r.hit_room[0], c.what);
        }
        if (c.hit == HIT_OBJECT) {
            EXPECT_EQ(r.hit_object[0], c.what);
            Vector3 d;
            vec_Sub(&d, &r.hit_point, &Objects[mast].pos);
            EXPECT_NEAR(vec_Magnitude(&d), Objects[mast].size, 0.01f) << "on the mast's sphere";
        } else {
            EXPECT_NEAR(r.hit_point.x, c.point.x, 0.01f);
            EXPECT_NEAR(r.hit_point.y, c.point.y, 0.01f);
            EXPECT_NEAR(r.hit_point.z, c.point.z, 0.01f);
        }
    }
    // A long cast through the bunker into its hall: the second 320-unit piece ends in the hall, so one last
    // piece runs from that piece's start (x 1810) to the real end.
    {
        Vector3 a{1490, ground + 10, 2030}, b{2150, ground + 10, 2030};
        CastQuery q2 = fvi_Query(&a, &b, terrain_CellRoomAt(&a), 0.0f, -1, nullptr, 0);
        CastResult r2{};
        int before = CastCount;
        EXPECT_EQ(fvi_Cast(&q2, &r2), HIT_NONE);
        EXPECT_EQ(r2.end_room, 1) << "the bunker hall";
        EXPECT_EQ(CastCount - before, 4) << "the cast, two pieces and the last";
        EXPECT_NEAR(r2.hit_distance, 340, 1e-2f) << "the last piece's length";
    }
    // As a sphere, the bunker's room object stops the ray before its wall.
    Vector3 inside{2040, ground + 10, 2030};
    CastQuery q =
        fvi_Query(&start, &inside, cell, 0.0f, -1, nullptr, CQ_OBJECTS | CQ_ROOM_OBJECTS_AS_SPHERES);
    CastResult r{};
    EXPECT_EQ(fvi_Cast(&q, &r), HIT_OBJECT);
    EXPECT_EQ(r.hit_object[0], bunker);
    EXPECT_LT(r.hit_point.x, 2000.0f);
}

TEST_F(SampleLevels, TheOutpostDrawsLitGroundUnderItsSky) {
    ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level2(), "level2.h3l").c_str()), 1);
    EXPECT_EQ(occlusionChecksum, heightChecksum + 1) << "the stored occlusion table fits the heights";
    EXPECT_EQ(Sky.textured, 1);
    EXPECT_EQ(Sky.satelliteCount, 2);
    EXPECT_TRUE(Sky.flags & TSF_STARS);
    std::set<int> turns, repeats;
    for (const TerrainTile &t : TerrainTiles) {
        turns.insert(t.flags & 3);
        repeats.insert(t.flags >> 4);
    }
    EXPECT_EQ(turns.size(), 4u);
    EXPECT_EQ(repeats.size(), 2u);
    int shaded = 0;
    for (uint8_t layers : lightLayers)
        shaded += layers != 255;
    EXPECT_GT(shaded, 0) << "some ground lies in the hills' shadow";

    RecordingBackend rec;
    angle_InitTables();
    lighting_Init();
    ASSERT_TRUE(UseRecorder(rec));
    renderer_BeginFrame(0, 0, 640, 480, 0);
    rec.Clear();
    Matrix3 ahead;
    mat_FromAngles(&ahead, 1500, 0x4000, 0);
    Vector3 eye = Objects[0].pos;
    eye.y += 10;
    xform_BeginView(&eye, &ahead, 0.726f);
    terrain_DrawVisible(false, -1, -1, -1, -1);
    int ground = 0, lightmapped = 0;
    for (const RecordedCall *c : rec.Polygons())
        if (!c->points.empty() && (c->points[0].flags & VP_TEXCOORD2)) ground++;
    for (const RecordedCall *c : rec.Polygons())
        if (c->args[2] == double(TEXKIND_LIGHTMAP)) lightmapped++;
    for (uint16_t lm : TerrainLightmaps)
        if (RendererSecondTexture == lm) lightmapped++;
    EXPECT_GT(ground, 50);
    EXPECT_GT(lightmapped, 0);
    EXPECT_GT(rec.Count("DrawLine2D"), 0) << "stars";
    renderer_Reset();
}

} // namespace
