#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors/error.h"
#include "core/gameframe.h"
#include "core/gameshell.h"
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
#include "world/room.h"

namespace {

// A view from the origin looking down +z on a recording OpenGL back end at 640 x 480.
class ObjectView : public ::testing::Test {
  protected:
    RecordingBackend Rec;
    void SetUp() override {
        angle_InitTables();
        // The sphere test takes its eye once a frame: each test is a new frame.
        FrameCount += 1000;
        renderer_Reset();
        renderer_SetBackend(DRIVER_OPENGL, &Rec);
        RendererSettings s{0, 0, 1, 16, 640, 480, 0};
        renderer_Init(DRIVER_OPENGL, nullptr, &s);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Vector3 eye{0, 0, 0};
        Matrix3 m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        xform_BeginView(&eye, &m, DEFAULT_RENDER_ZOOM);
        postrender_Reset();
        render_ClearActiveRobots();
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
    EXPECT_FLOAT_EQ(depth, xform_PointDepth(&inside));
    EXPECT_EQ(render_SphereVisible(&behind, 10, nullptr), 0);
    EXPECT_EQ(render_SphereVisible(&behind, 60, nullptr), 1);
}

TEST_F(ObjectView, ListSortsByDepthAndTakesNothingBeyondItsSize) {
    std::mt19937 rng(3);
    for (int i = 0; i < MAX_POSTRENDER; i++)
        ASSERT_TRUE(postrender_Add(PRK_OBJECT, i % 100, -1, static_cast<float>(rng() % 1000)));
    EXPECT_FALSE(postrender_AddFace(0, 0, 1));
    EXPECT_EQ(PostRenderCount, MAX_POSTRENDER);
    postrender_Sort();
    for (int i = 1; i < PostRenderCount; i++)
        ASSERT_LE(PostRenderList[i - 1].depth, PostRenderList[i].depth);
    // An empty list draws nothing at all (no glows exist yet).
    postrender_Reset();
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
    room.volume_width = 0;
    render_SampleRoomLight(&cases[1].at, &room, &r, &g, &b);
    EXPECT_EQ(r, 1) << "a grid of no cells is no grid";
}

TEST(ObjectPath, PointsAlongThePath) {
    Vector3 p[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    float t[3] = {0, 1, 2};
    Vector3 out;
    render_PathPoint(p, t, 3, 0.5f, &out);
    EXPECT_NEAR(out.x, 5, 1e-5);
    render_PathPoint(p, t, 3, 1.5f, &out);
    EXPECT_NEAR(out.x, 10, 1e-5);
    EXPECT_NEAR(out.y, 5, 1e-5);
    float same[3] = {1, 1, 1};
    render_PathPoint(p, same, 3, 1, &out);
    EXPECT_EQ(out.x, 0) << "a segment of equal parameters gives its start";
}

[[noreturn]] void ThrowFatal(const char *message) {
    throw std::runtime_error(message);
}

TEST_F(ObjectView, UnknownRenderTypeIsFatalAndRobotsListedOnce) {
    Object obj{};
    obj.type = OBJ_CLUTTER;
    obj.render_type = RT_ROOM;
    obj.flags = OF_VISIBLE;
    obj.room = 0;
    err_SetFatalHook(ThrowFatal);
    try {
        render_DrawObject(&obj);
        ADD_FAILURE() << "not fatal";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("Unknown render_type <7>"), std::string::npos) << e.what();
    }
    err_SetFatalHook(nullptr);
    err_Reset();
    EXPECT_FALSE(render_TypeDrawn(RT_ROOM));
    EXPECT_TRUE(render_TypeDrawn(RT_SHARD));
    // Robots drawn are listed for the AI; past the list's size they are dropped.
    Object robot{};
    robot.type = OBJ_ROBOT;
    robot.control_type = CT_AI;
    robot.render_type = RT_NONE;
    robot.room = 0;
    for (int i = 0; i <= MAX_ACTIVE_ROBOTS; i++) {
        robot.flags = OF_VISIBLE;
        render_DrawObject(&robot);
    }
    EXPECT_EQ(ActiveRobotCount, MAX_ACTIVE_ROBOTS);
    // Not inside any window: not drawn and not listed.
    render_ClearActiveRobots();
    robot.flags = 0;
    render_DrawObject(&robot);
    EXPECT_EQ(ActiveRobotCount, 0);
}

TEST_F(ObjectView, CloakAndLifetimeFades) {
    Object obj{};
    EffectInfo fx{};
    obj.type = OBJ_ROBOT;
    obj.effect = &fx;
    obj.rend.pm.model_num = -1;
    obj.pos = {0, 0, 50};
    struct Case {
        uint32_t flags;
        float left, total, want;
    } cases[] = {
        {EF_CLOAKED, 0, 0, 0.13f}, {EF_CLOAK_FADING_IN, 1, 2, 0.54f}, {EF_CLOAK_FADING_OUT, 1, 2, 0.54f}};
    for (const Case &c : cases) {
        fx.flags = c.flags;
        fx.cloak_fade_left = c.left;
        fx.cloak_fade_time = c.total;
        std::memset(&ModelEffect, 0, sizeof ModelEffect);
        render_SetUniformLighting(1, 1, 1);
        render_DrawModelObject(&obj, nullptr);
        EXPECT_TRUE(ModelEffect.flags & MDE_ALPHA) << c.flags;
        EXPECT_NEAR(ModelEffect.alpha, c.want, 1e-5) << c.flags;
    }
    Object powerup{};
    powerup.type = OBJ_POWERUP;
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

} // namespace
