// The options menu on the headless harness, worked by clicks and keys a frame at a time: the detail
// presets and sliders, the sound page over a running game, the HUD items, a new resolution, the brightness
// dialog, the controller settings and key-ramp dialogs, and what Done writes. Every text of the string
// table reads "s<number>", so the controls are found by their titles.
#include "core/controls/controller.h"
#include "core/ddio/forcefeedback.h"
#include "core/ddio/input.h"
#include "core/feedback/ffeffects.h"
#include "platform/ffbdevice.h"
#include "frontend/ctlconfig.h"
#include "optionsfixture.h"

namespace {

// A controller that keeps the sensitivities it is given.
class SensitivityMapper : public ControlMapper {
  public:
    // Indexed directly by axis number, so a caller must stay below 7 for the joystick and below 3
    // for the mouse.
    float joystick[7] = {1, 1, 1, 1, 1, 1, 1}, mouse[3] = {1, 1, 1};
    void Flush() override {}
    PackedBinding DetectInput(int) override { return 0; }
    void SetBinding(int, const int *, PackedBinding, const uint8_t *) override {}
    // Fills both slots with the same fixed answer for any function, so a caller never reads
    // uninitialised values.
    void GetBinding(int, int kinds[2], PackedBinding *binding, uint8_t flags[2]) override {
        kinds[0] = kinds[1] = 0;
        *binding = 0xFFFF0000u;
        flags[0] = flags[1] = 0;
    }
    void SetFunctionFlag(int, uint8_t) override {}
    bool ReadFunction(int, ControlValue *, int) override { return false; }
    // Every kind other than CTLSRC_JOYAXIS is taken as the mouse.
    float GetSensitivity(int kind, int axis) override {
        return kind == CTLSRC_JOYAXIS ? joystick[axis] : mouse[axis];
    }
    // The conditional yields the array element itself, so the value is assigned in place and
    // GetSensitivity returns it from then on.
    void SetSensitivity(int kind, int axis, float value) override {
        (kind == CTLSRC_JOYAXIS ? joystick[axis] : mouse[axis]) = value;
    }
    // Handing back the definition's own id makes each definition look accepted.
    int DefineFunction(const ControlFunctionDef &def) override { return def.id; }
    void EnableDevices(bool, bool) override {}
    const char *BindingName(int, int, int) override { return nullptr; }
    int MouseActivity(int *, int *) override { return 0; }
    int JoystickActivity(int *, int *) override { return 0; }
};

class Options : public OptionsHarness {};

} // namespace

TEST_F(Options, APresetShowsItsValuesAndAChangeMakesItCustom) {
    config_SetDetailPreset(1);
    // The starting values are ones the page is not expected to hold, so a step that never ran
    // shows up in the checks below.
    int shownAfterFogOff = -1;
    uint8_t fogAfterFogOff = 9, fogAfterPreset = 9;
    // From here to Done the calls only queue steps. They run in this order inside
    // config_RunOptions, which is why the lambdas may fill the locals by reference.
    ShowPage(CONFIG_OPT_DETAIL);
    Click(CONFIG_OPT_DETAIL, S(499)); // preset 2
    Click(CONFIG_OPT_DETAIL, S(489)); // fog off
    // Gives the menu a pass to act on the click before the page is read.
    ScriptIdle();
    OnPage(CONFIG_OPT_DETAIL, [&](newuiPanedMenu *, newuiSheet *sheet) {
        // A radio group's choice is kept in the descriptor of its first control, here the one
        // titled S(485).
        shownAfterFogOff = Radio(sheet, S(485));
        fogAfterFogOff = Find(sheet, S(489))->value.b;
    });
    // Fog is off and the preset custom at this point, so this click has to bring the fog back to
    // 1.
    Click(CONFIG_OPT_DETAIL, S(499));
    ScriptIdle();
    OnPage(CONFIG_OPT_DETAIL,
           [&](newuiPanedMenu *, newuiSheet *sheet) { fogAfterPreset = Find(sheet, S(489))->value.b; });
    Done(CONFIG_OPT_DETAIL);
    config_RunOptions();
    // The harness counts idle waits up to a limit; staying below it means the menu ended on its
    // own and was not cut off.
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "Done closed the menu";
    EXPECT_EQ(shownAfterFogOff, DETAIL_PRESET_CUSTOM);
    EXPECT_EQ(fogAfterFogOff, 0);
    EXPECT_EQ(fogAfterPreset, 1) << "choosing the preset again restores its fog";
    // The choice has to reach both the global and the settings store, under the name read below.
    EXPECT_EQ(PredefDetailSetting, 2);
    int stored = -1;
    ASSERT_TRUE(GameSettings->ReadNumber("PredefDetailSetting", &stored, 4));
    EXPECT_EQ(stored, 2);
    EXPECT_FLOAT_EQ(RenderDetail.pixelError, 12.0f);
    EXPECT_FLOAT_EQ(RenderDetail.terrainDistance, 1600.0f);
    EXPECT_EQ(RenderDetail.fog, 1);
    EXPECT_EQ(RenderDetail.specularMapping, 0);
    EXPECT_EQ(RenderDetail.weaponCoronas, 1);
}

TEST_F(Options, TheSlidersShowAndStoreTheirScales) {
    struct Case {
        const char *what;
        int preset;
        int terrainTo, pixelTo; // -1 not moved
        int terrainShown, pixelShown;
        float terrain, pixel;
        int storedPreset;
    };
    // Terrain position p means a distance of 1280 + 32 * p: preset 3's 1920 shows as 20, and the
    // far end 60 gives 3200. Pixel error runs the other way as 24 - p: 10 shows as 14, and
    // position 20 gives 4.
    const Case cases[] = {
        // Preset 0's pixel error of 25 is below the slider's range: it survives when the slider stays.
        {"preset 0 opened and left", 0, -1, -1, 0, 0, 1280.0f, 25.0f, 0},
        {"terrain to the far end", 0, 60, -1, 0, 0, 3200.0f, 25.0f, DETAIL_PRESET_CUSTOM},
        {"pixel error to 24 - 20", 3, -1, 20, 20, 14, 1920.0f, 4.0f, DETAIL_PRESET_CUSTOM},
        {"terrain to the near end", 3, 0, -1, 20, 14, 1280.0f, 10.0f, DETAIL_PRESET_CUSTOM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The preset goes into the live settings and into the store, so both agree before the menu
        // opens.
        config_SetDetailPreset(c.preset);
        GameSettings->WriteNumber("PredefDetailSetting", c.preset);
        DetailSettings before = RenderDetail;
        int terrainShown = -1, pixelShown = -1;
        ShowPage(CONFIG_OPT_DETAIL);
        // Queued ahead of the slides, so it reads the positions the page opened with.
        OnPage(CONFIG_OPT_DETAIL, [&](newuiPanedMenu *, newuiSheet *sheet) {
            terrainShown = Find(sheet, S(77))->value.s[0];
            pixelShown = Find(sheet, S(76))->value.s[0];
        });
        // A target of -1 queues no move, which leaves the slider untouched and lets the case check
        // that its value is kept exactly.
        if (c.terrainTo >= 0) Slide(CONFIG_OPT_DETAIL, S(77), c.terrainTo);
        if (c.pixelTo >= 0) Slide(CONFIG_OPT_DETAIL, S(76), c.pixelTo);
        Done(CONFIG_OPT_DETAIL);
        config_RunOptions();
        EXPECT_EQ(terrainShown, c.terrainShown);
        EXPECT_EQ(pixelShown, c.pixelShown);
        EXPECT_FLOAT_EQ(RenderDetail.terrainDistance, c.terrain);
        EXPECT_FLOAT_EQ(RenderDetail.pixelError, c.pixel);
        EXPECT_EQ(PredefDetailSetting, c.storedPreset);
        // Moving a slider may change its own value and the preset number, but no other detail
        // setting.
        EXPECT_EQ(RenderDetail.fog, before.fog);
        EXPECT_EQ(RenderDetail.fastHeadlight, before.fastHeadlight);
        EXPECT_EQ(RenderDetail.objectComplexity, before.objectComplexity);
    }
}

TEST_F(Options, ARunningGameHidesTheSoundRestartsAndTakesTheHudAtOnce) {
    // The same steps run outside and inside a game, and only the expectations differ.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "in a game" : "in the menus");
        app_SetMode(running ? APPMODE_NEW_GAME : APPMODE_MAIN_MENU);
        hud_SetMode(HUD_FULLSCREEN);
        // One bit set beforehand shows whether the live mask is left alone, added to or
        // overwritten.
        HudStatMask = 0x01;
        int mask1 = 0, mask2 = 0;
        // Both masks of the pilot start at zero, so the bits found later come from this run of the
        // menu.
        CurrentPilot.ChangeHudSettings(nullptr, &mask1, &mask2, nullptr, nullptr);
        // Starting from true, the two flags can become false only if the step really looked at the
        // page.
        bool quality = true, count = true;
        ShowPage(CONFIG_OPT_SOUND);
        OnPage(CONFIG_OPT_SOUND, [&](newuiPanedMenu *, newuiSheet *sheet) {
            quality = Find(sheet, S(294)) != nullptr;
            count = Find(sheet, S(817)) != nullptr;
            EXPECT_NE(Find(sheet, S(66)), nullptr);
            EXPECT_NE(Find(sheet, S(286)), nullptr);
        });
        ShowPage(CONFIG_OPT_HUD);
        // Titles repeat on this page; the last argument picks among equal ones, counting from
        // zero.
        Click(CONFIG_OPT_HUD, S(297), 0); // the first item (0x80) on the HUD
        Click(CONFIG_OPT_HUD, S(298), 1); // the second (0x06) in the cockpit
        Click(CONFIG_OPT_HUD, S(80), 0);  // 0x400 on
        Done(CONFIG_OPT_HUD);
        config_RunOptions();
        EXPECT_EQ(quality, !running);
        EXPECT_EQ(count, !running);
        CurrentPilot.HudSettings(nullptr, &mask1, &mask2, nullptr, nullptr);
        // The bits 0x1020 are there although no step chose them and the mask began at zero; 0x80
        // and 0x400 come from the clicks. Items put in the cockpit go to the second mask instead.
        EXPECT_EQ(mask1, 0x1020 | 0x80 | 0x400);
        EXPECT_EQ(mask2, 0x06);
        // In a game the live mask joins both pilot masks with 0x800 and keeps the 0x01 it had,
        // 0x1CA7 in all.
        if (running)
            EXPECT_EQ(HudStatMask, 0x1020 | 0x80 | 0x400 | 0x800 | 0x01 | 0x06);
        else
            EXPECT_EQ(HudStatMask, 0x01) << "no game: the HUD is left alone";
    }
}

TEST_F(Options, TheSoundSlidersSetTheVolumesAndTheCountOnlyWhenMoved) {
    // The starting volumes differ from the targets, so the checks can tell a moved slider from one
    // that did nothing.
    GameSound.SetOverallVolume(1.0f);
    music_ChangeVolume(0.5f);
    GameSound.SetSoundLimit(30);
    ShowPage(CONFIG_OPT_SOUND);
    // The volume sliders count in tenths: position 3 is 0.3 and position 8 is 0.8.
    Slide(CONFIG_OPT_SOUND, S(66), 3);
    Slide(CONFIG_OPT_SOUND, S(286), 8);
    float during = -1;
    // Read between the slide and Done, so it catches the volume while the menu is still open.
    OnPage(CONFIG_OPT_SOUND, [&](newuiPanedMenu *, newuiSheet *) { during = GameSound.GetOverallVolume(); });
    Done(CONFIG_OPT_SOUND);
    config_RunOptions();
    EXPECT_NEAR(during, 0.3f, 1e-5) << "the volume acts while the menu is up";
    EXPECT_NEAR(GameSound.GetOverallVolume(), 0.3f, 1e-5);
    EXPECT_NEAR(music_ReadVolume(), 0.8f, 1e-5);
    // The first run did not touch the count slider, so the limit of 30 must come through
    // unchanged. The second run moves it to 5, which stores 25.
    EXPECT_EQ(GameSound.GetSoundLimit(), 30);
    ShowPage(CONFIG_OPT_SOUND);
    Slide(CONFIG_OPT_SOUND, S(817), 5);
    Done(CONFIG_OPT_SOUND);
    config_RunOptions();
    EXPECT_EQ(GameSound.GetSoundLimit(), 25);
    // OptionsHarness does not restore the volumes or the sound limit, so the test sets them
    // itself.
    GameSound.SetOverallVolume(1.0f);
    music_ChangeVolume(0.5f);
    GameSound.SetSoundLimit(30);
}

TEST_F(Options, ANewResolutionRestartsTheRendererOverAGame) {
    PreferredRenderer = DRIVER_OPENGL;
    // The game mode is entered before the menu and its trace cleared, so the count below covers
    // only the mode changes made while the menu ran.
    game_SetScreenMode(SM_GAME, true);
    ASSERT_EQ(ScreenWidth, 640);
    Stages.clear();
    bool depthShown = false;
    // No ShowPage comes first: the step relies on the video page being the one the menu opens
    // with.
    OnPage(CONFIG_OPT_VIDEO, [&](newuiPanedMenu *, newuiSheet *sheet) { depthShown = Find(sheet, S(474)); });
    Click(CONFIG_OPT_VIDEO, "800x600");
    Done(CONFIG_OPT_VIDEO);
    config_RunOptions();
    EXPECT_TRUE(depthShown) << "OpenGL in game mode offers the bit depth";
    // The harness starts each test at index 1, so 2 can only come from the click.
    EXPECT_EQ(ResolutionIndex, 2);
    EXPECT_EQ(ScreenWidth, 800);
    EXPECT_EQ(ScreenHeight, 600);
    EXPECT_EQ(game_ScreenMode(), SM_GAME);
    // Two mode changes are expected, and the menu must end in game mode at the new size.
    EXPECT_EQ(std::count(Stages.begin(), Stages.end(), "game_SetScreenMode"), 2);
    // The pilot's HUD size has to follow the new screen, otherwise it would still describe the old
    // one.
    int width = 0, height = 0;
    CurrentPilot.HudSettings(nullptr, nullptr, nullptr, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // Leaves game mode and resets the shell before the harness puts the saved screen values back.
    game_SetScreenMode(SM_NULL);
    game_ResetShell();
}

TEST_F(Options, TheGeneralPageStoresLevelingViewsDevicesAndOptions) {
    TerrainLeveling = 2;
    RoomLeveling = 2;
    MissileView = 0;
    // Both bits are set at first; switching the mouse off clears the bit of value 2 and leaves 1.
    CurrentPilot.controlFlags = 3;
    GameOptions[0] = GameOptions[1] = GameOptions[2] = false;
    ShowPage(CONFIG_OPT_GENERAL);
    // The same title serves several groups, so the index tells them apart. The group between these
    // two is skipped, and RoomLeveling must stay at 2.
    Click(CONFIG_OPT_GENERAL, S(71), 0); // terrain leveling off
    Click(CONFIG_OPT_GENERAL, S(71), 2); // no missile view: -1
    Click(CONFIG_OPT_GENERAL, S(479));   // mouse off
    Click(CONFIG_OPT_GENERAL, S(814));   // game option 2
    Done(CONFIG_OPT_GENERAL);
    config_RunOptions();
    EXPECT_EQ(TerrainLeveling, 0);
    EXPECT_EQ(RoomLeveling, 2);
    EXPECT_EQ(MissileView, -1);
    EXPECT_EQ(CurrentPilot.controlFlags, 1);
    EXPECT_FALSE(GameOptions[0]);
    // The option is kept twice, in the live array and in the pilot, and both have to change.
    EXPECT_TRUE(GameOptions[1]);
    EXPECT_TRUE(CurrentPilot.gameOptions[1]);
    // These globals are not among those the harness restores.
    TerrainLeveling = RoomLeveling = 2;
    MissileView = 0;
    GameOptions[1] = false;
}

TEST_F(Options, DoneAndEscapeKeepWhatThePagesHoldAndWriteThePilotAndTheSettings) {
    struct Case {
        bool escape;
        float gamma;
    };
    // Done and Escape must give the same outcome: neither throws the page's changes away.
    for (const Case &c : {Case{false, 2.25f}, Case{true, 1.75f}}) {
        SCOPED_TRACE(c.escape ? "Escape" : "Done");
        // Removing the pilot file, clearing the trace and zeroing the idle count makes each check
        // prove something about this pass and not the one before.
        std::filesystem::remove(Dir + "/opt.plt");
        Stages.clear();
        IdleSleeps = 0;
        // Each case has its own gamma, so a value stored by the first cannot satisfy the second.
        // 2.25 and 1.75 are exact in binary, which allows the plain equality after the trip
        // through text.
        GameRendererSettings.gamma = c.gamma;
        GameRendererSettings.bilinear = 0;
        Click(CONFIG_OPT_VIDEO, "s60");
        if (c.escape)
            ScriptKey(KEY_ESC);
        else
            Done(CONFIG_OPT_VIDEO);
        config_RunOptions();
        EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "the menu was left";
        EXPECT_EQ(GameRendererSettings.bilinear, 1) << "the page's change is kept";
        EXPECT_TRUE(std::filesystem::exists(Dir + "/opt.plt"));
        // The setting is stored as text. The zeroed buffer keeps it terminated, and size passes in
        // the room available.
        char text[64] = {};
        int size = sizeof text;
        ASSERT_TRUE(GameSettings->ReadBytes("RS_gamma", text, &size));
        EXPECT_EQ(std::stof(text), c.gamma);
        EXPECT_NE(std::find(Stages.begin(), Stages.end(), "init_SaveSettings"), Stages.end());
    }
}

TEST_F(Options, TheBrightnessDialogTriesValuesAndCancelPutsTheOldBack) {
    struct Case {
        const char *what;
        int last; // the button that closes
        float gamma;
    };
    const Case cases[] = {{"cancel", UIID_CANCEL, 1.5f}, {"OK", UIID_OK, 2.6f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases start from 1.5, the value Cancel has to bring back after two others were
        // tried.
        GameRendererSettings.gamma = 1.5f;
        std::vector<float> tried;
        // Queues two steps: one moves the slider once the Try button is up, the next clicks Try.
        // The position is captured by value because the step runs long after this lambda has
        // returned.
        auto slide = [](int position) {
            DialogStage::WhenGadget(CONFIG_ID_GAMMA_TRY, [position](UIControl *) {
                UIPanel *top = DialogStage::Top();
                for (UIControl *g = top->FirstGadget; g; g = g->Next)
                    if (auto *s = dynamic_cast<newuiArtSlider *>(g)) s->SetPosition(position);
            });
            DialogStage::ClickGadget(CONFIG_ID_GAMMA_TRY);
        };
        slide(20);
        ScriptIdle();
        // Records the gamma in force after the first Try, before the second slide replaces it.
        ScriptDo([&] { tried.push_back(GameRendererSettings.gamma); });
        slide(80);
        ScriptIdle();
        ScriptDo([&] { tried.push_back(GameRendererSettings.gamma); });
        DialogStage::ClickGadget(c.last);
        config_RunGammaDialog();
        // Guards the indexing below in case a recording step never ran.
        ASSERT_EQ(tried.size(), 2u);
        // The scale is 1.0 + 0.02 * position: 20 gives 1.4 and 80 gives 2.6.
        EXPECT_NEAR(tried[0], 1.4f, 1e-4);
        EXPECT_NEAR(tried[1], 2.6f, 1e-4);
        EXPECT_NEAR(GameRendererSettings.gamma, c.gamma, 1e-4);
    }
}

TEST_F(Options, TheSettingsDialogScalesSensitivitiesByFive) {
    // The harness deletes Controller in TearDown, so the mapper is not freed here and stays
    // readable after the dialog closes.
    auto *mapper = new SensitivityMapper;
    Controller = mapper;
    mapper->joystick[1] = 1.0f;
    mapper->mouse[2] = 0.4f;
    int shownX = -1, shownMouseY = -1;
    // The sliders are told apart by their order in the gadget list: the first two belong to
    // joystick axes 1 and 2, the eighth to mouse axis 2.
    DialogStage::WhenGadget(UIID_OK, [&](UIControl *) {
        std::vector<newuiArtSlider *> sliders;
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *s = dynamic_cast<newuiArtSlider *>(g)) sliders.push_back(s);
        // The indexes below reach 7. A failed assertion leaves only this lambda, and the test then
        // goes on with shownX at -1.
        ASSERT_GE(sliders.size(), 8u);
        // Positions are read before any is moved. A sensitivity of 1.0 shows as 5 and 0.4 as 2;
        // going back, position 20 stores 4.0.
        shownX = sliders[0]->GetPosition();
        shownMouseY = sliders[7]->GetPosition();
        sliders[0]->SetPosition(20);
        sliders[1]->SetPosition(0);
    });
    DialogStage::ClickGadget(UIID_OK);
    ctlconfig_SettingsDialog();
    EXPECT_EQ(shownX, 5);
    EXPECT_EQ(shownMouseY, 2);
    EXPECT_FLOAT_EQ(mapper->joystick[1], 4.0f);
    EXPECT_FLOAT_EQ(mapper->joystick[2], 0.0f);
    // The mouse slider was only read, so its sensitivity must return from the dialog unchanged.
    EXPECT_FLOAT_EQ(mapper->mouse[2], 0.4f);
}

TEST_F(Options, TheForceGainShowsFiftyStepsAndStoresWhatTheSliderHolds) {
    // A force-feedback stick behind the input layer, so that the dialog offers the force settings.
    FakeFfDevice stick;
    // The stick is attached before the input layer starts, so that it is there when force feedback
    // is set up.
    plat_AttachDevice(&stick, 0);
    ddio_CreateDirectInput(InputStartInfo{});
    ddio_FfInit();
    ASSERT_NE(ddio_FfPrepare(), 0u);
    Controller = new SensitivityMapper;
    const float before = ffb_Gain();
    // One step is a fiftieth of the full gain: 0.2 shows as 10, position 25 stores 0.5 and
    // position 50 stores 1.0. The zero case checks that the lowest end is stored as well.
    struct Case {
        float gain;
        int moveTo; // -1 leaves the slider
        int shown;
        float stored;
    } cases[] = {{0.5f, -1, 25, 0.5f}, {0.2f, 25, 10, 0.5f}, {0.5f, 50, 25, 1.0f}, {0.5f, 0, 25, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moveTo);
        ffb_SetGain(c.gain);
        int shown = -1;
        DialogStage::WhenGadget(UIID_OK, [&](UIControl *) {
            auto *window = dynamic_cast<newuiFramedWindow *>(DialogStage::Top());
            ASSERT_NE(window, nullptr);
            // The slider is found through its title and the descriptor's live gadget, so its place
            // among the dialog's other sliders does not matter.
            newuiGadgetDesc *d = Find(window->PageSheet(), S(498));
            ASSERT_NE(d, nullptr) << "the gain slider";
            auto *slider = static_cast<newuiArtSlider *>(d->live);
            shown = slider->GetPosition();
            if (c.moveTo >= 0) slider->SetPosition(c.moveTo);
        });
        DialogStage::ClickGadget(UIID_OK);
        ctlconfig_SettingsDialog();
        EXPECT_EQ(shown, c.shown);
        EXPECT_FLOAT_EQ(ffb_Gain(), c.stored);
        // The device counts its gain in ten-thousandths, so 0.5 arrives as 5000.
        EXPECT_EQ(stick.gain, uint32_t(c.stored * 10000)) << "the device takes the gain";
    }
    // Undone in reverse order of setup. The stick is a local object and has to be detached before
    // it goes out of scope.
    ffb_SetGain(before);
    ddio_FfShutdown();
    ddio_ReleaseDirectInput();
    plat_DetachDevices();
}

TEST_F(Options, TheKeyRampStepsByATwentieth) {
    KeyRampTime = 0.5f;
    int shown = -1;
    DialogStage::WhenGadget(UIID_OK, [&](UIControl *) {
        // The slider is recognised by its type, so the dialog needs no id for it.
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *s = dynamic_cast<newuiArtSlider *>(g)) {
                shown = s->GetPosition();
                s->SetPosition(7);
            }
    });
    DialogStage::ClickGadget(UIID_OK);
    ctlconfig_KeyRampDialog();
    // 0.5 / 0.05 gives position 10; moved to 7 it stores 0.35.
    EXPECT_EQ(shown, 10);
    EXPECT_FLOAT_EQ(KeyRampTime, 7 * 0.05f);
    KeyRampTime = 0.5f;
    // Position 2 would store 0.1, so a value still at 0.5 shows that Cancel dropped the move.
    DialogStage::WhenGadget(UIID_CANCEL, [](UIControl *) {
        for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
            if (auto *s = dynamic_cast<newuiArtSlider *>(g)) s->SetPosition(2);
    });
    DialogStage::ClickGadget(UIID_CANCEL);
    ctlconfig_KeyRampDialog();
    EXPECT_FLOAT_EQ(KeyRampTime, 0.5f) << "Cancel changes nothing";
}
