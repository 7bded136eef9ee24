// Attachments, broken glass and removed special abilities on the sample network level: done on the
// server, replayed on a fresh load of the level as the client; and what the client refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "net/objectlinks.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/player.h"
#include "netlevel.h"
#include "world/roomflags.h"

namespace {

class ObjectLinks : public NetLevel {
  protected:
    // The window between the store and the room behind it.
    static int GlassFace() {
        for (int p = 0; p < Rooms[STORE].portal_count; p++)
            if (Rooms[STORE].portals[p].flags & PORTALF_DRAWN) return Rooms[STORE].portals[p].face;
        return -1;
    }
    static std::vector<std::tuple<float, float, float>> Shards() {
        std::vector<std::tuple<float, float, float>> out;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_SHARD)
                out.emplace_back(Objects[i].pos.x, Objects[i].pos.y, Objects[i].pos.z);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ObjectLinks, AttachmentsAndDetachmentsFollowTheServer) {
    AsServer();
    // The level's models have no two attach points: the crates are made in its corridor.
    int parent = Make(OBJ_CLUTTER, clutterDef, CORRIDOR),
        byPoints = Make(OBJ_CLUTTER, clutterDef, CORRIDOR, {20, 0, 0}),
        byRadius = Make(OBJ_CLUTTER, clutterDef, CORRIDOR, {-20, 0, 0}),
        loose = Make(OBJ_CLUTTER, clutterDef, ENTRY_HALL);
    ASSERT_TRUE(parent >= 0 && byPoints >= 0 && byRadius >= 0 && loose >= 0);
    for (int s : {parent, byPoints, byRadius, loose})
        multi_SendObject(&Objects[s]);
    ASSERT_TRUE(attach_ByPoints(&Objects[parent], 0, &Objects[byPoints], 1, 1));
    ASSERT_TRUE(attach_ByRadius(&Objects[parent], 1, &Objects[byRadius], 0.5f));
    ASSERT_TRUE(attach_Detach(&Objects[byPoints]));
    ASSERT_TRUE(attach_ByPoints(&Objects[parent], 0, &Objects[loose], 0, 0));
    EXPECT_EQ(sent.Messages(CLIENT, 87).size(), 2u);
    EXPECT_EQ(sent.Messages(CLIENT, 90).size(), 1u);
    EXPECT_EQ(sent.Messages(CLIENT, 88).size(), 1u);
    struct Hang {
        int server;
        bool attached;
        Vector3 pos;
        uint8_t type;
        float dist;
    };
    std::vector<Hang> server;
    for (int s : {byPoints, byRadius, loose})
        server.push_back({s, (Objects[s].flags & OF_ATTACHED) != 0, Objects[s].pos, Objects[s].attach_type,
                          Objects[s].attach_type == AT_RADIUS ? Objects[s].attach_dist : 0});

    Messages toClient = AsFreshClient();
    Deliver(toClient);
    int p = TwinOf(parent);
    ASSERT_GE(p, 0);
    for (const Hang &h : server) {
        SCOPED_TRACE(h.server);
        const Object &o = Objects[TwinOf(h.server)];
        EXPECT_EQ((o.flags & OF_ATTACHED) != 0, h.attached);
        EXPECT_NEAR(o.pos.x, h.pos.x, 1e-3f);
        EXPECT_NEAR(o.pos.y, h.pos.y, 1e-3f);
        EXPECT_NEAR(o.pos.z, h.pos.z, 1e-3f);
        if (h.attached) {
            EXPECT_EQ(o.attach_parent, Objects[p].handle);
            EXPECT_EQ(o.attach_type, h.type);
            if (h.type == AT_RADIUS) {
                EXPECT_EQ(o.attach_dist, h.dist);
            }
        }
    }
}

TEST_F(ObjectLinks, AnAttachmentTheClientCannotMakeChangesNothing) {
    AsServer();
    int parent = Make(OBJ_CLUTTER, clutterDef, CORRIDOR),
        child = Make(OBJ_CLUTTER, clutterDef, CORRIDOR, {20, 0, 0});
    for (int s : {parent, child})
        multi_SendObject(&Objects[s]);
    multi_SendObjectAttach(&Objects[parent], 0, &Objects[child], 1, true);
    multi_SendObjectAttachRadius(&Objects[parent], 1, &Objects[child], 0.5f);
    Messages toClient = AsFreshClient();
    std::vector<uint8_t> points = toClient[2], radius = toClient[3];
    ASSERT_EQ(points[0], 87);
    ASSERT_EQ(radius[0], 90);
    Deliver(Messages{toClient[0], toClient[1]});
    auto With = [](std::vector<uint8_t> m, size_t at, std::vector<uint8_t> bytes) {
        std::memcpy(&m[at], bytes.data(), bytes.size());
        return m;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> message;
    } refused[] = {
        {"a parent without a twin", With(points, 3, {0x78, 0x05})},
        {"a child past the maps", With(points, 6, {0xFF, 0xFF})},
        {"a parent point the model lacks", With(points, 5, {7})},
        {"a child point with the invalid bit", With(points, 8, {0x81})},
        {"a flag that is neither 0 nor 1", With(points, 9, {2})},
        {"an object attached to itself", With(points, 6, {points[3], points[4]})},
        {"a points message cut short", std::vector<uint8_t>(points.begin(), points.end() - 1)},
        {"a ratio that is not a number", With(radius, 8, {0, 0, 0xC0, 0x7F})},
        {"a negative ratio", With(radius, 8, {0, 0, 0x80, 0xBF})},
        {"a radius point the model lacks", With(radius, 5, {9})},
        {"a detach of an index without a twin", {88, 5, 0, 0x70, 0x05}},
    };
    for (const auto &c : refused) {
        auto before = Snapshot();
        Deliver(c.message);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_FALSE(Objects[TwinOf(child)].flags & OF_ATTACHED) << c.what;
    }
    Deliver(points);
    EXPECT_TRUE(Objects[TwinOf(child)].flags & OF_ATTACHED);
}

TEST_F(ObjectLinks, GlassBrokenOnTheServerBreaksOnTheClient) {
    AsServer();
    int face = GlassFace();
    ASSERT_GE(face, 0);
    damage_ShatterGlass(STORE, face, nullptr, nullptr);
    auto serverShards = Shards();
    ASSERT_FALSE(serverShards.empty());
    // Broken twice, it goes twice; what the second break does is the glass code's affair.
    multi_SendBreakGlass(STORE, face);
    auto breaks = sent.Messages(CLIENT, 112);
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0], (std::vector<uint8_t>{112, 7, 0, STORE, 0, static_cast<uint8_t>(face), 0}));
    // Only playing clients hear of it.
    NetPlayers[CLIENT].joinState = JOIN_STATE_WORLD;
    multi_SendBreakGlass(STORE, face);
    EXPECT_EQ(sent.Messages(CLIENT, 112).size(), 2u);
    NetPlayers[CLIENT].joinState = JOIN_STATE_PLAYING;

    AsFreshClient();
    const auto past = static_cast<uint8_t>(highest_room + 1),
               faces = static_cast<uint8_t>(Rooms[STORE].face_count);
    const std::vector<uint8_t> refused[] = {
        {112, 7, 0, past, 0, 0, 0},                                         // a room the level does not have
        {112, 7, 0, 0xFF, 0xFF, 0, 0},     {112, 7, 0, STORE, 0, faces, 0}, // a face the room does not have
        {112, 7, 0, STORE, 0, 0xFF, 0x7F}, {112, 6, 0, STORE, 0, static_cast<uint8_t>(face)},
    };
    for (const auto &m : refused) {
        Deliver(m);
        EXPECT_TRUE(Shards().empty());
    }
    Deliver(breaks);
    EXPECT_EQ(Shards(), serverShards);
    // A client breaking glass itself leaves the game.
    multi_SendBreakGlass(STORE, face);
    EXPECT_EQ(Leaves(), 1);
}

TEST_F(ObjectLinks, ASpecialAbilityTakenOnTheServerGoesOnTheClient) {
    AsServer();
    auto Give = [] {
        Players[CLIENT].flags |= PF_HEADLIGHT;
        Players[CLIENT].flags &= ~PF_NO_HEADLIGHT;
        Players[CLIENT].fire_delay_scale = 0.5f;
    };
    Give();
    player_RemoveSpecial(Objects[otherShip].handle, PSPECIAL_HEADLIGHT);
    player_RemoveSpecial(Objects[otherShip].handle, PSPECIAL_RAPID_FIRE);
    auto removed = sent.Messages(CLIENT, 113);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].size(), 11u);
    // A slot past the table leaves the game, as does a client's own call.
    multi_SendRemoveSpecial(MAX_NET_PLAYERS, PSPECIAL_HEADLIGHT);
    EXPECT_EQ(Leaves(), 1);

    AsFreshClient();
    Give();
    std::vector<uint8_t> badSlot = removed[0];
    badSlot[7] = MAX_NET_PLAYERS;
    std::vector<uint8_t> badKind = removed[0];
    badKind[3] = 99;
    Deliver(Messages{badSlot, badKind});
    EXPECT_TRUE(Players[CLIENT].flags & PF_HEADLIGHT);
    Deliver(removed);
    EXPECT_FALSE(Players[CLIENT].flags & PF_HEADLIGHT);
    EXPECT_TRUE(Players[CLIENT].flags & PF_NO_HEADLIGHT);
    EXPECT_EQ(Players[CLIENT].fire_delay_scale, 1.0f);
    multi_SendRemoveSpecial(CLIENT, PSPECIAL_HEADLIGHT);
    EXPECT_EQ(Leaves(), 1);
}

} // namespace
