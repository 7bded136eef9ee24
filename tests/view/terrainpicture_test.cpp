// The outpost's ground with the first level's sentry standing on it, seen from beside the player's start:
// the software rasterizer draws what stands on drawn terrain, pinned, and OpenGL draws the same.
#include <gtest/gtest.h>

#include "content/tables.h"
#include "gamedata/manage/generic.h"
#include "minepicture.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "world/terrain.h"
#include "machine.h"

namespace {

class TerrainPicture : public MinePicture {
  protected:
    // The outpost's textures in the level's order: the sample pictures, or one flat colour each.
    void OutpostTextures(bool flat) {
        h3writers::LevelDesc d = h3content::content_Level2Desc();
        struct Look {
            std::vector<uint8_t> (*art)();
            uint16_t flat;
        } looks[] = {{h3content::content_StoneWall, 0xC210},    {h3content::content_MetalFloor, 0xA94A},
                     {h3content::content_CeilingPanel, 0xB5AD}, {h3content::content_LightPanel, 0xFFF0},
                     {h3content::content_Crate, 0xC5A0},        {h3content::content_NightSky, 0x8C7F},
                     {h3content::content_Moon, 0xEF7B},         {h3content::content_LightFlare, 0xFFE0},
                     {h3content::content_Grass, 0x9AE6}};
        ASSERT_EQ(d.texture_names.size(), std::size(looks));
        for (size_t i = 0; i < std::size(looks); i++) {
            TextureInfo &t = GameTextures[i + 1];
            t = TextureInfo{};
            std::snprintf(t.name, sizeof t.name, "%s", d.texture_names[i].c_str());
            t.used = 1;
            t.alpha = 1.0f;
            t.destroyed = -1;
            t.light_factor = 0.6f;
            if (flat) {
                t.image = bitmap_Create(32, 32, 0);
                std::fill(bitmap_Pixels(t.image), bitmap_Pixels(t.image) + 32 * 32, looks[i].flat);
            } else {
                std::string name = "outpost" + std::to_string(i) + ".kgf";
                Put(looks[i].art(), name.c_str());
                t.image = bitmap_LoadFile((dir / name).c_str(), false, 0);
                ASSERT_GT(t.image, 0) << name;
            }
        }
    }
    // The sentry's definition and model, read from the first level's table as the game pages them in.
    void LoadDefinitions(bool) override {
        Put(h3content::content_RobotModel(), "sentry.kof");
        Put(h3content::content_Level1ObjectPages(), "objects.gam");
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        char table[sizeof TableFilename];
        std::memcpy(table, TableFilename, sizeof table);
        std::snprintf(TableFilename, sizeof TableFilename, "%s", (dir / "objects.gam").c_str());
        EXPECT_GE(generic_FindOrLoad("Sentry", nullptr), 0);
        std::memcpy(TableFilename, table, sizeof table);
    }
    void TearDown() override {
        ViewerObject = nullptr;
        MinePicture::TearDown();
        objinfo_FreeAllAtExit();
    }

    // The outpost as read, and a sentry standing on the flat ground by the start, held at one frame of its
    // idle animation.
    void LoadOutpost(bool flat) {
        OutpostTextures(flat);
        LoadDefinitions(flat);
        ASSERT_EQ(loadlevel_ReadLevelFile(Put(h3content::content_Level2(), "level2.h3l").c_str()), 1);
        ViewerObject = &Objects[0];
        Vector3 at{1900, Ground, 1988};
        at.y = terrain_GroundHeightAt(&at, nullptr);
        const int cell = static_cast<int>(0x80000000u | static_cast<uint32_t>(terrain_CellAt(&at)));
        Matrix3 facing = North();
        sentry = object_New(OBJ_ROBOT, objinfo_IndexByName("Sentry"), cell, &at, &facing, 0);
        ASSERT_GE(sentry, 0);
        // Its feet on the ground, not its middle.
        at.y -= polymodel_Access(Objects[sentry].rend.pm.model_num)->mins.y;
        object_MoveTo(&Objects[sentry], &at, cell, &facing);
        Objects[sentry].rend.pm.anim_frame = 40;
    }
    static Matrix3 South() { return Matrix3{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}; }
    static Matrix3 North() { return Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
    static constexpr float Ground = 40 * 350.0f / 255.0f;
    int sentry = -1;

    // From four units above the flat ground by the start, looking south over it to the hills. The terrain's
    // lightmap seams (x or z at 2048) lie behind: OpenGL's clamp blends a lightmap's edge texels with its
    // border, which the software rasterizer, lit by vertex, does not show.
    void FromTheStart() {
        GameClock = 1.5f;
        Vector3 eye{1900, Ground + 4, 2000};
        Matrix3 orient = South();
        game_RenderWorldView(ViewerObject, &eye,
                             static_cast<int>(0x80000000u | static_cast<uint32_t>(terrain_CellAt(&eye))),
                             &orient, DEFAULT_RENDER_ZOOM, false);
    }

    static int Differ(const Picture &a, const Picture &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += a[i] != b[i];
        return n;
    }
};

TEST_F(TerrainPicture, TheSentryOnTheGroundIsPinnedOnSoftware) {
    LoadOutpost(false);
    std::vector<uint16_t> pixels;
    Picture with = Software(pixels, [this] { FromTheStart(); });
    renderer_Close();
    const int cell = Objects[sentry].room;
    object_UnlinkFromRoom(sentry);
    Picture without = Software(pixels, [this] { FromTheStart(); });
    renderer_Close();
    EXPECT_TRUE(object_LinkToRoom(sentry, cell));
    // The sentry fills a good part of the view.
    EXPECT_GT(Differ(with, without), 10000);
    EXPECT_EQ(PictureHash(with), 0xb4d31a3ffe197b8aull) << std::hex << PictureHash(with);
}

// With flat colours and white lightmaps OpenGL's ground and sentry show the software picture.
TEST_F(TerrainPicture, OpenGlAgreesWithTheSentryOnTheGround) {
    LoadOutpost(true);
    WhiteLightmaps();
    RendererHardware = false;
    std::vector<uint16_t> pixels;
    Picture sw = Software(pixels, [this] { FromTheStart(); });
    renderer_Close();
    GlPicture gl;
    REQUIRE_OPENGL(gl.Start());
    ExpectAgree(sw, gl.Draw([this] { FromTheStart(); }));
}

} // namespace
