// Where ships begin and come back: the level's starts, the placement points of the middle of a level, the
// pick of a start for a joining player, and the teams with their base rooms and scores.
#include "core/errors/error.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/ddio/timer.h"
#include "core/trace.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

PlacementPoint PlacementPoints[MAX_PLACEMENT_POINTS];
int PlacementCount = 0;
int HighestStart = 0;
int DefaultPlacement = 0;
int TeamsOn = 0;
int TeamCount = 1;
int TeamScores[4] = {};

namespace {
constexpr int START_TRIES = 15;
const uint32_t TeamBaseFlags[4] = {ROOMF_TEAM0_BASE, ROOMF_TEAM1_BASE, ROOMF_TEAM2_BASE, ROOMF_TEAM3_BASE};

bool ValidSlot(int p) {
    return p >= 0 && p < MAX_PLAYERS;
}
bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool HasStart(int p) {
    return ValidSlot(p) && Players[p].start_room != -1;
}
// The first object of a room's or terrain cell's list; -1 for an empty list or a place that is none.
int FirstObjectOf(int room) {
    if (room >= 0) return room <= highest_room ? Rooms[room].first_object : -1;
    uint32_t cell = static_cast<uint32_t>(room) & 0x7FFFFFFFu;
    if (room == -1 || cell >= static_cast<uint32_t>(TERRAIN_WIDTH * TERRAIN_DEPTH)) return -1;
    return TerrainCells[cell].objects;
}
bool HoldsPlayer(int room) {
    int n = 0;
    for (int i = FirstObjectOf(room); i >= 0 && i < MAX_OBJECTS && n <= MAX_OBJECTS;
         i = Objects[i].next_in_room, n++)
        if (Objects[i].type == OBJ_PLAYER) return true;
    return false;
}
// Gives player n a start copied from the source and a ship there.
void CopyStart(int n, int source) {
    PlayerRecord &to = Players[n];
    const PlayerRecord &from = Players[source];
    int slot =
        object_New(OBJ_PLAYER, n, from.start_room, &from.start_pos, &from.start_orient, OBJECT_HANDLE_NONE);
    to.start_pos = from.start_pos;
    to.start_room = from.start_room;
    to.start_orient = from.start_orient;
    to.start_teams = from.start_teams;
    to.object_index = static_cast<int16_t>(slot);
    if (n > HighestStart) HighestStart = n;
}
} // namespace

bool player_CollectStarts() {
    trace_Record("player_CollectStarts");
    for (PlayerRecord &player : Players)
        player.start_room = -1;
    HighestStart = 0;
    bool network = NetworkGame();
    if (network) rnd_Seed(400);
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        // A player object numbered past the table is no start.
        if (obj.type != OBJ_PLAYER || obj.id >= MAX_PLAYERS) continue;
        PlayerRecord &player = Players[obj.id];
        player.start_pos = obj.pos;
        player.start_room = obj.room;
        player.start_orient = obj.orient;
        player.start_teams = static_cast<uint32_t>(PlayerStartTeams[obj.id]);
        player.object_index = static_cast<int16_t>(i);
        if (obj.id > HighestStart) HighestStart = obj.id;
    }
    if (!network) return true;

    int sources[MAX_PLAYERS], k = 0;
    for (int n = 0; n < MAX_PLAYERS; n++)
        if (HasStart(n)) sources[k++] = n;
    // Every machine draws the same sources; a level without a start has nothing to copy.
    if (k == 0) return false;
    for (int n = HighestStart + 1; n < MAX_PLAYERS; n++)
        CopyStart(n, sources[rnd_Next() % k]);
    for (int n = 0; n < MAX_PLAYERS; n++)
        if (!HasStart(n)) CopyStart(n, sources[rnd_Next() % k]);
    return true;
}

void player_RemoveOtherPlayers() {
    trace_Record("player_RemoveOtherPlayers");
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type == OBJ_PLAYER && Objects[i].id != LocalPlayer) object_Remove(i);
}

int player_PickStart(int p) {
    if (!ValidSlot(p)) return 0;
    const PlayerRecord &player = Players[p];
    if (Netgame->flags & NF_RESPAWN_AT_PLACEMENTS) {
        if (player.placement_room != -1) return 1 - player.placement_room;
        return DefaultPlacement < 0 ? 0 : DefaultPlacement;
    }
    rnd_Seed(static_cast<int>(timer_Seconds() * 1000));
    int highest = HighestStart < 0 ? 0 : HighestStart >= MAX_PLAYERS ? MAX_PLAYERS - 1 : HighestStart;
    if (TeamsOn) {
        int team = player.team == 255 ? 0 : player.team & 31;
        int candidates[MAX_PLAYERS], count = 0;
        for (int s = 0; s <= highest; s++)
            if (HasStart(s) && (Players[s].start_teams & (1u << team))) candidates[count++] = s;
        if (count > 0) return candidates[rnd_Next() % count];
    }
    int slot = 0;
    for (int tries = 0; tries < START_TRIES; tries++) {
        // Draws until a slot has a start; with none at all the first draw stands.
        int draws = 0;
        do
            slot = rnd_Next() % (highest + 1);
        while (!HasStart(slot) && ++draws < 1000);
        if (!HasStart(slot)) return slot;
        if (!HoldsPlayer(Players[slot].start_room)) return slot;
    }
    return slot;
}

void player_MoveToStart(int p, int start) {
    Object *ship = player_Ship(p);
    if (!ship) return;
    PlayerRecord &player = Players[p];
    if (start >= 0) {
        // A start value from a peer or a script outside the table leaves the ship where it is.
        if (start >= MAX_PLAYERS) return;
        player.placement_room = -1;
        const PlayerRecord &at = Players[start];
        if (at.start_room != -1) object_MoveTo(ship, &at.start_pos, at.start_room, &at.start_orient);
    } else {
        player.placement_room = 1 - start;
        player_MoveToPlacement(ship);
    }
}

void player_ResetPlacements() {
    trace_Record("player_ResetPlacements");
    DefaultPlacement = 0;
    for (PlayerRecord &player : Players)
        player.placement_room = -1;
}

void player_SetDefaultPlacement(int start) {
    if (!ValidSlot(start)) return;
    DefaultPlacement = start;
    for (PlayerRecord &player : Players)
        player.placement_room = -1;
}

void player_CollectPlacementPoints() {
    trace_Record("player_CollectPlacementPoints");
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
        Rooms[r].flags &= ~ROOMF_PLACEMENT;
    PlacementCount = 0;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        if (obj.type != OBJ_PLACEMENT) continue;
        if (PlacementCount < MAX_PLACEMENT_POINTS) {
            PlacementPoints[PlacementCount++] = PlacementPoint{obj.pos, obj.room, obj.orient};
            if (obj.room >= 0 && obj.room <= highest_room) Rooms[obj.room].flags |= ROOMF_PLACEMENT;
        }
        object_Remove(i);
    }
}

void player_NotePlacementRoom(Object *ship) {
    if (!ship || ship->id >= MAX_PLAYERS || ship->room < 0) return;
    Players[ship->id].placement_room = ship->room;
}

void player_MoveToPlacement(Object *ship) {
    if (!ship || ship->id >= MAX_PLAYERS) return;
    int r = Players[ship->id].placement_room;
    if (r == -1) {
        if (!ValidSlot(DefaultPlacement)) return;
        const PlayerRecord &at = Players[DefaultPlacement];
        if (at.start_room != -1) object_MoveTo(ship, &at.start_pos, at.start_room, &at.start_orient);
        return;
    }
    // A room that matches no stored point (the table changes with the level) leaves the ship where it is.
    for (int i = 0; i < PlacementCount; i++)
        if (PlacementPoints[i].room == r) {
            object_MoveTo(ship, &PlacementPoints[i].pos, PlacementPoints[i].room, &PlacementPoints[i].orient);
            return;
        }
}

int player_FindTeamBaseRoom(int team) {
    if (team < 0 || team > 3) return -1;
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
        if (Rooms[r].used && (Rooms[r].flags & TeamBaseFlags[team])) return r;
    return -1;
}

void player_SetTeamCount(int n) {
    if (n > 4) n = 4;
    if (n < 2) {
        TeamsOn = 0;
        TeamCount = 1;
    } else {
        TeamsOn = 1;
        TeamCount = n;
    }
}

int player_AddTeamScore(int team, int points) {
    if (team < 0 || team > 3) return 0;
    TeamScores[team] += points;
    return TeamScores[team];
}

void player_ClearTeamScores() {
    for (int &score : TeamScores)
        score = 0;
}
