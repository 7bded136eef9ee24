// The HUD's tests: the view fixture with numbered strings, the sample HUD font loaded as the HUD's font, a
// 640 × 480 screen in the game mode, and a local player with a ship. Helpers read the text queue back and
// pair each drawn polygon with the alpha and blend it was drawn with.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "frontend/pilot.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "mission/demofile.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "view/hud.h"
#include "viewfixture.h"
#include "writers/hudwriter.h"

// Puts the HUD into a known state for each test and turns what it drew back into values a test can
// compare. SetUp fills the globals the HUD reads, with player 0 tied to object 0, and TearDown
// unloads the font and clears the HUD, player and object state, so a derived fixture that
// overrides either must call it. Text is read from the byte queue by Strings and Find, bitmaps
// from the recorder's calls by Polygons and PolygonsOf. Both paths replay state changes in order,
// so an entry carries the state in force when it was drawn and not the last one set.
class HudTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        LoadNumberedStrings(900);
        std::vector<uint8_t> font = h3content::content_LowHudFont();
        ASSERT_TRUE(Write("lohud.fnt", font));
        HUD_FONT = grfont_OpenFont((StringDir + "/lohud.fnt").c_str());
        ASSERT_GE(HUD_FONT, 0);
        grfont_ReadMetrics((StringDir + "/lohud.fnt").c_str(), &HUD_FONT_METRICS);
        ScreenWidth = 640;
        ScreenHeight = 480;
        game_SetViewSize(640, 480);
        ScreenMode = SM_GAME;
        GameClock = 10.0f;
        FrameDuration = 0.05f;
        DemoState = DEMO_NONE;
        CurrentPilot = PilotProfile{};
        RedrawFrames = 0;
        for (Object &o : Objects)
            o = Object{};
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        LocalPlayer = 0;
        Objects[0].type = OBJ_PLAYER;
        Objects[0].handle = 2048;
        Objects[0].shields = 100;
        // The loop above has just wiped the player records, so the link from player to object is
        // set after it. PlayerObject holds the same link as a pointer, and both must name object
        // 0.
        Players[0].object_index = 0;
        PlayerObject = &Objects[0];
        hud_Init();
        // What start-up may have queued is dropped and the font is put in first, so a test reads
        // back its own drawing.
        grtext_ClearQueue();
        grtext_QueueFont(HUD_FONT);
    }
    void TearDown() override {
        hud_Shutdown();
        hud_SetStatMask(0, 0);
        HudInputMode = 0;
        HudMessageTyping = HudMarkerInput = false;
        HudTypedMessage[0] = 0;
        grtext_ClearQueue();
        // The font goes after the queue that uses it is emptied. Its handle then becomes -1, a
        // value that SetUp's check would take for a failed open.
        grfont_Unload(HUD_FONT);
        HUD_FONT = -1;
        grfont_FreeMetrics(&HUD_FONT_METRICS);
        ScreenMode = SM_NULL;
        GameClock = 0;
        FrameDuration = 0;
        for (Object &o : Objects)
            o = Object{};
        PlayerObject = nullptr;
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        CurrentPilot = PilotProfile{};
        RedrawFrames = 0;
        ViewTest::TearDown();
    }

    bool Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        FILE *f = std::fopen((StringDir + "/" + name).c_str(), "wb");
        if (!f) return false;
        // An empty vector's data pointer may be null, so fwrite is skipped and an empty file
        // counts as written.
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose stands on the left so that the file is closed even after a short write, and a
        // failed close counts as failure too.
        return std::fclose(f) == 0 && ok;
    }
    bool WriteHud(const std::string &name, const h3writers::HudFileDesc &d) {
        return Write(name, h3writers::hud_Write(d));
    }

    // A queued string with the state it was queued in.
    struct Queued {
        std::string text;
        int x, y;
        uint32_t color;
        int alpha;
        bool additive;
    };
    static std::vector<Queued> Strings() {
        std::vector<Queued> out;
        const uint8_t *q = grtext_QueueBytes();
        int n = grtext_QueueLength();
        uint32_t color = 0;
        int alpha = 255;
        bool additive = false;
        // Records differ in length, so one wrong step would misread everything behind it. A string
        // takes 6 bytes, its characters and a zero: "Hi" moves i on by 9.
        for (int i = 0; i < n;) {
            auto word = [&] {
                return uint32_t(q[i + 4] | q[i + 5] << 8 | q[i + 6] << 16 | uint32_t(q[i + 7]) << 24);
            };
            switch (q[i]) {
            case GRTEXT_STRING: {
                // The coordinates are signed 16-bit values, low byte first: FF FF is -1, and would
                // be 65535 without the cast.
                int x = int16_t(q[i + 2] | q[i + 3] << 8), y = int16_t(q[i + 4] | q[i + 5] << 8);
                std::string t = reinterpret_cast<const char *>(q + i + 6);
                out.push_back({t, x, y, color, alpha, additive});
                i += 6 + int(t.size()) + 1;
                break;
            }
            case GRTEXT_ALPHA:
                alpha = q[i + 1];
                i += 2;
                break;
            case GRTEXT_COLOR:
                color = word();
                i += 8;
                break;
            case GRTEXT_STYLE:
                additive = word() & GRTEXT_STYLE_ADDITIVE;
                i += 8;
                break;
            default:
                // Any other record is stepped over as 8 bytes, so one of another length would need
                // its own case.
                i += 8;
                break;
            }
        }
        return out;
    }
    static std::optional<Queued> Find(const std::string &text) {
        for (const Queued &s : Strings())
            if (s.text == text) return s;
        return std::nullopt;
    }

    // A drawn polygon: its bitmap, corners, and the alpha and blend in force.
    struct Drawn {
        int bitmap;
        float x1, y1, x2, y2, u1, v1, u2, v2;
        int alpha, blend;
    };
    std::vector<Drawn> Polygons() {
        std::vector<Drawn> out;
        int alpha = 255, blend = 0;
        for (const RecordedCall &c : Rec().Calls) {
            if (c.op == "SetConstantAlpha") alpha = int(c.args[0]);
            if (c.op == "SetBlendMode") blend = int(c.args[0]);
            // Points 0 and 2 are opposite corners of a rectangle, so they give its whole extent.
            // Polygons without exactly four points are left out.
            if (c.op == "DrawPolygon" && c.points.size() == 4)
                out.push_back({int(c.args[0]), c.points[0].sx, c.points[0].sy, c.points[2].sx, c.points[2].sy,
                               c.points[0].u, c.points[0].v, c.points[2].u, c.points[2].v, alpha, blend});
        }
        return out;
    }
    std::vector<Drawn> PolygonsOf(int bitmap) {
        std::vector<Drawn> out;
        for (const Drawn &d : Polygons())
            if (d.bitmap == bitmap) out.push_back(d);
        return out;
    }

    // A made-up image in the bitmap table.
    static BitmapHandle Image(int w, int h) {
        BitmapHandle b = bitmap_Create(w, h, 0);
        for (int i = 0; i < w * h; i++)
            bitmap_Pixels(b)[i] = 0xFFFF;
        return b;
    }

    static HudItem Description(int type, uint16_t stat = 0) {
        HudItem d;
        hud_ClearItem(&d);
        d.type = static_cast<uint8_t>(type);
        d.stat = stat;
        d.alpha = 192;
        d.color = d.textcolor = 0x00FF00;
        return d;
    }
};
