/*
 * Holds the level's goals packed from index 0, decides when they complete, and saves, loads and
 * replicates them. Progress arrives by two ways: ReportEvent ticks off the items that wait for an
 * event, and Tick tests the goals about where the players are. Both finish a goal by setting
 * LGF_COMPLETED through StateFlags, which announces it once. PrepareLevel has to run after the
 * goals and the level are loaded, because it marks the objects, rooms and triggers the goals wait
 * for. On a server, changes of title, flags and order go to Replicate, while SendAllToPlayer
 * brings one player up to date.
 */
#include "mission/levelgoal.h"

#include <cstring>
#include <strings.h>
#include <string>

#include "core/cfile/cfile.h"
#include "core/gamestate.h"
#include "core/localization.h"
#include "core/trace.h"
#include "mission/demofile.h"
#include "mission/scriptsafe.h"
#include "view/hudmessage.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/player.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/trigger.h"

GoalBoard LevelGoals;

namespace {

constexpr int STRING_GOAL_COMPLETED = 285;
constexpr uint32_t COMPLETED_COLOR = 0xF294;
constexpr int SOUND_COMPLETED = 41;

// ReadFromFile takes the level flags from version 2 on, the fourth text from 3 and the importance
// byte from 4. A changed layout needs a new number here and a matching branch there.
constexpr int SECTION_VERSION = 4;
// Both bounds count the closing zero, so a short text holds up to 255 characters and a long one up
// to 2559.
constexpr int SHORT_TEXT_BOUND = 256;
constexpr int LONG_TEXT_BOUND = 2560;

// Replaces an owned text with a heap copy cut to bound - 1 characters. A null text is refused and
// leaves the field as it was; an empty one is stored as "".
bool SetText(char *&field, const char *text, int bound) {
    if (!text) return false;
    size_t n = std::strlen(text);
    if (n > size_t(bound - 1)) n = size_t(bound - 1);
    // The copy is made before the old text is freed, so text may point into the field being
    // replaced.
    char *copy = new char[n + 1];
    std::memcpy(copy, text, n);
    copy[n] = 0;
    delete[] field;
    field = copy;
    return true;
}

// Returns the full length of the text, not the number of characters copied, so a caller can see
// that its buffer was too small. "reactor" into 5 bytes gives "reac" and returns 7; a null buffer
// just measures.
int CopyText(const char *text, char *buffer, int size) {
    int n = text ? int(std::strlen(text)) : 0;
    if (buffer && size > 0) {
        int c = n < size - 1 ? n : size - 1;
        if (c > 0) std::memcpy(buffer, text, size_t(c));
        buffer[c] = 0;
    }
    return n;
}

// The goal's events reach the level script; each is also a stage the goal tests watch.
void SendGoalEvent(int event, int goal) {
    if (event == EVT_GOAL_COMPLETE)
        trace_Record("GoalBoard::Event296");
    else if (event == EVT_ALL_GOALS_COMPLETE)
        trace_Record("GoalBoard::Event297");
    else
        trace_Record("GoalBoard::Event298");
    ScriptEventData data{};
    // The all-complete event belongs to no goal, so its data stays zeroed; the other events carry
    // the goal's index.
    if (event != EVT_ALL_GOALS_COMPLETE) data.u.object.other = goal;
    talvor_RaiseLevelEvent(event, &data);
}

// On a network server a goal's title, flags and order reach the clients through the script-safe gate.
void Replicate(const GoalEntry &goal) {
    // Single player and clients stop here. A client applies the server's values through the same
    // setters, so without this test it would replicate what it has just received.
    if (!(GameModeFlags & GM_MULTI) || NetIsClient) return;
    ScriptSafeRecord record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.index = goal.index;
    if (goal.title) std::snprintf(record.message, sizeof record.message, "%s", goal.title);
    record.type = static_cast<int32_t>(goal.flags);
    record.count = goal.order;
    scriptsafe_Perform(158, &record);
}

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

// Every playing player is outside the mine (on the terrain), or every one inside.
bool AllPlayersWhere(bool outside) {
    // A slot without a live object counts as being in the right place, so it does not hold the
    // goal back.
    auto check = [outside](int slot) {
        int index = Players[slot].object_index;
        if (index < 0 || index >= MAX_OBJECTS || Objects[index].type == OBJ_NONE) return true;
        bool isOutside = (Objects[index].room & ROOMNUM_CELL_BIT) != 0;
        return isOutside == outside;
    };
    if (!Multiplayer()) return check(LocalPlayer);
    // Players who are not connected, or whose join state is 12 or less, are passed over. If that
    // leaves nobody, the answer is true.
    for (int i = 0; i < MAX_NET_PLAYERS && i < MAX_PLAYERS; i++)
        if ((NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].joinState > 12 && !check(i)) return false;
    return true;
}

// Bytes left to read, for bounding lengths taken from the file.
int BytesLeft(CFILE *file) {
    return cfile_Length(file) - cfile_Position(file);
}

// Reads a 16-bit length and that many characters. The length is taken as unsigned, up to 65535,
// and checked against the bytes left before anything is allocated.
bool ReadText(CFILE *file, char *&field, int bound) {
    if (BytesLeft(file) < 2) return false;
    int length = uint16_t(cfile_ReadInt16(file));
    if (length > BytesLeft(file)) return false;
    // The whole stored length is read even when it exceeds the bound, so that the next field
    // starts at the right byte.
    std::string text(size_t(length), '\0');
    if (length > 0 && cfile_ReadBlock(text.data(), length, file) != length) return false;
    // A text longer than its bound (a damaged file) is cut at it.
    text = text.c_str();
    // The assignment above ends the string at its first zero byte; SetText then applies the bound.
    return SetText(field, text.c_str(), bound);
}

// A null text and an empty one are both written as length 0, so a text that was null comes back
// from ReadText as "". The cut to bound - 1 keeps the length within 16 bits.
void WriteText(CFILE *file, const char *text, int bound) {
    int n = text ? int(std::strlen(text)) : 0;
    if (n > bound - 1) n = bound - 1;
    cfile_WriteInt16(file, int16_t(n));
    if (n > 0) cfile_WriteBlock(text, n, file);
}

} // namespace

// The title is the one text that replicates and marks the goal as changed. The three setters below
// alter this machine's copy and nothing else.
bool GoalEntry::AssignTitle(const char *text) {
    if (!SetText(title, text, SHORT_TEXT_BOUND)) return false;
    changed = 1;
    Replicate(*this);
    return true;
}
bool GoalEntry::SetShortText(const char *text) {
    return SetText(short_text, text, SHORT_TEXT_BOUND);
}
bool GoalEntry::SetBriefText(const char *text) {
    return SetText(description, text, LONG_TEXT_BOUND);
}
bool GoalEntry::SetFourthText(const char *text) {
    return SetText(fourth_text, text, LONG_TEXT_BOUND);
}
int GoalEntry::CopyTitle(char *buffer, int size) const {
    return CopyText(title, buffer, size);
}
int GoalEntry::CopyShortText(char *buffer, int size) const {
    return CopyText(short_text, buffer, size);
}
int GoalEntry::CopyBriefText(char *buffer, int size) const {
    return CopyText(description, buffer, size);
}
int GoalEntry::CopyFourthText(char *buffer, int size) const {
    return CopyText(fourth_text, buffer, size);
}

// Op 0 stores and replicates; any other op just returns the present order.
int GoalEntry::OrderNumber(int op, int value) {
    if (op == 0) {
        order = value;
        changed = 1;
        Replicate(*this);
    }
    return order;
}

int GoalEntry::Importance(int op, int value) {
    // Clamped to 0..3 because Collect keeps one slot for each of four importance levels: 7 becomes
    // 3, -1 becomes 0.
    if (op == 0) importance = int8_t(value < 0 ? 0 : value > 3 ? 3 : value);
    return importance;
}

// Op 0 adds bits and never removes any, so replacing the flags takes a clear with op 2 followed by
// a set.
uint32_t GoalEntry::StateFlags(int op, uint32_t value, bool noAnnouncement, bool showMessage) {
    if (op == 0) {
        // Setting LGF_COMPLETED again on an announced goal is no completion, which keeps the event
        // and the message to one per goal.
        bool completing = (value & LGF_COMPLETED) && !announced;
        flags |= value;
        changed = 1;
        Replicate(*this);
        if (completing) {
            // The announcement follows the flag change, so a script that handles the event already
            // finds the goal completed.
            if (!noAnnouncement) AnnounceCompleted(showMessage);
            // Set even when the announcement is held back: a goal loaded as completed must not be
            // announced later.
            announced = 1;
        }
    } else if (op == 2) {
        flags &= ~value;
        changed = 1;
        Replicate(*this);
        // Reopening a goal lets its next completion be announced again. The all-ones value is
        // exempt, since ReceiveWorldState clears with it just before writing the new flags, which
        // is no reopening.
        if ((value & LGF_COMPLETED) && value != 0xFFFFFFFFu) announced = 0;
    }
    return flags;
}

// Takes the kind of the first item, or LIT_OBJECT for the first itself, and a value of -1 until
// ItemAccess fills it in. Returns the new item's index, or -1 when all 12 are taken.
int GoalEntry::AddItem() {
    if (item_count >= MAX_GOAL_ITEMS) return -1;
    GoalItem &item = items[item_count];
    item.kind = item_count == 0 ? uint8_t(LIT_OBJECT) : items[0].kind;
    item.value = -1;
    item.done = 0;
    return item_count++;
}

bool GoalEntry::ItemAccess(int item, int op, uint8_t *kind, int32_t *value, uint8_t *done) {
    // Items have to be added with AddItem before they can be written; an index at or past
    // item_count is refused.
    if (item < 0 || item >= item_count) return false;
    GoalItem &it = items[item];
    if (op == 1) {
        if (kind) *kind = it.kind;
        if (value) *value = it.value;
        if (done) *done = it.done;
    } else if (op == 0) {
        if (kind) it.kind = *kind;
        if (value) it.value = *value;
        if (done) it.done = *done;
    } else {
        return false;
    }
    return true;
}

void GoalEntry::AnnounceCompleted(bool showMessage) {
    // Marked before the event goes out, so a script that sets the completed flag from its handler
    // does not start a second announcement.
    announced = 1;
    SendGoalEvent(EVT_GOAL_COMPLETE, index);
    // The event above is sent in any case; the message needs a title, the caller's consent and an
    // enabled goal.
    if (title && title[0] && showMessage && (flags & LGF_ENABLED)) {
        trace_Record("GoalEntry::ShowCompleted");
        char text[300];
        std::snprintf(text, sizeof text, "%s %s", loc_StringById(STRING_GOAL_COMPLETED), title);
        int y = ViewHeight / 4;
        // Recording puts the text into the demo, and playback leaves out the live text item. The
        // message log gets its line either way.
        if (DemoState == DEMO_RECORDING)
            demo_PutTimedHudText(text, COMPLETED_COLOR, -1, 10, 10.0f, 3, SOUND_COMPLETED);
        if (DemoState != DEMO_PLAYBACK)
            hud_ShowTextItem(COMPLETED_COLOR, -1, y, 10.0f, 3, SOUND_COMPLETED, "%s", text);
        hud_LogGameMessage(text);
    }
}

void GoalEntry::FreeTexts() {
    delete[] title;
    delete[] short_text;
    delete[] description;
    delete[] fourth_text;
    // Cleared pointers make a second call harmless and let SetText start from null.
    title = short_text = description = fourth_text = nullptr;
}

void GoalEntry::Reset(bool defaultFlags) {
    // Reset frees the texts, so a slot whose texts have been handed to another slot must drop its
    // pointers first. It leaves index alone; ClearAll and AddGoal set that themselves.
    FreeTexts();
    item_count = 0;
    std::memset(items, 0, sizeof items);
    importance = 0;
    order = 0;
    announced = 0;
    changed = 0;
    flags = defaultFlags ? (LGF_COMP_SCRIPT | LGF_ENABLED | LGF_TELCOM_SHOWN) : 0;
}

GoalBoard::GoalBoard() {
    for (int i = 0; i < MAX_LEVEL_GOALS; i++)
        goals[i].index = i;
}

// GoalEntry has no destructor, because assigning one entry to another shares the text pointers.
// The board therefore frees them itself.
GoalBoard::~GoalBoard() {
    for (GoalEntry &g : goals)
        g.FreeTexts();
}

int GoalBoard::AddGoal(bool defaultFlags) {
    if (goal_count >= MAX_LEVEL_GOALS) return -1;
    GoalEntry &g = goals[goal_count];
    g.Reset(defaultFlags);
    g.index = goal_count;
    return goal_count++;
}

// The goals above the removed one move down by one, so an index kept elsewhere may now mean
// another goal: removing 1 of 0..3 turns 2 and 3 into 1 and 2.
bool GoalBoard::RemoveGoal(int goal) {
    if (goal < 0 || goal >= goal_count) return false;
    goals[goal].FreeTexts();
    for (int i = goal; i < goal_count - 1; i++) {
        // A plain member copy: the text pointers move along and nothing is duplicated.
        goals[i] = goals[i + 1];
        goals[i].index = i;
    }
    // The last slot's texts moved down: it keeps none of its own.
    GoalEntry &last = goals[goal_count - 1];
    last.title = last.short_text = last.description = last.fourth_text = nullptr;
    // With its pointers cleared, the reset frees nothing that the slot below now owns.
    last.Reset(false);
    goal_count--;
    return true;
}

void GoalBoard::ClearAll() {
    trace_Record("GoalBoard::ClearAll");
    for (int i = 0; i < MAX_LEVEL_GOALS; i++) {
        goals[i].Reset(false);
        goals[i].index = i;
    }
    goal_count = 0;
    level_flags = 0;
    current_count = other_count = 0;
}

// The pointer leads into the board's array, so after RemoveGoal it may show a different goal.
GoalEntry *GoalBoard::Goal(int goal) {
    return goal >= 0 && goal < goal_count ? &goals[goal] : nullptr;
}

// Op 0 sets bits, op 2 clears them, any other op reads. Clearing LGBF_ALL_DONE_SENT lets Tick send
// the all-complete event again.
uint32_t GoalBoard::LevelFlags(int op, uint32_t value) {
    if (op == 0)
        level_flags |= value;
    else if (op == 2)
        level_flags &= ~value;
    return level_flags;
}

// Case is ignored, goals without a title are skipped, and the lowest index wins when titles
// repeat.
int GoalBoard::FindByTitle(const char *title) const {
    if (!title) return -1;
    for (int i = 0; i < goal_count; i++) {
        if (!goals[i].title) continue;
        if (strncasecmp(std::string(goals[i].title).substr(0, 199).c_str(), title, 200) == 0) return i;
    }
    return -1;
}

namespace {
// Picks the goals to pursue now: within each importance, those sharing the lowest order. With
// goals (importance, order) of (0,1), (0,1), (0,2) and (2,5) the result is 0, 1 and 3. The out
// array needs room for count entries.
int Collect(const GoalEntry *goals, int count, bool secondary, int *out) {
    int lowest[4];
    bool any[4] = {};
    auto takes = [&](const GoalEntry &g) {
        // A candidate is enabled, neither completed nor failed, and on the asked side of the
        // primary and secondary split.
        return (g.flags & LGF_ENABLED) && !(g.flags & (LGF_COMPLETED | LGF_FAILED)) &&
               ((g.flags & LGF_SECONDARY) != 0) == secondary;
    };
    for (int i = 0; i < count; i++) {
        const GoalEntry &g = goals[i];
        if (!takes(g)) continue;
        int imp = g.importance < 0 ? 0 : g.importance > 3 ? 3 : g.importance;
        if (!any[imp] || g.order < lowest[imp]) lowest[imp] = g.order;
        any[imp] = true;
    }
    int n = 0;
    // The second pass goes importance by importance, so the result is sorted by importance first
    // and by board index within it.
    for (int imp = 0; imp < 4; imp++) {
        if (!any[imp]) continue;
        for (int i = 0; i < count; i++) {
            const GoalEntry &g = goals[i];
            int gi = g.importance < 0 ? 0 : g.importance > 3 ? 3 : g.importance;
            if (takes(g) && gi == imp && g.order == lowest[imp]) out[n++] = i;
        }
    }
    return n;
}
} // namespace

// The list is a snapshot of indices. It goes stale when goals are added, removed or change state,
// until the next call, which Tick makes.
int GoalBoard::CollectCurrent() {
    current_count = Collect(goals, goal_count, false, current);
    return current_count;
}
int GoalBoard::CurrentAt(int i) const {
    return i >= 0 && i < current_count ? current[i] : -1;
}
int GoalBoard::CollectCurrentOther() {
    other_count = Collect(goals, goal_count, true, other);
    return other_count;
}
int GoalBoard::CurrentOtherAt(int i) const {
    return i >= 0 && i < other_count ? other[i] : -1;
}

void GoalBoard::Tick() {
    trace_Record("GoalBoard::Tick");
    for (int i = 0; i < goal_count; i++) {
        GoalEntry &g = goals[i];
        // The item count is tested because the kind is read from the first item, which a goal
        // without items does not have.
        if (!(g.flags & LGF_ENABLED) || (g.flags & (LGF_COMPLETED | LGF_FAILED)) || g.item_count == 0)
            continue;
        int kind = g.items[0].kind;
        if ((kind == LIT_ALL_OUTSIDE && AllPlayersWhere(true)) ||
            (kind == LIT_ALL_INSIDE && AllPlayersWhere(false)))
            g.StateFlags(0, LGF_COMPLETED, false, true);
    }
    // The collection comes first in the condition, so the current list is refreshed on each tick
    // even after the event was sent. Failed goals leave the list as completed ones do, and a level
    // without primary goals sends the event on its first tick.
    if (CollectCurrent() == 0 && !(level_flags & LGBF_ALL_DONE_SENT)) {
        level_flags |= LGBF_ALL_DONE_SENT;
        SendGoalEvent(EVT_ALL_GOALS_COMPLETE, -1);
    }
}

void GoalBoard::PrepareLevel() {
    trace_Record("GoalBoard::PrepareLevel");
    // Old marks are wiped before new ones are set, so the method can run again after the goals
    // change and leaves no mark from an earlier set.
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type != OBJ_NONE) Objects[i].flags &= ~(OF_GOAL_TOUCH | OF_GOAL_HIT | OF_GOAL_DESTROY);
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++)
        if (Rooms[i].used) Rooms[i].flags &= ~ROOMF_GOAL;
    for (int i = 0; i < MAX_TRIGGERS; i++)
        Triggers[i].flags &= int16_t(~TF_TELL_GOALS);
    for (int i = 0; i < goal_count; i++) {
        const GoalEntry &g = goals[i];
        // The completion bits are compared as a whole, so a goal needs exactly one of them. Flags
        // 0x0404 give 0x400, completion by destruction.
        uint32_t completion = g.flags & LGF_COMPLETION_MASK;
        for (int k = 0; k < g.item_count; k++) {
            const GoalItem &item = g.items[k];
            if (item.kind == LIT_ROOM && completion == LGF_COMP_ENTER_ROOM) {
                if (item.value >= 0 && item.value <= highest_room && item.value < MAX_ROOMS &&
                    Rooms[item.value].used)
                    Rooms[item.value].flags |= ROOMF_GOAL;
            } else if (item.kind == LIT_OBJECT) {
                Object *obj = object_FromHandle(item.value);
                // A handle that no longer leads to an object is passed over, and the goal keeps
                // its item.
                if (!obj) continue;
                if (completion == LGF_COMP_PLAYER)
                    obj->flags |= OF_GOAL_TOUCH;
                else if (completion == LGF_COMP_PLAYER_WEAPON)
                    obj->flags |= OF_GOAL_HIT;
                else if (completion == LGF_COMP_DESTROY)
                    obj->flags |= OF_GOAL_DESTROY;
            } else if (item.kind == LIT_TRIGGER && completion == LGF_COMP_TRIGGER) {
                if (item.value >= 0 && item.value < trigger_count && item.value < MAX_TRIGGERS)
                    Triggers[item.value].flags |= int16_t(TF_TELL_GOALS);
            }
        }
    }
}

void GoalBoard::ReportEvent(int kind, int event, int value) {
    trace_Record("GoalBoard::ReportEvent");
    // Remembered even when no goal matches. The event code goes into last_value, and the handle,
    // room or trigger into last_handle.
    last_kind = kind;
    last_value = event;
    last_handle = value;
    for (int i = 0; i < goal_count; i++) {
        GoalEntry &g = goals[i];
        // A destroy event is not in this list, so it also ticks off items of a goal that is not
        // enabled yet.
        bool needsEnabled = event == LGF_COMP_TRIGGER || event == LGF_COMP_ENTER_ROOM ||
                            event == LGF_COMP_PLAYER_WEAPON || event == LGF_COMP_PLAYER;
        if (needsEnabled && !(g.flags & LGF_ENABLED)) continue;
        // A goal left to its scripts has no level hook: no event completes it.
        uint32_t completion = g.flags & LGF_COMPLETION_MASK;
        if (completion == LGF_COMP_SCRIPT || uint32_t(event) != completion) continue;
        for (int k = 0; k < g.item_count; k++) {
            GoalItem &item = g.items[k];
            // A done item is skipped, so reporting the same thing twice sends no second event. For
            // a goal with objects A and B, A's report marks one item and B's report then completes
            // the goal.
            if (item.done || item.kind != kind || item.value != value) continue;
            item.done = 1;
            bool all = true;
            for (int j = 0; j < g.item_count; j++)
                all = all && g.items[j].done;
            if (all) g.StateFlags(0, LGF_COMPLETED, false, true);
            // Carries the goal's index, not the item's. After the last item this event follows the
            // goal's own completion event.
            SendGoalEvent(EVT_GOAL_ITEM_COMPLETE, i);
        }
    }
}

// The order and widths must mirror ReadFromFile. The announced flag is not written; the reader
// rebuilds it from LGF_COMPLETED.
bool GoalBoard::WriteToSave(CFILE *file) {
    cfile_WriteInt16(file, SECTION_VERSION);
    cfile_WriteInt16(file, int16_t(goal_count));
    for (int i = 0; i < goal_count; i++) {
        const GoalEntry &g = goals[i];
        cfile_WriteInt32(file, int32_t(g.flags));
        cfile_WriteInt32(file, g.order);
        cfile_WriteInt8(file, g.importance);
        WriteText(file, g.title, SHORT_TEXT_BOUND);
        WriteText(file, g.short_text, SHORT_TEXT_BOUND);
        WriteText(file, g.description, LONG_TEXT_BOUND);
        WriteText(file, g.fourth_text, LONG_TEXT_BOUND);
        cfile_WriteInt16(file, int16_t(g.item_count));
        for (int k = 0; k < g.item_count; k++) {
            cfile_WriteInt8(file, g.items[k].kind);
            cfile_WriteInt32(file, g.items[k].value);
            cfile_WriteInt8(file, g.items[k].done);
        }
    }
    cfile_WriteInt32(file, int32_t(level_flags));
    return true;
}

bool GoalBoard::ReadFromFile(CFILE *file) {
    ClearAll();
    auto fail = [this] {
        ClearAll();
        return false;
    };
    if (BytesLeft(file) < 4) return fail();
    int version = uint16_t(cfile_ReadInt16(file));
    int count = uint16_t(cfile_ReadInt16(file));
    for (int i = 0; i < count; i++) {
        // Flags and order take 4 bytes each, and from version 4 on the importance takes one more.
        if (BytesLeft(file) < (version >= 4 ? 9 : 8)) return fail();
        uint32_t flags = uint32_t(cfile_ReadInt32(file));
        int32_t order = cfile_ReadInt32(file);
        int importance = version >= 4 ? int8_t(cfile_ReadInt8(file)) : 0;
        // Goals beyond the board's size are read into a scratch entry and dropped; its texts go on every
        // way out, a failed read included.
        GoalEntry scratch;
        struct FreeScratch {
            GoalEntry &entry;
            ~FreeScratch() { entry.FreeTexts(); }
        } freeScratch{scratch};
        int index = AddGoal(false);
        GoalEntry &g = index >= 0 ? goals[index] : scratch;
        // The added goal starts with no flags, so the bits set here are just the file's.
        // Announcements are off: a goal completed before the save stays quiet.
        g.StateFlags(0, flags, true, false);
        g.OrderNumber(0, order);
        g.Importance(0, importance);
        if (!ReadText(file, g.title, SHORT_TEXT_BOUND) || !ReadText(file, g.short_text, SHORT_TEXT_BOUND) ||
            !ReadText(file, g.description, LONG_TEXT_BOUND))
            return fail();
        if (version >= 3 && !ReadText(file, g.fourth_text, LONG_TEXT_BOUND)) return fail();
        if (BytesLeft(file) < 2) return fail();
        int items = uint16_t(cfile_ReadInt16(file));
        // An item takes 6 bytes: kind 1, value 4, done 1. Three items therefore need 18 bytes
        // left.
        if (items * 6 > BytesLeft(file)) return fail();
        for (int k = 0; k < items; k++) {
            uint8_t kind = uint8_t(cfile_ReadInt8(file));
            int32_t value = cfile_ReadInt32(file);
            uint8_t done = cfile_ReadInt8(file) != 0;
            // Items past the twelfth are still read, to keep the file position right, and then
            // dropped.
            int item = g.AddItem();
            if (item >= 0) g.ItemAccess(item, 0, &kind, &value, &done);
        }
    }
    if (version >= 2) {
        if (BytesLeft(file) < 4) return fail();
        level_flags = uint32_t(cfile_ReadInt32(file));
    }
    // The setters above raised changed on the goals; lowering it leaves SendAllToPlayer just what
    // is altered after the load.
    for (int i = 0; i < goal_count; i++)
        goals[i].changed = 0;
    return true;
}

void GoalBoard::SendAllToPlayer(int slot) {
    if (!(GameModeFlags & GM_MULTI) || NetIsClient || slot < 0 || slot >= MAX_NET_PLAYERS) return;
    for (int i = 0; i < goal_count; i++) {
        // The mark is not lowered after sending, since other players may need the same goal later.
        if (!goals[i].changed) continue;
        if (!(NetPlayers[slot].flags & NPF_CONNECTED) || NetPlayers[slot].joinState != JOIN_STATE_PLAYING)
            return;
        uint8_t buffer[300];
        int length = WorldStateMessage(i, buffer, sizeof buffer);
        if (length > 0) multi_SendReliableToPlayer(slot, buffer, length);
    }
}

int GoalBoard::WorldStateMessage(int goal, uint8_t *buffer, int size) const {
    // The item and end mark take at most 268 bytes: kind 1, goal 2, order 4, length 1, title 254,
    // zero 1, flags 4, end 1. The rest of the 300 is for the message header.
    if (goal < 0 || goal >= goal_count || !buffer || size < 300) return 0;
    const GoalEntry &g = goals[goal];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_WORLD_STATE, buffer, count);
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; k++)
            buffer[count++] = static_cast<uint8_t>(v >> (8 * k));
    };
    buffer[count++] = WORLD_STATE_GOAL;
    buffer[count++] = static_cast<uint8_t>(goal);
    buffer[count++] = static_cast<uint8_t>(goal >> 8);
    u32(static_cast<uint32_t>(g.order));
    // The length byte counts the zero: 254 characters at most.
    int n = g.title ? static_cast<int>(strnlen(g.title, 254)) : 0;
    buffer[count++] = static_cast<uint8_t>(n + 1);
    if (n) std::memcpy(buffer + count, g.title, static_cast<size_t>(n));
    count += n;
    buffer[count++] = 0;
    u32(g.flags);
    buffer[count++] = WORLD_STATE_END;
    multi_EndMessage(count, buffer, lengthAt);
    return count;
}

bool GoalBoard::ReceiveWorldState(const uint8_t *item, int length) {
    // Item 18: goal index, order, title, flags; every read stays inside the item.
    if (!item || length < 8 || item[0] != WORLD_STATE_GOAL) return false;
    int goal = item[1] | (item[2] << 8);
    auto u32 = [item](int at) {
        return static_cast<uint32_t>(item[at]) | (static_cast<uint32_t>(item[at + 1]) << 8) |
               (static_cast<uint32_t>(item[at + 2]) << 16) | (static_cast<uint32_t>(item[at + 3]) << 24);
    };
    int order = static_cast<int32_t>(u32(3));
    int n = item[7];
    // The title starts at byte 8 and n counts its zero; four flag bytes follow. For "Exit" n is 5,
    // the flags start at 13 and the item needs 17 bytes.
    if (n < 1 || 8 + n + 4 > length || item[8 + n - 1] != 0) return false;
    GoalEntry *g = Goal(goal);
    if (!g) return false;
    char title[256];
    std::memcpy(title, item + 8, static_cast<size_t>(n));
    title[n - 1] = 0;
    uint32_t flags = u32(8 + n);
    g->AssignTitle(title);
    // Setting can only add bits, so the old ones are cleared first. Both calls hold announcements
    // back, so applying the item raises no goal event here.
    g->StateFlags(2, 0xFFFFFFFFu, true, false);
    g->StateFlags(0, flags, true, false);
    g->OrderNumber(0, order);
    return true;
}
