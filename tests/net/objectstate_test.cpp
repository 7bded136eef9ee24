// The state of the server's objects on its clients on the sample network level: damage, deaths from the
// server's seed, animation and model states, sounds and fire flags, made on the server and replayed on a
// fresh load of the level as the client; each client's packet buffer and update lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/errors/error.h"
#include "net/objectstate.h"
#include "objects/damage.h"
#include "robots/ai.h"
#include "netlevel.h"

namespace {

class ObjectState : public NetLevel {
  protected:
    // The level's sentries, in slot order: two in the reactor hall, one in the store and one in the mist.
    static std::vector<int> Sentries() {
        std::vector<int> out;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT) out.push_back(i);
        return out;
    }
    // The level's sentries as a level whose sentries can be shot down loads them, on either machine.
    void Destroyable() const {
        Object_info[robotDef].flags |= OIF_DESTROYABLE;
        for (int s : Sentries())
            Objects[s].flags |= OF_DESTROYABLE;
    }
    // A message of the given type and total length, its body filled.
    static std::vector<uint8_t> Filler(uint8_t type, int length) {
        std::vector<uint8_t> m(static_cast<size_t>(length), 0xAB);
        int count = 0;
        int at = multi_StartMessage(type, m.data(), count);
        multi_EndMessage(length, m.data(), at);
        return m;
    }
    // The debris, shards and effects a death left, as positions in order of where they lie.
    static std::vector<std::tuple<int, float, float, float>> Remains() {
        std::vector<std::tuple<int, float, float, float>> out;
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            if (o.type == OBJ_DEBRIS || o.type == OBJ_SHARD || o.type == OBJ_FIREBALL)
                out.emplace_back(o.type, o.pos.x + o.phys.velocity.x, o.pos.y + o.phys.velocity.y,
                                 o.pos.z + o.phys.velocity.z);
        }
        for (int v = 0; v < MAX_VIS_EFFECTS; v++)
            if (VisEffects[v].in_use)
                out.emplace_back(1000 + VisEffects[v].id, VisEffects[v].pos.x + VisEffects[v].velocity.x,
                                 VisEffects[v].pos.y + VisEffects[v].velocity.y, VisEffects[v].lifetime);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ObjectState, DamageDeathsAnimationAndFireFlagsReachTheClientAsOnTheServer) {
    AsServer();
    Destroyable();
    const std::vector<int> sentries = Sentries();
    ASSERT_EQ(sentries.size(), 4u);
    const int robot = sentries[0], gunner = sentries[1], doomed = sentries[2], dying = sentries[3];
    Objects[robot].shields = 100;
    ASSERT_TRUE(damage_HitObject(&Objects[robot], &Objects[gunner], DT_COLLISION_6, 12.5f, false, LASER));
    float shields = Objects[robot].shields;
    ASSERT_EQ(sent.Messages(CLIENT, 47).size(), 1u);
    // Death from the server's own draw: the remains come from the seed it sends.
    auto before = Remains();
    damage_StartObjectDeath(&Objects[doomed], &Objects[gunner], 40, DF_BREAKS_UP | DF_RING, 0);
    auto serverRemains = Remains();
    EXPECT_NE(serverRemains, before);
    auto deaths = sent.Messages(CLIENT, 48);
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].size(), 3u + 18u);
    // An animation whose end frame is past a byte, then the robot's firing.
    ModelRender &pm = Objects[robot].rend.pm;
    pm.anim_start = 3;
    pm.anim_frame = 4.5f;
    pm.anim_end = 300;
    pm.anim_time = 2.25f;
    uint8_t buffer[MULTI_SEND_BUFFER];
    int n = multi_BuildObjectAnimState(robot, buffer);
    ASSERT_EQ(n, 24);
    multi_AppendToPacketBuffer(CLIENT, buffer, n);
    uint8_t serverState[ANIM_STATE_BYTES];
    ASSERT_TRUE(object_GetAnimState(robot, serverState));
    multi_FlushPacketBuffer(CLIENT);
    multi_SendObjectFireFlags(&Objects[gunner], 0x3, 2);
    // A message about an object dying on the client changes nothing there.
    Objects[dying].shields = 100;
    damage_HitObject(&Objects[dying], &Objects[gunner], DT_COLLISION_6, 5, false, LASER);

    Messages toClient = AsFreshClient();
    Destroyable();
    // The client's own draws since the level start differ from the server's.
    rnd_Seed(777);
    for (int s : {robot, gunner, doomed, dying})
        ASSERT_GE(TwinOf(s), 0);
    // The dying one is dying before its damage arrives.
    Objects[TwinOf(robot)].shields = 100;
    Objects[TwinOf(dying)].shields = 100;
    Objects[TwinOf(dying)].flags |= OF_DYING;
    Deliver(toClient);
    EXPECT_EQ(Objects[TwinOf(robot)].shields, shields);
    EXPECT_EQ(Objects[TwinOf(dying)].shields, 100);
    EXPECT_TRUE(Objects[TwinOf(doomed)].flags & (OF_DYING | OF_DEAD));
    EXPECT_TRUE(Objects[TwinOf(doomed)].flags & OF_CLIENT_MAY_REMOVE);
    EXPECT_EQ(Remains(), serverRemains);
    const uint8_t *got = Objects[TwinOf(robot)].rend.pm.net_anim;
    EXPECT_EQ(std::memcmp(got, serverState, 8), 0);
    EXPECT_EQ(got[8], 300 & 0xFF);
    EXPECT_EQ(got[9], 0);
    EXPECT_EQ(std::memcmp(got + 12, serverState + 12, 10), 0);
    EXPECT_EQ(got[22] & ~(ASF_RECEIVED | ASF_APPLIED), serverState[22]);
    EXPECT_EQ(Objects[TwinOf(gunner)].weapon_fire_flags, 0x3);
    EXPECT_EQ(Objects[TwinOf(gunner)].ai->fire_battery, 2);
}

TEST_F(ObjectState, TurretValuesArriveAsTheModelStateCarriesThem) {
    AsServer();
    const int robot = Sentries()[0];
    ASSERT_GT(Objects[robot].rend.pm.turret_count, 0);
    uint8_t buffer[MULTI_SEND_BUFFER];
    int n = multi_BuildObjectModelState(robot, buffer);
    int values = Objects[robot].rend.pm.turret_count;
    ASSERT_EQ(n, MULTI_HEADER_SIZE + 8 + 4 * values);
    // The values as they travel, changed so that the client's targets show them.
    for (int i = 0; i < values; i++) {
        float v = 0.125f * (i + 1);
        std::memcpy(buffer + 11 + 4 * i, &v, 4);
    }
    std::vector<uint8_t> state(buffer, buffer + n);
    // Objects without animated sub-objects, weapons and free slots send nothing.
    int orb = InRoom(OBJ_POWERUP, ENTRY_HALL);
    int shot = Make(OBJ_WEAPON, LASER, ENTRY_HALL, {0, 5, 0});
    for (int s : {orb, shot, MAX_OBJECTS - 1})
        EXPECT_EQ(multi_BuildObjectModelState(s, buffer), 0) << s;
    AsFreshClient();
    int twin = TwinOf(robot);
    ASSERT_GE(twin, 0);
    Deliver(state);
    for (int i = 0; i < values; i++)
        EXPECT_EQ(Objects[twin].rend.pm.turret_target[i], 0.125f * (i + 1));
    EXPECT_EQ(Objects[twin].rend.pm.turret_new, 1);
    // A count past the message, or a value that is not a number, changes nothing.
    Objects[twin].rend.pm.turret_new = 0;
    std::vector<uint8_t> longer = state, nan = state;
    longer[9] = static_cast<uint8_t>(values + 1);
    std::memcpy(nan.data() + 11, "\xff\xff\xff\x7f", 4);
    Deliver(Messages{longer, nan});
    EXPECT_EQ(Objects[twin].rend.pm.turret_new, 0);
    EXPECT_EQ(Objects[twin].rend.pm.turret_target[0], 0.125f);
}

TEST_F(ObjectState, SoundsGoAtOnceAndABufferNeverReaches508Bytes) {
    AsServer();
    const int robot = Sentries()[0];
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_WORLD); // not playing yet: no sounds
    const struct {
        int fill;      // bytes already in the client's buffer
        int datagrams; // what the sound makes go out
        int last;      // the length of the last of them
    } cases[] = {
        {0, 1, 8},
        {499, 1, 507}, // 507 bytes still fit
        {500, 2, 8},   // 508 would reach the size: the buffer goes first, the sound alone after
        {505, 2, 8},
    };
    for (const auto &c : cases) {
        sent.Clear();
        if (c.fill) {
            std::vector<uint8_t> filler = Filler(45, c.fill);
            multi_AppendToPacketBuffer(CLIENT, filler.data(), c.fill);
        }
        multi_SendObjectSound(fireSound, robot, 2);
        auto &packets = sent.slots[CLIENT];
        ASSERT_EQ(static_cast<int>(packets.size()), c.datagrams) << c.fill;
        EXPECT_EQ(static_cast<int>(packets.back().bytes.size()), c.last) << c.fill;
        EXPECT_FALSE(packets.back().reliable);
        EXPECT_EQ(Multi->sendCounts[CLIENT], 0);
        EXPECT_TRUE(sent.slots[2].empty());
        EXPECT_TRUE(sent.slots[0].empty());
    }
    multi_SendBatteryFire(fireSound, robot);
    std::vector<uint8_t> sound = sent.Messages(CLIENT, 54).back(), fire = sent.Messages(CLIENT, 56).back();
    EXPECT_EQ(fire.size(), 7u);

    AsFreshClient();
    int ours = Make(OBJ_ROBOT, robotDef, CORRIDOR); // made here, not by the server
    auto Heard = [&] { return TraceCount("SoundManager::Start3dOnObject"); };
    ServerObjectMap[robot] = 0xFFFF;
    Deliver(Messages{sound, fire});
    EXPECT_EQ(Heard(), 0) << "no twin";
    ServerObjectMap[robot] = static_cast<uint16_t>(ours);
    Deliver(Messages{sound, fire});
    EXPECT_EQ(Heard(), 0) << "a twin the server did not make";
    ServerObjectMap[robot] = static_cast<uint16_t>(robot);
    Deliver(Messages{sound, fire});
    EXPECT_EQ(Heard(), 2);
}

TEST_F(ObjectState, EachPlayingClientListsAnObjectOnceAndHoldsAt700) {
    AsServer();
    NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_WORLD);
    for (int i = 0; i < NET_UPDATE_LIST_SIZE; i++) {
        multi_QueueObjectAnimUpdate(i);
        multi_QueueObjectAnimUpdate(i); // changed twice in one frame: listed once
    }
    multi_QueueObjectModelUpdate(5);
    multi_QueueObjectAnimUpdate(NET_UPDATE_LIST_SIZE); // the 701st
    for (int slot : {CLIENT, 2}) {
        EXPECT_EQ(Multi->updateCounts[slot][NET_LIST_ANIM], NET_UPDATE_LIST_SIZE);
        EXPECT_EQ(Multi->updateLists[slot][NET_LIST_ANIM][NET_UPDATE_LIST_SIZE - 1],
                  NET_UPDATE_LIST_SIZE - 1);
        EXPECT_EQ(Multi->updateCounts[slot][NET_LIST_MODEL], 1);
        EXPECT_EQ(Multi->updateCounts[slot][NET_LIST_POSITION], 0);
    }
    EXPECT_EQ(Multi->updateCounts[0][NET_LIST_ANIM], 0);
    EXPECT_EQ(Multi->updateCounts[3][NET_LIST_ANIM], 0);
    // A client lists nothing, and builds nothing but leaves.
    NetIsClient = true;
    multi_QueueObjectModelUpdate(6);
    EXPECT_EQ(Multi->updateCounts[CLIENT][NET_LIST_MODEL], 1);
    uint8_t buffer[MULTI_SEND_BUFFER];
    EXPECT_EQ(multi_BuildBatteryUpdate(0, buffer), 0);
    EXPECT_EQ(Leaves(), 1);
    NetIsClient = false;
    EXPECT_EQ(multi_BuildBatteryUpdate(0, buffer), 0);
    EXPECT_EQ(Leaves(), 1);
}

TEST_F(ObjectState, ADeathOrDamageOutsideItsRangesIsRefused) {
    AsServer();
    Destroyable();
    const int robot = Sentries()[0], gunner = Sentries()[2];
    multi_SendObjectDeath(&Objects[robot], Objects[gunner].handle, 10, DF_RING, 1.5f, 99);
    multi_SendObjectDamage(&Objects[robot], Objects[gunner].handle, 5, LASER);
    Messages toClient = AsFreshClient();
    Destroyable();
    ASSERT_EQ(toClient.size(), 2u);
    std::vector<uint8_t> death = toClient[0], damage = toClient[1];
    int twin = TwinOf(robot);
    ASSERT_GE(twin, 0);
    auto Set32 = [](std::vector<uint8_t> m, size_t at, uint32_t v) {
        std::memcpy(&m[at], &v, 4);
        return m;
    };
    auto Set16 = [](std::vector<uint8_t> m, size_t at, int v) {
        m[at] = static_cast<uint8_t>(v);
        m[at + 1] = static_cast<uint8_t>(v >> 8);
        return m;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> message;
    } refused[] = {
        {"death flags no death has", Set32(death, 11, 0x80000000u)},
        {"a negative delay", Set32(death, 15, 0xBF800000u)},
        {"a delay of a minute and more", Set32(death, 15, 0x42F00000u)}, // 120 s
        {"a delay that is not a number", Set32(death, 15, 0x7FC00000u)},
        {"an explosion that is infinite", Set32(death, 7, 0x7F800000u)},
        {"a killer without a twin", Set16(death, 5, 1400)},
        {"an object past the maps", Set16(death, 3, 0xFFFE)},
        {"a death cut short", std::vector<uint8_t>(death.begin(), death.end() - 2)},
        {"damage by a weapon this client does not know", Set32(damage, 11, 0x1234567u)},
        {"negative damage", Set32(damage, 7, 0xC0000000u)},
        {"damage by an object without a twin", Set16(damage, 5, 0xFFFF)},
    };
    Objects[twin].shields = 50;
    for (const auto &c : refused) {
        auto snapshot = Snapshot();
        Deliver(c.message);
        EXPECT_EQ(Snapshot(), snapshot) << c.what;
        EXPECT_EQ(Objects[twin].shields, 50) << c.what;
        EXPECT_FALSE(Objects[twin].flags & (OF_DYING | OF_CLIENT_MAY_REMOVE)) << c.what;
    }
    Deliver(damage);
    EXPECT_EQ(Objects[twin].shields, 45);
    Deliver(death);
    EXPECT_TRUE(Objects[twin].flags & OF_DYING);
    EXPECT_EQ(Objects[twin].ctl.dying.death_delay, 1.5f);
    EXPECT_EQ(Leaves(), 0);
}

} // namespace
