// The game-event relay's messages, the default game, and the ranking's ladder, points and announcements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "net/dedicated.h"
#include "net/gamerelay.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/player.h"

namespace {

// Checks what the relay and the ranking put on the wire and what they do to the players' ratings.
// A sink records each reliable message by slot, and a replaced MP_RANK_CHANGE receiver records the
// announcements this machine hears itself, so a test acts, then reads the two logs. Both logs and
// the player tables are globals, which the fixture fills with four players in different join
// states and clears again afterwards.
struct Sent {
    int slot;
    std::vector<uint8_t> bytes;
};
std::vector<Sent> SentLog;
// Whole messages, header included, so the tests index them from the first byte.
std::vector<std::vector<uint8_t>> HeardLocally;

class Relay : public ::testing::Test {
  protected:
    // The receiver that was registered before the test; TearDown puts it back, since the receiver
    // table outlives the fixture.
    MultiReceiver savedRank = nullptr;
    void SetUp() override {
        multi_ClearContext(Multi);
        multi_SelectRecords();
        SentLog.clear();
        HeardLocally.clear();
        // Copies the bytes, so the log does not depend on the sender's buffer once the call
        // returns.
        MultiReliableSink = [](int slot, const uint8_t *b, int n) { SentLog.push_back({slot, {b, b + n}}); };
        savedRank =
            multi_SetReceiver(MP_RANK_CHANGE, [](const uint8_t *m, int n, int, const NetworkAddress *) {
                HeardLocally.emplace_back(m, m + n);
            });
        NetIsClient = false;
        LocalPlayer = 0;
        for (int slot : {0, 1, 2, 3}) {
            NetPlayers[slot].flags = NPF_CONNECTED;
            Players[slot].net_rank = 0;
            std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "pilot%d", slot);
        }
        // Slot 0 is this machine and the server. Slots 1 to 3 stand at three different stages of
        // joining, so a test can tell from the slots reached which stages a message is meant for.
        NetPlayers[0].flags |= NPF_SERVER;
        NetPlayers[0].joinState = JOIN_STATE_PLAYING;
        NetPlayers[1].joinState = JOIN_STATE_PLAYING;
        NetPlayers[2].joinState = JOIN_STATE_LEVEL_OBJECTS;
        NetPlayers[3].joinState = JOIN_STATE_OBJECTS;
    }
    void TearDown() override {
        multi_SetReceiver(MP_RANK_CHANGE, savedRank);
        MultiReliableSink = nullptr;
        for (int slot = 0; slot < 4; slot++) {
            Players[slot].net_rank = 0;
            Players[slot].callsign[0] = 0;
        }
        multi_ClearContext(Multi);
        multi_SelectRecords();
        SentLog.clear();
        HeardLocally.clear();
    }
    // The destinations in sending order, one entry for each message, so a slot sent to twice
    // appears twice.
    static std::vector<int> Slots() {
        std::vector<int> s;
        for (const Sent &m : SentLog)
            s.push_back(m.slot);
        return s;
    }
};

// A record whose 32-bit values say where they sit.
GameEventRecord Record() {
    GameEventRecord r{};
    r.datum.f = 2.5f;
    r.argument = 1028;
    // The data array begins at record offset 32, so the value for offset 72 is 1072 and lies at
    // data + 40. A wrong offset in the relay then shows up in the failure as the offset it really
    // read.
    for (int at = 32; at < 80; at += 4) {
        int32_t v = 1000 + at;
        std::memcpy(r.data + (at - 32), &v, 4);
    }
    return r;
}

TEST_F(Relay, EachEventCarriesItsOwnValues) {
    struct Case {
        int event;
        std::vector<int> offsets; // the record's values after the first two, in order
    };
    // Events with the same list share a layout. The last one sends nothing beyond the two leading
    // values.
    const Case cases[] = {
        {1282, {32, 36, 40, 44, 48, 52}},
        {1546, {32, 36, 40, 44, 48, 52}},
        {1283, {72, 76}},
        {1300, {72, 76}},
        {1547, {72, 76}},
        {1575, {72, 76}},
        {1299, {32, 36, 40, 44, 48, 52, 56, 60, 64, 68}},
        {1574, {32, 36, 40, 44, 48, 52, 56, 60, 64, 68}},
        {1555, {}},
    };
    GameEventRecord record = Record();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        SentLog.clear();
        multi_DoGameEventRelay(c.event, 7, -1, 1, &record);
        ASSERT_EQ(Slots(), std::vector<int>{1});
        const std::vector<uint8_t> &m = SentLog[0].bytes;
        // Three bytes of header, seven of event, two handles and record flag, eight for the two
        // leading values, then four for each listed offset. Event 1282 gives 3 + 7 + 8 + 24 = 42
        // bytes, event 1555 gives 18.
        ASSERT_EQ(m.size(), 3u + 7 + 8 + 4 * c.offsets.size());
        EXPECT_EQ(m[0], MP_GAME_EVENT);
        // 16-bit fields travel low byte first, and the length counts the header too.
        EXPECT_EQ(m[1] | m[2] << 8, static_cast<int>(m.size()));
        EXPECT_EQ(m[3] | m[4] << 8, c.event);
        EXPECT_EQ(m[5] | m[6] << 8, 7);
        // The handle -1 passed above, cut to 16 bits.
        EXPECT_EQ(m[7] | m[8] << 8, 0xFFFF);
        // Set when a record follows; the message without a record has 0 here.
        EXPECT_EQ(m[9], 1);
        float first;
        int32_t second;
        std::memcpy(&first, &m[10], 4);
        std::memcpy(&second, &m[14], 4);
        EXPECT_EQ(first, 2.5f);
        EXPECT_EQ(second, 1028);
        for (size_t i = 0; i < c.offsets.size(); i++) {
            int32_t v;
            std::memcpy(&v, &m[18 + 4 * i], 4);
            EXPECT_EQ(v, 1000 + c.offsets[i]) << i;
        }
    }
}

TEST_F(Relay, DestinationsAndTheRecordlessEvent) {
    // To everyone: only the players past the level's object lists, never the local slot.
    multi_DoGameEventRelay(1282, 1, 2, -1, nullptr);
    EXPECT_EQ(Slots(), (std::vector<int>{1, 2}));
    ASSERT_FALSE(SentLog.empty());
    // Without a record the message stops after the flag: 3 + 7 bytes.
    EXPECT_EQ(SentLog[0].bytes.size(), 10u);
    EXPECT_EQ(SentLog[0].bytes[9], 0);
    struct Case {
        const char *name;
        int destination;
        std::vector<int> sent;
    };
    // A destination outside the table or not connected sends nothing. Slot 3 was left out of the
    // broadcast for its join state, but is reached when it is named.
    const Case cases[] = {
        {"the local slot", 0, {}},
        {"a slot not in use", 5, {}},
        {"past the table", 32, {}},
        {"below -1", -2, {}},
        {"one slot, whatever its state", 3, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SentLog.clear();
        multi_DoGameEventRelay(1300, 1, 2, c.destination, nullptr);
        EXPECT_EQ(Slots(), c.sent);
    }
}

TEST_F(Relay, TheDefaultGame) {
    std::strcpy(DedicatedMotd, "welcome");
    std::strcpy(Netgame->configFile, "kept.cfg");
    // Two flags that the defaults lack, so the check below proves that the flags are replaced and
    // not added to.
    Netgame->flags = NF_PEER_PEER | NF_TIMER;
    Netgame->killGoal = 5;
    multi_SetDefaultNetgame();
    EXPECT_STREQ(Netgame->moduleName, "Anarchy");
    EXPECT_STREQ(Netgame->connectionName, "Direct TCP~IP");
    EXPECT_STREQ(Netgame->missionFile, "fury.mn3");
    EXPECT_STREQ(Netgame->gameName, "Generic H3 Game");
    EXPECT_STREQ(DedicatedMotd, "");
    EXPECT_EQ(Netgame->pps, 10);
    EXPECT_EQ(Netgame->respawnTime, 60);
    EXPECT_EQ(Netgame->flags, NF_RANDOMIZE_RESPAWN);
    EXPECT_EQ(Netgame->maxPlayers, 8);
    EXPECT_EQ(Netgame->difficulty, 2);
    // The config file and the kill goal are not among the defaults, so the values set above must
    // survive.
    EXPECT_STREQ(Netgame->configFile, "kept.cfg");
    EXPECT_EQ(Netgame->killGoal, 5);
    DedicatedMotd[0] = 0;
}

TEST_F(Relay, TheLadder) {
    struct Case {
        float rating;
        int rank, index;
    };
    // Both sides of most thresholds: 899 is still rank 2 and 900 is rank 3. The index is the rank
    // less one.
    const Case cases[] = {{0, 1, 0},    {599.9f, 1, 0}, {600, 2, 1},  {899, 2, 1},   {900, 3, 2},
                          {1200, 4, 3}, {1500, 5, 4},   {1800, 6, 5}, {2100, 7, 6},  {2400, 8, 7},
                          {2599, 8, 7}, {2600, 9, 8},   {2999, 9, 8}, {3000, 10, 9}, {99999, 10, 9}};
    Multi->onlineService = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rating);
        // The cast drops the fraction, so 599.9 is asked as 599, while multi_RankIndex below reads
        // the unrounded rating.
        EXPECT_EQ(multi_RankOfPoints(static_cast<int>(c.rating)), c.rank);
        Players[1].net_rank = c.rating;
        char name[MULTI_RANK_NAME_SIZE] = "x";
        EXPECT_EQ(multi_RankIndex(1, name), c.index);
        EXPECT_EQ(multi_RankIndex(1, nullptr), c.index);
    }
    EXPECT_EQ(multi_RankIndex(-1, nullptr), -1);
    // 32 is one past the last player slot.
    EXPECT_EQ(multi_RankIndex(32, nullptr), -1);
    Multi->onlineService = false;
    EXPECT_EQ(multi_RankIndex(1, nullptr), -1);
}

TEST_F(Relay, PointsOnAKill) {
    struct Case {
        const char *name;
        float a, b;
        bool same, aWon;
        float expected;
    };
    // With equal ranks the winner gains 0.52 and the loser drops 0.5. Each rank of difference adds
    // 0.052 or 0.05 when the lower rank wins: 700 is rank 2 and 1600 rank 5, so the gain is 0.52 +
    // 3 * 0.052 = 0.676 and the loss 0.5 + 3 * 0.05 = 0.65. When the higher rank wins, the
    // difference is taken off: 0.52 - 0.156 = 0.364.
    const Case cases[] = {
        {"equal ranks, the winner", 1000, 1000, false, true, 1000.52f},
        {"equal ranks, the loser", 1000, 1000, false, false, 999.5f},
        {"rank 2 beats rank 5", 700, 1600, false, true, 700.676f},
        {"rank 5 loses to rank 2", 1600, 700, false, false, 1599.35f},
        {"rank 5 beats rank 2", 1600, 700, false, true, 1600.364f},
        {"the loser stays at 0", 0.3f, 0.3f, false, false, 0},
        {"a player against itself, won", 1000, 1000, true, true, 1000},
        {"a player against itself, lost", 1000, 1000, true, false, 999.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Players[1].net_rank = c.a;
        Players[2].net_rank = c.b;
        // The result is the first player's new rating, not the change.
        EXPECT_NEAR(multi_ChangePointsOnKill(1, c.same ? 1 : 2, c.aWon), c.expected, 0.001f);
    }
}

TEST_F(Relay, RankingAKill) {
    Object killer{}, victim{}, robot{};
    killer.type = victim.type = OBJ_PLAYER;
    // For a player object the id is the player's slot.
    killer.id = 1;
    victim.id = 2;
    robot.type = OBJ_ROBOT;
    robot.id = 3;
    Netgame->flags = NF_DRAW_RANKINGS;
    Multi->onlineService = true;

    // Just below a rank each: the killer rises, the victim falls, both announced, the killer first.
    Players[1].net_rank = 599.7f;
    Players[2].net_rank = 600.2f;
    multi_UpdateRanking(&victim, &killer);
    EXPECT_NEAR(Players[1].net_rank, 599.7f + 1 * 0.052f + 0.52f, 0.001f);
    // The leading 1 is the rank difference before the kill, for both players. The killer reaches
    // 600.272, already rank 2; if the victim's loss were worked out from that, the difference
    // would be 0 and the result 599.7 instead of 599.65.
    EXPECT_NEAR(Players[2].net_rank, 600.2f - (1 * 0.05f + 0.5f), 0.001f);
    ASSERT_EQ(HeardLocally.size(), 2u);
    EXPECT_EQ(HeardLocally[0][3], 1);
    EXPECT_EQ(HeardLocally[1][3], 2);
    // Slot, terminated text, promoted flag, the new rating; to the playing others only.
    const std::vector<uint8_t> &m = HeardLocally[0];
    // The length counts the text's terminating zero, so the promoted flag comes right after it at
    // 5 + n.
    int n = m[4];
    ASSERT_EQ(m.size(), size_t(3 + 2 + n + 5));
    std::string text(reinterpret_cast<const char *>(&m[5]));
    EXPECT_EQ(text.rfind("pilot1 ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '!');
    EXPECT_EQ(m[5 + n], 1);
    EXPECT_EQ(HeardLocally[1][5 + HeardLocally[1][4]], 0);
    float rating;
    std::memcpy(&rating, &m[6 + n], 4);
    // Compared exactly, since the rating travels as the float's own four bytes.
    EXPECT_EQ(rating, Players[1].net_rank);
    // Two announcements, each to slot 1 alone: slots 2 and 3 are not playing yet and slot 0 is
    // this machine.
    EXPECT_EQ(Slots(), (std::vector<int>{1, 1}));

    // A suicide costs half a point, never below 0.
    HeardLocally.clear();
    Players[1].net_rank = 0.3f;
    multi_UpdateRanking(&killer, &killer);
    EXPECT_EQ(Players[1].net_rank, 0);
    EXPECT_TRUE(HeardLocally.empty());
    // 600.1 - 0.5 = 599.6 falls from rank 2 to rank 1, so this suicide is announced, once, though
    // the player is both killer and victim.
    Players[1].net_rank = 600.1f;
    multi_UpdateRanking(&killer, &killer);
    EXPECT_NEAR(Players[1].net_rank, 599.6f, 0.001f);
    EXPECT_EQ(HeardLocally.size(), 1u);

    // Without the online service the ratings still move, but no rank changes.
    HeardLocally.clear();
    Multi->onlineService = false;
    // The same ratings as in the first kill, so only the online service differs.
    Players[1].net_rank = 599.7f;
    Players[2].net_rank = 600.2f;
    multi_UpdateRanking(&victim, &killer);
    EXPECT_GT(Players[1].net_rank, 600);
    EXPECT_LT(Players[2].net_rank, 600);
    EXPECT_TRUE(HeardLocally.empty());

    // Not a ranked game, a robot, or a missing object: nothing moves.
    struct Case {
        const char *name;
        Object *victim, *killer;
        uint32_t flags;
    };
    const Case cases[] = {
        {"ranking off", &victim, &killer, 0},
        {"a robot killer", &victim, &robot, NF_DRAW_RANKINGS},
        {"no killer", &victim, nullptr, NF_DRAW_RANKINGS},
        {"no victim", nullptr, &killer, NF_DRAW_RANKINGS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Netgame->flags = c.flags;
        Players[1].net_rank = Players[2].net_rank = 1000;
        multi_UpdateRanking(c.victim, c.killer);
        EXPECT_EQ(Players[1].net_rank, 1000);
        EXPECT_EQ(Players[2].net_rank, 1000);
    }
}

} // namespace
