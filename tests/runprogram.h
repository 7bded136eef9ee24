// Runs the real program the way the launcher leaves a machine: settings seeded by the first-start tool, and
// a display with OpenGL (Mesa's, off screen). Needs H3_BINARY and H3_SEED from the test folder's extra.cmake.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

struct ProgramRun {
    int status = -1;    // the exit code, or -1 when the program did not exit on its own
    std::string output; // stdout and stderr together
};

// The environment of a run in `root`: its settings in root/config, a headless display with OpenGL.
inline std::string ProgramEnvironment(const std::filesystem::path &root) {
    return "XDG_CONFIG_HOME='" + (root / "config").string() +
           "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ";
}

// The command line that runs `command` on a new Xvfb display with a 640 x 480 screen. The display's
// authority file is kept in `root`: xvfb-run otherwise makes a temporary directory for it, whose removal
// at its end failed now and then on a loaded machine and failed the run with it.
inline std::string XvfbRun(const std::filesystem::path &root, const std::string &command) {
    return "xvfb-run -a -f '" + (root / "Xauthority").string() + "' -s '-screen 0 640x480x24' " + command;
}

// Runs a shell command line in `root`, its input empty, and collects what it writes.
inline ProgramRun RunCommand(const std::filesystem::path &root, const std::string &line) {
    std::string cmd = "cd '" + root.string() + "' && ( " + line + " ) </dev/null 2>&1";
    ProgramRun r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), p))
        r.output += buf.data();
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A run that reaches the main menu waits there for its player. Such a run is ended the way the system ends
// a program, by the quit request (SIGTERM) once the program has run for four seconds; it then saves, shuts
// down and ends by that signal, which counts here as a clean end (status 0). A run that ends by itself
// within that time keeps its own status. `command` must start the program as one job ("env ... binary");
// a pilot is named after it, so that no pilot dialog waits.
inline std::string EndedAtMenu(const std::string &command) {
    return "{ " + command + " -pilot tester" +
           " & pid=$!; n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 40 ]; do sleep 0.1; n=$((n+1)); done; "
           "if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; s=$?; [ $s -eq 143 ] && s=0; "
           "else wait $pid; s=$?; fi; (exit $s); }";
}

// Runs the program in `root` on the data set `data`, with its settings kept in root/config and the command
// line after "-setdir <data>"; one that shows the menu is ended there as above.
inline ProgramRun RunProgram(const std::filesystem::path &root, const std::filesystem::path &data,
                             const std::string &args) {
    std::string env = ProgramEnvironment(root);
    std::string program = env + H3_BINARY + " -setdir '" + data.string() + "' " + args;
    // The time test and the dedicated server never show the menu: they end by themselves.
    bool showsMenu =
        args.find("-timetest") == std::string::npos && args.find("-dedicated") == std::string::npos;
    return RunCommand(root, env + H3_SEED + " >/dev/null && " + (showsMenu ? EndedAtMenu(program) : program));
}
