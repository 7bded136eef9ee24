// The TelCom tests' harness: the UI harness's clock, keys, mouse and recording back end, the small UI font
// as both briefing fonts, pictures written into a search directory, two monitors, and the TelCom reset.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/cfile/cfile.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "game/gameshell.h"
#include "uiharness.h"
#include "writers/kgfwriter.h"

class TelcomHarness : public UiHarness {
  protected:
    void SetUp() override {
        UiHarness::SetUp();
        telcom_Reset();
        BRIEFING_FONT = BBRIEFING_FONT = Font;
        ASSERT_TRUE(cfile_AddSearchDir(Dir.c_str(), nullptr));
        Telcom.monitors[0] = {40, 340, 20, 520};
        Telcom.monitors[1] = {360, 460, 100, 400};
        ScreenWidth = 640;
        ScreenHeight = 480;
        TelcomLastPollTime = timer_Seconds();
        TelcomFrame.last_draw_time = timer_Seconds();
    }
    void TearDown() override {
        telcom_Reset();
        telcom_FreeFrameBitmap();
        BRIEFING_FONT = BBRIEFING_FONT = -1;
        cfile_ClearSearchDirs();
        UiHarness::TearDown();
    }

    // A kgf picture of one colour (or of the given pixels) under the name, in the search directory.
    void Picture(const std::string &name, int w, int h, uint16_t pixel = 0xFFFF,
                 std::vector<uint16_t> pixels = {}) {
        h3writers::KgfImage image;
        image.name = name;
        image.width = w;
        image.height = h;
        if (pixels.empty()) pixels.assign(static_cast<size_t>(w) * h, pixel);
        image.levels.push_back(pixels);
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + name, h3writers::WriteKgf(image)));
    }

    // The effects of a page in list order.
    static std::vector<int> PageList(int page) {
        std::vector<int> out;
        for (int i = TelcomPageHeads[page]; i != -1; i = TelcomEffects[i].next)
            out.push_back(i);
        return out;
    }
    static std::vector<int> PageListBackwards(int page) {
        std::vector<int> out;
        int last = TelcomPageHeads[page];
        while (last != -1 && TelcomEffects[last].next != -1)
            last = TelcomEffects[last].next;
        for (int i = last; i != -1; i = TelcomEffects[i].prev)
            out.insert(out.begin(), i);
        return out;
    }
    static std::vector<int> Events(int effect) {
        std::vector<int> out;
        TelComEffectEventSlot slot;
        while (telcom_NextEffectEvent(effect, &slot))
            out.push_back(slot.event);
        return out;
    }
    static int Text(int page, const char *text, uint8_t flags = 0, int style = TC_TEXT_NONE, int fade = 0) {
        TelComTextDesc d{};
        d.flags = static_cast<uint8_t>(flags | TDF_BOX);
        d.left = 0, d.right = 400, d.top = 0, d.bottom = 200;
        d.style = style;
        d.fade = fade;
        if (!telcom_AddTextEffect(&d, text, 0, page, TELCOM_NO_ID)) return -1;
        return LastCreated(page);
    }
    static int Button(int page, int x, int y, const char *normal = "button.kgf", bool tabStop = true,
                      int id = -1) {
        TelComButtonDesc d{};
        snprintf(d.files[TCB_NORMAL], sizeof d.files[0], "%s", normal);
        snprintf(d.files[TCB_FOCUSED], sizeof d.files[0], "%s", normal);
        d.x = x;
        d.y = y;
        d.tab_stop = tabStop;
        d.type = TC_BUT_NEXT_PAGE;
        d.click = TC_CLICK_RELEASE;
        d.sibling_id = d.target_id = -1;
        return telcom_AddButtonEffect(&d, 0, page, id);
    }
    // The highest-numbered effect in use on the page: the last one created while nothing is freed.
    static int LastCreated(int page) {
        int best = -1;
        for (int i : PageList(page))
            best = std::max(best, i);
        return best;
    }
    static void ReadyPages(int count) {
        for (int p = 0; p < count; p++) {
            telcom_BeginScreen(p);
            telcom_EndScreen();
        }
    }
};
