// Chat and HUD messages by target, the client's line through the server, audio taunts with their delay and
// relay, the typing mark, the taunt delay itself, rank changes and ratings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "audio/audiotaunts.h"
#include "core/clock.h"
#include "game/appstart.h"
#include "net/chat.h"
#include "net/gamedll.h"
#include "localgame.h"
#include "view/hudmessage.h"

namespace {

constexpr uint8_t SERVER_MESSAGE = 27, CLIENT_MESSAGE = 33, AUDIO_TAUNT = 101, TAUNT_RELAY = 102,
                  TYPING = 104, TYPING_RELAY = 105, TAUNT_DELAY = 116, RANK_CHANGE = 117, RATING = 120;

std::vector<int> &ModuleEvents() {
    static std::vector<int> events;
    return events;
}

std::vector<uint8_t> Text(const std::string &text) {
    std::vector<uint8_t> out{static_cast<uint8_t>(text.size() + 1)};
    for (char c : text)
        out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    return out;
}
std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        for (uint8_t b : p)
            out.push_back(b);
    return out;
}
std::vector<uint8_t> Float(float f) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &f, 4);
    return out;
}

class Chat : public nettest::PlayerWorld {
  protected:
    char savedBase[sizeof BaseDirectory] = {};
    void SetUp() override {
        PlayerWorld::SetUp();
        std::memcpy(savedBase, BaseDirectory, sizeof savedBase);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
        std::filesystem::create_directories(dir / "custom" / "sounds");
        hud_ResetMessages();
        multi_ResetChatSounds();
        taunts_SetAllowed(true);
        taunts_SetMinInterval(5.0f);
        ModuleEvents().clear();
        GameModuleEvents = [](int event, GameModuleEvent *) { ModuleEvents().push_back(event); };
    }
    void TearDown() override {
        GameModuleEvents = nullptr;
        DedicatedServer = false;
        GameClock = 0;
        taunts_SetMinInterval(5.0f);
        hud_ResetMessages();
        std::memcpy(BaseDirectory, savedBase, sizeof savedBase);
        PlayerWorld::TearDown();
    }
    static bool Shown(const char *text) {
        for (int i = 0; i < HudMessages.count && i < HUD_MESSAGE_LINES; i++)
            if (std::strstr(HudMessages.text[i], text)) return true;
        return false;
    }
    // A taunt file on disk for the slot's taunt.
    void GiveTaunt(int slot, int taunt) {
        std::string name = "taunt" + std::to_string(slot) + std::to_string(taunt) + ".h3o";
        std::ofstream(dir / "custom" / "sounds" / name, std::ios::binary) << "not a sound";
        std::snprintf(NetPlayers[slot].customFiles[taunt + 1], NET_PATH_SIZE, "%s", name.c_str());
    }
    static int Played() {
        int n = 0;
        for (int e : ModuleEvents())
            n += e == 1578;
        return n;
    }
};

// Slots 1 and 2 play on team 2, slot 3 on team 1, slot 4 on team 2 is still joining.
TEST_F(Chat, ServerMessageReachesItsTarget) {
    struct Case {
        const char *name;
        int target, serverTeam;
        std::vector<int> to;
        bool shown;
    } cases[] = {
        {"everybody", -1, 0, {1, 2, 3, 4}, true},
        {"team 2 with the server on it", -4, 2, {1, 2}, true},
        {"team 2 without the server", -4, 0, {1, 2}, false},
        {"team 1", -3, 2, {3}, false},
        {"a playing slot", 3, 0, {3}, false},
        {"a joining slot", 4, 2, {}, false},
        {"the server's own slot", 0, 0, {}, true},
        {"an empty slot", 9, 0, {}, false},
        {"no such target", -6, 0, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outbox().clear();
        hud_ResetMessages();
        Occupy(1, JOIN_STATE_PLAYING, 2);
        Occupy(2, JOIN_STATE_PLAYING, 2);
        Occupy(3, JOIN_STATE_PLAYING, 1);
        Occupy(4, JOIN_STATE_LEVEL_OBJECTS_REQUESTED, 2);
        Players[0].team = static_cast<uint8_t>(c.serverTeam);
        multi_SendHudMessage(0x00FF00, "over here", c.target);
        EXPECT_EQ(Recipients(SERVER_MESSAGE), c.to);
        EXPECT_EQ(Shown("over here"), c.shown);
        for (const nettest::Sent &s : SentOf(SERVER_MESSAGE))
            EXPECT_EQ(s.bytes, Message(SERVER_MESSAGE, Bytes({{0x00, 0xFF, 0x00, 0x00}, Text("over here")})));
    }
    // A client may not send one: it leaves the game.
    static int leaves;
    leaves = 0;
    MultiLeaveStandIn = [] { leaves++; };
    BecomeClient(1);
    Outbox().clear();
    multi_SendHudMessage(0, "no", -1);
    EXPECT_EQ(leaves, 1);
    EXPECT_TRUE(SentOf(SERVER_MESSAGE).empty());
}

// A client's line goes to the server, which delivers it in the chat colour to the target the client
// chose, but only when the line comes from the slot it names.
TEST_F(Chat, ClientLineGoesThroughTheServer) {
    BecomeClient(2);
    multi_SendChatToServer(0, "hello %s %n", 255);
    std::vector<uint8_t> line = Message(CLIENT_MESSAGE, Bytes({{2, 0xFF}, Text("hello %s %n")}));
    ASSERT_EQ(SentOf(CLIENT_MESSAGE).size(), 1u);
    EXPECT_EQ(SentOf(CLIENT_MESSAGE)[0].to, -1);
    EXPECT_EQ(SentOf(CLIENT_MESSAGE)[0].bytes, line);

    // On the server: from slot 2 it is delivered and shown as it stands; from slot 1 it is not.
    NetIsClient = false;
    LocalPlayer = 0;
    Occupy(1, JOIN_STATE_PLAYING);
    Occupy(2, JOIN_STATE_PLAYING);
    for (int sender : {1, 2}) {
        SCOPED_TRACE(sender);
        Outbox().clear();
        hud_ResetMessages();
        Deliver(line, sender);
        bool taken = sender == 2;
        EXPECT_EQ(Recipients(SERVER_MESSAGE), (taken ? std::vector<int>{1, 2} : std::vector<int>{}));
        EXPECT_EQ(Shown("hello %s %n"), taken);
        if (taken) {
            EXPECT_EQ(SentOf(SERVER_MESSAGE)[0].bytes,
                      Message(SERVER_MESSAGE, Bytes({{0xFF, 0x80, 0, 0}, Text("hello %s %n")})));
        }
    }
    // A private line to slot 1 and a team line.
    for (int target : {1, -2}) {
        Outbox().clear();
        Deliver(Message(CLIENT_MESSAGE, Bytes({{2, static_cast<uint8_t>(target)}, Text("psst")})), 2);
        EXPECT_EQ(Recipients(SERVER_MESSAGE), (target == 1 ? std::vector<int>{1} : std::vector<int>{1, 2}));
    }
    // A long line is cut to what the length byte can count.
    BecomeClient(2);
    Outbox().clear();
    multi_SendChatToServer(0, std::string(400, 'x').c_str(), 255);
    ASSERT_EQ(SentOf(CLIENT_MESSAGE).size(), 1u);
    EXPECT_EQ(SentOf(CLIENT_MESSAGE)[0].bytes,
              Message(CLIENT_MESSAGE, Bytes({{2, 0xFF}, Text(std::string(254, 'x'))})));
    // The client shows what the server sends.
    hud_ResetMessages();
    Deliver(Message(SERVER_MESSAGE, Bytes({{1, 2, 3, 0}, Text("from the server")})), SERVER_PLAYER_SLOT);
    EXPECT_TRUE(Shown("from the server"));
}

// The second taunt within the delay is not sent; the delay is game time, which the test moves alone.
TEST_F(Chat, TauntWaitsForTheDelayInGameTime) {
    BecomeClient(1);
    GiveTaunt(1, 2);
    struct Step {
        float clock;
        int taunt;
        bool sent;
    } steps[] = {
        {10.0f, 2, true},  {12.0f, 2, false}, {14.9f, 2, false},
        {15.1f, 2, true},  {30.0f, 1, false}, // no file for that taunt
        {40.0f, 4, false},                    // no such taunt
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.clock);
        Outbox().clear();
        GameClock = s.clock;
        multi_SendAudioTaunt(s.taunt);
        ASSERT_EQ(SentOf(AUDIO_TAUNT).size(), s.sent ? 1u : 0u);
        if (s.sent) {
            EXPECT_EQ(SentOf(AUDIO_TAUNT)[0].bytes, Message(AUDIO_TAUNT, {1, 2}));
        }
    }
    // Taunts switched off send nothing.
    taunts_SetAllowed(false);
    Outbox().clear();
    GameClock = 100.0f;
    multi_SendAudioTaunt(2);
    EXPECT_TRUE(Outbox().empty());
}

// The server relays a slot's own taunt to every client past the player list and plays it, unless it is
// a dedicated server, which has nobody to play it to.
TEST_F(Chat, ServerRelaysTauntsAndPlaysThemOnlyWhenNotDedicated) {
    struct Case {
        const char *name;
        std::vector<uint8_t> body;
        int sender;
        bool dedicated;
        bool relayed;
        int played;
    } cases[] = {
        {"own taunt", {1, 2}, 1, false, true, 1},
        {"own taunt on a dedicated server", {1, 2}, 1, true, true, 0},
        {"another slot's taunt", {2, 2}, 1, false, false, 0},
        {"no such taunt", {1, 4}, 1, false, false, 0},
        {"cut short", {1}, 1, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outbox().clear();
        ModuleEvents().clear();
        DedicatedServer = c.dedicated;
        Occupy(1, JOIN_STATE_PLAYING);
        Occupy(2, JOIN_STATE_PLAYERS);
        Occupy(3, JOIN_STATE_PLAYERS_REQUESTED);
        GiveTaunt(1, 2);
        Deliver(Message(AUDIO_TAUNT, c.body), c.sender);
        EXPECT_EQ(Recipients(TAUNT_RELAY), (c.relayed ? std::vector<int>{1, 2} : std::vector<int>{}));
        EXPECT_EQ(Played(), c.played);
    }
    // A client plays what the server relays.
    BecomeClient(2);
    Occupy(1, JOIN_STATE_PLAYING);
    GiveTaunt(1, 0);
    ModuleEvents().clear();
    Deliver(Message(TAUNT_RELAY, {1, 0}), SERVER_PLAYER_SLOT);
    EXPECT_EQ(Played(), 1);
}

TEST_F(Chat, TypingMarkIsSentOnceAndRelayed) {
    BecomeClient(2);
    multi_SendTypingState(true);
    multi_SendTypingState(true);
    EXPECT_EQ(SentOf(TYPING).size(), 1u);
    EXPECT_EQ(SentOf(TYPING)[0].bytes, Message(TYPING, {2, 1}));
    multi_SendTypingState(false);
    ASSERT_EQ(SentOf(TYPING).size(), 2u);
    EXPECT_EQ(SentOf(TYPING)[1].bytes, Message(TYPING, {2, 0}));
    // The relay sets and clears any slot's bit.
    PlayerTypingMask = 0;
    Deliver(Message(TYPING_RELAY, {5, 1}), SERVER_PLAYER_SLOT);
    EXPECT_EQ(PlayerTypingMask, 1u << 5);
    Deliver(Message(TYPING_RELAY, {5, 0}), SERVER_PLAYER_SLOT);
    EXPECT_EQ(PlayerTypingMask, 0u);
    Deliver(Message(TYPING_RELAY, {40, 1}), SERVER_PLAYER_SLOT);
    EXPECT_EQ(PlayerTypingMask, 0u);

    // The server relays a slot's own state only, and its own player's at once.
    NetIsClient = false;
    LocalPlayer = 0;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    Occupy(1, JOIN_STATE_PLAYING);
    Occupy(2, JOIN_STATE_PLAYING);
    Outbox().clear();
    Deliver(Message(TYPING, {2, 1}), 1);
    EXPECT_EQ(PlayerTypingMask, 0u);
    EXPECT_TRUE(Outbox().empty());
    Deliver(Message(TYPING, {2, 1}), 2);
    EXPECT_EQ(PlayerTypingMask, 1u << 2);
    EXPECT_EQ(Recipients(TYPING_RELAY), (std::vector<int>{1, 2}));
    Outbox().clear();
    multi_SendTypingState(true);
    EXPECT_EQ(PlayerTypingMask, (1u << 2) | 1u);
    EXPECT_EQ(SentOf(TYPING_RELAY).size(), 2u);
    EXPECT_TRUE(SentOf(TYPING).empty());
}

TEST_F(Chat, TauntDelayGoesToPlayingClientsAndIsTaken) {
    static int leaves;
    leaves = 0;
    MultiLeaveStandIn = [] { leaves++; };
    Occupy(1, JOIN_STATE_PLAYING);
    Occupy(2, JOIN_STATE_PLAYERS);
    struct Case {
        int target;
        std::vector<int> to;
        int leaves;
    } cases[] = {{-1, {1, 2}, 0}, {1, {1}, 0}, {2, {}, 0}, {-2, {}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        Outbox().clear();
        leaves = 0;
        multi_SendTauntDelay(3.5f, c.target);
        EXPECT_EQ(Recipients(TAUNT_DELAY), c.to);
        EXPECT_EQ(leaves, c.leaves);
        EXPECT_FLOAT_EQ(taunts_MinInterval(), 3.5f);
        for (const nettest::Sent &s : SentOf(TAUNT_DELAY))
            EXPECT_EQ(s.bytes, Message(TAUNT_DELAY, Float(3.5f)));
    }
    // A client takes the delay; a value that is no number changes nothing.
    BecomeClient(1);
    Deliver(Message(TAUNT_DELAY, Float(8.0f)), SERVER_PLAYER_SLOT);
    EXPECT_FLOAT_EQ(taunts_MinInterval(), 8.0f);
    Deliver(Message(TAUNT_DELAY, Float(std::numeric_limits<float>::quiet_NaN())), SERVER_PLAYER_SLOT);
    EXPECT_FLOAT_EQ(taunts_MinInterval(), 8.0f);
}

TEST_F(Chat, RankChangeAndRatingAreStored) {
    BecomeClient(1);
    struct Case {
        std::vector<uint8_t> message;
        float rating;
        bool shown;
    } cases[] = {
        {Message(RANK_CHANGE, Bytes({{2}, Text("Pilot2 rose"), {1}, Float(1250.0f)})), 1250.0f, true},
        {Message(RANK_CHANGE, Bytes({{2}, Text("Pilot2 fell"), {0}, Float(880.0f)})), 880.0f, true},
        {Message(RANK_CHANGE, Bytes({{2}, Text("cut"), {0}})), 880.0f, false},
        {Message(RANK_CHANGE, Bytes({{40}, Text("no slot"), {0}, Float(1.0f)})), 880.0f, false},
        {Message(RATING, Bytes({{2}, Float(1400.5f)})), 1400.5f, false},
        {Message(RATING, Bytes({{2}, Float(std::numeric_limits<float>::infinity())})), 1400.5f, false},
    };
    for (const Case &c : cases) {
        hud_ResetMessages();
        Deliver(c.message, SERVER_PLAYER_SLOT);
        EXPECT_FLOAT_EQ(Players[2].net_rank, c.rating);
        EXPECT_EQ(HudMessages.count > 0, c.shown);
    }
    // The server sends a slot's rating to everybody past the player list.
    NetIsClient = false;
    LocalPlayer = 0;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    Occupy(1, JOIN_STATE_PLAYERS);
    Occupy(2, JOIN_STATE_PLAYERS_REQUESTED);
    Outbox().clear();
    multi_SendPlayerRating(2);
    EXPECT_EQ(Recipients(RATING), std::vector<int>{1});
    EXPECT_EQ(SentOf(RATING)[0].bytes, Message(RATING, Bytes({{2}, Float(1400.5f)})));
}

} // namespace
