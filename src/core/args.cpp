/*
 * Splits command-line text into one growing table of words, then answers lookups by name or by
 * index. Gathering continues where the previous call stopped, so several lines build up one table
 * until args_Reset empties it. Lookups hand out pointers into the stored strings, so a caller must
 * not keep them across a later gather or reset.
 */
#include "core/args.h"

#include <string>
#include <strings.h>
#include <vector>

namespace {
// Entry 0 is never filled: options are numbered from 1.
std::vector<std::string> Entries(1);
int NextArg = 1;
std::vector<const char *> Words;
int TotalArgs = 0;
} // namespace

void args_Gather(const char *commandLine) {
    int entry = NextArg;
    bool quoted = false;
    std::string word;
    auto store = [&](char c) {
        if (word.size() < size_t(MAX_ARG_LENGTH - 1)) word += c;
    };
    auto endWord = [&] {
        if (Entries.size() <= size_t(entry)) Entries.resize(size_t(entry) + 1);
        Entries[size_t(entry)] = word;
        word.clear();
        entry++;
    };
    for (const char *p = commandLine; *p; p++) {
        char c = *p;
        // A quote opens a quoted word only as its first character; inside a word already begun it
        // is stored like any other.
        if (word.empty() && !quoted && c == '"') {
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
    // One past the last entry: after "-update -x" the words are entries 1 and 2, and both counters
    // hold 3.
    NextArg = TotalArgs = entry;
}

int args_Find(const char *name) {
    for (int i = 1; i <= TotalArgs && size_t(i) < Entries.size(); i++)
        if (strcasecmp(Entries[size_t(i)].c_str(), name) == 0) return i;
    return 0;
}

const char *args_Value(int index) {
    if (index < 0 || size_t(index) >= Entries.size()) return "";
    return Entries[size_t(index)].c_str();
}

const char *const *args_Words() {
    Words.clear();
    for (int i = 0; i < TotalArgs && size_t(i) < Entries.size(); i++)
        Words.push_back(Entries[size_t(i)].c_str());
    if (Words.empty()) Words.push_back("");
    Words.push_back(nullptr);
    return Words.data();
}

int args_Count() {
    return TotalArgs;
}

void args_Reset() {
    Entries.assign(1, std::string());
    NextArg = 1;
    TotalArgs = 0;
}
