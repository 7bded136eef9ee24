/*
 * Runs two TelCom screens, the ship's cargo and the level's goals. Both build page 0 from effects,
 * install a draw callback, repeat frames in RunFrames until the state stops or names another
 * screen, then tear the page down. The cargo callback reads the player's state afresh as it draws.
 * The goals callback depends on more: goals_BuildList and goals_LoadPictures must have filled the
 * shared list and pictures, and its first pass over the list records the boxes that goals_EntryAt
 * tests against the mouse to choose the tool tip.
 */
#include "frontend/telcom/telcomgoals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/localization.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/loadlevel.h"

GoalListEntry *GoalEntries;
// Indexes into GoalEntries in drawing order. Sorting moves these numbers only, so an entry keeps
// its place in GoalEntries.
int32_t *GoalOrder;
int GoalEntryCount;
GoalToolTip GoalsToolTip;
ChunkedBitmap GoalsArrow;
float GoalsArrowLevel = 255;
int GoalsArrowDirection = -1;

namespace {

constexpr uint32_t SCREEN_BLUE = 0x311E96;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t PRIORITY_RED = 0xFF2828;
constexpr uint32_t DONE_GREEN = 0x28FF28;
constexpr uint32_t FAILED_RED = 0xFF2828;
constexpr uint32_t OPEN_YELLOW = 0xFFFF28;
constexpr float TOOLTIP_SPEED = 400.0f;

// The goal state flags this screen reads.
enum : uint32_t {
    GOAL_SECONDARY = 0x02,
    GOAL_LISTED = 0x04,
    GOAL_COMPLETED = 0x08,
    GOAL_PRIORITY = 0x10,
    GOAL_FAILED = 0x80,
};

struct CargoLine {
    const char *text;
    int kind;
};
const CargoLine CargoLines[7] = {
    {"Ship Status", CARGO_NOTHING},     {"Shields", CARGO_SHIELDS},
    {"Energy", CARGO_ENERGY},           {"Primaries", CARGO_PRIMARIES},
    {"Secondaries", CARGO_SECONDARIES}, {"Counter Measures", CARGO_COUNTERMEASURES},
    {"Inventory", CARGO_INVENTORY},
};
// Indexed by weapon number, which is also the bit number in weapon_flags: 0 to 9 are drawn as
// primaries and 10 to 20 as secondaries, so the order must not change.
const char *const WeaponNames[21] = {
    "Laser",  "Vauss",   "Microwave", "Plasma",        "Fusion",  "Super Laser",   "Mass Driver",
    "Napalm", "EMD Gun", "Omega",     "Concussion",    "Homing",  "Impact Mortar", "Smart",
    "Mega",   "Frag",    "Guided",    "Napalm Rocket", "Cyclone", "Black Shark",   "Yellow Flare",
};

bool ArrowLoaded = false;
bool HaveTipPicture = false;

const TelComMonitor &Main() {
    return Telcom.monitors[0];
}

int LineHeight(FontHandle font) {
    return font >= 0 ? grfont_LineHeight(font) : 0;
}

// The ship's shields or the player's energy as a whole percentage, never below 0.
int Percent(float value) {
    // Written as a negated test so that NaN also gives 0. One unit counts as one percent, so 57.9
    // is cut to 57 and values over 100 show as more than 100%.
    if (!(value > 0)) return 0;
    return static_cast<int>(value * 0.01f * 100.0f);
}

void ScreenPage() {
    telcom_BeginScreen(0);
    TelComFillDesc fill{};
    fill.given = TFF_COLOR;
    fill.color = SCREEN_BLUE;
    telcom_AddFillEffect(&fill, 0, 0, TELCOM_NO_ID);
    telcom_AddFillEffect(&fill, 1, 0, TELCOM_NO_ID);
}

void Title(int id, int left, int top) {
    TelComTextDesc text{};
    text.flags = TDF_BOX | TDF_FONT | TDF_COLOR;
    text.left = left, text.right = 380;
    text.font = 1;
    text.color = WHITE;
    text.top = top;
    text.bottom = 50;
    telcom_AddTextEffect(&text, telcom_FormatText("%s", loc_StringById(id)), 1, 0, TELCOM_NO_ID);
}

// Frames of a screen until it ends or another screen is asked for.
void RunFrames(TelComState *state, int screen, bool untilNotRunning) {
    bool last = false;
    while (!last) {
        GameSound.FrameStart(TelcomInGame);
        // With untilNotRunning, only 0 ends the loop; without it, any value but 1 does. Setting
        // last instead of breaking lets the frame finish, so FrameStart stays paired with
        // FrameFinish. Escape clears running late in a frame, and the next pass sees it and draws
        // once more.
        bool ended = untilNotRunning ? !state->running : state->running != 1;
        if (ended || state->current_screen != screen) last = true;
        telcom_PollInput(state);
        telcom_DrawFrame(true, false, 1);
        if (GameApp) GameApp->PumpMessages();
        if (telcom_EscapeDown()) state->running = 0;
        GameSound.FrameFinish();
    }
}

void EndScreen() {
    telcom_ClearScreens(false);
    telcom_ShowPage(TELCOM_POWER_PAGE);
    telcom_SetScreenCallback(nullptr);
}

GoalEntry *Goal(int n) {
    return LevelGoals.Goal(n);
}

uint32_t Flags(int n) {
    GoalEntry *g = Goal(n);
    return g ? g->StateFlags(1, 0) : 0;
}

int Importance(int n) {
    GoalEntry *g = Goal(n);
    return g ? static_cast<int8_t>(g->Importance(1, 0)) : 0;
}

int OrderNumber(int n) {
    GoalEntry *g = Goal(n);
    return g ? g->OrderNumber(1, 0) : 0;
}

void MarkCurrent(int goal) {
    for (int i = 0; i < GoalEntryCount; i++)
        if (GoalEntries[i].goal == goal) GoalEntries[i].current = 1;
}

// The last opaque pixel of a picture, in reading order.
void FindCorner(BitmapHandle picture) {
    // The corner stays 0, 0 when the picture has no opaque pixel. The scan runs from the end, and
    // bit 0x8000 marks a pixel as opaque: in a 32 by 32 picture whose last pixel is opaque, i is
    // 1023 and the corner is 1023 % 32 = 31, 1023 / 32 = 31.
    GoalsToolTip.corner_x = GoalsToolTip.corner_y = 0;
    const uint16_t *px = bitmap_Pixels(picture);
    int w = bitmap_Width(picture), h = bitmap_Height(picture);
    if (!px || w <= 0 || h <= 0) return;
    for (int i = w * h - 1; i >= 0; i--)
        if (px[i] & 0x8000) {
            GoalsToolTip.corner_x = i % w;
            GoalsToolTip.corner_y = i / w;
            return;
        }
}

// Wraps the text to the width into out; the number of line breaks and the widest line.
int Wrap(const char *text, int width, char *out, size_t size, int *widest) {
    // out holds the plain text before any wrapping, so a width of 0 or less, or a failed
    // allocation, still leaves text to draw. Wrapping uses the current font, so callers queue
    // theirs first.
    std::snprintf(out, size, "%s", text);
    if (width > 0) {
        char *copy = new (std::nothrow) char[size];
        if (copy) {
            std::snprintf(copy, size, "%s", text);
            grtext_WrapText(copy, out, width, grtext_CurrentFont());
            delete[] copy;
        }
    }
    int breaks = 0;
    *widest = 0;
    char line[1024];
    for (const char *p = out; p;) {
        const char *next = grtext_NextLine(p, line);
        *widest = std::max(*widest, grtext_TextWidth(line));
        if (next) breaks++;
        p = next;
    }
    return breaks;
}

// min and max stop the move exactly on the target, and goals_Draw relies on that when it compares
// sizes with ==. With a step of 20 and a target of 100, 90 moves to 100, not 110.
float Toward(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

} // namespace

// Cargo -------------------------------------------------------------------------------------------------

bool cargo_HasWeapon(int n) {
    if (n < 0 || n >= 32) return false;
    return (Players[LocalPlayer].weapon_flags >> n) & 1u;
}

// Returns the y for the next line, advanced only by what was drawn, so a weapon group with nothing
// owned takes no space. Weapon rows take their words from WeaponNames and ignore text.
int cargo_DrawLine(int kind, int y, const char *text) {
    int x0 = Main().left + 20;
    int line = LineHeight(BRIEFING_FONT);
    switch (kind) {
    case CARGO_SHIELDS:
    case CARGO_ENERGY: {
        float value = 0;
        if (kind == CARGO_SHIELDS) {
            int slot = Players[LocalPlayer].object_index;
            const Object *ship = slot >= 0 && slot < MAX_OBJECTS ? &Objects[slot] : PlayerObject;
            value = ship ? ship->shields : 0;
        } else {
            value = Players[LocalPlayer].energy;
        }
        grtext_QueueString(x0 + 30, y, text);
        grtext_FormatAt(x0 + 400, y, "%d%c", Percent(value), '%');
        return y + line;
    }
    case CARGO_PRIMARIES:
    case CARGO_SECONDARIES: {
        int first = kind == CARGO_PRIMARIES ? 0 : 10, last = kind == CARGO_PRIMARIES ? 9 : 20;
        for (int w = first; w <= last; w++) {
            if (!cargo_HasWeapon(w)) continue;
            grtext_QueueString(x0 + 30, y, WeaponNames[w]);
            y += line;
        }
        return y;
    }
    default:
        return y;
    }
}

void cargo_Draw() {
    grtext_QueueFont(BRIEFING_FONT);
    grtext_QueueColor(WHITE);
    grtext_QueueAlpha(255);
    int y = Main().top + 10;
    for (const CargoLine &line : CargoLines)
        y = cargo_DrawLine(line.kind, y, line.text);
}

int telcom_CargoScreen(TelComState *state) {
    ScreenPage();
    Title(315, 75, 2);
    telcom_EndScreen();
    telcom_ShowPage(0);
    telcom_SetScreenCallback(cargo_Draw);
    RunFrames(state, TCSCREEN_CARGO, true);
    EndScreen();
    return 1;
}

// Goals -------------------------------------------------------------------------------------------------

bool goals_Compare(const GoalListEntry &a, const GoalListEntry &b) {
    // Answers whether a belongs after b, the reverse of a std::sort predicate. Goals with open set
    // come first, then lower importance, then priority goals, then lower order numbers; importance
    // 1 therefore stands above 3. Two priority goals that tie on importance give false both ways,
    // so they keep their level order.
    if (a.open != b.open) return !a.open;
    int ia = Importance(a.goal), ib = Importance(b.goal);
    if (ia != ib) return ia > ib;
    if (a.priority != b.priority) return !a.priority;
    if (a.priority) return false;
    return OrderNumber(a.goal) > OrderNumber(b.goal);
}

void goals_FreeList() {
    delete[] GoalEntries;
    delete[] GoalOrder;
    GoalEntries = nullptr;
    GoalOrder = nullptr;
    GoalEntryCount = 0;
}

void goals_BuildList() {
    goals_FreeList();
    int count = 0, total = std::clamp(LevelGoals.EntryCount(), 0, MAX_LEVEL_GOALS);
    for (int n = 0; n < total; n++)
        if (Flags(n) & GOAL_LISTED) count++;
    if (count == 0) return;
    GoalEntries = new (std::nothrow) GoalListEntry[static_cast<size_t>(count)];
    GoalOrder = new (std::nothrow) int32_t[static_cast<size_t>(count)];
    if (!GoalEntries || !GoalOrder) {
        goals_FreeList();
        // Out of memory: whatever was allocated is dropped and the menu is asked for. A level with
        // no listed goals returns earlier instead, and goals_Draw then shows a single centred
        // message.
        Telcom.current_screen = TCSCREEN_MENU;
        return;
    }
    for (int n = 0; n < total; n++) {
        uint32_t flags = Flags(n);
        if (!(flags & GOAL_LISTED)) continue;
        GoalListEntry &e = GoalEntries[GoalEntryCount];
        // The first value is set for goals without GOAL_SECONDARY, whether completed or not. The
        // four -1 values are the box, and a negative left edge marks an entry that has not been
        // drawn yet.
        e = {static_cast<uint8_t>(!(flags & GOAL_SECONDARY)),
             static_cast<uint8_t>((flags & GOAL_PRIORITY) != 0),
             0,
             n,
             -1,
             -1,
             -1,
             -1};
        GoalOrder[GoalEntryCount] = GoalEntryCount;
        GoalEntryCount++;
    }
    LevelGoals.CollectCurrent();
    for (int i = 0; LevelGoals.CurrentAt(i) != -1; i++)
        MarkCurrent(LevelGoals.CurrentAt(i));
    LevelGoals.CollectCurrentOther();
    for (int i = 0; LevelGoals.CurrentOtherAt(i) != -1; i++)
        MarkCurrent(LevelGoals.CurrentOtherAt(i));
    // Insertion sort: stable, so equal keys keep the goals' order.
    for (int i = 1; i < GoalEntryCount; i++)
        for (int j = i; j > 0 && goals_Compare(GoalEntries[GoalOrder[j - 1]], GoalEntries[GoalOrder[j]]); j--)
            std::swap(GoalOrder[j - 1], GoalOrder[j]);
}

// Returns a goal number, not an index into GoalEntries, or -1 when nothing is hit. Points on a
// box's edge count as inside.
int goals_EntryAt(int x, int y) {
    for (int i = 0; i < GoalEntryCount; i++) {
        const GoalListEntry &e = GoalEntries[i];
        if (e.box_left < 0) continue;
        if (x >= e.box_left && x <= e.box_right && y >= e.box_top && y <= e.box_bottom) return e.goal;
    }
    return -1;
}

void goals_LoadPictures() {
    goals_FreePictures();
    BitmapHandle tip = bitmap_LoadFile("TelcomToolTip.kgf", false, PIXFMT_1555);
    if (tip <= 0) {
        tip = bitmap_Create(32, 32, 0);
        if (tip > 0)
            if (uint16_t *px = bitmap_Pixels(tip)) std::fill(px, px + 32 * 32, static_cast<uint16_t>(0x8000));
    }
    if (tip > 0) {
        FindCorner(tip);
        // This flag is what later allows drawing and freeing, so it is set only when chunks really
        // exist. FindCorner has to run before the source bitmap is released below.
        HaveTipPicture = bitmap_MakeChunked(tip, &GoalsToolTip.picture) != 0 && GoalsToolTip.picture.chunks;
        bitmap_Release(tip);
    }
    BitmapHandle arrow = bitmap_LoadFile("CurrObjectiveArrow.kgf", false, PIXFMT_1555);
    if (arrow > 0) {
        ArrowLoaded = bitmap_MakeChunked(arrow, &GoalsArrow) != 0 && GoalsArrow.chunks;
        bitmap_Release(arrow);
    }
}

void goals_FreePictures() {
    if (HaveTipPicture) bitmap_FreeChunked(&GoalsToolTip.picture);
    if (ArrowLoaded) bitmap_FreeChunked(&GoalsArrow);
    GoalsToolTip.picture = ChunkedBitmap{};
    GoalsArrow = ChunkedBitmap{};
    HaveTipPicture = ArrowLoaded = false;
}

void goals_Reset() {
    goals_FreeList();
    goals_FreePictures();
    // Wiped only after goals_FreePictures, which still needs the chunks held in it.
    GoalsToolTip = GoalToolTip{};
    GoalsArrowLevel = 255;
    GoalsArrowDirection = -1;
}

void goals_Draw() {
    const TelComMonitor &m = Main();
    int x0 = m.left + 10, y0 = m.top + 10, x1 = m.right - 10, y1 = m.bottom - 10;
    float frameTime = TelcomFrame.frame_time;

    // The level runs between 100 and 255 at 255 a second, so one sweep of 155 takes about 0.6
    // seconds. Reaching either end clamps it and turns the direction round, even after a long
    // frame.
    GoalsArrowLevel += static_cast<float>(GoalsArrowDirection) * frameTime * 255.0f;
    if (GoalsArrowLevel >= 255) {
        GoalsArrowLevel = 255;
        GoalsArrowDirection = -1;
    } else if (GoalsArrowLevel <= 100) {
        GoalsArrowLevel = 100;
        GoalsArrowDirection = 1;
    }
    int blink = static_cast<int>(GoalsArrowLevel);

    grtext_QueueAlpha(255);
    grtext_QueueFont(BBRIEFING_FONT);
    grtext_QueueColor(WHITE);
    int big = LineHeight(BBRIEFING_FONT);
    char text[256];
    loc_Format(text, sizeof text, 10, static_cast<int>(Current_mission.cur_level));
    grtext_QueueString(x1 - 15 - grtext_TextWidth(text), y0, text);
    grtext_QueueString(x0 + 15, y0, level_name[0] ? level_name : loc_StringById(11));

    int y = y0 + big + 15;
    bool openListed = false, closedListed = false;
    for (int i = 0; i < GoalEntryCount; i++) {
        GoalListEntry &e = GoalEntries[GoalOrder[i]];
        if (e.open && !openListed) {
            openListed = true;
            grtext_QueueFont(BBRIEFING_FONT);
            grtext_QueueColor(WHITE);
            grtext_QueueString(x0 + 15, y, loc_StringById(12));
            y += big + 1;
        }
        if (!e.open && !closedListed) {
            closedListed = true;
            if (openListed) y += 10;
            grtext_QueueFont(BBRIEFING_FONT);
            grtext_QueueColor(WHITE);
            grtext_QueueString(x0 + 15, y, loc_StringById(13));
            y += big + 1;
        }
        grtext_QueueFont(BRIEFING_FONT);
        int line = LineHeight(BRIEFING_FONT);
        // Priority goals start 20 pixels further left and wrap 20 wider: 25 + 315 and 45 + 295
        // both end at x0 + 340, where the status word starts.
        int x = e.priority ? x0 + 25 : x0 + 45;
        char title[256] = {}, wrapped[256];
        if (GoalEntry *g = Goal(e.goal)) g->CopyTitle(title, sizeof title);
        int widest;
        Wrap(title, e.priority ? 315 : 295, wrapped, sizeof wrapped, &widest);
        grtext_QueueColor(e.priority ? PRIORITY_RED : WHITE);
        int first = y, lastY = y, lastWidth = 0;
        char one[256];
        for (const char *p = wrapped; p;) {
            const char *next = grtext_NextLine(p, one);
            grtext_QueueString(x, y, one);
            lastY = y;
            lastWidth = grtext_TextWidth(one);
            p = next;
            if (y + line + 2 >= y1) break;
            y += line + 2;
        }
        // Recorded on the first draw only; goals_BuildList sets the box back to -1 with each new
        // list.
        if (e.box_left < 0) {
            e.box_left = x;
            e.box_right = x1;
            e.box_top = first;
            e.box_bottom = lastY + line;
        }
        grtext_QueueColor(WHITE);
        int dot = std::max(1, grtext_TextWidth("."));
        // The first dot starts at the text's width rounded up to a whole number of dots: with 101
        // pixels of text and 4 per dot, (101 + 3) / 4 * 4 = 104. That keeps the dots of equally
        // indented rows in line, and stopping at x0 + 330 leaves a gap before the status word.
        for (int dx = x + (lastWidth + dot - 1) / dot * dot; dx + dot <= x0 + 330; dx += dot)
            grtext_QueueString(dx, lastY, ".");
        bool blinkWord = false;
        if (e.current) {
            if (ArrowLoaded)
                renderer_DrawChunkedScaled(&GoalsArrow, x - line - 2, first, line, line, blink);
            else
                blinkWord = true;
        }
        uint32_t flags = Flags(e.goal);
        // The flags are read again each frame, so a goal that changes while the screen is open
        // changes here too. Completed wins when both bits are set.
        int word = flags & GOAL_COMPLETED ? 57 : flags & GOAL_FAILED ? 765 : 58;
        uint32_t colour = flags & GOAL_COMPLETED ? DONE_GREEN
                          : flags & GOAL_FAILED  ? FAILED_RED
                                                 : OPEN_YELLOW;
        grtext_QueueColor(static_cast<int>(colour));
        if (blinkWord) grtext_QueueAlpha(blink);
        grtext_QueueString(x0 + 340, first, loc_StringById(word));
        if (blinkWord) grtext_QueueAlpha(255);
        y = lastY + line + 2;
    }
    if (GoalEntryCount == 0) {
        grtext_QueueFont(BBRIEFING_FONT);
        grtext_QueueColor(WHITE);
        const char *none = loc_StringById(45);
        grtext_QueueString((x0 + x1 - grtext_TextWidth(none)) / 2, (y0 + y1 - big) / 2, none);
    }

    // The tool tip of the goal under the mouse.
    int mx = 0, my = 0, dx = 0, dy = 0;
    ddio_ReadMouse(&mx, &my, &dx, &dy);
    int goal = goals_EntryAt(mx, my);
    grtext_QueueFont(BRIEFING_FONT);
    GoalToolTip &tip = GoalsToolTip;
    char description[1024] = {};
    if (GoalEntry *g = goal >= 0 ? Goal(goal) : nullptr) g->CopyBriefText(description, sizeof description);
    const char *start = description;
    while (*start == ' ' || *start == '\t')
        start++;
    int breaks = 0, widest = 0;
    if (goal < 0 || !*start) {
        // The tip shrinks to nothing over several frames rather than vanishing, but its text is
        // cleared at once.
        tip.target_width = tip.target_height = 0;
        tip.text[0] = 0;
    } else {
        int width = grtext_TextWidth(start);
        // Short text wraps at 45 pixels less than its own width, so 200 wraps at 155 and moves
        // onto a second line where it can break. At 300 this gives 255, the limit for longer text;
        // at 45 or less the width isn't positive, and Wrap leaves the text as it is.
        breaks = Wrap(start, width < 301 ? width - 45 : 255, tip.text, sizeof tip.text, &widest);
        tip.target_width = static_cast<float>(widest + 20);
        tip.target_height = static_cast<float>((breaks + 1) * LineHeight(BRIEFING_FONT) + 10);
    }
    float step = frameTime * TOOLTIP_SPEED;
    tip.width = Toward(tip.width, tip.target_width, step);
    tip.height = Toward(tip.height, tip.target_height, step);
    if (tip.width <= 0 || tip.height <= 0) return;
    int px = mx + tip.corner_x, py = my + tip.corner_y;
    // Testing the target width as well puts a growing tip to the left of the mouse from the start,
    // not halfway through.
    if (px + tip.width > m.right || px + tip.target_width > m.right) px -= static_cast<int>(tip.width);
    if (HaveTipPicture)
        renderer_DrawChunkedScaled(&tip.picture, px, py, static_cast<int>(tip.width),
                                   static_cast<int>(tip.height), 255);
    // Text waits until the box has its full size, so it is not drawn outside a box that is still
    // growing.
    if (tip.width == tip.target_width && tip.height == tip.target_height && tip.text[0]) {
        grtext_QueueColor(WHITE);
        int line = LineHeight(BRIEFING_FONT), ty = py + 5;
        char one[1024];
        for (const char *p = tip.text; p; ty += line) {
            p = grtext_NextLine(p, one);
            grtext_QueueString(px + 10, ty, one);
        }
    }
}

bool telcom_GoalsScreen(TelComState *state) {
    ScreenPage();
    TelComBitmapDesc background{};
    std::snprintf(background.file, sizeof background.file, "TelcomGoalBkg.kgf");
    background.given = TBF_POSITION;
    telcom_AddBitmapEffect(&background, 0, 0, TELCOM_NO_ID);
    // Must come before goals_LoadPictures, which stores the picture and its corner in this struct.
    GoalsToolTip = GoalToolTip{};
    goals_LoadPictures();
    Title(63, 0, 4);
    telcom_EndScreen();
    telcom_ShowPage(0);
    telcom_SetScreenCallback(goals_Draw);
    goals_BuildList();
    RunFrames(state, TCSCREEN_GOALS, false);
    EndScreen();
    // Freed after EndScreen has removed the callback, since goals_Draw reads the list and both
    // pictures.
    goals_FreeList();
    goals_FreePictures();
    return true;
}
