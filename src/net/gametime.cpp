#include "net/gametime.h"

#include "core/clock.h"
#include "core/ddio/timer.h"
#include "core/trace.h"
#include "net/multi.h"
#include "net/networking/networking.h"
#include "objects/player.h"

bool MultiGameTimeSynced = false;

namespace {
constexpr uint8_t MP_GAME_TIME_REQUEST = 43, MP_GAME_TIME = 44;
}

void GetServerGameTime() {
    MultiGameTimeSynced = false;
    uint8_t message[8];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_GAME_TIME_REQUEST, message, count);
    message[count++] = static_cast<uint8_t>(LocalPlayer);
    multi_EndMessage(count, message, lengthAt);
    nw_Send(&Netgame->serverAddress, message, count);
}

void multi_DoGameTimeRequest(const uint8_t *, int, int sender, const NetworkAddress *) {
    if (NetIsClient || sender < 0 || sender >= MAX_NET_PLAYERS) return;
    uint8_t message[16];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_GAME_TIME, message, count);
    MultiWriter w = multi_Writer(message, sizeof message, count);
    w.Float(GameClock);
    multi_EndMessage(w.count, message, lengthAt);
    nw_Send(&NetPlayers[sender].address, message, w.count);
}

void multi_DoGameTime(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    r.Float();
    if (!r.failed) MultiGameTimeSynced = true;
}

void multi_SendPing(int slot) {
    trace_Record("multi_SendPing");
    if (slot >= 0 && slot < MAX_NET_PLAYERS) NetPlayers[slot].lastPingSent = timer_Seconds();
}
