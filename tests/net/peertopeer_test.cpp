// A peer-to-peer game of three machines in processes of their own: a server and two clients, each sending
// its own ship's state straight to the others. One client forges what the others' ships do; nobody takes
// it. Then a newcomer finds every slot taken or kept while the game is under its maximum: it is told the
// game is full, and the game plays on.
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gameprocess.h"
#include "net/joinmsgs.h"
#include "net/positions.h"
#include "robots/ai.h"
#include "robots/life.h"
#include "robots/matcen.h"

namespace {

using gameprocess::Note;
using gameprocess::Processes;

enum Role { SERVER, FORGER, VICTIM, NEWCOMER };
const char *const RoleNames[] = {"the server", "the forger", "the victim", "the newcomer"};
constexpr int FORGER_SLOT = 1, VICTIM_SLOT = 2;
// The slots the server keeps for players of the online service who left: none is free, none counts.
constexpr int KEPT_FROM = 3;

enum Phase : int32_t {
    READY = 1, // a host: ints[0] its port; a client: ints[0] its slot
    JOINED,    // ints[s]: slot s plays, as this machine sees it
    FORGE,     // ints[0] the kind, ints[1] the slot named: the forger sends it to every peer; every machine
               // reports, per slot s, where its ship stands (floats[3s..3s+2]) and its shots (ints[2+s])
    FULL,      // the server keeps every free slot; ints[0] whether it plays on with both clients
    REFUSED,   // the newcomer: ints[0] whether it joined, ints[1] the answer it heard
    QUIT,
};
enum Forgery : int32_t { POSITION, FIRE };

Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS ? &Objects[index] : nullptr;
}
bool Plays(int slot) {
    const Object *ship = ShipOf(slot);
    return (NetPlayers[slot].flags & NPF_CONNECTED) && ship && ship->type == OBJ_PLAYER;
}

// The forger's message about another slot: its own position, or a plain shot of the first battery, under
// the other slot's number. A position stamped far in the future would also shut the owner's own positions
// out wherever it were taken.
int Forge(Forgery kind, int slot, uint8_t *buffer) {
    int count = 0;
    if (kind == POSITION) {
        multi_BuildPlayerPosition(LocalPlayer, buffer, count);
        if (count < 8) return 0;
        float future = 1.0e9f;
        std::memcpy(buffer + 4, &future, 4);
        buffer[3] = static_cast<uint8_t>(slot);
    } else {
        // The first battery at full charge, a shot that hit.
        NetFireRecord kept = Multi->fire[slot];
        const uint8_t shot[4] = {0, 0, 64, 1};
        std::memcpy(Multi->fire[slot].data, shot, 4);
        multi_BuildPlayerFire(slot, buffer, count);
        Multi->fire[slot] = kept;
    }
    return count;
}

Note Act(Role role, const Note &phase) {
    Note r;
    r.kind = phase.kind;
    using gameprocess::Frames;
    switch (phase.kind) {
    case JOINED:
        Frames(20, [] { return Plays(0) && Plays(FORGER_SLOT) && Plays(VICTIM_SLOT); });
        for (int s = 0; s < 3; s++)
            r.ints[s] = Plays(s);
        break;
    case FORGE: {
        auto kind = static_cast<Forgery>(phase.ints[0]);
        int named = phase.ints[1];
        ObjectHandle ships[3] = {};
        for (int s = 0; s < 3; s++)
            ships[s] = ShipOf(s) ? ShipOf(s)->handle : OBJECT_HANDLE_NONE;
        int shots[3] = {};
        std::set<ObjectHandle> seen;
        uint8_t forged[MULTI_SEND_BUFFER];
        int length = role == FORGER ? Forge(kind, named, forged) : 0;
        auto start = std::chrono::steady_clock::now();
        // Two seconds of forgeries, a few a frame to every peer, then one for the last of them to land.
        Frames(
            3, [] { return false; },
            [&] {
                bool forging = std::chrono::steady_clock::now() - start < std::chrono::seconds(2);
                for (int s = 0; forging && length > 0 && s < MAX_NET_PLAYERS; s++)
                    if (s != LocalPlayer && (NetPlayers[s].flags & NPF_CONNECTED))
                        for (int n = 0; n < 3; n++)
                            nw_Send(&NetPlayers[s].address, forged, length);
                for (int i = 0; i <= ObjectHighest; i++) {
                    const Object &o = Objects[i];
                    if (o.type != OBJ_WEAPON || !seen.insert(o.handle).second) continue;
                    for (int s = 0; s < 3; s++)
                        shots[s] += o.parent_handle == ships[s];
                }
            });
        for (int s = 0; s < 3; s++) {
            const Object *ship = ShipOf(s);
            Vector3 at = ship ? ship->pos : Vector3{};
            r.floats[3 * s] = at.x;
            r.floats[3 * s + 1] = at.y;
            r.floats[3 * s + 2] = at.z;
            r.ints[2 + s] = shots[s];
        }
        break;
    }
    case FULL:
        if (role == SERVER) {
            Netgame->maxPlayers = MAX_NET_PLAYERS;
            for (int s = KEPT_FROM; s < MAX_NET_PLAYERS; s++)
                NetPlayers[s].flags = NPF_ONLINE_LEFT;
        }
        Frames(1);
        break;
    default:
        break;
    }
    return r;
}

class PeerToPeer : public gameprocess::NetProcessTest {
  protected:
    [[noreturn]] static void Run(Role role, int out, int in, uint16_t port) {
        nettest::Machine machine;
        gameprocess::Script();
        Note ready{READY, {}, {}};
        if (role == SERVER) {
            uint16_t hosted = gameprocess::HostNetLevel(machine, "Peers", 8);
            if (!hosted) _exit(10);
            Netgame->flags |= NF_PEER_PEER;
            // Nothing fires but what the forgeries would fire: no robot is built or thinks.
            matcen_DeleteTable();
            life_Reset();
            for (int i = 0; i <= ObjectHighest; i++)
                if (Objects[i].type == OBJ_ROBOT && Objects[i].ai) ai_SetEnabledTree(&Objects[i], false);
            ready.ints[0] = hosted;
        } else if (role == NEWCOMER) {
            Note refused{REFUSED, {}, {}};
            refused.ints[0] = gameprocess::JoinNetLevel(machine, port, 20);
            refused.ints[1] = Multi->joinResponse;
            gameprocess::Put(out, refused);
            _exit(0);
        } else {
            if (!gameprocess::JoinNetLevel(machine, port, 90)) _exit(30);
            if (!(Netgame->flags & NF_PEER_PEER)) _exit(31);
            ready.ints[0] = LocalPlayer;
        }
        if (!gameprocess::Put(out, ready)) _exit(11);
        for (;;) {
            Note phase;
            if (!gameprocess::Frames(180, [&] { return gameprocess::Peek(in, &phase); })) _exit(12);
            if (phase.kind == QUIT) _exit(0);
            Note report = Act(role, phase);
            if (phase.kind == FULL && role == SERVER) {
                // The newcomer's join and its refusal run while the server plays its frames.
                gameprocess::Frames(25, [] { return false; });
                report.ints[0] = LocalJoinState == JOIN_STATE_PLAYING && Plays(FORGER_SLOT) &&
                                 Plays(VICTIM_SLOT) && !(NetPlayers[KEPT_FROM].flags & NPF_CONNECTED);
            }
            if (!gameprocess::Put(out, report)) _exit(13);
        }
    }
};

float Apart(const Note &a, const Note &b, int slot) {
    float dx = a.floats[3 * slot] - b.floats[3 * slot], dy = a.floats[3 * slot + 1] - b.floats[3 * slot + 1],
          dz = a.floats[3 * slot + 2] - b.floats[3 * slot + 2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST_F(PeerToPeer, APeerSpeaksOnlyForItsOwnShipAndAGameWithoutAFreeSlotPlaysOn) {
    Processes p;
    int server = p.Start([](int out, int in) { Run(SERVER, out, in, 0); });
    Note n;
    ASSERT_TRUE(p.Receive(server, &n, 90) && n.kind == READY) << "the server hosts the level:" << p.Codes();
    uint16_t port = static_cast<uint16_t>(n.ints[0]);
    int players[4] = {server, -1, -1, -1};
    for (Role role : {FORGER, VICTIM}) {
        players[role] = p.Start([role, port](int out, int in) { Run(role, out, in, port); });
        ASSERT_TRUE(p.Receive(players[role], &n, 120) && n.kind == READY)
            << RoleNames[role] << " joins:" << p.Codes();
        ASSERT_EQ(n.ints[0], role == FORGER ? FORGER_SLOT : VICTIM_SLOT);
    }
    const Role live[] = {SERVER, FORGER, VICTIM};
    Note report[3];
    auto run = [&](Note phase, double seconds) {
        for (Role role : live)
            if (!p.Send(players[role], phase)) return false;
        for (Role role : live)
            if (!p.Receive(players[role], &report[role], seconds) || report[role].kind != phase.kind) {
                ADD_FAILURE() << RoleNames[role] << " did not report phase " << phase.kind << ":"
                              << p.Codes();
                return false;
            }
        return true;
    };
    ASSERT_TRUE(run(Note{JOINED, {}, {}}, 30));
    for (Role role : live)
        for (int s = 0; s < 3; s++)
            ASSERT_TRUE(report[role].ints[s]) << RoleNames[role] << " sees slot " << s << " play";

    // Each forgery names a slot that is not the forger's; the owner of that ship knows where it is and that
    // it fired nothing, and every other machine must show the same.
    const struct {
        const char *what;
        Forgery kind;
        int named;
    } cases[] = {
        {"the victim's position", POSITION, VICTIM_SLOT},
        {"the server's position", POSITION, 0},
        {"the victim's shot", FIRE, VICTIM_SLOT},
        {"the server's shot", FIRE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run(Note{FORGE, {c.kind, c.named}, {}}, 30));
        const Note &owner = report[c.named == 0 ? SERVER : VICTIM];
        for (Role role : live) {
            if (role == FORGER) continue;
            EXPECT_LT(Apart(report[role], owner, c.named), 1.0f)
                << RoleNames[role] << " shows the ship moved";
            EXPECT_EQ(report[role].ints[2 + c.named], 0) << RoleNames[role] << " shows the ship fire";
        }
    }

    // Every slot but the three players' kept, under a maximum of 32: the newcomer hears the game is full.
    for (Role role : live)
        ASSERT_TRUE(p.Send(players[role], Note{FULL, {}, {}}));
    for (Role role : {FORGER, VICTIM})
        ASSERT_TRUE(p.Receive(players[role], &report[role], 10)) << p.Codes();
    int newcomer = p.Start([port](int out, int in) { Run(NEWCOMER, out, in, port); });
    ASSERT_TRUE(p.Receive(newcomer, &n, 60) && n.kind == REFUSED) << "the newcomer's join ends:" << p.Codes();
    EXPECT_FALSE(n.ints[0]) << "the newcomer joined";
    EXPECT_EQ(n.ints[1], JOIN_FULL);
    ASSERT_TRUE(p.Receive(players[SERVER], &report[SERVER], 40) && report[SERVER].kind == FULL) << p.Codes();
    EXPECT_TRUE(report[SERVER].ints[0]) << "the server plays on with both clients";

    for (Role role : live)
        p.Send(players[role], Note{QUIT, {}, {}});
    for (Role role : live)
        EXPECT_EQ(p.Ended(players[role], 30), 0) << RoleNames[role];
}

} // namespace
