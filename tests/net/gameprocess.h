// Network games between forked test processes on 127.0.0.1, each playing the sample network mission as
// the game plays it: the mission read, the level loaded and started by the game sequencer, the game's
// frames run on the machine's clock, and the ship flown from scripted controls. The test process passes
// notes between them and judges what they saw; whatever still runs when the test ends is killed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/ddio/timer.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "mission/mission.h"
#include "mission/samplemission.h"
#include "net/clientjoin.h"
#include "net/multi.h"
#include "net/server.h"
#include "netfixture.h"
#include "objects/object.h"
#include "objects/player.h"

namespace gameprocess {

// What one process tells another through the test process: a kind and what goes with it.
struct Note {
    int32_t kind = 0;
    int32_t ints[16] = {};
    float floats[16] = {};
};

inline bool Put(int fd, const Note &n) {
    return write(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
}
// Waits at most the seconds for a note; false on silence or a closed pipe.
inline bool Take(int fd, Note *n, double seconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    return read(fd, n, sizeof *n) == static_cast<ssize_t>(sizeof *n);
}
// A note if one is waiting now.
inline bool Peek(int fd, Note *n) {
    return Take(fd, n, 0);
}

// The controls the game reads, set by the test: forward thrust and a turn as a stick's axes give them, and
// the two fire buttons held.
class ScriptedControls : public ControlMapper {
  public:
    float thrust = 0, heading = 0;
    bool primary = false, secondary = false;
    void Flush() override {}
    PackedBinding DetectInput(int) override { return CTL_NO_BINDING; }
    void SetBinding(int, const int[2], PackedBinding, const uint8_t[2]) override {}
    void GetBinding(int, int[2], PackedBinding *, uint8_t[2]) override {}
    void SetFunctionFlag(int, uint8_t) override {}
    bool ReadFunction(int id, ControlValue *value, int) override {
        *value = ControlValue{};
        // The thrust axis reads forward as negative, as a stick pushed away does.
        if (id == ForwardThrustAxis) value->value = -thrust;
        if (id == HeadingAxis) value->value = heading;
        // A held button: pressed once, and down for the frame.
        if ((id == FirePrimaryButton && primary) || (id == FireSecondaryButton && secondary))
            value->value = 1;
        return true;
    }
    float GetSensitivity(int, int) override { return 1; }
    void SetSensitivity(int, int, float) override {}
    int DefineFunction(const ControlFunctionDef &) override { return -1; }
    void EnableDevices(bool, bool) override {}
    const char *BindingName(int, int, int) override { return nullptr; }
    int MouseActivity(int *, int *) override { return 0; }
    int JoystickActivity(int *, int *) override { return 0; }
};

// The game's controls replaced by scripted ones.
inline ScriptedControls *Script() {
    controls_Create();
    delete Controller;
    auto *controls = new ScriptedControls;
    Controller = controls;
    return controls;
}

// The machine's clock, frames capped as the game caps them.
inline void RealTime() {
    timer_SetSource(nullptr);
    timer_Reset();
    FrameCapMs = 10;
}

// Runs the game's frames until done holds or the seconds pass; whether it held. each runs before every
// frame.
inline bool Frames(
    double seconds, const std::function<bool()> &done = [] { return false; },
    const std::function<void()> &each = nullptr) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        if (done()) return true;
        if (each) each();
        game_RunFrame();
    }
    return done();
}

// This process hosts the network mission as a playing server in slot 0 on a real socket of 127.0.0.1;
// its port, or 0 when the level did not start.
inline uint16_t HostNetLevel(nettest::Machine &machine, const char *gameName, int maxPlayers) {
    machine = nettest::StartMachine(true);
    machine.Select();
    RealTime();
    std::strcpy(Netgame->missionFile, "netarena.mn3");
    std::strcpy(Netgame->gameName, gameName);
    Netgame->maxPlayers = maxPlayers;
    Netgame->pps = 20;
    if (!mission_ParseMsn(Netgame->missionFile)) return 0;
    Current_mission.cur_level = 1;
    multi_StartServer(false, "anarchy", 1);
    gameseq_SetLevel(1);
    if (!gameseq_PrepareLevel() || !gameseq_LoadLevel()) return 0;
    return machine.address.port;
}

// This process joins the game at the port and loads its level; true once it plays there.
inline bool JoinNetLevel(nettest::Machine &machine, uint16_t port, double seconds) {
    machine = nettest::StartMachine(true);
    machine.Select();
    RealTime();
    NetIsClient = true;
    LocalPlayer = 0;
    LocalJoinState = JOIN_STATE_NONE;
    GameModeFlags = GM_NETWORK;
    NetworkAddress server = nettest::IpAddress(127, 0, 0, 1, port);
    if (!multi_TryToJoin(&server)) return false;
    gameseq_SetLevel(1);
    if (!gameseq_PrepareLevel() || !gameseq_LoadLevel()) return false;
    return Frames(seconds, [] { return LocalJoinState == JOIN_STATE_PLAYING; });
}

// What the sequencer does when a network level ends: the level's end, the next level, and its start; true
// once this machine plays the next level (a client: joined anew).
inline bool FollowLevelEnd(double seconds) {
    int kind = SeqState == SEQ_LEVEL_RESTART ? LEVEL_END_RESTART : LEVEL_END_DONE;
    gameseq_EndLevel(kind);
    if (kind == LEVEL_END_DONE) gameseq_NextLevel();
    SeqState = SEQ_START_LEVEL;
    if (!gameseq_PrepareLevel() || !gameseq_LoadLevel()) return false;
    SeqState = SEQ_PLAYING;
    return Frames(seconds, [] { return LocalJoinState == JOIN_STATE_PLAYING; });
}

// The picture a process draws on: a recorder, as the sample data set's tests have, answering as a 640 x
// 480 screen, that forgets what it recorded at every flip. A process plays for a minute and more, and a
// network level's results run frames as fast as they come.
inline void DrawOnForgetfulRecorder() {
    struct Forgetful : RecordingBackend {
        void GetState(RendererState *state) override {
            RecordingBackend::GetState(state);
            state->screen_width = 640;
            state->screen_height = 480;
        }
        void Flip() override { Clear(); }
    };
    static Forgetful backend;
    renderer_SetBackend(DRIVER_OPENGL, &backend);
}

// Child processes, each with a pipe to it and one back. A child that ends closes its end, so the test hears
// the silence at once.
struct Processes {
    struct Child {
        pid_t pid = -1;
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        int code = -1; // once it has ended
    };
    std::vector<Child> children;
    // A note to a process that has ended must fail, not end the test's own process.
    void (*savedPipeHandler)(int) = signal(SIGPIPE, SIG_IGN);

    // Starts body(out, in) in a new process; its number. The body never returns.
    int Start(const std::function<void(int out, int in)> &body) {
        Child c;
        if (pipe(c.toChild) != 0 || pipe(c.fromChild) != 0) return -1;
        c.pid = fork();
        if (c.pid == 0) {
            close(c.toChild[1]);
            close(c.fromChild[0]);
            DrawOnForgetfulRecorder();
            body(c.fromChild[1], c.toChild[0]);
            _exit(0);
        }
        close(c.toChild[0]);
        close(c.fromChild[1]);
        c.toChild[0] = c.fromChild[1] = -1;
        children.push_back(c);
        return static_cast<int>(children.size()) - 1;
    }
    bool Send(int child, const Note &n) { return Put(children[size_t(child)].toChild[1], n); }
    bool Receive(int child, Note *n, double seconds) {
        return Take(children[size_t(child)].fromChild[0], n, seconds);
    }
    // How a process ended: its exit code, 100 + the signal, or -1 while it still runs after the seconds.
    int Ended(int child, double seconds) {
        Child &c = children[size_t(child)];
        if (c.pid <= 0) return c.code;
        int status = 0;
        for (int i = 0; i <= seconds * 20; i++) {
            if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
                c.pid = -1;
                return c.code = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
            }
            usleep(50000);
        }
        return -1;
    }
    // How each process ended, for a failure's message; the ones still running are killed.
    std::string Codes() {
        std::string codes;
        for (size_t i = 0; i < children.size(); i++) {
            int code = Ended(static_cast<int>(i), 1);
            codes += " process " + std::to_string(i) + ": " + (code == -1 ? "killed" : std::to_string(code));
            if (code == -1) Kill(static_cast<int>(i));
        }
        return codes;
    }
    void Kill(int child) {
        Child &c = children[size_t(child)];
        if (c.pid <= 0) return;
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        c.pid = -1;
    }
    ~Processes() {
        for (size_t i = 0; i < children.size(); i++) {
            Kill(static_cast<int>(i));
            for (int fd : {children[i].toChild[1], children[i].fromChild[0]})
                if (fd >= 0) close(fd);
        }
        signal(SIGPIPE, savedPipeHandler);
    }
};

// The sample data set with the network mission beside the sample one.
class NetProcessTest : public SampleMissionTest {
  protected:
    void SetUp() override {
        SampleMissionTest::SetUp();
        std::vector<uint8_t> archive = h3content::content_NetMission();
        std::ofstream(dir / "missions" / "netarena.mn3", std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
    }
};

} // namespace gameprocess
