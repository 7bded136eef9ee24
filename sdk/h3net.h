/* A network address as the engine and the game-type and connection modules pass it: 16 bytes of this
   layout. Two addresses are the same peer when all 16 bytes are equal. */
#ifndef H3_SDK_NET_H
#define H3_SDK_NET_H

#include <stddef.h>
#include <stdint.h>

#define H3_NET_KIND_IP 1
#define H3_NET_KIND_IPX 2
#define H3_NET_KIND_DIRECTPLAY 3

typedef struct NetworkAddress {
    /* IP: bytes 0-3 the IPv4 address in network byte order, 4-5 zero. IPX: the node. DirectPlay: bytes 0-3
       the player id. */
    uint8_t address[6];
    uint16_t port;      /* host byte order; IPX: the socket number */
    uint8_t network[4]; /* IPX network number as on the wire; zero for IP */
    uint32_t kind;      /* H3_NET_KIND_... */
} NetworkAddress;

#ifdef __cplusplus
static_assert(sizeof(NetworkAddress) == 16, "NetworkAddress is 16 bytes");
static_assert(offsetof(NetworkAddress, port) == 6, "port at 6");
static_assert(offsetof(NetworkAddress, network) == 8, "network at 8");
static_assert(offsetof(NetworkAddress, kind) == 12, "kind at 12");
#else
_Static_assert(sizeof(NetworkAddress) == 16, "NetworkAddress is 16 bytes");
#endif

#endif
