// The sample mine's wing south of the pillar hall from placed cameras: the hall of mist, the mirror room,
// the room of shining metals and the pillar hall's glowing lamp, pinned on the Direct3D back end's Linux
// device (it draws through the software edge walk, so its pictures are exact) and matched by OpenGL.
#include "view/minepicture.h"

#include <cstdint>
#include <functional>
#include <string>

#include "content/art.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/bitmap/tga.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "objects/fireball.h"
#include "platform/direct3d.h"
#include "machine.h"

namespace {

// A camera in a room, looking along -z or -x.
struct Camera {
    const char *name;
    const char *room_name;
    Vector3 eye;
    int room;
    bool along_z;
};
// The mist hall from the pillar hall's doorway; the mirror room facing its mirror; the metals from the mist
// hall's side; the pillar hall's glowing lamp down the corridor, through the entry hall.
const Camera Fog{"fog", "Pillar hall", {-50, 20, 30}, 9, true};
const Camera Mirror{"mirror", "Mirror room", {-50, 20, -66}, 11, true};
const Camera Specular{"specular", "Shine room", {-106, 20, -30}, 12, false};
const Camera Glow{"glow", "Corridor", {150, 20, 40}, 1, false};

class WingPicture : public MinePicture {
  protected:
    void TearDown() override {
        video_Close();
        video_SetDisplay(nullptr);
        RenderingMainView = false;
        render_ResetGlows();
        RenderDetail.specularMapping = 0;
        Fireballs[35].bitmap = SavedFlare;
        MinePicture::TearDown();
    }
    int16_t SavedFlare = Fireballs[35].bitmap;
    MemoryDisplay Screen;

    // The mine as the hardware back ends show it: the light panel shines warm as the table gives it, its
    // corona is the flare, and highlights are on.
    void HardwareLook(bool flat) {
        Load(flat);
        TextureInfo &light = GameTextures[4];
        light.flags |= TF_LIGHT;
        light.r = 1.0f;
        light.g = 0.95f;
        light.b = 0.8f;
        CFILE *f = Open(h3content::content_LightFlare(), "flare.kgf");
        if (f) cfile_CloseFile(f);
        Fireballs[35].bitmap = static_cast<int16_t>(bitmap_LoadFile((dir / "flare.kgf").c_str(), false, 0));
        ASSERT_GT(Fireballs[35].bitmap, 0);
        // The highlights' power tables, as the lighting start-up makes them.
        lighting_Init();
        RenderDetail.specularMapping = 1;
        RenderingMainView = true;
        render_ResetGlows();
    }
    void DrawCamera(const Camera &c) {
        Draw(c.eye, c.along_z ? Matrix3{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}} : AlongMinusX(), c.room);
    }
    // Two frames, as the game draws them: a glow fades in over the frames it is seen.
    void TwoFrames(const Camera &c, const std::function<void()> &read, bool flip) {
        for (int frame = 0; frame < 2; frame++) {
            renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
            renderer_ClearToColor(0);
            FrameCount++;
            render_BeginGlowFrame();
            render_ResetFogList();
            DrawCamera(c);
            FrameDuration = 1.0f;
            render_FadeGlows();
            FrameDuration = 0;
            if (frame == 1) read();
            renderer_EndFrame();
            if (flip) renderer_Flip();
        }
    }
    Picture LinuxDevice(const Camera &c) {
        video_SetDisplay(&Screen);
        EXPECT_TRUE(video_Init(nullptr, "GDI"));
        d3d_SetDevice(nullptr);
        RendererSettings s{0, 0, 1.0f, 16, W, H, 0};
        EXPECT_EQ(renderer_Init(DRIVER_DIRECT3D, nullptr, &s), 1) << renderer_LastError();
        renderer_SetTextureFilter(false);
        renderer_SetMipmapping(false);
        TwoFrames(
            c, [] {}, true);
        Picture out;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint16_t p = Screen.Pixel(x, y) & 0x7FFF;
                out.push_back(p ? From1555(p) : 0);
            }
        renderer_Close();
        video_Close();
        video_SetDisplay(nullptr);
        return out;
    }
    Picture OpenGl(const Camera &c) {
        OffscreenGlWindow window("wing picture", W, H);
        if (!window.Ready()) return {};
        RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
        EXPECT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
        renderer_SetTextureFilter(false);
        renderer_SetMipmapping(false);
        Picture gl;
        TwoFrames(
            c,
            [&gl, &c, this] {
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++) {
                        uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
                        gl.push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
                    }
                Keep((std::string("level1-") + c.name + "-opengl.tga").c_str());
            },
            false);
        renderer_Close();
        return gl;
    }
    static void SaveTga(const Picture &p, const std::string &as) {
        std::filesystem::create_directories(H3_ARTIFACTS_DIR);
        BitmapHandle shot = bitmap_Create(W, H, 0);
        for (int i = 0; i < W * H; i++) {
            uint32_t v = p[static_cast<size_t>(i)];
            bitmap_Pixels(shot)[i] =
                static_cast<uint16_t>(0x8000 | (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31));
        }
        bitmap_SaveTga((std::filesystem::path(H3_ARTIFACTS_DIR) / as).c_str(), shot);
        bitmap_Release(shot);
    }
};

TEST_F(WingPicture, TheMistTheMirrorTheMetalsAndTheGlowArePinnedOnTheLinuxDevice) {
    HardwareLook(false);
    struct Pinned {
        const Camera &camera;
        uint64_t hash;
    } pinned[] = {{Fog, 0xfed842afa23164c7ull},
                  {Mirror, 0x0c802fc4efa76940ull},
                  {Specular, 0x22078c9045647a80ull},
                  {Glow, 0xa22787460bbaa429ull}};
    for (const Pinned &p : pinned) {
        const Camera &c = p.camera;
        SCOPED_TRACE(c.name);
        ASSERT_STREQ(Rooms[c.room].name, c.room_name);
        render_ResetGlows();
        Picture d3d = LinuxDevice(c);
        int lit = 0;
        for (uint32_t v : d3d)
            lit += v != 0;
        EXPECT_GT(lit, W * H * 95 / 100) << "walls fill the view";
        SaveTga(d3d, std::string("level1-") + c.name + "-direct3d.tga");
        EXPECT_EQ(PictureHash(d3d), p.hash) << std::hex << PictureHash(d3d);
    }
}

// Each picture shows what it is taken for: without its effect the same camera sees a plainer picture.
TEST_F(WingPicture, EachPictureShowsItsEffect) {
    HardwareLook(false);
    auto brightness = [](uint32_t v) { return (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF); };
    struct Case {
        const Camera &camera;
        uint8_t DetailSettings::*effect;
        // Whether the effect only adds light (highlights, coronas) or also covers what is behind it.
        bool adds;
        int pixels;
    } cases[] = {{Fog, &DetailSettings::fog, false, 50000},
                 {Mirror, &DetailSettings::mirrorSurfaces, false, 50000},
                 {Specular, &DetailSettings::specularMapping, true, 20000},
                 {Glow, &DetailSettings::coronas, true, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.camera.name);
        render_ResetGlows();
        const uint8_t on = RenderDetail.*c.effect;
        ASSERT_TRUE(on);
        Picture with = LinuxDevice(c.camera);
        RenderDetail.*c.effect = 0;
        render_ResetGlows();
        Picture without = LinuxDevice(c.camera);
        RenderDetail.*c.effect = on;
        int differ = 0, brighter = 0, darker = 0;
        for (size_t i = 0; i < with.size(); i++) {
            differ += with[i] != without[i];
            brighter += brightness(with[i]) > brightness(without[i]);
            darker += brightness(with[i]) < brightness(without[i]);
        }
        EXPECT_GT(differ, c.pixels);
        if (c.adds) {
            // Faces with highlights are drawn as triangles, which sample a few texels apart.
            EXPECT_GT(brighter, c.pixels);
            EXPECT_LT(darker, brighter / 10) << "an added light darkens next to nothing";
        }
    }
}

// With flat colours and white lightmaps the two hardware back ends must show the same fog, reflection and
// glow. Highlights are left out: OpenGL draws none.
TEST_F(WingPicture, OpenGlAgreesOnTheMistTheMirrorAndTheGlow) {
    HardwareLook(true);
    WhiteLightmaps();
    RenderDetail.specularMapping = 0;
    for (const Camera *c : {&Fog, &Mirror, &Glow}) {
        SCOPED_TRACE(c->name);
        render_ResetGlows();
        Picture d3d = LinuxDevice(*c);
        render_ResetGlows();
        Picture gl = OpenGl(*c);
        REQUIRE_OPENGL(!gl.empty());
        SaveTga(d3d, std::string("level1-") + c->name + "-flat-direct3d.tga");
        ExpectAgree(d3d, gl);
    }
}

} // namespace
