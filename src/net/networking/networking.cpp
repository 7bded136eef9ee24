#include "net/networking/networking.h"

// TODO: sockets and the reliable layer come with networking.
void nw_DoNetworkWork() {}
