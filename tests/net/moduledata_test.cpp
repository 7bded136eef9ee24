// The game-type module's channel: blocks of its bytes with their length checks, and relayed game events
// as they land in the event record, from the relay's writer to this receiver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "h3netmodule.h"
#include "net/gamedll.h"
#include "net/gamerelay.h"
#include "net/moduledata.h"
#include "localgame.h"

namespace {

constexpr uint8_t MODULE_DATA = 34, GAME_EVENT = 35;

struct Raised {
    int event;
    GameModuleEvent record;
    std::vector<uint8_t> data;
};
std::vector<Raised> &RaisedEvents() {
    static std::vector<Raised> raised;
    return raised;
}
int DataLength = 0;

std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Le32(bits);
}
void Append(std::vector<uint8_t> &to, const std::vector<uint8_t> &more) {
    for (uint8_t b : more)
        to.push_back(b);
}

class ModuleData : public nettest::PlayerWorld {
  protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        RaisedEvents().clear();
        GameModuleEventData = GameModuleEvent{};
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        GameModuleEvents = [](int event, GameModuleEvent *record) {
            Raised r{event, *record, {}};
            if (event == 1552 && record->text) r.data.assign(record->text, record->text + DataLength);
            RaisedEvents().push_back(r);
        };
        Occupy(1, JOIN_STATE_PLAYING);
        Occupy(2, JOIN_STATE_PLAYING);
    }
    void TearDown() override {
        GameModuleEvents = nullptr;
        GameModuleEventData = GameModuleEvent{};
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        PlayerWorld::TearDown();
    }
};

// A block as long as the receive buffer allows reaches the module; one longer, one with a negative length,
// or one whose bytes are not all there is dropped, and the game goes on.
TEST_F(ModuleData, BlocksReachTheModuleWhenTheirLengthFits) {
    static int leaves;
    leaves = 0;
    MultiLeaveStandIn = [] { leaves++; };
    struct Case {
        const char *name;
        uint32_t declared;
        int carried;
        bool reaches;
    } cases[] = {
        {"five bytes", 5, 5, true},         {"507", 507, 507, true},
        {"508", 508, 508, false},           {"negative", 0xFFFFFFFFu, 4, false},
        {"past the message", 10, 4, false}, {"empty", 0, 0, true},
    };
    for (bool client : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(client);
            RaisedEvents().clear();
            if (client) BecomeClient(1);
            std::vector<uint8_t> body = Le32(c.declared);
            for (int i = 0; i < c.carried; i++)
                body.push_back(static_cast<uint8_t>(i * 7));
            DataLength = c.carried;
            Deliver(Message(MODULE_DATA, body), client ? SERVER_PLAYER_SLOT : 1);
            ASSERT_EQ(RaisedEvents().size(), c.reaches ? 1u : 0u);
            if (c.reaches) {
                EXPECT_EQ(RaisedEvents()[0].event, 1552);
                EXPECT_EQ(RaisedEvents()[0].data, std::vector<uint8_t>(body.begin() + 4, body.end()));
            }
        }
    }
    EXPECT_EQ(leaves, 0);
}

TEST_F(ModuleData, SendersKeepToTheirSideAndTheLimit) {
    static int leaves;
    leaves = 0;
    MultiLeaveStandIn = [] { leaves++; };
    std::vector<uint8_t> block(MULTI_MODULE_DATA_MAX + 1, 0x5A);
    EXPECT_TRUE(multi_SendModuleDataToClient(2, block.data(), MULTI_MODULE_DATA_MAX));
    EXPECT_FALSE(multi_SendModuleDataToClient(2, block.data(), MULTI_MODULE_DATA_MAX + 1));
    EXPECT_FALSE(multi_SendModuleDataToClient(5, block.data(), 10)); // nobody there
    EXPECT_FALSE(multi_SendModuleDataToServer(block.data(), 10));
    EXPECT_EQ(leaves, 1);
    ASSERT_EQ(Recipients(MODULE_DATA), std::vector<int>{2});
    std::vector<uint8_t> sent = SentOf(MODULE_DATA)[0].bytes;
    EXPECT_EQ(sent.size(), 508u);

    // What the server sent reaches the client's module whole; and back the other way.
    BecomeClient(2);
    DataLength = MULTI_MODULE_DATA_MAX;
    Deliver(sent, SERVER_PLAYER_SLOT);
    ASSERT_EQ(RaisedEvents().size(), 1u);
    EXPECT_EQ(RaisedEvents()[0].data, std::vector<uint8_t>(MULTI_MODULE_DATA_MAX, 0x5A));
    Outbox().clear();
    EXPECT_TRUE(multi_SendModuleDataToServer("abc", 3));
    EXPECT_FALSE(multi_SendModuleDataToClient(1, "abc", 3));
    EXPECT_EQ(leaves, 2);
    ASSERT_EQ(Recipients(MODULE_DATA), std::vector<int>{-1});
    EXPECT_EQ(SentOf(MODULE_DATA)[0].bytes, Message(MODULE_DATA, {3, 0, 0, 0, 'a', 'b', 'c'}));
}

// A relayed event lands at the record's places for its number; one without data clears only the two first
// values, and one cut short changes nothing.
TEST_F(ModuleData, GameEventsFillTheRecordByTheirNumber) {
    // The relay's writer, from a module record of the shared layout.
    GameEventRecord record{};
    record.datum.f = 2.5f;
    record.argument = 17;
    for (int i = 0; i < 12; i++) {
        int32_t v = 100 + i;
        std::memcpy(record.data + 4 * i, &v, 4);
    }
    float point[3] = {1.5f, -2.0f, 3.25f};
    std::memcpy(record.data, point, sizeof point);
    BecomeClient(2);
    NetIsClient = false; // the relay is the server's
    LocalPlayer = 0;
    multi_DoGameEventRelay(1299, ships[1], ships[3], -1, &record);
    std::vector<nettest::Sent> sent = SentOf(GAME_EVENT);
    ASSERT_FALSE(sent.empty());
    std::vector<uint8_t> wall = sent[0].bytes;

    // The client's twins of the server's ships are its own slots 1 and 3; index 1400 has none.
    BecomeClient(2);
    ServerObjectMap[ships[1]] = static_cast<uint16_t>(ships[1]);
    ServerObjectMap[ships[3]] = static_cast<uint16_t>(ships[3]);
    Deliver(wall, SERVER_PLAYER_SLOT);
    ASSERT_EQ(RaisedEvents().size(), 1u);
    const GameModuleEvent &e = RaisedEvents()[0].record;
    EXPECT_EQ(RaisedEvents()[0].event, 1299);
    EXPECT_EQ(e.me_handle, static_cast<int>(Objects[ships[1]].handle));
    EXPECT_EQ(e.it_handle, static_cast<int>(Objects[ships[3]].handle));
    EXPECT_FLOAT_EQ(e.amount, 2.5f);
    EXPECT_EQ(e.weapon, 17);
    EXPECT_FLOAT_EQ(e.hit_point.x, 1.5f);
    EXPECT_FLOAT_EQ(e.hit_point.z, 3.25f);
    EXPECT_EQ(e.hit_place, 108);
    EXPECT_EQ(e.hit_face, 109);

    struct Case {
        const char *name;
        std::vector<uint8_t> body;
        bool raised;
        int me, it;
        float amount;
        int weapon, oldRoom;
        float pointX;
    } cases[] = {
        {"moved, with data", {}, true, -1, -1, 4.0f, 9, 31, 1.5f},
        {"without data", {}, true, -1, -1, 0.0f, 0, 31, 1.5f},
        {"cut short", {}, false, 0, 0, 0, 0, 0, 0},
    };
    // 1283 carries two values at 72 and 76; the subject -1 and an index without a twin.
    Append(cases[0].body, {0x03, 0x05, 0xFF, 0xFF, 0x78, 0x05, 1});
    Append(cases[0].body, F32(4.0f));
    Append(cases[0].body, Le32(9));
    Append(cases[0].body, Le32(31));
    Append(cases[0].body, Le32(32));
    Append(cases[1].body, {0x03, 0x05, 0xFF, 0xFF, 0x78, 0x05, 0});
    Append(cases[2].body, {0x03, 0x05, 0xFF, 0xFF, 0x78, 0x05, 1});
    Append(cases[2].body, F32(4.0f));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RaisedEvents().clear();
        Deliver(Message(GAME_EVENT, c.body), SERVER_PLAYER_SLOT);
        ASSERT_EQ(RaisedEvents().size(), c.raised ? 1u : 0u);
        if (!c.raised) continue;
        const GameModuleEvent &r = RaisedEvents()[0].record;
        EXPECT_EQ(RaisedEvents()[0].event, 1283);
        EXPECT_EQ(r.me_handle, c.me);
        EXPECT_EQ(r.it_handle, c.it);
        EXPECT_FLOAT_EQ(r.amount, c.amount);
        EXPECT_EQ(r.weapon, c.weapon);
        EXPECT_EQ(r.old_room, c.oldRoom);
        // The wall hit's values stay where the earlier event put them.
        EXPECT_FLOAT_EQ(r.hit_point.x, c.pointX);
    }
    // On the server an index names its own object.
    NetIsClient = false;
    LocalPlayer = 0;
    RaisedEvents().clear();
    std::vector<uint8_t> body{
        0x00, 0x06, static_cast<uint8_t>(ships[2]), static_cast<uint8_t>(ships[2] >> 8), 0xFF, 0xFF, 0};
    Deliver(Message(GAME_EVENT, body), 1);
    ASSERT_EQ(RaisedEvents().size(), 1u);
    EXPECT_EQ(RaisedEvents()[0].event, 1536);
    EXPECT_EQ(RaisedEvents()[0].record.me_handle, static_cast<int>(Objects[ships[2]].handle));
}

} // namespace
