// The dialog toolkit's tests: the headless UI harness with the sample data set's toolkit art written into
// a search directory, both UI fonts set and the frame art loaded.
#pragma once

#include <deque>
#include <functional>

#include "content/uiart.h"
#include "dialogstage.h"
#include "core/cfile/cfile.h"
#include "frontend/newui/newuicore.h"
#include "uiharness.h"

class NewuiHarness : public UiHarness {
  public:
    FontHandle SavedSmall = -1, SavedLarge = -1;

    // Scripted input: every UI frame with input ends in the pacing sleep, and each sleep runs the next step
    // of the script, so the toolkit's own loops (which flush the keys when they start) meet the keys and
    // clicks in order. A loop that outlives its script is ended by the end-of-level request, so a test
    // that goes wrong fails instead of hanging.
    static inline std::deque<std::function<void()>> &Script = DialogStage::Script;
    static inline int IdleSleeps = 0;
    static constexpr int MaxIdleSleeps = 400;
    static constexpr TimerSource ScriptClock = {[](int64_t *) { return false; }, [] { return int64_t(0); },
                                                [] { return NowMs; }, [] { return 1u; },
                                                [](uint32_t ms) {
                                                    NowMs += ms;
                                                    if (!Script.empty()) {
                                                        auto step = std::move(Script.front());
                                                        Script.pop_front();
                                                        step();
                                                    } else if (++IdleSleeps > MaxIdleSleeps) {
                                                        UiCloseRequest = true;
                                                    }
                                                }};
    // Steps run one a frame: a key tap, a click, typed text (one character a frame), an idle frame.
    static void ScriptKey(int code) {
        Script.push_back([code] { Tap(code); });
    }
    static void ScriptText(const char *text) {
        for (const char *p = text; *p; p++) {
            int key = ddio_AsciiToKey(static_cast<unsigned char>(*p));
            Script.push_back([key] { Tap(key); });
        }
    }
    static void ScriptClick(int x, int y) {
        Script.push_back([x, y] {
            MoveMouse(x, y);
            QueueButton(true);
            QueueButton(false);
        });
    }
    static void ScriptIdle(int frames = 1) {
        for (int i = 0; i < frames; i++)
            Script.push_back([] {});
    }
    static void ScriptDo(std::function<void()> step) { Script.push_back(std::move(step)); }

    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        Script.clear();
        IdleSleeps = 0;
        timer_SetSource(&ScriptClock);
        SavedSmall = SMALL_UI_FONT;
        SavedLarge = LARGE_UI_FONT;
        SMALL_UI_FONT = LARGE_UI_FONT = Font;
        for (const h3content::UiArtFile &f : h3content::content_UiArtFiles())
            ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + f.name, h3content::content_UiArt(f.name)));
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(Dir.c_str(), nullptr));
        newui_ResetFrameState();
        if (LoadArt) newui_LoadArt();
        Rec.Clear();
    }

    void TearDown() override {
        Script.clear();
        newui_FreeArt();
        newui_ResetFrameState();
        cfile_ClearSearchDirs();
        SMALL_UI_FONT = SavedSmall;
        LARGE_UI_FONT = SavedLarge;
        UiHarness::TearDown();
    }

    // Writes a plain kgf of that size into the search directory.
    void WritePicture(const char *name, int w, int h) {
        h3writers::KgfImage img;
        img.name = name;
        img.width = w;
        img.height = h;
        img.levels.push_back(std::vector<uint16_t>(static_cast<size_t>(w) * h, 0x801F));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + name, h3writers::WriteKgf(img)));
    }

  protected:
    bool LoadArt = true;
};
