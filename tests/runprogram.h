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

// Runs the program in `root` on the data set `data`, with its settings kept in root/config and the command
// line after "-setdir <data>".
inline ProgramRun RunProgram(const std::filesystem::path &root, const std::filesystem::path &data,
                             const std::string &args) {
    std::string env = "XDG_CONFIG_HOME='" + (root / "config").string() +
                      "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ";
    std::string cmd = "cd '" + root.string() + "' && " + env + H3_SEED + " >/dev/null && " + env + H3_BINARY +
                      " -setdir '" + data.string() + "' " + args + " 2>&1";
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
