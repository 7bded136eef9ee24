// A player's inventories: the items and the countermeasures it carries, each a small ordered list with
// one selected entry. An entry is a stack of a kind of thing (an object definition, or a weapon for a
// countermeasure charge) or one carried object that sleeps in the world while it is carried.
#pragma once

#include <cstdint>
#include <string>

struct CFILE;
struct Object;
struct ScriptEventData;

// Entry flags.
enum : uint16_t {
    INVF_USABLE = 0x1,
    INVF_SELECTABLE = 0x2,
    // Kept when the player dies.
    INVF_KEEP_ON_DEATH = 0x4,
    // The object survives its use.
    INVF_SURVIVES_USE = 0x8,
    // The object sleeps while carried and keeps its control and movement when made by a use.
    INVF_DORMANT_WHILE_CARRIED = 0x10,
    INVF_CARRIED_OBJECT = 0x20,
    // Kept by a reset (InventoryRemoval::Reset).
    INVF_KEEP_ON_RESET = 0x40,
    INVF_CALLER_2 = 0x80,
};
// What callers may ask of an add: kept by a reset, the caller's own bit, kept on death.
enum : int { INV_ADD_KEEP_ON_RESET = 0x1, INV_ADD_CALLER_2 = 0x2, INV_ADD_KEEP_ON_DEATH = 0x4 };
// The object definition's flags that give an entry its flags.
enum : uint32_t {
    OIF_INV_USABLE = 0x8,
    OIF_INV_KEEP_ON_DEATH = 0x20,
    OIF_INV_SURVIVES_USE = 0x40,
    OIF_INV_DORMANT = 0x80,
};
// The key type of a countermeasure charge: the weapon's object type.
constexpr int INVENTORY_WEAPON_CHARGE = 5;

// Which entries a removal takes: everything; all but those kept on death (carried objects always go);
// all but those kept by a reset.
enum class InventoryRemoval : int { All = 0, Death = 1, Reset = 2 };
// Whether a removal clears the in-inventory flag of the carried objects it drops.
enum class InventoryObjectFlags : int { Leave = 0, Clear = 1 };

struct InventoryEntry {
    // A stack: the object type (5 for a weapon charge) and its definition or weapon id. A carried object:
    // its handle and -1.
    int32_t key_type = 0;
    int32_t object_type = 0;
    int32_t key_id = 0;
    int32_t object_id = 0;
    // The object flags a use gives the object it makes.
    int32_t aux = 0;
    int32_t count = 0;
    std::string description, icon_name, name;
    uint16_t flags = 0;
    InventoryEntry *next = nullptr, *prev = nullptr;

    bool Carried() const { return (flags & INVF_CARRIED_OBJECT) != 0; }
    bool Usable() const { return (flags & (INVF_USABLE | INVF_SELECTABLE)) != 0; }
};

// One entry as the HUD lists it.
struct InventoryListEntry {
    bool usable;
    const char *name;
    int count;
};

class Inventory {
  public:
    static constexpr int MAX_ENTRIES = 10;

    Inventory() = default;
    ~Inventory();
    Inventory(const Inventory &) = delete;
    Inventory &operator=(const Inventory &) = delete;

    // A reset's removal, leaving the objects' flags alone.
    void Empty();
    // Afterwards the selection moves on to a usable entry.
    void RemoveByMode(InventoryObjectFlags objects, InventoryRemoval mode);

    // The third argument is not used. Object type and id -1 default to the type and id. False at 10
    // entries, for a negative type or 255.
    bool AddEntry(int type, int id, int unused = 0, int objectType = -1, int objectId = -1,
                  int callerFlags = 0, const char *name = nullptr);
    bool AddWeaponCharge(int weapon, int objectType, int objectId, const char *name);
    bool AddTypedItem(int type, int id, int objectType, int objectId, int callerFlags, const char *name);
    bool AddCarriedObject(int handle, int callerFlags, const char *name);

    // True when the entry lost a unit.
    bool UseEntry(int keyType, int keyId, Object *user);
    bool UseSelected(Object *user);
    bool UseCarriedObject(int handle, Object *user);
    // A client asks the server for a use.
    void RequestUse(int keyType, int keyId);

    // One unit less (a carried object goes whole); false when there was no such entry.
    bool RemoveEntry(int keyType, int keyId);
    void FreeEntry(InventoryEntry *entry);
    InventoryEntry *FindEntry(int keyType, int keyId) const;
    bool HasEntry(int keyType, int keyId) const;
    // The count, 1 for a carried object, 0 when absent.
    int AmountOf(int keyType, int keyId) const;
    int EntryCount() const { return count_; }

    // Selection. anyEntry false steps over entries that cannot be used.
    void SelectFirst();
    void SelectNext(bool anyEntry);
    void SelectPrevious(bool anyEntry);
    void SelectIndex(int n);
    bool SelectEntry(int keyType, int keyId);
    // Selects a usable entry of that key; false keeps the old selection.
    bool TrySelect(int keyType, int keyId);
    void SkipToUsable(bool forward);
    bool IsLastSelected() const;
    // The selection's position from the first entry (0 when it is not found), -1 when empty.
    int SelectedIndex();
    // The key (and the object's type and id) of the selection; each gives whether it is a carried
    // object, and zeros when nothing is selected.
    bool SelectedKey(int *keyType, int *keyId) const;
    bool SelectedObjectKind(int *objectType, int *objectId) const;
    // The display name, null when nothing is selected.
    const char *SelectedName() const;
    // The count, 1 for a carried object, 0 when nothing is selected.
    int SelectedAmount() const;
    bool SelectedFlagsAndAux(int *flags, int *aux) const;
    const InventoryEntry *Selected() const { return selected_; }
    const InventoryEntry *First() const { return first_; }

    // Up to n entries in list order and the selected one's position (-1 when not among them); the count.
    int ListEntries(InventoryListEntry *out, int n, int *selected) const;
    // Entry index in order: its key, amount and flags; false past the end.
    bool Entry(int index, int *keyType, int *keyId, int *count, int *flags) const;

    // The saved-game block; both give the bytes handled. Reading gives -1 for a block that cannot be
    // trusted (the list is then empty); a short read raises the file layer's error.
    int Write(CFILE *file) const;
    int Read(CFILE *file);

  private:
    InventoryEntry *Append();
    void Unlink(InventoryEntry *entry);
    void RemoveAll();
    bool Full() const { return count_ >= MAX_ENTRIES; }

    InventoryEntry *first_ = nullptr;
    int count_ = 0;
    InventoryEntry *selected_ = nullptr;
};

// The local player's commands. Direction 0 back, 1 forward.
void inventory_CycleItem(int direction);
void inventory_CycleCountermeasure(int direction);
bool inventory_UseSelectedItem();
bool inventory_UseSelectedCountermeasure();

// A carried object being deleted leaves the first player's item list that holds it.
void inventory_DropObjectEverywhere(int handle);

// Tests answer the use event of the used objects' scripts through this; null raises it on the scripts.
extern uint8_t (*inventory_UseDispatch)(int handle, ScriptEventData *data);
