// The sample network level as the server and its client both load it: the server world's definitions under
// the names the level's objects carry, the level read from the content builder's bytes, the first two
// starts the ships of slots 0 and 1 and a third start slot 2's. A fresh load as the client reads the same
// bytes again, so every level object has the same slot on both machines, as the join's object list makes
// it.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "content/levels.h"
#include "net/clientupdates.h"
#include "net/server.h"
#include "world/boa.h"
#include "serverworld.h"
#include "world/door.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"

class NetLevel : public ServerWorld {
  protected:
    static constexpr int THIRD = 2;
    int third = -1;
    // Rooms of the level: the entry hall with the first starts and the powerups, the corridor, the reactor
    // hall with its sentries and the room behind the glass window.
    static constexpr int ENTRY_HALL = 0, CORRIDOR = 1, DOOR_ROOM = 2, REACTOR_HALL = 3, STORE = 4;

    void SetUp() override {
        ServerWorld::SetUp();
        // The sentries fly.
        Object_info[robotDef].flags |= OIF_MOVES_BY_PHYSICS;
        Object_info[robotDef].phys_info.mass = 1.0f;
        Object_info[robotDef].phys_info.drag = 0.5f;
        for (const char *name : {"Vauss", "4PackConc", "Shield", "Vault key"})
            Def(OBJ_POWERUP, name, -1);
        lightmapinfo_Init();
        specialface_Init();
        door_ClearAll();
        int d = door_AllocSlot();
        std::snprintf(Doors[d].name, sizeof Doors[d].name, "Sliding door");
        Doors[d].open_time = Doors[d].close_time = 1.0f;
        Doors[d].wait_time = 3.0f;
        Doors[d].open_sound = Doors[d].close_sound = Doors[d].model = -1;
        std::string path = modelDir + "/netlevel.h3l";
        const std::vector<uint8_t> bytes = h3content::content_NetLevel();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        GameModeFlags = GM_NETWORK;
        ASSERT_EQ(loadlevel_ReadLevelFile(path.c_str()), 1);
        player = Players[0].object_index;
        otherShip = Players[CLIENT].object_index;
        third = Players[THIRD].object_index;
        ASSERT_TRUE(player >= 0 && otherShip >= 0 && third >= 0);
        ASSERT_EQ(Objects[player].room, ENTRY_HALL);
        PlayerObject = ViewerObject = &Objects[player];
        Clear();
        multi_ResetJoinObjectLists();
        multi_BuildMatchIds();
        sent.Clear();
    }
    void TearDown() override {
        door_ClearAll();
        ServerWorld::TearDown();
    }
    // The level's robots, powerups, clutter and buildings keep their slots on both machines, as the join
    // leaves them; so do the ships. The server's level start marks them known to the clients.
    void MapShips() {
        ServerWorld::MapShips();
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &o = Objects[i];
            if (o.type != OBJ_ROBOT && o.type != OBJ_POWERUP && o.type != OBJ_CLUTTER &&
                o.type != OBJ_BUILDING)
                continue;
            ServerObjectMap[i] = LocalObjectMap[i] = static_cast<uint16_t>(i);
            o.flags |= NetIsClient ? OF_SERVER_OBJECT : OF_DIE_WITH_NOTICE;
        }
    }
    // Makes two rooms out of each other's sight, as a level with finer visibility than the sample's has.
    static void Unseen(int a, int b) {
        RouteTable.vis_valid = true;
        RouteTable.routes[a][b] = static_cast<RouteEntry>(RouteTable.routes[a][b] & ~ROUTE_VISIBLE);
        RouteTable.routes[b][a] = static_cast<RouteEntry>(RouteTable.routes[b][a] & ~ROUTE_VISIBLE);
    }
    void AsServer() {
        ServerWorld::AsServer();
        NetPlayers[THIRD] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        MapShips();
    }
    Messages AsFreshClient() {
        Messages toClient = ServerWorld::AsFreshClient();
        NetPlayers[THIRD] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        MapShips();
        return toClient;
    }
    // What the client sent the server, then a fresh load of the level as the server, hearing slot 1.
    Messages AsFreshServer() {
        Messages toServer = sent.Messages(MULTI_TO_SERVER);
        TearDown();
        SetUp();
        AsServer();
        return toServer;
    }
    static void DeliverFromClient(const Messages &messages) {
        for (const auto &m : messages)
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), CLIENT);
    }
    // An object made at run time, at the middle of the level's room moved by the offset: the code-built
    // world's room centres lie elsewhere in the level.
    int Make(int type, int def, int room, Vector3 offset = {}, ObjectHandle parent = OBJECT_HANDLE_NONE) {
        Vector3 at{};
        room_VertexCentroid(&at, &Rooms[room]);
        at = Vector3{at.x + offset.x, at.y + offset.y, at.z + offset.z};
        return object_New(type, def, room, &at, nullptr, parent);
    }
    // The first level object of the type in the room; -1 none.
    static int InRoom(int type, int room) {
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == type && Objects[i].room == room) return i;
        return -1;
    }
};
