// The cockpit, its gauges and the small views, over the sample ship's cockpit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "content/hud.h"
#include "core/trace.h"
#include "core/math/fixangle.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/xform.h"
#include "hudfixture.h"
#include "mutation.h"
#include "view/cockpit.h"
#include "view/gauge.h"
#include "view/smallview.h"

namespace {

using h3writers::KofModel;

// Tests here write a cockpit model and its info file to disk, load them through the game's own
// loader, step or draw the cockpit, and then look at its state or at the polygons the recording
// renderer collected. The world they share is small: ship 0, player 0 flying it, and object 0 as
// the viewer. Tests of what is drawn open the cockpit first and then call DrawGauges, which
// empties the recording before it draws.
class Cockpit : public HudTest {
  protected:
    void SetUp() override {
        HudTest::SetUp();
        angle_InitTables();
        polymodel_ClearAll();
        smallview_ResetAll();
        ASSERT_TRUE(Write("hud.inf", h3content::content_HudFile()));
        for (const h3content::NamedImage &image : h3content::content_CockpitImages())
            ASSERT_TRUE(Write(image.name, image.build()));
        Ships[0] = ShipInfo{};
        // This is the name Load writes the info file under, so the two must agree for
        // cockpit_Load(0) to find it.
        std::snprintf(Ships[0].cockpit_name, sizeof Ships[0].cockpit_name, "%s", "pyrogl.cki");
        Players[0].ship = 0;
        ViewerObject = &Objects[0];
        grtext_SetClipWindow(0, 0, 640, 480, 4);
        // An unturned viewer at the origin lets DrawGauges build its view without any rotation of
        // its own to account for.
        Objects[0].orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    }
    void TearDown() override {
        // The cockpit is given back while ship 0 and the base fixture still stand; only then is
        // the state it was loaded from cleared.
        cockpit_Free();
        smallview_ResetAll();
        Ships[0] = ShipInfo{};
        ViewerObject = nullptr;
        HudTest::TearDown();
    }
    // The sample cockpit, or a changed copy, with the sample info file naming it.
    void Load(const KofModel &model = h3content::content_CockpitModelDesc(),
              const h3writers::HudFileDesc &info = h3content::content_CockpitInfoDesc()) {
        // Both files have to be on disk before cockpit_Load, which reads the info file and then
        // the model that file names.
        ASSERT_TRUE(Write("cockpit.kof", h3writers::WriteKof(model)));
        ASSERT_TRUE(WriteHud("pyrogl.cki", info));
        cockpit_Load(0);
    }
    // The index found is also the bit number in the cockpit's pass masks. Callers shift by it or
    // index with it unchecked, so the name must exist in the model; -1 means it does not.
    static int Subobject(const KofModel &m, const char *name) {
        for (size_t i = 0; i < m.subobjects.size(); i++)
            if (m.subobjects[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // Each step advances the animation by FrameDuration, so a test sets that first: five steps at
    // 0.1 bring the time to 0.5.
    static void Steps(int n) {
        for (int i = 0; i < n; i++)
            cockpit_AnimationStep();
    }
    // The gauges of an open cockpit drawn once from the eye at the origin, at the zoom the game draws the
    // cockpit with.
    void DrawGauges(bool recompute = false) {
        Vector3 eye{0, 0, 0};
        Matrix3 m = Objects[0].orient;
        xform_BeginView(&eye, &m, 0.56f);
        // Half a turn about the vertical axis: x and z change sign and y stays, because the
        // cockpit model faces the pilot.
        Matrix3 turned{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
        float values[MAX_SUBOBJECTS] = {};
        Rec().Clear();
        // With recompute true the gauges behave as in a moving cockpit: the weapon texts are left
        // out and gauge_DrawMonitorView refuses. Tests that need texts or monitor rectangles draw
        // with false first.
        gauge_RenderAll(&eye, &turned, values, recompute, true);
    }
    // The alphas keep the order of drawing, so a test can tell which part of a gauge was drawn
    // first.
    std::vector<int> AlphasOf(BitmapHandle b) {
        std::vector<int> out;
        for (const Drawn &d : PolygonsOf(b))
            out.push_back(d.alpha);
        return out;
    }
    // Counts the polygons that use one of the HUD font's first four pages. A page that does not
    // exist has a negative handle and is passed over, so it cannot match a polygon drawn without a
    // bitmap.
    int TextPolygons() {
        int n = 0;
        for (const Drawn &d : Polygons())
            for (int page = 0; page < 4; page++)
                n += grfont_PageBitmap(HUD_FONT, page) >= 0 && d.bitmap == grfont_PageBitmap(HUD_FONT, page);
        return n;
    }
};

TEST_F(Cockpit, TheSampleCockpitLoadsWithItsPassMasksAndGauges) {
    Load();
    ASSERT_TRUE(cockpit_IsLoaded());
    KofModel desc = h3content::content_CockpitModelDesc();
    CockpitView v = cockpit_View();
    // Each mask is expected to hold exactly one bit, that of its subobject: were the dashboard
    // subobject 3, the mask would be 8.
    EXPECT_EQ(v.first_mask, 1u << Subobject(desc, "dashboard"));
    EXPECT_EQ(v.second_mask, 1u << Subobject(desc, "$layer"));
    EXPECT_EQ(gauge_Count(), 7);
    EXPECT_GT(HudBitmaps.ship, 0);
    EXPECT_GT(HudBitmaps.shield_rings[4], 0);
    EXPECT_EQ(hud_ReticleImage(0, true), -1) << "the cockpit's reticle comes with its own file";
    EXPECT_STREQ(HudFileName, "hud.inf");
    cockpit_Free();
    EXPECT_FALSE(cockpit_IsLoaded());
    // Freeing resets the image handles too, so nothing can go on drawing with a handle from the
    // freed cockpit.
    EXPECT_EQ(HudBitmaps.ship, -1);
}

TEST_F(Cockpit, ClosingHalfWayOpenTakesAsLongAsTheOpening) {
    Load();
    FrameDuration = 0.1f;
    cockpit_StartOpening();
    EXPECT_EQ(cockpit_GetState(), COCKPIT_MOVING);
    Steps(5);
    // Five steps of 0.1 stand at 0.5 of a two second animation. Turning round there moves the time
    // to 2.0 - 0.5 = 1.5, which leaves the closing the same half second the opening has used.
    EXPECT_NEAR(cockpit_View().time, 0.5f, 1e-5f);
    cockpit_StartClosing();
    EXPECT_NEAR(cockpit_View().time, 1.5f, 1e-5f) << "the closing starts from the mirrored point";
    Steps(5);
    // The fifth step only brings the time to about 2.0 and the cockpit still counts as moving; the
    // sixth goes past the end and closes it.
    EXPECT_NE(cockpit_GetState(), COCKPIT_CLOSED);
    Steps(1);
    EXPECT_EQ(cockpit_GetState(), COCKPIT_CLOSED);
    cockpit_OpenNow();
    EXPECT_EQ(cockpit_GetState(), COCKPIT_OPEN);
    // Equal ends mean there is no stretch of animation left to play.
    EXPECT_EQ(cockpit_View().from, cockpit_View().to);
}

TEST_F(Cockpit, AHitShakesHalvingEveryQuarterSecond) {
    Load();
    Vector3 dir{1, 0, 0};
    cockpit_ShakeOnHit(2.0f, &dir);
    FrameDuration = 0.05f;
    std::vector<float> seen;
    // Forty frames of 0.05 are two seconds. A magnitude lasts about five frames, so the six that
    // are not zero take about 1.5 seconds and the rest of the run shows that the shake stays at
    // zero.
    for (int frame = 0; frame < 40; frame++) {
        float m = cockpit_View().shake_magnitude;
        // Only changes are kept, so the expected list does not depend on how many frames each
        // magnitude lasts.
        if (seen.empty() || seen.back() != m) seen.push_back(m);
        cockpit_ShakeStep();
    }
    // A hit of 2.0 starts at 0.75, not at 2.0. Halves of 0.75 are exact in a float, so they can be
    // compared for equality. After 0.0234375 the next half, about 0.0117, is not used: the shake
    // ends at zero.
    EXPECT_EQ(seen, (std::vector<float>{0.75f, 0.375f, 0.1875f, 0.09375f, 0.046875f, 0.0234375f, 0.0f}));
}

TEST_F(Cockpit, WithoutAViewerItIsNeverDrawnNorAnimated) {
    KofModel desc = h3content::content_CockpitModelDesc();
    // Without its properties the subobject is still in the model but no longer marks the viewer's
    // place, so the model loads and only the drawing has nowhere to look from.
    desc.subobjects[static_cast<size_t>(Subobject(desc, "$viewer"))].props = "";
    Load(desc);
    ASSERT_TRUE(cockpit_IsLoaded());
    cockpit_StartOpening();
    FrameDuration = 0.1f;
    for (int i = 0; i < 5; i++) {
        Rec().Clear();
        cockpit_Draw();
        EXPECT_TRUE(Rec().Polygons().empty());
    }
    // The opening was started, yet the time stays at zero after five frames: drawing and animation
    // are both held back.
    EXPECT_EQ(cockpit_View().time, 0.0f);
}

// The dashboard takes the room's light, plus the dynamic light the ship itself is in, each channel at most 1.
TEST_F(Cockpit, TheShipsDynamicLightAddsToTheCockpitLight) {
    Load();
    cockpit_OpenNow();
    Objects[0].room = -1;
    auto brightest = [this] {
        xform_BeginView(&Objects[0].pos, &Objects[0].orient, 0.726f);
        Rec().Clear();
        cockpit_Draw();
        float c[3] = {0, 0, 0};
        // The model is drawn shaded by its vertices, the gauges flat.
        bool shaded = false;
        // The calls are walked in the order they were made, so each polygon is judged by the shade
        // mode in force when it was drawn. Polygons before the first change of mode are left out.
        for (const RecordedCall &call : Rec().Calls) {
            if (call.op == "SetShadeMode") shaded = static_cast<int>(call.args[0]) == SHADE_VERTEX;
            if (call.op == "DrawPolygon" && shaded)
                for (const ViewPoint &p : call.points)
                    c[0] = std::max(c[0], p.r), c[1] = std::max(c[1], p.g), c[2] = std::max(c[2], p.b);
        }
        return std::vector<float>{c[0], c[1], c[2]};
    };
    std::vector<float> plain = brightest();
    ASSERT_GT(plain[0], 0.0f);
    EffectInfo fx{};
    fx.light_sum[0] = 0.1f;
    fx.light_sum[2] = 0.5f;
    // The object points at a local, so the pointer is cleared again right after the drawing,
    // before the local goes out of scope.
    Objects[0].effect = &fx;
    std::vector<float> lit = brightest();
    Objects[0].effect = nullptr;
    // The room alone gives 0.8. Red becomes 0.8 + 0.1 = 0.9, a ratio of 1.125; blue would be 1.3
    // and is held at 1, a ratio of 1.25. Comparing ratios cancels the shading the brightest vertex
    // has in both drawings.
    EXPECT_NEAR(lit[0] / plain[0], 0.9f / 0.8f, 1e-3f) << "red gains the shot's 0.1";
    EXPECT_NEAR(lit[1], plain[1], 1e-5f);
    EXPECT_NEAR(lit[2] / plain[2], 1.0f / 0.8f, 1e-3f) << "blue is held at 1";
}

TEST_F(Cockpit, InfoKeysAreComparedExactlyButTheShieldImagesEnding) {
    // A key that is not known ends the reading, and upper case letters make it unknown. A known
    // key with an unusable value, such as ring number 7 or a name with a path in it, changes
    // nothing in the first ring and the reading goes on.
    struct Case {
        const char *line;
        bool model;       // the cockpit gets its model: the reading went on past the line
        const char *ring; // the first ring image's name afterwards
    } cases[] = {
        {"CkptModel cockpit.kof", false, "shieldring01.kgf"},
        {"ShieldImg0 other.kgf", false, "shieldring01.kgf"},
        {"shieldimg0 other.kgf", true, "other.kgf"},
        {"shieldIMG0 other.kgf", false, "shieldring01.kgf"},
        {"shieldimg7 other.kgf", true, "shieldring01.kgf"},
        {"shieldimg0 ../up.kgf", true, "shieldring01.kgf"},
        {"energyimg bars.kgf", true, "shieldring01.kgf"},
    };
    for (const Case &c : cases) {
        h3writers::HudFileDesc info;
        // The line under test stands before the model's line. An empty model name afterwards
        // therefore shows that the reading stopped at the line under test.
        info.extra.push_back(c.line);
        info.extra.push_back("ckptmodel cockpit.kof");
        ASSERT_TRUE(Write("cockpit.kof", h3content::content_CockpitModel()));
        ASSERT_TRUE(WriteHud("pyrogl.cki", info));
        CockpitInfo read;
        cockpit_ReadInfoFile(&Ships[0], &read);
        EXPECT_EQ(read.model[0] != 0, c.model) << c.line;
        EXPECT_STREQ(read.shield_rings[0], c.ring) << c.line;
    }
}

// Gauges -------------------------------------------------------------------------------------------------

TEST_F(Cockpit, AMissingShieldMonitorLeavesTheOtherGauges) {
    KofModel desc = h3content::content_CockpitModelDesc();
    desc.subobjects[static_cast<size_t>(Subobject(desc, "$monitor06"))].props = "";
    Load(desc);
    cockpit_OpenNow();
    // With shields at 100 and a monitor to draw on, the first ring is drawn, so the missing rings
    // below can only come from the missing monitor.
    Objects[0].shields = 100;
    DrawGauges();
    for (BitmapHandle ring : HudBitmaps.shield_rings)
        EXPECT_TRUE(PolygonsOf(ring).empty());
    EXPECT_FALSE(PolygonsOf(HudBitmaps.ship).empty());
    EXPECT_FALSE(PolygonsOf(HudBitmaps.energy).empty());

    // The control: the same shields with the unchanged model draw the first ring once.
    Load();
    cockpit_OpenNow();
    DrawGauges();
    EXPECT_EQ(PolygonsOf(HudBitmaps.shield_rings[0]).size(), 1u);
}

TEST_F(Cockpit, WeaponMonitorsShowTheirTextOnlyOnceStill) {
    Load();
    cockpit_OpenNow();
    DrawGauges(true);
    // Bitmap 0 is the icon of both weapons in this set-up, so two polygons with it mean one icon
    // on each weapon monitor.
    EXPECT_EQ(AlphasOf(0), (std::vector<int>{127, 127})) << "both weapons' icons while moving";
    EXPECT_EQ(TextPolygons(), 0);
    DrawGauges(false);
    EXPECT_GT(TextPolygons(), 0);
    // A small view on the left monitor takes the primary weapon's place.
    GaugeMonitorBusy[0] = true;
    DrawGauges(false);
    // The busy flag alone takes the primary's icon away; no small view has to exist. The icon left
    // is the secondary's.
    EXPECT_EQ(AlphasOf(0), std::vector<int>{127});
}

// The model is drawn turned round, so the weapons' monitors must run left to right as the pilot sees
// them: their texts start at the monitor's first corner and a small view fills its rectangle. Both lie
// whole on a 640 x 480 screen.
TEST_F(Cockpit, TheSampleWeaponMonitorsReadLeftToRightWithTheirTextsOnThem) {
    Load();
    cockpit_OpenNow();
    Players[0].primary = 0;
    Players[0].secondary = 10;
    DrawGauges(false);
    float weapon[2][4] = {}; // left, top, right, bottom of the primary's and the secondary's monitors
    for (int i = 0; i < gauge_Count(); i++) {
        const GaugeSlot *g = gauge_Slot(i);
        if (g->monitor < 0 || (g->kind != GGF_PRIMARY && g->kind != GGF_SECONDARY)) continue;
        ViewPoint c[4];
        // The corners are copied before they are projected, so the gauge keeps its own in view
        // space for the drawing that follows.
        for (int k = 0; k < 4; k++) {
            c[k] = g->corners[k];
            xform_PointToScreen(&c[k]);
            EXPECT_TRUE(c[k].sx >= 0 && c[k].sx <= 640 && c[k].sy >= 0 && c[k].sy <= 480)
                << "monitor of kind " << g->kind << " corner " << k << " at " << c[k].sx << "," << c[k].sy;
        }
        EXPECT_LT(c[0].sx, c[1].sx) << "the first corner at the top left, kind " << g->kind;
        EXPECT_LT(c[1].sy, c[2].sy) << "then clockwise, kind " << g->kind;
        float *r = weapon[g->kind == GGF_PRIMARY ? 0 : 1];
        // The corners run clockwise from the top left, so the first and the third are opposite and
        // give the whole rectangle.
        r[0] = c[0].sx, r[1] = c[0].sy, r[2] = c[2].sx, r[3] = c[2].sy;
    }
    EXPECT_LT(weapon[0][2], weapon[1][0]) << "the primary's monitor on the left";
    int onMonitor[2] = {0, 0};
    for (const Drawn &d : Polygons()) {
        bool text = false;
        for (int page = 0; page < 4; page++)
            text |= grfont_PageBitmap(HUD_FONT, page) >= 0 && d.bitmap == grfont_PageBitmap(HUD_FONT, page);
        if (!text) continue;
        bool on = false;
        // A letter is placed by its left and right edges alone. As the two monitors do not overlap
        // sideways, it can count for one of them at most.
        for (int m = 0; m < 2; m++)
            if (d.x1 >= weapon[m][0] && d.x2 <= weapon[m][2]) {
                onMonitor[m]++;
                on = true;
            }
        EXPECT_TRUE(on) << "a letter at " << d.x1 << "," << d.y1;
    }
    EXPECT_GT(onMonitor[0], 0) << "the primary's text";
    EXPECT_GT(onMonitor[1], 0) << "the secondary's text";
    int rect[2][4];
    for (int m = 0; m < 2; m++) {
        // This uses the monitors as the drawing with recompute false left them, so it has to come
        // after DrawGauges(false).
        ASSERT_TRUE(gauge_DrawMonitorView(m, &rect[m][0], &rect[m][1], &rect[m][2], &rect[m][3]));
        EXPECT_LT(rect[m][0], rect[m][2]) << "a small view's rectangle from its top left, monitor " << m;
        EXPECT_LT(rect[m][1], rect[m][3]) << "a small view's rectangle from its top left, monitor " << m;
    }
}

// Every monitor of the sample cockpit lies whole on a 640 x 480 screen, and none covers another.
TEST_F(Cockpit, TheSampleMonitorsLieWholeOnTheScreenApart) {
    Load();
    cockpit_OpenNow();
    DrawGauges(false);
    struct Box {
        int kind;
        float x1, y1, x2, y2;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < gauge_Count(); i++) {
        const GaugeSlot *g = gauge_Slot(i);
        ASSERT_GE(g->monitor, 0) << "kind " << g->kind;
        // The box starts inside out, with its least above its greatest, so that the first corner
        // sets all four sides.
        Box b{g->kind, 1e9f, 1e9f, -1e9f, -1e9f};
        for (ViewPoint c : g->corners) {
            xform_PointToScreen(&c);
            b.x1 = std::min(b.x1, c.sx), b.y1 = std::min(b.y1, c.sy);
            b.x2 = std::max(b.x2, c.sx), b.y2 = std::max(b.y2, c.sy);
        }
        EXPECT_TRUE(b.x1 >= 0 && b.y1 >= 0 && b.x2 <= 640 && b.y2 <= 480)
            << "kind " << b.kind << " from " << b.x1 << "," << b.y1 << " to " << b.x2 << "," << b.y2;
        boxes.push_back(b);
    }
    EXPECT_EQ(boxes.size(), 7u);
    // The inner loop starts after i, so each pair is compared once and no box with itself.
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const Box &a = boxes[i], &b = boxes[j];
            // Two boxes are apart when either axis separates them. Edges that only touch pass.
            EXPECT_TRUE(a.x2 <= b.x1 || b.x2 <= a.x1 || a.y2 <= b.y1 || b.y2 <= a.y1)
                << "kinds " << a.kind << " and " << b.kind;
        }
}

TEST_F(Cockpit, EnergyBarsAreCutAtTheirFraction) {
    Load();
    cockpit_OpenNow();
    // A full or an empty bar is one polygon, bright at 255 or dim at 64. A bar in between is cut
    // in two, the dim part drawn first: at 50 the two bars give 64, 255, 64, 255. The case of 50
    // comes last because the checks after the loop read its polygons.
    struct Case {
        float energy;
        std::vector<int> alphas;
    } cases[] = {{100, {255, 255}}, {0, {64, 64}}, {50, {64, 255, 64, 255}}};
    for (const Case &c : cases) {
        Players[0].energy = c.energy;
        DrawGauges();
        EXPECT_EQ(AlphasOf(HudBitmaps.energy), c.alphas) << c.energy;
    }
    // The half-full bars: the upper half of the image above, the lower half below, the right one mirrored.
    std::vector<Drawn> bars = PolygonsOf(HudBitmaps.energy);
    // The image is cut where the bar is: the dim part ends at v 0.5 and the bright part begins
    // there, so the picture runs on across the cut. The second bar starts at polygon 2, with its u
    // running from 1.
    EXPECT_FLOAT_EQ(bars[0].v2, 0.5f);
    EXPECT_FLOAT_EQ(bars[1].v1, 0.5f);
    EXPECT_FLOAT_EQ(bars[0].u1, 0.0f);
    EXPECT_FLOAT_EQ(bars[2].u1, 1.0f);
}

TEST_F(Cockpit, TheStartCornerIsTheFirstWithULeftOfCentre) {
    KofModel desc = h3content::content_CockpitModelDesc();
    auto &face = desc.subobjects[static_cast<size_t>(Subobject(desc, "$monitor01"))].faces[0];
    // Corners 1 and 2 both have u below 0.5. Corner 1 is expected although corner 2 lies further
    // left, which shows that the first match counts and not the smallest u.
    face.u = {1, 0.25f, 0, 1};
    Load(desc);
    bool checked = false;
    for (int i = 0; i < gauge_Count(); i++)
        if (gauge_Slot(i)->kind == GGF_PRIMARY) {
            EXPECT_EQ(gauge_Slot(i)->start, 1);
            checked = true;
        } else if (gauge_Slot(i)->monitor >= 0) {
            EXPECT_EQ(gauge_Slot(i)->start, 0);
        }
    // Without this the test would pass if no primary gauge were found at all.
    EXPECT_TRUE(checked);
}

// Small views --------------------------------------------------------------------------------------------

class SmallViews : public Cockpit {
  protected:
    void SetUp() override {
        Cockpit::SetUp();
        for (int slot : {1, 2, 3}) {
            Objects[slot].type = OBJ_ROBOT;
            // A live object's handle is its slot plus 2048 here, so slot 2 has 2050; the views are
            // created with these handles and not with slot numbers.
            Objects[slot].handle = slot + 2048;
        }
    }
};

TEST_F(SmallViews, ATemporaryViewCoversAPermanentOneAndGivesItBack) {
    EXPECT_EQ(smallview_Create(0, Objects[1].handle, 0, 0, 0.5f, -1, "Rear"), 0);
    EXPECT_TRUE(GaugeMonitorBusy[0]);
    EXPECT_EQ(smallview_Create(0, Objects[2].handle, SVF_TEMPORARY, 0, 0.9f, -1, "Missile"), 0);
    // The second temporary view replaces the first one. Were the first saved as well, closing
    // would bring back "Missile" and the permanent view would be lost.
    EXPECT_EQ(smallview_Create(0, Objects[3].handle, SVF_TEMPORARY, 0, 0.8f, -1, "Shot"), 0);
    EXPECT_STREQ(smallview_Saved(0)->label, "Rear") << "a temporary view is never saved";
    // Closing restores the saved view whole: its object, label and zoom. The monitor stays busy,
    // since a view is still on it.
    smallview_CloseIfTemporary(0);
    EXPECT_EQ(smallview_GetObject(0), Objects[1].handle);
    EXPECT_STREQ(smallview_Get(0)->label, "Rear");
    EXPECT_FLOAT_EQ(smallview_Get(0)->zoom, 0.5f);
    EXPECT_TRUE(GaugeMonitorBusy[0]);
    smallview_CloseIfTemporary(0);
    EXPECT_EQ(smallview_GetObject(0), Objects[1].handle) << "a permanent view stays";
    smallview_Close(0);
    EXPECT_EQ(smallview_GetObject(0), -1);
    EXPECT_FALSE(GaugeMonitorBusy[0]);
    // Changing the views leaves four frames of redrawing asked for.
    EXPECT_EQ(RedrawFrames, 4);
}

TEST_F(SmallViews, WhatAScriptGivesIsKeptWithinWhatAViewShows) {
    // A view number outside the range falls back to 0. A zoom that is not a positive finite number
    // becomes 0.726, while 0.3 is kept. These objects offer no gun point, so 3 and 0 both become
    // -1. A null label becomes empty, and a long one is cut to 19 characters.
    struct Case {
        int view;
        float zoom, expectZoom;
        int gun, expectGun;
        const char *label, *expectLabel;
        int expectIndex;
    } cases[] = {
        {7, std::numeric_limits<float>::quiet_NaN(), 0.726f, 3, -1, "a label far longer than it may be",
         "a label far longer ", 0},
        {2, -1, 0.726f, -1, -1, nullptr, "", 2},
        {1, std::numeric_limits<float>::infinity(), 0.726f, 0, -1, "x", "x", 1},
        {1, 0.3f, 0.3f, -1, -1, "x", "x", 1},
    };
    for (const Case &c : cases) {
        smallview_ResetAll();
        int index = smallview_Create(c.view, Objects[1].handle, 0, 0, c.zoom, c.gun, c.label);
        ASSERT_EQ(index, c.expectIndex);
        EXPECT_FLOAT_EQ(smallview_Get(index)->zoom, c.expectZoom);
        EXPECT_EQ(smallview_Get(index)->gun_point, c.expectGun);
        EXPECT_STREQ(smallview_Get(index)->label, c.expectLabel);
    }
    // No object has this handle, so no view is made.
    EXPECT_EQ(smallview_Create(0, 12345, 0, 0, 1, -1, "gone"), -1);
    smallview_Create(0, Objects[1].handle, SVF_TIMED, 0, 1, -1, "");
    EXPECT_EQ(smallview_Get(0)->flags, 0) << "untimed without a time";
    // The time decides, not the flag: the timed flag without a time is dropped, and a time without
    // the flag sets it.
    smallview_Create(0, Objects[1].handle, 0, 2.0f, 1, -1, "");
    EXPECT_EQ(smallview_Get(0)->flags, SVF_TIMED);
}

TEST_F(SmallViews, ALostObjectShowsStaticThenClosesAndFreesItsMonitor) {
    game_SetViewSize(640, 480);
    ASSERT_EQ(smallview_Create(0, Objects[2].handle, 0, 0, 0.726f, -1, "cam"), 0);
    // Wiping the slot wipes the handle in it, so the view's stored handle no longer finds its
    // object.
    Objects[2] = Object{};
    FrameDuration = 0.1f;
    smallview_DrawAll();
    EXPECT_TRUE(smallview_Get(0)->flags & SVF_STATIC);
    // Static lasts 0.25 seconds and the frame that starts it already counts: 0.25 - 0.1 = 0.15.
    // The second frame leaves 0.05 and the view stays; the third goes below zero and closes it.
    EXPECT_NEAR(smallview_Get(0)->time, 0.15f, 1e-5f);
    smallview_DrawAll();
    // The view still reports the handle it was made with, although the object is gone.
    EXPECT_EQ(smallview_GetObject(0), 2 + 2048);
    smallview_DrawAll();
    EXPECT_EQ(smallview_GetObject(0), -1);
    EXPECT_FALSE(GaugeMonitorBusy[0]) << "the monitor goes back to its gauge";
}

TEST_F(SmallViews, TheLetterboxDrawsNoViewAndStopsTheirClocks) {
    ASSERT_EQ(smallview_Create(1, Objects[1].handle, 0, 1.0f, 0.726f, -1, "timed"), 1);
    // A dormant object shows static: nothing of the world is drawn here.
    Objects[1].type = OBJ_DORMANT;
    hud_SetMode(HUD_LETTERBOX);
    FrameDuration = 0.25f;
    Rec().Clear();
    smallview_DrawAll();
    EXPECT_TRUE(Rec().Calls.empty());
    // A quarter second frame has passed, but the view's whole second is untouched.
    EXPECT_FLOAT_EQ(smallview_Get(1)->time, 1.0f);
    hud_SetMode(HUD_RESTORE);
    smallview_DrawAll();
    EXPECT_TRUE(smallview_Get(1)->flags & SVF_STATIC);
    // The static's 0.25 takes the place of the view's remaining second, and the same frame then
    // takes 0.25 off it.
    EXPECT_FLOAT_EQ(smallview_Get(1)->time, 0.0f) << "a quarter second of static, counted down";
}

TEST_F(SmallViews, TheBottomRowAtSixFortyByFourEighty) {
    game_SetViewSize(640, 480);
    struct Case {
        int view;
        bool large;
        // Each view is a square of 120 and the centres are 213 apart, a third of the width. The
        // large one is a square of 150 about the same centre: view 1 has its centre at 319, 400 in
        // both sizes.
        int l, t, r, b;
    } cases[] = {
        {0, false, 46, 340, 166, 460},
        {1, false, 259, 340, 379, 460},
        {2, false, 472, 340, 592, 460},
        {1, true, 244, 325, 394, 475},
    };
    for (const Case &c : cases) {
        int l, t, r, b;
        smallview_Rect(c.view, c.large, &l, &t, &r, &b);
        EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({c.l, c.t, c.r, c.b}))
            << c.view << c.large;
    }
}

TEST_F(SmallViews, ViewsOneAndTwoShareTheRightMonitor) {
    Load();
    cockpit_OpenNow();
    DrawGauges(false);
    int a[4], b[4];
    ASSERT_TRUE(gauge_DrawMonitorView(1, &a[0], &a[1], &a[2], &a[3]));
    ASSERT_TRUE(gauge_DrawMonitorView(2, &b[0], &b[1], &b[2], &b[3]));
    EXPECT_EQ(std::vector<int>(a, a + 4), std::vector<int>(b, b + 4));
    int c[4];
    ASSERT_TRUE(gauge_DrawMonitorView(0, &c[0], &c[1], &c[2], &c[3]));
    EXPECT_NE(std::vector<int>(a, a + 4), std::vector<int>(c, c + 4));
    DrawGauges(true);
    EXPECT_FALSE(gauge_DrawMonitorView(0, &c[0], &c[1], &c[2], &c[3])) << "not while the cockpit moves";
}

} // namespace

namespace {

// The trace sink is an ordinary function with no state of its own, so what it collects is kept
// here. A test empties the list before it sets the sink.
std::vector<std::string> Stages;
void Collect(const char *stage) {
    Stages.emplace_back(stage);
}

TEST_F(Cockpit, TheCockpitModeAndBackWriteThePilotEachWay) {
    Load();
    int none = 0;
    CurrentPilot.ChangeHudSettings(nullptr, &none, &none, nullptr, nullptr);
    Stages.clear();
    trace_Sink = Collect;
    // Warnings are asked for before the full HUD is set and added again after it, because that
    // mode takes them out of the mask. They are then present when the cockpit mode begins.
    hud_SetStatMask(STAT_FPS | STAT_WARNINGS, 0);
    hud_SetMode(HUD_FULLSCREEN);
    hud_SetStatMask(HudStatMask | STAT_WARNINGS, 0);
    hud_SetMode(HUD_COCKPIT);
    EXPECT_EQ(hud_GetMode(), HUD_COCKPIT);
    EXPECT_EQ(HudStatMask & (STAT_FPS | STAT_WARNINGS), STAT_FPS | STAT_WARNINGS)
        << "warnings survive into it";
    EXPECT_EQ(cockpit_GetState(), COCKPIT_MOVING) << "from the full HUD the cockpit opens with its animation";
    hud_SetMode(HUD_FULLSCREEN);
    // Going back drops the warnings once more and keeps the frame rate.
    EXPECT_EQ(HudStatMask & (STAT_FPS | STAT_WARNINGS), STAT_FPS);
    // The sink is taken away before the checks, so no later test writes into the list.
    trace_Sink = nullptr;
    // Three mode changes are asked for but two writes are expected: one for going into the cockpit
    // mode and one for coming back.
    EXPECT_EQ(std::count(Stages.begin(), Stages.end(), "pilot_WriteProfile"), 2);
    int mode = -1;
    CurrentPilot.HudSettings(&mode, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(mode, HUD_FULLSCREEN);
}

} // namespace

namespace {

// Every name the info file gave ends inside its field.
bool NamesEndInside(const CockpitInfo &info) {
    // The array is taken by reference so that sizeof gives the field's length and not a pointer's.
    // strnlen stops at that length and returns it when there is no ending zero, so an unfinished
    // name fails without being read past its field.
    auto ends = [](const char(&name)[COCKPIT_NAME_LENGTH]) {
        return strnlen(name, sizeof name) < sizeof name;
    };
    bool ok = ends(info.model) && ends(info.ship) && ends(info.afterburner) && ends(info.energy) &&
              ends(info.invulnerable);
    for (const auto &ring : info.shield_rings)
        ok = ok && ends(ring);
    return ok;
}

TEST_F(Cockpit, DamagedInfoFilesReadOrFailWithoutOverrunningOrLeaking) {
    // The model is written once and stays whole. Only the info file is damaged, so a load succeeds
    // whenever the model's name survives.
    ASSERT_TRUE(Write("cockpit.kof", h3writers::WriteKof(h3content::content_CockpitModelDesc())));
    MutationSample sample;
    sample.bytes = h3writers::hud_Write(h3content::content_CockpitInfoDesc());
    // The fields are the offsets just after each line break, where the next line's key begins.
    for (size_t i = 0; i < sample.bytes.size(); i++)
        if (sample.bytes[i] == '\n') sample.fields.push_back(i + 1);
    // Cases that random damage would seldom reach: names far longer than their fields, a zero
    // inside a name, ring numbers past both ends, and keys without a value. The second string is
    // given its length, 55, because it would otherwise end at the zero inside it; that count takes
    // in the literal's closing zero too.
    std::vector<std::string> extremes = {
        "[hud file]\nckptmodel " + std::string(5000, 'm') + ".kof\n",
        std::string("[hud file]\nckptmodel cock\0pit.kof\nshieldimg0 ring.kgf\n", 55),
        "[hud file]\nckptmodel ../../cockpit.kof\nshieldimg9 far.kgf\nshieldimg-1 before.kgf\n",
        "[hud file]\nshieldimg0\nckptmodel\nenergyimg " + std::string(300, 'e') + "\n",
    };
    // A fixed seed damages the file the same way on every run, so the round number in a failure is
    // enough to find it again.
    std::mt19937 rng(114);
    int loaded = 0;
    // The first four rounds take the extremes and the other 300 take damaged copies. Every tenth
    // round from 0 to 300 also does a whole load, 31 in all.
    for (int round = 0; round < 300 + static_cast<int>(extremes.size()); round++) {
        std::vector<uint8_t> bytes;
        if (round < static_cast<int>(extremes.size()))
            bytes.assign(extremes[round].begin(), extremes[round].end());
        else
            bytes = mutation_Damage(sample, rng);
        ASSERT_TRUE(Write("pyrogl.cki", bytes));
        CockpitInfo read;
        cockpit_ReadInfoFile(&Ships[0], &read);
        EXPECT_TRUE(NamesEndInside(read)) << round;
        // A whole load now and then: the model and images it names, given back by the free.
        if (round % 10 == 0) {
            cockpit_Load(0);
            // A load that fails is allowed and adds nothing. The check after the loop makes sure
            // that the loads did not all fail, which would leave the freeing of a loaded cockpit
            // untried.
            loaded += cockpit_IsLoaded();
            cockpit_Free();
            EXPECT_FALSE(cockpit_IsLoaded());
        }
    }
    EXPECT_GT(loaded, 0) << "some damaged files still name the model";
}

} // namespace
