// The first picture: the sample mine seen from its first player start, pinned on the software rasterizer and
// matched by OpenGL through Mesa's off-screen driver.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "content/art.h"
#include "content/fonts.h"
#include "content/hud.h"
#include "content/strings.h"
#include "minepicture.h"
#include "pictures.h"
#include "content/levels.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/errors/error.h"
#include "core/math/fixangle.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/cfile/cfile.h"
#include "game/gameframe.h"
#include "core/localization.h"
#include "frontend/pilot.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "core/mem/mem.h"
#include "gamedata/model/polymodel.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/tga.h"
#include "graphics/renderer/opengl.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "platform/window.h"
#include "view/postrender.h"
#include "view/render.h"
#include "view/scorch.h"
#include "view/smallview.h"
#include "gamedata/gametexture.h"
#include "gamedata/vclip.h"
#include "world/fvi.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "world/lighting.h"
#include "world/levelfixture.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "platform/direct3d.h"
#include "objects/fireball.h"
#include "gamedata/gametexture.h"
#include "machine.h"
#include "restore.h"

namespace {

TEST_F(MinePicture, SoftwareStartViewIsPinned) {
    Load(false);
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels);
    int covered = 0;
    for (uint32_t v : p)
        covered += v != 0;
    // Player 0 stands inside the entry hall looking down the corridor: walls, floor and ceiling fill the
    // screen, and the closed door at the corridor's end shuts it.
    EXPECT_EQ(covered, W * H);
    EXPECT_EQ(PictureHash(p), 0xb53567e7e67691e7ull) << std::hex << PictureHash(p);
    renderer_Close();
}

// The sample HUD over the start view: the full HUD and the letterbox, on the software rasterizer.
class HudPicture : public MinePicture {
  protected:
    void SetUp() override {
        MinePicture::SetUp();
        Load(false);
        auto put = [this](const std::string &name, const std::vector<uint8_t> &bytes) {
            CFILE *f = Open(bytes, name.c_str());
            if (f) cfile_CloseFile(f);
        };
        put("h3.str", h3content::content_MainStringTable());
        put("lohud.fnt", h3content::content_LowHudFont());
        put("hud.inf", h3content::content_HudFile());
        for (const h3content::NamedImage &image : h3content::content_HudImages())
            put(image.name, image.build());
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        HUD_FONT = grfont_OpenFont((dir / "lohud.fnt").c_str());
        ASSERT_GE(HUD_FONT, 0);
        ScreenWidth = W;
        ScreenHeight = H;
        game_SetViewSize(W, H);
        ScreenMode = SM_GAME;
        CurrentPilot = PilotProfile{};
        for (int i = 0; i < MAX_PLAYERS; i++)
            player_ClearRecord(i);
        Players[0].object_index = 0;
        Players[0].energy = 76;
        Players[0].afterburner_charge = 3.5f;
        Objects[0].shields = 88;
        LocalPlayer = 0;
        GameClock = 12.0f;
        FrameDuration = 0.02f;
        // A ship of two guns on the laser and one on the missile, for the reticle.
        PolyModels[ShipModel] = PolyModel{};
        PolyModels[ShipModel].used = 1;
        PolyModels[ShipModel].n_guns = 2;
        Objects[0].type = OBJ_PLAYER;
        SavedModel = Objects[0].rend.pm.model_num;
        Objects[0].rend.pm.model_num = ShipModel;
        // The level's ship has its battery states; the reticle reads them.
        ASSERT_NE(Objects[0].battery_state, nullptr);
        Ships[0] = ShipInfo{};
        // No models of its own: the second start's ship is drawn with none, not with the model in slot 0.
        Ships[0].model_handle = Ships[0].med_render_handle = Ships[0].lo_render_handle = -1;
        Ships[0].static_wb[0].num_masks = 1;
        Ships[0].static_wb[0].gp_fire_masks[0] = 0x3;
        Ships[0].static_wb[10].num_masks = 1;
        Ships[0].static_wb[10].gp_fire_masks[0] = 0x1;
        Ships[0].static_wb[10].ammo_usage = 1;
        Players[0].ammo[10] = 4;
        hud_Init();
        hud_SetStatMask(0, 0);
        hud_LoadBitmaps();
    }
    static constexpr int ShipModel = 900;
    int16_t SavedModel = -1;
    void TearDown() override {
        Objects[0].rend.pm.model_num = SavedModel;
        PolyModels[ShipModel] = PolyModel{};
        Ships[0] = ShipInfo{};
        hud_FreeBitmaps();
        hud_Shutdown();
        grfont_Unload(HUD_FONT);
        HUD_FONT = -1;
        loc_FreeMainTable();
        cfile_ClearSearchDirs();
        ScreenMode = SM_NULL;
        for (int i = 0; i < MAX_PLAYERS; i++)
            player_ClearRecord(i);
        CurrentPilot = PilotProfile{};
        MinePicture::TearDown();
    }
    Picture WithHud(std::vector<uint16_t> &pixels, int mode) {
        hud_SetMode(mode);
        hud_AddMessage("%s", "Welcome aboard, pilot.");
        return Software(pixels, [] {
            renderer_BeginFrame(ViewX, ViewY, ViewX + ViewWidth, ViewY + ViewHeight, RENDER_CLEAR_DEPTH);
            grtext_SetClipWindow(0, 0, ViewWidth, ViewHeight, 4);
            DrawStartView();
            hud_Render();
            renderer_EndFrame();
            renderer_BeginFrame(0, 0, W, H, 0);
            grtext_SetClipWindow(0, 0, W, H, 4);
            hud_RenderItems();
        });
    }
    static void DrawStartView() {
        Vector3 eye = Objects[0].pos;
        Matrix3 m = Objects[0].orient;
        xform_BeginView(&eye, &m, DEFAULT_RENDER_ZOOM);
        renderer_EnableDepthTest(true);
        renderer_SetDepthWrite(true);
        postrender_Reset();
        render_DrawMineFromRoom(Objects[0].room, true, false);
        postrender_Draw(Objects[0].room);
    }
    // The sample ship's cockpit, open, with the ship as the viewer.
    void OpenCockpit() {
        auto put = [this](const std::string &name, const std::vector<uint8_t> &bytes) {
            CFILE *f = Open(bytes, name.c_str());
            if (f) cfile_CloseFile(f);
        };
        put("cockpit.kof", h3content::content_CockpitModel());
        put("pyrogl.cki", h3content::content_CockpitInfo());
        for (const h3content::NamedImage &image : h3content::content_CockpitImages())
            put(image.name, image.build());
        std::snprintf(Ships[0].cockpit_name, sizeof Ships[0].cockpit_name, "%s", "pyrogl.cki");
        Players[0].ship = 0;
        cockpit_Load(0);
        ASSERT_TRUE(cockpit_IsLoaded());
        hud_SetMode(HUD_COCKPIT);
        cockpit_OpenNow();
        ViewerObject = &Objects[0];
        hud_AddMessage("%s", "Cockpit open");
    }
    static void DrawCockpit() {
        renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH);
        grtext_SetClipWindow(0, 0, W, H, 4);
        DrawStartView();
        xform_BeginView(&Objects[0].pos, &Objects[0].orient, 0.56f);
        hud_Render();
        renderer_EndFrame();
        renderer_BeginFrame(0, 0, W, H, 0);
        grtext_SetClipWindow(0, 0, W, H, 4);
        hud_RenderItems();
    }
    static int Green(const Picture &p, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                uint32_t v = p[static_cast<size_t>(y) * W + x];
                n += (v >> 8 & 0xFF) > 200 && (v >> 16 & 0xFF) < 140;
            }
        return n;
    }
};

TEST_F(HudPicture, TheFullHudIsPinned) {
    std::vector<uint16_t> pixels;
    Picture p = WithHud(pixels, HUD_FULLSCREEN);
    // The message at the top, the reticle at the centre and the readouts at the bottom are drawn in green.
    EXPECT_GT(Green(p, 200, 0, 440, 20), 40) << "the message line";
    EXPECT_GT(Green(p, 290, 220, 350, 270), 20) << "the reticle";
    EXPECT_GT(Green(p, 0, 320, 200, 480), 40) << "the shields and the weapon";
    EXPECT_EQ(PictureHash(p), 0x3a1e2826393794f3ull) << std::hex << PictureHash(p);
    // The software back end hands no screen to the screenshot; its frame buffer is written as it is.
    std::filesystem::create_directories(H3_ARTIFACTS_DIR);
    BitmapHandle shot = bitmap_Create(W, H, 0);
    std::memcpy(bitmap_Pixels(shot), pixels.data(), pixels.size() * 2);
    EXPECT_EQ(
        bitmap_SaveTga((std::filesystem::path(H3_ARTIFACTS_DIR) / "level1-start-software.tga").c_str(), shot),
        1);
    bitmap_Release(shot);
    renderer_Close();
}

TEST_F(HudPicture, TheLetterboxShowsMessagesOnlyAndIsPinned) {
    std::vector<uint16_t> pixels;
    Picture p = WithHud(pixels, HUD_LETTERBOX);
    EXPECT_EQ(ViewHeight, 320);
    EXPECT_GT(Green(p, 200, 80, 440, 100), 40) << "the message line at the top of the view";
    EXPECT_EQ(Green(p, 290, 220, 350, 270), 0) << "no reticle";
    EXPECT_EQ(Green(p, 0, 400, 640, 480), 0) << "the bars below the view stay dark";
    EXPECT_EQ(PictureHash(p), 0x365123662b7df47dull) << std::hex << PictureHash(p);
    renderer_Close();
}

// The open cockpit over the start view: its dashboard, the gauges on its monitors and the cockpit's HUD.
TEST_F(HudPicture, TheOpenCockpitIsPinned) {
    OpenCockpit();
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels, DrawCockpit);
    ViewerObject = nullptr;
    cockpit_Free();
    // The ship's monitor lies whole on the screen, between the shield ring and the afterburner.
    EXPECT_GT(Green(p, 285, 385, 355, 455), 300) << "the ship gauge";
    std::filesystem::create_directories(H3_ARTIFACTS_DIR);
    BitmapHandle shot = bitmap_Create(W, H, 0);
    std::memcpy(bitmap_Pixels(shot), pixels.data(), pixels.size() * 2);
    EXPECT_EQ(bitmap_SaveTga(
                  (std::filesystem::path(H3_ARTIFACTS_DIR) / "level1-cockpit-software.tga").c_str(), shot),
              1);
    bitmap_Release(shot);
    EXPECT_EQ(PictureHash(p), 0xe293f6ba1c3eeacbull) << std::hex << PictureHash(p);
    renderer_Close();
}

// The small views in the bottom row, the static of a lost one, and scorch marks, over the start view.
class ViewPicture : public HudPicture {
  protected:
    static constexpr int StaticSlot = 40, ScorchSlot = 41;
    int StaticClip = -1;
    void SetUp() override {
        HudPicture::SetUp();
        StartDisplay();
        smallview_ResetAll();
        scorch_Reset();
        scorch_ClearTextures();
        RenderDetail.scorchMarks = 1;
        hud_SetMode(HUD_FULLSCREEN);
        ViewerObject = &Objects[0];
        // The ship as made again in its slot: a handle other than 0, which names no object.
        SavedHandle = Objects[0].handle;
        Objects[0].handle = 2048;
    }
    ObjectHandle SavedHandle = 0;
    // The software renderer's small views draw into the display's frame buffer, as the game's do.
    MemoryDisplay Screen;
    void StartDisplay() {
        Screen.Modes = {{W, H, 16}};
        Screen.DesktopMode = {W, H, 16};
        video_SetDisplay(&Screen);
        ASSERT_TRUE(video_Init(nullptr, "GDIF"));
        ASSERT_TRUE(video_SetMode(W, H, 16, true));
    }
    void TearDown() override {
        Objects[0].handle = SavedHandle;
        ViewerObject = nullptr;
        smallview_ResetAll();
        scorch_Reset();
        scorch_ClearTextures();
        if (StaticClip >= 0) vclip_Release(StaticClip);
        GameTextures[StaticSlot] = TextureInfo{};
        GameTextures[ScorchSlot] = TextureInfo{};
        video_Close();
        video_SetDisplay(nullptr);
        HudPicture::TearDown();
    }
    void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        CFILE *f = Open(bytes, name.c_str());
        if (f) cfile_CloseFile(f);
    }
    void StaticTexture() {
        Put("static.kaf", h3content::content_StaticClip());
        StaticClip = vclip_LoadByName("static.kaf", 0, false, false, 0);
        ASSERT_GE(StaticClip, 0);
        TextureInfo &t = GameTextures[StaticSlot];
        std::snprintf(t.name, sizeof t.name, "%s", "Static");
        t.used = 1;
        t.alpha = 1.0f;
        t.flags = TF_ANIMATED;
        t.image = StaticClip;
    }
    // Marks on the walls either side of the start, where rays from the ship meet them.
    void Scorches() {
        Put("scorch.kgf", h3content::content_ScorchMark());
        TextureInfo &t = GameTextures[ScorchSlot];
        std::snprintf(t.name, sizeof t.name, "%s", "Scorch");
        t.used = 1;
        t.alpha = 1.0f;
        t.image = bitmap_LoadFile((dir / "scorch.kgf").c_str(), false, 0);
        ASSERT_GT(t.image, 0);
        const Object &ship = Objects[0];
        // Each mark's bank is drawn from the game's generator.
        rnd_Seed(52);
        int made = 0;
        for (float side : {-1.0f, 1.0f})
            for (float slope : {0.2f, 0.35f, 0.5f}) {
                Vector3 dir, end;
                vec_ScaleAdd(&dir, &ship.orient.f, &ship.orient.r, side * slope);
                vec_ScaleAdd(&end, &ship.pos, &dir, 400);
                CastQuery q = fvi_Query(&ship.pos, &end, ship.room, 0, 0, nullptr, 0);
                CastResult r{};
                if (fvi_Cast(&q, &r) != HIT_WALL) continue;
                scorch_Add(r.hit_room[0], r.hit_face[0], &r.hit_point, ScorchSlot, 3.0f);
                made +=
                    scorch_Head() >= 0 && scorch_Mark(scorch_Head())->face_key ==
                                              static_cast<uint32_t>(r.hit_room[0] * 65536 + r.hit_face[0]);
            }
        ASSERT_GE(made, 4);
    }
    // The start view and the small views, drawn into the display's buffer and copied out.
    std::function<void()> WithViews(std::vector<uint16_t> &pixels) {
        return [&pixels] {
            uint16_t *screen = nullptr;
            int pitch = 0;
            video_LockScreen(&screen, &pitch);
            ASSERT_NE(screen, nullptr);
            ASSERT_EQ(pitch, W * 2);
            std::fill(screen, screen + W * H, uint16_t{0});
            renderer_SetSoftwareFrameBuffer(1.0f, W, H, pitch, screen);
            renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH);
            grtext_SetClipWindow(0, 0, W, H, 4);
            DrawStartView();
            smallview_DrawAll();
            renderer_EndFrame();
            video_UnlockScreen();
            std::copy(screen, screen + W * H, pixels.begin());
        };
    }
    static void Save(const std::vector<uint16_t> &pixels, const char *name) {
        std::filesystem::create_directories(H3_ARTIFACTS_DIR);
        BitmapHandle shot = bitmap_Create(W, H, 0);
        std::memcpy(bitmap_Pixels(shot), pixels.data(), pixels.size() * 2);
        EXPECT_EQ(bitmap_SaveTga((std::filesystem::path(H3_ARTIFACTS_DIR) / name).c_str(), shot), 1);
        bitmap_Release(shot);
    }
    // Pixels of the rectangle's outline in the colour.
    static int Outlined(const Picture &p, int view, uint32_t colour) {
        int l, t, r, b, n = 0;
        smallview_Rect(view, false, &l, &t, &r, &b);
        for (int x = l; x < r; x++)
            n += (p[static_cast<size_t>(t) * W + x] == colour) +
                 (p[static_cast<size_t>(b - 1) * W + x] == colour);
        return n;
    }
    static int Distinct(const Picture &p, int view) {
        int l, t, r, b;
        smallview_Rect(view, false, &l, &t, &r, &b);
        std::vector<uint32_t> seen;
        for (int y = t + 2; y < b - 2; y++)
            for (int x = l + 2; x < r - 2; x++)
                seen.push_back(p[static_cast<size_t>(y) * W + x]);
        std::sort(seen.begin(), seen.end());
        return static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
    }
};

TEST_F(ViewPicture, ARearViewInTheBottomRowIsPinned) {
    std::vector<uint16_t> plain;
    Picture without = Software(plain, WithViews(plain));
    renderer_Close();
    ASSERT_EQ(smallview_Create(0, Objects[0].handle, SVF_REAR_VIEW, 0, 0.726f, -1, "Rear"), 0);
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels, WithViews(pixels));
    EXPECT_GT(Outlined(p, 0, 0x0000FF), 100) << "a permanent view's blue frame";
    int l, t, r, b, differ = 0;
    smallview_Rect(0, false, &l, &t, &r, &b);
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++)
            differ += p[static_cast<size_t>(y) * W + x] != without[static_cast<size_t>(y) * W + x];
    EXPECT_GT(differ, (r - l) * (b - t) / 2) << "the view behind the ship covers the bottom row's left";
    EXPECT_EQ(Outlined(p, 1, 0x0000FF), 0) << "the other views stay closed";
    Save(pixels, "level1-rearview-software.tga");
    EXPECT_EQ(PictureHash(p), 0xd5d6c78d0211547aull) << std::hex << PictureHash(p);
    renderer_Close();
}

TEST_F(ViewPicture, ALostObjectShowsStaticAndIsPinned) {
    StaticTexture();
    ASSERT_EQ(smallview_Create(2, Objects[0].handle, SVF_TEMPORARY, 0, 0.726f, -1, "Missile"), 2);
    uint8_t type = Objects[0].type;
    Objects[0].type = OBJ_DORMANT;
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels, WithViews(pixels));
    Objects[0].type = type;
    EXPECT_TRUE(smallview_Get(2)->flags & SVF_STATIC);
    EXPECT_GT(Outlined(p, 2, 0xFF0000), 100) << "a temporary view's red frame";
    EXPECT_GT(Distinct(p, 2), 16) << "noise, not a wall";
    Save(pixels, "level1-static-software.tga");
    EXPECT_EQ(PictureHash(p), 0xcfc0be3e9efe6f4full) << std::hex << PictureHash(p);
    renderer_Close();
}

TEST_F(ViewPicture, ScorchMarksOnTheWallsArePinned) {
    std::vector<uint16_t> plain;
    Picture clean = Software(plain, WithViews(plain));
    renderer_Close();
    Scorches();
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels, WithViews(pixels));
    int darker = 0;
    for (size_t i = 0; i < p.size(); i++)
        darker += (p[i] & 0xFF) + 8 < (clean[i] & 0xFF);
    EXPECT_GT(darker, 200) << "the marks darken the walls";
    Save(pixels, "level1-scorch-software.tga");
    EXPECT_EQ(PictureHash(p), 0x8333bbe2cc1be50bull) << std::hex << PictureHash(p);
    renderer_Close();
}

// The static noise and the marks are left out: the software rasterizer neither blends nor multiplies, so
// only opaque pictures can agree.
TEST_F(ViewPicture, OpenGlAgreesWithTheRearView) {
    FlatAndWhite();
    auto open = [] { smallview_Create(0, Objects[0].handle, SVF_REAR_VIEW, 0, 0.726f, -1, "Rear"); };
    open();
    std::vector<uint16_t> pixels;
    RendererHardware = false;
    Picture sw = Software(pixels, WithViews(pixels));
    renderer_Close();
    GlPicture gl;
    REQUIRE_OPENGL(gl.Start());
    smallview_ResetAll();
    open();
    ExpectAgree(sw, gl.Draw([] {
        grtext_SetClipWindow(0, 0, W, H, 4);
        DrawStartView();
        smallview_DrawAll();
    }));
}

// OpenGL as the pictures draw it, able to tell which pixels a draw blends, multiplies, adds or lights, none
// of which the software rasterizer does. The marking pass draws every polygon in one solid colour: black
// where the software picture can match it, else red 0xFF, green the alpha, blue 0x80 and the effect. The
// pass without blends leaves the blended polygons out, which shows what lies under them.
class EffectGl : public OpenGlBackend {
  public:
    enum Pass { Plain, Marking, WithoutBlends } pass = Plain;
    enum Effect { NONE = 0, ALPHA = 1, MULTIPLY = 2, ADD = 3, LIT = 4 };
    static int EffectOf(uint32_t mark) {
        if ((mark >> 16) != 0xFF || !(mark & 0x80)) return NONE;
        int e = static_cast<int>(mark & 0x7F);
        return e >= ALPHA && e <= LIT ? e : NONE;
    }
    void DrawPolygon(int handle, ViewPoint **points, int count, int kind) override {
        const RendererState s = OpenGLState;
        int alpha = 255;
        int effect = Classify(s, handle, points, count, &alpha);
        if (pass == Plain || (pass == WithoutBlends && (effect == NONE || effect == LIT)))
            return OpenGlBackend::DrawPolygon(handle, points, count, kind);
        if (pass == WithoutBlends) return;
        uint8_t overlay = RendererOverlayMode;
        RendererOverlayMode = OVERLAY_NONE;
        OpenGlBackend::SetBlendMode(BLEND_OPAQUE);
        OpenGlBackend::SetTextureMode(TEXMODE_NONE);
        OpenGlBackend::SetShadeMode(SHADE_NONE);
        OpenGlBackend::SetSolidColor(effect ? 0xFF0000u | static_cast<uint32_t>(alpha) << 8 | 0x80u | effect
                                            : 0);
        OpenGlBackend::DrawPolygon(handle, points, count, kind);
        OpenGlBackend::SetBlendMode(s.blend_mode);
        OpenGlBackend::SetConstantAlpha(s.constant_alpha);
        OpenGlBackend::SetTextureMode(s.texture_mode);
        OpenGlBackend::SetShadeMode(s.shade_mode);
        OpenGlBackend::SetSolidColor(s.flat_color);
        RendererOverlayMode = overlay;
    }

  private:
    static int Classify(const RendererState &s, int handle, ViewPoint **points, int count, int *alpha) {
        float low = 1, dark = 1;
        for (int i = 0; i < count; i++) {
            low = std::min(low, points[i]->a);
            float light = s.light_color_mode == LIGHT_INTENSITY
                              ? points[i]->r
                              : std::min({points[i]->r, points[i]->g, points[i]->b});
            dark = std::min(dark, light);
        }
        switch (s.blend_mode) {
        case BLEND_MULTIPLY:
        case BLEND_MULTIPLY_CONST:
        case BLEND_MULTIPLY_TEX:
        case BLEND_MULTIPLY_TEX_CONST:
            return MULTIPLY;
        case BLEND_ADD_CONST_TEX:
        case BLEND_ADD_VERTEX:
        case BLEND_ADD_CONST_VERTEX:
        case BLEND_ADD_TEX_VERTEX:
        case BLEND_ADD_TEXMASK:
        case BLEND_ADD_TEX:
            *alpha = s.constant_alpha;
            return ADD;
        case BLEND_CONST:
        case BLEND_CONST_TEX:
        case BLEND_VERTEX:
        case BLEND_CONST_VERTEX:
        case BLEND_TEX_VERTEX:
        case BLEND_CONST_TEX_VERTEX: {
            int a = s.blend_mode & 1 ? s.constant_alpha : 255;
            if (s.blend_mode & 4) a = static_cast<int>(a * low + 0.5f);
            bool textureAlpha = s.texturing && bitmap_Format(handle) == PIXFMT_4444;
            if (a < 255 || textureAlpha) {
                *alpha = a;
                return ALPHA;
            }
            break;
        }
        default:
            break;
        }
        if (s.shade_mode != SHADE_NONE && s.shade_mode != SHADE_SOLID_COLOR && s.texturing && dark < 0.98f)
            return LIT;
        return NONE;
    }
};

// The three OpenGL pictures of one frame: as drawn, its marks, and without its blended draws.
struct EffectPictures {
    Picture gl, marks, under;
};

class EffectGlPicture {
  public:
    EffectGlPicture() : window("effects", W, H) {}
    bool Start() {
        if (!window.Ready()) return false;
        renderer_SetBackend(DRIVER_OPENGL, &backend);
        RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
        EXPECT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
        return true;
    }
    // Each pass begins as the first did: prepare puts the frame's state back before each.
    EffectPictures Draw(const std::function<void()> &prepare, const std::function<void()> &draw) {
        EffectPictures out;
        for (auto [pass, picture] :
             {std::pair{EffectGl::Plain, &out.gl}, std::pair{EffectGl::Marking, &out.marks},
              std::pair{EffectGl::WithoutBlends, &out.under}}) {
            backend.pass = pass;
            if (prepare) prepare();
            renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
            renderer_ClearToColor(0);
            renderer_SetTextureFilter(false);
            renderer_SetMipmapping(false);
            draw();
            renderer_BeginFrame(0, 0, W, H, 0);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
                    picture->push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
                }
            renderer_EndFrame();
        }
        backend.pass = EffectGl::Plain;
        return out;
    }
    ~EffectGlPicture() {
        renderer_Close();
        renderer_SetBackend(DRIVER_OPENGL, nullptr);
    }

  private:
    OffscreenGlWindow window;
    EffectGl backend;
};

// The pictures and the marks, in the artifacts directory, to be looked at.
void SavePictures(const EffectPictures &pics, const std::string &name) {
    std::filesystem::create_directories(H3_ARTIFACTS_DIR);
    for (auto [picture, suffix] :
         {std::pair{&pics.gl, "-opengl.tga"}, std::pair{&pics.marks, "-opengl-marks.tga"}}) {
        BitmapHandle shot = bitmap_Create(W, H, 0);
        uint16_t *px = bitmap_Pixels(shot);
        for (size_t i = 0; i < picture->size(); i++) {
            uint32_t v = (*picture)[i];
            px[i] =
                static_cast<uint16_t>(0x8000 | (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31));
        }
        EXPECT_EQ(bitmap_SaveTga((std::filesystem::path(H3_ARTIFACTS_DIR) / (name + suffix)).c_str(), shot),
                  1);
        bitmap_Release(shot);
    }
}

int Channel(uint32_t v, int k) {
    return static_cast<int>(v >> (8 * k) & 0xFF);
}

// Where OpenGL draws as the software rasterizer can (no mark, and not left out), the two agree as the
// model pictures must; the marked pixels of each effect are counted.
std::array<int, 5> ExpectAgreeOutsideEffects(const Picture &sw, const EffectPictures &gl,
                                             const std::vector<bool> &leftOut = {}) {
    std::array<int, 5> marked{};
    int considered = 0, maskDiffers = 0, both = 0, close = 0;
    for (int i = 0; i < W * H; i++) {
        int effect = EffectGl::EffectOf(gl.marks[i]);
        marked[effect]++;
        if (effect != EffectGl::NONE || (!leftOut.empty() && leftOut[i])) continue;
        considered++;
        bool a = sw[i] != 0, b = gl.gl[i] != 0;
        maskDiffers += a != b;
        if (!(a && b)) continue;
        both++;
        bool near = true;
        for (int k = 0; k < 3; k++)
            near = near && std::abs(Channel(sw[i], k) - Channel(gl.gl[i], k)) <= 8;
        close += near;
    }
    EXPECT_GT(both, considered / 2);
    EXPECT_LE(maskDiffers, considered * 3 / 100);
    EXPECT_GE(close, both * 97 / 100) << both - close << " of " << both << " differ";
    return marked;
}

// What OpenGL shows where it blends, on average over the pixels of one effect and alpha (averages, as the
// two back ends sample a texture at different points of a pixel): the texel the software picture shows (t)
// over what lies under it (u), alpha-blended, multiplied or added.
struct BlendCheck {
    int pixels = 0;
    double shown[3] = {}, expected[3] = {};
};
BlendCheck Blended(const Picture &sw, const EffectPictures &gl, int effect, int alpha, int x0 = 0, int y0 = 0,
                   int x1 = W, int y1 = H) {
    BlendCheck c;
    for (int i = 0; i < W * H; i++) {
        if (i % W < x0 || i % W >= x1 || i / W < y0 || i / W >= y1) continue;
        uint32_t m = gl.marks[i];
        if (EffectGl::EffectOf(m) != effect || Channel(m, 1) != alpha) continue;
        // Where the draw left the pixel as it was, a clear texel, there is nothing to compare.
        if (gl.gl[i] == gl.under[i]) continue;
        c.pixels++;
        double a = alpha / 255.0;
        for (int k = 0; k < 3; k++) {
            double t = Channel(sw[i], k), u = Channel(gl.under[i], k);
            double e = effect == EffectGl::ALPHA      ? a * t + (1 - a) * u
                       : effect == EffectGl::MULTIPLY ? t * u / 255.0
                                                      : std::min(255.0, u + a * t);
            c.shown[k] += Channel(gl.gl[i], k);
            c.expected[k] += e;
        }
    }
    for (int k = 0; k < 3 && c.pixels; k++) {
        c.shown[k] /= c.pixels;
        c.expected[k] /= c.pixels;
    }
    return c;
}

void ExpectBlended(const BlendCheck &c, int atLeast, const char *what) {
    EXPECT_GE(c.pixels, atLeast) << what;
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(c.shown[k], c.expected[k], 6.0) << what << ", channel " << k;
}

// The static of a lost view is opaque, but its noise changes from texel to texel and the two back ends
// sample a texture at different points of a pixel: the software rasterizer takes each span's texel at the
// left edge's coordinate, OpenGL at the pixel's centre. So the rest of the picture must agree, and inside
// the view the pixels where both take the same texel.
TEST_F(ViewPicture, OpenGlAgreesWithTheStaticWhereBothSampleTheSameTexel) {
    FlatAndWhite();
    StaticTexture();
    uint8_t type = Objects[0].type;
    auto lose = [] {
        smallview_ResetAll();
        smallview_Create(2, Objects[0].handle, SVF_TEMPORARY, 0, 0.726f, -1, "Missile");
        Objects[0].type = OBJ_DORMANT;
    };
    lose();
    std::vector<uint16_t> pixels;
    RendererHardware = false;
    Picture sw = Software(pixels, WithViews(pixels));
    renderer_Close();
    EffectGlPicture gl;
    REQUIRE_OPENGL(gl.Start());
    EffectPictures pics = gl.Draw(lose, [] {
        grtext_SetClipWindow(0, 0, W, H, 4);
        DrawStartView();
        smallview_DrawAll();
    });
    Objects[0].type = type;
    SavePictures(pics, "level1-static");
    int l, t, r, b;
    smallview_Rect(2, false, &l, &t, &r, &b);
    std::vector<bool> view(W * H, false);
    // The software span takes its right end in as well.
    for (int y = t; y < b; y++)
        for (int x = l; x <= r; x++)
            view[static_cast<size_t>(y) * W + x] = true;
    ExpectAgreeOutsideEffects(sw, pics, view);
    // The texel of pixel i of n across 128 texels: floor(i × 128 / n) on the software rasterizer,
    // floor((i + 0.5) × 128 / n) on OpenGL; taken where both give the same one, clear of the texel's edges.
    int n = r - l;
    auto same = [n](int i) {
        double f = i * 128.0 / n - std::floor(i * 128.0 / n);
        return f >= 0.05 && f + 64.0 / n <= 0.95;
    };
    int sampled = 0, agree = 0;
    // Below the label, inside the frame.
    for (int j = 14; j < n - 1; j++)
        for (int i = 1; i < n - 1; i++) {
            if (!same(i) || !same(j)) continue;
            size_t k = static_cast<size_t>(t + j) * W + l + i;
            sampled++;
            bool near = true;
            for (int c = 0; c < 3; c++)
                near = near && std::abs(Channel(sw[k], c) - Channel(pics.gl[k], c)) <= 8;
            agree += near;
        }
    EXPECT_GT(sampled, 1000);
    EXPECT_GE(agree, sampled * 97 / 100) << sampled - agree << " of " << sampled << " differ";
}

// Scorch marks are multiplied into the wall on OpenGL and drawn as they are on the software rasterizer.
TEST_F(ViewPicture, OpenGlAgreesAroundTheScorchMarksAndMultipliesThem) {
    FlatAndWhite();
    Scorches();
    std::vector<uint16_t> pixels;
    RendererHardware = false;
    Picture sw = Software(pixels, WithViews(pixels));
    renderer_Close();
    EffectGlPicture gl;
    REQUIRE_OPENGL(gl.Start());
    EffectPictures pics = gl.Draw(nullptr, [] {
        grtext_SetClipWindow(0, 0, W, H, 4);
        DrawStartView();
    });
    SavePictures(pics, "level1-scorch");
    std::array<int, 5> marked = ExpectAgreeOutsideEffects(sw, pics);
    EXPECT_EQ(marked[EffectGl::ALPHA] + marked[EffectGl::ADD] + marked[EffectGl::LIT], 0);
    ExpectBlended(Blended(sw, pics, EffectGl::MULTIPLY, 255), 1000, "the marks multiply the wall");
    int darker = 0;
    for (int i = 0; i < W * H; i++)
        darker += Channel(pics.gl[i], 0) + 16 < Channel(pics.under[i], 0);
    EXPECT_GT(darker, 400) << "their centres darken it";
}

// The open cockpit: OpenGL lights the cockpit model and blends the gauges; the rest agrees with the
// software picture, the weapon icons show at half strength, the empty part of the energy bars at a quarter
// and the ship picture is added to itself.
TEST_F(HudPicture, OpenGlAgreesWithTheOpenCockpitAndBlendsItsGauges) {
    FlatAndWhite();
    OpenCockpit();
    std::vector<uint16_t> pixels;
    RendererHardware = false;
    Picture sw = Software(pixels, DrawCockpit);
    renderer_Close();
    EffectGlPicture gl;
    REQUIRE_OPENGL(gl.Start());
    EffectPictures pics = gl.Draw(nullptr, DrawCockpit);
    ViewerObject = nullptr;
    cockpit_Free();
    SavePictures(pics, "level1-cockpit");
    std::array<int, 5> marked = ExpectAgreeOutsideEffects(sw, pics);
    EXPECT_GT(marked[EffectGl::NONE], W * H * 2 / 3) << "most of the picture is compared";
    ExpectBlended(Blended(sw, pics, EffectGl::ALPHA, 127), 5000, "the weapon icons at half strength");
    ExpectBlended(Blended(sw, pics, EffectGl::ALPHA, 64), 500, "the empty part of the energy bars");
    // The weapons' texts are added too, each on its monitor to either side of the ship.
    ExpectBlended(Blended(sw, pics, EffectGl::ADD, 255, 240, 380, 400, 480), 1000,
                  "the ship picture added over itself");
    // The dashboard is lit by the room's light at the ship, which is below full here.
    double lit = 0, texel = 0;
    for (int i = 0; i < W * H; i++)
        if (EffectGl::EffectOf(pics.marks[i]) == EffectGl::LIT)
            for (int k = 0; k < 3; k++) {
                lit += Channel(pics.gl[i], k);
                texel += Channel(sw[i], k);
            }
    EXPECT_GT(marked[EffectGl::LIT], 10000);
    EXPECT_LT(lit, texel * 0.8);
    EXPECT_GT(lit, texel * 0.08);
}

// The sample mine's window, grate, pulsing and flickering rooms, each reached as it should be.
TEST_F(MinePicture, TheWindowAndTheGrateAreLookedThrough) {
    Load(false);
    RecordingBackend rec;
    renderer_SetBackend(DRIVER_OPENGL, &rec);
    RendererSettings settings{0, 0, 1.0f, 16, W, H, 0};
    ASSERT_EQ(renderer_Init(DRIVER_OPENGL, nullptr, &settings), 1);
    renderer_BeginFrame(0, 0, W, H, 0);
    auto listed = [] { return std::vector<int>(RenderRoomList, RenderRoomList + RenderRoomCount); };
    FrameCount++;
    Draw({215, 15, 100}, AlongX(), 4);
    std::vector<int> through = listed();
    EXPECT_NE(std::find(through.begin(), through.end(), 7), through.end()) << "the half-clear window";
    // The window face is drawn after the opaque faces, half clear.
    bool glass = false;
    for (const RecordedCall &c : rec.Calls)
        glass |= c.op == "SetConstantAlpha" && c.args[0] == 127;
    EXPECT_TRUE(glass);
    FrameCount++;
    Draw({225, 15, 100}, AlongMinusX(), 4);
    through = listed();
    EXPECT_NE(std::find(through.begin(), through.end(), 8), through.end()) << "the grate";
    renderer_Close();
    renderer_SetBackend(DRIVER_OPENGL, nullptr);
}

TEST_F(MinePicture, ACameraOnTheWindowRoomIsPinned) {
    Load(false);
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels, [this] { Draw({202, 15, 100}, AlongX(), 4); });
    EXPECT_EQ(PictureHash(p), 0x58fa9c3a3affcc80ull) << std::hex << PictureHash(p);
    renderer_Close();
}

// The software rasterizer draws textures unlit; with every lightmap texel white OpenGL's lit faces must show
// the same picture.
TEST_F(MinePicture, OpenGlAgreesWithTheSoftwarePicture) {
    Load(true);
    WhiteLightmaps();
    std::vector<uint16_t> pixels;
    RendererHardware = false;
    Picture sw = Software(pixels);
    renderer_Close();

    OffscreenGlWindow window("mine picture", W, H);
    REQUIRE_OPENGL(window.Ready());
    RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
    ASSERT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
    renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
    renderer_ClearToColor(0);
    renderer_SetTextureFilter(false);
    renderer_SetMipmapping(false);
    FrameCount++;
    DrawStart();
    Picture gl;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
            gl.push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
        }
    Keep("level1-start-opengl.tga");
    renderer_EndFrame();
    // The closed door at the corridor's end stands where the reactor hall would be seen: its panel is
    // drawn on both.
    const size_t door = static_cast<size_t>(H / 2 - 13) * W + W / 2 + 6;
    EXPECT_EQ(sw[door], 0x525252u) << std::hex << sw[door];
    EXPECT_EQ(gl[door], 0x525252u) << std::hex << gl[door];
    ExpectAgree(sw, gl);
    renderer_Close();
}

// A shot's light on the mine's walls, as OpenGL shows it: the walls near it brighten, and once the frame's
// light is undone the next picture is the baked one again.
TEST_F(MinePicture, AShotLightsTheWallsAndTheUndoGivesTheBakedPictureBack) {
    Load(false);
    lighting_Init();
    OffscreenGlWindow window("mine light", W, H);
    REQUIRE_OPENGL(window.Ready());
    RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
    ASSERT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
    auto frame = [&](const char *keep) {
        renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
        renderer_ClearToColor(0);
        DrawStart();
        Picture p;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                p.push_back(static_cast<uint32_t>(renderer_ReadPixel(x, y)) & 0xFFFFFF);
        if (keep) Keep(keep);
        renderer_EndFrame();
        FrameCount++;
        return p;
    };
    auto brightness = [](const Picture &p) {
        double sum = 0;
        for (uint32_t v : p)
            sum += (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF);
        return sum / static_cast<double>(p.size());
    };
    const Picture baked = frame("level1-start-baked.tga");
    // A warm light 30 units ahead of the ship, as a shot in flight casts it.
    const Object &ship = Objects[0];
    Vector3 shot;
    vec_ScaleAdd(&shot, &ship.pos, &ship.orient.f, 30);
    lighting_LightRoomFaces(&shot, ship.room, 60, 1, 0.6f, 0.2f, nullptr, 0);
    lighting_PadChangedLightmaps();
    EXPECT_GT(changed_lightmap_count, 0);
    const Picture lit = frame("level1-start-shot.tga");
    lighting_UndoDynamicLight();
    const Picture after = frame(nullptr);
    EXPECT_GT(brightness(lit), brightness(baked) + 2) << "the walls near the shot brighten";
    int differ = 0;
    for (size_t i = 0; i < baked.size(); i++)
        differ += baked[i] != after[i];
    EXPECT_EQ(differ, 0) << "the baked light is back";
    renderer_Close();
}

// A shield orb ahead of the first player, with its pulsing halo, on the software rasterizer.
TEST_F(MinePicture, APowerupsHaloIsPinnedOnSoftware) {
    Load(false);
    int slot = object_AllocSlot();
    ASSERT_GE(slot, 0);
    Object &orb = Objects[slot];
    orb = Object{};
    orb.type = OBJ_POWERUP;
    orb.render_type = RT_POLYOBJ;
    orb.handle = static_cast<ObjectHandle>(slot | 0x800);
    orb.rend.pm.model_num = -1;
    orb.size = 3;
    // The orb's light, as its definition gives it: a pale blue.
    const int id = MAX_OBJECT_IDS - 1;
    Restore keepInfo(Object_info[id]);
    Object_info[id].type = OBJ_POWERUP;
    Object_info[id].lighting_info.red_light1 = Object_info[id].lighting_info.green_light1 = 0.4f;
    Object_info[id].lighting_info.blue_light1 = 1.0f;
    orb.id = id;
    orb.pos = orb.last_pos = Vector3{Objects[0].pos.x + 60, Objects[0].pos.y, Objects[0].pos.z};
    ASSERT_TRUE(object_LinkToRoom(slot, Objects[0].room));
    ViewerObject = &Objects[0];
    FrameCount = 4000;
    std::vector<uint16_t> pixels;
    Picture p = Software(pixels, [this] {
        FrameCount = 4000;
        DrawStart();
    });
    ViewerObject = nullptr;
    object_UnlinkFromRoom(slot);
    Picture plain = Software(pixels);
    int brighter = 0;
    for (size_t i = 0; i < p.size(); i++)
        brighter += (p[i] & 0xFF) > (plain[i] & 0xFF);
    EXPECT_GT(brighter, 20) << "the halo brightens the wall behind it";
    EXPECT_EQ(PictureHash(p), 0x77a80bfe95b3bdccull) << std::hex << PictureHash(p);
    renderer_Close();
}

} // namespace
