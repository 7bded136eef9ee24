/*
 * Types cheat words into the game key by key and checks what each one changes in the demo world:
 * display flags, the player's stores and score, HUD lines and network sends. Every word typed here
 * is eight letters long, the length of CheatWindow, and its effect is looked for straight after
 * the last key. Almost everything touched is global, so the fixture resets it around each test,
 * and tests that reuse a value set it again first. Camera changes appear only once a player frame
 * has run.
 */
#include "mission/cheat.h"
#include "objects/chaseview.h"

#include "core/ddio/input.h"
#include "frontend/telcom/automap.h"
#include "objects/objectflags.h"
#include "robots/inventory.h"
#include "view/hud.h"
#include "graphics/3d/xform.h"
#include "recording.h"
#include "view/objrender.h"
#include "view/render.h"
#include "world/roomflags.h"

#include "demoworld.h"

using namespace demoworld;

namespace {

class Cheats : public DemoWorld {
  protected:
    void SetUp() override {
        DemoWorld::SetUp();
        cheat_Reset();
        CheatUsed = false;
        HudStatMask = 0;
        // A nonzero score lets a test tell a code that gives up the score from one that leaves it.
        Players[0].score = 1234;
        multi_ClearSendLog();
    }
    void TearDown() override {
        cheat_Reset();
        CheatUsed = false;
        // This is cleared here as well as in the tests, because a failed ASSERT leaves a test body
        // before its own cleanup.
        GameModeFlags = 0;
        Players[0].flags &= ~(PF_DEAD | PF_DYING); // "goodbyes" kills the ship
        DemoWorld::TearDown();
    }
    static void Type(const char *word) {
        for (const char *c = word; *c; c++)
            cheat_FeedKey(ddio_AsciiToKey(*c));
    }
    // Gives the newest HUD line, or an empty string when there is none, so a comparison fails
    // instead of reading before the array.
    static const char *LastLine() { return HudMessages.count ? HudMessages.text[HudMessages.count - 1] : ""; }
    static bool Sent(const char *what) {
        // The count may run past the log's capacity, so the second bound keeps the search inside
        // the entries that exist.
        for (int i = 0; i < MultiSendCount && i < MULTI_SEND_LOG; i++)
            if (std::strcmp(MultiSendLog[i].what, what) == 0) return true;
        return false;
    }
};

TEST_F(Cheats, TheRoutinesMakeEightPrintableCharacters) {
    // A fixed seed makes a failing window come up again on the next run.
    rnd_Seed(5);
    for (int round = 0; round < 200; round++) {
        char window[9];
        // 32 + 0..94 covers the printable characters from space to 126. The result must be
        // narrower, 33 to 126, because a space could not be told from a gap in a code.
        for (int i = 0; i < 8; i++)
            window[i] = static_cast<char>(32 + rnd_Next() % 95);
        window[8] = 0;
        for (const char *code : {cheat_ScrambleFirst(window), cheat_ScrambleSecond(window)}) {
            ASSERT_EQ(std::strlen(code), 8u) << window;
            for (int i = 0; i < 8; i++)
                ASSERT_TRUE(code[i] > 32 && code[i] < 127) << window;
        }
    }
    // The routines work on the text they are given and leave the live window as the reset filled
    // it.
    EXPECT_STREQ(CheatWindow, "AAAAAAAA");
    // The result is as long as the input, even when that is shorter than a full window.
    EXPECT_EQ(std::strlen(cheat_ScrambleFirst("abc")), 3u);
}

// Typing a code a second time toggles its effect back; an unrelated word changes nothing.
TEST_F(Cheats, TypingACodeTwiceTogglesItBack) {
    Object *ship = PlayerObject;
    // Each entry pairs a word with a check that it took effect. The lambdas capture nothing, so
    // they convert to plain function pointers. Several words share one flag.
    const struct {
        const char *word;
        bool (*on)();
    } cases[] = {
        {"showrate", [] { return (HudStatMask & STAT_FPS) != 0; }},
        {"tickrate", [] { return (HudStatMask & STAT_FPS) != 0; }},
        {"fpsmeter", [] { return (HudStatMask & STAT_FPS) != 0; }},
        {"bareface", [] { return TexturesOffFlag != 0; }},
        {"flatwall", [] { return TexturesOffFlag != 0; }},
        {"notexels", [] { return TexturesOffFlag != 0; }},
        {"outsider", [] { return ChaseViewOn; }},
        {"countall", [] { return RenderStatsShown; }},
        {"ironclad", [] { return (Players[0].flags & PF_INVULNERABLE) != 0; }},
    };
    for (const auto &c : cases) {
        // The flag must be off beforehand, which also catches an earlier word with the same flag
        // that failed to switch it back.
        ASSERT_FALSE(c.on()) << c.word;
        Type(c.word);
        EXPECT_TRUE(c.on()) << c.word;
        Type(c.word);
        EXPECT_FALSE(c.on()) << c.word;
    }
    // The cloak fades in over its second; once it is whole the code takes it off again.
    ASSERT_NE(ship->effect, nullptr);
    Type("vanishes");
    EXPECT_TRUE(ship->effect->flags & EF_CLOAK_FADING_IN);
    EXPECT_FLOAT_EQ(ship->effect->cloak_time, 10000);
    // Sets by hand what the end of the fade would, since no frames run here.
    ship->effect->flags = (ship->effect->flags & ~EF_CLOAK_FADING_IN) | EF_CLOAKED;
    Type("vanishes");
    EXPECT_FALSE(ship->effect->flags & EF_CLOAKED);
    Type("harmless");
    EXPECT_EQ(HudStatMask & STAT_FPS, 0);
    EXPECT_EQ(ship, PlayerObject);
    char on[128];
    Type("showrate");
    // String 531 is the format and 532 is the text put into it.
    EXPECT_STREQ(LastLine(), loc_Format(on, sizeof on, 531, loc_StringById(532)));
}

TEST_F(Cheats, TheOutsideCameraViewsTheShipFromBehind) {
    Object *ship = PlayerObject;
    ViewerObject = ship;
    Type("outsider");
    FrameDuration = 0.02f;
    // The code only sets the toggle; the frame that follows moves the viewer from the ship to the
    // camera. The same holds for switching back, so another frame runs before the last check.
    player_RunFrame(LocalPlayer);
    ASSERT_NE(ViewerObject, ship);
    ASSERT_NE(ViewerObject, nullptr);
    Vector3 back;
    vec_Sub(&back, &ViewerObject->pos, &ship->pos);
    // A dot product with the forward axis below minus the ship's size puts the eye behind by more
    // than that size.
    EXPECT_LT(vec_Dot(&back, &ship->orient.f), -ship->size) << "the eye is behind the ship";
    EXPECT_GT(vec_Dot(&back, &ship->orient.u), 0.0f) << "and above it";
    Type("outsider");
    player_RunFrame(LocalPlayer);
    EXPECT_EQ(ChaseCamera, -1);
}

TEST_F(Cheats, TheObjectOutlineStatesOutlineTheObjectsBoxes) {
    RecordingBackend rec;
    UseRecorder(rec, DRIVER_OPENGL);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    // Seen from 60 in front of it, the whole box in view.
    Vector3 eye = robot->pos;
    eye.z -= 60;
    Matrix3 ahead{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // With no model to render, the lines counted below can come only from the outline.
    robot->render_type = RT_NONE;
    // Mine, objects, both, none: the box's twelve edges only where objects are outlined.
    for (int lines : {0, 12, 12, 0}) {
        Type("wirework");
        xform_BeginView(&eye, &ahead, 1.0f);
        // Cleared just before the draw, so each pass counts its own lines and not those of the
        // pass before.
        rec.Clear();
        robot->flags |= OF_VISIBLE;
        render_DrawObject(robot);
        EXPECT_EQ(rec.Count("DrawLine2D"), lines) << CheatOutlineMode;
    }
    // The recorder is a local, so the renderer is reset before it goes out of scope.
    renderer_Reset();
}

TEST_F(Cheats, TheOutlineCyclesThroughFourStates) {
    const struct {
        int mode;
        const char *text;
    } steps[] = {{1, "Outline mode: Mine Outline Enabled"},
                 {2, "Outline mode: Object Outline Enabled"},
                 {3, "Outline mode: Mine and Object Outline Enabled"},
                 {0, "Outline mode: Disabled"},
                 {1, "Outline mode: Mine Outline Enabled"}};
    for (const auto &s : steps) {
        Type("wirework");
        EXPECT_EQ(CheatOutlineMode, s.mode);
        EXPECT_STREQ(LastLine(), s.text);
        // The mode is two bits: 1 outlines the mine and 2 the objects. Mode 3 is therefore both,
        // and the step after it wraps to 0.
        EXPECT_EQ(RenderOutlineMode, (s.mode & 1) != 0);
        EXPECT_EQ(RenderObjectOutlineMode, (s.mode & 2) != 0);
    }
}

TEST_F(Cheats, MultiplayerKeepsOnlyTheDisplayToggles) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    Type("showrate");
    EXPECT_TRUE(HudStatMask & STAT_FPS);
    Type("ironclad");
    Type("fullkits");
    Type("clearout");
    EXPECT_FALSE(Players[0].flags & PF_INVULNERABLE);
    // All bits set is what "fullkits" leaves in single player, so any other value shows it was
    // refused.
    EXPECT_NE(Players[0].weapon_flags, 0xFFFFFFFFu);
    EXPECT_EQ(Robot()->flags & OF_DEAD, 0u);
    EXPECT_FALSE(CheatUsed);
    EXPECT_EQ(Players[0].score, 1234);
    NetIsClient = false;
}

// A penalty code leaves one of each in single player; in a multiplayer game it only tells on the player:
// a client through the server, the server to everyone.
TEST_F(Cheats, APenaltyLeavesOneOfEachOrOnlyAnnounces) {
    const struct {
        uint32_t mode;
        bool client;
        const char *sent;
    } cases[] = {{0, false, nullptr}, {GM_NETWORK, true, "ChatToServer"}, {GM_NETWORK, false, "HudMessage"}};
    for (const auto &c : cases) {
        GameModeFlags = c.mode;
        NetIsClient = c.client;
        // Set again for each case, because the single-player one brings both down to 1.
        Players[0].energy = 90;
        PlayerObject->shields = 80;
        // Without this a send from the previous case could satisfy the check.
        multi_ClearSendLog();
        Type("letmewin");
        if (!c.sent) {
            EXPECT_FLOAT_EQ(Players[0].energy, 1);
            EXPECT_FLOAT_EQ(PlayerObject->shields, 1);
            EXPECT_STREQ(LastLine(), loc_StringById(530));
        } else {
            EXPECT_FLOAT_EQ(Players[0].energy, 90);
            EXPECT_FLOAT_EQ(PlayerObject->shields, 80);
            EXPECT_TRUE(Sent(c.sent)) << c.sent;
        }
    }
    NetIsClient = false;
    GameModeFlags = 0;
}

// All weapons: 30 charges of each countermeasure the game defines, a missing powerup replaced by "Shield"
// or "Energy"; every favour but the last gives up the score.
TEST_F(Cheats, FavoursGiveAndGiveUpTheScore) {
    auto weapon = [](int i, const char *name) {
        Weapons[i] = WeaponDef{};
        std::snprintf(Weapons[i].name, sizeof Weapons[i].name, "%s", name);
        Weapons[i].used = 1;
    };
    weapon(10, "Chaff");
    weapon(11, "Betty");
    weapon(12, "ProxMine");
    auto generic = [](const char *name) {
        int i = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::snprintf(Object_info[i].name, sizeof Object_info[i].name, "%s", name);
        return i;
    };
    // The powerup is looked up as the weapon's name followed by "powerup". Only ProxMine has one
    // here, so Chaff falls back to Shield and Betty to Energy, as the table of charges below
    // expects.
    int shield = generic("Shield"), energy = generic("Energy"), prox = generic("ProxMinepowerup");
    // A known limit for one weapon, so that full ammunition can be checked as exactly 15.
    Ships[Players[0].ship].max_ammo[7] = 15;

    Type("fullkits");
    EXPECT_EQ(Players[0].weapon_flags, 0xFFFFFFFFu);
    EXPECT_EQ(Players[0].ammo[7], 15);
    EXPECT_FLOAT_EQ(Players[0].energy, 200);
    EXPECT_FLOAT_EQ(PlayerObject->shields, 200);
    const struct { int weapon, object; } charges[] = {{10, shield}, {11, energy}, {12, prox}};
    for (const auto &c : charges) {
        InventoryEntry *e = Players[0].countermeasures->FindEntry(INVENTORY_WEAPON_CHARGE, c.weapon);
        ASSERT_NE(e, nullptr) << c.weapon;
        EXPECT_EQ(e->count, 30);
        EXPECT_EQ(e->object_id, c.object);
    }
    // Three entries and no more: countermeasures that this game does not define add nothing.
    EXPECT_EQ(Players[0].countermeasures->EntryCount(), 3);
    EXPECT_TRUE(CheatUsed);
    EXPECT_EQ(Players[0].score, 0);

    // The first favour has already brought the score to 0, so it is raised again to show that this
    // one gives it up too.
    Players[0].score = 50;
    std::memset(AutomapRooms, 0, sizeof AutomapRooms);
    // A room with this flag is left off the map even when the whole map is revealed.
    Rooms[2].flags |= ROOMF_MESSAGE;
    Type("seeitall");
    EXPECT_EQ(AutomapRooms[0], 1);
    EXPECT_EQ(AutomapRooms[2], 0);
    EXPECT_EQ(Players[0].score, 0);

    Type("clearout");
    EXPECT_TRUE(Robot()->flags & OF_DEAD);
    Type("leapfrog");
    EXPECT_EQ(GameRequest, GAMEREQ_WARP);
    // The code only files a request; it is withdrawn here so that it does not outlast the check.
    GameRequest = GAMEREQ_NONE;

    // The last one kills the ship and keeps the score.
    Players[0].score = 70;
    // The favours above set this, so it must be cleared for the last check to mean anything.
    CheatUsed = false;
    Type("goodbyes");
    EXPECT_STREQ(LastLine(), "Goodbye, cruel mine.");
    // Either state will do: the ship may still be dying or already be dead.
    EXPECT_TRUE(Players[0].flags & (PF_DYING | PF_DEAD));
    EXPECT_EQ(Players[0].score, 70);
    EXPECT_FALSE(CheatUsed);
}

} // namespace
