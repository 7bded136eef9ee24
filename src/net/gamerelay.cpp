/*
 * Packs game events into network messages for one player or everyone else, fills in the settings
 * of a default net game, and keeps the players' ranking points. A kill changes the stored ratings
 * first. The rank index from before the kill is then compared with the new one, and a difference
 * is announced to the other players and handed to the local message receiver. Ranks are never
 * stored: they are worked out from net_rank each time.
 */
#include "net/gamerelay.h"

#include <cstring>

#include "core/errors/error.h"
#include "core/localization.h"
#include "net/dedicated.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/player.h"

namespace {

// The record's 32-bit values from its first value on, by their offset in the record.
int RecordInt(const GameEventRecord *record, int offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(record) + offset, 4);
    return v;
}

// Falls back to slot 0 when LocalPlayer is out of range, so the result is always a valid slot
// index.
int LocalSlot() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

// The ladder's lower bounds, rank 2 upward.
constexpr int RankFloors[9] = {600, 900, 1200, 1500, 1800, 2100, 2400, 2600, 3000};

bool RankedPlayer(const Object *obj) {
    return obj && obj->type == OBJ_PLAYER && obj->id < MAX_NET_PLAYERS;
}

} // namespace

// Returns how many entries of out were filled; the rest stay untouched. Offsets are bytes from the
// start of the record, counts are 32-bit values: for 1299, eight values cover bytes 32 to 63 and
// two more cover 64 to 71.
int multi_EventValueStretches(int event, MultiEventStretch out[2]) {
    switch (event) {
    case 1282:
    case 1546:
        out[0] = {32, 6};
        return 1;
    case 1283:
    case 1300:
    case 1547:
    case 1575:
        out[0] = {72, 2};
        return 1;
    case 1299:
    case 1574:
        out[0] = {32, 8};
        out[1] = {64, 2};
        return 2;
    default:
        return 0;
    }
}

// Destination -1 means everyone else; the local slot and slots out of range send nothing. A null
// record is allowed and goes out as a single 0 byte after the three ids.
void multi_DoGameEventRelay(int event, int subject, int actor, int destination, GameEventRecord *record) {
    if (destination == LocalSlot() || destination < -1 || destination >= MAX_NET_PLAYERS) return;
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_GAME_EVENT, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    // The ids keep only their low 16 bits, so -1 travels as 65535.
    w.Short(static_cast<uint16_t>(event));
    w.Short(static_cast<uint16_t>(subject));
    w.Short(static_cast<uint16_t>(actor));
    if (record) {
        w.Byte(1);
        w.Float(record->datum.f);
        w.Int(static_cast<uint32_t>(record->argument));
        MultiEventStretch stretches[2];
        // No count is written, so a reader needs the same event table to know how many values
        // follow.
        for (int s = 0, n = multi_EventValueStretches(event, stretches); s < n; s++)
            for (int i = 0; i < stretches[s].count; i++)
                w.Int(static_cast<uint32_t>(RecordInt(record, stretches[s].offset + 4 * i)));
    } else {
        w.Byte(0);
    }
    multi_EndMessage(w.count, buffer, at);
    if (destination == -1)
        multi_SendReliableToOthers(-1, buffer, w.count, JOIN_STATE_LEVEL_OBJECTS);
    else if (NetPlayers[destination].flags & NPF_CONNECTED)
        multi_SendReliableToPlayer(destination, buffer, w.count);
}

void multi_SetDefaultNetgame() {
    NetGame &g = *Netgame;
    // The loaders add the module's extension themselves.
    text_FormatBounded(g.moduleName, sizeof g.moduleName, "%s", "Anarchy");
    text_FormatBounded(g.connectionName, sizeof g.connectionName, "%s", "Direct TCP~IP");
    text_FormatBounded(g.missionFile, sizeof g.missionFile, "%s", "fury.mn3");
    DedicatedMotd[0] = 0;
    text_FormatBounded(g.gameName, sizeof g.gameName, "%s", "Generic H3 Game");
    g.pps = 10;
    g.respawnTime = 60;
    g.flags = NF_DEFAULT_FLAGS;
    g.maxPlayers = 8;
    g.difficulty = 2;
}

// Bounds are inclusive and the result runs from 1 to 10: 1250 passes 600, 900 and 1200, giving
// rank 4.
int multi_RankOfPoints(int points) {
    int rank = 1;
    for (int floor : RankFloors)
        if (points >= floor) rank++;
    return rank;
}

// Zero-based rank, or -1 without the online service or for a bad slot, in which case text is left
// alone. A non-null text must have room for MULTI_RANK_NAME_SIZE bytes.
int multi_RankIndex(int slot, char *text) {
    if (!Multi->onlineService || slot < 0 || slot >= MAX_NET_PLAYERS) return -1;
    int index = multi_RankOfPoints(static_cast<int>(Players[slot].net_rank)) - 1;
    if (text) text_FormatBounded(text, MULTI_RANK_NAME_SIZE, "%s", loc_StringById(700 + index));
    return index;
}

// Returns a's new rating without storing it. With a at 1000 (rank 3) and b at 1600 (rank 5), a win
// adds 0.624 and a loss costs 0.4. Even at the widest gap of nine ranks, a win still gains and a
// loss still costs about 0.05.
float multi_ChangePointsOnKill(int a, int b, bool aWon) {
    float rating = Players[a].net_rank;
    int ka = multi_RankOfPoints(static_cast<int>(rating));
    int kb = multi_RankOfPoints(static_cast<int>(Players[b].net_rank));
    if (a == b && aWon) return rating;
    if (aWon)
        rating += (kb - ka) * 0.052f + 0.52f;
    else
        rating -= (ka - kb) * 0.05f + 0.5f;
    return rating < 0 ? 0 : rating;
}

void multi_UpdateRanking(Object *victim, Object *killer) {
    if (!RankedPlayer(victim) || !RankedPlayer(killer) || !(Netgame->flags & NF_DRAW_RANKINGS)) return;
    int v = victim->id, k = killer->id;
    // Taken before any rating changes, as the later comparisons need the old ranks. Without the
    // online service both stay -1, so ratings move but nothing is announced.
    int victimIndex = multi_RankIndex(v, nullptr), killerIndex = multi_RankIndex(k, nullptr);
    if (v == k) {
        float rating = Players[v].net_rank - 0.5f;
        Players[v].net_rank = rating < 0 ? 0 : rating;
        if (multi_RankIndex(v, nullptr) != victimIndex) multi_AnnounceRankChange(victimIndex, v);
        return;
    }
    // Both results are computed before either is stored, because each calculation reads both
    // players' ratings.
    float victimRating = multi_ChangePointsOnKill(v, k, false);
    float killerRating = multi_ChangePointsOnKill(k, v, true);
    Players[v].net_rank = victimRating;
    Players[k].net_rank = killerRating;
    if (multi_RankIndex(k, nullptr) != killerIndex) multi_AnnounceRankChange(killerIndex, k);
    if (multi_RankIndex(v, nullptr) != victimIndex) multi_AnnounceRankChange(victimIndex, v);
}

// Call it after the new rating is stored: the new rank is read from net_rank, and only the old one
// is passed in.
void multi_AnnounceRankChange(int oldIndex, int slot) {
    int index = multi_RankIndex(slot, nullptr);
    if (index < 0) return;
    char text[200];
    text_FormatBounded(text, sizeof text, "%s %s %s %s!", Players[slot].callsign, loc_StringById(710),
                       loc_StringById(index > oldIndex ? 711 : 712), loc_StringById(700 + index));
    multi_SendRankChange(slot, text, index > oldIndex);
}

void multi_SendRankChange(int slot, const char *text, bool promoted) {
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_RANK_CHANGE, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(static_cast<uint8_t>(slot));
    w.Text(text ? text : "");
    w.Byte(promoted ? 1 : 0);
    w.Float(Players[slot].net_rank);
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToOthers(-1, buffer, w.count, JOIN_STATE_PLAYING);
    // The server hears its own announcement through the message's receiver, as the clients do.
    const MultiMessageInfo *info = multi_MessageInfo(MP_RANK_CHANGE);
    if (info && info->receiver) info->receiver(buffer, w.count, LocalSlot(), nullptr);
}
