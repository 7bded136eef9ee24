// A player's or robot's inventory of items.
#pragma once

// TODO: the inventory proper (items, counts, use) comes with robots, weapons and items.
class Inventory {
  public:
    // Removes the entries of the given mode (0: every entry).
    void RemoveByMode(int mode, int flags);
};
