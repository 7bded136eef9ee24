// Models drawn into a recording back end: a 640 x 480 view from the origin down +z, models loaded from kof
// files written in a scratch directory, game textures on small bitmaps, and every polygon recorded with the
// state it was drawn in.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bitmapfixture.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polyeffect.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "testdir.h"
#include "writers/kofwriter.h"

// Each polygon with the front end's and the back end's state at the moment it was drawn.
class ModelRecorder : public RecordingBackend {
  public:
    struct Poly {
        int handle, kind;
        float bias;
        uint8_t overlay;
        int second;
        bool bump;
        uint8_t blend, alpha;
        int shade, texmode;
        uint32_t solid;
        bool depthWrite;
        std::vector<ViewPoint> points;
    };
    std::vector<Poly> Polys;

    // The base class records the polygon first, then a snapshot is taken of the globals and of
    // State. The snapshot has to be made during the call, since the front end changes these values
    // between polygons and a test reads Polys only after the whole model is drawn.
    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override {
        RecordingBackend::DrawPolygon(handle, points, count, kind);
        Poly p{handle,
               kind,
               RendererDepthBias,
               RendererOverlayMode,
               RendererSecondTexture,
               RendererBumpMapOn,
               State.blend_mode,
               State.constant_alpha,
               State.shade_mode,
               State.texture_mode,
               State.flat_color,
               DepthWrite,
               {}};
        // The points are copied by value because the array holds pointers to the caller's points,
        // which need not outlive the call.
        for (int i = 0; i < count; i++)
            p.points.push_back(*points[i]);
        Polys.push_back(p);
    }
};

class ModelDraw : public BitmapTest {
  protected:
    ModelRecorder Rec;
    std::filesystem::path dir;
    Matrix3 Identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 Origin{0, 0, 0};
    Vector3 Ahead{0, 0, 10};

    // Order matters here: the back end is registered before renderer_Init selects it, and the view
    // is begun once the frame has its size. The scratch directory must exist before it is added to
    // the search path.
    void SetUp() override {
        BitmapTest::SetUp();
        angle_InitTables();
        args_Reset();
        renderer_Reset();
        // The one recorder stands in for every driver number in this range, so a test that starts
        // another driver still records into Rec.
        for (int d = DRIVER_SOFTWARE16; d <= DRIVER_GLIDE; d++)
            renderer_SetBackend(d, &Rec);
        RendererSettings s{};
        s.width = 640;
        s.height = 480;
        s.bitDepth = 16;
        renderer_Init(DRIVER_OPENGL, nullptr, &s);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        xform_SetAspectOverride(0);
        xform_SetFanSplit(false);
        xform_BeginView(&Origin, &Identity, 1.0f);
        // Set after renderer_Init so that these values hold whatever the start-up left in them. A
        // test that needs another combination changes them in its own body.
        RendererHardware = true;
        RendererStateLimited = RendererMultitexture = RendererNoLightmaps = false;
        dir = TestDirectory("h3modeldraw");
        std::filesystem::create_directories(dir);
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        gametexture_Init();
        polymodel_ClearAll();
        GameClock = 0;
        ModelDrawEffect none{};
        polymodel_SetDrawEffect(&none);
        // Comes last, so a test starts with empty records even if the steps above reached the back
        // end.
        Clear();
    }
    void TearDown() override {
        // Both depths must be back at 0, which shows that drawing left as many effects and
        // instances as it entered. The loop below then leaves any remaining instance, so that a
        // failure here does not spill into the next test.
        EXPECT_EQ(polymodel_EffectDepth(), 0);
        EXPECT_EQ(xform_InstanceDepth(), 0);
        while (xform_InstanceDepth() > 0)
            xform_LeaveInstance();
        polymodel_ClearAll();
        gametexture_FreeAllAtExit();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        renderer_Reset();
        args_Reset();
        BitmapTest::TearDown();
    }
    void Clear() {
        Rec.Clear();
        Rec.Polys.clear();
    }

    // A texture on a bitmap of its own (w x h texels of one colour).
    int Texture(const char *name, uint32_t flags = 0, float alpha = 1.0f, int w = 8, int h = 8) {
        BitmapHandle b = bitmap_Create(w, h, 0);
        uint16_t *p = bitmap_Pixels(b);
        // 0xFFFF has all colour bits and the top bit set, which makes every texel opaque white in
        // the 1555 format.
        for (int i = 0; i < w * h; i++)
            p[i] = 0xFFFF;
        int t = gametexture_AllocSlot();
        std::snprintf(GameTextures[t].name, sizeof GameTextures[t].name, "%s", name);
        GameTextures[t].image = b;
        GameTextures[t].flags = flags;
        GameTextures[t].alpha = alpha;
        return t;
    }
    // Writes the model as a real file and loads it by its full path, so the kof reader is
    // exercised too. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    int Load(const h3writers::KofModel &m, const std::string &name = "test.kof") {
        std::vector<uint8_t> bytes = h3writers::WriteKof(m);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int slot = polymodel_LoadByName((dir / name).c_str(), 0);
        EXPECT_GE(slot, 0);
        return slot;
    }
    // Draws with the same light of 1 in all three channels. A null position means Ahead, 10 units
    // down the view axis, and the default mask has all 32 bits set.
    void DrawUniform(int model, uint32_t mask = 0xFFFFFFFFu, bool effectOn = false, bool whole = true,
                     const Vector3 *at = nullptr, const float *values = nullptr) {
        polymodel_DrawUniformLit(at ? at : &Ahead, &Identity, model, values, 0, 1, 1, 1, mask, effectOn,
                                 whole);
    }
    // The light vector points along +z, the way the viewer looks, while a FacingQuad has its
    // normal along -z; the two are exactly opposed.
    void DrawLit(int model, bool effectOn = false) {
        Vector3 light{0, 0, 1};
        polymodel_DrawDirectionalLit(&Ahead, &Identity, model, nullptr, 0, &light, 1, 0.5f, 0.25f,
                                     0xFFFFFFFFu, effectOn, true);
    }
};

// One quad facing the viewer (normal -z), 2 x 2, with a texture slot (or -1), as a sub-object.
inline h3writers::KofSubobject FacingQuad(int texture = 0, int parent = -1, const char *props = "",
                                          Vector3 offset = {0, 0, 0}) {
    h3writers::KofSubobject s;
    s.name = "quad";
    s.parent = parent;
    s.props = props;
    s.offset = offset;
    h3writers::KofAddQuad(s, {0, 0, 0}, 1, 1, texture);
    return s;
}
