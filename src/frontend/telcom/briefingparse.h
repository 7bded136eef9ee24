// The parser of briefing scripts: `$` statements that describe numbered TelCom screens. It knows nothing of
// the TelCom and reports each statement through a record of callbacks.
#pragma once

#include <cstdint>

#include "frontend/telcom/telcomeffects.h"

struct CFILE;

constexpr int BRIEFING_TEXT_SIZE = 8192;

struct BriefingPolyDesc {
    float values[9];
    char name[32];
    uint32_t isset, isnset;
};

struct BriefingCallbacks {
    void (*text)(TelComTextDesc *desc, const char *text, const char *description, int id);
    void (*bitmap)(TelComBitmapDesc *desc, const char *description);
    void (*movie)(TelComMovieDesc *desc, const char *description);
    void (*poly)(BriefingPolyDesc *desc);
    void (*sound)(TelComSoundDesc *desc, const char *description);
    void (*button)(TelComButtonDesc *desc, const char *description, int id);
    void (*screen)(int number, const char *description, const char *layout, uint32_t isset, uint32_t isnset);
    void (*end_screen)();
    bool (*progress)();
    void (*title)(const char *text);
    void (*static_on)(float amount);
    void (*glitch)(float amount);
};

struct BriefingParser {
    BriefingCallbacks callbacks;
    int line;
    bool error;
    // The last error's text, for tests and diagnostics.
    const char *message;
};

enum BriefingKeyword : int {
    BK_SCREEN,
    BK_BUTTON,
    BK_TEXT,
    BK_ENDTEXT,
    BK_BITMAP,
    BK_ENDSCREEN,
    BK_MOVIE,
    BK_POLY,
    BK_TITLE,
    BK_SOUND,
    BK_STATIC,
    BK_GLITCH,
    BK_VOICE,
};

int briefing_Parse(BriefingParser *parser, const char *file);
// A new heap text (delete[]); null at the end of the file.
char *briefing_ReadLine(CFILE *file);
const char *briefing_MatchKeyword(const char *line, int *keyword);
const char *briefing_SkipSpace(const char *at);
const char *briefing_ReadToken(BriefingParser *parser, const char *at, char *out, int size);
const char *briefing_ReadString(BriefingParser *parser, const char *at, char *out, int size);
const char *briefing_ReadInt(BriefingParser *parser, const char *at, int *out);
const char *briefing_ReadFloat(BriefingParser *parser, const char *at, float *out);
const char *briefing_ExpectComma(BriefingParser *parser, const char *at);
void briefing_Error(BriefingParser *parser, const char *message, const char *at);
void briefing_ClearCallbacks(BriefingCallbacks *callbacks);
void briefing_CopyCallbacks(BriefingParser *parser, const BriefingCallbacks *callbacks);
