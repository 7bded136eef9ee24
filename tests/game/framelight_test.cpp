// The sample levels lit by moving lights in the frame loop and given back their baked light when the frame
// has been shown.
#include "framefixture.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "content/levels.h"
#include "core/math/fixangle.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/ship.h"
#include "world/boa.h"
#include "world/door.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"

namespace frametest {
namespace {

// Folds the texels of each lightmap that has pixels, then the terrain cells, into one number by
// FNV-1a's xor-then-multiply, taking a whole value at a time instead of a byte. Each step depends
// on the one before, so two values that trade places change the result as well.
uint64_t LightChecksum() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int p = 0; p < MAX_LIGHTMAPS; p++) {
        const uint16_t *t = lightmap_Pixels(static_cast<LightmapHandle>(p));
        if (!t) continue;
        const int n =
            lightmap_Width(static_cast<LightmapHandle>(p)) * lightmap_Height(static_cast<LightmapHandle>(p));
        for (int i = 0; i < n; i++)
            mix(t[i]);
    }
    // The flags are mixed in with the colours, so a flag that the lighting sets on a cell and
    // leaves behind fails the comparison too.
    for (const TerrainCell &c : TerrainCells)
        mix(static_cast<uint64_t>(c.r) | c.g << 8 | c.b << 16 | c.flags << 24);
    return h;
}

// What the frame's hooks saw: the checksum as the picture was shown, and how much the lights changed.
struct Seen {
    uint64_t shown = 0;
    int records = 0, cells = 0;
    // Raised by the test around the one frame that is to be lit; while it is false, Sink casts
    // nothing.
    bool lit = false;
} seen;

// The lights of a shot and an explosion at the player's ship, cast in the object pass as objects cast theirs.
void CastAtTheShip() {
    const Object &ship = Objects[0];
    // Stamps the faces of all rooms as drawn in the previous frame, so it does not matter which
    // ones the renderer really drew. The count is cut to its low eight bits: frame 257 stamps 0,
    // and frame 0 stamps 255.
    for (int r = 0; r <= highest_room; r++)
        for (int f = 0; f < Rooms[r].face_count; f++)
            Rooms[r].faces[f].last_drawn_frame = static_cast<uint8_t>((FrameCount - 1) & 0xFF);
    const Vector3 ahead{ship.pos.x + ship.orient.f.x * 10, ship.pos.y + ship.orient.f.y * 10,
                        ship.pos.z + ship.orient.f.z * 10};
    const Vector3 down{0, -1, 0};
    // The ship's room number may stand for a terrain cell. Either way two lights are cast, one
    // without a direction at the ship and one with a direction ten units ahead of it. Some of the
    // colour parts are negative, so the restore is tried on darkened values too.
    if (room_IsCell(ship.room)) {
        const int cell = room_CellOf(ship.room);
        lighting_LightTerrainCells(&ship.pos, cell, 80, 1, 0.5f, 0, nullptr, 0);
        lighting_LightTerrainCells(&ahead, cell, 60, -0.5f, -0.5f, -0.5f, &down, 0.3f);
    } else {
        lighting_LightRoomFaces(&ship.pos, ship.room, 60, 1, 0.5f, 0, nullptr, 0);
        lighting_LightRoomFaces(&ahead, ship.room, 40, -0.3f, 0.2f, 0.6f, &ship.orient.f, 0.4f);
    }
    // A light by every outside room, which its room object passes on.
    for (int r = 0; r <= highest_room; r++)
        if (Rooms[r].used && (Rooms[r].flags & ROOMF_OUTSIDE)) {
            Vector3 centre;
            room_BoundingSphere(&centre, &Rooms[r]);
            const int cell = terrain_CellAt(&centre);
            // A negative cell means the centre lies off the terrain, and that room gets no light.
            if (cell >= 0) lighting_LightTerrainCells(&centre, cell, 120, 0.8f, 0.8f, 1, nullptr, 0);
        }
    // The counts are taken right after the casting, because the frame has them back at zero before
    // the test can look.
    seen.records = changed_lightmap_count;
    seen.cells = terrain_light_undo_count;
}

// Uses the trace as a way into the frame: the lights are cast when the object stage is reported,
// and the checksum is taken at the flip, before the baked light must be back.
void Sink(const char *stage) {
    const std::string s = stage;
    if (s == "object_RunFrameAll" && seen.lit) CastAtTheShip();
    if (s == "renderer_Flip") seen.shown = LightChecksum();
}

class FrameLevelLight : public Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        angle_InitTables();
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        lighting_Init();
        terrain_Init();
        fvi_ClearVisited();
        door_ClearAll();
        int d = door_AllocSlot();
        std::snprintf(Doors[d].name, sizeof Doors[d].name, "Sliding door");
        Doors[d].open_sound = Doors[d].close_sound = Doors[d].model = -1;
        ship_InitTable();
        ship_Alloc();
        seen = Seen{};
        // Set last, because Frame::SetUp installs a sink of its own; from here on Trace is no
        // longer filled and WorkMs has no effect.
        trace_Sink = Sink;
    }
    void TearDown() override {
        room_FreeAllRooms();
        object_RemoveAllAtExit();
        object_InitTable();
        door_ClearAll();
        ship_InitTable();
        terrain_FreeAtExit();
        Frame::TearDown();
    }
    static void Load(const std::vector<uint8_t> &bytes) {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("h3light" + std::to_string(getpid()) + ".h3l");
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the level is read.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(loadlevel_ReadLevelFile(path.string().c_str()), 1);
        std::filesystem::remove(path);
        ASSERT_EQ(Objects[0].type, OBJ_PLAYER);
        PlayerObject = ViewerObject = &Objects[0];
        Players[0].object_index = 0;
    }
};

TEST_F(FrameLevelLight, TheSampleLevelsAreLitInTheFrameAndRestoredAfterIt) {
    const struct {
        const char *name;
        std::vector<uint8_t> (*bytes)();
        bool terrain;
    } levels[] = {{"level1.h3l", h3content::content_Level1, false},
                  {"level2.h3l", h3content::content_Level2, true}};
    for (const auto &level : levels) {
        SCOPED_TRACE(level.name);
        Load(level.bytes());
        game_RunFrame();
        // The baseline is taken after an unlit frame, so whatever a level's first frame changes is
        // not blamed on the lights.
        const uint64_t baked = LightChecksum();
        seen.lit = true;
        game_RunFrame();
        seen.lit = false;
        EXPECT_GT(seen.records, 0) << "the lights reached lightmapped faces";
        if (level.terrain) {
            EXPECT_GT(seen.cells, 0) << "and the ground";
        }
        EXPECT_NE(seen.shown, baked) << "the picture was shown lit";
        EXPECT_EQ(LightChecksum(), baked) << "and the baked light is back after it";
        EXPECT_EQ(changed_lightmap_count, 0);
        EXPECT_EQ(terrain_light_undo_count, 0);
        // Rooms and objects are emptied here so that the next level loads into clean tables.
        room_FreeAllRooms();
        object_RemoveAllAtExit();
        object_InitTable();
    }
}

} // namespace
} // namespace frametest
