// The networking library.
#pragma once

// Pumps the sockets.
void nw_DoNetworkWork();
