// Players leaving a network game and the end of its level: the quits, the server's shutdown, a removed
// player, the drop of clients still joining, and the next level each client is told of.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/newui/newuicore.h"
#include "game/gamesequence.h"
#include "mission/mission.h"
#include "net/gamespy.h"
#include "net/leave.h"
#include "net/server.h"
#include "localgame.h"
#include "view/hudmessage.h"

namespace {

// Bodies as these tests build them: PLAYER_QUIT carries one byte, the leaving slot; END_LEVEL
// carries two, a done (1) or restart (0) byte and then the next level; SERVER_QUIT and DISCONNECT
// carry none.
constexpr uint8_t SERVER_QUIT = 14, PLAYER_QUIT = 15, END_LEVEL = 38, DISCONNECT = 100;

// Each test starts as the server in a running level, and BecomeClient turns the machine into the
// client of a slot. Deliver feeds a message in as if from a given sender; Recipients and SentOf
// read what went out, and Stage counts how often a named step ran.
class Leave : public nettest::PlayerWorld {
  protected:
    int savedLevels = 0;
    void SetUp() override {
        PlayerWorld::SetUp();
        // The next-level checks depend on this count: with 4 levels, 4 is the last number a client
        // accepts and 5 is refused.
        savedLevels = Current_mission.num_levels;
        Current_mission.num_levels = 4;
        SeqState = SEQ_PLAYING;
        HudLastMessage[0] = 0;
    }
    // These globals outlive the fixture, and the tests leave them at an ended level or a chosen
    // next level, so they go back before the base class tears down.
    void TearDown() override {
        Current_mission.num_levels = savedLevels;
        SeqState = SEQ_NONE;
        MultiNextLevel = -1;
        UiCloseRequest = false;
        PlayerWorld::TearDown();
    }
};

TEST_F(Leave, ServerTakesAQuitOnlyFromTheQuittingSlot) {
    struct Case {
        const char *name;
        // slot is the one the message names, sender the one it arrives from; the third row makes
        // them differ.
        int slot, sender, state;
        bool online;
        // ghost stands for three effects that come together: the ship turns into a ghost, the
        // player's flags are cleared and the HUD names the pilot. A player still joining is
        // removed without them.
        bool removed, ghost, relayed;
    } cases[] = {
        {"playing", 1, 1, JOIN_STATE_PLAYING, false, true, true, true},
        {"still joining", 1, 1, JOIN_STATE_PLAYERS, false, true, false, true},
        {"for another slot", 2, 1, JOIN_STATE_PLAYING, false, false, false, false},
        {"online service keeps the slot", 1, 1, JOIN_STATE_PLAYING, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below expect exact counts and recipients, so nothing recorded for the
        // previous row may remain.
        Outbox().clear();
        Stages().clear();
        HudLastMessage[0] = 0;
        Multi->onlineService = c.online;
        Occupy(1, c.state);
        Occupy(2, JOIN_STATE_PLAYING);
        Occupy(3, JOIN_STATE_PLAYERS); // below 7: not told
        // An earlier row may have left this ship a ghost. The nonzero flags below let the test see
        // whether the quit cleared them.
        Objects[ships[1]].type = OBJ_PLAYER;
        Players[1].flags = PF_AFTERBURNING;
        Deliver(Message(PLAYER_QUIT, {static_cast<uint8_t>(c.slot)}), c.sender);
        EXPECT_EQ((NetPlayers[1].flags & NPF_CONNECTED) == 0, c.removed);
        // Slot 2 must survive the row where slot 1 sends a quit naming it.
        EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
        EXPECT_EQ(Objects[ships[1]].type == OBJ_GHOST, c.ghost);
        EXPECT_EQ(Players[1].flags == 0, c.ghost);
        EXPECT_EQ(std::strstr(HudLastMessage, "Pilot1") != nullptr, c.ghost) << HudLastMessage;
        // The quit is passed on to slot 2 alone: slot 1 is the one leaving, and slot 3 has not
        // joined far enough.
        EXPECT_EQ(Recipients(PLAYER_QUIT), c.relayed ? std::vector<int>{2} : std::vector<int>{});
        EXPECT_EQ(Stage("multidll_ScorePlayerLeft"), c.removed ? 1 : 0);
        // Offline, the vacated slot 1 is the next one handed out. With the online service it is
        // disconnected too, but NPF_ONLINE_LEFT marks it and it is not offered again.
        EXPECT_EQ(multi_FindFreeSlot() == 1, c.removed && !c.online);
        if (c.removed) {
            EXPECT_EQ((NetPlayers[1].flags & NPF_ONLINE_LEFT) != 0, c.online);
        }
    }
}

TEST_F(Leave, ClientRemovesThePlayersTheServerNames) {
    struct Case {
        const char *name;
        uint8_t type;
        std::vector<uint8_t> body;
        int state;
        bool removed, ghost;
        // The score step runs for a joining player as well, although that player leaves no ghost
        // and no HUD line.
        int scored;
    } cases[] = {
        {"quit of a playing slot", PLAYER_QUIT, {2}, JOIN_STATE_PLAYING, true, true, 1},
        {"removal of a playing slot", 10, {2}, JOIN_STATE_PLAYING, true, true, 1},
        {"removal of a joining slot", 10, {2}, JOIN_STATE_OBJECTS, true, false, 1},
        {"own slot", 10, {1}, JOIN_STATE_PLAYING, false, false, 0},
        {"no such slot", 10, {40}, JOIN_STATE_PLAYING, false, false, 0},
        {"no body", 10, {}, JOIN_STATE_PLAYING, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stages().clear();
        HudLastMessage[0] = 0;
        // This machine is slot 1, so the row whose body is {1} asks the client to remove itself,
        // which it must ignore.
        BecomeClient(1);
        Occupy(2, c.state);
        Objects[ships[2]].type = OBJ_PLAYER;
        Deliver(Message(c.type, c.body), SERVER_PLAYER_SLOT);
        EXPECT_TRUE(NetPlayers[1].flags & NPF_CONNECTED);
        EXPECT_EQ((NetPlayers[2].flags & NPF_CONNECTED) == 0, c.removed);
        EXPECT_EQ(Objects[ships[2]].type == OBJ_GHOST, c.ghost);
        EXPECT_EQ(std::strstr(HudLastMessage, "Pilot2") != nullptr, c.ghost);
        EXPECT_EQ(Stage("multidll_ScorePlayerLeft"), c.scored);
    }
}

TEST_F(Leave, ServerLeavingTellsItsClientsAndClosesTheGame) {
    Occupy(1, JOIN_STATE_PLAYING);
    Occupy(2, JOIN_STATE_OBJECTS_REQUESTED);
    Occupy(3, JOIN_STATE_PLAYERS);
    // A dead player has to be revived on the way out, hence the single player_Revive expected
    // below.
    Players[0].flags = PF_DEAD;
    gspy_ForceHeartbeat();
    multi_LeaveGame();
    EXPECT_EQ(Recipients(SERVER_QUIT), (std::vector<int>{1, 2}));
    EXPECT_EQ(Stage("player_Revive"), 1);
    EXPECT_FALSE(gspy_Enabled());
    EXPECT_EQ(Stage("multidll_ScorePlayerList"), 1);
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_FALSE(GameModeFlags & GM_MULTI);
    // Slot 3 was never told of the shutdown, yet its record is cleared like the others, the
    // server's own included.
    for (int slot = 0; slot < 4; slot++)
        EXPECT_FALSE(NetPlayers[slot].flags & NPF_CONNECTED) << slot;
}

TEST_F(Leave, ClientLeavesOnServerQuitAndOnDisconnect) {
    for (uint8_t type : {SERVER_QUIT, DISCONNECT}) {
        SCOPED_TRACE(type);
        Outbox().clear();
        Stages().clear();
        // The previous pass left the game, which cleared GM_MULTI and went to the main menu, so
        // both are set up again.
        GameModeFlags = GM_NETWORK | GM_MULTI;
        app_SetMode(APPMODE_NEW_GAME);
        BecomeClient(2);
        Deliver(Message(type, {}), SERVER_PLAYER_SLOT);
        // The client says goodbye for its own slot, and is out of the game.
        ASSERT_EQ(SentOf(PLAYER_QUIT).size(), 1u);
        // A client's message is recorded with recipient -1, not with a slot number.
        EXPECT_EQ(SentOf(PLAYER_QUIT)[0].to, -1);
        EXPECT_EQ(SentOf(PLAYER_QUIT)[0].bytes, Message(PLAYER_QUIT, {2}));
        EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
        EXPECT_FALSE(GameModeFlags & GM_MULTI);
    }
    // A server ignores both.
    NetIsClient = false;
    // BecomeClient made this machine slot 2; the server's role is rebuilt by hand before the
    // handlers are called directly.
    LocalPlayer = 0;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    GameModeFlags = GM_NETWORK | GM_MULTI;
    Stages().clear();
    multi_DoServerQuit(nullptr, 0, 0, nullptr);
    multi_DoDisconnect(nullptr, 0, 0, nullptr);
    EXPECT_EQ(Stage("multi_LeaveGame"), 0);
}

// A client still receiving its objects (join state 9) cannot follow into the next level: it is dropped,
// while the ones past the level objects are told of the next level, and the playing ones join it anew.
TEST_F(Leave, EndLevelGoesToJoinedClientsAndDisconnectToJoiningOnes) {
    for (int kind : {LEVEL_END_DONE, LEVEL_END_RESTART}) {
        SCOPED_TRACE(kind);
        Outbox().clear();
        // Sending the end of the level moves the server itself to JOIN_STATE_LEAVING, so the
        // second pass has to put it back to playing. The Occupy calls likewise restore slot 1,
        // sent back to connecting, and slot 2, dropped.
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[0].joinState = JOIN_STATE_PLAYING;
        Occupy(1, JOIN_STATE_PLAYING);
        Occupy(2, JOIN_STATE_LEVEL_OBJECTS_REQUESTED);
        Occupy(3, JOIN_STATE_LEVEL_OBJECTS);
        multi_SendEndLevel(kind, 3);
        // For level 3 the body is {1, 3} when the level is done and {0, 3} when it restarts.
        EXPECT_EQ(Recipients(END_LEVEL), (std::vector<int>{1, 3}));
        EXPECT_EQ(SentOf(END_LEVEL)[0].bytes,
                  Message(END_LEVEL, {kind == LEVEL_END_DONE ? uint8_t(1) : uint8_t(0), 3}));
        EXPECT_EQ(Recipients(DISCONNECT), (std::vector<int>{2}));
        EXPECT_FALSE(NetPlayers[2].flags & NPF_CONNECTED);
        EXPECT_EQ(NetPlayers[1].joinState, JOIN_STATE_CONNECTING);
        // Only the playing client starts joining again from JOIN_STATE_CONNECTING; slot 3 is told
        // of the level but keeps its join state.
        EXPECT_EQ(NetPlayers[3].joinState, JOIN_STATE_LEVEL_OBJECTS);
        EXPECT_EQ(LocalJoinState, JOIN_STATE_LEAVING);
        EXPECT_EQ(SeqState, kind == LEVEL_END_DONE ? SEQ_LEVEL_DONE : SEQ_LEVEL_RESTART);
    }
}

TEST_F(Leave, ClientTakesTheNextLevelWithinTheMission) {
    struct Case {
        std::vector<uint8_t> body;
        // next is -1 where the level named lies outside 1 to 4. The level still ends in those
        // rows: {1, 5} gives SEQ_LEVEL_DONE with no next level chosen.
        int next, state;
    } cases[] = {
        {{1, 3}, 3, SEQ_LEVEL_DONE},  {{0, 4}, 4, SEQ_LEVEL_RESTART}, {{1, 0}, -1, SEQ_LEVEL_DONE},
        {{1, 5}, -1, SEQ_LEVEL_DONE}, {{1, 255}, -1, SEQ_LEVEL_DONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body[1]);
        // Each message leaves the client in JOIN_STATE_LEAVING, so it is made a playing client
        // again for every row.
        BecomeClient(1);
        SeqState = SEQ_PLAYING;
        Stages().clear();
        Deliver(Message(END_LEVEL, c.body), SERVER_PLAYER_SLOT);
        EXPECT_EQ(MultiNextLevel, c.next);
        EXPECT_EQ(SeqState, c.state);
        EXPECT_EQ(LocalJoinState, JOIN_STATE_LEAVING);
        EXPECT_EQ(Stage("multidll_ScorePlayerList"), 1);
    }
    // Cut short, it changes nothing.
    BecomeClient(1);
    SeqState = SEQ_PLAYING;
    MultiNextLevel = -1;
    // The body has the done byte but no level byte, so the client must go on playing rather than
    // end the level on half a message.
    Deliver(Message(END_LEVEL, {1}), SERVER_PLAYER_SLOT);
    EXPECT_EQ(SeqState, SEQ_PLAYING);
    EXPECT_EQ(LocalJoinState, JOIN_STATE_PLAYING);
}

// The same call does different things by role: the server marks the level done and stays, while a
// client leaves the game, sending its quit, and its sequence state does not change.
TEST_F(Leave, OnlyTheServerEndsTheLevel) {
    multi_EndLevel();
    EXPECT_EQ(SeqState, SEQ_LEVEL_DONE);
    EXPECT_EQ(Stage("multi_LeaveGame"), 0);
    BecomeClient(1);
    SeqState = SEQ_PLAYING;
    multi_EndLevel();
    EXPECT_EQ(SeqState, SEQ_PLAYING);
    EXPECT_EQ(Stage("multi_LeaveGame"), 1);
    EXPECT_EQ(Recipients(PLAYER_QUIT), std::vector<int>{-1});
}

} // namespace
