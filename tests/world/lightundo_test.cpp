/*
 * Checks that everything a frame's lights change is put back bit for bit, and what happens when
 * one of the fixed-size lists is full. The fixture combines a lightmapped room, an outside room
 * with its room object, and terrain cells of varied colour. Tests take a checksum, cast lights
 * through RoomLight and GroundLight, sometimes pad, then undo and compare. The limit tests first
 * fill a list and then show that light which can't be recorded is not applied, while other kinds
 * of light may go on.
 */
#include "lightfixture.h"

namespace {

// A lightmapped box (room 0), an outside room over the terrain (room 1) with its room object, and terrain
// cells of many light values.
class FrameLight : public LightTest {
  protected:
    int floor = -1, ceiling = -1;

    void SetUp() override {
        LightTest::SetUp();
        InwardBox(0, {0, 0, 0}, {40, 40, 40});
        InwardBox(1, {1000, 0, 1000}, {1040, 40, 1040});
        // Set before room_SpawnOutsideRoomObjects below, so that the room is already marked as
        // outside when the objects are made.
        Rooms[1].flags |= ROOMF_OUTSIDE;
        LightmapRoom(0, Page(), 4);
        LightmapRoom(1, Page(), 4);
        boa_RebuildRoomBoxes(1);
        Drawn(0);
        Drawn(1);
        floor = FaceFacing(0, {0, 1, 0});
        ceiling = FaceFacing(0, {0, -1, 0});
        // The colours differ from cell to cell, so a value restored to the wrong cell shows in the
        // checksum. Red and green wrap within a byte, and blue changes every 256 cells.
        for (int i = 0; i < TERRAIN_CELLS; i++) {
            TerrainCell &c = TerrainCells[i];
            c.r = static_cast<uint8_t>(i * 7);
            c.g = static_cast<uint8_t>(i * 13 + 200);
            c.b = static_cast<uint8_t>(i / 256);
        }
        // Follows the loop, so that the terrain lightmaps are built from the new colours before a
        // test takes its first checksum.
        terrain_RebuildLightmaps();
        room_SpawnOutsideRoomObjects();
        PadAll();
    }
    static void RoomLight(int room, Vector3 p, float radius, Vector3 colour, const Vector3 *dir = nullptr,
                          float cone = 0) {
        lighting_LightRoomFaces(&p, room, radius, colour.x, colour.y, colour.z, dir, cone);
    }
    static void GroundLight(Vector3 p, float radius, Vector3 colour, const Vector3 *dir = nullptr,
                            float cone = 0) {
        lighting_LightTerrainCells(&p, terrain_CellAt(&p), radius, colour.x, colour.y, colour.z, dir, cone);
    }
    // Walks all the cells and not the undo list, so the tests can compare two separate counts.
    static int ChangedCells() {
        int n = 0;
        for (const TerrainCell &c : TerrainCells)
            n += (c.flags & TCF_LIGHT_CHANGED) != 0;
        return n;
    }
};

TEST_F(FrameLight, TheUndoRestoresEveryTexelCellAndObjectBitForBit) {
    // Floor and ceiling now share one record, so the undo is also tried on a record that two faces
    // name.
    Name(0, ceiling, Rooms[0].faces[floor].lightmap_info);
    const int lamp = Lamp(5, {20, 20, 20});
    int roomObject = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_ROOM) roomObject = i;
    ASSERT_GE(roomObject, 0);
    // Frame 93 is not the previous frame, so the room object counts as not drawn.
    Objects[roomObject].last_drawn_frame = static_cast<int16_t>(FrameCount - 7);
    const uint64_t before = Checksum();

    Vector3 down{0, -1, 0}, diagonal{-0.57735f, -0.57735f, -0.57735f};
    RoomLight(0, {10, 10, 10}, 25, {1, 0.5f, 0.2f});
    RoomLight(0, {30, 30, 30}, 40, {-0.5f, -0.4f, -0.3f}, &diagonal, 0.3f);
    RoomLight(0, {20, 5, 20}, 30, {0.2f, 0.9f, 0.1f});
    GroundLight({1020, 20, 1020}, 60, {0.8f, 0.8f, 0.8f});
    GroundLight({2048, 30, 2048}, 80, {-1, -1, -1}, &down, 0.2f);
    // Overlaps the first ground light, so some cells are lit twice and must still go back to their
    // first value.
    GroundLight({1030, 10, 1010}, 40, {0.3f, -0.2f, 1});
    lighting_PadChangedLightmaps();

    EXPECT_NE(Checksum(), before);
    EXPECT_FALSE(RecordUnchanged(Rooms[1].faces[0].lightmap_info) &&
                 RecordUnchanged(Rooms[1].faces[3].lightmap_info))
        << "the room object passed the light to its outside room though it was not drawn";
    EXPECT_GT(terrain_light_undo_count, 20);
    int quadrants = 0;
    for (uint16_t lm : TerrainLightmaps)
        quadrants += (Lightmaps[lm].flags & LIGHTMAP_DIRTY_RECT) != 0;
    EXPECT_EQ(quadrants, 4) << "the spot at the grid's centre reaches all four terrain lightmaps";
    EXPECT_EQ(lit_object_count, 1);
    EXPECT_GT(Objects[lamp].effect->light_sum[1], 0);
    // Room 0 has five records because floor and ceiling share one, and the outside room has six.
    EXPECT_EQ(changed_lightmap_count, 5 + 6);

    lighting_UndoDynamicLight();
    EXPECT_EQ(Checksum(), before);
    ExpectAllUndone();
    EXPECT_EQ(ChangedCells(), 0);
    const EffectInfo &e = *Objects[lamp].effect;
    EXPECT_EQ(e.light_listed, 0);
    EXPECT_EQ(e.flags & EF_LIT, 0u);
    EXPECT_EQ(e.light_sum[0], 0);
    EXPECT_EQ(e.light_sum[1], 0);
    // And the next frame lights from the baked state again.
    RoomLight(0, {10, 10, 10}, 25, {1, 0.5f, 0.2f});
    // From (10, 10, 10) the floor and two walls are 10 units away, and the other three planes are
    // 30 away, past the radius of 25.
    EXPECT_EQ(changed_lightmap_count, 3);
    lighting_UndoDynamicLight();
    EXPECT_EQ(Checksum(), before);
}

TEST_F(FrameLight, TheUndoSkipsReleasedRecordsAndReusedObjectSlots) {
    const int lamp = Lamp(5, {20, 20, 20});
    RoomLight(0, {20, 2, 20}, 30, {1, 1, 1});
    ASSERT_EQ(lit_object_count, 1);
    // The slot now holds another object: its light values are its own.
    Objects[lamp].handle += 2048;
    Objects[lamp].effect->light_sum[0] = 0.25f;
    // A record released during the frame is neither restored nor padded.
    LightmapInfo &m = LightmapInfos[Rooms[0].faces[floor].lightmap_info];
    const uint16_t lit = Texel(Rooms[0].faces[floor].lightmap_info, 5, 5);
    const uint32_t uses = m.use_count;
    m.use_count = 0;
    lighting_UndoDynamicLight();
    EXPECT_EQ(Objects[lamp].effect->light_sum[0], 0.25f);
    EXPECT_EQ(Texel(Rooms[0].faces[floor].lightmap_info, 5, 5), lit);
    // Given back after the undo, since the face still names this record.
    m.use_count = uses;
    EXPECT_EQ(changed_lightmap_count, 0);
    EXPECT_EQ(lit_object_count, 0);
}

TEST_F(FrameLight, AFullChangedListLeavesFacesUnlitButLightsCellsAndObjects) {
    // 2,116 floor tiles, each with a record of its own.
    Floor(2, 46, 46, 2);
    LightmapHandle page = LIGHTMAP_NONE;
    for (int f = 0; f < Rooms[2].face_count; f++) {
        // Each 2 x 2 record sits in a 4 x 4 block with its border, 32 blocks to a row and 1,024 to
        // a page. The 2,116 tiles therefore need three pages.
        if (f % 1024 == 0) page = Page();
        Name(2, f, Record(page, (f % 32) * 4 + 1, (f % 1024 / 32) * 4 + 1, 2, f, 1));
    }
    boa_RebuildRoomBoxes(1);
    Drawn(2);
    PadAll();
    const uint64_t before = Checksum();
    // The light is over the middle and reaches the corners too, about 63 units away. Even there it
    // adds (1 - 63 / 70) x 0.5 x 31, about 1.5 steps, so a lit record does differ from grey.
    RoomLight(2, {46, 1, 46}, 70, {0.5f, 0.5f, 0.5f});
    ASSERT_EQ(changed_lightmap_count, MAX_CHANGED_LIGHTMAPS);
    int unlit = 0;
    for (int f = 0; f < Rooms[2].face_count; f++)
        unlit += RecordUnchanged(Rooms[2].faces[f].lightmap_info);
    EXPECT_EQ(unlit, 116);

    const int lamp = Lamp(7, {10, 2, 10}, OBJ_CLUTTER, 2);
    const uint64_t full = Checksum();
    // Most tiles are on the list already, and the unchanged checksum below shows that these get no
    // more light either.
    RoomLight(2, {10, 1, 10}, 10, {1, 1, 1});
    RoomLight(0, {20, 2, 20}, 30, {1, 1, 1});
    EXPECT_EQ(Checksum(), full) << "no face of any room is lit further";
    EXPECT_GT(Objects[lamp].effect->light_sum[0], 0);
    GroundLight({500, 5, 500}, 50, {1, 1, 1});
    EXPECT_GT(terrain_light_undo_count, 0);
    EXPECT_EQ(changed_lightmap_count, MAX_CHANGED_LIGHTMAPS);
    lighting_PadChangedLightmaps();
    lighting_UndoDynamicLight();
    EXPECT_EQ(Checksum(), before);
    ExpectAllUndone();
}

TEST_F(FrameLight, AFullTerrainListStopsTerrainLightForTheFrame) {
    const uint64_t before = Checksum();
    GroundLight({500, 5, 500}, 400, {0.5f, 0.5f, 0.5f});
    // The two centres are over 1,400 units apart and each radius is 400, so the lights share no
    // cell.
    GroundLight({1500, 5, 1500}, 400, {0.5f, 0.5f, 0.5f});
    ASSERT_EQ(terrain_light_undo_count, MAX_TERRAIN_LIGHT_UNDO);
    EXPECT_EQ(ChangedCells(), MAX_TERRAIN_LIGHT_UNDO);
    const uint64_t full = Checksum();
    GroundLight({3000, 5, 3000}, 50, {1, 1, 1});
    EXPECT_EQ(Checksum(), full);
    // Room faces are still lit.
    RoomLight(0, {20, 2, 20}, 30, {1, 1, 1});
    EXPECT_GT(changed_lightmap_count, 0);
    lighting_UndoDynamicLight();
    EXPECT_EQ(Checksum(), before);
    ExpectAllUndone();
}

TEST_F(FrameLight, AFullUndoBufferStopsTheLight) {
    // 36 tiles whose records are whole 128 × 128 pages: 32,768 saved bytes each.
    const struct {
        bool low;
        // Thirty records take 983,040 bytes and fit, and a 31st does not. With low memory the
        // limit is 15 records, or 491,520 bytes.
        int fit;
    } cases[] = {{false, 30}, {true, 15}};
    Floor(2, 6, 6, 10);
    for (int f = 0; f < Rooms[2].face_count; f++) {
        uint16_t m = Record(Page(), 0, 0, 2, f, 1);
        // The record is widened from 10 x 10 to its whole page, so that each save costs 128 x 128
        // x 2 bytes. No border is left on the page to pad.
        LightmapInfos[m].width = LightmapInfos[m].height = 128;
        Name(2, f, m);
    }
    boa_RebuildRoomBoxes(1);
    Drawn(2);
    const uint64_t before = Checksum();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.low);
        mem_LowMemory = c.low;
        // Run again after mem_LowMemory changes, so that the undo buffer follows the new setting.
        // The lists are empty at this point.
        lighting_Init();
        RoomLight(2, {30, 1, 30}, 100, {0.5f, 0.5f, 0.5f});
        EXPECT_EQ(light_undo_count, c.fit);
        EXPECT_EQ(light_undo_used, c.fit * 32768);
        EXPECT_EQ(changed_lightmap_count, c.fit);
        int lit = 0;
        for (int f = 0; f < Rooms[2].face_count; f++)
            lit += !RecordUnchanged(Rooms[2].faces[f].lightmap_info);
        // A face whose texels can't be saved stays unlit, as there would be no way to restore it.
        EXPECT_EQ(lit, c.fit);
        lighting_UndoDynamicLight();
        EXPECT_EQ(Checksum(), before);
        ExpectAllUndone();
    }
}

TEST_F(FrameLight, TakenUndoRecordsStopTheLight) {
    // Free records are handed out from the lowest index up, so the loop takes all of them in
    // order.
    for (int i = 0; i < MAX_LIGHT_UNDO_RECORDS; i++)
        ASSERT_EQ(lighting_AllocUndoRecord(1, 1), i);
    EXPECT_EQ(lighting_AllocUndoRecord(1, 1), -1);
    const uint64_t before = Checksum();
    RoomLight(0, {20, 2, 20}, 30, {1, 1, 1});
    EXPECT_EQ(Checksum(), before);
    EXPECT_EQ(changed_lightmap_count, 0);
    // The records taken above belong to no changed lightmap, and the undo has to free them all the
    // same.
    lighting_UndoDynamicLight();
    ExpectAllUndone();
    EXPECT_EQ(lighting_AllocUndoRecord(1, 1), 0);
    // Asked while records are free, so the -1 comes from the negative width and not from a full
    // table.
    EXPECT_EQ(lighting_AllocUndoRecord(-1, 1), -1);
}

TEST_F(FrameLight, AFullObjectListLightsNoFurtherObject) {
    // One lamp more than the list holds, all at the same place and in reach, so the limit alone
    // decides which is left out.
    for (int i = 0; i <= MAX_LIT_OBJECTS; i++)
        Lamp(10 + i, {20, 20, 20});
    RoomLight(0, {20, 22, 20}, 30, {1, 1, 1});
    EXPECT_EQ(lit_object_count, MAX_LIT_OBJECTS);
    int listed = 0, lit = 0;
    for (int i = 0; i <= MAX_LIT_OBJECTS; i++) {
        const EffectInfo &e = *Objects[10 + i].effect;
        listed += e.light_listed;
        lit += e.light_sum[0] > 0;
    }
    EXPECT_EQ(listed, MAX_LIT_OBJECTS);
    // Must equal the listed count: light on an object outside the list would not be cleared by the
    // undo.
    EXPECT_EQ(lit, MAX_LIT_OBJECTS);
    lighting_UndoDynamicLight();
    for (int i = 0; i <= MAX_LIT_OBJECTS; i++) {
        const EffectInfo &e = *Objects[10 + i].effect;
        ASSERT_EQ(e.light_listed, 0);
        ASSERT_EQ(e.light_sum[0], 0);
        ASSERT_EQ(e.flags & EF_LIT, 0u);
    }
}

} // namespace
