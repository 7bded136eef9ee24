// Players' lives and shields between machines, on the weapon world: deaths with the score the server keeps,
// the way back to a new life, damage applied by the server or reported by a client for its own ship only,
// the shield changes with their bounds, energy turned into shields within what the server knows, and ghosts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "net/multi.h"
#include "net/netflags.h"
#include "net/playerlife.h"
#include "objects/damage.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "playerworld.h"

namespace {

using namespace playertest;

// Three ships at 100 shields, with helpers that spell out the bytes of the damage messages. Server
// and client share one set of Players and Objects here, so a case picks its role by setting
// NetIsClient. PendingDamage is global and survives a test, so it is cleared before and after.
class PlayerLife : public PlayerWorld {
  protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        for (PendingPlayerDamage &d : PendingDamage)
            d = {};
        for (int slot : {0, CLIENT, OTHER}) {
            Objects[ships[slot]].shields = 100;
            Objects[ships[slot]].flags |= OF_DESTROYABLE;
        }
    }
    void TearDown() override {
        for (PendingPlayerDamage &d : PendingDamage)
            d = {};
        PlayerWorld::TearDown();
    }
    // Body shared by types 50, 82 and 83: slot, kind and a four-byte float, six bytes in all.
    static std::vector<uint8_t> KindAmount(uint8_t type, int slot, int kind, float amount) {
        std::vector<uint8_t> b{static_cast<uint8_t>(slot), static_cast<uint8_t>(kind)};
        PutFloat(b, amount);
        return Message(type, b);
    }
    // Body of type 93, nine bytes: slot, object index with the low byte first, weapon, kind and
    // amount. An object of -1 goes out as FF FF.
    static std::vector<uint8_t> Report(int slot, int object, int weapon, int kind, float amount) {
        std::vector<uint8_t> b{static_cast<uint8_t>(slot)};
        PutShort(b, object);
        b.push_back(static_cast<uint8_t>(weapon));
        b.push_back(static_cast<uint8_t>(kind));
        PutFloat(b, amount);
        return Message(93, b);
    }
};

// The amount is subtracted, so a negative one repairs: -30 at 190 would make 220 and stops at 200,
// while -5 at 50 gives 55. Only a client applies the message; the server, which sends it, ignores
// one that arrives.
TEST_F(PlayerLife, ShieldChangeRepairsUpTo200AndDamagesOtherwise) {
    struct Case {
        const char *name;
        float shields, amount, after;
    } cases[] = {
        {"-30 at 190 stops at 200", 190, -30, 200},
        {"-5 at 50", 50, -5, 55},
        {"damage", 100, 20, 80},
        {"zero is damage of nothing", 100, 0, 100},
    };
    NetIsClient = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Objects[ships[CLIENT]].shields = c.shields;
        Deliver(KindAmount(50, CLIENT, 0, c.amount), 0);
        EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, c.after);
    }
    Objects[ships[CLIENT]].shields = 100;
    // Comparisons with NaN are false, so it can slip past a plain bounds check and spoil the
    // shields; they have to stay at 100.
    Deliver(KindAmount(50, CLIENT, 0, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, 100);
    NetIsClient = false;
    Deliver(KindAmount(50, CLIENT, 0, -30), 0);
    EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, 100) << "the server does not take it";
    // The server sends the frame's total to every playing client.
    multi_SendShieldChange(CLIENT, 3, -7.5f);
    ASSERT_EQ(ReliableOf(50).size(), 2u);
    EXPECT_EQ(ReliableOf(50)[0].bytes, KindAmount(50, CLIENT, 3, -7.5f));
}

// Seconds become shields at ten a second, held back by the room left below 100 and by the energy.
// Five seconds at 95 ask for 50 and get 5; five seconds at 50 with 10 energy also get 5. The
// pending change is negative because negative means repair.
TEST_F(PlayerLife, EnergyToShieldsGivesTenPerSecondUpTo100WithinTheEnergyHeld) {
    struct Case {
        const char *name;
        int sender, kind;
        float seconds, shields, energy;
        float pending; // 0: nothing pending
    } cases[] = {
        {"5 s at 95 shields", CLIENT, 0, 5, 95, 200, -5},
        {"1 s at 50", CLIENT, 0, 1, 50, 150, -10},
        {"no more than the energy held", CLIENT, 0, 5, 50, 10, -5},
        {"already at 100", CLIENT, 0, 1, 100, 200, 0},
        {"another kind", CLIENT, 1, 1, 50, 200, 0},
        {"for another slot", OTHER, 0, 1, 50, 200, 0},
        {"a negative amount", CLIENT, 0, -3, 50, 200, 0},
        {"not a number", CLIENT, 0, std::numeric_limits<float>::quiet_NaN(), 50, 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Objects[ships[CLIENT]].shields = c.shields;
        Players[CLIENT].energy = c.energy;
        Multi->shieldChangeAmount[CLIENT] = 0;
        // Damage of 3 is already waiting, so each case shows whether the request discards it
        // (accepted) or leaves it alone (refused).
        PendingDamage[CLIENT] = {3.0f, 1};
        Deliver(KindAmount(83, CLIENT, c.kind, c.seconds), c.sender);
        if (c.pending == 0) {
            EXPECT_FLOAT_EQ(Multi->shieldChangeAmount[CLIENT], 0);
            EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, c.shields);
            EXPECT_FLOAT_EQ(PendingDamage[CLIENT].amount, 3.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(Multi->shieldChangeAmount[CLIENT], c.pending) << "replacing what was pending";
        EXPECT_EQ(Multi->shieldChangeKind[CLIENT], 0);
        // The waiting 3 is dropped, not added: at 95 shields the change is -5, not -2.
        EXPECT_FLOAT_EQ(PendingDamage[CLIENT].amount, 0);
        EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, c.shields - c.pending) << "the server's own record";
    }
}

// Gathering moves a slot's waiting damage into the frame's change: 12 is added to the 1 already
// there, kind 4 comes with it, and the waiting amount falls to 0 so that the same damage is not
// sent twice.
TEST_F(PlayerLife, DamageTheServerComputesGoesOutWithTheFramesTotal) {
    PendingDamage[CLIENT] = {12.0f, 4};
    Multi->shieldChangeAmount[CLIENT] = 1.0f;
    multi_GatherShieldChange(CLIENT);
    EXPECT_FLOAT_EQ(Multi->shieldChangeAmount[CLIENT], 13.0f);
    EXPECT_EQ(Multi->shieldChangeKind[CLIENT], 4);
    EXPECT_FLOAT_EQ(PendingDamage[CLIENT].amount, 0);
    multi_GatherShieldChange(-1);
    multi_GatherShieldChange(MAX_NET_PLAYERS);
}

// The slot in the body has to match the sender, and a negative amount, which would heal, is
// refused. Both ships are checked in each case, so damage landing on the wrong one shows too. The
// object named as the cause does not change the result: with -1, 0 or the free index 1499, 15
// damage leaves 85.
TEST_F(PlayerLife, ClientsReportDamageOnlyToTheirOwnShip) {
    struct Case {
        const char *name;
        std::vector<uint8_t> message;
        int sender;
        float clientShields, otherShields;
    } cases[] = {
        {"DamageTaken of its own ship", KindAmount(82, CLIENT, 0, 10), CLIENT, 90, 100},
        {"DamageTaken for another slot", KindAmount(82, OTHER, 0, 10), CLIENT, 100, 100},
        {"DamageTaken that would heal", KindAmount(82, CLIENT, 0, -50), CLIENT, 100, 100},
        {"a report from its own ship", Report(CLIENT, -1, 255, 0, 15), CLIENT, 85, 100},
        {"a report naming the damaging ship", Report(CLIENT, 0, 255, 0, 15), CLIENT, 85, 100},
        {"a report for another slot", Report(OTHER, -1, 255, 0, 15), CLIENT, 100, 100},
        {"a report that would heal", Report(CLIENT, -1, 255, 0, -15), CLIENT, 100, 100},
        {"a report naming a free object", Report(CLIENT, 1499, 255, 0, 15), CLIENT, 85, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Objects[ships[CLIENT]].shields = Objects[ships[OTHER]].shields = 100;
        Deliver(c.message, c.sender);
        EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, c.clientShields);
        EXPECT_FLOAT_EQ(Objects[ships[OTHER]].shields, c.otherShields);
    }
    // A client sends its own slot, and -1 for its own ship or an object the server does not know.
    NetIsClient = true;
    LocalPlayer = CLIENT;
    Reliable().clear();
    // Objects go in by handle and out by index: the client's own ship becomes -1, the other ship
    // its index.
    multi_SendPlayerDamageReport(Objects[ships[CLIENT]].handle, 3, 2, 4.5f);
    multi_SendPlayerDamageReport(Objects[ships[OTHER]].handle, 3, 2, 4.5f);
    multi_SendDamageTaken(5, 2.0f);
    multi_SendEnergyToShields(0, 0.25f);
    ASSERT_EQ(Reliable().size(), 4u);
    EXPECT_EQ(Reliable()[0].bytes, Report(CLIENT, -1, 3, 2, 4.5f));
    EXPECT_EQ(Reliable()[1].bytes, Report(CLIENT, ships[OTHER], 3, 2, 4.5f));
    EXPECT_EQ(Reliable()[2].bytes, KindAmount(82, CLIENT, 5, 2.0f));
    EXPECT_EQ(Reliable()[3].bytes, KindAmount(83, CLIENT, 0, 0.25f));
    for (const Sent &s : Reliable())
        EXPECT_EQ(s.slot, -1);
}

// One delivery takes 100 to 75. That also shows that sending alone changes no shields: both roles
// use the same record here, and a second deduction would leave 50.
TEST_F(PlayerLife, ServerDamageReachesThePlayingClients) {
    multi_SendPlayerDamage(CLIENT, 255, 2, 25.0f);
    std::vector<Sent> sent = ReliableOf(26);
    ASSERT_EQ(sent.size(), 2u);
    std::vector<uint8_t> expected{CLIENT, 255, 2};
    PutFloat(expected, 25.0f);
    EXPECT_EQ(sent[0].bytes, Message(26, expected));
    NetIsClient = true;
    Deliver(sent[0].bytes, 0);
    EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, 75);
    // A client sends none; a server does not take one.
    Reliable().clear();
    multi_SendPlayerDamage(CLIENT, 255, 2, 25.0f);
    EXPECT_TRUE(Reliable().empty());
    NetIsClient = false;
    // The shields are still 75 from the client's step; a server that took the message would bring
    // them to 50.
    Deliver(sent[0].bytes, 0);
    EXPECT_FLOAT_EQ(Objects[ships[CLIENT]].shields, 75);
}

// The server sends a death to both clients and applies it to its own records. net_kills,
// net_deaths and net_suicides move only with the online service on, while the query counters and
// the score call work either way. A suicide reaches the score call but earns no query kill, and
// online it counts as a suicide instead of a death.
TEST_F(PlayerLife, DeathsKeepTheScoreOfTheKillingPlayer) {
    struct Case {
        const char *name;
        bool online;
        int killerObject; // -2: the victim's own ship, -3: a robot
        int killerKills, victimDeaths, victimSuicides, queryKills, scoreKills;
    } cases[] = {
        {"another player", false, OTHER, 0, 0, 0, 1, 1},
        {"the suicide", false, -2, 0, 0, 0, 0, 1},
        {"a robot", false, -3, 0, 0, 0, 0, 0},
        {"no object", false, -1, 0, 0, 0, 0, 0},
        {"online: another player", true, OTHER, 1, 1, 0, 1, 1},
        {"online: the suicide", true, -2, 0, 0, 1, 0, 1},
        {"online: a robot", true, -3, 0, 1, 0, 0, 0},
    };
    Vector3 at = RoomCentre(2);
    int robot = object_New(OBJ_ROBOT, robotDef, 2, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(robot, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Multi->onlineService = c.online;
        for (int slot : {CLIENT, OTHER}) {
            // PF_DYING is left over from the previous case and would make the check below pass by
            // itself.
            Players[slot].flags = 0;
            Players[slot].net_kills = Players[slot].net_deaths = Players[slot].net_suicides = 0;
            Players[slot].net_counters[0] = Players[slot].net_counters[1] = 0;
        }
        // Turns the table's marker into an object index: slot 2 becomes ships[2], -2 the victim's
        // own ship, -3 the robot, and -1 stays -1.
        Players[CLIENT].killer_object = static_cast<int16_t>(c.killerObject == -2   ? ships[CLIENT]
                                                             : c.killerObject == -3 ? robot
                                                             : c.killerObject >= 0  ? ships[c.killerObject]
                                                                                    : -1);
        int kills = Kills();
        Reliable().clear();
        SendPlayerDead(CLIENT, 1);
        std::vector<Sent> sent = ReliableOf(23);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].bytes, Message(23, {CLIENT, 1}));
        EXPECT_NE(Players[CLIENT].flags & PF_DYING, 0u) << "the server applies it";
        EXPECT_EQ(Players[OTHER].net_kills, c.killerKills);
        EXPECT_EQ(Players[CLIENT].net_deaths, c.victimDeaths);
        EXPECT_EQ(Players[CLIENT].net_suicides, c.victimSuicides);
        // Summed over both players, so a kill wrongly credited to the victim is caught too.
        EXPECT_EQ(Players[OTHER].net_counters[0] + Players[CLIENT].net_counters[0], c.queryKills);
        EXPECT_EQ(Players[CLIENT].net_counters[1], 1) << "the victim's query death always counts";
        EXPECT_EQ(Kills() - kills, c.scoreKills);
    }
    Multi->onlineService = false;
    // A client announces no death: it leaves the game.
    NetIsClient = true;
    SendPlayerDead(CLIENT, 1);
    EXPECT_EQ(Leaves(), 1);
    // And it takes the server's.
    Players[OTHER].flags = 0;
    Deliver(Message(23, {OTHER, 2}), 0);
    EXPECT_NE(Players[OTHER].flags & PF_DYING, 0u);
}

// A player asks for a new life with type 28. The server answers with type 29 to both clients, but
// only when the slot is the sender's own and is dying or dead. Renewal clears both flags and
// starts the ship as an invulnerable player object.
TEST_F(PlayerLife, EndOfDeathRenewsOnlyADyingOrDeadPlayer) {
    struct Case {
        const char *name;
        uint32_t flags;
        int sender;
        bool renewed;
    } cases[] = {
        {"a living player changes nothing", 0, CLIENT, false},
        {"dying", PF_DYING, CLIENT, true},
        {"dead", PF_DEAD, CLIENT, true},
        {"for another slot", PF_DEAD, OTHER, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Players[CLIENT].flags = c.flags;
        Reliable().clear();
        Deliver(Message(28, {CLIENT}), c.sender);
        std::vector<Sent> sent = ReliableOf(29);
        ASSERT_EQ(sent.size(), c.renewed ? 2u : 0u);
        if (!c.renewed) continue;
        EXPECT_EQ(sent[0].bytes.size(), 7u);
        EXPECT_EQ(sent[0].bytes[3], CLIENT);
        EXPECT_EQ(Players[CLIENT].flags & (PF_DYING | PF_DEAD), 0u);
        EXPECT_NE(Players[CLIENT].flags & PF_INVULNERABLE, 0u);
        EXPECT_EQ(Objects[ships[CLIENT]].type, OBJ_PLAYER);
    }
    // Renewal belongs to the server: a client that receives the request, or tries to send a
    // renewal, leaves the game. The count goes to 1, then 2, and nothing is sent.
    NetIsClient = true;
    Deliver(Message(28, {CLIENT}), 0);
    EXPECT_EQ(Leaves(), 1) << "a client is never asked";
    Reliable().clear();
    SendRenewPlayer(CLIENT);
    EXPECT_EQ(Leaves(), 2);
    EXPECT_TRUE(Reliable().empty());
}

// The last byte of type 29 tells whether the renewed player is given inventory entry 2, 0. The
// server decides it from the game flag and what the player already carries, and adds the entry to
// its own record as well.
TEST_F(PlayerLife, RenewalGivesTheGuideBotWhenTheGameAllowsIt) {
    struct Case {
        const char *name;
        uint32_t gameFlags;
        bool hasEntry;
        uint8_t flag;
    } cases[] = {
        {"allowed and missing", NF_ALLOW_GUIDEBOT, false, 1},
        {"allowed and carried", NF_ALLOW_GUIDEBOT, true, 0},
        {"not allowed", 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Netgame->flags = c.gameFlags;
        Players[CLIENT].inventory->Empty();
        if (c.hasEntry) Players[CLIENT].inventory->AddEntry(2, 0);
        Reliable().clear();
        SendRenewPlayer(CLIENT);
        std::vector<Sent> sent = ReliableOf(29);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].bytes[6], c.flag);
        if (c.flag) {
            EXPECT_TRUE(Players[CLIENT].inventory->HasEntry(2, 0));
        }
        // A client takes the flag as it comes.
        Players[CLIENT].inventory->Empty();
        // The inventory was emptied because both roles share it: an entry found after the delivery
        // can only come from the message. The role goes back at once, since a client calling
        // SendRenewPlayer would leave the game.
        NetIsClient = true;
        Deliver(sent[0].bytes, 0);
        NetIsClient = false;
        EXPECT_EQ(Players[CLIENT].inventory->HasEntry(2, 0), c.flag == 1);
    }
    Players[CLIENT].inventory->Empty();
    Netgame->flags = 0;
}

// Ghosting sets the movement, render and control types to none and turns collisions off;
// unghosting sets them up again, with flying controls only for the local player's ship. Both end
// the game when the ship's id and the slot disagree.
TEST_F(PlayerLife, GhostsAreNeitherDrawnNorMovedNorHitAndComeBack) {
    Object &s = Objects[ships[CLIENT]];
    multi_GhostPlayerObject(&s);
    EXPECT_EQ(s.type, OBJ_GHOST);
    EXPECT_EQ(s.movement_type, MT_NONE);
    EXPECT_EQ(s.render_type, RT_NONE);
    EXPECT_NE(s.phys.flags & PHYS_NO_COLLISIONS, 0u);
    EXPECT_EQ(s.control_type, CT_NONE);
    // Two stray flag bits, to show that unghosting sets the physics flags afresh instead of
    // removing only the no-collision bit.
    s.phys.flags |= 0x3;
    multi_UnghostPlayerObject(CLIENT);
    EXPECT_EQ(s.type, OBJ_PLAYER);
    EXPECT_EQ(s.render_type, RT_POLYOBJ);
    EXPECT_EQ(s.movement_type, MT_PHYSICS);
    EXPECT_EQ(s.control_type, CT_NONE);
    EXPECT_EQ(s.phys.flags, static_cast<uint32_t>(PHYS_FIXED_VELOCITY)) << "another player's flies on";
    // The local player's own ship takes the controls and the view.
    Object &own = Objects[ships[0]];
    multi_GhostPlayerObject(&own);
    multi_UnghostPlayerObject(0);
    EXPECT_EQ(own.control_type, CT_FLYING);
    EXPECT_EQ(PlayerObject, &own);
    EXPECT_EQ(Leaves(), 0);

    // A ship that carries another slot's id ends the game instead.
    Players[OTHER].object_index = static_cast<int16_t>(ships[0]);
    // Slot 2 now points at slot 0's ship, whose id is 0, so the two disagree.
    multi_UnghostPlayerObject(OTHER);
    EXPECT_EQ(Leaves(), 1);
    Players[OTHER].object_index = static_cast<int16_t>(ships[OTHER]);
    // The opposite mismatch: the right ship with the wrong id. Ghosting has to stop before it
    // changes the type, so the ship is still OBJ_PLAYER.
    Objects[ships[OTHER]].id = CLIENT;
    multi_GhostPlayerObject(&Objects[ships[OTHER]]);
    EXPECT_EQ(Leaves(), 2);
    EXPECT_EQ(Objects[ships[OTHER]].type, OBJ_PLAYER);
    Objects[ships[OTHER]].id = OTHER;
}

} // namespace
