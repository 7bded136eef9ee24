// A player's or robot's inventory of items.
#pragma once

// TODO: the inventory proper (items, counts, use) comes with robots, weapons and items.
class Inventory {
  public:
    // Removes the entries of the given mode (0: every entry).
    void RemoveByMode(int mode, int flags);
    int EntryCount() const;
    // The selected entry's object type and id, and whether it is a carried object; 0 and 0 when nothing
    // is selected.
    bool SelectedKey(int *type, int *id) const;
    // The selected entry's display name, or null.
    const char *SelectedName() const;

    // What the stand-in holds until the inventory proper comes.
    int entries = 0;
    int selected_type = 0, selected_id = 0;
    const char *selected_name = nullptr;
};

// Direction 0 previous, 1 next.
void inventory_CycleItem(int direction);
void inventory_CycleCountermeasure(int direction);
bool inventory_UseSelectedItem();
bool inventory_UseSelectedCountermeasure();
