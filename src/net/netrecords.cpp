/*
 * Keeps one MultiContext per network context and points Multi, NetPlayers and Netgame into the
 * selected one. Four scalars that other code reads as plain globals are copied instead, so a
 * switch first saves them into the context being left and then loads those of the next. Everything
 * else here works on the selected records: slot searches, the reset of the player table, and
 * datagrams, which go to the context's recorder when it has one and to the network otherwise.
 */
#include "net/netrecords.h"

#include <cstring>

#include "frontend/pilot.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "net/multi.h"
#include "net/multiframe.h"
#include "net/networking/networking.h"
#include "objects/player.h"

namespace {

MultiContext *NewMulti() {
    auto *context = new MultiContext;
    multi_ClearContext(context);
    return context;
}

// Built on first use, so the pointers initialised further down can rely on it during program
// start. It is never freed.
MultiContext &ProgramMulti() {
    static MultiContext *program = NewMulti();
    return *program;
}

// The recorder is left alone, since the test that set it owns it.
void FreeMulti(void *context) {
    delete static_cast<MultiContext *>(context);
}

// A context other than the program's gets its records the first time they are asked for, and the
// network context then holds them together with the function that frees them.
MultiContext *MultiOf(NetContext *context) {
    if (context == nw_ProgramContext()) return &ProgramMulti();
    auto *multi = static_cast<MultiContext *>(nw_ContextUpper(context));
    if (!multi) {
        multi = NewMulti();
        nw_AttachContextUpper(context, multi, FreeMulti);
    }
    return multi;
}

void Save(MultiContext *m) {
    m->isClient = NetIsClient;
    // The role follows NetIsClient: 0 for a client, 1 otherwise.
    m->game.role = NetIsClient ? 0 : 1;
    m->localJoinState = LocalJoinState;
    m->localPlayer = LocalPlayer;
    m->teamCount = NetTeamCount;
}

void Load(MultiContext *m) {
    // The three pointers aim into m itself, so m must outlive its selection.
    Multi = m;
    NetPlayers = m->players;
    Netgame = &m->game;
    NetIsClient = m->isClient;
    LocalJoinState = m->localJoinState;
    LocalPlayer = m->localPlayer;
    NetTeamCount = m->teamCount;
}

void Switch(NetContext *from, NetContext *to) {
    Save(MultiOf(from));
    Load(MultiOf(to));
}

// The comma expression installs the hook while the program's globals are being initialised; the
// true it yields only gives the constant a value.
const bool Hooked = (NetContextSelectHook = Switch, true);

} // namespace

MultiContext *Multi = &ProgramMulti();
NetPlayer *NetPlayers = ProgramMulti().players;
NetGame *Netgame = &ProgramMulti().game;

void multi_ClearContext(MultiContext *context) {
    // The zero fill also drops the recorder pointer, so a recorder has to be attached after
    // clearing. The scalar globals are not touched: clearing the selected context takes full
    // effect on them only through multi_SelectRecords.
    std::memset(context, 0, sizeof *context);
    for (NetPlayer &p : context->players) {
        p.connection = -1;
        p.pictureId = 0xFFFF;
    }
    context->game.protocolVersion = NET_PROTOCOL_VERSION;
    context->game.flags = NF_DEFAULT_FLAGS;
    context->game.role = 1;
    context->game.pps = 10;
    context->game.maxPlayers = MAX_NET_PLAYERS;
    context->localJoinState = JOIN_STATE_PLAYING;
    context->teamCount = 1;
    context->joinResponse = -1;
    for (uint32_t &mask : context->visibleMask)
        mask = 0xFFFFFFFFu;
    for (auto &views : context->viewObjects)
        for (int16_t &view : views)
            view = -1;
}

void multi_SelectRecords() {
    (void)Hooked;
    // Nothing is saved first, so the scalar globals take the values last stored in the context.
    Load(MultiOf(nw_CurrentContext()));
}

std::vector<std::vector<uint8_t>> MultiRecorder::Messages(int slot, int type) const {
    std::vector<std::vector<uint8_t>> out;
    if (slot < 0 || slot > MAX_NET_PLAYERS) return out;
    for (const MultiSentPacket &p : slots[slot]) {
        size_t at = 0;
        while (p.bytes.size() - at >= 3) {
            // A message is a type byte, a 16-bit length with the low byte first, then its data,
            // and the length counts these three header bytes. Bytes 5, 4, 0, 9 are one message of
            // type 5 and length 4.
            size_t length = p.bytes[at + 1] | (p.bytes[at + 2] << 8);
            // A length of 0 would never advance the loop, and one beyond the remaining bytes would
            // read past the packet.
            if (length < 3 || length > p.bytes.size() - at) break;
            if (type < 0 || p.bytes[at] == type)
                out.emplace_back(p.bytes.begin() + static_cast<long>(at),
                                 p.bytes.begin() + static_cast<long>(at + length));
            at += length;
        }
    }
    return out;
}

int MultiRecorder::Packets(int slot, bool reliable) const {
    int n = 0;
    if (slot >= 0 && slot <= MAX_NET_PLAYERS)
        for (const MultiSentPacket &p : slots[slot])
            n += p.reliable == reliable;
    return n;
}

void MultiRecorder::Clear() {
    for (auto &s : slots)
        s.clear();
}

bool multi_RecordSent(int slot, bool reliable, const uint8_t *bytes, int length) {
    MultiRecorder *recorder = Multi->recorder;
    if (!recorder) return false;
    if (slot >= 0 && slot <= MAX_NET_PLAYERS && bytes && length > 0)
        recorder->slots[slot].push_back({reliable, std::vector<uint8_t>(bytes, bytes + length)});
    // True even when the arguments were refused, so a recording machine puts nothing on the wire.
    return true;
}

void multi_SendDatagram(int slot, const uint8_t *bytes, int length) {
    if (slot < 0 || slot > MAX_NET_PLAYERS || !bytes || length <= 0) return;
    if (multi_RecordSent(slot, false, bytes, length)) return;
    // MULTI_TO_SERVER is one past the last entry of NetPlayers, so it must take the address from
    // the game record.
    nw_Send(slot == MULTI_TO_SERVER ? &Netgame->serverAddress : &NetPlayers[slot].address, bytes, length);
}

void multi_SetServerAddress(const NetworkAddress *address) {
    if (address) Netgame->serverAddress = *address;
}

int multi_FindSlotByAddress(const NetworkAddress *address) {
    if (!address) return -1;
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if ((NetPlayers[i].flags & NPF_CONNECTED) && nw_SameAddress(NetPlayers[i].address, *address))
            return i;
    return -1;
}

int multi_FindFreeSlot() {
    if (NetIsClient) return -1;
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if (!(NetPlayers[i].flags & (NPF_CONNECTED | NPF_ONLINE | NPF_ONLINE_LEFT))) return i;
    return -1;
}

int multi_CountPlayers() {
    int n = 0;
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        n += (NetPlayers[i].flags & NPF_CONNECTED) != 0;
    return n;
}

void multi_ResetPlayerTable(const char *moduleName) {
    for (NetPlayer &p : multi_AllPlayers())
        p = multi_PlayerRecord(0, JOIN_STATE_NONE);
    Multi->historyStart = Multi->historyCount = 0;
    // With LocalPlayer out of range, slot 0 takes the pilot's name and the cleared counters;
    // LocalPlayer itself stays as it is.
    int local = LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
    CurrentPilot.PilotName(Players[local].callsign, sizeof Players[local].callsign);
    Multi->sendCounts[local] = 0;
    for (float &timer : Multi->positionTimers[local])
        timer = 0;
    // A new game's frame, its ammunition report timer among it, starts with nothing left over from the
    // last one.
    multi_ResetFrame();
    // The reset leaves the machine as a client, with NetIsClient and the role set together so that
    // they agree.
    NetIsClient = true;
    Netgame->role = 0;
    GameModeFlags = GM_NETWORK;
    Game.selectGameModule(moduleName, -1);
}
