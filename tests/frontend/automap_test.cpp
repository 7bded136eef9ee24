// The TelCom's automap over rooms built in code: which rooms it lists, which faces of a room it draws and
// in what colour, the view's reset, the markers and the legend, and the screen's start and end.
#include <cmath>

#include "../boxroom.h"
#include "core/controls/controls.h"
#include "core/math/fixangle.h"
#include "frontend/telcom/automap.h"
#include "game/gameframe.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/marker.h"
#include "objects/object.h"
#include "objects/player.h"
#include "telcomfixture.h"
#include "world/lightmapinfo.h"
#include "world/room.h"

namespace {

constexpr float SIZE = 100;

class Automap : public TelcomHarness {
  protected:
    void SetUp() override {
        TelcomHarness::SetUp();
        angle_InitTables();
        room_Init();
        lightmapinfo_Init();
        automap_Reset();
        automap_ClearVisited();
        for (int r = 0; r < 3; r++)
            MakeBoxRoom(r, 3, SIZE);
        Objects[0] = Object{};
        Objects[0].type = OBJ_PLAYER;
        Objects[0].handle = 0x800;
        Objects[0].room = 1;
        Objects[0].pos = {150, 50, 50};
        mat_SetIdentity(&Objects[0].orient);
        ObjectHighest = 0;
        PlayerObject = &Objects[0];
        SavedSlot = Players[LocalPlayer].object_index;
        Players[LocalPlayer].object_index = 0;
        ASSERT_TRUE(automap_AllocPoints());
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
    }
    void TearDown() override {
        for (int i = 0; i <= ObjectHighest; i++)
            Objects[i] = Object{};
        ObjectHighest = -1;
        PlayerObject = nullptr;
        Players[LocalPlayer].object_index = SavedSlot;
        automap_Reset();
        automap_ClearVisited();
        room_FreeAllRooms();
        lightmapinfo_Init(true);
        lightmap_CloseAll();
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        TelcomHarness::TearDown();
    }

    // A view from the point along +x, the frame begun on the recorder.
    void LookAlongX(Vector3 eye) {
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Matrix3 m;
        mat_SetIdentity(&m);
        // Heading a quarter turn: forward becomes +x.
        mat_FromAngles(&m, 0, 16384, 0);
        xform_BeginView(&eye, &m, 1.0f);
        Rec.Clear();
    }
    std::vector<const RecordedCall *> Drawn(int room) {
        Rec.Clear();
        automap_DrawRoom(room);
        return Rec.Polygons();
    }
    static bool AllGrey(const RecordedCall *p, float level) {
        for (const ViewPoint &v : p->points)
            if (std::fabs(v.r - level) > 1e-3f || v.r != v.g || v.g != v.b) return false;
        return !p->points.empty();
    }
    static int CountGrey(const std::vector<const RecordedCall *> &polys, float level) {
        int n = 0;
        for (const RecordedCall *p : polys)
            n += AllGrey(p, level);
        return n;
    }
    static std::vector<int> Listed() {
        return std::vector<int>(AutomapListed, AutomapListed + AutomapListedCount);
    }
    // A marker of the local ship with the id.
    static int Marker(int id, Vector3 at) {
        int slot = ++ObjectHighest;
        Objects[slot] = Object{};
        Objects[slot].type = OBJ_MARKER;
        Objects[slot].id = static_cast<uint16_t>(id);
        Objects[slot].parent_handle = Objects[0].handle;
        Objects[slot].pos = at;
        return slot;
    }
    static std::string Queue() {
        return std::string(reinterpret_cast<const char *>(grtext_QueueBytes()),
                           static_cast<size_t>(grtext_QueueLength()));
    }
    int SavedSlot = -1;
};

TEST_F(Automap, ListsEnteredRoomsAndOutsideOnesNeverThoseOnlyRevealed) {
    // The player's room comes first; the frame of a player's ship marks its room.
    object_PlayerRoomEffects(&Objects[0]);
    EXPECT_EQ(AutomapRooms[1], AUTOMAP_VISITED);
    automap_MarkVisited(2);
    automap_MarkRevealed(0);
    // Revealing never takes back an entered room; out-of-range rooms are ignored.
    automap_MarkRevealed(2);
    automap_MarkVisited(400);
    automap_MarkVisited(-1);
    EXPECT_EQ(AutomapRooms[0], AUTOMAP_REVEALED);
    EXPECT_EQ(AutomapRooms[2], AUTOMAP_VISITED);
    automap_CollectRooms(2);
    EXPECT_EQ(Listed(), (std::vector<int>{2, 1}));
    // Room 0 as the current room is not put first; an outside room is listed though never entered.
    Rooms[0].flags |= ROOMF_OUTSIDE;
    automap_CollectRooms(0);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 1, 2}));
    automap_ClearVisited();
    automap_CollectRooms(1);
    EXPECT_EQ(Listed(), (std::vector<int>{1, 0}));
}

TEST_F(Automap, PortalsIntoUnenteredRoomsPulseGreyAndThoseBetweenKnownRoomsStayOpen) {
    automap_MarkVisited(1);
    // From the middle of room 1 towards room 2: the far wall is the portal into room 2.
    LookAlongX({110, 50, 50});
    Advance(250);
    float now = timer_Seconds();
    auto polys = Drawn(1);
    ASSERT_FALSE(polys.empty());
    float pulse = now - std::floor(now);
    ASSERT_GT(pulse, 0.05f);
    EXPECT_EQ(CountGrey(polys, pulse), 1);
    // Half a second on, the grey has moved with the clock's fraction.
    Advance(500);
    now = timer_Seconds();
    pulse = now - std::floor(now);
    polys = Drawn(1);
    EXPECT_EQ(CountGrey(polys, pulse), 1);
    size_t withPortal = polys.size();
    // Room 2 known (even only revealed): the opening is not drawn at all.
    automap_MarkRevealed(2);
    polys = Drawn(1);
    EXPECT_EQ(polys.size(), withPortal - 1);
    EXPECT_EQ(CountGrey(polys, pulse), 0);
    // A room left off the full map is drawn black.
    automap_ClearVisited();
    Rooms[2].flags |= ROOMF_MESSAGE;
    polys = Drawn(1);
    EXPECT_EQ(polys.size(), withPortal);
    EXPECT_EQ(CountGrey(polys, pulse), 0);
    EXPECT_EQ(CountGrey(polys, 0), static_cast<int>(withPortal));
}

TEST_F(Automap, WallsTakeTheirLightMapTexelsAsVertexColours) {
    Room &r = Rooms[1];
    uint16_t info = lightmapinfo_Alloc(4, 4, 0, true);
    ASSERT_NE(info, LIGHTMAP_INFO_NONE);
    uint16_t *px = lightmap_Pixels(static_cast<LightmapHandle>(LightmapInfos[info].lightmap));
    ASSERT_NE(px, nullptr);
    // Red 31, green 0, blue 15 everywhere.
    for (int i = 0; i < 16; i++)
        px[i] = static_cast<uint16_t>(0x8000 | 31 << 10 | 15);
    for (int f = 2; f < 6; f++) {
        r.faces[f].flags |= FACEF_LIGHTMAP;
        r.faces[f].lightmap_info = info;
    }
    automap_MarkVisited(1);
    automap_MarkVisited(2);
    LookAlongX({110, 50, 50});
    auto polys = Drawn(1);
    int lit = 0;
    for (const RecordedCall *p : polys) {
        ASSERT_FALSE(p->points.empty());
        const ViewPoint &v = p->points[0];
        if (v.r == 0 && v.g == 0 && v.b == 0) continue;
        EXPECT_FLOAT_EQ(v.r, 1.0f);
        EXPECT_FLOAT_EQ(v.g, 0.0f);
        EXPECT_FLOAT_EQ(v.b, 15.0f / 31.0f);
        EXPECT_FLOAT_EQ(v.a, 1.0f);
        lit++;
    }
    EXPECT_GT(lit, 0);
}

TEST_F(Automap, FarRoomsLoseTheirSmallFacesThenTheirTinyOnes) {
    // Room 3: three squares facing -z side by side at z = 0: 20 × 20, 10 × 10 and 7 × 7 units.
    Room &r = Rooms[3];
    room_SetupRoom(&r, 12, 3, 0);
    const float sides[3] = {20, 10, 7};
    float x = 0;
    for (int f = 0; f < 3; f++) {
        float s = sides[f];
        Vector3 corners[4] = {{x, 0, 0}, {x, s, 0}, {x + s, s, 0}, {x + s, 0, 0}};
        room_SetupFace(&r.faces[f], 4);
        for (int k = 0; k < 4; k++) {
            r.verts[f * 4 + k] = corners[k];
            r.faces[f].vertex_indices[k] = static_cast<int16_t>(f * 4 + k);
        }
        r.faces[f].portal = -1;
        r.faces[f].normal = {0, 0, -1};
        x += s + 1;
    }
    r.box_min = {0, 0, 0};
    r.box_max = {x, 20, 0};
    highest_room = 3;
    automap_ComputeRoomDetail();
    ASSERT_NE(AutomapRoomDetail[3], nullptr);
    EXPECT_EQ(AutomapRoomDetail[3][0], AUTOMAP_FACE_NORMAL);
    EXPECT_EQ(AutomapRoomDetail[3][1], AUTOMAP_FACE_SMALL);
    EXPECT_EQ(AutomapRoomDetail[3][2], AUTOMAP_FACE_TINY);
    struct Case {
        float distance;
        size_t faces;
    } cases[] = {{700, 1}, {400, 2}, {200, 3}};
    for (const Case &c : cases) {
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Matrix3 m;
        mat_SetIdentity(&m);
        Vector3 eye{x / 2, 10, -c.distance};
        xform_BeginView(&eye, &m, 1.0f);
        EXPECT_EQ(Drawn(3).size(), c.faces) << c.distance;
    }
}

TEST_F(Automap, ARoomOverTheScratchIsSkipped) {
    struct Case {
        int vertices;
        bool drawn;
    } cases[] = {{AUTOMAP_MAX_POINTS, true}, {AUTOMAP_MAX_POINTS + 1, false}};
    for (const Case &c : cases) {
        room_Release(3);
        Room &r = Rooms[3];
        room_SetupRoom(&r, c.vertices, 1, 0);
        for (int v = 0; v < c.vertices; v++)
            r.verts[v] = {static_cast<float>(v % 4 < 2 ? 0 : 20), static_cast<float>(v % 2 ? 20 : 0), 0};
        room_SetupFace(&r.faces[0], 4);
        const int16_t order[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; k++)
            r.faces[0].vertex_indices[k] = order[k];
        r.faces[0].portal = -1;
        r.faces[0].normal = {0, 0, -1};
        r.box_min = {0, 0, 0};
        r.box_max = {20, 20, 0};
        highest_room = 3;
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Matrix3 m;
        mat_SetIdentity(&m);
        Vector3 eye{10, 10, -50};
        xform_BeginView(&eye, &m, 1.0f);
        EXPECT_EQ(Drawn(3).size(), c.drawn ? 1u : 0u) << c.vertices;
    }
}

TEST_F(Automap, ResetViewPutsTheViewTenUnitsBehindTheShip) {
    mat_FromAngles(&Objects[0].orient, 2000, 9000, 0);
    AutomapCamera.position = {999, 999, 999};
    TelcomAutomapResetView = true;
    automap_DrawScreen();
    EXPECT_FALSE(TelcomAutomapResetView);
    const Matrix3 &o = Objects[0].orient;
    EXPECT_NEAR(AutomapCamera.position.x, Objects[0].pos.x - 10 * o.f.x, 1e-3);
    EXPECT_NEAR(AutomapCamera.position.y, Objects[0].pos.y - 10 * o.f.y, 1e-3);
    EXPECT_NEAR(AutomapCamera.position.z, Objects[0].pos.z - 10 * o.f.z, 1e-3);
    // Rebuilt with the pitch after the move: the view looks where the ship does.
    EXPECT_NEAR(AutomapCamera.orientation.f.x, o.f.x, 1e-3);
    EXPECT_NEAR(AutomapCamera.orientation.f.y, o.f.y, 1e-3);
    EXPECT_NEAR(AutomapCamera.pitch, 2000, 1);
    // Level heading: the pitch goes, the heading stays.
    TelcomAutomapLevelHeading = true;
    automap_DrawScreen();
    EXPECT_FALSE(TelcomAutomapLevelHeading);
    EXPECT_NEAR(AutomapCamera.pitch, 0, 1e-3);
    EXPECT_NEAR(AutomapCamera.heading, 9000, 1);
    EXPECT_NEAR(AutomapCamera.orientation.f.y, 0, 1e-3);
}

TEST_F(Automap, KeysPickAMarkerOnlyWhenItExistsAndTheLegendShowsItsMessage) {
    Marker(0, {120, 50, 50});
    Marker(1, {180, 50, 50});
    // Forty characters with no end, then the next marker's text: only the forty are shown.
    std::memset(MarkerMessages[1], 'k', MARKER_MESSAGE_LENGTH);
    std::snprintf(MarkerMessages[2], MARKER_MESSAGE_LENGTH, "beyond");
    LookAlongX({110, 50, 50});
    Telcom.running = 1;
    TelcomAutomapMarker = 2; // key 3
    automap_DrawPlayersAndMarkers();
    EXPECT_EQ(AutomapSelectedMarkerId, -1);
    grtext_ClearQueue();
    automap_DrawLegend();
    EXPECT_EQ(Queue().find("kkkk"), std::string::npos);

    TelcomAutomapMarker = 1; // key 2
    Rec.Clear();
    automap_DrawPlayersAndMarkers();
    EXPECT_EQ(AutomapSelectedMarkerId, 1);
    grtext_ClearQueue();
    automap_DrawLegend();
    std::string q = Queue();
    std::string forty(MARKER_MESSAGE_LENGTH, 'k');
    EXPECT_NE(q.find(": " + forty), std::string::npos);
    EXPECT_EQ(q.find(forty + "k"), std::string::npos);
    EXPECT_EQ(q.find("beyond"), std::string::npos);
    // A marker of another object is never drawn or picked.
    Objects[2].parent_handle = 0x999;
    automap_DrawPlayersAndMarkers();
    EXPECT_EQ(AutomapSelectedMarkerId, -1);
}

TEST_F(Automap, TheScreenTurnsShowAllOnOutsideAndGivesBackWhatItTook) {
    TelcomAutomapShowAll = false;
    Objects[0].room = room_CellPlace(5);
    Telcom.running = 0; // one frame
    Telcom.current_screen = TCSCREEN_AUTOMAP;
    telcom_ResetEffects();
    // The power page the screen goes back to, as the visit's start builds it.
    telcom_BeginScreen(TELCOM_POWER_PAGE);
    telcom_EndScreen();
    EXPECT_EQ(automap_Screen(&Telcom), 1);
    EXPECT_TRUE(TelcomAutomapShowAll);
    EXPECT_EQ(AutomapPoints, nullptr);
    for (uint8_t *detail : AutomapRoomDetail)
        EXPECT_EQ(detail, nullptr);
    EXPECT_EQ(AutomapShipModel, -1);
    EXPECT_EQ(TelcomPageShown, TELCOM_POWER_PAGE);
    EXPECT_EQ(telcom_ScreenCallback(), nullptr);
    EXPECT_FALSE(TelcomEnabledButtons & (1u << TCBUT_F1));
    EXPECT_TRUE(TelcomEnabledButtons & (1u << TCBUT_TAB));
    // Inside, show-all stays as the player left it.
    TelcomAutomapShowAll = false;
    Objects[0].room = 1;
    EXPECT_EQ(automap_Screen(&Telcom), 1);
    EXPECT_FALSE(TelcomAutomapShowAll);
}

} // namespace
