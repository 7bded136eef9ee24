#include "core/args.h"

#include <cstring>
#include <strings.h>

char GameArgs[MAX_ARGS][MAX_ARG_LENGTH];

namespace {
int NextArg = 1;
int TotalArgs = 0;
} // namespace

void args_Gather(const char *commandLine) {
    int entry = NextArg;
    int pos = 0;
    bool quoted = false;
    // Characters of words past the table are dropped; characters past 99 in a word are cut.
    auto store = [&](char c) {
        if (entry < MAX_ARGS && pos < MAX_ARG_LENGTH - 1) GameArgs[entry][pos] = c;
        pos++;
    };
    auto endWord = [&] {
        if (entry < MAX_ARGS) GameArgs[entry][pos < MAX_ARG_LENGTH ? pos : MAX_ARG_LENGTH - 1] = 0;
        if (entry < MAX_ARGS) entry++;
        pos = 0;
    };
    for (const char *p = commandLine; *p; p++) {
        char c = *p;
        if (pos == 0 && !quoted && c == '"') {
            quoted = true;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                endWord();
                quoted = false;
            } else {
                store(c);
            }
        } else if (c == ' ') {
            endWord();
        } else {
            store(c);
        }
    }
    endWord();
    NextArg = TotalArgs = entry;
}

int args_Find(const char *name) {
    int last = TotalArgs < MAX_ARGS ? TotalArgs : MAX_ARGS - 1;
    for (int i = 1; i <= last; i++)
        if (strcasecmp(GameArgs[i], name) == 0) return i;
    return 0;
}

const char *args_Value(int index) {
    if (index < 0 || index >= MAX_ARGS) return "";
    return GameArgs[index];
}

int args_Count() {
    return TotalArgs;
}

void args_Reset() {
    std::memset(GameArgs, 0, sizeof GameArgs);
    NextArg = 1;
    TotalArgs = 0;
}
