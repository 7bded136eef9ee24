// Level goals: what the player is to do in a level, how each goal completes, and which are current.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int MAX_LEVEL_GOALS = 32;
constexpr int MAX_GOAL_ITEMS = 12;

// Goal state flags.
enum : uint32_t {
    LGF_SECONDARY = 0x02,
    LGF_ENABLED = 0x04,
    LGF_COMPLETED = 0x08,
    LGF_TELCOM_SHOWN = 0x10,
    LGF_FAILED = 0x80,
    LGF_COMPLETION_MASK = 0x3F00,
    LGF_COMP_TRIGGER = 0x100,
    LGF_COMP_ENTER_ROOM = 0x200,
    LGF_COMP_DESTROY = 0x400,
    LGF_COMP_PLAYER_WEAPON = 0x800,
    LGF_COMP_PLAYER = 0x1000,
    LGF_COMP_SCRIPT = 0x2000,
};

// Item kinds.
enum : int {
    LIT_ALL_OUTSIDE = 0,
    LIT_ROOM = 1,
    LIT_OBJECT = 2,
    LIT_TRIGGER = 3,
    LIT_ALL_INSIDE = 4,
};

// Level goal flags: event 297 (no current primary goal left) was sent.
constexpr uint32_t LGBF_ALL_DONE_SENT = 0x02;

// Level events of the goals.
// World-state items the goals use.
constexpr uint8_t WORLD_STATE_GOAL = 18;
constexpr uint8_t WORLD_STATE_END = 100;
constexpr int EVT_GOAL_COMPLETE = 296;
constexpr int EVT_ALL_GOALS_COMPLETE = 297;
constexpr int EVT_GOAL_ITEM_COMPLETE = 298;

struct GoalItem {
    uint8_t kind;
    int32_t value;
    uint8_t done;
};

class GoalEntry {
  public:
    bool AssignTitle(const char *text);
    bool SetShortText(const char *text);
    bool SetBriefText(const char *text);
    bool SetFourthText(const char *text);
    int CopyTitle(char *buffer, int size) const;
    int CopyShortText(char *buffer, int size) const;
    int CopyBriefText(char *buffer, int size) const;
    int CopyFourthText(char *buffer, int size) const;
    // op 1 reads, op 0 writes.
    int OrderNumber(int op, int value);
    int Importance(int op, int value);
    // op 1 reads, 0 sets the bits, 2 clears them.
    uint32_t StateFlags(int op, uint32_t value, bool noAnnouncement = false, bool showMessage = true);
    int AddItem();
    // op 1 reads into the given fields, op 0 writes them; a null field is left alone.
    bool ItemAccess(int item, int op, uint8_t *kind, int32_t *value, uint8_t *done);
    int ItemCount() const { return item_count; }
    void AnnounceCompleted(bool showMessage);
    // Clears texts, items, importance, order and the announced flag; the flags become 0x2014 or 0.
    void Reset(bool defaultFlags);
    void FreeTexts();

    char *title = nullptr;
    char *short_text = nullptr;
    char *description = nullptr;
    char *fourth_text = nullptr;
    int32_t item_count = 0;
    GoalItem items[MAX_GOAL_ITEMS] = {};
    int8_t importance = 0;
    uint8_t changed = 0;
    uint8_t announced = 0;
    int32_t order = 0;
    uint32_t flags = LGF_ENABLED | LGF_TELCOM_SHOWN;
    // The goal's place on the board, for its events.
    int index = 0;
};

class GoalBoard {
  public:
    GoalBoard();
    ~GoalBoard();
    // Index of the new goal, -1 when 32 exist.
    int AddGoal(bool defaultFlags);
    bool RemoveGoal(int goal);
    void ClearAll();
    int EntryCount() const { return goal_count; }
    // The goal at an index, none outside 0 .. count - 1.
    GoalEntry *Goal(int goal);
    uint32_t LevelFlags(int op, uint32_t value);
    int FindByTitle(const char *title) const;
    int CollectCurrent();
    int CurrentAt(int i) const;
    int CollectCurrentOther();
    int CurrentOtherAt(int i) const;

    void Tick();
    // Binds the goals to the level's objects, rooms and triggers.
    void PrepareLevel();
    // Something a goal may wait for happened: the item kind, the event and the object handle, room or
    // trigger it concerns.
    void ReportEvent(int kind, int event, int value);
    // The section shared by the level file's goal chunk and saved games: the writer gives version 4, the
    // reader takes versions 1 to 4. False on a section that does not fit its bytes, leaving no goals.
    bool WriteToSave(CFILE *file);
    bool ReadFromFile(CFILE *file);
    // On a server: each changed goal as a world-state message to a player who has entered the game.
    void SendAllToPlayer(int slot);
    // One goal's world-state message (item 18 and the end mark) into a buffer of at least 300 bytes; its
    // length, 0 for a bad goal or buffer.
    int WorldStateMessage(int goal, uint8_t *buffer, int size) const;
    // A client applies item 18 (its bytes from the item's kind on); false for a bad item or goal.
    bool ReceiveWorldState(const uint8_t *item, int length);

    // The last event reported, for the reporters' tests.
    int last_kind = 0, last_value = 0, last_handle = 0;

  private:
    int goal_count = 0;
    GoalEntry goals[MAX_LEVEL_GOALS];
    uint32_t level_flags = 0;
    int current_count = 0, current[MAX_LEVEL_GOALS] = {};
    int other_count = 0, other[MAX_LEVEL_GOALS] = {};
};

extern GoalBoard LevelGoals;
