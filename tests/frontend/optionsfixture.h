// The options and controller menus' tests: the headless harness with a numbered string table ("s<n>"), a
// settings store in memory, a current pilot whose file goes into the scratch directory, the settings these
// menus change put back afterwards, and steps that find the menu's controls by their titles.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "core/app/settingsstore.h"
#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/config.h"
#include "frontend/ctlconfig.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/pilotprofile.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "game/modeloop.h"
#include "graphics/renderer/renderer.h"
#include "newuifixture.h"
#include "objects/physics.h"
#include "platform/settings.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "view/render.h"
#include "writers/strwriter.h"

// Each test starts from known settings and a running trace. SetUp saves the globals these menus
// change before it sets its own values, and TearDown puts them back. The static steps below only
// queue work in Script; it is carried out when a test opens the menu.
class OptionsHarness : public NewuiHarness {
  public:
    // Static because the trace sink is a lambda without captures and has no harness object to
    // write to.
    static inline std::vector<std::string> Stages;

    void SetUp() override {
        NewuiHarness::SetUp();
        // A failed assertion in the base leaves only the base's SetUp, so it has to be checked
        // before going on.
        if (HasFatalFailure()) return;
        // The whole array is copied, so TearDown can restore it byte for byte.
        std::memcpy(SavedBase, BaseDirectory, sizeof SavedBase);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", Dir.c_str());
        std::vector<std::string> texts;
        for (int i = 0; i < 900; i++)
            texts.push_back("s" + std::to_string(i));
        // These entries carry a printf conversion. The others stay plain, so a title can be
        // compared with S(n) directly.
        texts[721] = "s721 %c";
        texts[122] = "s122 %s";
        texts[308] = "s308 %s";
        texts[309] = "s309 %s";
        texts[678] = "s678 %d";
        texts[19] = "s19 %s";
        ASSERT_TRUE(h3writers::str_Write(Dir + "/h3.str", h3writers::str_English(texts)));
        // The table in memory is dropped first, so the load below takes its texts from the file
        // just written.
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_EQ(loc_LoadMainTable(), 900);
        // The memory store is chosen before the settings object is made, which keeps the tests
        // away from the machine's real settings.
        settings_UseMemoryStore();
        Store = new GameSettingsStore;
        // Saving comes before the assignments below, otherwise TearDown would restore the test's
        // own values.
        SavedDetail = RenderDetail;
        SavedRenderer = GameRendererSettings;
        SavedPreset = PredefDetailSetting;
        SavedResolution = ResolutionIndex;
        SavedWidth = ScreenWidth;
        SavedHeight = ScreenHeight;
        SavedPreferred = PreferredRenderer;
        SavedKeyRamp = KeyRampTime;
        SavedHudMode = hud_GetMode();
        SavedStatMask = HudStatMask;
        GameRendererSettings.gamma = 1.5f;
        GameRendererSettings.bitDepth = 16;
        ResolutionIndex = 1;
        ScreenMode = SM_MENU;
        CurrentPilot = PilotProfile{};
        CurrentPilot.ChangeFileName("opt.plt");
        app_SetMode(APPMODE_MAIN_MENU);
        Stages.clear();
        // Installed last, so the stages of SetUp itself are not recorded.
        trace_Sink = [](const char *stage) { Stages.push_back(stage); };
    }

    void TearDown() override {
        // Tracing stops first, so closing down adds nothing to Stages.
        trace_Sink = nullptr;
        ui_CloseAllPanels();
        // Tests that need a controller assign a new one and leave it to this line; deleting null
        // is harmless for the rest.
        delete Controller;
        Controller = nullptr;
        RenderDetail = SavedDetail;
        GameRendererSettings = SavedRenderer;
        PredefDetailSetting = SavedPreset;
        ResolutionIndex = SavedResolution;
        ScreenWidth = SavedWidth;
        ScreenHeight = SavedHeight;
        PreferredRenderer = SavedPreferred;
        KeyRampTime = SavedKeyRamp;
        hud_SetMode(SavedHudMode);
        HudStatMask = SavedStatMask;
        ScreenMode = SM_NULL;
        app_SetMode(APPMODE_MAIN_MENU);
        CurrentPilot = PilotProfile{};
        UiCloseRequest = false;
        delete Store;
        Store = nullptr;
        settings_UseMemoryStore();
        loc_FreeMainTable();
        std::memcpy(BaseDirectory, SavedBase, sizeof SavedBase);
        NewuiHarness::TearDown();
    }

    // The nth control of the sheet with that title, none when absent.
    static newuiGadgetDesc *Find(newuiSheet *sheet, const std::string &title, int nth = 0) {
        // Without a sheet the loop does not run. nth drops only on a matching title: with nth 1
        // the first match lowers it to 0 and the second is returned.
        for (int i = 0; sheet && i < sheet->Count(); i++) {
            newuiGadgetDesc &d = sheet->Desc(i);
            if (d.title && title == d.title && nth-- == 0) return &d;
        }
        return nullptr;
    }
    static std::string S(int n) { return "s" + std::to_string(n); }

    // A step run once the options menu shows the page (any page), its gadgets live.
    static constexpr int AnyPage = -10;
    static void OnPage(int page, std::function<void(newuiPanedMenu *, newuiSheet *)> step, int tries = 50) {
        ScriptDo(PageStep(page, std::move(step), tries));
    }
    static std::function<void()> PageStep(int page, std::function<void(newuiPanedMenu *, newuiSheet *)> step,
                                          int tries) {
        // Everything is captured by copy, since the step runs after this function has returned.
        return [=] {
            // A result other than -1 means the menu has already been answered, so the step waits
            // for the next pass. The cast gives null when another kind of window is on top.
            auto *menu = UI.result == -1 ? dynamic_cast<newuiPanedMenu *>(DialogStage::Top()) : nullptr;
            bool shown = menu && (page == AnyPage || menu->ShownOption() == page) && menu->LiveSheet() &&
                         menu->LiveSheet()->Built();
            if (!shown) {
                // The retry goes to the front to keep later steps behind it. With 50 tries the
                // page is checked at most 51 times, then the step is dropped silently.
                if (tries > 0) Script.push_front(PageStep(page, step, tries - 1));
                return;
            }
            step(menu, menu->LiveSheet());
        };
    }
    // A click on the middle of a gadget of the top window.
    static void ClickLive(UIControl *g) {
        UIPanel *top = DialogStage::Top();
        // Stops before a missing gadget is used; its position is relative to the window, so the
        // window's own is added.
        ASSERT_NE(g, nullptr);
        MoveMouse(top->X + g->X + g->W / 2, top->Y + g->Y + g->H / 2);
        QueueButton(true);
        QueueButton(false);
    }
    static void ClickTab(newuiPanedMenu *menu, int id) {
        // An id that no tab has queues no click at all.
        for (int i = 0; i < menu->OptionCount(); i++)
            if (menu->Tab(i)->Id == id) ClickLive(menu->Tab(i));
    }
    // Steps: show a page, click a control of the page shown, leave with Done.
    static void ShowPage(int page) {
        // Only clicks the tab; waiting for the page to appear is left to the next step that names
        // it.
        OnPage(AnyPage, [page](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, page); });
    }
    static void Click(int page, const std::string &title, int nth = 0) {
        OnPage(page, [title, nth](newuiPanedMenu *, newuiSheet *sheet) {
            // Looked up when the step runs, because the live gadget exists only while its page is
            // built.
            newuiGadgetDesc *d = Find(sheet, title, nth);
            ASSERT_NE(d, nullptr) << title;
            ClickLive(d->live);
        });
    }
    // The slider moved to the position by one arrow key, so that it reports as a player's move does.
    static void Slide(int page, const std::string &title, int position) {
        OnPage(page, [title, position](newuiPanedMenu *menu, newuiSheet *sheet) {
            newuiGadgetDesc *d = Find(sheet, title);
            ASSERT_NE(d, nullptr) << title;
            auto *slider = static_cast<newuiArtSlider *>(d->live);
            // The arrow key goes to the gadget in focus, so the slider has to get it first.
            menu->SetFocusGadget(slider);
            // Stops one short and lets the key do the rest: for 60 it is set to 59 and Right
            // follows; for 0 it is set to 1 and Left follows.
            slider->SetPosition(position > 0 ? position - 1 : 1);
            Tap(position > 0 ? KEY_RIGHT : KEY_LEFT);
        });
    }
    static void Done(int page) {
        OnPage(page, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, CONFIG_OPT_DONE); });
    }
    static int Radio(newuiSheet *sheet, const std::string &first) {
        newuiGadgetDesc *d = Find(sheet, first);
        // -99 marks a missing control and cannot be mistaken for -1 or a real choice.
        return d ? d->value.i : -99;
    }

    GameSettingsStore *Store = nullptr;
    char SavedBase[sizeof BaseDirectory] = {};
    DetailSettings SavedDetail{};
    RendererSettings SavedRenderer{};
    int SavedWidth = 640, SavedHeight = 480;
    int SavedPreset = 0, SavedResolution = 1, SavedPreferred = 5, SavedHudMode = 0;
    uint16_t SavedStatMask = 0;
    float SavedKeyRamp = 0;
};
