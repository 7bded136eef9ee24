#include "net/mpsfile.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "mission/mission.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"

namespace {

constexpr int LINE_SIZE = 200;
constexpr int READ_SIZE = 199;

const char *Bool(bool on) {
    return on ? "TRUE" : "FALSE";
}

struct Writer {
    CFILE *file;
    void Line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        char line[LINE_SIZE];
        va_list args;
        va_start(args, format);
        text_VFormatBounded(line, sizeof line, format, args);
        va_end(args);
        cfile_WriteLine(file, line);
    }
};

enum Key {
    K_NAME,
    K_MISSION,
    K_SCRIPT,
    K_PPS,
    K_PEERPEER,
    K_PERMISSABLE,
    K_RANDOMIZERESPAWN,
    K_ROTVEL,
    K_USESMOOTHING,
    K_BRIGHTPLAYERS,
    K_MAXPLAYERS,
    K_RESPAWNTIME,
    K_KILLGOAL,
    K_TIMELIMIT,
    K_ACCWEAP,
    K_MLOOK,
    K_DIFFICULTY,
    K_OBJBAN,
    K_SHIPBAN,
    K_COUNT
};
const char *const KeyNames[K_COUNT] = {
    "NAME",        "MISSION",          "SCRIPT",   "PPS",          "PEERPEER",
    "PERMISSABLE", "RANDOMIZERESPAWN", "ROTVEL",   "USESMOOTHING", "BRIGHTPLAYERS",
    "MAXPLAYERS",  "RESPAWNTIME",      "KILLGOAL", "TIMELIMIT",    "ACCWEAP",
    "MLOOK",       "DIFFICULTY",       "OBJBAN",   "SHIPBAN",
};

// The flag bit of a boolean key, 0 for the others.
uint32_t FlagOf(int key) {
    switch (key) {
    case K_PEERPEER:
        return NF_PEER_PEER;
    case K_PERMISSABLE:
        return NF_PERMISSABLE;
    case K_RANDOMIZERESPAWN:
        return NF_RANDOMIZE_RESPAWN;
    case K_ROTVEL:
        return NF_SENDROTVEL;
    case K_USESMOOTHING:
        return NF_USE_SMOOTHING;
    case K_BRIGHTPLAYERS:
        return NF_BRIGHT_PLAYERS;
    case K_ACCWEAP:
        return NF_USE_ACC_WEAP;
    case K_MLOOK:
        return NF_ALLOW_MLOOK;
    default:
        return 0;
    }
}

// The decimal number at the start of the text, 0 when there is none; held to the range of an int.
int Number(const char *text) {
    errno = 0;
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void SetFlag(uint32_t flag, bool on) {
    Netgame->flags = on ? Netgame->flags | flag : Netgame->flags & ~flag;
}

void Apply(char *line) {
    // Words at tabs and spaces: the key, then the value's words.
    char *words[READ_SIZE];
    int count = 0;
    for (char *save = nullptr, *w = strtok_r(line, " \t", &save); w; w = strtok_r(nullptr, " \t", &save))
        words[count++] = w;
    if (count < 2) return;
    int key = 0;
    while (key < K_COUNT && strcasecmp(words[0], KeyNames[key]) != 0)
        key++;
    if (key == K_COUNT) return;
    // Names may hold blanks: the rest of the line, its runs of blanks made one.
    char joined[READ_SIZE] = {};
    for (int i = 1; i < count; i++) {
        if (i > 1) std::strcat(joined, " ");
        std::strcat(joined, words[i]);
    }
    const char *value = words[1];
    uint32_t flag = FlagOf(key);
    if (flag) {
        SetFlag(flag, strcasecmp(value, "true") == 0);
        return;
    }
    switch (key) {
    case K_NAME:
        text_FormatBounded(Netgame->gameName, sizeof Netgame->gameName, "%s", joined);
        break;
    case K_MISSION:
        // A settings file from elsewhere must not point the game at files outside its directories.
        if (mission_IsBareName(joined))
            text_FormatBounded(Netgame->missionFile, sizeof Netgame->missionFile, "%s", joined);
        break;
    case K_SCRIPT:
        if (mission_IsBareName(joined))
            text_FormatBounded(Netgame->moduleName, sizeof Netgame->moduleName, "%s", joined);
        break;
    case K_PPS:
        Netgame->pps = static_cast<uint8_t>(Number(value));
        break;
    case K_MAXPLAYERS: {
        // The slot table holds 32: a count outside 2..32 would let joins run past it.
        int n = Number(value);
        Netgame->maxPlayers = n < 2 ? 2 : n > MAX_NET_PLAYERS ? MAX_NET_PLAYERS : n;
        break;
    }
    case K_RESPAWNTIME:
        Netgame->respawnTime = Number(value);
        break;
    case K_KILLGOAL:
        Netgame->killGoal = Number(value);
        SetFlag(NF_KILLGOAL, Netgame->killGoal != 0);
        break;
    case K_TIMELIMIT:
        Netgame->timeLimit = Number(value);
        SetFlag(NF_TIMER, Netgame->timeLimit != 0);
        break;
    case K_DIFFICULTY: {
        int d = Number(value);
        Netgame->difficulty = static_cast<uint8_t>(d < 0 || d > 4 ? 0 : d);
        break;
    }
    case K_OBJBAN: {
        int index = objinfo_IndexByName(joined);
        if (index >= 0 && index < MAX_OBJECT_IDS) Object_info[index].multi_allowed = 0;
        break;
    }
    case K_SHIPBAN:
        player_AllowShip(-1, joined, false);
        break;
    default:
        break;
    }
}

} // namespace

int multiui_WriteSettingsFile(const char *path) {
    CFILE *file = path ? cfile_OpenFile(path, "wt") : nullptr;
    if (!file) return 0;
    Writer w{file};
    const NetGame &g = *Netgame;
    auto on = [&](uint32_t flag) { return Bool((g.flags & flag) != 0); };
    w.Line("NAME\t%s", g.gameName);
    w.Line("MISSION\t%s", g.missionFile);
    w.Line("SCRIPT\t%s", g.moduleName);
    w.Line("PPS\t%d", g.pps & 0xFF);
    w.Line("PEERPEER\t%s", on(NF_PEER_PEER));
    w.Line("PERMISSABLE\t%s", on(NF_PERMISSABLE));
    w.Line("RANDOMIZERESPAWN\t%s", on(NF_RANDOMIZE_RESPAWN));
    w.Line("ROTVEL\t%s", on(NF_SENDROTVEL));
    w.Line("USESMOOTHING\t%s", on(NF_USE_SMOOTHING));
    w.Line("BRIGHTPLAYERS\t%s", on(NF_BRIGHT_PLAYERS));
    w.Line("MAXPLAYERS\t%d", g.maxPlayers);
    w.Line("RESPAWNTIME\t%d", g.respawnTime);
    w.Line("KILLGOAL\t%d", g.killGoal);
    w.Line("TIMELIMIT\t%d", g.timeLimit);
    w.Line("ACCWEAP\t%s", on(NF_USE_ACC_WEAP));
    w.Line("MLOOK\t%s", on(NF_ALLOW_MLOOK));
    w.Line("DIFFICULTY\t%d", g.difficulty & 0xFF);
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        if (Object_info[i].type == OBJ_POWERUP && Object_info[i].multi_allowed == 0)
            w.Line("OBJBAN\t%s", Object_info[i].name);
    for (int i = 0; i < MAX_SHIPS; i++)
        if (Ships[i].used && !player_IsShipIndexAllowed(0, i)) w.Line("SHIPBAN\t%s", Ships[i].name);
    cfile_CloseFile(file);
    return 1;
}

int multiui_ReadSettingsFile(const char *path) {
    CFILE *file = path ? cfile_OpenFile(path, "rt") : nullptr;
    if (!file) return 0;
    char line[READ_SIZE];
    try {
        while (cfile_ReadLine(line, sizeof line, file) > 0)
            Apply(line);
    } catch (...) {
        // A file cut short while it is read: what came before stays applied.
    }
    cfile_CloseFile(file);
    return 1;
}
