// The two roles the multiplayer tests give a machine: a server playing its level in slot 0, and a client
// that has not joined yet. Each is made on the selected machine and leaves no network context selected.
#pragma once

#include <cstring>

#include "net/multi.h"
#include "netfixture.h"
#include "objects/player.h"

namespace nettest {

inline void BecomePlayingServer(Machine &m, uint32_t gameFlags) {
    m.Select();
    NetIsClient = false;
    LocalPlayer = 0;
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    Netgame->maxPlayers = 8;
    Netgame->levelChecksum = 0x1234567;
    std::strcpy(Netgame->missionFile, "sample.mn3");
    std::strcpy(Netgame->gameName, "Test game");
    std::strcpy(Netgame->moduleName, "anarchy");
    if (gameFlags) Netgame->flags = gameFlags;
    Netgame->pps = 12;
    nw_SelectContext(nullptr);
}

inline void BecomeJoiningClient(Machine &m) {
    m.Select();
    NetIsClient = true;
    LocalPlayer = 0;
    LocalJoinState = JOIN_STATE_NONE;
    nw_SelectContext(nullptr);
}

} // namespace nettest
