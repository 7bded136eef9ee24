/*
 * Finds the large data files that may have been left on the game discs: a fixed table maps a file
 * name to its folder and disc number. app_FindDiscFile tries the copy under the base directory
 * first and only then turns to app_AskForDisc, which looks for a mounted volume by label and keeps
 * asking through a hook until the disc appears or the person declines. Paths built here live in
 * static buffers that later calls overwrite.
 */
#include "core/discfile.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/errors/error.h"
#include "core/hooks.h"
#include "core/localization.h"
#include "core/trace.h"

namespace {
struct DiscFile {
    const char *name;
    const char *folder;
    int disc;
};

const DiscFile DiscFileTable[] = {
    {"h3.mn3", "missions", 1},   {"h3_2.mn3", "missions", 2},     {"level1.mve", "movies", 1},
    {"level5.mve", "movies", 2}, {"end.mve", "movies", 2},        {"intro.mve", "movies", 1},
    {"dolby1.mv8", "movies", 1}, {"h3voice1.hog", "missions", 1}, {"h3voice2.hog", "missions", 2},
};

// The question's text: the table's string with its "%d" filled with the disc number. The text comes from
// game data, so it is never used as a format: nothing else in it is read as a directive.
void FormatDiscNumber(char *out, size_t size, const char *text, int disc) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", disc);
    size_t o = 0;
    bool filled = false;
    // Stopping at o + 1 leaves a byte for the terminator, so a long text is cut to fit.
    for (const char *p = text ? text : ""; *p && o + 1 < size; p++) {
        if (!filled && p[0] == '%' && p[1] == 'd') {
            for (const char *n = number; *n && o + 1 < size; n++)
                out[o++] = *n;
            filled = true;
            // Steps over the d; the loop's own step passes the percent sign.
            p++;
        } else {
            out[o++] = *p;
        }
    }
    out[o] = 0;
}

// The name the "intro.mve" record answers for: the "-intro" file's name and lower-cased extension.
void IntroName(char *out) {
    std::snprintf(out, DDIO_MAX_PATH, "intro.mve");
    int i = args_Find("-intro");
    if (!i || !args_Value(i + 1)[0]) return;
    char name[DDIO_MAX_PATH], ext[DDIO_MAX_PATH];
    // Only name and extension count: C:\clips\Demo.MVE becomes Demo.mve.
    ddio_SplitFullPath(args_Value(i + 1), nullptr, name, ext);
    for (char *c = ext; *c; c++)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // An emptied name matches no request, since empty names are turned away before the table is
    // searched.
    if (text_FormatBounded(out, DDIO_MAX_PATH, "%s%s", name, ext) < 0) out[0] = 0;
}
} // namespace

const char *app_FindDiscFile(const char *name) {
    trace_Record("app_FindDiscFile");
    static char path[DDIO_MAX_PATH];
    if (!name || !name[0]) return nullptr;
    char intro[DDIO_MAX_PATH];
    IntroName(intro);
    const DiscFile *record = nullptr;
    for (const DiscFile &d : DiscFileTable) {
        const char *key = strcasecmp(d.name, "intro.mve") == 0 ? intro : d.name;
        if (strcasecmp(key, name) == 0) {
            record = &d;
            break;
        }
    }
    if (!record) return name;
    if (ddio_JoinPath(path, BaseDirectory, record->folder, name, nullptr) == 0 && cfile_Exists(path))
        return path;
    static char onDisc[DDIO_MAX_PATH];
    const char *root = app_AskForDisc(record->disc);
    // A root of /media/disc/ gives /media/disc/movies\end.mve; whether the file is there is not
    // checked.
    if (!root || ddio_JoinPath(onDisc, root, record->folder, name, nullptr) != 0) return nullptr;
    return onDisc;
}

const char *app_AskForDisc(int disc) {
    trace_Record("app_AskForDisc");
    if (const char *root = ddio_VolumeDrive("H3_DVD")) return root;
    const char *volume = disc == 1 ? "H3_1" : disc == 2 ? "H3_2" : nullptr;
    // Any disc number but 1 and 2 ends here without a question.
    if (!volume) return nullptr;
    if (const char *root = ddio_VolumeDrive(volume)) return root;
    for (;;) {
        char text[256];
        FormatDiscNumber(text, sizeof text, loc_StringById(788), disc);
        if (!Hooks.askForDisc || !Hooks.askForDisc(text)) return nullptr;
        // The mounted volumes are read afresh after each answer, so a disc put in meanwhile is
        // found.
        const char *root = ddio_VolumeDrive(volume);
        if (root && root[0]) return root;
    }
}
