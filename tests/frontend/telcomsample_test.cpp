// The sample data set's TelCom and level 1's briefing, run in-process on the injected clock and drawn by the
// software rasterizer: parsed during the power-up, then its three pages in turn, each picture pinned.
#include <fstream>

#include "../boxroom.h"
#include "content/art.h"
#include "content/models.h"
#include "content/strings.h"
#include "core/localization.h"
#include "core/math/fixangle.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "frontend/telcom/telcomgoals.h"
#include "mission/levelgoal.h"
#include "objects/object.h"
#include "objects/player.h"
#include "graphics/bitmap/lightmap.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "content/fonts.h"
#include "content/telcom.h"
#include "frontend/telcom/briefing.h"
#include "frontend/telcom/briefingparse.h"
#include "gamedata/gametexture.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "mission/mission.h"
#include "telcomfixture.h"

namespace {

struct PageSeen {
    int page;
    uint32_t atMs;
    uint64_t hash;
};
std::vector<PageSeen> Seen;
int PowerFrames;
int FramesOnPage;
MemoryDisplay *Display;

uint64_t ScreenHash() {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint16_t p : Display->Screen) {
        h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
        h = (h ^ (p >> 8)) * 0x100000001b3ull;
    }
    if (const char *shot = std::getenv("H3_TELCOM_SHOT")) {
        std::ofstream out(std::string(shot) + std::to_string(Seen.size()) + ".ppm", std::ios::binary);
        out << "P6 " << Display->ScreenWidth << " " << Display->ScreenHeight << " 255\n";
        for (uint16_t p : Display->Screen) {
            char rgb[3] = {static_cast<char>((p >> 10 & 31) << 3), static_cast<char>((p >> 5 & 31) << 3),
                           static_cast<char>((p & 31) << 3)};
            out.write(rgb, 3);
        }
    }
    return h;
}

class TelcomSample : public TelcomHarness {
  protected:
    MemoryDisplay Screen;
    MissionLevel Level{};
    MissionLevel *SavedLevel = nullptr;
    int SavedNumber = 0;

    void SetUp() override {
        TelcomHarness::SetUp();
        for (const h3content::Item &item : h3content::content_TelComItems())
            ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + item.name, item.build())) << item.name;
        for (const h3content::NamedFile &file : h3content::content_BriefingArt())
            ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + file.name, file.build()));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/level1.brf", h3content::content_Level1Briefing()));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/briefing.fnt", h3content::content_BriefingFont()));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/bbriefing.fnt", h3content::content_BigBriefingFont()));
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/StdCursor.kgf", h3content::content_StdCursor()));
        // The glare and power-bar textures as the table file names them.
        ASSERT_TRUE(gametexture_Init());
        const char *const textures[][2] = {
            {"hilite0", "hilite.kgf"},
            {"hilite1", "hilite.kgf"},
            {"hilite2", "hilite.kgf"},
            {"hilite3", "hilite.kgf"},
            {"hilite4", "hilite.kgf"},
            {"hilite5", "hilite.kgf"},
            {"smhilite01", "smhilite.kgf"},
            {"smhilite11", "smhilite.kgf"},
            {"smhilite21", "smhilite.kgf"},
            {"smhilite31", "smhilite.kgf"},
            {"smhilite41", "smhilite.kgf"},
            {"smhilite51", "smhilite.kgf"},
            {"smhilite61", "smhilite.kgf"},
            {"smhilite71", "smhilite.kgf"},
            {"TelcomPowerbar", "telcompowerbar.kgf"},
        };
        for (const auto &t : textures) {
            int slot = gametexture_AllocSlot();
            ASSERT_GE(slot, 0);
            snprintf(GameTextures[slot].name, sizeof GameTextures[slot].name, "%s", t[0]);
            GameTextures[slot].image = bitmap_LoadFile(t[1], false, PIXFMT_1555);
            ASSERT_GT(GameTextures[slot].image, 0) << t[1];
        }
        BRIEFING_FONT = grfont_OpenFont((Dir + "/briefing.fnt").c_str());
        BBRIEFING_FONT = grfont_OpenFont((Dir + "/bbriefing.fnt").c_str());
        ASSERT_GE(BRIEFING_FONT, 0);

        Screen.Modes = {{640, 480, 16}};
        Screen.DesktopMode = {640, 480, 16};
        video_SetDisplay(&Screen);
        ASSERT_TRUE(video_Init(nullptr, "GDI"));
        ASSERT_TRUE(video_SetMode(640, 480, 16, true));
        renderer_Reset();
        RendererSettings s{};
        s.width = 640;
        s.height = 480;
        s.bitDepth = 16;
        ASSERT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, &s), 1);
        Display = &Screen;

        SavedLevel = Current_mission.level;
        SavedNumber = Current_mission.cur_level;
        static char briefing[] = "level1.brf";
        Level.flags = LVLFLAG_BRIEFING;
        Level.briefing = briefing;
        Current_mission.level = &Level;
        Current_mission.cur_level = 1;
        Seen.clear();
        PowerFrames = FramesOnPage = 0;
    }
    void TearDown() override {
        Current_mission.level = SavedLevel;
        Current_mission.cur_level = SavedNumber;
        telcom_SetScreenCallback(nullptr);
        telcom_Reset();
        renderer_Close();
        video_Close();
        video_SetDisplay(nullptr);
        video_Reset();
        Display = nullptr;
        Seen.clear();
        TelcomHarness::TearDown();
    }
};

TEST_F(TelcomSample, TheBriefingOfLevelOneShowsItsThreePagesInTurn) {
    telcom_Startup();
    ASSERT_TRUE(TelcomAvailable);
    ASSERT_TRUE(telcom_LoadMap());
    // The monitors come from the map the builder made.
    EXPECT_EQ(TelcomWindows.count, 2);
    EXPECT_EQ(TelcomHotspots.count, 3);
    telcom_SeedRandom(1);
    // The visit as the screen loop runs it for the briefing, with a screen callback of the test's own.
    telcom_InitSounds();
    telcom_ResetScreenStates();
    telcom_ResetEffects();
    telcom_SetupVisit();
    telcom_InitButtons();
    Telcom.running = 1;
    // Each page is looked at once its effects have had 1.6 seconds, then Space pages on. The screen then
    // holds the page's last whole frame.
    telcom_SetScreenCallback([] {
        if (TelcomPageShown == TELCOM_POWER_PAGE) {
            PowerFrames++;
            return;
        }
        if (Seen.empty() || Seen.back().page != TelcomPageShown) {
            Seen.push_back({TelcomPageShown, UiHarness::NowMs, 0});
            FramesOnPage = 0;
        }
        if (++FramesOnPage == 40) {
            Seen.back().hash = ScreenHash();
            Tap(KEY_SPACEBAR);
        }
        if (FramesOnPage > 200) Telcom.running = 0; // a page that will not turn fails, not hangs
    });
    Telcom.current_screen = TCSCREEN_BRIEFING;
    uint32_t start = NowMs;
    briefing_Run("level1.brf", &Telcom);
    telcom_EndVisit();
    telcom_ClearScreens(true);
    telcom_FreeAllEffects();
    telcom_FreeMap();

    ASSERT_EQ(Seen.size(), 3u);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(Seen[p].page, p);
    // Parsed during the power-up: a frame for every line before page 0 appeared.
    const std::vector<uint8_t> script = h3content::content_Level1Briefing();
    EXPECT_GE(PowerFrames, std::count(script.begin(), script.end(), '\n'));
    EXPECT_EQ(Telcom.running, 0);
    // Three pages of 1.6 seconds after the parse, all on the injected clock.
    EXPECT_GT(NowMs - start, 6000u);
    EXPECT_NE(Seen[0].hash, Seen[1].hash);
    EXPECT_NE(Seen[1].hash, Seen[2].hash);
    EXPECT_EQ(Seen[0].hash, 0x9f81988e1c54cf84ull) << std::hex << Seen[0].hash;
    EXPECT_EQ(Seen[1].hash, 0xaeafd5b6830f52e3ull) << std::hex << Seen[1].hash;
    EXPECT_EQ(Seen[2].hash, 0xcdce5c98afa09ed1ull) << std::hex << Seen[2].hash;
}

// The small monitor shows each sample briefing's title on one line of its title box, which is 296 pixels
// wide in the big briefing font.
std::string Title;
TEST_F(TelcomSample, EachSampleTitleFitsOneLineOfTheTitleBox) {
    const std::pair<const char *, std::vector<uint8_t>> briefings[] = {
        {"training.brf", h3content::content_TrainingBriefing()},
        {"level1.brf", h3content::content_Level1Briefing()},
        {"level2.brf", h3content::content_Level2Briefing()},
    };
    for (const auto &[name, script] : briefings) {
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + name, script));
        BriefingParser parser{};
        BriefingCallbacks callbacks;
        briefing_ClearCallbacks(&callbacks);
        callbacks.title = [](const char *text) { Title = text; };
        briefing_CopyCallbacks(&parser, &callbacks);
        Title.clear();
        ASSERT_EQ(briefing_Parse(&parser, (Dir + "/" + name).c_str()), 0) << name;
        EXPECT_FALSE(parser.error) << name;
        ASSERT_FALSE(Title.empty()) << name;
        char wrapped[128];
        grtext_WrapText(Title.c_str(), wrapped, 296, BBRIEFING_FONT);
        EXPECT_EQ(std::strchr(wrapped, '\n'), nullptr) << name << ": " << wrapped;
    }
}

// Quitting the TelCom (Shift+Esc) from the level's briefing stops the level start; leaving without a
// quit lets it go on.
int BriefingFrames;
bool BriefingQuits;
void AnswerTheBriefing(const char *stage) {
    if (std::strcmp(stage, "game_BeginFrame") != 0 || TelcomPageShown == TELCOM_POWER_PAGE) return;
    if (++BriefingFrames < 20) return;
    if (BriefingQuits) {
        ddio_KeyDown[KEY_LSHIFT] = ddio_KeyDown[KEY_ESC] = 1;
    } else {
        Telcom.running = 0;
    }
    if (BriefingFrames > 400) Telcom.running = 0; // a visit that will not end fails, not hangs
}

TEST_F(TelcomSample, QuittingFromTheBriefingStopsTheLevelStart) {
    telcom_Startup();
    ASSERT_TRUE(TelcomAvailable);
    // The visit brings up the menu screen mode on the software renderer and leaves it as it found it.
    const int preferred = PreferredRenderer;
    PreferredRenderer = DRIVER_SOFTWARE16;
    for (bool quits : {true, false}) {
        BriefingFrames = 0;
        BriefingQuits = quits;
        trace_Sink = AnswerTheBriefing;
        bool goesOn = mission_RunBriefing();
        trace_Sink = nullptr;
        ddio_KeyDown[KEY_LSHIFT] = ddio_KeyDown[KEY_ESC] = 0;
        EXPECT_GE(BriefingFrames, 20) << quits;
        EXPECT_LE(BriefingFrames, 400) << quits;
        EXPECT_EQ(goesOn, !quits);
    }
    PreferredRenderer = preferred;
    game_ResetShell();
}

// A page of the visit drawn for a number of frames once it shows, then the screen asked to end: the last
// frame's picture.
int PageFrames;
void EndAfterFrames(const char *stage) {
    if (std::strcmp(stage, "game_BeginFrame") != 0 || TelcomPageShown != 0) return;
    // The automap begins a frame of its own inside the TelCom's.
    if (++PageFrames == 80) Telcom.running = 0;
}

class TelcomPagesDrawn : public TelcomSample {
  protected:
    void SetUp() override {
        TelcomSample::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/h3.str", h3content::content_MainStringTable()));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        angle_InitTables();
        room_Init();
        lightmapinfo_Init();
        automap_Reset();
        automap_ClearVisited();
        goals_Reset();
        LevelGoals.ClearAll();
        SavedSlot = Players[LocalPlayer].object_index;
        Objects[0] = Object{};
        Objects[0].type = OBJ_PLAYER;
        ObjectHighest = 0;
        PlayerObject = &Objects[0];
        Players[LocalPlayer].object_index = 0;
        std::snprintf(level_name, sizeof level_name, "The Mine");
        telcom_Startup();
        ASSERT_TRUE(TelcomAvailable);
        ASSERT_TRUE(telcom_LoadMap());
        telcom_SeedRandom(1);
        telcom_InitSounds();
        telcom_ResetScreenStates();
        telcom_ResetEffects();
        telcom_SetupVisit();
        telcom_InitButtons();
        PageFrames = 0;
        trace_Sink = EndAfterFrames;
        SavedHudFont = HUD_FONT;
        HUD_FONT = BRIEFING_FONT;
    }
    void TearDown() override {
        trace_Sink = nullptr;
        HUD_FONT = SavedHudFont;
        telcom_EndVisit();
        telcom_ClearScreens(true);
        telcom_FreeAllEffects();
        telcom_FreeMap();
        automap_Reset();
        automap_ClearVisited();
        goals_Reset();
        LevelGoals.ClearAll();
        room_FreeAllRooms();
        lightmapinfo_Init(true);
        lightmap_CloseAll();
        Objects[0] = Object{};
        ObjectHighest = -1;
        PlayerObject = nullptr;
        Players[LocalPlayer].object_index = SavedSlot;
        level_name[0] = 0;
        loc_FreeMainTable();
        TelcomSample::TearDown();
    }
    int SavedSlot = -1;
    FontHandle SavedHudFont = -1;
};

TEST_F(TelcomPagesDrawn, TheAutomapShowsTheRoomsEnteredAndTheOpeningBeyond) {
    // A row of four rooms; the player has been in the first two and looks down the row from the first.
    // Each room lit by a light map of its own shade, so that its walls show.
    for (int r = 0; r < 4; r++) {
        MakeBoxRoom(r, 4, 40);
        uint16_t info = lightmapinfo_Alloc(2, 2, 0, true);
        ASSERT_NE(info, LIGHTMAP_INFO_NONE);
        uint16_t *px = lightmap_Pixels(static_cast<LightmapHandle>(LightmapInfos[info].lightmap));
        for (int i = 0; i < 4; i++)
            px[i] = static_cast<uint16_t>(0x8000 | (8 + 6 * r) << 10 | (20 - 3 * r) << 5 | (10 + i * 4));
        for (int f = 0; f < 6; f++) {
            RoomFace &face = Rooms[r].faces[f];
            face.flags |= FACEF_LIGHTMAP;
            face.lightmap_info = info;
            for (int k = 0; k < 4; k++)
                face.uvs[k] = {0, 0, k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f, 255};
        }
    }
    Objects[0].room = 0;
    Objects[0].pos = {30, 20, 20};
    mat_FromAngles(&Objects[0].orient, 1200, 16384 - 1500, 0);
    automap_MarkVisited(0);
    automap_MarkVisited(1);
    ASSERT_TRUE(h3writers::SaveBytes(Dir + "/automapship.kof", h3content::content_AutomapShipModel()));
    Telcom.running = 1;
    Telcom.current_screen = TCSCREEN_AUTOMAP;
    EXPECT_EQ(automap_Screen(&Telcom), 1);
    EXPECT_GE(PageFrames, 80);
    EXPECT_EQ(AutomapListedCount, 2);
    uint64_t hash = ScreenHash();
    EXPECT_EQ(hash, 0xa40073b976d79796ull) << std::hex << hash;
}

TEST_F(TelcomPagesDrawn, TheGoalsPageListsTheGoalsWithTheirStatusAndTheToolTip) {
    const struct {
        uint32_t flags;
        int order;
        const char *title, *text;
    } goals[] = {
        {LGF_ENABLED, 0, "Find the exit", "Fly through the mine and its vault to the exit beyond the doors."},
        {LGF_ENABLED | LGF_COMPLETED, 1, "Open the first door", "Bump the door at the end of the corridor."},
        {LGF_ENABLED | LGF_SECONDARY, 2, "Take the vault key", "The key lies in the store beyond the hall."},
    };
    for (const auto &g : goals) {
        int n = LevelGoals.AddGoal(false);
        LevelGoals.Goal(n)->flags = g.flags;
        LevelGoals.Goal(n)->order = g.order;
        LevelGoals.Goal(n)->AssignTitle(g.title);
        LevelGoals.Goal(n)->SetBriefText(g.text);
    }
    Current_mission.cur_level = 1;
    for (const h3content::Item &item : h3content::content_TelComItems())
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/" + item.name, item.build())) << item.name;
    // The mouse over the first title once the list is drawn.
    MoveMouse(Telcom.monitors[0].left + 80, Telcom.monitors[0].top + 72);
    Telcom.running = 1;
    Telcom.current_screen = TCSCREEN_GOALS;
    EXPECT_TRUE(telcom_GoalsScreen(&Telcom));
    EXPECT_GE(PageFrames, 80);
    uint64_t hash = ScreenHash();
    EXPECT_EQ(hash, 0x56d530be9a48de3dull) << std::hex << hash;
}

} // namespace
