/*
 * Turns the statements of a briefing file into TelCom pages and lets the player page through them.
 * briefing_Run calls briefing_BuildPages, which hands the parser the On... callbacks, and then
 * briefing_ShowScreens, which draws frames until the player leaves. The callbacks share Run:
 * OnScreen opens a page there, the effect callbacks add to that page, and OnEndScreen closes it.
 * Run is reset before the parse because the callbacks depend on its page, monitor corner and
 * state.
 */
#include "frontend/telcom/briefing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "frontend/telcom/briefingparse.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "mission/mission.h"

namespace {

// A page of -1 means that no page is open. skipped counts the screens left out by their mission
// flags, so that the pages built stay consecutive.
struct BriefingRun {
    int left = 0, top = 0;
    int page = -1;
    TelComState *state = nullptr;
    char title[100] = {};
    bool haveTitle = false;
    bool firstProgress = true;
    bool screenInUse = false;
    int skipped = 0;
};
BriefingRun Run;

// An effect needs an open page as well as matching flags, so a skipped screen drops the effects
// inside it too.
bool Applies(uint32_t set, uint32_t notSet) {
    return Run.screenInUse && Run.page >= 0 && briefing_FlagsMatch(set, notSet);
}

void OnScreen(int number, const char *, const char *layout, uint32_t set, uint32_t notSet) {
    if (!briefing_FlagsMatch(set, notSet)) {
        Run.screenInUse = false;
        Run.page = -1;
        Run.skipped++;
        return;
    }
    Run.screenInUse = true;
    // With screens 0, 1 and 2 in the script and screen 1 skipped, screen 2 becomes page 1.
    Run.page = number - Run.skipped;
    telcom_BeginScreen(Run.page);
    TelComFillDesc fill{};
    fill.given = TFF_COLOR;
    fill.color = 0x311E96;
    telcom_AddFillEffect(&fill, 1, Run.page, TELCOM_NO_ID);
    // The title shows on screens that follow the $title statement; screens opened before it get
    // none.
    if (Run.haveTitle) {
        TelComTextDesc text{};
        text.flags = TDF_BOX | TDF_FONT | TDF_COLOR;
        text.left = 4, text.right = 300, text.top = 2, text.bottom = 80;
        text.font = 1;
        text.color = 0xC8C8C8;
        telcom_AddTextEffect(&text, Run.title, 1, Run.page, TELCOM_NO_ID);
    }
    if (layout) {
        TelComBitmapDesc bitmap{};
        bitmap.given = TBF_POSITION;
        snprintf(bitmap.file, sizeof bitmap.file, "%s", layout);
        telcom_AddBitmapEffect(&bitmap, 0, Run.page, TELCOM_NO_ID);
    }
}

void OnEndScreen() {
    if (Run.screenInUse) telcom_EndScreen();
    Run.page = -1;
    Run.screenInUse = false;
}

void OnText(TelComTextDesc *desc, const char *text, const char *, int id) {
    if (!Applies(desc->isset, desc->isnset)) return;
    char *replaced = nullptr;
    bool tagged = briefing_ReplaceLevelTags(text, &replaced);
    telcom_AddTextEffect(desc, tagged ? replaced : text, 0, Run.page, id);
    // replaced is still null when no tag was found, and delete[] of null does nothing.
    delete[] replaced;
}

void OnBitmap(TelComBitmapDesc *desc, const char *) {
    if (Applies(desc->isset, desc->isnset)) telcom_AddBitmapEffect(desc, 0, Run.page, TELCOM_NO_ID);
}

void OnMovie(TelComMovieDesc *desc, const char *) {
    if (Applies(desc->isset, desc->isnset)) telcom_AddMovieEffect(desc, 0, Run.page, TELCOM_NO_ID);
}

void OnSound(TelComSoundDesc *desc, const char *) {
    if (Applies(desc->isset, desc->isnset)) telcom_AddSoundEffect(desc, 0, Run.page, TELCOM_NO_ID);
}

void OnButton(TelComButtonDesc *desc, const char *, int id) {
    if (!Applies(desc->isset, desc->isnset)) return;
    // Button positions in the script are relative to the first monitor, whose corner is added
    // here.
    desc->x += Run.left;
    desc->y += Run.top;
    desc->tab_stop = 0;
    telcom_AddButtonEffect(desc, 0, Run.page, id);
}

void OnPoly(BriefingPolyDesc *desc) {
    Applies(desc->isset, desc->isnset);
}

void OnTitle(const char *text) {
    snprintf(Run.title, sizeof Run.title, "%s", text);
    Run.haveTitle = true;
}

// Zero or less leaves the present static as it is. The screen's flags play no part, so this also
// acts between screens.
void OnStatic(float amount) {
    if (amount > 0) telcom_StaticOn(amount);
}

void OnGlitch(float amount) {
    if (amount > 0) telcom_GlitchOn(amount);
}

// Called by the parser before it reads a line. The sound frame opened here stays open while that
// line is handled; the next call closes it, and briefing_BuildPages closes the last one. True ends
// the parse.
bool OnProgress() {
    if (!Run.firstProgress) GameSound.FrameFinish();
    Run.firstProgress = false;
    GameSound.FrameStart(TelcomInGame);
    TelComState *state = Run.state;
    bool abort = !state->running || state->current_screen != TCSCREEN_BRIEFING;
    telcom_PollInput(state);
    telcom_DrawFrame(true, false, 1);
    if (GameApp) GameApp->PumpMessages();
    if (telcom_EscapeDown()) {
        state->running = 0;
        abort = true;
    }
    return abort;
}

} // namespace

// Needs the whole of set and no bit of notSet; zero masks match. With mission flags 5, set 4 and
// notSet 2 match, while set 6 fails because bit 1 is missing.
bool briefing_FlagsMatch(uint32_t set, uint32_t notSet) {
    uint32_t flags = Current_mission.flags;
    return (flags & set) == set && (flags & notSet) == 0;
}

// The tag numbers follow the order of the table in briefing_ReplaceLevelTags. On level 5, tags 0,
// 1 and 2 give 5, 4 and 6; other numbers give an empty text.
void briefing_FormatLevelTag(char *out, int tag) {
    int level = Current_mission.cur_level;
    switch (tag) {
    case 0:
        snprintf(out, 16, "%d", level);
        break;
    case 1:
        snprintf(out, 16, "%d", level - 1);
        break;
    case 2:
        snprintf(out, 16, "%d", level + 1);
        break;
    default:
        out[0] = 0;
        break;
    }
}

// Copies the text while swapping tags, whatever their case: on level 3, "Level #LEVELNUM#" becomes
// "Level 3". A # that starts no tag is copied as it stands.
bool briefing_ReplaceLevelTags(const char *text, char **out) {
    *out = nullptr;
    static const char *const tags[3] = {"#LEVELNUM#", "#PLEVELNUM#", "#NLEVELNUM#"};
    std::string result;
    bool replaced = false;
    for (const char *p = text; *p;) {
        if (*p == '#') {
            int found = -1;
            for (int t = 0; t < 3 && found < 0; t++)
                if (strncasecmp(p, tags[t], strlen(tags[t])) == 0) found = t;
            if (found >= 0) {
                char number[16];
                briefing_FormatLevelTag(number, found);
                result += number;
                p += strlen(tags[found]);
                replaced = true;
                continue;
            }
        }
        result += *p++;
    }
    if (!replaced) return false;
    *out = new char[result.size() + 1];
    memcpy(*out, result.c_str(), result.size() + 1);
    return true;
}

bool briefing_ShowScreens(TelComState *state) {
    telcom_ShowPage(0);
    while (state->running && state->current_screen == TCSCREEN_BRIEFING) {
        GameSound.FrameStart(TelcomInGame);
        telcom_PollInput(state);
        telcom_DrawFrame(true, false, 1);
        if (GameApp) GameApp->PumpMessages();
        if (telcom_EscapeDown()) state->running = 0;
        GameSound.FrameFinish();
    }
    return true;
}

bool briefing_BuildPages(const char *file, TelComState *state) {
    Run = BriefingRun{};
    Run.left = state->monitors[0].left;
    Run.top = state->monitors[0].top;
    Run.state = state;
    BriefingParser parser{};
    BriefingCallbacks callbacks{};
    callbacks.text = OnText;
    callbacks.bitmap = OnBitmap;
    callbacks.movie = OnMovie;
    callbacks.poly = OnPoly;
    callbacks.sound = OnSound;
    callbacks.button = OnButton;
    callbacks.screen = OnScreen;
    callbacks.end_screen = OnEndScreen;
    callbacks.progress = OnProgress;
    callbacks.title = OnTitle;
    callbacks.static_on = OnStatic;
    callbacks.glitch = OnGlitch;
    briefing_CopyCallbacks(&parser, &callbacks);
    telcom_ClearScreens(false);
    telcom_ShowPage(TELCOM_POWER_PAGE);
    int result = briefing_Parse(&parser, file);
    // When the file could not be opened, progress was not called and no sound frame is open.
    if (!Run.firstProgress) GameSound.FrameFinish();
    return result == 0;
}

// Returns false on both paths. After Escape during the parse, running is 0, so the display loop
// ends at once and the power-up page is rebuilt as usual.
bool briefing_Run(const char *file, TelComState *state) {
    if (!cfile_Exists(file)) {
        state->running = 0;
        return false;
    }
    if (briefing_BuildPages(file, state)) briefing_ShowScreens(state);
    telcom_ClearScreens(true);
    telcom_BuildPowerUpScreen();
    telcom_ShowPage(TELCOM_POWER_PAGE);
    telcom_StaticOff();
    telcom_GlitchOff();
    return false;
}
