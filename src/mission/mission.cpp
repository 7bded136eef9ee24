/*
 * Turns a mission description into the running mission, then serves that mission's level start,
 * script module, movies, briefing and loading screen. mission_ParseMsn clears the old mission,
 * mounts an archive or opens a loose description, parses it into a local MissionState and copies
 * that over Current_mission only on success. The later calls work on Current_mission, whose level
 * points into its own level table. Progress calls to mission_LoadingScreen draw nothing until it
 * has been opened. The summary functions use a second, more lenient reader and leave
 * Current_mission alone. mission_Setup has to run first, because it sets the directory where loose
 * descriptions and non-campaign archives are looked up.
 */
#include "mission/mission.h"

#include "mission/gamecinematics.h"
#include "mission/savegame.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "core/gamestate.h"
#include "frontend/newui/newuiwindow.h"
#include "audio/movie/movie.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/discfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/gamecalls.h"
#include "core/localization.h"
#include "core/trace.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "frontend/telcom/telcom.h"
#include "gamedata/manage/manage.h"
#include "net/dedicated.h"
#include "net/joinmsgs.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "mission/levelgoal.h"
#include "mission/objscript.h"
#include "mission/talvor.h"
#include "view/hud.h"
#include "core/ddio/timer.h"
#include "world/boa.h"
#include "world/loadlevel.h"
#include "world/terrain.h"

// Owns its level table, the strings in it, extra_hog and filename, which mission_Release frees.
// The level field is a borrowed pointer into the table and must be cleared or moved whenever the
// table goes.
MissionState Current_mission;
bool MissionRestoring = false;
char MissionsDirectory[260];
// Cleared at the start of each mission_ParseMsn and filled by ReportParseError with the string
// number and line, so it describes the latest read only.
MissionParseFailure MissionParseError;

namespace {

// String-table numbers.
enum : int {
    TXT_LOADING = 97,
    TXT_ERROR = 134,
    TXT_DONE = 142,
    TXT_LEVEL_FAILED = 144,
    TXT_MSN_OPEN_FAILED = 567,
    TXT_PROGRESS_LINE = 568,
    TXT_STAGE_ROOMS = 569,
    TXT_STAGE_OBJECTS = 570,
    TXT_DATA = 571,
    TXT_WRAP = 572,
    TXT_STAGE_CODE = 573,
    TXT_STAGE_TERRAIN = 574,
    TXT_PREPARING = 772,
    TXT_ARCHIVE_FAILED = 781,
    TXT_TRAINER_PLACE = 782,
    TXT_PLACE = 783,
    TXT_TOO_MANY_LEVELS = 784,
    TXT_BAD_NUMBER = 785,
    TXT_UNKNOWN_KEYWORD = 786,
    TXT_NO_MISSION_DIR = 787,
};

// These lengths leave out the closing zero, so buffers are declared one larger. Longer text is
// cut, not refused.
constexpr int LINE_LENGTH = 127;
constexpr int KEYWORD_LENGTH = 31;
constexpr int VALUE_LENGTH = 95;

// Loading screen.
struct LoadingState {
    // The first Current_mission.stage_lines entries are in use, oldest first.
    char lines[MAX_STAGE_LINES][80];
    // Fractions from 0 to 1: bar 0 is the level read, bar 1 the data load that follows it.
    float bars[2];
    char picture[64];
};
LoadingState Loading;
// The loading picture while the screen shows it.
ChunkedBitmap LoadingPicture{};

// Fills LoadingPicture but leaves Current_mission.loading_picture alone. The caller has to set
// that flag on success, because FreeLoadingPicture relies on it to know there are chunks to free.
// The source bitmap is released whether or not the chunks were made.
bool LoadLoadingPicture(const char *name) {
    BitmapHandle art = bitmap_LoadFile(name, false, 0);
    if (art <= 0) return false;
    bool made = bitmap_MakeChunked(art, &LoadingPicture) != 0;
    bitmap_Release(art);
    return made;
}
// The flag, not the struct, says whether chunks are held. Clearing both makes a second call do
// nothing.
void FreeLoadingPicture() {
    if (Current_mission.loading_picture) bitmap_FreeChunked(&LoadingPicture);
    LoadingPicture = ChunkedBitmap{};
    Current_mission.loading_picture = 0;
}

// The copy comes from new[], so it must be released with delete[], as FreeString does. Strings
// stored in the mission or its levels have to be made this way.
char *Dup(const char *text) {
    size_t n = std::strlen(text);
    char *copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}
void FreeString(char *&text) {
    delete[] text;
    text = nullptr;
}

// Cuts the text to size - 1 characters and closes it with a zero. The two buffers must not
// overlap, since the bytes go through memcpy.
void Copy(char *out, size_t size, const char *text) {
    if (!size) return;
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The table's text with its one "%s" replaced: a translated table never acts as a format.
void FormatOne(char *out, size_t size, const char *format, const char *arg) {
    const char *at = std::strstr(format, "%s");
    if (!at) {
        Copy(out, size, format);
        return;
    }
    // The parts around the mark are passed as arguments, so other percent signs in them print as
    // they stand. For example "100% of %s!" with "x" gives "100% of x!".
    std::snprintf(out, size, "%.*s%s%s", int(at - format), format, arg, at + 2);
}

bool HasExtension(const char *name, const char *ext) {
    size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && strcasecmp(name + n - e, ext) == 0;
}

// The name with its extension (from the last dot) replaced.
void ReplaceExtension(char *out, size_t size, const char *name, const char *ext) {
    const char *dot = std::strrchr(name, '.');
    int stem = dot ? int(dot - name) : int(std::strlen(name));
    std::snprintf(out, size, "%.*s%s", stem, name, ext);
}

// These two archives are found through the disc file lookup instead of the missions directory, and
// their movies are looked up the same way in mission_RunMovie.
bool IsCampaign(const char *name) {
    return strcasecmp(name, "h3.mn3") == 0 || strcasecmp(name, "h3_2.mn3") == 0;
}

// The description inside an archive: the archive's name with ".msn"; both campaign archives hold "h3.msn".
void DescriptionName(char *out, size_t size, const char *archive) {
    char stem[DDIO_MAX_PATH];
    ddio_SplitFullPath(archive, nullptr, stem, nullptr);
    if (strcasecmp(stem, "h3_2") == 0) Copy(stem, sizeof stem, "h3");
    std::string name = std::string(stem) + ".msn";
    Copy(out, size, name.c_str());
}

// Where a mission archive or loose description is looked for; false when the name may not be looked up.
bool MissionPath(char *out, const char *name) {
    if (IsCampaign(name)) {
        const char *found = app_FindDiscFile(name);
        if (!found) return false;
        Copy(out, DDIO_MAX_PATH, found);
        return true;
    }
    if (!mission_IsBareName(name)) return false;
    return ddio_JoinPath(out, MissionsDirectory, name, nullptr) == 0;
}

// One line of a description, cut to 127 characters; false at the end of the file.
bool ReadLine(CFILE *file, char *line) {
    int c = cfile_GetChar(file);
    if (c < 0) return false;
    int n = 0;
    // Characters past the limit are still consumed up to the line break, so the rest of a long
    // line is not taken for a new one and line numbers stay right. A last line without a line
    // break is returned like the others.
    while (c >= 0 && c != '\n') {
        if (c != '\r' && n < LINE_LENGTH) line[n++] = char(c);
        c = cfile_GetChar(file);
    }
    line[n] = 0;
    return true;
}

// Trims characters at or below the blank from both ends, then drops every double quote.
void Trim(char *out, size_t size, const char *begin, const char *end) {
    while (begin < end && static_cast<unsigned char>(*begin) <= ' ')
        begin++;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= ' ')
        end--;
    size_t n = 0;
    // Quotes go after the trimming, so blanks just inside them survive: a quoted " Foo " keeps its
    // two blanks. Dropped quotes do not count towards the size.
    for (const char *p = begin; p < end && n + 1 < size; p++)
        if (*p != '"') out[n++] = *p;
    out[n] = 0;
}

// The keyword ends at the first blank or tab and the rest is the value. Leading blanks are
// skipped, so indenting a line does not empty its keyword. The keyword comes out empty for a line
// of blanks or a first word made only of quotes, and both readers take that as a continuation of
// the description.
void SplitLine(const char *line, char *keyword, char *value) {
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    const char *kw = p;
    while (*p && *p != ' ' && *p != '\t')
        p++;
    Trim(keyword, KEYWORD_LENGTH + 1, kw, p);
    Trim(value, VALUE_LENGTH + 1, p, p + std::strlen(p));
}

// A decimal number from the start of the text; text that is not a number, or overflows, reads as 0.
int ReadNumber(const char *text) {
    const char *p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > INT_MAX) return 0;
    }
    return int(negative ? -v : v);
}

// Text that does not fit is cut, and once the buffer is full further calls change nothing.
void AppendDescription(char *desc, size_t size, const char *text) {
    size_t n = std::strlen(desc);
    if (n + 1 >= size) return;
    std::snprintf(desc + n, size - n, "%s", text);
}

// Where a keyword may stand in relation to the first LEVEL line.
enum class Where { Anywhere, BeforeLevel, InLevel };

// The text is a string-table number, and arg is what replaces the "%s" in that string.
struct ParseError {
    int text = 0;
    char arg[KEYWORD_LENGTH + 1] = {};
};

void ReportParseError(const ParseError &e, int line) {
    char message[512], body[256];
    // These two strings are shown as they are, because their callers leave arg empty.
    if (e.text == TXT_ARCHIVE_FAILED || e.text == TXT_MSN_OPEN_FAILED)
        Copy(body, sizeof body, loc_StringById(e.text));
    else
        FormatOne(body, sizeof body, loc_StringById(e.text), e.arg);
    std::snprintf(message, sizeof message, "%s\nline %d.", body, line);
    MissionParseError = {e.text, line};
    trace_Record("mission_ParseError");
    if (DedicatedServer)
        dedicated_PrintF("%s: %s\n", loc_StringById(TXT_ERROR), message);
    else
        newui_ShowMessage(loc_StringById(TXT_ERROR), message, 1);
}

// The count must be the one the table was allocated with, since the strings of each entry are
// freed before the array itself.
void FreeLevels(MissionLevel *levels, int count) {
    if (!levels) return;
    for (int i = 0; i < count; i++) {
        MissionLevel &l = levels[i];
        FreeString(l.intro_movie);
        FreeString(l.end_movie);
        FreeString(l.filename);
        FreeString(l.briefing);
        FreeString(l.hog);
        FreeString(l.score);
        FreeString(l.progress);
    }
    delete[] levels;
}

// Frees the old value first, so a keyword repeated within a level replaces the earlier one without
// a leak. The value must not point into the field itself.
void SetString(char *&field, const char *value) {
    FreeString(field);
    field = Dup(value);
}

// Reads the description into the mission; on failure the error and its line, with no table left.
bool ParseDescription(CFILE *file, MissionState &m, ParseError &error, int &lineNumber) {
    char line[LINE_LENGTH + 1], keyword[KEYWORD_LENGTH + 1], value[VALUE_LENGTH + 1];
    bool continuing = false;
    // The number of the level being described, counted from 1. It is 0 until the first LEVEL line,
    // and the placement checks rest on that.
    int cur = 0;
    lineNumber = 0;
    // Returns false so that a caller can leave with a single return statement. It frees what the
    // parse has allocated so far; m.filename is not among it, because mission_ParseMsn sets that
    // only after a successful parse.
    auto fail = [&](int text, const char *arg = "") {
        error.text = text;
        Copy(error.arg, sizeof error.arg, arg);
        FreeLevels(m.levels, m.num_levels);
        m.levels = nullptr;
        m.num_levels = 0;
        FreeString(m.extra_hog);
        return false;
    };
    while (ReadLine(file, line)) {
        lineNumber++;
        if (!line[0]) continue;
        SplitLine(line, keyword, value);
        if (!keyword[0]) {
            // An empty keyword is accepted only straight after a DESCRIPTION line or another
            // continuation. The next real keyword ends the run.
            if (!continuing) return fail(TXT_UNKNOWN_KEYWORD, keyword);
            AppendDescription(m.desc, sizeof m.desc, value);
            AppendDescription(m.desc, sizeof m.desc, "\n");
            continue;
        }
        continuing = false;
        struct Keyword {
            const char *name;
            Where where;
            bool bareValue;
        };
        static const Keyword table[] = {
            {"NAME", Where::Anywhere, false},        {"MULTI", Where::Anywhere, false},
            {"SINGLE", Where::Anywhere, false},      {"TRAINER", Where::BeforeLevel, false},
            {"AUTHOR", Where::Anywhere, false},      {"KEYWORDS", Where::Anywhere, false},
            {"DESCRIPTION", Where::Anywhere, false}, {"URL", Where::BeforeLevel, false},
            {"SHIP", Where::BeforeLevel, false},     {"EMAIL", Where::BeforeLevel, false},
            {"SCORE", Where::InLevel, true},         {"PROGRESS", Where::InLevel, true},
            {"HOG", Where::Anywhere, true},          {"NUMLEVELS", Where::BeforeLevel, false},
            {"LEVEL", Where::Anywhere, false},       {"INTROMOVIE", Where::InLevel, true},
            {"INTRODEFAULT", Where::InLevel, true},  {"ENDMOVIE", Where::InLevel, true},
            {"MINE", Where::InLevel, true},          {"SECRET", Where::InLevel, false},
            {"BRIEFING", Where::InLevel, true},      {"BRANCH", Where::InLevel, false},
            {"ENDMISSION", Where::InLevel, false},
        };
        const Keyword *k = nullptr;
        for (const Keyword &entry : table)
            if (strcasecmp(keyword, entry.name) == 0) k = &entry;
        if (!k) return fail(TXT_UNKNOWN_KEYWORD, keyword);
        // A level keyword ahead of the first LEVEL would have no entry to write to, so this
        // placement check and the next are what make the level pointer below valid for InLevel
        // keywords. They also keep NUMLEVELS from replacing the table while a level is open.
        if (k->where == Where::BeforeLevel && cur != 0)
            return fail(strcasecmp(k->name, "TRAINER") == 0 ? TXT_TRAINER_PLACE : TXT_PLACE);
        if (k->where == Where::InLevel && cur == 0) return fail(TXT_PLACE);
        // A value that names a file must stay inside the archives and directories it is looked up in.
        if (k->bareValue && !mission_IsBareName(value)) return fail(TXT_UNKNOWN_KEYWORD, keyword);
        MissionLevel *level = cur ? &m.levels[cur - 1] : nullptr;
        std::string_view kw = k->name;
        int n = ReadNumber(value);
        if (kw == "NAME") {
            Copy(m.name, sizeof m.name, value);
        } else if (kw == "MULTI") {
            // Only "no" changes the flag; other values leave the 1 that ResetFields stored.
            if (strcasecmp(value, "no") == 0) m.multi_allowed = 0;
        } else if (kw == "SINGLE") {
            if (strcasecmp(value, "no") == 0) m.single_allowed = 0;
        } else if (kw == "TRAINER") {
            m.training = 1;
        } else if (kw == "AUTHOR") {
            Copy(m.author, sizeof m.author, value);
        } else if (kw == "KEYWORDS") {
        } else if (kw == "DESCRIPTION") {
            AppendDescription(m.desc, sizeof m.desc, value);
            continuing = true;
        } else if (kw == "URL") {
            // Takes the first free slot. Once the slots are full, further addresses are dropped
            // without an error.
            for (auto &url : m.urls)
                if (!url[0]) {
                    Copy(url, sizeof url, value);
                    break;
                }
        } else if (kw == "SHIP") {
            int ship = ship_IndexByName(value);
            // The index is limited to 32 because it becomes a bit: ship 3 gives the mask 8. The
            // mask goes straight into the global Players rather than into m, so it stays even if a
            // later line fails, and a second SHIP line replaces the first.
            if (ship >= 0 && ship < 32)
                for (PlayerRecord &p : Players)
                    p.allowed_ships = 1u << ship;
        } else if (kw == "EMAIL") {
            Copy(m.email, sizeof m.email, value);
        } else if (kw == "SCORE") {
            SetString(level->score, value);
            level->flags |= LVLFLAG_SCORE;
        } else if (kw == "PROGRESS") {
            SetString(level->progress, value);
        } else if (kw == "HOG") {
            // The same keyword has two meanings: inside a level it names that level's archive,
            // before the first LEVEL the mission's extra one.
            if (level) {
                SetString(level->hog, value);
                level->flags |= LVLFLAG_HOG;
            } else {
                SetString(m.extra_hog, value);
            }
        } else if (kw == "NUMLEVELS") {
            if (n <= 0 || n > MAX_MISSION_LEVELS) return fail(TXT_BAD_NUMBER);
            FreeLevels(m.levels, m.num_levels);
            // The empty parentheses zero the entries, which SetString and FreeLevels need, because
            // they free whatever the string pointers hold.
            m.levels = new MissionLevel[n]();
            m.num_levels = n;
        } else if (kw == "LEVEL") {
            // Levels may come in another order, but nothing may follow the highest one: with three
            // levels, 2 then 1 is accepted, while 3 then 1 fails here. Without a NUMLEVELS line
            // the count is 0, so the first LEVEL fails the range check below.
            if (cur != 0 && cur == m.num_levels) return fail(TXT_TOO_MANY_LEVELS);
            if (n <= 0 || n > m.num_levels) return fail(TXT_BAD_NUMBER);
            cur = n;
        } else if (kw == "INTROMOVIE" || kw == "INTRODEFAULT") {
            // With the -intro argument the default intro is passed over, and the level keeps the
            // movie an INTROMOVIE line gave it, if there was one.
            if (kw == "INTRODEFAULT" && args_Find("-intro")) continue;
            SetString(level->intro_movie, value);
            level->flags |= LVLFLAG_INTRO_MOVIE;
        } else if (kw == "ENDMOVIE") {
            SetString(level->end_movie, value);
            level->flags |= LVLFLAG_END_MOVIE;
        } else if (kw == "MINE") {
            SetString(level->filename, value);
        } else if (kw == "SECRET") {
            // Level numbers count from 1, so 0, which ReadNumber also returns for unreadable text,
            // is refused. BRANCH below keeps the same rule.
            if (n <= 0 || n > m.num_levels) return fail(TXT_BAD_NUMBER);
            level->secret_level = uint8_t(n);
            level->flags |= LVLFLAG_SECRET;
        } else if (kw == "BRIEFING") {
            SetString(level->briefing, value);
            level->flags |= LVLFLAG_BRIEFING;
        } else if (kw == "BRANCH") {
            if (n <= 0 || n > m.num_levels) return fail(TXT_BAD_NUMBER);
            level->branch_level = uint8_t(n);
            level->flags |= LVLFLAG_BRANCH;
        } else if (kw == "ENDMISSION") {
            level->flags |= LVLFLAG_FINAL;
        }
    }
    return true;
}

// Overwrites pointers without freeing them, so what the mission owns has to be released first.
// Both permissions start as granted, and a description can only take them away.
void ResetFields(MissionState &m) {
    std::memset(&m, 0, sizeof m);
    m.multi_allowed = 1;
    m.single_allowed = 1;
}

// The summary's reading of a description.
void ReadSummaryLines(CFILE *file, MissionSummary &s) {
    char line[LINE_LENGTH + 1], keyword[KEYWORD_LENGTH + 1], value[VALUE_LENGTH + 1];
    bool continuing = false;
    while (ReadLine(file, line)) {
        if (!line[0]) continue;
        SplitLine(line, keyword, value);
        if (!keyword[0]) {
            if (continuing) {
                AppendDescription(s.desc, sizeof s.desc, value);
                AppendDescription(s.desc, sizeof s.desc, "\n");
            }
            continue;
        }
        continuing = false;
        if (strcasecmp(keyword, "NAME") == 0)
            Copy(s.name, sizeof s.name, value);
        else if (strcasecmp(keyword, "MULTI") == 0) {
            if (strcasecmp(value, "no") == 0) s.multi_allowed = 0;
        } else if (strcasecmp(keyword, "SINGLE") == 0) {
            if (strcasecmp(value, "no") == 0) s.single_allowed = 0;
        } else if (strcasecmp(keyword, "TRAINER") == 0)
            s.training = 1;
        else if (strcasecmp(keyword, "AUTHOR") == 0)
            Copy(s.author, sizeof s.author, value);
        else if (strcasecmp(keyword, "DESCRIPTION") == 0) {
            AppendDescription(s.desc, sizeof s.desc, value);
            continuing = true;
        } else if (strcasecmp(keyword, "NUMLEVELS") == 0)
            s.num_levels = ReadNumber(value);
        else if (strcasecmp(keyword, "KEYWORDS") == 0)
            Copy(s.keywords, sizeof s.keywords, value);
        else if (strcasecmp(keyword, "LEVEL") == 0)
            break;
    }
}

void EmptySummary(MissionSummary &s) {
    std::memset(&s, 0, sizeof s);
    s.multi_allowed = 1;
    s.single_allowed = 1;
}

// Comma-separated tokens, at most 16 of at most 15 characters each.
int SplitTokens(const char *text, char tokens[16][16]) {
    int count = 0;
    const char *p = text;
    while (*p && count < 16) {
        const char *end = std::strchr(p, ',');
        if (!end) end = p + std::strlen(p);
        char token[16];
        Trim(token, sizeof token, p, end - p > 15 ? p + 15 : end);
        Copy(tokens[count++], 16, token);
        p = *end ? end + 1 : end;
    }
    return count;
}

// A text in white centred about x at y.
void DrawCentred(int x, int y, int alpha, const char *text) {
    grtext_DrawText(x - grtext_TextWidth(text) / 2, y, 0xFFFFFF, alpha, text);
}

// Draws the whole frame anew from Loading and Current_mission, so it can be called at any step.
// With a picture the stage lines are shown and the empty part of a bar is left to the picture;
// without one the screen is black and the bars get a grey background.
void DrawLoadingFrame(int kind) {
    const int w = ScreenWidth, h = ScreenHeight;
    const bool picture = Current_mission.loading_picture != 0;
    Game.beginFrame(0, 0, w, h, false, true);
    grtext_QueueFont(SMALL_UI_FONT);
    if (picture) {
        renderer_DrawChunked(&LoadingPicture, 0, 0, 255);
        for (int i = 0; i < Current_mission.stage_lines; i++)
            grtext_DrawText(14, 32 + 15 * i, 0xFFFFFF, 230, Loading.lines[i]);
    } else {
        renderer_ClearToColor(0);
        DrawCentred(w / 2, h / 2, 255, loc_StringById(TXT_LOADING));
    }
    const int x = static_cast<int>(0.025f * w), width = static_cast<int>(0.40625f * w),
              height = static_cast<int>(0.0458333f * h);
    const int tops[2] = {static_cast<int>(0.78333f * h), static_cast<int>(0.9166667f * h)};
    const int labels[2] = {TXT_LOADING, TXT_DATA};
    for (int bar = 0; bar < 2; bar++) {
        const float value = Loading.bars[bar];
        const int top = tops[bar];
        if (!picture) renderer_FillRectangleAlpha(0xC0C0C0, 230, x, top, x + width, top + height);
        // At a screen width of 640 the bar is 260 pixels wide, so a value of 0.5 fills 130.
        const int filled = static_cast<int>(width * value);
        if (filled > 0) renderer_FillRectangleAlpha(0xA60707, 230, x, top, x + filled, top + height);
        // The second bar gets no label until the data load has made some progress.
        if (bar == 1 && !(value > 0)) continue;
        const char *label = loc_StringById(value >= 1.0f ? TXT_DONE : labels[bar]);
        DrawCentred(x + width / 2, top + (height - grtext_TextHeight(label)) / 2, 255, label);
    }
    if (kind == LOADSCREEN_DONE) {
        DrawCentred(320, 200, 255, loc_StringById(TXT_PREPARING));
    } else if (Loading.bars[1] > 0) {
        char name[sizeof level_name + 2];
        std::snprintf(name, sizeof name, "\"%s\"", level_name);
        DrawCentred(320, 200, 255, name);
    }
    Game.endFrame();
    renderer_Flip();
}

void DrawLoadingScreen(int kind) {
    if (!DedicatedServer) {
        if (GraphicsReady) DrawLoadingFrame(kind);
        return;
    }
    // The console shows one percentage at a time: the level bar until it is full, then the data
    // bar. Bars of 1 and 0.25 print 25%.
    bool dataBar = Loading.bars[0] >= 1.0f;
    float value = dataBar ? Loading.bars[1] : Loading.bars[0];
    char where[128];
    std::snprintf(where, sizeof where, "%s level %d", Current_mission.name, Current_mission.cur_level);
    char progress[192];
    FormatOne(progress, sizeof progress, loc_StringById(TXT_PROGRESS_LINE), where);
    static int lastLength = 0;
    char line[320];
    int n = std::snprintf(line, sizeof line, "%s %s %d%%", loc_StringById(dataBar ? TXT_DATA : TXT_LOADING),
                          progress, int(value * 100.0f));
    // Steps back over the previous line so that the new one is written in its place, which is why
    // its length is kept between calls.
    for (int i = 0; i < lastLength; i++)
        dedicated_PrintF("\b");
    dedicated_PrintF("%s", line);
    lastLength = n < 0 ? 0 : n;
}

} // namespace

// Accepts a plain file name and refuses null, an empty name, path separators, a drive colon and
// two dots in a row. "level1.d3l" passes, "maps/level1.d3l" does not, and neither does "a..b".
bool mission_IsBareName(const char *name) {
    if (!name || !name[0]) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
    if (std::strstr(name, "..")) return false;
    return true;
}

// A null text becomes an empty string, so the result is not null. The caller owns it and frees it
// with delete[].
char *mission_DupString(const char *text) {
    return Dup(text ? text : "");
}

void mission_Setup() {
    trace_Record("mission_Setup");
    // Has to come before ResetFields, which would wipe the pointers and archive handles still to
    // be released. On the first call the mission is all zero and there is nothing to free.
    mission_Release();
    ResetFields(Current_mission);
    Loading = LoadingState{};
    if (ddio_JoinPath(MissionsDirectory, BaseDirectory, "missions", nullptr) != 0) MissionsDirectory[0] = 0;
    if (!ddio_DirExists(MissionsDirectory) && !ddio_MakeDir(MissionsDirectory))
        err_Fatal("%s", loc_StringById(TXT_NO_MISSION_DIR));
    static bool registered = false;
    // Registered once however often the setup runs; a failed registration is tried again at the
    // next call.
    if (!registered) registered = exit_Register(mission_Clear);
}

// Frees what the mission owns but leaves its plain fields, such as the name, in place.
// mission_Clear resets those as well.
void mission_Release() {
    mission_UnmountArchive();
    // The shared pools belong to the mission's scripts: a next mission's scripts must not find them,
    // nor its saved games carry them.
    talvor_FreeSharedPools();
    FreeLevels(Current_mission.levels, Current_mission.num_levels);
    Current_mission.levels = nullptr;
    Current_mission.num_levels = 0;
    FreeString(Current_mission.extra_hog);
    FreeString(Current_mission.filename);
    // It pointed into the table just freed.
    Current_mission.level = nullptr;
}

void mission_Clear() {
    trace_Record("mission_Clear");
    // Goes before ResetFields, which would otherwise clear the flag that says the picture has to
    // be freed.
    FreeLoadingPicture();
    mission_Release();
    ResetFields(Current_mission);
}

// Mounts the archive, unpacks its script modules, and adds the voice archive and the add-on table
// that go with its name. A missing voice archive is not an error. The handle is stored only at the
// end and overwrites the old one, so an earlier archive must be unmounted first, as
// mission_ParseMsn does through mission_Clear.
bool mission_MountArchive(const char *path) {
    trace_Record("mission_MountArchive");
    const char *found = app_FindDiscFile(path);
    if (!found) return false;
    char where[DDIO_MAX_PATH];
    Copy(where, sizeof where, found);
    int handle = cfile_MountArchive(where);
    if (!handle) return false;
    talvor_UnpackHogDlls(handle, 1, where);
    char stem[DDIO_MAX_PATH];
    ddio_SplitFullPath(where, nullptr, stem, nullptr);
    const char *voice = nullptr;
    if (strcasecmp(stem, "h3") == 0 || strcasecmp(stem, "training") == 0)
        voice = "h3voice1.hog";
    else if (strcasecmp(stem, "h3_2") == 0)
        voice = "h3voice2.hog";
    if (voice) {
        const char *voicePath = app_FindDiscFile(voice);
        if (voicePath && cfile_Exists(voicePath))
            Current_mission.voice_archive = cfile_MountArchive(voicePath);
    }
    char table[DDIO_MAX_PATH + 8];
    std::snprintf(table, sizeof table, "%s.gam", stem);
    manage_AddAddonTable(table);
    Current_mission.archive = handle;
    return true;
}

void mission_UnmountArchive() {
    trace_Record("mission_UnmountArchive");
    // The unpacked modules are deleted while the archive is still mounted. The handles are zeroed
    // at the end, so a further call unmounts nothing twice.
    if (Current_mission.archive) talvor_DeleteUnpackedDlls(true);
    if (Current_mission.archive) cfile_UnmountArchive(Current_mission.archive);
    if (Current_mission.voice_archive) cfile_UnmountArchive(Current_mission.voice_archive);
    Current_mission.archive = 0;
    Current_mission.voice_archive = 0;
}

// The old mission is gone even when this fails, and a failure after mounting unmounts the new
// archive again through mission_Clear. The file argument must not point into Current_mission,
// because the clearing frees that mission's filename before the argument is used.
bool mission_ParseMsn(const char *file) {
    trace_Record("mission_ParseMsn");
    mission_Clear();
    // A restore that keeps its own count has to set it after this call.
    SavegameRestoreCount = 0;
    MissionParseError = {};
    ParseError error;
    int line = 0;
    if (!file) file = "";
    char path[DDIO_MAX_PATH] = {};
    CFILE *desc = nullptr;
    if (HasExtension(file, ".mn3")) {
        if (!MissionPath(path, file) || !mission_MountArchive(path)) {
            error.text = TXT_ARCHIVE_FAILED;
            ReportParseError(error, 0);
            mission_Clear();
            return false;
        }
        char name[DDIO_MAX_PATH];
        DescriptionName(name, sizeof name, file);
        // Opened through this archive's own handle, so a file of the same name in another mounted
        // archive cannot be picked up instead.
        desc = cfile_OpenInArchive(name, Current_mission.archive);
    } else if (mission_IsBareName(file) && ddio_JoinPath(path, MissionsDirectory, file, nullptr) == 0) {
        desc = cfile_OpenFile(path, "rt");
    }
    if (!desc) {
        error.text = TXT_MSN_OPEN_FAILED;
        ReportParseError(error, 0);
        mission_Clear();
        return false;
    }
    MissionState m;
    ResetFields(m);
    bool ok = ParseDescription(desc, m, error, line);
    cfile_CloseFile(desc);
    if (!ok) {
        ReportParseError(error, line);
        mission_Clear();
        return false;
    }
    // mission_MountArchive stored the handles in Current_mission. They are carried into m because
    // the assignment below replaces the whole struct, and losing them would leave the archives
    // mounted for good.
    int archive = Current_mission.archive, voice = Current_mission.voice_archive;
    m.archive = archive;
    m.voice_archive = voice;
    m.cur_level = 1;
    // Points into the allocated table, not into m, so it remains right after m is copied. A
    // description without levels leaves it null.
    m.level = m.num_levels > 0 ? &m.levels[0] : nullptr;
    m.filename = Dup(file);
    Copy(m.path, sizeof m.path, path);
    m.flags = 0;
    // A plain copy of the fields: the table and strings now belong to Current_mission, and m must
    // not free them.
    Current_mission = m;
    return true;
}

// Level numbers count from 1; a number outside the table, or a level without a file, ends in the
// same error as a failed read. On success the loading screen stays open for the caller's further
// progress, and on failure it is closed here. The picture comes from Current_mission.level rather
// than from n, so that pointer should be set beforehand.
bool mission_StartLevelN(int n) {
    trace_Record("mission_StartLevelN");
    // The controls help a script showed in the last level is not this level's.
    HudControlsHelp = false;
    mission_LoadingScreen(LOADSCREEN_OPEN, 0, nullptr);
    const MissionLevel *level = n >= 1 && n <= Current_mission.num_levels && Current_mission.levels
                                    ? &Current_mission.levels[n - 1]
                                    : nullptr;
    const char *file = level && level->filename ? level->filename : "";
    if (!file[0] || !loadlevel_ReadLevelFile(file)) {
        char message[256];
        FormatOne(message, sizeof message, loc_StringById(TXT_LEVEL_FAILED), file);
        newui_SetFrameCallback(nullptr);
        newui_ShowMessage(loc_StringById(TXT_ERROR), message, 1);
        mission_LoadingScreen(LOADSCREEN_CLOSE, 0, nullptr);
        return false;
    }
    // Geometry changed since the level's route data was made: the routes were rebuilt at the read, but
    // what the data knew of visibility is lost. Said for a moment, so that a level maker sees it.
    if (boa_LevelChecksum() != RouteTable.vis_checksum) {
        char notice[64];
        std::snprintf(notice, sizeof notice, "BOA NOT VALID! %s",
                      terrain_HeightChecksum() != heightChecksum ? "TERRAINOCC NOT VALID!" : "");
        mission_InfoScreen(notice, nullptr, 1);
        timer_SleepMs(2000);
    }
    mission_ApplyLevelText(file);
    return true;
}

void mission_ApplyLevelText(const char *levelFile) {
    trace_Record("mission_ApplyLevelText");
    if (!levelFile || !levelFile[0]) return;
    char name[DDIO_MAX_PATH];
    ReplaceExtension(name, sizeof name, levelFile, ".str");
    char **table = nullptr;
    int count = 0;
    if (!loc_LoadTableFile(name, &table, &count) || !table) return;
    // Goal n: strings 3n, 3n + 1 and 3n + 2 are its title, short text and description, as far as the table
    // holds them.
    for (int n = 0; n < LevelGoals.EntryCount(); n++) {
        GoalEntry *goal = LevelGoals.Goal(n);
        if (!goal) continue;
        // With 8 strings in the table, goal 2 takes its title from string 6 and its short text
        // from string 7, and its description stays as it was. A table that cannot be loaded leaves
        // the goals unchanged.
        if (3 * n < count && table[3 * n]) goal->AssignTitle(table[3 * n]);
        if (3 * n + 1 < count && table[3 * n + 1]) goal->SetShortText(table[3 * n + 1]);
        if (3 * n + 2 < count && table[3 * n + 2]) goal->SetBriefText(table[3 * n + 2]);
    }
    loc_FreeTableFile(table, count);
}

void mission_OpenLevelDll() {
    trace_Record("mission_OpenLevelDll");
    const MissionLevel *level = Current_mission.level;
    if (level && level->filename && level->filename[0]) {
        char stem[DDIO_MAX_PATH], module[DDIO_MAX_PATH + 8];
        ddio_SplitFullPath(level->filename, nullptr, stem, nullptr);
        std::snprintf(module, sizeof module, "%s.dll", stem);
        Current_mission.level_script_loaded = talvor_OpenLevelScriptDll(module) >= 0;
        // The event is held back during a restore. It does not depend on the module having opened,
        // and the object scripts are bound after it in either case.
        if (!talvor_IsRestoring()) talvor_RaiseLevelEvent(EVT_CREATED, nullptr);
    }
    objscript_BindAll();
}

void mission_CloseLevelDll() {
    trace_Record("mission_CloseLevelDll");
    // A cinematic the level's module started ends, with its callback, before the module hears of the end.
    if (LevelModule.loaded) gamecine_ModuleGoing(LevelModule.index);
    // Raised before the module is closed, since a closed module could no longer receive it.
    if (Current_mission.level) talvor_RaiseLevelEvent(EVT_DESTROYED, nullptr);
    talvor_CloseLevelModule();
    Current_mission.level_script_loaded = false;
}

void mission_RunMovie(const char *movie) {
    trace_Record("mission_RunMovie");
    // The skip counts for one call and is used up even when that call has no movie to play.
    if (Current_mission.skip_movie) {
        Current_mission.skip_movie = 0;
        return;
    }
    if (!movie || !movie[0]) return;
    char path[DDIO_MAX_PATH];
    if (Current_mission.filename && IsCampaign(Current_mission.filename)) {
        const char *found = app_FindDiscFile(movie);
        if (!found) return;
        Copy(path, sizeof path, found);
    } else {
        // Outside the campaign the movie has to be a bare name in the movies directory; anything
        // else is passed over without a message.
        if (!mission_IsBareName(movie) || ddio_JoinPath(path, BaseDirectory, "movies", movie, nullptr) != 0)
            return;
    }
    movies_PlayFullScreen(path);
}

// Opens the TelCom when there is a briefing to read or more than one ship to choose from. A mask
// of 5 permits ships 0 and 2, so it opens even without a briefing. With neither reason the level
// may start at once.
bool mission_RunBriefing() {
    trace_Record("mission_RunBriefing");
    int allowed = 0;
    uint32_t permissions = Players[LocalPlayer].allowed_ships;
    for (int i = 0; i < MAX_SHIPS && i < 32; i++)
        if (permissions & (1u << i)) allowed++;
    const MissionLevel *level = Current_mission.level;
    bool hasBriefing = level && level->briefing && level->briefing[0];
    if (!hasBriefing && allowed <= 1) return true;
    // A player who quits from the TelCom stops the level from starting.
    return !telcom_Enter(1, false, true);
}

void mission_WrapToFirstLevel() {
    trace_Record("mission_WrapToFirstLevel");
    if (!(GameModeFlags & GM_MULTI)) return;
    Game.setLevel(1);
    if (DedicatedServer) dedicated_PrintF("%s\n", loc_StringById(TXT_WRAP));
}

// With flip 0 the frame is drawn but not shown, and the caller has to flip it. A dedicated server
// prints the texts instead and ignores flip.
void mission_InfoScreen(const char *title, const char *text, int flip) {
    trace_Record("mission_InfoScreen");
    if (DedicatedServer) {
        if (title) dedicated_PrintF("%s\n", title);
        if (text) dedicated_PrintF("%s\n", text);
        return;
    }
    if (!GraphicsReady) return;
    Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, false, true);
    renderer_ClearToColor(0);
    grtext_QueueFont(SMALL_UI_FONT);
    const int y = ScreenHeight / 2;
    if (title) DrawCentred(ScreenWidth / 2, y, 255, title);
    if (text) DrawCentred(ScreenWidth / 2, y + 2 * grfont_LineHeight(SMALL_UI_FONT), 255, text);
    Game.endFrame();
    if (flip) renderer_Flip();
}

void mission_LoadingScreen(int kind, float fraction, const char *stage) {
    trace_Record("mission_LoadingScreen");
    // The other end hears that this one is still loading, so that it does not give up on it.
    if (GameModeFlags & GM_MULTI) multi_SendServerLoading();
    // Written as a negation so that a value that is not a number also becomes 0; a plain less-than
    // test would let it through.
    if (!(fraction >= 0.0f)) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    // Progress without an open screen draws nothing, though the multiplayer message above has
    // already gone out.
    if (kind != LOADSCREEN_OPEN && !Current_mission.loading_active) return;
    switch (kind) {
    case LOADSCREEN_OPEN: {
        const MissionLevel *level = Current_mission.level;
        // The level's own picture comes first, then the stock one, which multiplayer games do
        // without. If the chosen picture is missing or cannot be loaded, the plain screen is used.
        const char *picture = level && level->progress && level->progress[0] ? level->progress : nullptr;
        if (!picture && !(GameModeFlags & GM_MULTI)) picture = "tunnelload.kgf";
        FreeLoadingPicture();
        Loading = LoadingState{};
        if (picture && !DedicatedServer && cfile_Exists(picture) && LoadLoadingPicture(picture)) {
            Copy(Loading.picture, sizeof Loading.picture, picture);
            Current_mission.loading_picture = 1;
            if (GraphicsReady) Game.setScreenMode(SM_MENU, false);
        }
        Current_mission.stage_lines = 0;
        // Opening only prepares the state; the first frame is drawn by the next progress call.
        Current_mission.loading_active = 1;
        return;
    }
    case LOADSCREEN_LEVEL:
        Loading.bars[0] = fraction;
        Loading.bars[1] = 0;
        break;
    case LOADSCREEN_DATA:
        // The level read is over once data progress arrives, so its bar is forced full.
        // DrawLoadingScreen relies on this to switch bars on a dedicated server.
        Loading.bars[0] = 1;
        Loading.bars[1] = fraction;
        break;
    case LOADSCREEN_DONE:
        Loading.bars[0] = Loading.bars[1] = 1;
        break;
    case LOADSCREEN_CLOSE:
        Loading.picture[0] = 0;
        FreeLoadingPicture();
        Current_mission.loading_active = 0;
        if (DedicatedServer) dedicated_PrintF("\n");
        return;
    default:
        Loading.bars[0] = Loading.bars[1] = 0;
        break;
    }
    if (Current_mission.loading_picture && stage) {
        static const struct {
            const char *prefix;
            int text;
        } stages[] = {{"TERR", TXT_STAGE_TERRAIN},
                      {"CODE", TXT_STAGE_CODE},
                      {"ROOM", TXT_STAGE_ROOMS},
                      {"OBJS", TXT_STAGE_OBJECTS}};
        for (const auto &s : stages) {
            // Only the first four characters of the stage count, and a stage that matches no
            // prefix adds no line.
            if (std::strncmp(stage, s.prefix, 4) != 0) continue;
            // When the list is full the oldest line is dropped and the others move up one, which
            // leaves the last place free for the new line.
            if (Current_mission.stage_lines == MAX_STAGE_LINES) {
                std::memmove(Loading.lines[0], Loading.lines[1],
                             sizeof Loading.lines[0] * (MAX_STAGE_LINES - 1));
                Current_mission.stage_lines--;
            }
            Copy(Loading.lines[Current_mission.stage_lines++], sizeof Loading.lines[0],
                 loc_StringById(s.text));
        }
    }
    DrawLoadingScreen(kind);
}

// The pointer leads into the live list, so its text changes when the lines move up or the screen
// is opened again. Null for an index without a line.
const char *mission_StageLine(int index) {
    if (index < 0 || index >= Current_mission.stage_lines) return nullptr;
    return Loading.lines[index];
}

float mission_LoadingBar(int bar) {
    return bar == 0 || bar == 1 ? Loading.bars[bar] : 0.0f;
}

// Mounts the archive only for the time of the reading and does not touch Current_mission, so it
// can be used while a mission runs. When it returns false the summary has not been written.
bool mission_OpenMsn(const char *file, MissionSummary *summary) {
    if (!file || !summary) return false;
    char path[DDIO_MAX_PATH];
    if (!MissionPath(path, file)) return false;
    int handle = cfile_MountArchive(path);
    if (!handle) return false;
    char name[DDIO_MAX_PATH];
    DescriptionName(name, sizeof name, file);
    CFILE *desc = cfile_OpenInArchive(name, handle);
    bool ok = desc != nullptr;
    if (desc) {
        EmptySummary(*summary);
        ReadSummaryLines(desc, *summary);
        cfile_CloseFile(desc);
    }
    // The description is closed before its archive is unmounted, and the unmount also happens when
    // no description was found.
    cfile_UnmountArchive(handle);
    return ok;
}

bool mission_ReadSummary(const char *file, MissionSummary *summary) {
    if (!file || !summary) return false;
    if (HasExtension(file, ".mn3")) return mission_OpenMsn(file, summary);
    char path[DDIO_MAX_PATH];
    if (!mission_IsBareName(file) || ddio_JoinPath(path, MissionsDirectory, file, nullptr) != 0) return false;
    CFILE *desc = cfile_OpenFile(path, "rt");
    if (!desc) return false;
    EmptySummary(*summary);
    ReadSummaryLines(desc, *summary);
    cfile_CloseFile(desc);
    return true;
}

// The result lies in one static buffer that the next call overwrites, cut to 31 characters. It is
// empty when the description cannot be read.
const char *mission_DisplayName(const char *file) {
    static char name[32];
    MissionSummary s;
    if (mission_ReadSummary(file, &s))
        Copy(name, sizeof name, s.name);
    else
        name[0] = 0;
    return name;
}

int mission_MultiplayerValue(const MissionSummary *summary) {
    return summary ? summary->multi_allowed : 0;
}

bool mission_AllowsMultiplayer(const char *file) {
    MissionSummary s;
    return mission_ReadSummary(file, &s) && s.multi_allowed;
}

// Returns -1 when the mission cannot be read or does not meet the needs, otherwise a limit: the
// mission's GOALS number if GOALPERTEAM is asked for, else 32. For keywords "CTF,GOALS4", the
// needs "CTF,MINGOALS2,GOALPERTEAM" give 4 and "CTF" alone gives 32, while "MINGOALS5" gives -1.
int mission_TestKeywords(const char *file, const char *needs) {
    MissionSummary s;
    if (!mission_ReadSummary(file, &s)) return -1;
    if (!needs || !needs[0]) return 32;
    char need[16][16], have[16][16];
    int needCount = SplitTokens(needs, need), haveCount = SplitTokens(s.keywords, have);
    int goals = 0;
    for (int i = 0; i < haveCount; i++)
        if (strncasecmp(have[i], "GOALS", 5) == 0) goals = ReadNumber(have[i] + 5);
    int minimum = 0;
    bool perTeam = false;
    for (int i = 0; i < needCount; i++) {
        if (strncasecmp(need[i], "MINGOALS", 8) == 0) {
            minimum = ReadNumber(need[i] + 8);
        } else if (strcasecmp(need[i], "GOALPERTEAM") == 0) {
            perTeam = true;
        } else {
            // A need that is neither of the two special forms must match one of the mission's
            // keywords in full, apart from case.
            bool found = false;
            for (int j = 0; j < haveCount && !found; j++)
                found = strcasecmp(need[i], have[j]) == 0;
            if (!found) return -1;
        }
    }
    int result = perTeam ? goals : 32;
    // The goals are tested separately because result is 32 when GOALPERTEAM is not asked for,
    // which would hide a mission with too few goals.
    if (result < minimum || goals < minimum) return -1;
    return result;
}
