// A player's or robot's inventory of items.
#pragma once

// TODO: the inventory proper (items, counts, use) comes with robots, weapons and items.
// One entry as the HUD lists it: usable entries are those with the usable or the carried-object flag.
struct InventoryListEntry {
    bool usable;
    const char *name;
    int count;
};
struct CFILE;

class Inventory {
  public:
    // Removes the entries chosen by mode (0: every entry).
    void RemoveByMode(int removeFlag, int mode);
    // One unit of an item; false when the inventory already holds MAX_ENTRIES kinds.
    bool AddEntry(int type, int id);
    // One unit less; false when there is none.
    bool RemoveEntry(int type, int id);
    bool HasEntry(int type, int id) const;
    int AmountOf(int type, int id) const;
    int EntryCount() const;
    // The selected entry's object type and id, and whether it is a carried object; 0 and 0 when nothing
    // is selected.
    bool SelectedKey(int *type, int *id) const;
    // The selected entry's display name, or null.
    const char *SelectedName() const;
    // Up to n entries in list order and the selected one's position (-1 when not among them); the count.
    int ListEntries(struct InventoryListEntry *out, int n, int *selected) const;
    // The saved-game block; both give the bytes handled. Reading gives -1 for a block that does not fit
    // its bytes or holds more entries than the list takes (the list is then empty); a short read raises
    // the file layer's error.
    int Write(CFILE *file) const;
    int Read(CFILE *file);

    // What the stand-in holds until the inventory proper comes.
    static constexpr int MAX_ENTRIES = 10;
    struct Item {
        int type, id, count;
        const char *name = nullptr;
        bool usable = false;
        int flags = 0;
    };
    // Entry index in order: its key, amount and flags; false past the end.
    // TODO: the inventory's cursor and its entries' flags come with the inventory proper.
    bool Entry(int index, int *type, int *id, int *count, int *flags) const;
    Item items[MAX_ENTRIES] = {};
    int item_count = 0;
    int entries = 0;
    int selected_type = 0, selected_id = 0;
    const char *selected_name = nullptr;
};

// Direction 0 previous, 1 next.
void inventory_CycleItem(int direction);
void inventory_CycleCountermeasure(int direction);
bool inventory_UseSelectedItem();
bool inventory_UseSelectedCountermeasure();

// A carried object leaves every inventory that holds it.
// TODO: comes with the inventory proper; until then the call is traced.
void inventory_RemoveObjectFromAll(int handle);
