// The OpenGL back end on a real context: Mesa through SDL's offscreen video driver, read back with
// glReadPixels. The front end routes every call, as in the game.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmapfixture.h"
#include "pictures.h"
#include "keeploaded.h"
#include "core/args.h"
#include "core/app/appshell.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/opengl.h"
#include "graphics/renderer/opengltex.h"
#include "graphics/renderer/renderer.h"
#include "mission/cheat.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "machine.h"

namespace {

constexpr int W = 64, H = 64;

// A window of the offscreen video driver, which has OpenGL; null when no context can be had there.
void *OpenWindow() {
    // SDL reads this variable when its video system starts, so it has to be set before
    // plat_VideoStart. The last argument replaces a value that is already there.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!plat_VideoStart()) return nullptr;
    auto *w = static_cast<SDL_Window *>(plat_CreateWindow("opengl test", 0, 0, W, H, false));
    if (!w) return nullptr;
    // Only a context that cannot be had at all is a reason to skip.
    SDL_GLContext probe = (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) ? SDL_GL_CreateContext(w) : nullptr;
    if (!probe) {
        plat_DestroyWindow(w);
        return nullptr;
    }
    // Mesa unloads its driver each time the last context goes.
    KeepLoadedLibraries();
    // The probe is released before it is deleted, so no context is current when the back end
    // creates its own on this window.
    SDL_GL_MakeCurrent(w, nullptr);
    SDL_GL_DeleteContext(probe);
    return w;
}

// Every texture upload the back end makes, recorded on the way to the driver.
struct Upload {
    // True for glTexSubImage2D, which replaces texels of an existing texture. Such a call has no
    // internal format, so internal is then 0.
    bool sub;
    int level, w, h;
    GLint internal;
    GLenum type;
    std::vector<uint16_t> texels; // 16-bit path
};
std::vector<Upload> Uploads;
// The driver's own entry points, kept while the recording functions stand in the Gl table. They
// hold a usable value only after the matching hook has been installed.
decltype(Gl.glTexImage2D) RealTexImage;
decltype(Gl.glTexSubImage2D) RealTexSubImage;
decltype(Gl.glVertex3f) RealVertex3f;
std::vector<float> VertexDepths;

// Copies the texels at once, as the upload buffer can be reused for the next level. The pointer
// must lead to at least w * h 16-bit texels, so this fits only the 16-bit upload path.
std::vector<uint16_t> Texels(int w, int h, const void *pixels) {
    const auto *p = static_cast<const uint16_t *>(pixels);
    return std::vector<uint16_t>(p, p + w * h);
}
void RecordTexImage(GLenum t, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                    GLenum type, const void *pixels) {
    Uploads.push_back({false, level, w, h, internal, type, Texels(w, h, pixels)});
    RealTexImage(t, level, internal, w, h, border, format, type, pixels);
}
void RecordTexSubImage(GLenum t, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                       GLenum type, const void *pixels) {
    Uploads.push_back({true, level, w, h, 0, type, Texels(w, h, pixels)});
    RealTexSubImage(t, level, x, y, w, h, format, type, pixels);
}
// Keeps z alone, which is all the depth test compares, and passes the vertex on unchanged.
void RecordVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    VertexDepths.push_back(z);
    RealVertex3f(x, y, z);
}

class OpenGlTest : public BitmapTest {
  protected:
    TestWindowShell Shell{W, H};
    std::string SavedDriver;
    // Tells an unset variable from an empty one, which SavedDriver alone could not do. TearDown
    // uses it to choose between setenv and unsetenv.
    bool HadDriver = false;

    void SetUp() override {
        // The video system is started here with another driver than the other tests use.
        plat_VideoStop();
        // Read before OpenWindow overwrites the variable, and copied into a string because setenv
        // may invalidate the pointer that getenv returned.
        const char *driver = std::getenv("SDL_VIDEODRIVER");
        HadDriver = driver != nullptr;
        if (driver) SavedDriver = driver;
        BitmapTest::SetUp();
        lightmap_Init();
        args_Reset();
        renderer_Reset();
        TexturesOffFlag = 0;
        Shell.Window = OpenWindow();
        REQUIRE_OPENGL(Shell.Window);
    }
    void TearDown() override {
        // The Gl table is shared by the whole process, so a hook left in it would outlast the
        // test. Each entry is compared first, because the saved pointer means nothing in a test
        // that did not install that hook.
        if (Gl.glTexImage2D == RecordTexImage) Gl.glTexImage2D = RealTexImage;
        if (Gl.glTexSubImage2D == RecordTexSubImage) Gl.glTexSubImage2D = RealTexSubImage;
        if (Gl.glVertex3f == RecordVertex3f) Gl.glVertex3f = RealVertex3f;
        // The textures-off cheat is a game-wide switch the other back ends read too.
        TexturesOffFlag = 0;
        // The renderer is reset while its window still exists, and the window goes before the
        // video system that made it.
        renderer_Reset();
        args_Reset();
        BitmapTest::TearDown();
        plat_DestroyWindow(Shell.Window);
        plat_VideoStop();
        if (HadDriver)
            setenv("SDL_VIDEODRIVER", SavedDriver.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

    RendererSettings Settings(int w = W, int h = H) { return RendererSettings{0, 1, 1.0f, 32, w, h, 0}; }

    // Starts the back end with a full-window frame. The flags are 0, so the frame asks for no
    // clearing, and tests that care about the background call renderer_ClearToColor themselves.
    void Start() {
        RendererSettings s = Settings();
        ASSERT_EQ(renderer_Init(DRIVER_OPENGL, &Shell, &s), 1) << renderer_LastError();
        renderer_BeginFrame(0, 0, W, H, 0);
    }

    // Call this after Start, which binds the entry points that are swapped here. A second call
    // only empties the list: saving the pointers again would store the recorder as the real
    // function, and it would then call itself without end.
    void WatchUploads() {
        Uploads.clear();
        if (Gl.glTexImage2D == RecordTexImage) return;
        RealTexImage = Gl.glTexImage2D;
        RealTexSubImage = Gl.glTexSubImage2D;
        Gl.glTexImage2D = RecordTexImage;
        Gl.glTexSubImage2D = RecordTexSubImage;
    }

    // The 0x00RRGGBB colour at a pixel.
    static uint32_t At(int x, int y) {
        // The value read has red in its lowest byte, so red and blue change places and the top
        // byte is dropped. For example, 0xFF0000FF becomes 0xFF0000, pure red.
        uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
        return (v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }

    // Makes a square bitmap with every texel the same. With mips set, levels 0 to 4 are filled as
    // one run from the base pointer, as they lie one after another; for size 128 that is 16384 +
    // 4096 + 1024 + 256 + 64 = 21824 texels.
    static BitmapHandle Solid(int size, uint16_t texel, bool mips = false, int format = PIXFMT_1555) {
        BitmapHandle b = bitmap_Create(size, size, mips ? bitmap_MipBytes(size, size) : 0);
        EXPECT_GE(b, 0);
        if (mips) Bitmaps[b].flags |= BITMAP_HAS_MIPS;
        Bitmaps[b].format = static_cast<uint8_t>(format);
        size_t total = 0;
        for (int l = 0; l < (mips ? 5 : 1); l++)
            total += static_cast<size_t>(bitmap_Width(b, l)) * bitmap_Height(b, l);
        uint16_t *p = bitmap_Pixels(b);
        for (size_t i = 0; i < total; i++)
            p[i] = texel;
        return b;
    }

    // A screen rectangle with texture coordinates 0..1 (and the same lightmap coordinates), at depth z.
    static void Quad(int handle, int x1, int y1, int x2, int y2, float z = 1.0f, int kind = TEXKIND_BITMAP,
                     float r = 1, float g = 1, float b = 1, float a = 1) {
        // The corners run top left, top right, bottom right, bottom left. So u is 1 at corners 1
        // and 2, and v is 1 at corners 2 and 3. Fields not set below stay zero.
        ViewPoint p[4]{};
        int xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
        ViewPoint *list[4];
        for (int i = 0; i < 4; i++) {
            p[i].sx = static_cast<float>(xs[i]);
            p[i].sy = static_cast<float>(ys[i]);
            p[i].z = z;
            p[i].u = p[i].lu = i == 1 || i == 2 ? 1.0f : 0.0f;
            p[i].v = p[i].lv = i >= 2 ? 1.0f : 0.0f;
            p[i].r = r;
            p[i].g = g;
            p[i].b = b;
            p[i].a = a;
            list[i] = &p[i];
        }
        renderer_DrawPolygon(handle, list, 4, kind);
    }
};

// In 1555 the top bit means opaque and each channel has five bits: red is 0x8000 | 31 << 10 =
// 0xFC00, green 0x8000 | 31 << 5 = 0x83E0, blue 0x8000 | 31 = 0x801F.
constexpr uint16_t Red1555 = 0xFC00, Green1555 = 0x83E0, Blue1555 = 0x801F, White1555 = 0xFFFF;

// Start-up, settings and the extension test ----------------------------------------------------------------

TEST(OpenGlExtension, OnlyWholeWordsCount) {
    // A name counts only between spaces or the ends of the list. The third case continues past the
    // name and the fourth has text glued in front of it, so a plain substring search would wrongly
    // accept both. An empty or null list holds nothing.
    struct Case {
        const char *list, *name;
        bool found;
    } cases[] = {
        {"GL_ARB_multitexture GL_EXT_packed_pixels", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture GL_EXT_packed_pixels", "GL_EXT_packed_pixels", true},
        {"GL_ARB_multitexture_more GL_X", "GL_ARB_multitexture", false},
        {"GL_XGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"  GL_A   GL_B ", "GL_B", true},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(opengl_HasExtension(c.list, c.name), c.found)
            << (c.list ? c.list : "null") << " " << c.name;
}

TEST_F(OpenGlTest, StartsWithTheDefaultStatesAndRestartsOnlyForANewMode) {
    Start();
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_EQ(st.initialized, 1);
    EXPECT_EQ(st.screen_width, W);
    EXPECT_EQ(st.screen_height, H);
    EXPECT_EQ(st.blend_mode, 0);
    EXPECT_EQ(st.constant_alpha, 255);
    EXPECT_EQ(st.light_color_mode, LIGHT_RGB);
    EXPECT_EQ(st.depth_test, 1);
    EXPECT_EQ(st.depth_far, 3000.0f);
    EXPECT_EQ(st.flat_color, 0xFFFFFFu);
    EXPECT_EQ(st.filtering, 1);
    EXPECT_TRUE(RendererHardware);
    // Mesa offers the multitexture extension.
    EXPECT_TRUE(RendererMultitexture);
    // The aspect is 3 w / (4 h), so the square 64 x 64 window gives 192 / 256 = 0.75.
    EXPECT_FLOAT_EQ(renderer_AspectRatio(), 0.75f);

    BitmapHandle b = Solid(8, Red1555);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    Quad(b, 0, 0, 8, 8);
    // Names are handed out from 1 in order of first use, so this first bitmap gets 1 and the
    // counter moves to 2. Both numbers serve below to tell a kept context from a new one.
    ASSERT_EQ(BitmapTextureNames[b], 1);

    // Only a new gamma: the context and the textures stay.
    RendererSettings s = Settings();
    s.gamma = 2.0f;
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    EXPECT_EQ(BitmapTextureNames[b], 1);
    EXPECT_EQ(NextTextureName, 2u);

    // A new size starts again.
    s = Settings(32, 32);
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    renderer_GetState(&st);
    EXPECT_EQ(st.screen_width, 32);
    EXPECT_EQ(BitmapTextureNames[b], TEXNAME_NONE);
    EXPECT_EQ(NextTextureName, 1u);
    renderer_Close();
    renderer_GetState(&st);
    EXPECT_EQ(st.initialized, 0);
}

// The library is opened once, but a restarted video system opens it anew: the entry points are bound again.
TEST_F(OpenGlTest, StartsAgainAfterTheVideoSystemRestarted) {
    Start();
    // The renderer closes while its window exists, then the window goes, then the video system.
    // OpenWindow afterwards starts everything anew, and the clear at the end proves that the newly
    // bound entry points work.
    renderer_Close();
    plat_DestroyWindow(Shell.Window);
    plat_VideoStop();
    Shell.Window = OpenWindow();
    ASSERT_NE(Shell.Window, nullptr);
    Start();
    renderer_ClearToColor(0x00FF00);
    EXPECT_EQ(At(1, 1), 0x00FF00u);
}

TEST_F(OpenGlTest, NoMultitextureOptionDrawsOverlaysSingleTextured) {
    // The option has to be in place before Start, since the multitexture choice is made while the
    // back end starts.
    args_Gather("-NoMultitexture");
    Start();
    EXPECT_FALSE(RendererMultitexture);
    EXPECT_FALSE(UseMultitexture);
    BitmapHandle b = Solid(8, White1555);
    LightmapHandle lm = lightmap_Create(4, 4);
    for (int i = 0; i < 16; i++)
        Lightmaps[lm].pixels[i] = Blue1555;
    renderer_ClearToColor(0);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetSecondTexture(lm);
    renderer_SetOverlayMode(OVERLAY_MULTIPLY);
    // Multiplying the white bitmap by the blue lightmap would give blue. White at the sample shows
    // that the second texture was left out although the overlay mode asks for it.
    Quad(b, 0, 0, 16, 16);
    EXPECT_EQ(At(8, 8), 0xFFFFFFu);
}

// Clearing and flat drawing
// ----------------------------------------------------------------------------------

TEST_F(OpenGlTest, ClearFillAndFlatPolygonsLandWhereTheClipWindowSays) {
    Start();
    renderer_ClearToColor(0x102030);
    EXPECT_EQ(At(0, 0), 0x102030u);
    EXPECT_EQ(At(W - 1, H - 1), 0x102030u);

    // The clip window covers x 8 to 39 and y 4 to 35, hence the 32 x 32 viewport. With flags 0 the
    // earlier colour stays, and it serves as the background for the checks below.
    renderer_BeginFrame(8, 4, 40, 36, 0);
    int vw = 0, vh = 0;
    renderer_GetViewportSize(&vw, &vh);
    EXPECT_EQ(vw, 32);
    EXPECT_EQ(vh, 32);
    renderer_FillRectangle(0xFF0000, 0, 0, 10, 10); // screen 8..17 x 4..13
    EXPECT_EQ(At(8, 4), 0xFF0000u);
    EXPECT_EQ(At(17, 13), 0xFF0000u);
    EXPECT_EQ(At(18, 13), 0x102030u);
    EXPECT_EQ(At(17, 14), 0x102030u);
    EXPECT_EQ(At(7, 4), 0x102030u);

    // Untextured, unshaded: the flat colour, offset by the clip window.
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0x00FF00);
    // Moved by (8, 4), the quad covers screen x 28 to 37 and y 24 to 33. The samples lie just
    // inside that corner and just outside it.
    Quad(0, 20, 20, 30, 30);
    EXPECT_EQ(At(28 + 1, 24 + 1), 0x00FF00u);
    EXPECT_EQ(At(27, 23), 0x102030u);

    // Shaded: the point colours, or the first channel as grey in intensity mode.
    renderer_SetShadeMode(SHADE_VERTEX);
    Quad(0, 0, 20, 10, 30, 1.0f, TEXKIND_BITMAP, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(At(12, 28), 0xFF0000u);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    // Only the first channel counts in this mode: red 1.0 is used as grey, so the same red points
    // now give white.
    Quad(0, 0, 20, 10, 30, 1.0f, TEXKIND_BITMAP, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(At(12, 28), 0xFFFFFFu);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    Quad(0, 0, 20, 10, 30, 1.0f, TEXKIND_BITMAP, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(At(12, 28), 0x00FF00u);
}

TEST_F(OpenGlTest, FillRectangleAlsoClearsDepthInsideIt) {
    Start();
    renderer_ClearToColor(0);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0xFFFFFF);
    Quad(0, 0, 0, W, H, 1.0f); // depth 0 everywhere
    renderer_FillRectangle(0x000080, 0, 0, 16, 16);
    renderer_SetSolidColor(0xFF0000);
    // At z 100 the depth is 1 - 1/100 = 0.99. That fails against the 0 written by the first quad
    // and passes where the fill put the depth back to its far value.
    Quad(0, 0, 0, W, H, 100.0f); // farther: passes only where the depth was cleared
    EXPECT_EQ(At(4, 4), 0xFF0000u);
    EXPECT_EQ(At(30, 30), 0xFFFFFFu);
}

TEST_F(OpenGlTest, DepthIsOneMinusTheReciprocalClampedToTheUnitRange) {
    Start();
    // Hooked after Start, because the back end binds the entry points as it starts. TearDown puts
    // the real function back.
    RealVertex3f = Gl.glVertex3f;
    Gl.glVertex3f = RecordVertex3f;
    renderer_SetTextureMode(TEXMODE_NONE);
    // The bias is added to z before the reciprocal: 1.5 + 0.5 = 2 gives 1 - 1/2 = 0.5, the same as
    // a plain z of 2. A z of 0.5 would give -1 and is clamped to 0.
    struct Case {
        float z, bias, depth;
    } cases[] = {{0.5f, 0, 0},       {1.0f, 0, 0},     {2.0f, 0, 0.5f},
                 {1.5f, 0.5f, 0.5f}, {4.0f, 0, 0.75f}, {1e30f, 0, 1.0f}};
    for (const Case &c : cases) {
        VertexDepths.clear();
        renderer_SetDepthBias(c.bias);
        Quad(0, 0, 0, 4, 4, c.z);
        ASSERT_EQ(VertexDepths.size(), 4u);
        // The back end passes the depth to glVertex3f with its sign turned, so it is turned back
        // before comparing.
        EXPECT_FLOAT_EQ(-VertexDepths[0], c.depth) << c.z << " + " << c.bias;
    }
}

TEST_F(OpenGlTest, FogRangeIsKeptInDepthUnitsAndFadesToTheFogColour) {
    Start();
    // Distances are converted like vertex depths: 1 becomes 1 - 1/1 = 0 and 2 becomes 1 - 1/2 =
    // 0.5.
    renderer_SetFogRange(1.0f, 2.0f);
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_FLOAT_EQ(st.fog_start, 0.0f);
    EXPECT_FLOAT_EQ(st.fog_end, 0.5f);
    renderer_SetFogColor(0x0000FF);
    renderer_EnableFog(true);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0xFFFFFF);
    renderer_ClearToColor(0);
    Quad(0, 0, 0, 8, 8, 1.0f);  // depth 0: no fog
    Quad(0, 8, 0, 16, 8, 4.0f); // depth 0.75, beyond the end: all fog
    EXPECT_EQ(At(4, 4), 0xFFFFFFu);
    EXPECT_EQ(At(12, 4), 0x0000FFu);
    renderer_EnableFog(false);
    // Drawn again at the same depth, the quad replaces its fogged copy, so the depth test must let
    // equal depths pass.
    Quad(0, 8, 0, 16, 8, 4.0f);
    EXPECT_EQ(At(12, 4), 0xFFFFFFu);
}

// Blending -------------------------------------------------------------------------------------------------

TEST_F(OpenGlTest, BlendModesCombineAsTheirFactorsAndConstantSay) {
    Start();
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0xFFFFFF);
    // White is drawn over black, so whichever channel is read shows the weight the blend gave the
    // polygon. The lowest byte is enough.
    auto draw = [&](uint8_t mode) {
        renderer_ClearToColor(0x000000);
        renderer_SetBlendMode(mode);
        Quad(0, 0, 0, 8, 8);
        return At(4, 4) & 0xFF;
    };
    // The order of the draws below is part of the test. Some modes keep the factors of the mode
    // set before them, so moving a line can change what a later one shows.
    renderer_SetConstantAlpha(128);
    EXPECT_NEAR(static_cast<int>(draw(BLEND_CONST)), 128, 2);
    // Mode 10 keeps the previous factors and gives every vertex alpha 0: nothing shows.
    EXPECT_EQ(draw(BLEND_MULTIPLY_CONST), 0u);
    // Opaque resets the constant alpha.
    EXPECT_EQ(draw(BLEND_OPAQUE), 0xFFu);
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_EQ(st.constant_alpha, 255);
    // Mode 32 keeps the additive factors of mode 12 and takes the alpha multiplier as every alpha.
    draw(BLEND_ADD_VERTEX);
    renderer_SetAlphaScale(0.5f);
    EXPECT_NEAR(static_cast<int>(draw(BLEND_ADD_TEXMASK)), 128, 2);
    // Vertex alpha counts in mode 4 only.
    renderer_SetAlphaScale(1.0f);
    renderer_ClearToColor(0);
    renderer_SetBlendMode(BLEND_VERTEX);
    // With a vertex alpha of 0.25 the result is about 0.25 * 255 = 64. The tolerance of 2 allows
    // for rounding in the driver.
    Quad(0, 0, 0, 8, 8, 1.0f, TEXKIND_BITMAP, 1, 1, 1, 0.25f);
    EXPECT_NEAR(static_cast<int>(At(4, 4) & 0xFF), 64, 2);
}

// Textures -----------------------------------------------------------------------------------------------

TEST(OpenGlPixelTables, ConvertEachPathAsTheDriverWantsIt) {
    // This test has no fixture, so it starts the heap itself before the tables are built.
    mem_StartHeap();
    opengl_BuildPixelTables(true);
    EXPECT_EQ(Pixel1555To5551[0x7FFF], 0);      // transparent whatever its colour
    EXPECT_EQ(Pixel1555To5551[0x8000], 0x0001); // black, opaque
    // The colour bits shift up by one and the opaque bit moves to bit 0: 0xFC00 becomes 0xF800 |
    // 1.
    EXPECT_EQ(Pixel1555To5551[0xFC00], 0xF801); // red moved up one bit
    EXPECT_EQ(Pixel4444To4444[0xF123], 0x123F); // alpha to the low nibble
    EXPECT_EQ(Pixel4444To4444[0x0ABC], 0xABC0);
    opengl_BuildPixelTables(false);
    // Splits the value in memory order, the order in which the driver reads it. The expected lists
    // are therefore red, green, blue, alpha on any byte order.
    auto bytes = [](uint32_t v) {
        std::vector<int> b(4);
        for (int i = 0; i < 4; i++)
            b[i] = reinterpret_cast<uint8_t *>(&v)[i];
        return b;
    };
    EXPECT_EQ(bytes(Pixel1555ToRGBA8[0x7FFF]), (std::vector<int>{0, 0, 0, 0}));
    // Five bits are widened to eight: 31 gives 255, 1 gives 8 and 5 gives 41. In the 4444 case
    // below each nibble is multiplied by 17, so 2 gives 34.
    EXPECT_EQ(bytes(Pixel1555ToRGBA8[0x8000 | 31 << 10 | 1 << 5 | 5]), (std::vector<int>{255, 8, 41, 255}));
    EXPECT_EQ(bytes(Pixel4444ToRGBA8[0x1F21]), (std::vector<int>{255, 34, 17, 17}));
    opengl_FreePixelTables();
    // Freeing the tables also gives up the upload buffer and clears its pointer.
    EXPECT_EQ(TextureUploadBuffer, nullptr);
}

TEST_F(OpenGlTest, TexturedPolygonsShowTexelsAndLeaveHolesForClearOnes) {
    Start();
    BitmapHandle b = bitmap_Create(2, 2, 0);
    uint16_t *p = bitmap_Pixels(b);
    p[0] = Red1555;
    p[1] = 0x7FFF; // colour bits set, bit 15 clear: a hole
    p[2] = Green1555;
    p[3] = Blue1555;
    renderer_ClearToColor(0x404040);
    // Without filtering each texel is a hard 16 x 16 block of the 32 x 32 quad. The samples at 8
    // and 24 fall in the middle of the blocks, so no neighbouring colour mixes in.
    renderer_SetTextureFilter(false);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    for (uint8_t mode : {BLEND_OPAQUE, BLEND_TEX}) {
        renderer_SetBlendMode(mode);
        Quad(b, 0, 0, 32, 32, 5.0f);
        EXPECT_EQ(At(8, 8), 0xFF0000u);
        EXPECT_EQ(At(24, 8), 0x404040u);
        EXPECT_EQ(At(8, 24), 0x00FF00u);
        EXPECT_EQ(At(24, 24), 0x0000FFu);
    }
}

TEST_F(OpenGlTest, FourFourFourFourKeepsItsAlphaUnlessMipMapped) {
    Start();
    renderer_SetTextureMode(TEXMODE_AFFINE);
    for (bool mips : {false, true}) {
        // Without mip levels the zero alpha is honoured and the background shows through. With
        // them the same texels come out as opaque red.
        BitmapHandle b = Solid(8, 0x0F00, mips, PIXFMT_4444); // red, alpha 0
        renderer_ClearToColor(0x404040);
        Quad(b, 0, 0, 16, 16);
        EXPECT_EQ(At(8, 8), mips ? 0xFF0000u : 0x404040u) << mips;
    }
}

TEST_F(OpenGlTest, MipMappedBitmapsSendTheirLevelsAndDrawAtEverySize) {
    Start();
    // At most eight levels go up, so 256 ends at 2 x 2 while 128 just reaches 1 x 1. Size 32 runs
    // out after six.
    struct Case {
        int size;
        std::vector<int> levels;
    } cases[] = {
        {128, {128, 64, 32, 16, 8, 4, 2, 1}},
        {256, {256, 128, 64, 32, 16, 8, 4, 2}},
        {32, {32, 16, 8, 4, 2, 1}},
    };
    renderer_SetTextureMode(TEXMODE_AFFINE);
    for (const Case &c : cases) {
        BitmapHandle b = Solid(c.size, Green1555, true);
        // Level 4 gets its own colour, so the levels made from it show where they came from.
        uint16_t *l4 = bitmap_Pixels(b, 4);
        for (int i = 0; i < bitmap_Width(b, 4) * bitmap_Height(b, 4); i++)
            l4[i] = static_cast<uint16_t>(0xFC00 | (i & 0x3FF));
        WatchUploads();
        renderer_ClearToColor(0);
        // Across four pixels, size 128 shrinks 32 times and uses level 5, and size 256 shrinks 64
        // times and uses level 6. Size 32 shrinks only 8 times and stays on level 3, above the
        // recoloured one.
        Quad(b, 0, 0, 4, 4); // minified well below the top level
        std::vector<int> sizes;
        for (const Upload &u : Uploads) {
            EXPECT_FALSE(u.sub);
            EXPECT_EQ(u.w, u.h);
            sizes.push_back(u.w);
        }
        EXPECT_EQ(sizes, c.levels) << c.size;
        for (const Upload &u : Uploads)
            if (u.level > 4) {
                // The smaller levels take the first w * h texels of level 4 in order, without
                // averaging. Level 5 of the 128 bitmap is 4 x 4, so its last texel is number 15,
                // 0xFC0F.
                EXPECT_EQ(u.texels.back(), Pixel1555To5551[0xFC00 | (u.w * u.h - 1)])
                    << c.size << " " << u.level;
            }
        // Sampling goes through the mip chain (an incomplete one draws no texture at all): the quad is
        // small enough for a level made from level 4 (red), except for the small bitmap (green).
        EXPECT_EQ(At(1, 1) & 0xFFFF00, c.size == 32 ? 0x00FF00u : 0xFF0000u) << c.size;
    }
}

TEST_F(OpenGlTest, LightmapsGoUpAsTheirSquareWithTheTexelsTopLeft) {
    Start();
    LightmapHandle lm = lightmap_Create(20, 12);
    // Each texel carries its own index, which makes its place in the upload traceable.
    for (int i = 0; i < 20 * 12; i++)
        Lightmaps[lm].pixels[i] = static_cast<uint16_t>(0x8000 | i);
    Lightmaps[lm].flags |= LIGHTMAP_DIRTY_RECT;
    WatchUploads();
    ASSERT_EQ(opengl_BindTexture(lm, TEXKIND_LIGHTMAP, 1), 1);
    ASSERT_EQ(Uploads.size(), 1u);
    const Upload &u = Uploads[0];
    EXPECT_EQ(u.w, 32);
    EXPECT_EQ(u.h, 32);
    EXPECT_EQ(u.internal, static_cast<GLint>(GL_RGB5_A1));
    EXPECT_EQ(u.texels[0], Pixel1555To5551[0x8000]);
    EXPECT_EQ(u.texels[19], Pixel1555To5551[0x8000 | 19]);
    // Rows are 32 texels apart in the upload but 20 in the lightmap, so the second row starts at
    // 32 there and comes from texel 20. The last texel goes from 11 * 20 + 19 = 239 to 11 * 32 +
    // 19 = 371.
    EXPECT_EQ(u.texels[32 + 0], Pixel1555To5551[0x8000 | 20]);
    EXPECT_EQ(u.texels[11 * 32 + 19], Pixel1555To5551[0x8000 | (11 * 20 + 19)]);
    // A successful upload clears all three flags; a flag left set would send the lightmap again on
    // the next bind.
    EXPECT_EQ(Lightmaps[lm].flags & (LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT | LIGHTMAP_NEVER_UPLOADED), 0);
}

TEST_F(OpenGlTest, CacheUploadsOnFirstUseAgainWhenDirtyAndAfreshAfterAFlush) {
    Start();
    BitmapHandle a = Solid(8, Red1555), b = Solid(8, Green1555);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    WatchUploads();
    Quad(a, 0, 0, 8, 8);
    Quad(a, 0, 0, 8, 8);
    EXPECT_EQ(Uploads.size(), 1u);
    EXPECT_EQ(BitmapTextureNames[a], 1);
    EXPECT_EQ(Bitmaps[a].flags & (BITMAP_DIRTY | BITMAP_NEVER_UPLOADED), 0);

    // A new texture between two draws of the first: the first is bound again, not skipped.
    Quad(b, 8, 0, 16, 8);
    Quad(a, 16, 0, 24, 8);
    EXPECT_EQ(At(4, 4), 0xFF0000u);
    EXPECT_EQ(At(12, 4), 0x00FF00u);
    EXPECT_EQ(At(20, 4), 0xFF0000u);

    // Changed pixels go up in place.
    Uploads.clear();
    bitmap_Pixels(a)[0] = Blue1555;
    // Writing texels alone does not reach the texture. Whoever changes them has to set this flag,
    // which the next draw looks at and clears.
    Bitmaps[a].flags |= BITMAP_DIRTY;
    Quad(a, 0, 0, 8, 8);
    ASSERT_EQ(Uploads.size(), 1u);
    EXPECT_TRUE(Uploads[0].sub);
    EXPECT_EQ(At(0, 0), 0x0000FFu);

    // The counts are read after the flip. The three uploads are the first use of each bitmap and
    // the changed one; the five quads have four vertices each, which makes 20.
    renderer_Flip();
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.uploads, 3);
    EXPECT_EQ(stats.polygons, 5);
    EXPECT_EQ(stats.vertices, 20);

    // After a flush the first bitmap drawn is name 1 again, sent whole.
    renderer_FlushTextures();
    Uploads.clear();
    // The second bitmap is drawn first this time and takes name 1, which belonged to the other
    // before the flush. Names must not be remembered across one.
    Quad(b, 0, 0, 8, 8);
    EXPECT_EQ(BitmapTextureNames[b], 1);
    EXPECT_EQ(BitmapTextureNames[a], TEXNAME_NONE);
    ASSERT_EQ(Uploads.size(), 1u);
    EXPECT_FALSE(Uploads[0].sub);
}

TEST_F(OpenGlTest, RefusedTexturesDrawNothing) {
    Start();
    // Each handle fails for a different reason: a bitmap that is not square, one larger than the
    // 256 accepted elsewhere, and numbers outside the table. Cut to 16 bits, 70000 would turn into
    // 4464, so the range has to be checked on the full value.
    BitmapHandle wide = bitmap_Create(16, 8, 0);
    BitmapHandle big = Solid(512, Red1555);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_ClearToColor(0x202020);
    for (int handle : {wide, big, -1, MAX_BITMAPS, 70000}) {
        Quad(handle, 0, 0, 16, 16);
        EXPECT_EQ(At(8, 8), 0x202020u) << handle;
    }
    EXPECT_EQ(opengl_BindTexture(LIGHTMAP_NONE, TEXKIND_LIGHTMAP, 0), 0);
    RendererFrameStats stats{};
    renderer_Flip();
    renderer_FrameStats(&stats);
    // A refused polygon is left out of the statistics as well as off the screen.
    EXPECT_EQ(stats.polygons, 0);
}

TEST_F(OpenGlTest, TexturesOffDrawsTheErrorBitmapInPlaceOfEvery) {
    Start();
    BitmapHandle b = Solid(8, 0x8001); // nearly black
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_ClearToColor(0);
    // Drawn with the switch still off, handle 0 supplies the colour to compare with.
    Quad(0, 0, 0, 16, 16);
    uint32_t error = At(8, 8);
    TexturesOffFlag = 1;
    renderer_ClearToColor(0);
    Quad(b, 0, 0, 16, 16);
    EXPECT_EQ(At(8, 8), error);
    // The bitmap was replaced before the cache saw it, so it has no texture name.
    EXPECT_EQ(BitmapTextureNames[b], TEXNAME_NONE);
}

TEST_F(OpenGlTest, WrapAndFilterAreAppliedOnceAndFollowTheState) {
    Start();
    BitmapHandle b = Solid(8, Red1555);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetTextureWrap(WRAP_CLAMP_U);
    Quad(b, 0, 0, 8, 8);
    // The remembered parameters pack the wrap mode in the high four bits and the filter in the low
    // four. A bind compares them with the current state, so a change shows up only after the next
    // draw.
    EXPECT_EQ(BitmapTextureParams[b], WRAP_CLAMP_U << 4 | 1);
    renderer_SetTextureFilter(false);
    renderer_SetTextureWrap(WRAP_REPEAT);
    Quad(b, 0, 0, 8, 8);
    EXPECT_EQ(BitmapTextureParams[b], WRAP_REPEAT << 4 | 0);
    // The bilinear setting off: nearest even with the switch on.
    RendererSettings s = Settings();
    s.bilinear = 0;
    // The window size is unchanged, so the context and the texture stay and only the filter part
    // of the parameters can differ.
    renderer_ApplySettings(&s);
    renderer_SetTextureFilter(true);
    Quad(b, 0, 0, 8, 8);
    EXPECT_EQ(BitmapTextureParams[b] & 0x0F, 0);
}

TEST_F(OpenGlTest, SecondTextureMultipliesInOnePassOverTheLightmapsCorner) {
    Start();
    ASSERT_TRUE(UseMultitexture);
    BitmapHandle b = Solid(8, White1555);
    // The lightmap fills just 20 x 12 texels of its 32 x 32 square, so coordinates 0 to 1 have to
    // be scaled by 20/32 and 12/32. Pixel 36 of 40 then reads texel 18, which is blue; unscaled it
    // would land near texel 28, outside the lightmap.
    LightmapHandle lm = lightmap_Create(20, 12);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 20; x++)
            Lightmaps[lm].pixels[y * 20 + x] = x < 10 ? Red1555 : Blue1555;
    renderer_ClearToColor(0);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetSecondTexture(lm);
    renderer_SetOverlayMode(OVERLAY_MULTIPLY);
    Quad(b, 0, 0, 40, 24);
    EXPECT_EQ(At(4, 12), 0xFF0000u);
    EXPECT_EQ(At(36, 12), 0x0000FFu);
    EXPECT_EQ(LightmapTextureParams[lm], WRAP_CLAMP << 4 | 1);
    // Without an overlay the polygon is single-textured again.
    renderer_SetOverlayMode(OVERLAY_NONE);
    // The lightmap is still set as second texture here. The overlay mode alone decides whether it
    // is used.
    Quad(b, 0, 0, 40, 24);
    EXPECT_EQ(At(36, 12), 0xFFFFFFu);
}

// Screen copies --------------------------------------------------------------------------------------------

TEST_F(OpenGlTest, CaptureIsUprightWithTheTopBitClear) {
    Start();
    renderer_ClearToColor(0x0000FF);
    // The red band marks the top of the screen. OpenGL returns the bottom row first, so red in the
    // first texel and blue in the last show that the rows were turned over.
    renderer_FillRectangle(0xFF0000, 0, 0, W, 8);
    BitmapHandle shot = bitmap_Create(W, H, 0);
    renderer_CaptureScreen(shot);
    EXPECT_EQ(bitmap_Pixels(shot)[0], 0x7C00);
    EXPECT_EQ(bitmap_Pixels(shot)[(H - 1) * W + W - 1], 0x001F);
}

TEST_F(OpenGlTest, ScreenCopyCutsOnceThenRefreshesTheChunks) {
    Start();
    BitmapHandle pic = bitmap_Create(W, H, 0);
    uint16_t *p = bitmap_Pixels(pic);
    for (int i = 0; i < W * H; i++)
        p[i] = Red1555;
    // Announces a copy, and the first copy then cuts the picture into chunk bitmaps and moves the
    // mode to 2. Later copies reuse those chunks.
    renderer_PrepareScreenCopy(true);
    renderer_CopyBitmapToScreen(pic, 0, 0);
    EXPECT_EQ(ScreenCopyMode, 2);
    ASSERT_NE(ScreenCopyChunks.chunks, nullptr);
    BitmapHandle first = ScreenCopyChunks.chunks[0];
    EXPECT_EQ(At(W / 2, H / 2), 0xFF0000u);
    for (int i = 0; i < W * H; i++)
        p[i] = Green1555;
    renderer_CopyBitmapToScreen(pic, 0, 0);
    // The same handle with the new colour on screen means the chunk was refilled in place, without
    // allocating another.
    EXPECT_EQ(ScreenCopyChunks.chunks[0], first);
    EXPECT_EQ(At(W / 2, H / 2), 0x00FF00u);
}

TEST_F(OpenGlTest, LinesUseTheFlatColourAndPutTheModesBack) {
    Start();
    renderer_ClearToColor(0);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    // These three modes all differ from what a flat line needs, so the checks at the end fail if
    // the line drawing leaves its own modes behind.
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetSolidColor(0x00FF00);
    renderer_DrawLine2D(0, 10, W, 10);
    // At y = 10 the line runs exactly on the border between two pixel rows, and the driver may
    // light either one.
    bool lit = At(20, 10) == 0x00FF00u || At(20, 9) == 0x00FF00u;
    EXPECT_TRUE(lit);
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_EQ(st.texture_mode, TEXMODE_AFFINE);
    EXPECT_EQ(st.blend_mode, BLEND_CONST_TEX);
    EXPECT_EQ(st.shade_mode, SHADE_VERTEX);
}

} // namespace
