// Pictures of the sample ship and robot: pinned exactly on the software rasterizer, and drawn through OpenGL
// on Mesa's off-screen driver close to the software picture of the same scene.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <fstream>
#include <vector>

#include "bitmapfixture.h"
#include "content/models.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polyeffect.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/renderer.h"
#include "platform/window.h"
#include "pictures.h"
#include "testdir.h"
#include "writers/kofwriter.h"
#include "machine.h"

namespace {

constexpr int W = 128, H = 128;

// One flat colour per texture, so that texel sampling differences between back ends do not show.
uint16_t Flat(int kind) {
    static const uint16_t colours[5] = {0xC210, 0xFE10, 0x83FF, 0xB18C, 0xEB5A};
    return colours[kind];
}

class ModelPictures : public BitmapTest {
  protected:
    std::filesystem::path dir;
    int ship = -1, robot = -1;

    void SetUp() override {
        BitmapTest::SetUp();
        angle_InitTables();
        args_Reset();
        renderer_Reset();
        lightmap_Init();
        xform_SetAspectOverride(0);
        xform_SetFanSplit(false);
        dir = TestDirectory("h3modelpictures");
        std::filesystem::create_directories(dir);
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        gametexture_Init();
        polymodel_ClearAll();
        GameClock = 0;
        ModelDrawEffect none{};
        polymodel_SetDrawEffect(&none);
        // The sample textures' names on flat pictures.
        const char *names[] = {"Metal floor", "Light panel", "LightFlare", "Ceiling panel", "Stone wall"};
        for (int i = 0; i < 5; i++) {
            BitmapHandle b = bitmap_Create(32, 32, 0);
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 32; x++)
                    bitmap_Pixels(b)[y * 32 + x] = Flat(i);
            int t = gametexture_AllocSlot();
            std::snprintf(GameTextures[t].name, sizeof GameTextures[t].name, "%s", names[i]);
            GameTextures[t].image = b;
        }
        // The glow image the hardware back ends draw the thruster with.
        std::vector<uint8_t> glow = h3content::content_ThrustBall();
        std::ofstream(dir / "thrustball.kgf", std::ios::binary)
            .write(reinterpret_cast<const char *>(glow.data()), static_cast<std::streamsize>(glow.size()));
        // The canopy made opaque: translucent faces blend by different rules on the two back ends.
        h3writers::KofModel shipDesc = h3content::content_ShipModelDesc();
        for (h3writers::KofSubobject &part : shipDesc.subobjects)
            part.alphas.clear();
        ship = Load("pyrogl.kof", h3writers::WriteKof(shipDesc));
        robot = Load("sentry.kof", h3content::content_RobotModel());
    }
    void TearDown() override {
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
    int Load(const char *name, const std::vector<uint8_t> &bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int slot = polymodel_LoadByName((dir / name).c_str(), 0);
        EXPECT_GE(slot, 0);
        return slot;
    }

    // The ship seen from above and ahead, or the robot from ahead with its turret turned a quarter.
    void DrawScene(int model) {
        Matrix3 eyeOrient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        Vector3 eye{0, 0, 0};
        xform_BeginView(&eye, &eyeOrient, 1.0f);
        Matrix3 orient;
        float values[MAX_SUBOBJECTS] = {};
        Vector3 at;
        if (model == ship) {
            mat_FromAngles(&orient, 0x1C00, 0x5400, 0);
            at = {0, 0, 8};
            polymodel_DrawUniformLit(&at, &orient, model, nullptr, 0, 1, 1, 1, 0xFFFFFFFFu, false, true);
        } else {
            mat_FromAngles(&orient, 0, 0x0C00, 0);
            at = {0, -2.2f, 7};
            polymodel_FrameKeyValues(30, values, polymodel_Access(model));
            values[2] = 0.25f; // the turret
            polymodel_DrawUniformLit(&at, &orient, model, values, 0, 1, 1, 1, 0xFFFFFFFFu, false, true);
        }
    }

    Picture Software(int model) {
        std::vector<uint16_t> pixels(W * H, 0);
        EXPECT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, nullptr), 1);
        // The aspect OpenGL gives a square window: 3 w / (4 h).
        renderer_SetSoftwareFrameBuffer(0.75f, W, H, W * 2, pixels.data());
        renderer_BeginFrame(0, 0, W, H, 0);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        DrawScene(model);
        renderer_EndFrame();
        renderer_Close();
        Picture out;
        for (uint16_t p : pixels)
            out.push_back(p ? From1555(p) : 0);
        return out;
    }
};

TEST_F(ModelPictures, SoftwarePicturesArePinned) {
    RendererHardware = false;
    Picture s = Software(ship), r = Software(robot);
    int coveredShip = 0, coveredRobot = 0;
    for (int i = 0; i < W * H; i++) {
        coveredShip += s[i] != 0;
        coveredRobot += r[i] != 0;
    }
    // Each model fills a good part of the picture and leaves background around it.
    EXPECT_GT(coveredShip, W * H / 16);
    EXPECT_LT(coveredShip, W * H * 3 / 4);
    EXPECT_GT(coveredRobot, W * H / 16);
    EXPECT_LT(coveredRobot, W * H * 3 / 4);
    EXPECT_EQ(PictureHash(s), 0x121d1e216636b0e8ull) << std::hex << PictureHash(s);
    EXPECT_EQ(PictureHash(r), 0x1d5a268d9bd07b41ull) << std::hex << PictureHash(r);
}

// OpenGL through Mesa: where both pictures cover, the colours agree, and they cover nearly the same pixels.
TEST_F(ModelPictures, OpenGlAgreesWithTheSoftwarePicture) {
    Picture soft[2];
    RendererHardware = false;
    soft[0] = Software(ship);
    soft[1] = Software(robot);

    OffscreenGlWindow window("model pictures", W, H);
    REQUIRE_OPENGL(window.Ready());
    RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
    ASSERT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
    int index = 0;
    for (int model : {ship, robot}) {
        SCOPED_TRACE(model == ship ? "ship" : "robot");
        renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
        renderer_ClearToColor(0);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        DrawScene(model);
        Picture gl;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
                gl.push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
            }
        renderer_EndFrame();
        const Picture &sw = soft[index++];
        ExpectWithinModelTolerance(sw, gl, W * H / 16);
    }
    renderer_Close();
}

} // namespace
