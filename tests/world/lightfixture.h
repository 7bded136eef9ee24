// Lightmapped rooms, terrain light and lit objects for the dynamic-light tests.
#pragma once

#include <cmath>
#include <cstring>

#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "levelfixture.h"
#include "objects/objectflags.h"
#include "view/render.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/lighting.h"

// Builds rooms, lightmap records and objects by hand, so that a dynamic light can run on known
// texels and its undo can be checked. SetUp fixes the state the tests rely on, such as frame 100
// and specular mapping on, and TearDown puts the settings back. A room is made first; then Page,
// Record and Name, or LightmapRoom for a whole room, give its faces texels, Drawn marks them as
// seen in the previous frame, and PadAll settles the borders before Checksum is taken. After the
// undo the checksum must match again, and ExpectAllUndone checks that the frame's lists are empty.
class LightTest : public LevelTest {
  protected:
    // Bit 15 is set and each five-bit channel stands at 8 of 31, so a texel can brighten by 23
    // steps or darken by 8 before it meets a limit.
    static constexpr uint16_t GREY = 0x8000 | 8 << 10 | 8 << 5 | 8;
    bool lowBefore = false;
    uint8_t specBefore = 0;

    void SetUp() override {
        LevelTest::SetUp();
        lowBefore = mem_LowMemory;
        specBefore = RenderDetail.specularMapping;
        mem_LowMemory = false;
        lighting_Init();
        angle_InitTables();
        fvi_ClearVisited();
        FrameCount = 100;
        RenderDetail.specularMapping = 1;
    }
    void TearDown() override {
        mem_LowMemory = lowBefore;
        RenderDetail.specularMapping = specBefore;
        FrameCount = 0;
        DedicatedServer = false;
        ViewerObject = nullptr;
        LevelTest::TearDown();
    }

    // Cut to eight bits like the number a face is marked with: frame 100 gives 99, and frame 257
    // gives 0.
    static uint8_t LastFrame() { return static_cast<uint8_t>((FrameCount - 1) & 0xFF); }

    static LightmapHandle Page(int w = 128, int h = 128, uint16_t fill = GREY) {
        LightmapHandle page = lightmap_Create(w, h);
        uint16_t *t = lightmap_Pixels(page);
        for (int i = 0; i < w * h; i++)
            t[i] = fill;
        // Cleared after the fill, so the page starts with no dirty flag of its own.
        Lightmaps[page].flags = 0;
        return page;
    }

    // A record on the page at (x, y) laid over the face, with its texels along the axes the light uses.
    static uint16_t Record(LightmapHandle page, int x, int y, int room, int face, float texel) {
        const Room &r = Rooms[room];
        const RoomFace &f = r.faces[face];
        Vector3 back{-f.normal.x, -f.normal.y, -f.normal.z};
        Matrix3 axes;
        mat_FromVectors(&axes, &back, nullptr, nullptr);
        const Vector3 &c0 = r.verts[f.vertex_indices[0]];
        // The extents are measured from the face's first corner, so it does not matter which
        // corner of the face that is.
        float lo = 1e9f, hi = -1e9f, top = -1e9f, bottom = 1e9f;
        for (int k = 0; k < f.vertex_count; k++) {
            Vector3 d;
            vec_Sub(&d, &r.verts[f.vertex_indices[k]], &c0);
            lo = std::min(lo, vec_Dot(&d, &axes.r));
            hi = std::max(hi, vec_Dot(&d, &axes.r));
            top = std::max(top, vec_Dot(&d, &axes.u));
            bottom = std::min(bottom, vec_Dot(&d, &axes.u));
        }
        // Rounded up, so a part texel at the edge is still covered: 40 units at 4 to a texel give
        // 10, and a 2-unit tile at 1 gives 2.
        int w = static_cast<int>(std::ceil((hi - lo) / texel)),
            h = static_cast<int>(std::ceil((top - bottom) / texel));
        uint16_t m = lightmapinfo_Alloc(w, h, 0, false);
        LightmapInfo &info = LightmapInfos[m];
        info.lightmap = page;
        Lightmaps[page].ref_count++;
        // Position and texel size are stored as bytes, so callers keep them within 255 and pass
        // whole texel sizes.
        info.x = static_cast<uint8_t>(x);
        info.y = static_cast<uint8_t>(y);
        info.texel_size_x = info.texel_size_y = static_cast<uint8_t>(texel);
        info.normal = f.normal;
        // Walks from the first corner to the least right and greatest up extent. If the first
        // corner is the lower right one of a 40-unit face, lo is -40 and top is 40.
        vec_ScaleAdd(&info.upper_left, &c0, &axes.r, lo);
        vec_ScaleAdd(&info.upper_left, &info.upper_left, &axes.u, top);
        // No face names the record yet. Name does the counting, and PadAll and ExpectAllUndone
        // pass over records whose count is 0.
        info.use_count = 0;
        return m;
    }

    static void Name(int room, int face, uint16_t record) {
        RoomFace &f = Rooms[room].faces[face];
        // The old record loses its user before the new one gains it, so naming the same record
        // twice leaves its count as it was.
        if (f.lightmap_info != LIGHTMAP_INFO_NONE && f.lightmap_info < MAX_LIGHTMAP_INFOS)
            LightmapInfos[f.lightmap_info].use_count--;
        f.lightmap_info = record;
        f.flags |= FACEF_LIGHTMAP;
        LightmapInfos[record].use_count++;
    }

    // Every face of the room lightmapped, its records side by side on one page with gutters between.
    static void LightmapRoom(int room, LightmapHandle page, float texel, int y = 1) {
        int x = 1;
        for (int f = 0; f < Rooms[room].face_count; f++) {
            uint16_t m = Record(page, x, y, room, f, texel);
            Name(room, f, m);
            // Two texels between neighbours give each record a border column of its own. With
            // 10-texel records the columns start at 1, 13, 25 and so on.
            x += LightmapInfos[m].width + 2;
        }
    }

    static void Drawn(int room) {
        for (int f = 0; f < Rooms[room].face_count; f++)
            Rooms[room].faces[f].last_drawn_frame = LastFrame();
    }

    static int FaceFacing(int room, Vector3 n) {
        for (int f = 0; f < Rooms[room].face_count; f++)
            if (vec_Dot(&Rooms[room].faces[f].normal, &n) > 0.99f) return f;
        return -1;
    }

    // Returns a reference into the page, so tests can also write through it. i and j count from
    // the record's corner and are not checked against its size.
    static uint16_t &Texel(uint16_t record, int i, int j) {
        const LightmapInfo &m = LightmapInfos[record];
        return lightmap_Pixels(m.lightmap)[(m.y + j) * lightmap_Width(m.lightmap) + m.x + i];
    }
    // Looks at the record's own texels and not at the border around them, so padding alone does
    // not count as a change.
    static bool RecordUnchanged(uint16_t record, uint16_t value = GREY) {
        const LightmapInfo &m = LightmapInfos[record];
        for (int j = 0; j < m.height; j++)
            for (int i = 0; i < m.width; i++)
                if (Texel(record, i, j) != value) return false;
        return true;
    }

    // Every lightmap page's texels and every cell's light bytes and flags.
    static uint64_t Checksum() {
        uint64_t h = 1469598103934665603ull;
        // Each value is xored in before the multiply, so the result depends on order as well as on
        // content.
        auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        for (int p = 0; p < MAX_LIGHTMAPS; p++) {
            const uint16_t *t = lightmap_Pixels(static_cast<LightmapHandle>(p));
            if (!t) continue;
            mix(static_cast<uint64_t>(p));
            for (int i = 0; i < lightmap_Width(static_cast<LightmapHandle>(p)) *
                                    lightmap_Height(static_cast<LightmapHandle>(p));
                 i++)
                mix(t[i]);
        }
        for (const TerrainCell &c : TerrainCells)
            mix(static_cast<uint64_t>(c.r) | c.g << 8 | c.b << 16 | c.flags << 24);
        return h;
    }

    // Pads every record, as the level's pages come: the borders then already hold what a pad writes.
    static void PadAll() {
        for (int m = 0; m < MAX_LIGHTMAP_INFOS; m++)
            if (LightmapInfos[m].use_count) lighting_PadLightmapBorder(m);
    }

    // A failed ASSERT leaves this function but not the calling test, which goes on with its next
    // line.
    static void ExpectAllUndone() {
        EXPECT_EQ(changed_lightmap_count, 0);
        EXPECT_EQ(padded_lightmap_count, 0);
        EXPECT_EQ(terrain_light_undo_count, 0);
        EXPECT_EQ(lit_object_count, 0);
        EXPECT_EQ(light_undo_count, 0);
        EXPECT_EQ(light_undo_used, 0);
        for (int m = 0; m < MAX_LIGHTMAP_INFOS; m++)
            if (LightmapInfos[m].use_count) {
                ASSERT_EQ(LightmapInfos[m].undo_record, -1) << m;
            }
        for (int i = 0; i < MAX_LIGHT_UNDO_RECORDS; i++)
            ASSERT_EQ(LightUndoRecords[i].in_use, 0) << i;
        for (uint8_t b : LitRecordBits)
            ASSERT_EQ(b, 0);
    }

    // A drawn object in the room (or on the cell under it) with an effect record that blends room light.
    static int Lamp(int slot, Vector3 pos, uint8_t type = OBJ_CLUTTER, int room = 0) {
        Object &o = Objects[slot];
        o.type = type;
        o.id = 0;
        o.handle = slot;
        o.pos = pos;
        o.size = 1;
        o.box_min = {pos.x - 1, pos.y - 1, pos.z - 1};
        o.box_max = {pos.x + 1, pos.y + 1, pos.z + 1};
        o.last_drawn_frame = static_cast<int16_t>(FrameCount - 1);
        o.effect = static_cast<EffectInfo *>(mem_malloc(sizeof(EffectInfo)));
        // Zeroed by hand, so that a light sum or listed mark found later was put there by a light.
        std::memset(o.effect, 0, sizeof(EffectInfo));
        o.effect->flags = EF_ROOM_BLEND_ON;
        if (slot > ObjectHighest) ObjectHighest = slot;
        EXPECT_TRUE(object_LinkToRoom(slot, room));
        return slot;
    }

    // A closed box whose faces point into it, as a level's walls do.
    static void InwardBox(int index, Vector3 lo, Vector3 hi) {
        MakeBox(index, lo, hi);
        for (int f = 0; f < 6; f++) {
            int16_t *v = Rooms[index].faces[f].vertex_indices;
            // Swapping the second and fourth corners reverses the winding, 0 1 2 3 becoming 0 3 2
            // 1, and keeps the first corner. The normal must then be computed again to point
            // inward.
            std::swap(v[1], v[3]);
            room_ComputeFaceNormal(&Rooms[index], f);
        }
    }

    // A room of cols × rows square floor tiles of the given size at y = 0, facing up, with no walls.
    static void Floor(int index, int cols, int rows, float size) {
        Room &r = Rooms[index];
        room_SetupRoom(&r, (cols + 1) * (rows + 1), cols * rows, 0);
        for (int j = 0; j <= rows; j++)
            for (int i = 0; i <= cols; i++)
                r.verts[j * (cols + 1) + i] = {i * size, 0, j * size};
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < cols; i++) {
                RoomFace &f = r.faces[j * cols + i];
                room_SetupFace(&f, 4);
                const int a = j * (cols + 1) + i;
                // The corners go along z first and then along x, which turns the normal to +y.
                // With 2 columns the first tile is 0, 3, 4, 1.
                const int16_t quad[4] = {static_cast<int16_t>(a), static_cast<int16_t>(a + cols + 1),
                                         static_cast<int16_t>(a + cols + 2), static_cast<int16_t>(a + 1)};
                for (int k = 0; k < 4; k++)
                    f.vertex_indices[k] = quad[k];
                room_ComputeFaceNormal(&r, j * cols + i);
            }
        r.box_min = {0, 0, 0};
        r.box_max = {cols * size, 1, rows * size};
        if (index > highest_room) highest_room = index;
    }
};
