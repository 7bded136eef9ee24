// Three machines in processes of their own play the network level: a server with its own player and two
// clients, later a third client in the place of one that left. The test process sends each phase to every
// process, each does its part or watches for the others', and the test judges the reports.
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gameprocess.h"
#include "net/chat.h"
#include "net/leave.h"
#include "net/observer.h"
#include "objects/damage.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "view/hudmessage.h"

namespace {

using gameprocess::Note;
using gameprocess::Processes;

enum Role { SERVER, FLIER, TARGET, NEWCOMER };
const char *const RoleNames[] = {"the server", "the flier", "the target", "the newcomer"};
constexpr int FLIER_SLOT = 1, TARGET_SLOT = 2;

enum Phase : int32_t {
    READY = 1,   // a host: ints[0] its port; a client: ints[0] its slot
    JOINED,      // ints[s]: slot s plays, as this machine sees it
    CHAT,        // the flier says a line to all, one to its team and one to the target alone
    TYPING,      // the flier types, then stops
    OBSERVER,    // the target watches as an observer, then flies again
    SHIP,        // the server gives the flier another ship
    FLY,         // the flier flies a curve and stops
    FIRE,        // the target waits in front of the flier, which fires its primary weapon until it kills
    RESPAWN,     // the target comes back
    SECONDARY,   // the flier fires its secondary weapon
    LEAVE,       // the target leaves the game
    NEWCOMER_IN, // the newcomer's place, as the others see it
    LEVEL_END,   // the server ends the level; everybody goes to the next one
    QUIT,
};

const char ToAll[] = "a line for everybody", ToTeam[] = "a line for the team", ToOne[] = "a line for one";

// Whether the HUD showed a line that holds the text.
bool HudShowed(const char *text) {
    for (int i = 0; i < HudMessageLogLines.Count(); i++)
        if (const char *line = HudMessageLogLines.GetLine(i); line && std::strstr(line, text)) return true;
    for (int i = 0; i < HUD_MESSAGE_LINES; i++)
        if (std::strstr(HudMessages.text[i], text)) return true;
    return std::strstr(HudLastMessage, text) != nullptr;
}

Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS ? &Objects[index] : nullptr;
}
int ShipType(int slot) {
    const Object *ship = ShipOf(slot);
    return ship ? ship->type : -1;
}
bool Plays(int slot) {
    return (NetPlayers[slot].flags & NPF_CONNECTED) && ShipType(slot) == OBJ_PLAYER;
}

// A process's part in each phase, and its report.
struct Player {
    Role role;
    gameprocess::ScriptedControls *controls;

    Note Act(const Note &phase) {
        Note r;
        r.kind = phase.kind;
        using gameprocess::Frames;
        switch (phase.kind) {
        case JOINED: {
            auto all = [] { return Plays(0) && Plays(FLIER_SLOT) && Plays(TARGET_SLOT); };
            Frames(20, all);
            for (int s = 0; s < 3; s++)
                r.ints[s] = Plays(s);
            r.ints[3] = LocalPlayer;
            break;
        }
        case CHAT: {
            if (role == SERVER) {
                // The flier and the server are one team, the target another.
                for (int s = 0; s < MAX_NET_PLAYERS; s++)
                    Players[s].team = s == TARGET_SLOT ? 1 : 0;
            }
            if (role == FLIER) {
                // The server has had its teams set before this phase reached the flier's lines.
                Frames(1);
                multi_SendChatToServer(0, ToAll, 255);
                multi_SendChatToServer(0, ToTeam, 254);
                multi_SendChatToServer(0, ToOne, TARGET_SLOT);
            }
            Frames(6, [&] { return HudShowed(ToAll) && HudShowed(role == TARGET ? ToOne : ToTeam); });
            // Long enough for a line that should not come to have come.
            Frames(1);
            r.ints[0] = HudShowed(ToAll);
            r.ints[1] = HudShowed(ToTeam);
            r.ints[2] = HudShowed(ToOne);
            break;
        }
        case TYPING: {
            uint32_t bit = 1u << FLIER_SLOT;
            if (role == FLIER) multi_SendTypingState(true);
            r.ints[0] = Frames(6, [&] { return (PlayerTypingMask & bit) != 0; });
            Frames(0.5);
            if (role == FLIER) multi_SendTypingState(false);
            r.ints[1] = Frames(6, [&] { return (PlayerTypingMask & bit) == 0; });
            break;
        }
        case OBSERVER: {
            if (role == TARGET) multi_RequestObserverMode(0, true, -1);
            r.ints[0] = Frames(8, [] { return ShipType(TARGET_SLOT) == OBJ_OBSERVER; });
            Frames(0.5);
            if (role == TARGET) multi_RequestObserverMode(0, false, -1);
            r.ints[1] = Frames(8, [] { return ShipType(TARGET_SLOT) == OBJ_PLAYER; });
            break;
        }
        case SHIP: {
            int other = ship_IndexByName("Darerev");
            // As the server gives a ship in place of one the player may not fly.
            if (role == SERVER) {
                multi_SendShipChange(FLIER_SLOT, "Darerev");
                player_SetShipModel(FLIER_SLOT, other);
            }
            r.ints[0] = Frames(8, [&] { return other >= 0 && Players[FLIER_SLOT].ship == other; });
            r.ints[1] = Players[FLIER_SLOT].ship;
            r.ints[2] = other;
            break;
        }
        case FLY: {
            Object *flier = ShipOf(FLIER_SLOT);
            if (!flier) break;
            Vector3 from = flier->pos;
            Matrix3 fromOrient = flier->orient;
            int fromRoom = flier->room;
            if (role == FLIER) {
                controls->thrust = 1.0f;
                controls->heading = 0.3f;
            }
            Frames(2);
            if (role == FLIER) {
                controls->thrust = controls->heading = 0;
                Frames(0.5);
                flier->phys.velocity = flier->phys.angular_velocity = Vector3{};
            }
            Frames(role == FLIER ? 1.5 : 2);
            Vector3 d{flier->pos.x - from.x, flier->pos.y - from.y, flier->pos.z - from.z};
            r.floats[0] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            r.floats[1] = flier->pos.x;
            r.floats[2] = flier->pos.y;
            r.floats[3] = flier->pos.z;
            // Back where it started, facing as it did, for the shots at the target.
            if (role == FLIER) object_MoveTo(flier, &from, fromRoom, &fromOrient);
            Frames(1);
            break;
        }
        case FIRE:
        case SECONDARY: {
            Object *flier = ShipOf(FLIER_SLOT), *target = ShipOf(TARGET_SLOT);
            if (!flier || !target) break;
            bool primary = phase.kind == FIRE;
            auto start = std::chrono::steady_clock::now();
            auto since = [&] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            };
            if (role == TARGET && primary) {
                // Waits still in front of the flier's guns, as this machine shows the flier.
                Frames(0.5);
                const Vector3 &f = flier->orient.f;
                Vector3 at{flier->pos.x + f.x * 12, flier->pos.y + f.y * 12, flier->pos.z + f.z * 12};
                object_MoveTo(target, &at, flier->room, &target->orient);
                target->phys.velocity = target->phys.angular_velocity = Vector3{};
                target->movement_type = MT_NONE;
            }
            float shields = target->shields;
            std::set<int> kinds;
            std::set<ObjectHandle> seen;
            // Every machine watches from the phase's start. The flier fires from the second second (the
            // target's new place has reached the server and come back by then) for a second, its primary
            // at the target, which dies of it, or its secondary into the room.
            Frames(
                5, [] { return false; },
                [&] {
                    if (role == FLIER) {
                        bool held = since() > 2.0 && since() < (primary ? 3.0 : 2.5);
                        (primary ? controls->primary : controls->secondary) = held;
                    }
                    for (int i = 0; i <= ObjectHighest; i++) {
                        const Object &o = Objects[i];
                        if (o.type == OBJ_WEAPON && o.parent_handle == flier->handle &&
                            seen.insert(o.handle).second)
                            kinds.insert(o.id);
                    }
                });
            controls->primary = controls->secondary = false;
            r.ints[0] = static_cast<int>(seen.size());
            r.ints[1] = static_cast<int>(kinds.size());
            r.ints[2] = kinds.empty() ? -1 : *kinds.begin();
            r.ints[3] = (Players[TARGET_SLOT].flags & (PF_DYING | PF_DEAD)) != 0;
            r.floats[0] = shields;
            r.floats[1] = target->shields;
            if (role == TARGET) target->movement_type = MT_PHYSICS;
            break;
        }
        case RESPAWN: {
            auto dead = [] { return (Players[TARGET_SLOT].flags & (PF_DYING | PF_DEAD)) != 0; };
            r.ints[0] = dead();
            // The target's pilot asks for the next life once its death has run.
            r.ints[1] = Frames(
                20, [&] { return !dead() && ShipType(TARGET_SLOT) == OBJ_PLAYER; },
                [&] {
                    if (role == TARGET && (Players[TARGET_SLOT].flags & PF_DEAD)) multi_SendEndPlayerDeath();
                });
            const Object *target = ShipOf(TARGET_SLOT);
            r.floats[0] = target ? target->shields : 0;
            break;
        }
        case LEAVE: {
            if (role == TARGET) {
                multi_LeaveGame();
                r.ints[0] = !(NetPlayers[TARGET_SLOT].flags & NPF_CONNECTED);
                break;
            }
            r.ints[0] = Frames(15, [] {
                return !(NetPlayers[TARGET_SLOT].flags & NPF_CONNECTED) && ShipType(TARGET_SLOT) == OBJ_GHOST;
            });
            r.ints[1] = NetPlayers[TARGET_SLOT].flags;
            break;
        }
        case NEWCOMER_IN: {
            r.ints[0] = Frames(30, [] { return Plays(TARGET_SLOT); });
            r.ints[1] = LocalPlayer;
            break;
        }
        case LEVEL_END: {
            int before = Current_mission.cur_level;
            if (role == SERVER) {
                multi_EndLevel();
            } else if (!Frames(20,
                               [] { return SeqState == SEQ_LEVEL_DONE || SeqState == SEQ_LEVEL_RESTART; })) {
                break;
            }
            r.ints[0] = gameprocess::FollowLevelEnd(60);
            r.ints[1] = before;
            r.ints[2] = Current_mission.cur_level;
            auto all = [] { return Plays(0) && Plays(FLIER_SLOT) && Plays(TARGET_SLOT); };
            r.ints[3] = Frames(60, all);
            r.ints[4] = LocalPlayer;
            break;
        }
        default:
            break;
        }
        return r;
    }
};

class ThreePlayers : public gameprocess::NetProcessTest {
  protected:
    // A machine's process: hosts or joins, then does each phase the test sends until told to end.
    [[noreturn]] static void Run(Role role, int out, int in, uint16_t port) {
        nettest::Machine machine;
        gameprocess::ScriptedControls *controls = gameprocess::Script();
        Note ready{READY, {}, {}};
        if (role == SERVER) {
            uint16_t hosted = gameprocess::HostNetLevel(machine, "Three machines", 8);
            if (!hosted) _exit(10);
            // Nothing but the players fights: no matter centre builds robots, none thinks.
            matcen_DeleteTable();
            life_Reset();
            for (int i = 0; i <= ObjectHighest; i++)
                if (Objects[i].type == OBJ_ROBOT && Objects[i].ai) ai_SetEnabledTree(&Objects[i], false);
            ready.ints[0] = hosted;
        } else {
            if (!gameprocess::JoinNetLevel(machine, port, 90)) _exit(30);
            ready.ints[0] = LocalPlayer;
        }
        if (!gameprocess::Put(out, ready)) _exit(11);
        Player player{role, controls};
        for (;;) {
            Note phase;
            if (!gameprocess::Frames(180, [&] { return gameprocess::Peek(in, &phase); })) _exit(12);
            if (phase.kind == QUIT) _exit(0);
            if (!gameprocess::Put(out, player.Act(phase))) _exit(13);
            // The one who left is done.
            if (phase.kind == LEAVE && role == TARGET) _exit(0);
        }
    }
};

TEST_F(ThreePlayers, AServerAndTwoClientsPlayTheNetworkLevel) {
    Processes p;
    int server = p.Start([](int out, int in) { Run(SERVER, out, in, 0); });
    Note n;
    ASSERT_TRUE(p.Receive(server, &n, 90) && n.kind == READY) << "the server hosts the level:" << p.Codes();
    uint16_t port = static_cast<uint16_t>(n.ints[0]);
    int players[4] = {server, -1, -1, -1};
    for (Role role : {FLIER, TARGET}) {
        players[role] = p.Start([role, port](int out, int in) { Run(role, out, in, port); });
        ASSERT_TRUE(p.Receive(players[role], &n, 120) && n.kind == READY)
            << RoleNames[role] << " joins:" << p.Codes();
        EXPECT_EQ(n.ints[0], role == FLIER ? FLIER_SLOT : TARGET_SLOT);
    }

    // Every live machine takes the phase at once; the reports in role order.
    std::vector<Role> live{SERVER, FLIER, TARGET};
    Note report[4];
    int primaryKind[4] = {-1, -1, -1, -1};
    auto run = [&](Phase phase, double seconds) {
        for (Role role : live)
            if (!p.Send(players[role], Note{phase, {}, {}})) return false;
        for (Role role : live)
            if (!p.Receive(players[role], &report[role], seconds) || report[role].kind != phase) {
                ADD_FAILURE() << RoleNames[role] << " did not report phase " << phase << ":" << p.Codes();
                return false;
            }
        return true;
    };
    const struct {
        Phase phase;
        const char *what;
        double seconds;
        std::function<void()> check;
    } phases[] = {
        {JOINED, "everyone joins", 30,
         [&] {
             for (Role role : live)
                 for (int s = 0; s < 3; s++)
                     EXPECT_TRUE(report[role].ints[s]) << RoleNames[role] << " sees slot " << s << " play";
         }},
        {CHAT, "chat lines reach the players they are for", 20,
         [&] {
             const struct {
                 Role role;
                 bool all, team, one;
             } expected[] = {
                 {SERVER, true, true, false}, {FLIER, true, true, false}, {TARGET, true, false, true}};
             for (const auto &e : expected) {
                 EXPECT_EQ(report[e.role].ints[0], e.all) << RoleNames[e.role] << ": the line for everybody";
                 EXPECT_EQ(report[e.role].ints[1], e.team) << RoleNames[e.role] << ": the team's line";
                 EXPECT_EQ(report[e.role].ints[2], e.one) << RoleNames[e.role] << ": the private line";
             }
         }},
        {TYPING, "the typing mark shows while the flier types", 20,
         [&] {
             for (Role role : live) {
                 EXPECT_TRUE(report[role].ints[0]) << RoleNames[role] << " shows the mark";
                 EXPECT_TRUE(report[role].ints[1]) << RoleNames[role] << " takes it away";
             }
         }},
        {OBSERVER, "the target goes observer and back", 25,
         [&] {
             for (Role role : live) {
                 EXPECT_TRUE(report[role].ints[0]) << RoleNames[role] << " sees the observer";
                 EXPECT_TRUE(report[role].ints[1]) << RoleNames[role] << " sees the ship again";
             }
         }},
        {SHIP, "the flier changes ship", 15,
         [&] {
             EXPECT_TRUE(report[SERVER].ints[0])
                 << "the server has the flier in ship " << report[SERVER].ints[1];
             EXPECT_TRUE(report[FLIER].ints[0])
                 << "the flier flies ship " << report[FLIER].ints[1] << ", not " << report[FLIER].ints[2];
         }},
        {FLY, "the flier flies and stops where everyone shows it", 20,
         [&] {
             for (Role role : live) {
                 EXPECT_GT(report[role].floats[0], 5.0f) << RoleNames[role] << " sees the flier move";
                 float dx = report[role].floats[1] - report[FLIER].floats[1],
                       dy = report[role].floats[2] - report[FLIER].floats[2],
                       dz = report[role].floats[3] - report[FLIER].floats[3];
                 EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f)
                     << RoleNames[role] << " shows it where it stopped";
             }
         }},
        {FIRE, "the flier's shots and their damage show on the others, until the target dies", 30,
         [&] {
             for (Role role : live) {
                 EXPECT_GE(report[role].ints[0], 1) << RoleNames[role] << " sees the shots";
                 EXPECT_LT(report[role].floats[1], report[role].floats[0])
                     << RoleNames[role] << " sees the target hurt";
                 EXPECT_TRUE(report[role].ints[3]) << RoleNames[role] << " sees the target die";
             }
         }},
        {RESPAWN, "the target comes back and is seen again", 30,
         [&] {
             for (Role role : live) {
                 EXPECT_TRUE(report[role].ints[0]) << RoleNames[role] << " has it dead first";
                 EXPECT_TRUE(report[role].ints[1]) << RoleNames[role] << " sees it back";
                 EXPECT_EQ(report[role].floats[0], 100.0f) << RoleNames[role] << ": with its shields";
             }
         }},
        {SECONDARY, "the flier's secondary shows on the others", 30,
         [&] {
             for (Role role : live) {
                 EXPECT_GE(report[role].ints[0], 1) << RoleNames[role] << " sees the shot";
                 EXPECT_NE(report[role].ints[2], primaryKind[role]) << RoleNames[role] << ": another weapon";
             }
         }},
    };
    for (const auto &phase : phases) {
        SCOPED_TRACE(phase.what);
        if (!run(phase.phase, phase.seconds)) return;
        phase.check();
        if (phase.phase == FIRE)
            for (Role role : live)
                primaryKind[role] = report[role].ints[2];
    }

    // The target leaves: the others see it removed and its slot free; the newcomer takes the slot.
    {
        SCOPED_TRACE("one leaves and a newcomer takes its place");
        ASSERT_TRUE(run(LEAVE, 30));
        EXPECT_TRUE(report[TARGET].ints[0]) << "the target left";
        for (Role role : {SERVER, FLIER})
            EXPECT_TRUE(report[role].ints[0])
                << RoleNames[role] << " sees it removed, flags " << report[role].ints[1];
        EXPECT_EQ(p.Ended(players[TARGET], 30), 0);
        live = {SERVER, FLIER};
        players[NEWCOMER] = p.Start([port](int out, int in) { Run(NEWCOMER, out, in, port); });
        ASSERT_TRUE(p.Receive(players[NEWCOMER], &n, 120) && n.kind == READY)
            << "the newcomer joins:" << p.Codes();
        EXPECT_EQ(n.ints[0], TARGET_SLOT) << "the free slot";
        live = {SERVER, FLIER, NEWCOMER};
        ASSERT_TRUE(run(NEWCOMER_IN, 40));
        for (Role role : live)
            EXPECT_TRUE(report[role].ints[0]) << RoleNames[role] << " sees the newcomer play";
    }
    {
        SCOPED_TRACE("the server ends the level");
        ASSERT_TRUE(run(LEVEL_END, 150));
        for (Role role : live) {
            EXPECT_TRUE(report[role].ints[0]) << RoleNames[role] << " plays the next level";
            EXPECT_TRUE(report[role].ints[3]) << RoleNames[role] << " sees everyone back";
        }
        EXPECT_EQ(report[FLIER].ints[4], FLIER_SLOT);
        EXPECT_EQ(report[NEWCOMER].ints[4], TARGET_SLOT);
    }
    for (Role role : live)
        p.Send(players[role], Note{QUIT, {}, {}});
    for (Role role : live)
        EXPECT_EQ(p.Ended(players[role], 30), 0) << RoleNames[role];
}

} // namespace
