// Observer mode, the ship the server imposes and the loadout reset between machines, on the weapon world:
// who may enter and leave observer mode, the watched object's numbers, the ship taken by name, and the
// starting loadout a script gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/multi.h"
#include "net/observer.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "playerworld.h"
#include "robots/battery.h"
#include "view/hudmessage.h"

namespace {

using namespace playertest;

// Requests are compared and delivered as raw bytes, so the layout itself is checked as well as the
// effect. One process plays both sides by switching NetIsClient.
class Observer : public PlayerWorld {
  protected:
    // The body of message 64: slot, mode, on or off, and for mode 1 the object as four bytes, low
    // byte first. Object 1400 becomes 0x78, 0x05, 0, 0.
    static std::vector<uint8_t> Request(int slot, int mode, bool on, int object = -1) {
        std::vector<uint8_t> b{static_cast<uint8_t>(slot), static_cast<uint8_t>(mode),
                               on ? uint8_t(1) : uint8_t(0)};
        if (mode == 1)
            for (int i = 0; i < 4; i++)
                b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(object) >> (8 * i)));
        return Message(64, b);
    }
};

TEST_F(Observer, EnteringNeedsFiftyShieldsOnTheLocalShip) {
    NetIsClient = true;
    // The limit itself is enough: 49.9 sends nothing, 50.0 sends the request.
    struct Case {
        float shields;
        bool sent;
    } cases[] = {{49.9f, false}, {50.0f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shields);
        Reliable().clear();
        Objects[ships[0]].shields = c.shields;
        multi_RequestObserverMode(0, true, -1);
        ASSERT_EQ(Reliable().size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(Reliable()[0].bytes, Request(0, 0, true));
        }
    }
    // Leaving asks whatever the shields; watching an object names the server's number of it.
    Reliable().clear();
    Objects[ships[0]].shields = 10;
    multi_RequestObserverMode(0, false, -1);
    // Raised again because watching an object is also a way of entering, and 10 shields would stop
    // it.
    Objects[ships[0]].shields = 100;
    multi_RequestObserverMode(1, true, ships[OTHER]);
    ASSERT_EQ(Reliable().size(), 2u);
    EXPECT_EQ(Reliable()[0].bytes, Request(0, 0, false));
    EXPECT_EQ(Reliable()[1].bytes, Request(0, 1, true, ships[OTHER]));
    NetIsClient = false;
}

TEST_F(Observer, ServerChangesOnlyTheSendersShipAndOnlyFromTheRightKind) {
    struct Case {
        const char *name;
        std::vector<uint8_t> message;
        // The slot the message really came from, which can differ from the slot written in it; the
        // request for another slot must then change nothing.
        int sender;
        int shipType; // before
        bool changed;
        int after;
    } cases[] = {
        {"entering from a player ship", Request(CLIENT, 0, true), CLIENT, OBJ_PLAYER, true, OBJ_OBSERVER},
        {"leaving from a player ship changes nothing", Request(CLIENT, 0, false), CLIENT, OBJ_PLAYER, false,
         OBJ_PLAYER},
        {"entering twice", Request(CLIENT, 0, true), CLIENT, OBJ_OBSERVER, false, OBJ_OBSERVER},
        {"leaving", Request(CLIENT, 0, false), CLIENT, OBJ_OBSERVER, true, OBJ_PLAYER},
        {"watching a ship", Request(CLIENT, 1, true, 0), CLIENT, OBJ_PLAYER, true, OBJ_OBSERVER},
        {"watching no object", Request(CLIENT, 1, true, 1400), CLIENT, OBJ_PLAYER, false, OBJ_PLAYER},
        {"for another slot", Request(OTHER, 0, true), CLIENT, OBJ_PLAYER, false, OBJ_PLAYER},
        {"a mode-1 request without its object", Message(64, {CLIENT, 1, 1}), CLIENT, OBJ_PLAYER, false,
         OBJ_PLAYER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left the ship in either state, so it is set directly here. The
        // sent list is cleared afterwards, so that only the answer to the request is counted.
        if (c.shipType == OBJ_OBSERVER && Objects[ships[CLIENT]].type != OBJ_OBSERVER)
            player_Observe(CLIENT, 0, -1);
        if (c.shipType == OBJ_PLAYER && Objects[ships[CLIENT]].type != OBJ_PLAYER)
            player_StopObserving(CLIENT);
        ASSERT_EQ(Objects[ships[CLIENT]].type, c.shipType);
        Reliable().clear();
        Deliver(c.message, c.sender);
        EXPECT_EQ(Objects[ships[CLIENT]].type, c.after);
        std::vector<Sent> sent = ReliableOf(65);
        // One copy for each of the two other playing slots, the requester included. A refused
        // request is answered with nothing.
        ASSERT_EQ(sent.size(), c.changed ? 2u : 0u);
        if (!c.changed) continue;
        const std::vector<uint8_t> &m = sent[0].bytes;
        EXPECT_EQ(m[3], CLIENT);
        // The start position takes two bytes, after the on flag and before any object: a mode-0
        // request of 6 bytes becomes 8, and a mode-1 request of 10 becomes 12.
        EXPECT_EQ(m.size(), c.message.size() + 2) << "the start position joins the request's fields";
        if (c.after == OBJ_OBSERVER) {
            EXPECT_EQ(m[6] | (m[7] << 8), 0);
        }
        // A client applies what the server sent.
        if (c.after == OBJ_OBSERVER)
            player_StopObserving(CLIENT);
        else
            player_Observe(CLIENT, 0, -1);
        NetIsClient = true;
        for (uint16_t &e : ServerObjectMap)
            e = 0xFFFF;
        // Only object 0 keeps a twin; it is the one the watching row names.
        ServerObjectMap[0] = 0;
        Deliver(m, 0);
        NetIsClient = false;
        EXPECT_EQ(Objects[ships[CLIENT]].type, c.after);
    }
    if (Objects[ships[CLIENT]].type == OBJ_OBSERVER) player_StopObserving(CLIENT);
    // A client is never asked, and leaves when the watched object has no twin.
    NetIsClient = true;
    Deliver(Request(CLIENT, 0, true), 0);
    EXPECT_EQ(Leaves(), 1);
    for (uint16_t &e : ServerObjectMap)
        e = 0xFFFF;
    // Slot, mode 1, on, a start position of 0, and object 9, which no longer has a twin after the
    // loop above. The client leaves the game and its ship stays a player ship.
    std::vector<uint8_t> change{CLIENT, 1, 1, 0, 0, 9, 0, 0, 0};
    Deliver(Message(65, change), 0);
    EXPECT_EQ(Leaves(), 2);
    EXPECT_EQ(Objects[ships[CLIENT]].type, OBJ_PLAYER);
    NetIsClient = false;
}

TEST_F(Observer, ShipChangeTakesTheShipByName) {
    int second = ship_Alloc();
    ASSERT_GE(second, 0);
    std::strcpy(Ships[second].name, "Phoenix");
    Ships[second].model_handle = shipModel;
    multi_SendShipChange(CLIENT, "Phoenix");
    ASSERT_EQ(Reliable().size(), 1u);
    EXPECT_EQ(Reliable()[0].slot, CLIENT);
    const std::vector<uint8_t> sent = Reliable()[0].bytes;
    EXPECT_EQ(sent, Message(118, {'P', 'h', 'o', 'e', 'n', 'i', 'x', 0})) << "terminated, no length byte";
    struct Case {
        const char *name;
        std::vector<uint8_t> message;
        // -1 means the ship must stay as it was.
        int ship;
    } cases[] = {
        {"a known ship", sent, second},
        {"an unknown name is ship 0", Message(118, {'X', 0}), 0},
        {"an unterminated name is refused", Message(118, {'P', 'y', 'r', 'o'}), -1},
    };
    NetIsClient = true;
    Players[0].start_room = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A value that none of the rows can produce, so that a refused message can be told from
        // one that chose ship 0.
        Players[0].ship = 7;
        Deliver(c.message, 0);
        EXPECT_EQ(Players[0].ship, c.ship < 0 ? 7 : c.ship);
    }
    Players[0].ship = ship;
    NetIsClient = false;
}

TEST_F(Observer, LoadoutResetKeepsOnlyTheStartingWeapons) {
    // Gives the fields values the reset must change, so that a forgotten one shows. The flags fill
    // bits 0 to 19 only.
    auto Arm = [&](int slot) {
        Players[slot].weapon_flags = 0xFFFFF;
        for (int16_t &a : Players[slot].ammo)
            a = 9;
        Players[slot].primary = 4;
        Players[slot].secondary = 13;
        Players[slot].energy = 150;
        for (int b : {0, 5})
            weapon_BatteryState(&Objects[ships[slot]], b)->flags |= BSF_QUAD;
    };
    // True only if every part was reset. 0x100401 is bits 0, 10 and 20, and the selected weapons
    // are 0 and 10. Bit 20 is not among those Arm sets, so clearing bits alone would not give this
    // value.
    auto Reset = [&](int slot) {
        const PlayerRecord &p = Players[slot];
        bool ammo = true;
        for (int16_t a : p.ammo)
            ammo &= a == 0;
        return p.weapon_flags == 0x100401u && ammo && p.primary == 0 && p.secondary == 10 && p.energy == 0 &&
               p.weapon[0].sound_handle == -1 && p.weapon[1].sound_handle == -1 &&
               !(weapon_BatteryState(&Objects[ships[slot]], 0)->flags & BSF_QUAD) &&
               !(weapon_BatteryState(&Objects[ships[slot]], 5)->flags & BSF_QUAD);
    };
    // The server resets a slot and tells it; for -1 every playing slot, itself included.
    NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_WORLD);
    for (int slot : {0, CLIENT, OTHER})
        Arm(slot);
    // The server changes its own record of the slot as well as sending the message, and the other
    // slots keep their weapons.
    multi_SendWeaponsReset(CLIENT);
    EXPECT_TRUE(Reset(CLIENT));
    EXPECT_FALSE(Reset(OTHER));
    ASSERT_EQ(Reliable().size(), 1u);
    EXPECT_EQ(Reliable()[0].slot, CLIENT);
    EXPECT_EQ(Reliable()[0].bytes, Message(122, {CLIENT}));
    Reliable().clear();
    // The argument is a slot, and -1 stands for the playing ones. Slot 3 is still loading the
    // world, so messages go only to CLIENT and OTHER.
    multi_SendInventoryItemByName(-1);
    EXPECT_TRUE(Reset(0));
    EXPECT_TRUE(Reset(OTHER));
    ASSERT_EQ(Reliable().size(), 2u) << "not to the server's own slot, nor to one still joining";

    // A client takes it only for its own slot, and never sends one.
    NetIsClient = true;
    LocalPlayer = CLIENT;
    Arm(CLIENT);
    Arm(OTHER);
    Deliver(Message(122, {OTHER}), 0);
    EXPECT_FALSE(Reset(OTHER));
    Deliver(Message(122, {CLIENT}), 0);
    EXPECT_TRUE(Reset(CLIENT));
    // On a client this sends no reset; it makes the client leave the game, whichever slot is
    // named.
    multi_SendInventoryItemByName(OTHER);
    EXPECT_EQ(Leaves(), 1);
    // Outside a network game the local player is reset.
    GameModeFlags = GM_NORMAL;
    NetIsClient = false;
    LocalPlayer = 0;
    Arm(0);
    // With no network game, -1 means just the local player, and the reset is applied directly.
    multi_SendWeaponsReset(-1);
    EXPECT_TRUE(Reset(0));
    GameModeFlags = GM_NETWORK;
}

} // namespace
