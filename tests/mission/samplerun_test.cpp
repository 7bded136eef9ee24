// The sample mission flown to its end as a player flies it: a pilot that sees where its ship is and
// presses the game's own keys (thrust, turns, the trigger) through the keyboard layer, frame by frame,
// while the game sequencer runs the mission from its first level to the menu.
#include <SDL.h>
#include <gtest/gtest-spi.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audio/sndlib/lowlevel.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "content/demos.h"
#include "core/app/appshell.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/errors/error.h"
#include "game/gameframe.h"
#include "core/localization.h"
#include "core/trace.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "mission/levelgoal.h"
#include "dialogstage.h"
#include "frontend/telcom/automap.h"
#include "frontend/telcom/shipselect.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomgoals.h"
#include "objects/ship.h"
#include "platform/audiodevice.h"
#include "samplemission.h"
#include "world/door.h"
#include "world/doorway.h"

namespace fs = std::filesystem;

namespace {

// Where the pilot flies, leg by leg; a leg ends within its radius of the point.
struct Leg {
    int level;
    Vector3 to;
    float radius;
    bool key; // ends once the player holds the vault key
};

// The mine: down the corridor and through the first door (bumped open), across the reactor hall into the
// store, over the key, through the vault door (bumped open with the key) to the vault's far wall. Then
// the outpost: up the slope from the valley, over the ridge and down to the radio mast on the flat ground.
const Leg Route[] = {
    {1, {60, 20, 40}, 12, false},      {1, {150, 20, 40}, 8, false},      {1, {185, 20, 40}, 8, false},
    {1, {220, 14, 62}, 10, false},     {1, {222, 10, 96}, 8, false},      {1, {221, 8, 110}, 3, true},
    {1, {220, 10, 142}, 6, false},     {1, {220, 12, 170}, 1, false},     {2, {1930, 130, 1400}, 25, false},
    {2, {1930, 190, 1800}, 25, false}, {2, {1930, 175, 1960}, 20, false}, {2, {1930, 72, 2090}, 1, false},
};

class Pilot {
  public:
    void Reset() {
        leg = 0;
        turns = 0;
        best = 1e9f;
        fights = false;
        for (bool &k : held)
            k = false;
    }
    // Looks at the ship and sets the keys for the next frame.
    void Fly() {
        // A held key repeats, as a keyboard's does: a press that a suspended control let pass is taken
        // up again.
        if (++turns % 10 == 0)
            for (int k = 0; k < SDL_NUM_SCANCODES; k++)
                if (held[k]) Push(static_cast<SDL_Scancode>(k), true, true);
        Object *ship = PlayerObject;
        // Shot down, it flies again as a player does: the space bar once the wreck has settled.
        if (Players[0].flags & PF_DEAD) {
            // From the level's start again.
            leg = 0;
            best = 1e9f;
            ReleaseAll();
            if (turns % 50 == 0) Tap(SDL_SCANCODE_SPACE);
            return;
        }
        if (!ship || Current_mission.cur_level < 1 || CinematicRunning) {
            ReleaseAll();
            return;
        }
        while (leg < std::size(Route) && Route[leg].level < Current_mission.cur_level)
            leg++;
        if (leg >= std::size(Route) || Route[leg].level != Current_mission.cur_level) {
            ReleaseAll();
            return;
        }
        // A pilot who fights turns on each sentry it meets in its room and shoots until it is down, still
        // where it met it; on the way again it starts the leg afresh.
        if (fights) {
            if (const Object *foe = Foe(ship)) {
                best = 1e9f;
                Vector3 d{foe->pos.x - ship->pos.x, foe->pos.y - ship->pos.y, foe->pos.z - ship->pos.z};
                Steer(ship, d);
                Set(SDL_SCANCODE_A, false);
                Set(SDL_SCANCODE_LCTRL, InSights(ship));
                return;
            }
        }
        const Leg &l = Route[leg];
        Vector3 d{l.to.x - ship->pos.x, l.to.y - ship->pos.y, l.to.z - ship->pos.z};
        float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        bool reached = dist < l.radius || (l.key && (Players[0].keys & 0x1));
        if (reached && leg + 1 < std::size(Route) && Route[leg + 1].level == l.level) {
            leg++;
            best = 1e9f;
            Fly();
            return;
        }
        // Thrown back (by a blast, a robot, a door), it flies the way back to where it was.
        best = std::min(best, dist);
        if (dist > best + 30 && leg > 0 && Route[leg - 1].level == l.level) {
            leg--;
            best = 1e9f;
            Fly();
            return;
        }

        float yaw = 0, pitch = 0;
        Steer(ship, d, &yaw, &pitch);
        float speed = std::sqrt(Dot(ship->phys.velocity));
        bool aimed = std::fabs(yaw) < 35 && std::fabs(pitch) < 35;
        // Let go where the drag stops the ship at the point; push on at a wall or a door to meet it.
        // Let go where the drag stops the ship at the point when the way turns sharply there; fly on
        // through it otherwise; push on at a wall or a door to meet it.
        bool last = leg + 1 == std::size(Route) || Route[leg + 1].level != l.level;
        bool sharp = !last && TurnAt(leg) > 40;
        bool thrust = aimed && (dist > speed * 0.45f + l.radius || !sharp || l.radius <= 1);
        Set(SDL_SCANCODE_A, thrust);
        // It shoots at a sentry that crosses its nose.
        Set(SDL_SCANCODE_LCTRL, InSights(ship));
    }
    // Turns the ship's nose towards d (from the ship); the angles to it, in degrees.
    void Steer(const Object *ship, const Vector3 &d, float *yawOut = nullptr, float *pitchOut = nullptr) {
        const Matrix3 &o = ship->orient;
        float x = d.x * o.r.x + d.y * o.r.y + d.z * o.r.z;
        float y = d.x * o.u.x + d.y * o.u.y + d.z * o.u.z;
        float z = d.x * o.f.x + d.y * o.f.y + d.z * o.f.z;
        constexpr float Degrees = 57.29578f;
        float yaw = std::atan2(x, z) * Degrees, pitch = std::atan2(y, std::hypot(x, z)) * Degrees;
        // The turn still to come from the turn under way, in degrees: its rate over the ship's time
        // constant of turning.
        constexpr float ToDegrees = 360.0f / 65536.0f, Settle = 0.15f;
        float yawAhead = yaw - ship->phys.angular_velocity.y * ToDegrees * Settle;
        float pitchAhead = pitch + ship->phys.angular_velocity.x * ToDegrees * Settle;
        Set(SDL_SCANCODE_RIGHT, yawAhead > 2);
        Set(SDL_SCANCODE_LEFT, yawAhead < -2);
        Set(SDL_SCANCODE_UP, pitchAhead < -2);
        Set(SDL_SCANCODE_DOWN, pitchAhead > 2);
        if (yawOut) *yawOut = yaw;
        if (pitchOut) *pitchOut = pitch;
    }
    // The nearest live sentry in the ship's room within 80 units.
    static const Object *Foe(const Object *ship) {
        const Object *foe = nullptr;
        float nearest = 80;
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            if (o.type != OBJ_ROBOT || (o.flags & (OF_DEAD | OF_DYING)) || o.room != ship->room ||
                std::string(Object_info[o.id].name) != "Sentry")
                continue;
            Vector3 d{o.pos.x - ship->pos.x, o.pos.y - ship->pos.y, o.pos.z - ship->pos.z};
            if (float dist = std::sqrt(Dot(d)); dist < nearest) nearest = dist, foe = &o;
        }
        return foe;
    }
    // The turn in degrees between the leg and the next.
    static float TurnAt(size_t i) {
        const Vector3 &a = i ? Route[i - 1].to : Route[i].to, &b = Route[i].to, &c = Route[i + 1].to;
        Vector3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - b.x, c.y - b.y, c.z - b.z};
        float n = std::sqrt(Dot(u) * Dot(v));
        if (n <= 0) return 0;
        float cosine = (u.x * v.x + u.y * v.y + u.z * v.z) / n;
        return std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 57.29578f;
    }
    // A live sentry in the ship's room within 60 units and 6 degrees of its nose.
    static bool InSights(const Object *ship) {
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            if (o.type != OBJ_ROBOT || (o.flags & (OF_DEAD | OF_DYING)) ||
                std::string(Object_info[o.id].name) != "Sentry" || o.room != ship->room)
                continue;
            Vector3 d{o.pos.x - ship->pos.x, o.pos.y - ship->pos.y, o.pos.z - ship->pos.z};
            float dist = std::sqrt(Dot(d));
            const Vector3 &f = ship->orient.f;
            if (dist > 0 && dist < 60 && (d.x * f.x + d.y * f.y + d.z * f.z) / dist > 0.9945f) return true;
        }
        return false;
    }

    void ReleaseAll() {
        for (SDL_Scancode k : {SDL_SCANCODE_A, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP,
                               SDL_SCANCODE_DOWN, SDL_SCANCODE_LCTRL})
            Set(k, false);
    }
    static void Tap(SDL_Scancode key) {
        Push(key, true);
        Push(key, false);
    }
    static void Hold(SDL_Scancode key, bool down) { Push(key, down); }
    size_t leg = 0;
    bool fights = false;

  private:
    static float Dot(const Vector3 &v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
    void Set(SDL_Scancode key, bool down) {
        if (held[key] == down) return;
        held[key] = down;
        Push(key, down);
    }
    static void Push(SDL_Scancode key, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = key;
        SDL_PushEvent(&e);
    }
    bool held[SDL_NUM_SCANCODES] = {};
    int turns = 0;
    float best = 1e9f;
};

// What a run saw.
struct Seen {
    std::vector<int> levels;      // levels started, in order
    float doorOpened[2] = {0, 0}; // the widest each door of the mine stood
    bool key = false;             // the player held the vault key
    bool goalDone[3] = {};        // each level's goal completed
    Vector3 lastPos[3] = {};      // the ship where each level ended
    float shields = 0;            // the ship's shields at the end
    int frames = 0;
    int levelFrames[3] = {};
    int deaths = 0;
    int levelDeaths[3] = {};
    bool dead = false;
    int playFrames = 0;
    std::set<int> robotShots;   // the handles of shots robots fired in level 1
    float lowestShields = 1e9f; // the ship's lowest shields in level 1
    std::set<int> sentriesDown; // the handles of robots destroyed in level 1
};

// A clock that the frames move: each frame is 20 ms of the game's time, whatever the frame reads of it
// (each reading moves it a microsecond, so that waits for time still end).
int64_t NowUs = 0;
constexpr int64_t FrameUs = 20000;
const TimerSource FrameClock = {
    [](int64_t *perSecond) {
        *perSecond = 1000000;
        return true;
    },
    [] { return ++NowUs; },
    [] { return static_cast<uint32_t>(++NowUs / 1000); },
    [] { return uint32_t(1); },
    [](uint32_t ms) { NowUs += int64_t(ms) * 1000; },
};

// The TelCom as a player works it: the briefing paged with the space bar, the automap key once the
// first rooms are flown, the main menu's goals after it, and at the ship selection the ship kept
// before level 1 and the next one taken before level 2.
struct TelcomVisits {
    bool on = false;
    bool automapAsked = false, goalsAsked = false, escHeld = false;
    int screen = 0, frames = 0;
    std::set<int> flown;           // rooms the ship was in during level 1 up to the automap
    std::set<int> listed, visited; // what the automap listed, and the visited table then
    int goalsListed = -1;          // entries on the goals page
    uint32_t exitFlags = 0;        // the exit goal's state flags seen there
    std::vector<int> offered;      // ships offered at each ship selection
    int levelTwoShip = -1;
};

class SampleRun : public SampleMissionTest {
  protected:
    static inline Pilot pilot;
    static inline Seen seen;
    static inline bool recordDemos = false;
    // Set, the pilot keeps its hands off and the stage hook calls this with each frame's number instead.
    static inline void (*onFrame)(int frame) = nullptr;
    static inline void (*const RealSleep)(int) = game_SleepMs;
    static inline int demosStarted = 0;
    static inline std::string boxName;
    DialogStage Stage;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SampleMissionTest::SetUp();
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "demo");
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (dir / "tmp").c_str());
        err_SetFatalHook([](const char *message) { throw std::runtime_error(message); });
        game_SleepMs = [](int ms) { NowUs += int64_t(ms) * 1000; };
        timer_Reset();
        NowUs = 1000000;
        timer_SetSource(&FrameClock);
        delete GameApp;
        GameApp = new GameAppShell("test", 0, nullptr);
        GameApp->Active = true;
        InputStartInfo info;
        info.app = GameApp;
        info.win32Joysticks = false;
        ASSERT_TRUE(ddio_StartInput(info));
        ddio_FlushKeys();
        CurrentPilot = PilotProfile{};
        CurrentPilot.ChooseShip("Zivo-VU");
        controls_Create();
        pilot.Reset();
        seen = Seen{};
        demosStarted = 0;
        // The demo key's box is named "pilot<n>" for the n-th demo. The field takes the keys the pilot
        // still holds, so the name is set again each frame the box is up, and counted once a box.
        ASSERT_TRUE(Stage.Start(dir.string()));
        boxName.clear();
        DialogStage::Respond = [](newuiNoticeWindow *notice) {
            UIEdit *field = DialogStage::TextField(notice);
            if (!field) return 0;
            if (boxName.empty()) boxName = "pilot" + std::to_string(demosStarted++);
            field->AssignText(boxName.c_str());
            return int(KEY_ENTER);
        };
        trace_Sink = [](const char *stage) { OnStage(stage); };
        // The game seeds its random numbers from the clock of the day: a flight is repeatable only with
        // a seed of its own.
        rnd_Seed(FlightSeed());
    }
    static int FlightSeed() {
        const char *s = getenv("H3_FLIGHT_SEED");
        return s ? atoi(s) : 1;
    }
    void TearDown() override {
        trace_Sink = nullptr;
        onFrame = nullptr;
        Stage.Stop();
        if (DemoState != DEMO_NONE) demo_Stop(false);
        controls_Destroy();
        ddio_StopInput();
        delete GameApp;
        GameApp = nullptr;
        game_SleepMs = RealSleep;
        err_SetFatalHook(nullptr);
        TempDirectory[0] = 0;
        SampleMissionTest::TearDown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static inline TelcomVisits tc;

    static void OnTelcomFrame() {
        if (TelcomPageShown < 0 || TelcomPageShown == TELCOM_POWER_PAGE) return;
        if (Telcom.current_screen != tc.screen) tc.screen = Telcom.current_screen, tc.frames = 0;
        int f = ++tc.frames;
        // A screen that does not go on fails, not hangs.
        if (f > 2000) {
            ADD_FAILURE() << "stuck on TelCom screen " << tc.screen;
            TelcomQuitRequested = true;
            Telcom.running = 0;
            return;
        }
        switch (tc.screen) {
        case TCSCREEN_BRIEFING:
            if (f % 15 == 0) Pilot::Tap(SDL_SCANCODE_SPACE);
            break;
        case TCSCREEN_SHIPSELECT:
            if (f == 5) tc.offered.push_back(ShipSelectCount);
            if (f == 5 && Current_mission.cur_level == 2) Pilot::Tap(SDL_SCANCODE_RIGHT);
            if (f == 12) Pilot::Tap(SDL_SCANCODE_RETURN);
            break;
        case TCSCREEN_AUTOMAP:
            if (f == 5) {
                tc.listed = std::set<int>(AutomapListed, AutomapListed + AutomapListedCount);
                for (int r = 0; r < AUTOMAP_ROOMS; r++)
                    if (AutomapRooms[r] == AUTOMAP_VISITED) tc.visited.insert(r);
                Pilot::Hold(SDL_SCANCODE_ESCAPE, true);
                tc.escHeld = true;
            }
            break;
        case TCSCREEN_MENU:
            // Down twice to the goals, then Enter.
            if (f == 5 || f == 10) Pilot::Tap(SDL_SCANCODE_DOWN);
            if (f == 15) Pilot::Tap(SDL_SCANCODE_RETURN);
            break;
        case TCSCREEN_GOALS:
            if (f == 5) {
                tc.goalsListed = GoalEntryCount;
                if (LevelGoals.EntryCount() > 0) tc.exitFlags = LevelGoals.Goal(0)->StateFlags(1, 0);
                Pilot::Hold(SDL_SCANCODE_ESCAPE, true);
                tc.escHeld = true;
            }
            break;
        default:
            break;
        }
    }

    static void OnStage(const std::string &stage) {
        int level = Current_mission.cur_level;
        if (tc.on && stage == "telcom_Enter") tc.screen = tc.frames = 0;
        if (tc.on && stage == "game_BeginFrame") OnTelcomFrame();
        if (tc.on && stage == "game_RenderFrame" && PlayerObject) {
            if (tc.escHeld) Pilot::Hold(SDL_SCANCODE_ESCAPE, false), tc.escHeld = false;
            if (level == 1 && !tc.automapAsked && PlayerObject->room >= 0)
                tc.flown.insert(PlayerObject->room);
            if (level == 1 && !tc.automapAsked && pilot.leg >= 2) {
                tc.automapAsked = true;
                Pilot::Tap(SDL_SCANCODE_TAB);
            } else if (level == 1 && tc.automapAsked && !tc.goalsAsked && !tc.listed.empty()) {
                tc.goalsAsked = true;
                Pilot::Hold(SDL_SCANCODE_LSHIFT, true);
                Pilot::Tap(SDL_SCANCODE_TAB);
                Pilot::Hold(SDL_SCANCODE_LSHIFT, false);
            }
            if (level == 2 && tc.levelTwoShip < 0) tc.levelTwoShip = Players[0].ship;
        }
        // The level's results: read, and on with Enter.
        if (stage == "results_WaitForPlayer") Pilot::Tap(SDL_SCANCODE_RETURN);
        if (stage == "newui_AskText") boxName.clear();
        if (stage == "gameseq_StartLevel" && level >= 1 && level <= 2) {
            seen.levels.push_back(level);
            // A recorded run presses the demo key as its level begins.
            if (recordDemos && DemoState == DEMO_NONE) Pilot::Tap(SDL_SCANCODE_F5);
        }
        if (stage != "game_RenderFrame" || level < 1 || level > 2 || !PlayerObject) return;
        if (++seen.frames > 20000) {
            ADD_FAILURE() << "the pilot is lost at leg " << pilot.leg;
            app_SetMode(APPMODE_MAIN_MENU);
            return;
        }
        seen.levelFrames[level]++;
        bool dead = Players[0].flags & PF_DEAD;
        if (dead && !seen.dead) seen.deaths++, seen.levelDeaths[level]++;
        seen.dead = dead;
        if (level == 1) {
            for (int i = 0; i <= ObjectHighest; i++) {
                const Object &o = Objects[i];
                if (o.type != OBJ_WEAPON) continue;
                const Object *parent = object_FromHandle(o.parent_handle);
                if (parent && parent->type == OBJ_ROBOT) seen.robotShots.insert(o.handle);
            }
            for (int i = 0; i <= ObjectHighest; i++)
                if (Objects[i].type == OBJ_ROBOT && (Objects[i].flags & (OF_DEAD | OF_DYING)))
                    seen.sentriesDown.insert(Objects[i].handle);
            if (!dead) seen.lowestShields = std::min(seen.lowestShields, PlayerObject->shields);
        }
        if (getenv("H3_PILOT_TRACE") && seen.frames % 100 == 0)
            std::printf("f%d l%d leg %zu pos %.1f %.1f %.1f sh %.0f\n", seen.frames, level, pilot.leg,
                        PlayerObject->pos.x, PlayerObject->pos.y, PlayerObject->pos.z, PlayerObject->shields);
        if (level == 1)
            for (int r : {2, 5})
                if (Rooms[r].doorway)
                    seen.doorOpened[r == 5] = std::max(seen.doorOpened[r == 5], Rooms[r].doorway->position);
        seen.key = seen.key || (Players[0].keys & 0x1);
        for (int g = 0; g < LevelGoals.EntryCount(); g++)
            if (LevelGoals.Goal(g)->StateFlags(1, 0) & 0x08) seen.goalDone[level] = true;
        NowUs += FrameUs;
        seen.lastPos[level] = PlayerObject->pos;
        seen.shields = PlayerObject->shields;
        if (onFrame) {
            // Frames of play: not those drawn behind a box.
            if (GameRequest == GAMEREQ_NONE) onFrame(++seen.playFrames);
        } else if (DemoState != DEMO_PLAYBACK) {
            pilot.Fly();
        }
    }

    // A whole game leaves more behind than any fixture puts back: each one runs in a process of its own,
    // which ends with the verdict of the checks made in it. The checks' failures are written to the error
    // stream, the one part of a child's output its parent shows.
    template <class Body> static void InOwnProcess(Body body) {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            body();
        }
        bool failed = false;
        for (int i = 0; i < results.size(); i++) {
            const ::testing::TestPartResult &r = results.GetTestPartResult(i);
            if (!r.failed()) continue;
            failed = true;
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                         r.message());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(failed ? 1 : 0);
    }

    void Fly() {
        ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
        app_SetMode(APPMODE_NEW_GAME);
        SeqState = SEQ_NEW_GAME;
        gameseq_Run();
    }
};

// A first-time player on Trainee, who stops to fight each sentry met on the way: the mine as its briefing
// tells it, its sentries fighting back, flown through without being shot down, the level ended with
// shields to spare.
TEST_F(SampleRun, ATraineeFliesTheMineWithoutBeingShotDown) {
    EXPECT_EXIT(InOwnProcess([&] {
                    CurrentPilot.ChangeDifficulty(0);
                    pilot.fights = true;
                    Fly();
                    EXPECT_EQ(seen.levels, (std::vector<int>{1, 2})) << "left at leg " << pilot.leg;
                    EXPECT_TRUE(seen.goalDone[1]);
                    EXPECT_GE(seen.robotShots.size(), 3u) << "the sentries fight back";
                    EXPECT_EQ(seen.levelDeaths[1], 0) << "never shot down";
                    EXPECT_GT(seen.lowestShields, 10.0f) << "shields to spare all the way";
                    EXPECT_GE(seen.sentriesDown.size(), 2u) << "the pilot fought its way through";
                    std::printf("Trainee: %zu robot shots, %zu sentries down, lowest shields %.0f\n",
                                seen.robotShots.size(), seen.sentriesDown.size(), seen.lowestShields);
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SampleRun, APilotAtTheKeysFliesTheMissionToItsEnd) {
    EXPECT_EXIT(InOwnProcess([&] {
                    Fly();
                    EXPECT_EQ(seen.levels, (std::vector<int>{1, 2})) << "left at leg " << pilot.leg;
                    EXPECT_GE(seen.doorOpened[0], 0.99f) << "the first door opened to the bump";
                    EXPECT_TRUE(seen.key) << "the vault key picked up";
                    EXPECT_GE(seen.doorOpened[1], 0.99f) << "the vault door opened to the key";
                    EXPECT_TRUE(seen.goalDone[1]);
                    EXPECT_TRUE(seen.goalDone[2]);
                    EXPECT_GT(seen.shields, 0);
                    if (seen.deaths)
                        std::printf("The pilot was shot down %d times on the way.\n", seen.deaths);
                    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU) << "the mission's end returns to the menu";
                }),
                ::testing::ExitedWithCode(0), "");
}

// The TelCom on the way: the automap lists the rooms the ship flew through, the goals page lists the
// level's exit goal still open, and the ship chosen after level 1 is the one level 2 is flown in.
TEST_F(SampleRun, TheTelComMapsTheRoomsFlownListsTheGoalsAndGivesTheChosenShip) {
    EXPECT_EXIT(InOwnProcess([&] {
                    telcom_Startup();
                    ASSERT_TRUE(TelcomAvailable);
                    // As the main menu's new game does: the ships allowed by default.
                    player_SetupTable();
                    player_ResetShipMask(-1, true);
                    tc = TelcomVisits{};
                    tc.on = true;
                    Fly();
                    tc.on = false;
                    EXPECT_EQ(seen.levels, (std::vector<int>{1, 2}));
                    ASSERT_TRUE(tc.automapAsked);
                    EXPECT_FALSE(tc.flown.empty());
                    EXPECT_EQ(tc.listed, tc.flown) << "the automap lists the rooms flown through";
                    EXPECT_EQ(tc.visited, tc.flown);
                    EXPECT_GT(tc.goalsListed, 0);
                    EXPECT_TRUE(tc.exitFlags & LGF_ENABLED);
                    EXPECT_FALSE(tc.exitFlags & LGF_COMPLETED) << "the exit goal open while flying";
                    EXPECT_TRUE(seen.goalDone[1]) << "and completed at the level's end";
                    EXPECT_EQ(tc.offered, (std::vector<int>{2, 2})) << "two ships before each level";
                    ASSERT_GE(tc.levelTwoShip, 0);
                    EXPECT_STREQ(Ships[tc.levelTwoShip].name, "Darerev");
                }),
                ::testing::ExitedWithCode(0), "");
}

// The same flight recorded as the player records it (the demo key at each level's start), then played
// back: the ship goes where it went, the doors open as they opened, and the playback ends where the
// flight did.
TEST_F(SampleRun, TheFlightRecordedAsADemoPlaysBackToTheSameEnd) {
    EXPECT_EXIT(InOwnProcess([&] {
                    recordDemos = true;
                    Fly();
                    recordDemos = false;
                    ASSERT_EQ(seen.levels, (std::vector<int>{1, 2}));
                    ASSERT_EQ(demosStarted, 2) << "one demo for each level";
                    const Seen flown = seen;
                    for (int level = 1; level <= 2; level++) {
                        SCOPED_TRACE(level);
                        fs::path demo = dir / "demo" / ("pilot" + std::to_string(level - 1) + ".dem");
                        ASSERT_TRUE(fs::exists(demo));
                        seen = Seen{};
                        // The pilot's hands off the keys: during playback they are the demo's own keys.
                        pilot.ReleaseAll();
                        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
                        ddio_FlushKeys();
                        std::snprintf(DemoFileName, sizeof DemoFileName, "%s", demo.c_str());
                        app_SetMode(APPMODE_PLAY_DEMO);
                        SeqState = SEQ_PLAY_DEMO;
                        gameseq_Run();
                        EXPECT_EQ(seen.levels, (std::vector<int>{level}));
                        EXPECT_GT(seen.levelFrames[level], flown.levelFrames[level] / 2)
                            << "the whole flight is played";
                        Vector3 a = flown.lastPos[level], b = seen.lastPos[level];
                        EXPECT_NEAR(a.x, b.x, 1.0f);
                        EXPECT_NEAR(a.y, b.y, 1.0f);
                        EXPECT_NEAR(a.z, b.z, 1.0f);
                        if (level == 1) {
                            EXPECT_GE(seen.doorOpened[0], 0.99f);
                            EXPECT_GE(seen.doorOpened[1], 0.99f);
                        }
                        EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
                    }
                }),
                ::testing::ExitedWithCode(0), "");
}

// In a running level, with the game's own boxes live as they are at a person's window: the Pause key
// stops the game until it is pressed again, NumLock does not pause, and F1 shows the keys' help.
TEST_F(SampleRun, PauseStopsTheGameUntilPressedAgainAndF1ShowsTheHelp) {
    EXPECT_EXIT(InOwnProcess([&] {
                    static int turns;
                    static bool pausedInBox;
                    static float clockInBox[2];
                    static Vector3 posInBox[2];
                    static std::string helpTitle;
                    static float clockAtResume;
                    turns = 0;
                    pausedInBox = false;
                    helpTitle.clear();
                    onFrame = [](int frame) {
                        if (frame == 2) Pilot::Hold(SDL_SCANCODE_A, true); // thrusting throughout
                        if (frame == 30) Pilot::Tap(SDL_SCANCODE_NUMLOCKCLEAR);
                        if (frame == 33) {
                            EXPECT_EQ(GameRequest, GAMEREQ_NONE) << "NumLock is not the Pause key";
                            EXPECT_EQ(turns, 0);
                            // The pause box: the game stands still under it, thrust held and all.
                            DialogStage::WhenTop<newuiFramedWindow>([](newuiFramedWindow *) {
                                turns++;
                                pausedInBox = GamePaused;
                                clockInBox[0] = GameClock;
                                posInBox[0] = PlayerObject->pos;
                            });
                            for (int i = 0; i < 18; i++)
                                DialogStage::WhenTop<newuiFramedWindow>([](newuiFramedWindow *) { turns++; });
                            DialogStage::WhenTop<newuiFramedWindow>([](newuiFramedWindow *) {
                                turns++;
                                clockInBox[1] = GameClock;
                                posInBox[1] = PlayerObject->pos;
                                Pilot::Tap(SDL_SCANCODE_PAUSE);
                            });
                            Pilot::Tap(SDL_SCANCODE_PAUSE);
                        }
                        if (frame == 40) {
                            EXPECT_EQ(turns, 20) << "the box closed at the second press";
                            EXPECT_FALSE(GamePaused);
                            clockAtResume = GameClock;
                        }
                        if (frame == 60) {
                            EXPECT_GT(GameClock, clockAtResume) << "the game goes on";
                            turns = 0;
                            DialogStage::WhenTop<newuiFramedWindow>([](newuiFramedWindow *w) {
                                turns++;
                                helpTitle = w->Title();
                            });
                            for (int i = 0; i < 3; i++)
                                DialogStage::WhenTop<newuiFramedWindow>([](newuiFramedWindow *) { turns++; });
                            DialogStage::WhenTop<newuiFramedWindow>([](newuiFramedWindow *) {
                                turns++;
                                Pilot::Tap(SDL_SCANCODE_F1);
                            });
                            Pilot::Tap(SDL_SCANCODE_F1);
                        }
                        if (frame == 70) {
                            EXPECT_EQ(turns, 5) << "F1 closed the help again";
                            app_SetMode(APPMODE_MAIN_MENU);
                        }
                    };
                    Fly();
                    EXPECT_TRUE(pausedInBox);
                    EXPECT_EQ(clockInBox[0], clockInBox[1]) << "the game time stood still";
                    EXPECT_EQ(posInBox[0].x, posInBox[1].x) << "and so did the ship";
                    EXPECT_EQ(helpTitle, loc_StringById(98));
                }),
                ::testing::ExitedWithCode(0), "");
}

// The sample demo as the content tool records it, played with the software mixer on the fake sound
// device: what its frames start is heard from where it is. Each frame, once the front end has placed
// its sounds, every 3D sound in the listener's room plays at its volume lowered by its distance alone
// and muffled only from behind; one from another room is never louder than that, and one behind a
// closed door plays at a fifth at most.
TEST_F(SampleRun, TheSampleDemoIsHeardFromWhereItsSoundsAre) {
    EXPECT_EXIT(
        InOwnProcess([&] {
            // Recording the demo runs a level of its own: a child does it, on a data set of its own.
            const fs::path set = dir / "set";
            pid_t child = fork();
            if (child == 0) {
                std::string error;
                bool ok = h3content::content_Build(set.string(), &error) &&
                          h3content::content_RecordSampleDemo(set.string(), &error);
                if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
                std::fflush(stderr);
                std::_Exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the demo is recorded";
            fs::copy_file(set / "demo" / "gg.dem", dir / "demo" / "gg.dem");
            // The demo's mission, the campaign, with its voices (found, so no disc is asked for).
            for (const char *file : {"h3.mn3", "h3voice1.hog"})
                fs::copy_file(set / "missions" / file, dir / "missions" / file);

            audiodev_UseFake(true);
            ASSERT_TRUE(GameSound.StartUp(nullptr, MIXER_SOFTWARE, 1, 0));
            static struct {
                std::set<int> sounds;
                int frames = 0, sameRoom = 0, otherRoom = 0, behindDoor = 0;
                int engineFrames = 0;
            } heard;
            heard = {};
            // Every frame of play, right after the front end placed its sounds for it.
            trace_Sink = [](const char *stage) {
                OnStage(stage);
                if (std::strcmp(stage, "voice_Frame") != 0 || DemoState != DEMO_PLAYBACK) return;
                const Object *viewer = ViewerObject;
                auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
                if (!viewer || !ll) return;
                heard.frames++;
                const float overall = GameSound.GetOverallVolume();
                for (int i = 0; i < MAX_SOUND_INSTANCES; i++) {
                    const SoundInstance &in = GameSound.Instance(i);
                    const LowLevelSlot *slot = in.flags ? ll->SlotOf(in.ll_handle) : nullptr;
                    if (!slot) continue;
                    heard.sounds.insert(in.sound);
                    if (in.flags & SIF_PLAYING_2D) continue;
                    const SoundDef &def = Sounds[in.sound];
                    // Only what this frame's placing moved: a fixed or unplaced sound keeps its start.
                    if (!(def.flags & SPF_OBJ_UPDATE) || (in.flags & (SIF_FIXED | SIF_VIRTUAL))) continue;
                    Vector3 source = in.pos;
                    int room = in.link;
                    if (in.flags & SIF_OBJECT) {
                        const Object *obj = object_FromHandle(in.link);
                        if (!obj) continue;
                        source = obj->pos;
                        room = obj->room;
                        if (obj == viewer && in.sound == 38) heard.engineFrames++;
                    }
                    Vector3 d{source.x - viewer->pos.x, source.y - viewer->pos.y, source.z - viewer->pos.z};
                    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                    float falloff = 1;
                    if (distance > def.min_distance)
                        falloff = 1 - (distance - def.min_distance) / (def.max_distance - def.min_distance);
                    const float loudest = std::clamp(in.volume * overall * falloff, 0.0f, 1.0f);
                    SCOPED_TRACE("sound " + std::string(def.name) + " at frame " +
                                 std::to_string(heard.frames));
                    if (room == viewer->room) {
                        heard.sameRoom++;
                        EXPECT_NEAR(slot->volume, loudest, 1e-3f);
                        const Vector3 &f = viewer->orient.f;
                        const bool behind =
                            distance > 0 && (d.x * f.x + d.y * f.y + d.z * f.z) / distance < -0.5f;
                        EXPECT_EQ(in.play.muffle, behind ? 1 : 0);
                    } else {
                        heard.otherRoom++;
                        EXPECT_LE(slot->volume, loudest + 1e-3f) << "a way round is never shorter";
                        if (in.play.muffle == 4) {
                            heard.behindDoor++;
                            EXPECT_LE(slot->volume, 0.2f * in.volume * overall + 1e-3f);
                        }
                    }
                }
                // The mixer takes the frame's samples, so that a sound that has played out ends.
                std::vector<int16_t> mixed(2 * 441);
                ds3d_MixSamples(mixed.data(), static_cast<uint32_t>(mixed.size() * 2));
            };
            onFrame = [](int) {};
            std::snprintf(DemoFileName, sizeof DemoFileName, "%s", (dir / "demo" / "gg.dem").c_str());
            app_SetMode(APPMODE_PLAY_DEMO);
            SeqState = SEQ_PLAY_DEMO;
            gameseq_Run();
            trace_Sink = nullptr;
            GameSound.ShutDown(true);
            audiodev_UseFake(false);
            EXPECT_EQ(seen.levels, (std::vector<int>{1}));
            EXPECT_GT(heard.frames, 100) << "the demo plays";
            // The ship's engine from the first frame on, and the matter centre heard in its own hall, from
            // the next room and through its closed door.
            EXPECT_GE(heard.engineFrames, heard.frames - 1);
            EXPECT_EQ(heard.sounds.count(sound_LookupSound("AmbMatCenRun")), 1u);
            EXPECT_GT(heard.sameRoom, heard.engineFrames);
            EXPECT_GT(heard.otherRoom, 0);
            EXPECT_GT(heard.behindDoor, 0);
        }),
        ::testing::ExitedWithCode(0), "");
}

} // namespace
