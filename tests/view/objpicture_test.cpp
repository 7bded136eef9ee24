// The first level's robot and powerups, their definitions read from a table as the game pages them in,
// seen from cameras placed before them: pinned on the software rasterizer and matched by OpenGL.
#include <gtest/gtest.h>

#include "content/tables.h"
#include "gamedata/manage/generic.h"
#include "minepicture.h"
#include "objects/objinfo.h"
#include "machine.h"

namespace {

class ObjectPicture : public MinePicture {
  protected:
    // Past the mine's own textures.
    static constexpr int FlareSlot = 42;
    // Besides the door, the sentry and the powerups that the level places, with their models and the flare of
    // the powerups' halos. Where back ends must agree the flare is a flat colour too.
    void LoadDefinitions(bool flat) override {
        MinePicture::LoadDefinitions(flat);
        TextureInfo &t = GameTextures[FlareSlot];
        std::snprintf(t.name, sizeof t.name, "%s", "LightFlare");
        t.used = 1;
        t.alpha = 1.0f;
        t.destroyed = -1;
        if (flat) {
            t.flags = 0;
            t.image = bitmap_Create(32, 32, 0);
            std::fill(bitmap_Pixels(t.image), bitmap_Pixels(t.image) + 32 * 32, uint16_t{0xEB5A});
        } else {
            t.flags = 0x2000;
            Put(h3content::content_LightFlare(), "lightflare.kgf");
            t.image = bitmap_LoadFile((dir / "lightflare.kgf").c_str(), false, 0);
            ASSERT_GT(t.image, 0);
        }
        Put(h3content::content_RobotModel(), "sentry.kof");
        Put(h3content::content_LaserPowerupModel(), "laserpow.kof");
        Put(h3content::content_PowerupModel(), "orb.kof");
        Put(h3content::content_Level1ObjectPages(), "objects.gam");
        char table[sizeof TableFilename];
        std::memcpy(table, TableFilename, sizeof table);
        std::snprintf(TableFilename, sizeof TableFilename, "%s", (dir / "objects.gam").c_str());
        for (const char *name : {"Sentry", "Vauss", "4PackConc", "Shield"})
            EXPECT_GE(generic_FindOrLoad(name, nullptr), 0) << name;
        std::memcpy(TableFilename, table, sizeof table);
    }
    void SetUp() override {
        MinePicture::SetUp();
        GameTextures[FlareSlot] = TextureInfo{};
    }
    void TearDown() override {
        ViewerObject = nullptr;
        MinePicture::TearDown();
        objinfo_FreeAllAtExit();
        GameTextures[FlareSlot] = TextureInfo{};
    }

    // The level's objects as read, each robot held at one frame of its idle animation: a robot starts it
    // at a frame drawn from the game's generator, whose draws before the level's robots are not the
    // pictures' to fix.
    void LoadLevel(bool flat) {
        Load(flat);
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT) Objects[i].rend.pm.anim_frame = 40;
    }

    int Find(int type, const char *definition) const {
        const int id = objinfo_IndexByName(definition);
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == type && Objects[i].id == id) return i;
        return -1;
    }

  public:
    // The store's sentry seen from twelve units before it, level with it, the reactor hall beyond at the
    // height of its pulse; the two powerups ahead of the start from between the start and them.
    void AtTheSentry() {
        GameClock = 1.5f;
        Draw({220, 15, 112}, Matrix3{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, 4);
    }
    void AtThePowerups() { Draw({25, 16, 40}, AlongX(), 0); }

  protected:
    // Pixels that differ between two pictures.
    static int Differ(const Picture &a, const Picture &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += a[i] != b[i];
        return n;
    }
    // The picture again with the object taken out of its room.
    Picture Without(int slot, std::vector<uint16_t> &pixels, void (ObjectPicture::*camera)()) {
        const int room = Objects[slot].room;
        object_UnlinkFromRoom(slot);
        Picture p = Software(pixels, [this, camera] { (this->*camera)(); });
        renderer_Close();
        EXPECT_TRUE(object_LinkToRoom(slot, room));
        return p;
    }
};

TEST_F(ObjectPicture, TheSentryAndThePowerupsArePinnedOnSoftware) {
    LoadLevel(false);
    ViewerObject = &Objects[0];
    const int sentry = Find(OBJ_ROBOT, "Sentry"), vauss = Find(OBJ_POWERUP, "Vauss"),
              missiles = Find(OBJ_POWERUP, "4PackConc");
    ASSERT_GE(sentry, 0);
    ASSERT_GE(vauss, 0);
    ASSERT_GE(missiles, 0);
    std::vector<uint16_t> pixels;
    Picture atSentry = Software(pixels, [this] { AtTheSentry(); });
    renderer_Close();
    Picture atPowerups = Software(pixels, [this] { AtThePowerups(); });
    renderer_Close();
    // Each is drawn, and shaped: the sentry fills a good part of the view, each powerup a little of it.
    int store = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_ROBOT && Objects[i].room == 4) store = i;
    ASSERT_GE(store, 0);
    EXPECT_GT(Differ(atSentry, Without(store, pixels, &ObjectPicture::AtTheSentry)), 10000);
    for (int slot : {vauss, missiles}) {
        const int differ = Differ(atPowerups, Without(slot, pixels, &ObjectPicture::AtThePowerups));
        EXPECT_GT(differ, 1000) << slot;
        EXPECT_LT(differ, 10000) << slot;
    }
    EXPECT_EQ(PictureHash(atSentry), 0x6f5a2eb240ba942dull) << std::hex << PictureHash(atSentry);
    EXPECT_EQ(PictureHash(atPowerups), 0x49c88542b51f0fa1ull) << std::hex << PictureHash(atPowerups);
}

// With flat colours and white lightmaps OpenGL's lit faces and models show the software picture.
TEST_F(ObjectPicture, OpenGlAgreesWithTheSentryAndThePowerups) {
    LoadLevel(true);
    FlatAndWhite();
    ViewerObject = &Objects[0];
    std::vector<uint16_t> pixels;
    RendererHardware = false;
    Picture atSentry = Software(pixels, [this] { AtTheSentry(); });
    renderer_Close();
    Picture atPowerups = Software(pixels, [this] { AtThePowerups(); });
    renderer_Close();
    GlPicture gl;
    REQUIRE_OPENGL(gl.Start());
    {
        SCOPED_TRACE("the sentry");
        ExpectAgree(atSentry, gl.Draw([this] { AtTheSentry(); }));
    }
    {
        SCOPED_TRACE("the powerups");
        ExpectAgree(atPowerups, gl.Draw([this] { AtThePowerups(); }));
    }
}

} // namespace
