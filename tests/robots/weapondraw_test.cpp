/*
 * Draws single weapon objects, the glow ring and the screen tint through the renderer, with a
 * recording backend in place of a real one. Each test sets weapon flags, launches a shot where one
 * is needed, calls a draw function and then reads the recorded polygons and state calls. The
 * fixture's eye stands 20 behind the ship on z and shots start 5 ahead of it, so they begin 25
 * from the eye.
 */
#include <gtest/gtest.h>

#include "core/args.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "robots/launch.h"
#include "robots/weapondraw.h"
#include "weaponworld.h"
#include "recording.h"

namespace {

class WeaponDrawing : public WeaponWorld {
  protected:
    RecordingBackend rec;
    void SetUp() override {
        // The world comes first, because Ship() below indexes Objects by a slot that is -1 until
        // then.
        WeaponWorld::SetUp();
        UseRecorder(rec);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Matrix3 m;
        mat_SetIdentity(&m);
        Vector3 eye = Ship().pos;
        eye.z -= 20;
        xform_BeginView(&eye, &m, 1.0f);
        // Drops what opening the frame and view recorded, so that polygon counts start at zero.
        rec.Clear();
    }
    void TearDown() override {
        renderer_Reset();
        WeaponWorld::TearDown();
    }
    int Shot(int weapon) {
        Vector3 at = Ship().pos, dir{0, 0, 1};
        at.z += 5;
        return weapon_LaunchShot(&at, &dir, &Ship(), weapon);
    }
};

TEST_F(WeaponDrawing, AnInvisibleShotStillDrawsItsTracer) {
    Weapons[LASER].flags = WF_INVISIBLE | WF_TRACER;
    int s = Shot(LASER);
    ASSERT_GE(s, 0);
    weapon_RenderShot(&Objects[s]);
    EXPECT_EQ(rec.Polygons().size(), 0u) << "no body";
    const RecordedCall *blend = rec.Last("SetBlendMode");
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->args[0], BLEND_VERTEX);
}

TEST_F(WeaponDrawing, FixedAngleBitmapsKeepTheirAngle) {
    Weapons[LASER].flags = WF_IMAGE_BITMAP | WF_FIXED_ANGLE;
    Weapons[LASER].fire_image_handle = 0;
    Weapons[LASER].phys.angular_velocity.z = 30000;
    int s = Shot(LASER);
    weapon_RenderShot(&Objects[s]);
    auto first = rec.Polygons();
    ASSERT_FALSE(first.empty());
    // Copied by value, because the recorder is cleared before the second drawing.
    std::vector<ViewPoint> before = first.back()->points;
    rec.Clear();
    // The weapon has a spin, so a bitmap that followed it would have turned by now.
    GameClock += 0.7f;
    weapon_RenderShot(&Objects[s]);
    ASSERT_FALSE(rec.Polygons().empty());
    EXPECT_FLOAT_EQ(rec.Polygons().back()->points[0].sx, before[0].sx);
    EXPECT_FLOAT_EQ(rec.Polygons().back()->points[0].sy, before[0].sy);
    EXPECT_EQ(rec.Last("SetConstantAlpha")->args[0], 255);
}

TEST_F(WeaponDrawing, ABeamFromADyingRobotIsNotDrawnAndKeepsItsLife) {
    int bot = MakeRobot(1);
    Weapons[MASS_DRIVER].flags = WF_BEAM;
    Weapons[MASS_DRIVER].phys.flags = 0;
    Vector3 at = Objects[bot].pos, dir{0, 0, 1};
    int beam = weapon_LaunchShot(&at, &dir, &Objects[bot], MASS_DRIVER);
    ASSERT_GE(beam, 0);
    float life = Objects[beam].life_left;
    // Only this flag differs between the two drawings, so it alone accounts for the different
    // results.
    Objects[bot].flags |= OF_DYING;
    weapon_RenderShot(&Objects[beam]);
    EXPECT_EQ(rec.Polygons().size(), 0u);
    EXPECT_FLOAT_EQ(Objects[beam].life_left, life);
    Objects[bot].flags &= ~OF_DYING;
    weapon_RenderShot(&Objects[beam]);
    EXPECT_GT(rec.Polygons().size(), 0u);
    EXPECT_EQ(Objects[beam].life_left, 0.0f) << "drawn once, then gone";
}

TEST_F(WeaponDrawing, TintQuadCoversTheScreenAtConstantAlpha) {
    weapon_DrawScreenTint(1, 0, 1, 0.25f);
    ASSERT_EQ(rec.Polygons().size(), 1u);
    EXPECT_EQ(rec.Last("SetBlendMode")->args[0], BLEND_CONST);
    // 0.25 * 255 is 63.75, cut down to 63 and not rounded to 64.
    EXPECT_EQ(rec.Last("SetConstantAlpha")->args[0], 63);
    EXPECT_EQ(rec.Last("SetSolidColor")->args[0], 0xFF00FF);
    const std::vector<ViewPoint> &p = rec.Polygons()[0]->points;
    EXPECT_FLOAT_EQ(p[2].sx, 640);
    EXPECT_FLOAT_EQ(p[2].sy, 480);
}

TEST_F(WeaponDrawing, GlowRingFadesOutOverTheLife) {
    Weapons[LASER].flags = WF_GROWS;
    int s = Shot(LASER);
    // No life left is the far end of the fade, where the vertex alpha must reach 0.
    Objects[s].life_left = 0;
    weapon_RenderGlowRing(&Objects[s]);
    auto quads = rec.Polygons();
    ASSERT_EQ(quads.size(), 10u) << "every other quad: a spoked ring";
    for (const ViewPoint &p : quads[0]->points)
        EXPECT_FLOAT_EQ(p.a, 0.0f);
}

} // namespace
