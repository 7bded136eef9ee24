// The network tests that need a world: the object tests' box rooms and models, player ships in the first
// slots, ships the join names, and machines on the switch on the fake clock.
#pragma once

#include <cstdio>
#include <cstring>

#include "frontend/pilot.h"
#include "net/clientjoin.h"
#include "net/joinmsgs.h"
#include "net/multi.h"
#include "netfixture.h"
#include "netroles.h"
#include "objects/objworld.h"
#include "objects/objinfo.h"
#include "objects/ship.h"

namespace nettest {

class NetWorld : public ObjectWorld {
  protected:
    static constexpr int SHIPS = 4; // players 0..3 have ships
    void SetUp() override {
        ObjectWorld::SetUp();
        NetStart();
        multi_ResetJoinAnswers();
        for (int i = 0; i < 3; i++) {
            savedShips[i] = Ships[i];
            Ships[i] = ShipInfo{};
            Ships[i].used = 1;
            std::snprintf(Ships[i].name, sizeof Ships[i].name, "%s", MultiDefaultShips[i]);
            Ships[i].size = 4.0f + static_cast<float>(i);
            Ships[i].model_handle = hullModel;
            Ships[i].dying_model_handle = -1;
        }
        CurrentPilot.ChooseShip("Darerev");
        for (int p = 0; p < MAX_NET_PLAYERS; p++) {
            savedPlayers[p] = Players[p];
            Players[p].start_index = p;
            Players[p].start_room = 0;
            Players[p].start_pos = RoomCentre(0);
            Players[p].allowed_ships = 0x7;
            Players[p].object_index = -1;
            std::snprintf(Players[p].callsign, sizeof Players[p].callsign, "Pilot %d", p);
        }
        for (int p = 0; p < SHIPS; p++) {
            int slot = Place(OBJ_PLAYER, 0, 4.0f, p);
            ASSERT_GE(slot, 0);
            Players[p].object_index = static_cast<int16_t>(slot);
        }
        GameModeFlags = GM_NETWORK;
    }
    void TearDown() override {
        machines.clear();
        nw_SelectContext(nullptr);
        multi_ClearContext(Multi);
        multi_SelectRecords();
        for (int i = 0; i < 3; i++)
            Ships[i] = savedShips[i];
        for (int p = 0; p < MAX_NET_PLAYERS; p++) {
            Inventory *inventory = Players[p].inventory, *counter = Players[p].countermeasures;
            Players[p] = savedPlayers[p];
            Players[p].inventory = inventory;
            Players[p].countermeasures = counter;
        }
        CurrentPilot.ChooseShip("Zivo-VU");
        multi_ClearSendLog();
        NetStop();
        ObjectWorld::TearDown();
    }
    Machine &Add() {
        machines.push_back(std::make_unique<Machine>(StartMachine()));
        return *machines.back();
    }
    // A server playing its level in slot 0.
    Machine &Server() {
        Machine &m = Add();
        BecomePlayingServer(m, 0);
        return m;
    }
    Machine &Client() {
        Machine &m = Add();
        BecomeJoiningClient(m);
        return m;
    }
    std::vector<std::unique_ptr<Machine>> machines;
    ShipInfo savedShips[3];
    PlayerRecord savedPlayers[MAX_NET_PLAYERS];
};

} // namespace nettest
