// The sample mine on the software rasterizer and through OpenGL, for the view's pictures: the level as the
// game reads it, with the sample textures or flat colours, drawn from a player start or a placed camera.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "content/art.h"
#include "content/levels.h"
#include "content/models.h"
#include "content/tables.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/math/fixangle.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/doorpage.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "pictures.h"
#include "view/postrender.h"
#include "view/render.h"
#include "world/door.h"
#include "world/levelfixture.h"
#include "world/lighting.h"
#include "writers/tablewriter.h"

inline constexpr int W = 640, H = 480;

// Every lightmap texel white: OpenGL's lit faces then show what the software rasterizer's unlit ones do.
inline void WhiteLightmaps() {
    for (int h = 0; h < MAX_LIGHTMAPS; h++)
        if (uint16_t *px = lightmap_Pixels(static_cast<LightmapHandle>(h)))
            std::fill(px,
                      px + lightmap_Width(static_cast<LightmapHandle>(h)) *
                               lightmap_Height(static_cast<LightmapHandle>(h)),
                      uint16_t{0xFFFF});
}

class MinePicture : public LevelTest {
  protected:
    void SetUp() override {
        LevelTest::SetUp();
        // The bitmap library starts the lightmaps afresh: the terrain's are made again after it.
        terrain_FreeAtExit();
        lightmap_CloseAll();
        // The error bitmap's noise comes from the game's generator; the pictures that show it are pinned.
        rnd_Seed(7);
        bitmap_InitLibrary();
        terrain_Init();
        // The sphere test's planes are built from the angle tables. Making them seeds the game's generator
        // from the clock, as at start-up: what the level's objects draw from it (a robot's first animation
        // frame) is seeded again here, or the pictures would change with the time they are taken.
        angle_InitTables();
        rnd_Seed(7);
        args_Reset();
        renderer_Reset();
        xform_SetAspectOverride(0);
        xform_SetFanSplit(false);
        // One frame number for every picture, whatever ran before: powerups' halos pulse by it. The rooms'
        // back faces are marked afresh.
        FrameCount = 500000;
        render_ResetRoomFrameStamps();
        render_SeedRand(1);
        GameClock = 0;
    }
    void TearDown() override {
        renderer_Reset();
        args_Reset();
        LevelTest::TearDown();
        polymodel_ClearAll();
        cfile_ClearSearchDirs();
        bitmap_CloseLibrary();
    }

    // The mine's textures: the sample pictures, or one flat colour each where back ends must agree. The
    // mirror is silvered glass over its reflection, the four metals shine where their 4-4-4-4 alpha says.
    void Textures(bool flat) {
        h3writers::LevelDesc d = h3content::content_Level1Desc();
        struct Look {
            std::vector<uint8_t> (*art)();
            uint16_t flat;
            float alpha;
            uint32_t flags;
        } looks[] = {{h3content::content_StoneWall, 0xC210, 1, 0},
                     {h3content::content_MetalFloor, 0xA94A, 1, 0},
                     {h3content::content_CeilingPanel, 0xB5AD, 1, 0},
                     {h3content::content_LightPanel, 0xFFF0, 1, 0},
                     {h3content::content_Crate, 0xC5A0, 1, 0},
                     {h3content::content_MultiColor, 0x9CFF, 0.5f, 0},
                     {h3content::content_MetalFloor, 0xA108, 1, 0},
                     {h3content::content_MirrorGlass, 0xDEFB, 0.4f, 0x400000},
                     {h3content::content_ShinyMetal, 0xB18C, 1, 0x4},
                     {h3content::content_ShinyMetal, 0xC620, 1, 0x8},
                     {h3content::content_ShinyMetal, 0xCE73, 1, 0x10},
                     {h3content::content_ShinyMetal, 0xA529, 1, 0x80000004u}};
        ASSERT_GE(d.texture_names.size(), std::size(looks));
        for (size_t i = 0; i < std::size(looks); i++) {
            const Look &look = looks[i];
            TextureInfo &t = GameTextures[i + 1];
            std::snprintf(t.name, sizeof t.name, "%s", d.texture_names[i].c_str());
            t.used = 1;
            t.alpha = look.alpha;
            t.flags = look.flags;
            t.destroyed = -1;
            t.light_factor = 0.6f;
            // The flowing panel slides.
            if (i == 6) t.slide_u = 4.0f;
            if (flat) {
                BitmapHandle b = bitmap_Create(32, 32, 0);
                for (int k = 0; k < 32 * 32; k++)
                    bitmap_Pixels(b)[k] = look.flat;
                t.image = b;
            } else {
                std::vector<uint8_t> bytes = look.art();
                std::string name = "tex" + std::to_string(i) + ".kgf";
                CFILE *f = Open(bytes, name.c_str());
                if (f) cfile_CloseFile(f);
                t.image = bitmap_LoadFile((dir / name).c_str(), false, 0);
                ASSERT_GT(t.image, 0) << name;
            }
        }
    }

    // The mine's door definition read from a table as the game reads its own, which loads the door's model
    // from the data: the doors stand closed, drawn, in their rooms.
    void LoadDoor() {
        CFILE *f = Open(h3content::content_DoorModel(), "door01.kof");
        if (f) cfile_CloseFile(f);
        f = Open(h3content::content_DoorPage(), "doors.gam");
        if (f) cfile_CloseFile(f);
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        char table[sizeof TableFilename];
        std::memcpy(table, TableFilename, sizeof table);
        std::snprintf(TableFilename, sizeof TableFilename, "%s", (dir / "doors.gam").c_str());
        DoorPage page;
        const bool found = doorpage_LoadFromTable("Sliding door", page, 0);
        std::memcpy(TableFilename, table, sizeof table);
        ASSERT_TRUE(found);
        ASSERT_TRUE(doorpage_Assign(page, door_LookupByName("Sliding door"), nullptr));
    }

    // The software rasterizer draws textures unlit: with flat colours and every lightmap texel white,
    // OpenGL's lit faces show the same picture.
    void FlatAndWhite() {
        Textures(true);
        WhiteLightmaps();
    }
    // The definitions the level's objects are made from, read before the level.
    virtual void LoadDefinitions(bool) { LoadDoor(); }
    void Load(bool flat) {
        Textures(flat);
        LoadDefinitions(flat);
        ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level1(), "level1.h3l").c_str()), 1);
        // A face whose texture the fixture lacks would show the error bitmap's noise.
        for (int r = 0; r <= highest_room; r++)
            for (int f = 0; f < Rooms[r].face_count; f++)
                ASSERT_GT(Rooms[r].faces[f].texture, 0) << Rooms[r].name << " face " << f;
    }

    // The view from player start 0, or from a camera placed in a room looking along a direction.
    void DrawStart() { Draw(Objects[0].pos, Objects[0].orient, Objects[0].room); }
    void Draw(Vector3 eye, Matrix3 orient, int room) {
        xform_BeginView(&eye, &orient, DEFAULT_RENDER_ZOOM);
        renderer_EnableDepthTest(true);
        renderer_SetDepthWrite(true);
        postrender_Reset();
        render_DrawMineFromRoom(room, true, false);
        postrender_Draw(room);
    }
    // Looking along +x or -x from inside the store.
    static Matrix3 AlongX() { return Matrix3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}; }
    static Matrix3 AlongMinusX() { return Matrix3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}; }

    Picture Software(std::vector<uint16_t> &pixels, const std::function<void()> &draw = nullptr) {
        pixels.assign(W * H, 0);
        EXPECT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, nullptr), 1);
        renderer_SetSoftwareFrameBuffer(1.0f, W, H, W * 2, pixels.data());
        renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH);
        FrameCount++;
        if (draw)
            draw();
        else
            DrawStart();
        renderer_EndFrame();
        Picture out;
        for (uint16_t p : pixels)
            out.push_back(p ? From1555(p) : 0);
        return out;
    }

    // Writes the frame on screen as the game's screenshot into the artifacts directory.
    void Keep(const char *as) {
        std::filesystem::path out = H3_ARTIFACTS_DIR;
        // The single and the shuffled runs of a test can take their shots at the same moment: each takes its
        // own in a directory of its process before it is moved into place.
        std::filesystem::path own = out / ("shot-" + std::to_string(getpid()));
        std::filesystem::create_directories(own);
        char saved[sizeof BaseDirectory];
        std::memcpy(saved, BaseDirectory, sizeof saved);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", own.c_str());
        game_SaveScreenshot();
        std::memcpy(BaseDirectory, saved, sizeof saved);
        EXPECT_TRUE(std::filesystem::exists(own / "Screenshot001.tga"));
        std::error_code ec;
        std::filesystem::rename(own / "Screenshot001.tga", out / as, ec);
        std::filesystem::remove_all(own, ec);
    }
};

// What OpenGL draws through Mesa's off-screen driver, and whether it matches the software picture as the
// model pictures must: nearly the same pixels covered, and where both cover, nearly every colour close.
class GlPicture {
  public:
    GlPicture() : window("picture", W, H) {}
    bool Start() {
        if (!window.Ready()) return false;
        RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
        EXPECT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
        return true;
    }
    Picture Draw(const std::function<void()> &draw) {
        renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
        renderer_ClearToColor(0);
        renderer_SetTextureFilter(false);
        renderer_SetMipmapping(false);
        FrameCount++;
        draw();
        renderer_BeginFrame(0, 0, W, H, 0);
        Picture gl;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
                gl.push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
            }
        renderer_EndFrame();
        return gl;
    }
    ~GlPicture() { renderer_Close(); }

  private:
    OffscreenGlWindow window;
};

inline void ExpectAgree(const Picture &sw, const Picture &gl) {
    ExpectWithinModelTolerance(sw, gl, W * H / 2);
}
