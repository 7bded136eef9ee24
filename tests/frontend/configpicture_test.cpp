// The pilot configuration dialog with the sample ship turning, and the keyboard binding page of the
// controller menu on the game's own controls, as the software rasterizer draws them on the sample data set's
// art, fonts and strings: each picture pinned.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/custom.h"
#include "content/models.h"
#include "content/strings.h"
#include "core/math/fixangle.h"
#include "frontend/pilotconfig.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polyeffect.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/3d/xform.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "optionsfixture.h"
#include "screenpictures.h"

namespace {

namespace fs = std::filesystem;

class ConfigPictures : public ScreenPicturesOn<OptionsHarness> {
  protected:
    ShipInfo SavedShips[2];
    int SavedCustomTexture = -1;

    void SetUp() override {
        ScreenPicturesOn<OptionsHarness>::SetUp();
        if (HasFatalFailure()) return;
        // The sample's own texts in place of the numbered ones.
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/h3.str", h3content::content_MainStringTable()));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        for (int i = 0; i < 2; i++)
            SavedShips[i] = Ships[i];
        SavedCustomTexture = Players[0].custom_texture;
        angle_InitTables();
        lightmap_Init();
        xform_SetAspectOverride(0);
        gametexture_Init();
        polymodel_ClearAll();
        ModelDrawEffect none{};
        polymodel_SetDrawEffect(&none);
    }
    void TearDown() override {
        ui_PrintedTextHook = nullptr;
        while (xform_InstanceDepth() > 0)
            xform_LeaveInstance();
        polymodel_ClearAll();
        gametexture_FreeAllAtExit();
        for (int i = 0; i < 2; i++)
            Ships[i] = SavedShips[i];
        Players[0].custom_texture = SavedCustomTexture;
        ScreenPicturesOn<OptionsHarness>::TearDown();
    }
};

TEST_F(ConfigPictures, ThePilotDialogShowsTheShipTurnedAsFarAsItsTimeHasRun) {
    StartSoftware();
    // The sample ship with its textures, listed beside a second ship, and the player's custom texture slot.
    const struct {
        const char *name;
        std::vector<uint8_t> (*build)();
    } textures[] = {{"Metal floor", h3content::content_MetalFloor},
                    {"Light panel", h3content::content_LightPanel},
                    {"LightFlare", h3content::content_LightFlare}};
    for (const auto &t : textures) {
        std::string file = Dir + "/" + t.name + ".kgf";
        ASSERT_TRUE(h3writers::SaveBytes(file, t.build()));
        int slot = gametexture_AllocSlot();
        ASSERT_GE(slot, 0);
        std::snprintf(GameTextures[slot].name, sizeof GameTextures[slot].name, "%s", t.name);
        GameTextures[slot].image = bitmap_LoadFile(file.c_str(), false, PIXFMT_1555);
        ASSERT_GT(GameTextures[slot].image, 0) << t.name;
    }
    Players[0].custom_texture = gametexture_AllocSlot();
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/pyrogl.kof", h3content::content_ShipModel()));
    int model = polymodel_LoadByName((Dir + "/pyrogl.kof").c_str(), 0);
    ASSERT_GE(model, 0);
    Ships[0] = ShipInfo{};
    Ships[1] = ShipInfo{};
    std::snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro-GL");
    std::snprintf(Ships[1].name, sizeof Ships[1].name, "Zivo-VU");
    Ships[0].used = Ships[1].used = 1;
    Ships[0].model_handle = Ships[1].model_handle = model;
    // The sample's custom files: the pilot's logo is the imported one, its first taunt the whistle.
    std::string logo, taunt;
    for (const h3content::CustomFile &f : h3content::content_CustomFiles()) {
        fs::create_directories(fs::path(Dir + "/" + f.name).parent_path());
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + f.name, f.build()));
        std::string bare = fs::path(f.name).filename().string();
        if (bare.rfind("h3logo", 0) == 0) logo = bare;
        if (bare.rfind("whistle", 0) == 0) taunt = bare;
    }
    ASSERT_FALSE(logo.empty());
    PilotProfile pilot;
    pilot.ChooseShip("Pyro-GL");
    pilot.ChangeMedia(logo.c_str(), taunt.c_str(), "", nullptr, "", "");

    // A second and a half of turning, then the picture, then Cancel.
    ScriptIdle(30);
    ScriptShot();
    ScriptIdle();
    DialogStage::ClickGadget(UIID_CANCEL);
    EXPECT_FALSE(pilot_EditPilotDialog(&pilot));
    ASSERT_EQ(Shots, 1);
    // The ship covers a good part of its preview, and the rest of the dialog is drawn around it.
    int inPreview = 0, shown = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (Shot[y * W + x]) shown++;
    for (int y = 140; y < 260; y++)
        for (int x = 370; x < 520; x++)
            inPreview += Shot[y * W + x] != 0;
    EXPECT_GT(shown, 512 * 384 * 3 / 4);
    EXPECT_GT(inPreview, 0);
    // The logo's preview (42 x 42 at 220, 53 of the centred window) shows the star in its ring, not the
    // ship's leftover shading: its middle is the star's white.
    uint32_t middle = Shot[(48 + 53 + 21) * W + 64 + 220 + 21];
    EXPECT_GT(middle & 0xFF, 0xC0u) << std::hex << middle;
    EXPECT_EQ(PictureHash(Shot), 0xc33b272e0fa02f61ull) << std::hex << PictureHash(Shot);
}

TEST_F(ConfigPictures, TheKeyboardPageListsTheGameControlsWithTheirKeys) {
    StartSoftware();
    // Every text printed keeps inside the gadget that prints it: the page's tabs and key names too.
    static std::vector<std::string> overflowing;
    overflowing.clear();
    ui_PrintedTextHook = [](const UIPrintedText &t) {
        if (t.text[0] && (t.left < t.paintLeft || t.top < t.paintTop || t.right > t.paintRight ||
                          t.bottom > t.paintBottom))
            overflowing.push_back(t.text);
    };
    Controller = ctl_CreateMapper(NUM_CONTROL_FUNCTIONS, ControlFunctionDefs);
    ASSERT_NE(Controller, nullptr);
    ScriptIdle(10);
    ScriptShot();
    ScriptIdle();
    OnPage(AnyPage, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, 239); });
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_KEYBOARD);
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "the menu was left";
    ui_PrintedTextHook = nullptr;
    EXPECT_EQ(overflowing, std::vector<std::string>{});
    ASSERT_EQ(Shots, 1);
    EXPECT_EQ(PictureHash(Shot), 0x3bc3db08e263f4c9ull) << std::hex << PictureHash(Shot);
}

} // namespace
