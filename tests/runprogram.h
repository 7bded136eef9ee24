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

// The shell functions of a script that types into the program's window on Xvfb (xdotool) and steps on what
// the program shows, not on fixed sleeps. "shot NAME [TRIES]" sends Print Screen and waits until the
// program has written the whole screenshot (a 640 x 480 TGA of 32-bit pixels) into data/, which it does
// only once it has taken every key sent before; the key is sent again after 15 s without one (the window
// may not have had the focus yet, a dialog that opens drops the keys sent before it), TRIES times (3). The
// picture is kept as data/NAME.tga, so that the next one is again the program's first. "settled NAME" takes
// screenshots until two in a row are the same picture (20 at most): the screen has stopped changing.
inline std::string ScreenshotSteps() {
    return "whole() { [ \"$(stat -c %s data/Screenshot001.tga 2>/dev/null || echo 0)\" -ge 1228818 ]; }; "
           "shot() { for t in $(seq 1 ${2:-3}); do xdotool key Print; m=0; "
           "while ! whole && [ $m -lt 150 ]; do sleep 0.1; m=$((m+1)); done; whole && break; done; "
           "mv data/Screenshot001.tga data/$1.tga 2>/dev/null || echo \"no screenshot $1\"; }; "
           "settled() { shot $1; for i in $(seq 1 20); do shot again; cmp -s data/$1.tga data/again.tga "
           "&& break; mv data/again.tga data/$1.tga; done; rm -f data/again.tga; }; ";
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
// a program, by the quit request (SIGTERM), once the program says it has entered the main menu (the stage
// "menu_RunMain" in the file H3_TRACE names; 120 s at most, for a loaded machine); it then saves, shuts
// down and ends by that signal within 10 s. That end, and only that one, counts here as a clean end
// (status 0); a run that ends by itself before the menu keeps its own status; one that is still running
// after either bound is killed and given 124 ("no menu" or "no end" says which). `command` must start the
// program as one job ("env ... binary"); a pilot is named after it, so that no pilot dialog waits.
inline std::string EndedAtMenu(const std::string &command) {
    return "{ H3_TRACE=$(mktemp); export H3_TRACE; " + command + " -pilot tester" +
           " & pid=$!; n=0; until grep -qx menu_RunMain \"$H3_TRACE\" || ! kill -0 $pid 2>/dev/null || "
           "[ $n -ge 1200 ]; do sleep 0.1; n=$((n+1)); done; "
           "if ! kill -0 $pid 2>/dev/null; then wait $pid; s=$?; "
           "elif ! grep -qx menu_RunMain \"$H3_TRACE\"; then echo 'no menu'; kill -KILL $pid; wait $pid; "
           "s=124; "
           "else kill -TERM $pid; n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; "
           "n=$((n+1)); done; if kill -0 $pid 2>/dev/null; then echo 'no end'; kill -KILL $pid; fi; "
           "wait $pid; s=$?; case $s in 143) s=0 ;; 137) s=124 ;; esac; fi; "
           "rm -f \"$H3_TRACE\"; (exit $s); }";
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
