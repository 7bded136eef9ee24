// A seeded corruption loop over the chat, taunt, typing, rating, time, ping, speed, leave, level-end and
// module messages: each damaged message is refused or read on a server and on a client at any join state,
// from any sender; nothing crashes, and no slot is left half-removed.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "game/gamesequence.h"
#include "mission/mission.h"
#include "mutation.h"
#include "net/gamedll.h"
#include "localgame.h"

namespace {

struct Sample {
    uint8_t type;
    std::vector<uint8_t> body;
    std::vector<size_t> fields;
};

std::vector<uint8_t> Float(float f) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &f, 4);
    return out;
}
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        for (uint8_t b : p)
            out.push_back(b);
    return out;
}
std::vector<uint8_t> Text(const char *text) {
    std::vector<uint8_t> out{static_cast<uint8_t>(std::strlen(text) + 1)};
    for (const char *c = text; *c; c++)
        out.push_back(static_cast<uint8_t>(*c));
    out.push_back(0);
    return out;
}

class MessageDamage : public nettest::PlayerWorld {
  protected:
    int savedLevels = 0;
    void SetUp() override {
        PlayerWorld::SetUp();
        savedLevels = Current_mission.num_levels;
        Current_mission.num_levels = 3;
        GameModuleEvents = [](int, GameModuleEvent *) {};
    }
    void TearDown() override {
        GameModuleEvents = nullptr;
        Current_mission.num_levels = savedLevels;
        SeqState = SEQ_NONE;
        MultiNextLevel = -1;
        PlayerWorld::TearDown();
    }
};

TEST_F(MessageDamage, DamagedMessagesAreRefusedOrRead) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Sample> samples = {
        {10, {2}, {0}},
        {14, {}, {}},
        {15, {1}, {0}},
        {38, {1, 2}, {0, 1}},
        {100, {}, {}},
        {27, Join({{0xFF, 0x80, 0, 0}, Text("a line")}), {0, 4}},
        {33, Join({{1, 0xFF}, Text("a line")}), {0, 1, 2}},
        {101, {1, 2}, {0, 1}},
        {102, {1, 2}, {0, 1}},
        {104, {1, 1}, {0, 1}},
        {105, {3, 1}, {0, 1}},
        {116, Float(4.0f), {0}},
        {117, Join({{2}, Text("up"), {1}, Float(1000)}), {0, 1, 5, 6}},
        {120, Join({{2}, Float(nan)}), {0, 1}},
        {43, Float(1.0f), {0}},
        {44, Join({Float(1.0f), Float(50.0f)}), {0, 4}},
        {61, {0x10, 0x27, 0, 0}, {0}},
        {62, {9}, {0}},
        {79, Join({{1}, Float(1.0f)}), {0, 1}},
        {80, Join({{1}, Float(0.5f)}), {0, 1}},
        {81, Join({{2}, Float(0.1f)}), {0, 1}},
        {34, Join({{5, 0, 0, 0}, {1, 2, 3, 4, 5}}), {0, 4}},
        {35,
         Join({{0x02, 0x05, 1, 0, 2, 0, 1}, Float(1), {7, 0, 0, 0}, std::vector<uint8_t>(24, 9)}),
         {0, 2, 4, 6, 7}},
    };
    std::mt19937 rng(8907);
    int reached = 0;
    for (int round = 0; round < 4000; round++) {
        const Sample &s = samples[rng() % samples.size()];
        bool client = rng() % 2;
        int local = client ? 1 + static_cast<int>(rng() % 3) : 0;
        // Every slot's state afresh: in use or not, at any join state, with a serial to lose.
        bool playing[6];
        for (int slot = 0; slot < 6; slot++) {
            bool used = rng() % 4 != 0;
            NetPlayers[slot] = multi_PlayerRecord(used ? NPF_CONNECTED : 0, static_cast<int>(rng() % 15));
            NetPlayers[slot].joinSerial = used ? 100u + slot : 0;
            playing[slot] = used && NetPlayers[slot].joinState == JOIN_STATE_PLAYING;
        }
        NetPlayers[local].flags = NPF_CONNECTED | (client ? 0 : NPF_SERVER);
        playing[local] = false;
        NetIsClient = client;
        LocalPlayer = local;
        LocalJoinState = rng() % 2 ? JOIN_STATE_PLAYING : static_cast<int>(rng() % 15);
        NetPlayers[local].joinState = static_cast<uint8_t>(LocalJoinState);
        GameModeFlags = GM_NETWORK | GM_MULTI;
        for (int slot = 0; slot < 4; slot++)
            if (Objects[ships[slot]].type == OBJ_GHOST) Objects[ships[slot]].type = OBJ_PLAYER;
        MutationSample sample{Message(s.type, s.body), {}};
        for (size_t f : s.fields)
            sample.fields.push_back(f + MULTI_HEADER_SIZE);
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        if (bytes.size() >= MULTI_HEADER_SIZE) bytes[0] = s.type;
        int sender = client ? SERVER_PLAYER_SLOT : static_cast<int>(rng() % 8) - 1;
        // Through the gate, or straight to the receiver as if the gate had let anything pass.
        if (rng() % 2) {
            multi_ProcessMessage(bytes.data(), static_cast<int>(bytes.size()), sender);
        } else if (bytes.size() >= MULTI_HEADER_SIZE) {
            reached++;
            multi_MessageInfo(s.type)->receiver(bytes.data(), static_cast<int>(bytes.size()), sender,
                                                nullptr);
        }
        // A slot that left is gone whole: its serial with it, and a playing one's ship left as a ghost.
        for (int slot = 0; slot < 6; slot++) {
            const NetPlayer &p = NetPlayers[slot];
            if (slot == local || (p.flags & NPF_CONNECTED)) continue;
            ASSERT_EQ(p.joinSerial, 0u) << "round " << round << " type " << int(s.type) << " slot " << slot;
            if (playing[slot] && slot < 4) {
                ASSERT_EQ(Objects[ships[slot]].type, OBJ_GHOST) << "round " << round << " slot " << slot;
            }
        }
    }
    EXPECT_GT(reached, 1000);
}

} // namespace
