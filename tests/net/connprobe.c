/* A connection module as an outside author writes one, against sdk/ alone: it keeps the table the engine
   fills and calls the network functions of it for the test process, which drives it through the functions
   exported below. */
#include <string.h>

#include "h3netmodule.h"

#define EXPORT H3_NETMODULE_EXPORT

EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION;

/* Slots the engine leaves alone keep this. */
#define UNTOUCHED ((void *)0x5a5a5a5a)

static void *Table[H3_CONNECTION_API_SLOTS];

/* The last datagram the handler was given. */
static uint8_t Received[1500];
static int ReceivedLength = -1;
static NetworkAddress ReceivedFrom;
static int ReceivedCount;

static void Handler(const uint8_t *payload, int length, const NetworkAddress *from) {
    ReceivedCount++;
    ReceivedLength = length;
    if (length > 0 && length <= (int)sizeof Received) memcpy(Received, payload, (size_t)length);
    if (from) ReceivedFrom = *from;
}

EXPORT void DLLMultiInit(ConnectionModuleApiFiller filler) {
    for (int i = 0; i < H3_CONNECTION_API_SLOTS; i++)
        Table[i] = UNTOUCHED;
    filler(Table);
}
EXPORT int32_t DLLMultiCall(int event) {
    (void)event;
    return 0;
}
EXPORT void DLLMultiClose(void) {}

/* The table as the module holds it, and what an untouched slot holds. */
EXPORT void *const *connprobe_Table(void) {
    return Table;
}
EXPORT void *connprobe_Untouched(void) {
    return UNTOUCHED;
}

/* A host-name lookup: started, then polled until it answers or the polls run out; the poll's last answer. */
EXPORT int connprobe_StartLookup(const char *name) {
    uint32_t address = 0;
    return H3_CAPI(Table, nw_AsyncGetHostByName)(&address, H3_LOOKUP_START, name);
}
EXPORT int connprobe_PollLookup(uint32_t *address) {
    return H3_CAPI(Table, nw_AsyncGetHostByName)(address, H3_LOOKUP_POLL, NULL);
}

/* The handler of a packet class, set; cleared, 1 when the handler taken off was this module's. */
EXPORT void connprobe_Listen(int packetClass) {
    ReceivedLength = -1;
    ReceivedCount = 0;
    H3_CAPI(Table, nw_RegisterHandler)(Handler, packetClass);
}
EXPORT int connprobe_StopListening(int packetClass) {
    return H3_CAPI(Table, nw_UnregisterHandler)(packetClass) == Handler;
}
EXPORT int connprobe_Send(int packetClass, const char *text, const NetworkAddress *to) {
    return H3_CAPI(Table, nw_SendPacket)((uint8_t)packetClass, (const uint8_t *)text, (int)strlen(text), to);
}
/* Pumps the sockets once; the datagrams the handler has had. */
EXPORT int connprobe_Pump(void) {
    H3_CAPI(Table, nw_ReceivePackets)();
    return ReceivedCount;
}
EXPORT int connprobe_Received(char *text, int size, NetworkAddress *from) {
    if (ReceivedLength < 0 || ReceivedLength >= size) return -1;
    memcpy(text, Received, (size_t)ReceivedLength);
    text[ReceivedLength] = 0;
    *from = ReceivedFrom;
    return ReceivedLength;
}

/* The connection speed the player set, and the DirectPlay calls before DirectPlay is set up. */
EXPORT int connprobe_ConnectionSpeed(void) {
    return H3_CAPI(Table, nw_GetConnectionSpeed)();
}
EXPORT int32_t connprobe_EnumSessions(void) {
    return H3_CAPI(Table, dp_EnumSessions)();
}
EXPORT int connprobe_DirectPlayInit(const char *connection) {
    return H3_CAPI(Table, dp_Init)(connection, NULL, 0);
}
/* A mission summary's multiplayer field as the module reads it. */
EXPORT int connprobe_MultiplayerValue(int multiplayer) {
    H3MissionSummary summary;
    memset(&summary, 0, sizeof summary);
    summary.multiplayer = (uint8_t)multiplayer;
    return H3_CAPI(Table, mission_MultiplayerValue)(&summary);
}
