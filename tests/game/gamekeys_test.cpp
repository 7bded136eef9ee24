/*
 * Sends keys to the game, either straight into the key table with game_HandleKey or through the
 * queue with ddio_KeyEvent and game_ProcessKeys, and checks the request, the viewer or the traced
 * calls that follow. Modifiers are bits above the key code: 0x100 is shift and 0x400 is ctrl. What
 * a key does depends on globals such as GameModeFlags, DemoState and the player's flags, so the
 * tests set these first, and table tests call SetUp again for each row.
 */
#include "framefixture.h"

#include <cstring>

#include "net/gamedll.h"
#include "robots/guidebot.h"

namespace frametest {
namespace {

using Stages = std::vector<std::string>;

// Starts with a 600 x 450 view on a 640 x 480 screen, which leaves room for the view to shrink as
// well as to grow.
class Keys : public Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        ScreenWidth = 640;
        ScreenHeight = 480;
        game_SetViewSize(600, 450);
    }
    // The trace without the stages every key goes through.
    static Stages Effects() {
        // Copies the trace without the two names that come with key handling itself, so a key
        // without any effect gives an empty list.
        Stages out;
        for (const std::string &s : Trace)
            if (s != "cheat_FeedKey" && s != "game_ProcessKeys") out.push_back(s);
        return out;
    }
};

TEST_F(Keys, InGameKeyTable) {
    // The game state a row runs in: single player, network game, running cinematic, another HUD
    // mode, or a dead player. SP is the plain state the others differ from.
    enum Setting { SP, MP, CINE, HUD3, DEAD };
    struct Case {
        int key;
        Setting setting;
        int request;
        Stages effects;
    };
    // Most menus are not opened here: the key just posts a GameRequest. Quick save is the
    // exception. It runs at once and must undo in reverse whatever it held: the controls, music,
    // sounds and cursor.
    const Case cases[] = {
        {0x01, SP, GAMEREQ_QUIT, {}},
        {0x3B, SP, GAMEREQ_GAUGES, {}},
        {0x3C, SP, GAMEREQ_OPTIONS, {}},
        {0x3F, SP, GAMEREQ_RECORD_DEMO, {}},
        {0x45, SP, GAMEREQ_PAUSE, {}},
        {0x10F, SP, GAMEREQ_TELCOM, {}},
        {0x23C, SP, GAMEREQ_SAVE, {}},
        {0x23C, CINE, GAMEREQ_NONE, {}},
        {0x23D, SP, GAMEREQ_LOAD, {}},
        {0x23D, CINE, GAMEREQ_NONE, {}},
        {0x3E, SP, GAMEREQ_GUIDEBOT, {}},
        {0x3E, MP, GAMEREQ_NONE, {}}, // the game's options do not allow it
        {0x3E, DEAD, GAMEREQ_NONE, {}},
        {0x0C, SP, 0, {"cockpit_RequestGaugeRedraw"}},
        {0x10C, SP, 0, {"cockpit_RequestGaugeRedraw"}},
        {0x0D, SP, 0, {"cockpit_RequestGaugeRedraw"}},
        {0x10D, SP, 0, {"cockpit_RequestGaugeRedraw"}},
        {0x1D, SP, 0, {}},
        {0x2A, SP, 0, {}},
        {0x36, SP, 0, {}},
        {0x38, SP, 0, {}},
        {0xB8, SP, 0, {}},
        // No bitmap table here: the screenshot reports that it could not be taken.
        {0xB7, SP, 0, {"game_SaveScreenshot", "hud_AddMessage"}},
        {0x1B7, DEAD, 0, {"game_SaveScreenshot", "hud_AddMessage"}},
        // An open message window holds the controls.
        {0x142, SP, 0, {"hud_ToggleGameMessageWindow", "controls_Suspend"}},
        {0x143, SP, 0, {"hud_ToggleMessageLogWindow", "controls_Suspend"}},
        {0x23F, SP, 0, {"demo_Stop"}},
        {0x42, SP, 0, {}},
        {0x42, MP, 0, {"hud_StartMessageInput", "controls_Suspend"}},
        {0x442, SP, 0, {}},
        // Outside a team game the team message is one to everyone.
        {0x442, MP, 0, {"hud_StartTeamMessageInput", "hud_StartMessageInput", "controls_Suspend"}},
        {0x403, SP, 0, {}},
        {0x403, MP, 0, {"gamedll_CallEvent", "hud_SendTypedMessage"}},
        // The ship owns no weapon here: the choice is refused with a message and a noise.
        {0x02, SP, 0, {"weapon_SelectByKey", "hud_AddMessage", "ai_DeliverEvent"}},
        {0x0B, SP, 0, {"weapon_SelectByKey", "hud_AddMessage", "ai_DeliverEvent"}},
        {0x0B, DEAD, 0, {}},
        {0x3D, SP, 0, {"hud_ToggleCockpit"}},
        {0x3D, HUD3, 0, {}},
        {0x43,
         SP,
         0,
         {"controls_Suspend", "music_Hold", "SoundManager::PauseAll", "ui_CursorOn", "savegame_QuickSlotSave",
          // No slot was saved to yet: the save dialog opens.
          "savegame_SaveScreen", "ui_CursorOff", "SoundManager::ResumeAll", "music_Continue",
          "controls_Resume"}},
        {0x43, CINE, 0, {}},
        {0x58, SP, 0, {"hud_StartMarkerMessageInput", "controls_Suspend"}},
        {0x58, DEAD, 0, {}},
        // A view on a monitor has the cockpit's gauges drawn again.
        {0x13B, SP, 0, {"smallview_Create", "cockpit_RequestGaugeRedraw"}},
        {0x13C, SP, 0, {"smallview_Create", "cockpit_RequestGaugeRedraw"}},
        {0x13B, DEAD, 0, {}},
    };
    for (const Case &c : cases) {
        // Gives each row fresh state, because a key leaves behind requests, open windows and
        // suspended controls that would change the next row.
        SetUp();
        GameModeFlags = c.setting == MP ? GM_NETWORK : GM_NORMAL;
        CinematicRunning = c.setting == CINE;
        // The casts give both branches of each conditional one type, as the constants and the
        // plain 0 differ in type.
        hud_SetMode(c.setting == HUD3 ? int(HUD_RESTORE) : int(HUD_FULLSCREEN));
        Players[0].flags = c.setting == DEAD ? uint32_t(PF_DEAD) : 0u;
        game_HandleKey(c.key);
        EXPECT_EQ(GameRequest, c.request) << std::hex << c.key << " " << c.setting;
        EXPECT_EQ(Effects(), c.effects) << std::hex << c.key << " " << c.setting;
        // No row may leave the game paused. Even the pause key just posts its request, and quick
        // save resumes the time it suspended.
        EXPECT_FALSE(PauseMenuActive || GamePaused) << std::hex << c.key;
    }
}

TEST_F(Keys, ViewKeysAndWindowKeysRedrawTheScreen) {
    for (int key : {0x0C, 0x0D, 0x142, 0x143}) {
        // Cleared before each key, so the 4 must come from that key alone.
        RedrawFrames = 0;
        game_HandleKey(key);
        EXPECT_EQ(RedrawFrames, 4) << std::hex << key;
    }
    // The first two keys change the view by one step in opposite directions, so the width is back
    // at its starting value.
    EXPECT_EQ(ViewWidth, 600);
}

TEST_F(Keys, GuideBotAllowedByTheNetworkGameOptions) {
    GameModeFlags = GM_NETWORK;
    // The same key gets no request in the network row of the key table; this flag alone makes the
    // difference.
    Netgame->flags = NF_ALLOW_GUIDEBOT;
    game_HandleKey(0x3E);
    EXPECT_EQ(GameRequest, GAMEREQ_GUIDEBOT);
}

TEST_F(Keys, MacroMessagesGoToTheModuleThenToEveryone) {
    GameModeFlags = GM_NETWORK;
    // The macro's index is the key minus 0x402, so 0x402 sends macro 0 and 0x409 sends macro 7.
    // 0x40A would be index 8 and is not a macro key.
    std::strcpy(CurrentPilot.macros[0], "first");
    std::strcpy(CurrentPilot.macros[7], "last one");
    game_HandleKey(0x409);
    EXPECT_STREQ(HudTypedMessage, "last one");
    // Compares addresses: the module is given the message buffer itself with its length of 80, so
    // it works on the text that is sent afterwards.
    EXPECT_EQ(GameModuleEventData.text, HudTypedMessage);
    EXPECT_EQ(GameModuleEventData.length, 80);
    game_HandleKey(0x402);
    EXPECT_STREQ(HudTypedMessage, "first");
    Trace.clear();
    game_HandleKey(0x40A); // ctrl + 9 is no macro
    EXPECT_EQ(Effects(), Stages{});
}

TEST_F(Keys, SpaceRespawnsOnlyAfterThreeSecondsDead) {
    struct Case {
        uint32_t flags;
        float deadTime;
        bool multi;
        Stages effects;
    };
    // The limit is inclusive: 2.99 s is too early and 3.0 s is enough. A dying or living player
    // gets nothing, however large the time is.
    const Case cases[] = {
        {PF_DEAD, 2.99f, false, {}},
        {PF_DEAD, 3.0f, false, {"player_Revive", "hud_ClearTextItems", "ddio_FlushKeys"}},
        {PF_DEAD, 3.0f, true, {"multi_SendEndPlayerDeath", "hud_ClearTextItems", "ddio_FlushKeys"}},
        {PF_DYING, 5.0f, false, {}},
        {0, 5.0f, false, {}},
    };
    for (const Case &c : cases) {
        SetUp();
        Players[0].flags = c.flags;
        PlayerDeadTime = c.deadTime;
        GameModeFlags = c.multi ? GM_NETWORK : GM_NORMAL;
        // A client asks its server for the new life; a server player would take it at once.
        NetIsClient = c.multi;
        game_HandleKey(0x39);
        NetIsClient = false;
        // Kept as a copy, because the steps inside player_Revive are cut out of it below.
        Stages got = Effects();
        // What the new life does inside player_Revive is the player tests' business.
        auto revive = std::find(got.begin(), got.end(), "player_Revive");
        // Keeps player_Revive and the last two stages and erases what lies between. With four
        // inner stages the distance to the end is 7, and exactly those four go. At a distance of 3
        // there is nothing to erase.
        if (revive != got.end() && got.end() - revive > 3) got.erase(revive + 1, got.end() - 2);
        EXPECT_EQ(got, c.effects) << c.flags << " " << c.deadTime;
    }
}

// A control mapper whose button masks and axis values a test sets by hand, and which counts its
// flushes. JoystickActivity fills in just x and MouseActivity just y, the other axis being left as
// the caller had it. The remaining functions do nothing or return fixed values.
class FakeController : public ControlMapper {
  public:
    int joyMask = 0, joyX = 0, mouseMask = 0, mouseY = 0;
    int flushes = 0;
    void Flush() override { flushes++; }
    int JoystickActivity(int *x, int *) override {
        *x = joyX;
        return joyMask;
    }
    int MouseActivity(int *, int *y) override {
        *y = mouseY;
        return mouseMask;
    }
    PackedBinding DetectInput(int) override { return CTL_NO_BINDING; }
    void SetBinding(int, const int[2], PackedBinding, const uint8_t[2]) override {}
    void GetBinding(int, int[2], PackedBinding *, uint8_t[2]) override {}
    void SetFunctionFlag(int, uint8_t) override {}
    // Reports success but leaves the value untouched.
    bool ReadFunction(int, ControlValue *, int) override { return true; }
    float GetSensitivity(int, int) override { return 0; }
    void SetSensitivity(int, int, float) override {}
    int DefineFunction(const ControlFunctionDef &) override { return -1; }
    void EnableDevices(bool, bool) override {}
    const char *BindingName(int, int, int) override { return nullptr; }
};

TEST_F(Keys, StickOrMouseButtonRespawnsAfterThreeSeconds) {
    struct Case {
        const char *what;
        int joyMask, joyX, mouseMask, mouseY;
        float deadTime;
        bool respawns;
    };
    // Only the button masks count. A stick off centre or a moved mouse gives no new life, so a
    // drifting stick cannot start one, and buttons pressed before three seconds are ignored.
    const Case cases[] = {
        {"nothing touched", 0, 0, 0, 0, 5.0f, false},
        {"joystick button", 1, 0, 0, 0, 5.0f, true},
        {"stick off centre, no button", 0, 12, 0, 0, 5.0f, false},
        {"mouse button", 0, 0, 2, 0, 5.0f, true},
        {"mouse moved, no button", 0, 0, 0, -3, 5.0f, false},
        {"too soon", 1, 0, 2, 0, 2.5f, false},
    };
    for (const Case &c : cases) {
        SetUp();
        FakeController fake;
        fake.joyMask = c.joyMask;
        fake.joyX = c.joyX;
        fake.mouseMask = c.mouseMask;
        fake.mouseY = c.mouseY;
        // The mapper is a local of this loop, so the global pointer to it has to be cleared before
        // the round ends.
        Controller = &fake;
        Players[0].flags = PF_DEAD;
        PlayerDeadTime = c.deadTime;
        game_CheckRespawnInput();
        EXPECT_TRUE(Traced("controls_Poll")) << c.what;
        EXPECT_EQ(Traced("player_Revive"), c.respawns) << c.what;
        // A respawn flushes the controls exactly once; without a respawn the input is left alone.
        EXPECT_EQ(fake.flushes, c.respawns ? 1 : 0) << c.what;
        Controller = nullptr;
        // What the revive gave the ship's object goes back before the next case clears the table.
        mem_free(Objects[0].effect);
        mem_free(Objects[0].battery_state);
        // The pointers are cleared as well, so nothing can free the same memory a second time.
        Objects[0].effect = nullptr;
        Objects[0].battery_state = nullptr;
    }

    // A living or dying player polls nothing.
    Trace.clear();
    FakeController fake;
    fake.joyMask = 1;
    Controller = &fake;
    // Long enough for a respawn and with a button held, so only the player's flags can be what
    // stops it. The trace then shows the two calls and no poll.
    PlayerDeadTime = 5.0f;
    for (uint32_t flags : {0u, uint32_t(PF_DYING)}) {
        Players[0].flags = flags;
        game_CheckRespawnInput();
    }
    EXPECT_EQ(Trace, (Stages{"game_CheckRespawnInput", "game_CheckRespawnInput"}));
    Controller = nullptr;
}

TEST_F(Keys, GuideBotCommands) {
    // The command ids do not follow from the key codes, so each pair is spelled out.
    const std::pair<int, int> commands[] = {{0x102, 3},  {0x103, 19}, {0x104, 20}, {0x105, 21}, {0x106, 35},
                                            {0x107, 36}, {0x108, 37}, {0x109, 39}, {0x10A, 40}, {0x10B, 43}};
    GuideBotHandles[0] = Objects[MakeObject(9, OBJ_ROBOT)].handle;
    // Static, because the recorder's lambda captures nothing and so cannot reach ordinary locals.
    static int lastEvent;
    static GuideBotCommand lastCommand;
    // Remembers the last event and copies the command out of the record, so both can be checked
    // after the key has been handled. Events without a record are allowed for.
    ai_EventRecorder = [](Object *, int event, const void *record) {
        lastEvent = event;
        if (event == AIE_GUIDEBOT_COMMAND && record)
            lastCommand = *static_cast<const GuideBotCommand *>(record);
    };
    for (auto [key, command] : commands) {
        // Cleared before each key, so a key that sends nothing cannot pass on the values of the
        // one before it.
        lastCommand = GuideBotCommand{};
        lastEvent = 0;
        game_HandleKey(key);
        EXPECT_EQ(lastEvent, AIE_GUIDEBOT_COMMAND) << std::hex << key;
        EXPECT_EQ(lastCommand.action, 1) << std::hex << key;
        EXPECT_EQ(lastCommand.command_id, command) << std::hex << key;
        EXPECT_EQ(lastCommand.pointer, nullptr);
    }

    // A multiplayer client sends the command to the server; a server delivers it itself.
    GameModeFlags = GM_NETWORK;
    // As a client, the command goes out and no event is raised here. As a server, the same key
    // reaches the guide-bot at once.
    NetIsClient = true;
    Trace.clear();
    game_HandleKey(0x102);
    EXPECT_EQ(Effects(), Stages{"guidebot_SendCommand"});
    NetIsClient = false;
    Trace.clear();
    game_HandleKey(0x102);
    EXPECT_EQ(Effects(), (Stages{"ai_DeliverEvent", "talvor_RaiseObjectEvent"}));

    // No guide-bot robot, or a dead player: nothing.
    for (bool dead : {false, true}) {
        // Each round breaks one condition: first the object is no robot while the player lives,
        // then it is a robot again but the player is dead.
        Objects[9].type = dead ? uint8_t(OBJ_ROBOT) : uint8_t(7);
        Players[0].flags = dead ? uint32_t(PF_DEAD) : 0u;
        Trace.clear();
        game_HandleKey(0x102);
        EXPECT_EQ(Effects(), Stages{}) << dead;
    }
    // The recorder is a global and would otherwise stay in place for later tests.
    ai_EventRecorder = nullptr;
}

TEST_F(Keys, DemoPlaybackKeys) {
    DemoState = DEMO_PLAYBACK;
    std::strcpy(DemoFileName, "run.dem");
    // Two robots, one camera and a second player. Together with the ship in slot 0, each kind can
    // be stepped through.
    MakeObject(1, OBJ_ROBOT);
    MakeObject(2, OBJ_CAMERA);
    MakeObject(3, OBJ_ROBOT);
    MakeObject(4, OBJ_PLAYER, 1);

    // Each key looks for the next object of its kind after the current viewer and wraps at the
    // end. 0x13 goes 1, 3, 1 through the robots, 0x2E stays on the one camera, and 0x19 goes from
    // 2 to player 4 and round to 0.
    const std::pair<int, int> viewers[] = {{0x13, 1}, {0x13, 3}, {0x13, 1}, {0x2E, 2},
                                           {0x2E, 2}, {0x19, 4}, {0x19, 0}, {0x13, 1}};
    for (auto [key, viewer] : viewers) {
        game_HandleKey(key);
        EXPECT_EQ(ViewerObject, &Objects[viewer]) << std::hex << key;
    }
    // During playback this key returns the view to the player's own ship; outside playback it is
    // the respawn key.
    game_HandleKey(0x39);
    EXPECT_EQ(ViewerObject, PlayerObject);

    // One key sets both pause flags and another clears both. Between them the step key sets the
    // flag that lets a paused demo run one frame.
    game_HandleKey(0xD0);
    EXPECT_TRUE(GamePaused && DemoPaused);
    game_HandleKey(0xCD);
    EXPECT_TRUE(DemoSingleStep);
    game_HandleKey(0xC8);
    EXPECT_FALSE(GamePaused || DemoPaused);

    Trace.clear();
    // Restarting means stopping the demo and leaving the game with DemoRestart set. The file name
    // has to survive this, as it says what to play again.
    game_HandleKey(0x4CB);
    EXPECT_EQ(Effects(), Stages{"demo_Stop"});
    EXPECT_EQ(GameRequest, GAMEREQ_LEAVE);
    EXPECT_TRUE(DemoRestart) << "played once more, not on a loop";
    EXPECT_FALSE(DemoReplay);
    EXPECT_STREQ(DemoFileName, "run.dem");

    // Outside playback these keys leave the view alone.
    DemoState = DEMO_NONE;
    game_HandleKey(0x13);
    EXPECT_EQ(ViewerObject, PlayerObject);
}

TEST_F(Keys, QueuedKeysCarryTheirModifiersIntoTheTable) {
    // Tab is pressed while shift is down, so it arrives as 0x10F, the key that asks for
    // GAMEREQ_TELCOM. The two releases are not fed to the cheat codes, hence a count of 2.
    ddio_KeyEvent(0x2A, true); // shift
    ddio_KeyEvent(0x0F, true); // tab
    ddio_KeyEvent(0x0F, false);
    ddio_KeyEvent(0x2A, false);
    game_ProcessKeys();
    EXPECT_EQ(GameRequest, GAMEREQ_TELCOM);
    // The shift key itself went through the table (and did nothing) and every key reached the cheat codes.
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "cheat_FeedKey"), 2);
}

TEST_F(Keys, TypingAMessageTakesEveryKey) {
    // Esc posts GAMEREQ_QUIT in the key table, so the request staying empty shows that the message
    // input took the key first.
    HudMessageTyping = true;
    ddio_KeyEvent(0x01, true);
    ddio_KeyEvent(0x01, false);
    game_ProcessKeys();
    EXPECT_EQ(GameRequest, GAMEREQ_NONE);
    // Esc cancels the message and gives the controls back.
    EXPECT_EQ(Effects(), (Stages{"hud_MessageInputKey", "controls_Resume"}));
}

TEST_F(Keys, MultiplayerKeysAreOfferedToTheGameModuleFirst) {
    // The module takes F1 and leaves the rest; a key it takes flushes the queue.
    static std::vector<std::pair<int, int>> offered;
    offered.clear();
    // Notes each key offered and takes 0x3B alone. The handled flag must be clear on entry, or an
    // answer to an earlier key would count for this one.
    GameModuleEvents = [](int event, GameModuleEvent *record) {
        offered.emplace_back(event, record->key);
        EXPECT_FALSE(record->handled);
        record->handled = record->key == 0x3B;
    };
    // Set on purpose before any key is read, to show that the flag is cleared ahead of the first
    // call.
    GameModuleEventData.handled = true;
    GameModeFlags = GM_NETWORK;
    // The first key is offered, refused and takes a screenshot. The second is taken, which empties
    // the queue, so the third is neither offered nor handled and GAMEREQ_OPTIONS is not posted.
    for (int key : {0xB7, 0x3B, 0x3C}) {
        ddio_KeyEvent(key, true);
        ddio_KeyEvent(key, false);
    }
    game_ProcessKeys();
    // Removes the handler before the checks, so later events do not reach it.
    GameModuleEvents = nullptr;
    EXPECT_EQ(offered,
              (std::vector<std::pair<int, int>>{{EVT_CLIENT_KEYPRESS, 0xB7}, {EVT_CLIENT_KEYPRESS, 0x3B}}));
    EXPECT_EQ(Effects(), (Stages{"gamedll_CallEvent", "game_SaveScreenshot", "hud_AddMessage",
                                 "gamedll_CallEvent", "ddio_FlushKeys"}));
    EXPECT_EQ(GameRequest, GAMEREQ_NONE);
    EXPECT_EQ(ddio_NextQueuedKey(), 0);

    // A single-player game has no module to ask.
    GameModeFlags = GM_NORMAL;
    ddio_KeyEvent(0x3B, true);
    Trace.clear();
    game_ProcessKeys();
    EXPECT_EQ(GameRequest, GAMEREQ_GAUGES);
    EXPECT_FALSE(Traced("gamedll_CallEvent"));
}

TEST_F(Keys, NoKeysAreReadWhileSomethingElseHasThem) {
    struct Case {
        const char *what;
        bool timeTest, dedicated, menu;
        int request;
    };
    // Each row sets one condition, so each must be enough by itself to keep keys from being read.
    const Case cases[] = {
        {"time test", true, false, false, 0},
        {"dedicated server", false, true, false, 0},
        {"pause menu", false, false, true, 0},
        {"pending request", false, false, false, GAMEREQ_OPTIONS},
    };
    for (const Case &c : cases) {
        SetUp();
        TimeTestActive = c.timeTest;
        DedicatedServer = c.dedicated;
        PauseMenuActive = c.menu;
        GameRequest = c.request;
        // This key takes a screenshot and reports it even for a dead player, so it would leave
        // clear entries in the trace if it were read.
        ddio_KeyEvent(0xB7, true);
        game_ProcessKeys();
        EXPECT_EQ(Effects(), Stages{}) << c.what;
        // The key waits in the queue.
        EXPECT_EQ(ddio_NextQueuedKey(), 0xB7) << c.what;
        // The press was taken from the queue by the check above; the release keeps the key from
        // counting as held in the next row.
        ddio_KeyEvent(0xB7, false);
    }
    // The flag is a global, so it is switched off for the tests that follow.
    DedicatedServer = false;
}

} // namespace
} // namespace frametest
