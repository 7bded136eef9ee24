/*
 * Checks how objects are lit, faded, coloured, culled and drawn, by calling the render functions
 * directly and reading back what they leave behind. Most results are read from globals such as
 * ModelEffect, ObjectLighting, ActiveRobotCount and PostRenderList, or from an object's own flags;
 * a recording back end stands in for the screen where the calls themselves matter. The fixture
 * must run first, since it sets up the view, the renderer and empty lists that these functions
 * work on. Tests that change other shared state, such as game mode, team or object tables, mostly
 * put it back themselves before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "core/math/fixangle.h"
#include "gamedata/model/polyeffect.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "view/objrender.h"
#include "view/postrender.h"
#include "view/render.h"
#include "game/modeloop.h"
#include "net/multi.h"
#include "gamedata/model/polymodel.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "world/room.h"
#include "world/terrain.h"
#include "restore.h"

namespace {

// A view from the origin looking down +z on a recording OpenGL back end at 640 x 480.
class ObjectView : public ::testing::Test {
  protected:
    RecordingBackend Rec;
    // The deferred draw list and the list of active robots are globals, so they are emptied both
    // here and in TearDown; entries left by one test would otherwise be counted by the next.
    void SetUp() override {
        angle_InitTables();
        // The sphere test takes its eye once a frame: each test is a new frame.
        FrameCount += 1000;
        renderer_Reset();
        // The renderer is given a pointer to a member of the fixture. GoogleTest builds a new
        // fixture for each test, so the pointer has to be set again every time and must not be
        // drawn through once the test is over.
        renderer_SetBackend(DRIVER_OPENGL, &Rec);
        RendererSettings s{0, 0, 1, 16, 640, 480, 0};
        renderer_Init(DRIVER_OPENGL, nullptr, &s);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Vector3 eye{0, 0, 0};
        Matrix3 m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        xform_BeginView(&eye, &m, DEFAULT_RENDER_ZOOM);
        postrender_Reset();
        render_ClearActiveRobots();
        // Room light is multiplied by this pulse. The volume grid test leaves it at 0.5, so it has
        // to start again from 1 here.
        RenderRoomPulse = 1;
    }
    void TearDown() override {
        renderer_Reset();
        postrender_Reset();
        render_ClearActiveRobots();
    }
};

TEST_F(ObjectView, SphereJustOutsideTheLeftEdgeReachingInIsVisible) {
    // Zoom 0.726: the left edge at depth 100 lies at x = -72.6.
    Vector3 near{-80, 0, 100}, far{-120, 0, 100};
    // The side plane passes through the eye, so what counts is the perpendicular distance to it:
    // (80 - 72.6) / sqrt(1 + 0.726²) is about 6, less than the radius of 10. For the far sphere it
    // is about 38, so no part of it reaches in.
    EXPECT_EQ(render_SphereVisible(&near, 10, nullptr), 1);
    EXPECT_EQ(render_SphereVisible(&far, 10, nullptr), 0);
    // Each side alike: right, above and below, at depth 100 the edges at 72.6.
    for (Vector3 d : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, -1, 0}}) {
        Vector3 in{80 * d.x, 80 * d.y, 100}, out{120 * d.x, 120 * d.y, 100};
        EXPECT_EQ(render_SphereVisible(&in, 10, nullptr), 1) << d.x << "," << d.y;
        EXPECT_EQ(render_SphereVisible(&out, 10, nullptr), 0) << d.x << "," << d.y;
    }
    float depth = 0;
    Vector3 inside{0, 0, 50}, behind{0, 0, -50};
    EXPECT_EQ(render_SphereVisible(&inside, 1, &depth), 1);
    // The depth handed back is that of the sphere's centre, not of its nearest point. Callers that
    // do not want it pass null, as the calls above do.
    EXPECT_FLOAT_EQ(depth, xform_PointDepth(&inside));
    EXPECT_EQ(render_SphereVisible(&behind, 10, nullptr), 0);
    // The centre is 50 behind the eye, so a radius of 10 stays wholly behind while one of 60
    // reaches past the eye.
    EXPECT_EQ(render_SphereVisible(&behind, 60, nullptr), 1);
}

TEST_F(ObjectView, TheSidePlanesFollowTheFieldOfView) {
    // Outside the left edge but reaching into the 72-degree view; a view of 20 degrees' planes leave it out.
    Vector3 near{-80, 0, 100};
    Restore keepFov(RenderFov);
    RenderFov = 72;
    EXPECT_EQ(render_SphereVisible(&near, 10, nullptr), 1);
    // Half of 20 degrees has a tangent of about 0.176, which puts the edge at depth 100 at x =
    // -17.6 and leaves the sphere about 61 outside. FrameCount stays the same throughout, so the
    // planes have to follow RenderFov within a frame and not just when a new one starts.
    RenderFov = 20;
    EXPECT_EQ(render_SphereVisible(&near, 10, nullptr), 0);
    // Going back to 72 shows that the change works in both directions and that the narrow planes
    // are not kept.
    RenderFov = 72;
    EXPECT_EQ(render_SphereVisible(&near, 10, nullptr), 1);
}

TEST_F(ObjectView, ListSortsByDepthAndTakesNothingBeyondItsSize) {
    // A fixed seed gives the same depths on every run. They lie between 0 and 999, so equal depths
    // may occur, and the order check below therefore allows ties.
    std::mt19937 rng(3);
    for (int i = 0; i < MAX_POSTRENDER; i++)
        ASSERT_TRUE(postrender_Add(PRK_OBJECT, i % 100, -1, static_cast<float>(rng() % 1000)));
    // The loop above filled the list to its last place. One more entry is refused with a false
    // result, and the count stays where it was.
    EXPECT_FALSE(postrender_AddFace(0, 0, 1));
    EXPECT_EQ(PostRenderCount, MAX_POSTRENDER);
    postrender_Sort();
    for (int i = 1; i < PostRenderCount; i++)
        ASSERT_LE(PostRenderList[i - 1].depth, PostRenderList[i].depth);
    // An empty list draws nothing at all (no glows exist yet).
    postrender_Reset();
    // Forgets what was recorded before, so that the check sees only what postrender_Draw sends.
    Rec.Clear();
    postrender_Draw(-1);
    EXPECT_TRUE(Rec.Polygons().empty());
}

TEST_F(ObjectView, RoomLightSampledFromTheVolumeGrid) {
    Room room{};
    uint8_t cells[2 * 1 * 1] = {0xFF, 0x00}; // white, black
    room.volume_light = cells;
    room.volume_width = 2;
    room.volume_height = 1;
    room.volume_depth = 1;
    room.box_min = {0, 0, 0};
    float r, g, b;
    // The two cells lie 10 units apart along x and the light is interpolated between them: x = 5
    // is halfway from white to black and gives 0.5. Positions past either end take the end cell,
    // so 500 gives black and -50 gives white.
    struct Case {
        Vector3 at;
        float want;
    } cases[] = {{{0, 0, 0}, 1}, {{5, 0, 0}, 0.5f}, {{10, 0, 0}, 0}, {{500, 0, 0}, 0}, {{-50, 0, 0}, 1}};
    for (const Case &c : cases) {
        render_SampleRoomLight(&c.at, &room, &r, &g, &b);
        EXPECT_NEAR(r, c.want, 1e-5) << c.at.x;
        EXPECT_NEAR(g, c.want, 1e-5);
        EXPECT_NEAR(b, c.want, 1e-5);
    }
    RenderRoomPulse = 0.5f;
    render_SampleRoomLight(&cases[0].at, &room, &r, &g, &b);
    EXPECT_NEAR(r, 0.5f, 1e-5) << "times the pulse";
    // The pulse is still 0.5 here, yet full light is expected: without a usable grid the result is
    // plain 1, not scaled by the pulse.
    room.volume_width = 0;
    render_SampleRoomLight(&cases[1].at, &room, &r, &g, &b);
    EXPECT_EQ(r, 1) << "a grid of no cells is no grid";
}

TEST(ObjectPath, PointsAlongThePath) {
    Vector3 p[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    float t[3] = {0, 1, 2};
    Vector3 out;
    // Parameter 0.5 lies halfway along the first segment, which gives x = 5. Parameter 1.5 below
    // lies halfway along the second, which gives (10, 5).
    render_PathPoint(p, t, 3, 0.5f, &out);
    EXPECT_NEAR(out.x, 5, 1e-5);
    render_PathPoint(p, t, 3, 1.5f, &out);
    EXPECT_NEAR(out.x, 10, 1e-5);
    EXPECT_NEAR(out.y, 5, 1e-5);
    // The segment's parameter span is zero, so working out a fraction of it would divide by zero.
    // The first point is expected instead; the other two have x = 10, so the check tells them
    // apart.
    float same[3] = {1, 1, 1};
    render_PathPoint(p, same, 3, 1, &out);
    EXPECT_EQ(out.x, 0) << "a segment of equal parameters gives its start";
}

TEST_F(ObjectView, UnknownRenderTypeIsFatalAndRobotsListedOnce) {
    Object obj{};
    obj.type = OBJ_CLUTTER;
    obj.render_type = RT_ROOM;
    obj.flags = OF_VISIBLE;
    obj.room = 0;
    // The program ends, in a process of its own, with the message and a failure status.
    EXPECT_EXIT(render_DrawObject(&obj), ::testing::ExitedWithCode(1), "Unknown render_type <7>");
    // Listing robots depends on the application mode, so a game mode is set before the robots are
    // drawn. The fatal call above ran in a child process and changed nothing here.
    app_SetMode(APPMODE_NEW_GAME);
    EXPECT_FALSE(render_TypeDrawn(RT_ROOM));
    EXPECT_TRUE(render_TypeDrawn(RT_SHARD));
    // Robots drawn are listed for the AI; past the list's size they are dropped.
    Object robot{};
    robot.type = OBJ_ROBOT;
    robot.control_type = CT_AI;
    // A robot without a shape is still listed, so the list can be tested without a model.
    robot.render_type = RT_NONE;
    robot.room = 0;
    // Runs one time more than the list has places. The same robot is drawn each time and each draw
    // takes a place, so the list itself does not look for duplicates.
    for (int i = 0; i <= MAX_ACTIVE_ROBOTS; i++) {
        // Drawing writes to the object's flags, so they are set afresh before each draw.
        robot.flags = OF_VISIBLE;
        render_DrawObject(&robot);
    }
    EXPECT_EQ(ActiveRobotCount, MAX_ACTIVE_ROBOTS);
    // Not inside any window: not drawn and not listed.
    render_ClearActiveRobots();
    robot.flags = 0;
    render_DrawObject(&robot);
    EXPECT_EQ(ActiveRobotCount, 0);
    // Outside a game (the menus) nothing is listed.
    app_SetMode(APPMODE_MAIN_MENU);
    robot.flags = OF_VISIBLE;
    render_DrawObject(&robot);
    EXPECT_EQ(ActiveRobotCount, 0);
}

TEST_F(ObjectView, CloakAndLifetimeFades) {
    Object obj{};
    EffectInfo fx{};
    obj.type = OBJ_ROBOT;
    obj.effect = &fx;
    // With -1 there is no model to draw, but render_DrawModelObject still fills in ModelEffect,
    // which is all that is checked.
    obj.rend.pm.model_num = -1;
    obj.pos = {0, 0, 50};
    // Halfway through a fade (1 left of 2) fading in and fading out meet at the same alpha, 0.54.
    struct Case {
        uint32_t flags;
        float left, total, want;
    } cases[] = {
        {EF_CLOAKED, 0, 0, 0.13f}, {EF_CLOAK_FADING_IN, 1, 2, 0.54f}, {EF_CLOAK_FADING_OUT, 1, 2, 0.54f}};
    for (const Case &c : cases) {
        fx.flags = c.flags;
        fx.cloak_fade_left = c.left;
        fx.cloak_fade_time = c.total;
        // Cleared for each case, so that a flag or alpha left by the case before cannot satisfy
        // the checks.
        std::memset(&ModelEffect, 0, sizeof ModelEffect);
        render_SetUniformLighting(1, 1, 1);
        render_DrawModelObject(&obj, nullptr);
        EXPECT_TRUE(ModelEffect.flags & MDE_ALPHA) << c.flags;
        EXPECT_NEAR(ModelEffect.alpha, c.want, 1e-5) << c.flags;
    }
    Object powerup{};
    powerup.type = OBJ_POWERUP;
    // This fade comes from the object's own flag and remaining life, with no EffectInfo attached.
    powerup.flags = OF_USES_LIFETIME;
    powerup.life_left = 2.5f;
    powerup.rend.pm.model_num = -1;
    std::memset(&ModelEffect, 0, sizeof ModelEffect);
    render_DrawModelObject(&powerup, nullptr);
    EXPECT_NEAR(ModelEffect.alpha, 0.5f, 1e-5);
    // Software draws no effects: a cloaked robot is opaque.
    RendererHardware = false;
    fx.flags = EF_CLOAKED;
    std::memset(&ModelEffect, 0, sizeof ModelEffect);
    render_DrawModelObject(&obj, nullptr);
    EXPECT_EQ(ModelEffect.flags, 0);
    EXPECT_EQ(PlayerColors[0], 0xFF0000u);
    EXPECT_EQ(PlayerColors[31], 0x808080u);
}

// A hit object wobbles and flashes red: red stays whole while green and blue fall together, to half at a
// full hit.
TEST_F(ObjectView, AHitObjectFlashesRed) {
    Object obj{};
    EffectInfo fx{};
    obj.type = OBJ_ROBOT;
    obj.effect = &fx;
    obj.rend.pm.model_num = -1;
    obj.pos = {0, 0, 50};
    fx.flags = EF_HIT_EFFECT;
    fx.hit_value = 3;
    // Green is 1 - min(time, 1) / 2, so 0.5 gives 0.75, and both 1.0 and 2.5 give 0.5. The jitter
    // is hit_value times hit_time without that limit: at 2.5 it is 7.5.
    const struct { float time, green; } cases[] = {{0.2f, 0.9f}, {0.5f, 0.75f}, {1.0f, 0.5f}, {2.5f, 0.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        fx.hit_time = c.time;
        std::memset(&ModelEffect, 0, sizeof ModelEffect);
        render_SetUniformLighting(1, 1, 1);
        render_DrawModelObject(&obj, nullptr);
        EXPECT_EQ(ModelEffect.flags & (MDE_JITTER | MDE_COLOR_SCALE), MDE_JITTER | MDE_COLOR_SCALE);
        EXPECT_FLOAT_EQ(ModelEffect.jitter, 3 * c.time);
        EXPECT_FLOAT_EQ(ModelEffect.color_scale[0], 1.0f);
        EXPECT_FLOAT_EQ(ModelEffect.color_scale[1], c.green);
        EXPECT_FLOAT_EQ(ModelEffect.color_scale[2], c.green);
    }
}

// Trail copies behind a robot: their count and fading alpha scales.
TEST_F(ObjectView, FastRobotsLeaveUpToTwelveFadingCopies) {
    object_InitTable();
    int slot = object_AllocSlot();
    // The robot has to live in the object table, because its history is looked up by slot number.
    Object &robot = Objects[slot];
    robot = Object{};
    robot.type = OBJ_ROBOT;
    robot.render_type = RT_POLYOBJ;
    robot.rend.pm.model_num = -1;
    robot.size = 1;
    robot.pos = {0, 0, 50};
    ObjectHistory.slot_of[slot] = 0;
    // Blur has to be on and the robot fast enough: a speed of 12 gives three copies, 2 gives none,
    // and 1000 stops at the limit of twelve.
    struct Case {
        bool blur;
        float speed;
        int copies;
    } cases[] = {{true, 1000, 12}, {true, 12, 3}, {true, 2, 0}, {false, 1000, 0}};
    for (const Case &c : cases) {
        MotionBlurOn = c.blur;
        robot.phys.velocity = {c.speed, 0, 0};
        robot.flags = OF_VISIBLE;
        Rec.Clear();
        render_DrawObject(&robot);
        std::vector<double> scales;
        for (const RecordedCall &call : Rec.Calls)
            if (call.op == "SetAlphaScale") scales.push_back(call.args[0]);
        // There is one call for each copy and one more after them, and none at all when there are
        // no copies. This is an ASSERT because the loop below indexes into scales. With three
        // copies the scales run 0.75, 0.5, 0.25.
        ASSERT_EQ(static_cast<int>(scales.size()), c.copies ? c.copies + 1 : 0) << c.speed;
        for (int k = 1; k <= c.copies; k++)
            EXPECT_NEAR(scales[static_cast<size_t>(k - 1)], 1 - static_cast<double>(k) / (c.copies + 1),
                        1e-5);
        EXPECT_FLOAT_EQ(robot.pos.z, 50) << "the robot is put back";
    }
    MotionBlurOn = false;
    ObjectHistory.slot_of[slot] = -1;
    object_InitTable();
}

TEST_F(ObjectView, AttachedToAnInvisibleMovingCarrierIsNotDrawn) {
    object_InitTable();
    int c = object_AllocSlot(), m = object_AllocSlot();
    Object &carrier = Objects[c], &missile = Objects[m];
    carrier = Object{};
    carrier.type = OBJ_ROBOT;
    // The slot number alone would give slot 0 the handle 0, which names no object; the added bit
    // keeps the handle distinct from that.
    carrier.handle = static_cast<ObjectHandle>(c | 0x800);
    carrier.movement_type = MT_PHYSICS;
    missile = Object{};
    missile.type = OBJ_WEAPON;
    missile.render_type = RT_NONE;
    missile.attach_root = carrier.handle;
    for (auto [carrierType, drawn] : {std::pair<uint8_t, bool>{RT_NONE, false}, {RT_POLYOBJ, true}}) {
        carrier.render_type = carrierType;
        // Set again for each case, which also clears the OF_DRAWN left by the last one. The
        // missile has no shape of its own, so that flag is what shows whether it was drawn.
        missile.flags = OF_ATTACHED | OF_VISIBLE;
        render_DrawObject(&missile);
        EXPECT_EQ((missile.flags & OF_DRAWN) != 0, drawn) << int(carrierType);
    }
    // A carrier gone: not drawn.
    carrier.type = OBJ_NONE;
    // The missile still holds the carrier's old handle; the emptied type in the carrier's slot is
    // what makes the difference.
    missile.flags = OF_ATTACHED | OF_VISIBLE;
    render_DrawObject(&missile);
    EXPECT_FALSE(missile.flags & OF_DRAWN);
    object_InitTable();
}

TEST_F(ObjectView, RobotsInTheDarkAndObjectsOnTheTerrain) {
    const int model = MAX_POLY_MODELS - 1;
    PolyModels[model].used = 1;
    Restore keepHighest(highest_room);
    Restore keepRoom(Rooms[0]);
    uint8_t black[1] = {0};
    Rooms[0] = Room{};
    Rooms[0].used = 1;
    Rooms[0].volume_light = black;
    // One black cell makes the light zero wherever the object stands in the room.
    Rooms[0].volume_width = Rooms[0].volume_height = Rooms[0].volume_depth = 1;
    highest_room = std::max(highest_room, 0);
    EffectInfo fx{};
    fx.flags = EF_ROOM_BLEND_ON;
    Object obj{};
    obj.type = OBJ_ROBOT;
    obj.render_type = RT_POLYOBJ;
    obj.lighting_type = LT_VERTEX;
    obj.rend.pm.model_num = model;
    obj.effect = &fx;
    obj.room = 0;
    render_LightIndoorObject(&obj);
    EXPECT_EQ(ObjectLighting.mode, 1);
    // A robot gets at least 0.1 of light even where the room gives none.
    EXPECT_FLOAT_EQ(ObjectLighting.r, 0.1f);
    EXPECT_FLOAT_EQ(ObjectLighting.b, 0.1f);
    obj.type = OBJ_CLUTTER;
    render_LightIndoorObject(&obj);
    EXPECT_FLOAT_EQ(ObjectLighting.g, 0) << "only robots are kept out of the dark";
    // A ship of a network game at rest in the dark stays dark, unless the game asks for bright players.
    obj.type = OBJ_PLAYER;
    obj.id = 1;
    GameModeFlags = GM_MULTI;
    {
        Restore keepFlags(Netgame->flags);
        for (bool bright : {false, true}) {
            Netgame->flags = bright ? NF_BRIGHT_PLAYERS : 0;
            render_LightIndoorObject(&obj);
            EXPECT_FLOAT_EQ(ObjectLighting.g, bright ? 1.0f : 0.0f) << bright;
        }
    }
    GameModeFlags = GM_NORMAL;
    // On the terrain: the terrain light at the object; a powerup fully lit.
    obj.effect = nullptr;
    obj.type = OBJ_ROBOT;
    obj.pos = {100, 10, 100};
    obj.room = room_CellPlace(3);
    // The expected value is taken from the terrain at the same point and cell, so the test does
    // not depend on what the terrain holds. The cell number must match the one in obj.room.
    float l = terrain_LightAtPoint(&obj.pos, 3);
    render_LightOutdoorObject(&obj);
    EXPECT_FLOAT_EQ(ObjectLighting.r, l);
    EXPECT_FLOAT_EQ(ObjectLighting.specular, l);
    obj.type = OBJ_POWERUP;
    render_LightOutdoorObject(&obj);
    EXPECT_FLOAT_EQ(ObjectLighting.r, 1);
    PolyModels[model].used = 0;
}

TEST_F(ObjectView, TeamColoursAndLowerDetailModels) {
    Object ship{};
    ship.type = OBJ_PLAYER;
    ship.id = 3;
    ship.rend.pm.model_num = -1;
    ship.pos = {0, 0, 50};
    GameModeFlags = GM_MULTI;
    {
        Restore keepTeams(TeamCount);
        TeamCount = 2;
        // With two teams, 255 and 9 are out of range and fall back to the colour of team 0.
        for (uint8_t team : {uint8_t{255}, uint8_t{0}, uint8_t{9}}) {
            Players[3].team = team;
            std::memset(&ModelEffect, 0, sizeof ModelEffect);
            render_DrawModelObject(&ship, nullptr);
            EXPECT_EQ(ModelEffect.team_color, 0xFF0000u) << int(team);
            EXPECT_FLOAT_EQ(ModelEffect.glow_color[0], 1);
        }
        Players[3].team = 1;
        render_DrawModelObject(&ship, nullptr);
        EXPECT_EQ(ModelEffect.team_color, 0x0020FFu);
    }
    GameModeFlags = GM_NORMAL;
    Players[3].team = 0;
    // A robot switches to its lower-detail models by its depth, at distances scaled by the detail.
    const int id = MAX_OBJECT_IDS - 1;
    Restore keepInfo(Object_info[id]);
    // These handles are only compared as numbers, so no models need to be loaded for them.
    Object_info[id].med_render_handle = 11;
    Object_info[id].lo_render_handle = 12;
    Object_info[id].med_lod_distance = 100;
    Object_info[id].lo_lod_distance = 200;
    Object robot{};
    robot.type = OBJ_ROBOT;
    robot.id = id;
    robot.lighting_type = LT_VERTEX;
    robot.rend.pm.model_num = 10;
    // The lower model's distance of 200 becomes 120 at detail 0, stays 200 at detail 1 and becomes
    // 240 at detail 2; the cases stand one unit to either side of 120 and 240.
    struct Case {
        int detail;
        float z;
        int model;
    } cases[] = {{1, 99, 10},  {1, 150, 11}, {1, 201, 12}, {0, 121, 12},
                 {0, 119, 11}, {2, 239, 11}, {2, 241, 12}};
    // At zoom 1 the view depth is the distance along the view.
    Vector3 eye{0, 0, 0};
    Matrix3 m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    xform_BeginView(&eye, &m, 1.0f);
    for (const Case &c : cases) {
        RenderDetail.objectComplexity = c.detail;
        robot.pos = {0, 0, c.z};
        EXPECT_EQ(render_ObjectModel(&robot), c.model) << c.detail << " at " << c.z;
    }
    // Detail 2 switches at twice the distance detail 0 does.
    Object_info[id].lo_render_handle = -1;
    robot.pos = {0, 0, 500};
    EXPECT_EQ(render_ObjectModel(&robot), 11) << "no second model: the first";
    RenderDetail.objectComplexity = 1;
}

} // namespace
