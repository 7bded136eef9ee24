// The networking library.
#pragma once

#include <cstdint>

// TODO: sockets and the reliable layer come with networking.
bool nw_Init(int flags);
void nw_OpenSockets(uint16_t port);
// Pumps the sockets.
void nw_DoNetworkWork();
