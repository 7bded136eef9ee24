// A level played by a server and replayed on a client: the weapon world's rooms, ship, robot and weapons
// with a few more definitions, built the same way on both sides. The test acts as the server with a
// recorder on its sends, takes what went to slot 1, builds the level afresh as slot 1's client and
// delivers it there.
#pragma once

#include <cstring>
#include <vector>

#include "core/ddio/timer.h"
#include "mission/demofile.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "netfixture.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "robots/weaponworld.h"

using Messages = std::vector<std::vector<uint8_t>>;

class ServerWorld : public WeaponWorld {
  protected:
    static constexpr int CLIENT = 1;
    int powerupDef = -1, clutterDef = -1, buildingDef = -1;
    // The second player's ship, in the same slot on both machines.
    int otherShip = -1;
    MultiRecorder sent;

    void SetUp() override {
        WeaponWorld::SetUp();
        nettest::FakeClock::Now = 0;
        // Leaving the game waits: on a clock that does not really wait.
        timer_SetSource(&nettest::FakeClock::Source);
        // A leave is counted, not carried out: the cases after it play on in the same game.
        MultiLeaveStandIn = [] {};
        powerupDef = Def(OBJ_POWERUP, "Shield orb", -1);
        clutterDef = Def(OBJ_CLUTTER, "Crate", hullModel);
        buildingDef = Def(OBJ_BUILDING, "Tower", robotModel);
        Vector3 at = RoomCentre(2);
        otherShip = object_New(OBJ_PLAYER, CLIENT, 2, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(otherShip, 0);
        Players[CLIENT].object_index = static_cast<int16_t>(otherShip);
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        Clear();
        multi_ResetJoinObjectLists();
        multi_BuildMatchIds();
        sent.Clear();
        multi_ClearContext(Multi);
        Multi->recorder = &sent;
    }
    void TearDown() override {
        MultiLeaveStandIn = nullptr;
        multi_ClearContext(Multi);
        Clear();
        multi_ResetJoinObjectLists();
        std::memset(MarkerMessages, 0, sizeof MarkerMessages);
        GameModeFlags = 0;
        NetIsClient = false;
        LocalJoinState = JOIN_STATE_PLAYING;
        LocalPlayer = 0;
        DemoState = DEMO_NONE;
        timer_SetSource(nullptr);
        timer_Reset();
        WeaponWorld::TearDown();
    }
    static void Clear() {
        for (uint16_t &m : ServerObjectMap)
            m = 0xFFFF;
        for (uint16_t &m : LocalObjectMap)
            m = 0xFFFF;
        for (PlayerRecord &p : Players)
            p.marker_count = 0;
    }
    static int Def(int type, const char *name, int model) {
        int d = objinfo_Alloc(type, false, false, false);
        std::strcpy(Object_info[d].name, name);
        Object_info[d].render_handle = model;
        return d;
    }
    int Make(int type, int def, int room, Vector3 offset = {}, ObjectHandle parent = OBJECT_HANDLE_NONE) {
        Vector3 at = RoomCentre(room);
        at.x += offset.x;
        at.y += offset.y;
        at.z += offset.z;
        return object_New(type, def, room, &at, nullptr, parent);
    }

    // The server in slot 0 with slot 1's client playing; the ships are the same objects everywhere.
    void AsServer() {
        GameModeFlags = GM_NETWORK;
        NetIsClient = false;
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        NetPlayers[CLIENT] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        MapShips();
    }
    // What went to the client, then a fresh build of the level as the client, playing.
    Messages AsFreshClient() {
        Messages toClient = sent.Messages(CLIENT);
        TearDown();
        SetUp();
        GameModeFlags = GM_NETWORK;
        NetIsClient = true;
        LocalPlayer = CLIENT;
        LocalJoinState = JOIN_STATE_PLAYING;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        NetPlayers[CLIENT] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        MapShips();
        return toClient;
    }
    void MapShips() {
        for (int s : {player, otherShip})
            ServerObjectMap[s] = LocalObjectMap[s] = static_cast<uint16_t>(s);
    }
    static void Deliver(const Messages &messages) {
        for (const auto &m : messages)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);
    }
    static void Deliver(const std::vector<uint8_t> &message) { Deliver(Messages{message}); }
    // The local twin of a server object; -1 none.
    static int TwinOf(int server) {
        int local = ServerObjectMap[server];
        return local < MAX_OBJECTS ? local : -1;
    }
    // The object table's types, to see that a refused message changed nothing.
    static std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> s;
        for (const Object &o : Objects) {
            s.push_back(o.type | (static_cast<uint32_t>(o.flags & (OF_DEAD | OF_SERVER_OBJECT)) << 8));
            float pos[3] = {o.pos.x, o.pos.y, o.pos.z};
            uint32_t bits[3];
            std::memcpy(bits, pos, sizeof bits);
            s.insert(s.end(), bits, bits + 3);
            s.push_back(static_cast<uint32_t>(o.parent_handle));
        }
        return s;
    }
    int Leaves() { return TraceCount("multi_LeaveGame"); }
};
