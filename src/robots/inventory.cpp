/*
 * Keeps carried things in a circular list with one selected entry, and adds, uses, removes, saves
 * and restores them. An entry is either a counted stack, keyed by type and id, or one carried
 * object, keyed by its handle with id -1 and marked on the object by OF_INVENTORY_ITEM. UseEntry
 * finds an entry, wakes or creates its object, raises the use event and removes what was used; a
 * network client only sends a request instead. Removals repair the selection through SkipToUsable,
 * which ends on a usable entry or on none. The inventory_ functions apply this to the players'
 * lists of items and countermeasures.
 */
#include "robots/inventory.h"

#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/cfile/cfile.h"
#include "core/localization.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/bitmain.h"
#include "mission/levelgoal.h"
#include "scriptapi.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/aievent.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "view/hudmessage.h"

// When set, it takes the place of the script's use event in RaiseUse, and its result decides
// whether the item counts as used.
uint8_t (*inventory_UseDispatch)(int handle, ScriptEventData *data) = nullptr;

namespace {

constexpr int STRING_MAX = 511;
constexpr int SOUND_CYCLE_ITEM = 45;
constexpr int SOUND_CYCLE_COUNTERMEASURE = 44;
constexpr int TXT_SELECTED = 242;
constexpr int GOAL_EVENT_OBJECT = 2;
constexpr int GOAL_VALUE_PICKED_UP = 0x400;

// Null for an id out of range and for a free slot alike. Callers go on without a definition: the
// entry then gets only the flags its caller asked for, and empty texts unless a name was given.
const ObjectTypeInfo *Definition(int id) {
    if (id < 0 || id >= MAX_OBJECT_IDS || Object_info[id].type == OBJ_TYPE_FREE) return nullptr;
    return &Object_info[id];
}
bool UsedWeapon(int id) {
    return id >= 0 && id < MAX_WEAPONS && Weapons[id].used;
}

// Merges the definition's flags with the caller's. Keeping on death may come from either side,
// keeping on reset only from the caller. A usable definition added with INV_ADD_KEEP_ON_RESET
// gives usable, selectable and keep on reset.
uint16_t FlagsFrom(const ObjectTypeInfo *def, int callerFlags) {
    uint16_t flags = 0;
    uint32_t d = def ? def->flags : 0;
    if (d & OIF_INV_USABLE) flags |= INVF_USABLE | INVF_SELECTABLE;
    if ((d & OIF_INV_KEEP_ON_DEATH) || (callerFlags & INV_ADD_KEEP_ON_DEATH)) flags |= INVF_KEEP_ON_DEATH;
    if (d & OIF_INV_SURVIVES_USE) flags |= INVF_SURVIVES_USE;
    if (d & OIF_INV_DORMANT) flags |= INVF_DORMANT_WHILE_CARRIED;
    if (callerFlags & INV_ADD_KEEP_ON_RESET) flags |= INVF_KEEP_ON_RESET;
    if (callerFlags & INV_ADD_CALLER_2) flags |= INVF_CALLER_2;
    return flags;
}

void FillFromDefinition(InventoryEntry &e, const ObjectTypeInfo *def, const char *name) {
    e.description = def && def->description ? def->description : "";
    e.icon_name = def ? def->icon_name : "";
    // The caller's name comes first, then the definition's, then an empty one.
    e.name = name ? name : def ? def->name : "";
}

// Goes from the weapon to its icon texture, to that texture's current bitmap, to the bitmap's
// name; a break in the chain gives an empty name. The weapon index is not checked here, so call
// UsedWeapon first.
std::string WeaponIconName(int weapon) {
    int texture = Weapons[weapon].icon_texture;
    if (texture < 0 || texture >= MAX_TEXTURES) return "";
    int bitmap = gametexture_CurrentBitmap(texture, 0, false);
    if (bitmap < 0 || bitmap >= MAX_BITMAPS) return "";
    return Bitmaps[bitmap].name;
}

uint8_t RaiseUse(int handle, int user) {
    ScriptEventData data{};
    data.u.object.other = user;
    if (inventory_UseDispatch) return inventory_UseDispatch(handle, &data);
    return SimScript.raiseObjectEvent(handle, EVT_USE, &data);
}

bool SameKey(const InventoryEntry *e, int keyType, int keyId) {
    return e->key_type == keyType && e->key_id == keyId;
}

// Writes at most 511 characters and a closing zero, so a string takes 1 to 512 bytes in the file.
void WriteString(CFILE *file, const std::string &text) {
    size_t n = text.size() < size_t(STRING_MAX) ? text.size() : size_t(STRING_MAX);
    for (size_t i = 0; i < n; i++) {
        // A zero inside the text would end it early for the reader.
        if (text[i] == 0) break;
        cfile_WriteInt8(file, static_cast<uint8_t>(text[i]));
    }
    cfile_WriteInt8(file, 0);
}
// Up to STRING_MAX characters are kept; the rest, up to the terminator, is read past.
std::string ReadString(CFILE *file) {
    std::string text;
    for (;;) {
        // The mask keeps bytes of 0x80 and above positive, whatever the sign of the value read.
        int c = cfile_ReadInt8(file) & 0xFF;
        if (c == 0) return text;
        if (int(text.size()) < STRING_MAX) text.push_back(static_cast<char>(c));
    }
}

bool ClientOfNetGame() {
    return multi_InGame() && NetIsClient;
}

} // namespace

Inventory::~Inventory() {
    RemoveAll();
}

// The list is a ring, so the last entry is first_->prev and adding needs no walk; a single entry
// points to itself both ways. The caller must fill in the key and the other fields.
InventoryEntry *Inventory::Append() {
    InventoryEntry *e = new InventoryEntry;
    if (!first_) {
        first_ = e->next = e->prev = e;
    } else {
        InventoryEntry *last = first_->prev;
        e->prev = last;
        e->next = first_;
        last->next = e;
        first_->prev = e;
    }
    count_++;
    return e;
}

// Takes the entry out of the ring without deleting it and without looking at selected_. Callers
// must do both, or the selection would point to freed memory.
void Inventory::Unlink(InventoryEntry *entry) {
    if (entry->next == entry) {
        first_ = nullptr;
    } else {
        entry->prev->next = entry->next;
        entry->next->prev = entry->prev;
        if (first_ == entry) first_ = entry->next;
    }
    count_--;
}

// Drops every entry whatever its flags and leaves the carried objects themselves untouched, unlike
// RemoveByMode.
void Inventory::RemoveAll() {
    while (first_) {
        InventoryEntry *e = first_;
        Unlink(e);
        delete e;
    }
    selected_ = nullptr;
}

void Inventory::FreeEntry(InventoryEntry *entry) {
    if (!entry) return;
    bool wasSelected = selected_ == entry;
    // Read before the entry is deleted. For a sole entry it is the entry itself, so it is used
    // below only if the list still has a first entry.
    InventoryEntry *after = entry->next;
    Unlink(entry);
    delete entry;
    if (!wasSelected) return;
    selected_ = first_ ? after : nullptr;
    SkipToUsable(true);
}

// Entries marked to be kept on reset stay, so the list may not be empty afterwards.
void Inventory::Empty() {
    RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::Reset);
}

void Inventory::RemoveByMode(InventoryObjectFlags objects, InventoryRemoval mode) {
    int m = static_cast<int>(mode);
    if (m < 0 || m > 2) mode = InventoryRemoval::Reset;
    // The count is taken once, as count_ falls with each removal. It also ends the loop in time:
    // when the last entry goes, its next pointer is the entry just deleted.
    int n = count_;
    InventoryEntry *e = first_;
    for (int i = 0; i < n && e; i++) {
        InventoryEntry *next = e->next;
        bool keep = false;
        // A carried object is lost on death even with the keep flag; only stacks can stay.
        if (mode == InventoryRemoval::Death)
            keep = (e->flags & INVF_KEEP_ON_DEATH) && !e->Carried();
        else if (mode == InventoryRemoval::Reset)
            keep = (e->flags & INVF_KEEP_ON_RESET) != 0;
        if (!keep) {
            if (e->Carried() && objects == InventoryObjectFlags::Clear)
                if (Object *obj = object_FromHandle(e->key_type)) obj->flags &= ~OF_INVENTORY_ITEM;
            if (selected_ == e) selected_ = nullptr;
            Unlink(e);
            delete e;
        }
        e = next;
    }
    // When the selected entry was removed, the search for a usable one starts again from the
    // front.
    if (!selected_) selected_ = first_;
    SkipToUsable(true);
}

bool Inventory::AddEntry(int type, int id, int, int objectType, int objectId, int callerFlags,
                         const char *name) {
    if (Full() || type < 0 || type == OBJ_NONE) return false;
    // -1 means the entry shows the same type and id that it is keyed by.
    if (objectType == -1) objectType = type;
    if (objectId == -1) objectId = id;
    if (type == INVENTORY_WEAPON_CHARGE) return AddWeaponCharge(id, objectType, objectId, name);
    return AddTypedItem(type, id, objectType, objectId, callerFlags, name);
}

bool Inventory::AddWeaponCharge(int weapon, int objectType, int objectId, const char *name) {
    if (Full() || !UsedWeapon(weapon)) return false;
    // A further charge of a held weapon only raises that entry's count; its name and icon stay as
    // first set. A charge becomes the selection each time one is added.
    if (InventoryEntry *held = FindEntry(INVENTORY_WEAPON_CHARGE, weapon)) {
        held->count++;
        selected_ = held;
        return true;
    }
    InventoryEntry &e = *Append();
    e.key_type = INVENTORY_WEAPON_CHARGE;
    e.key_id = weapon;
    e.object_type = objectType;
    e.object_id = objectId;
    e.count = 1;
    e.flags = INVF_USABLE | INVF_SELECTABLE | INVF_KEEP_ON_DEATH | INVF_CALLER_2;
    e.icon_name = WeaponIconName(weapon);
    e.name = name ? name : Weapons[weapon].name;
    selected_ = &e;
    return true;
}

bool Inventory::AddTypedItem(int type, int id, int objectType, int objectId, int callerFlags,
                             const char *name) {
    if (Full()) return false;
    InventoryEntry *e = FindEntry(type, id);
    // On a second add only the count changes: the flags, name and object kind given with it are
    // ignored in favour of those the stack began with.
    if (e) {
        e->count++;
    } else {
        e = Append();
        const ObjectTypeInfo *def = Definition(id);
        e->key_type = type;
        e->key_id = id;
        e->object_type = objectType;
        e->object_id = objectId;
        e->count = 1;
        e->flags = FlagsFrom(def, callerFlags);
        FillFromDefinition(*e, def, name);
    }
    // An item that cannot be used leaves the selection where it was.
    if (e->Usable()) selected_ = e;
    return true;
}

bool Inventory::AddCarriedObject(int handle, int callerFlags, const char *name) {
    Object *obj = object_FromHandle(handle);
    if (Full() || !obj) return false;
    if (obj->flags & OF_GOAL_DESTROY) LevelGoals.ReportEvent(GOAL_EVENT_OBJECT, GOAL_VALUE_PICKED_UP, handle);
    bool wasDormant = obj->type == OBJ_DORMANT;
    int slot = object_Slot(obj);
    // Woken first because the entry records the object's type, which would otherwise be
    // OBJ_DORMANT. It goes back to sleep further down.
    if (wasDormant) object_WakeDormant(slot);
    const ObjectTypeInfo *def = Definition(obj->id);
    InventoryEntry &e = *Append();
    // The handle serves as the key, so each carried object has its own entry and never stacks. The
    // -1 sets it apart from stacks; Read relies on that.
    e.key_type = handle;
    e.key_id = -1;
    e.object_type = obj->type;
    e.object_id = obj->id;
    e.count = 1;
    e.flags = FlagsFrom(def, callerFlags) | INVF_CARRIED_OBJECT;
    FillFromDefinition(e, def, name);
    obj->flags |= OF_INVENTORY_ITEM;
    // A client puts the object to sleep itself only if it was asleep before. Otherwise that is
    // left to the server, which announces it to the others.
    if (!multi_InGame() || multi_IsServer() || wasDormant) {
        object_MakeDormant(slot);
        if (multi_IsServer()) SimNet.sendObjectDormant(obj, true);
    }
    if (e.Usable()) selected_ = &e;
    return true;
}

bool Inventory::UseEntry(int keyType, int keyId, Object *user) {
    InventoryEntry *e = FindEntry(keyType, keyId);
    if (!e || !(e->flags & (INVF_USABLE | INVF_SELECTABLE))) return false;
    // The client changes nothing of its own and returns false, as the outcome is not known yet.
    // This comes before the test of user, which a request does not need.
    if (ClientOfNetGame()) {
        RequestUse(keyType, keyId);
        return false;
    }
    if (!user) return false;
    bool server = multi_IsServer();
    // Copied now, because the use event can change the list and free the entry before these are
    // needed again.
    const uint16_t flags = e->flags;
    const bool carried = e->Carried();
    // A weapon charge needs no object and no event: it is fired and one is taken off the stack at
    // once.
    if (!carried && keyType == INVENTORY_WEAPON_CHARGE) {
        weapon_FireCountermeasure(user, keyId);
        RemoveEntry(keyType, keyId);
        return true;
    }

    Object *obj = nullptr;
    if (carried) {
        obj = object_FromHandle(keyType);
        if (!obj) return false;
        obj->flags &= ~OF_INVENTORY_ITEM;
        if (flags & INVF_DORMANT_WHILE_CARRIED) {
            object_WakeDormant(object_Slot(obj));
            if (server) SimNet.sendObjectDormant(obj, false);
        }
    } else {
        // A stack has no object of its own, so one is made at the user's position for the event to
        // act on.
        int slot = object_New(keyType, keyId, user->room, &user->pos, nullptr, user->handle);
        if (slot < 0) return false;
        obj = &Objects[slot];
        // Without the flag the new object gets no movement and no drawing; only an AI control type
        // is kept.
        if (!(flags & INVF_DORMANT_WHILE_CARRIED)) {
            if (obj->control_type != CT_AI) obj->control_type = CT_NONE;
            obj->movement_type = MT_NONE;
            obj->render_type = RT_NONE;
        }
        obj->flags = static_cast<uint32_t>(e->aux);
        if (server) SimNet.sendObject(obj, false, false);
        SimScript.bind(obj, true);
    }

    // The handle is kept, since it can be looked up again after the event, while the pointer may
    // by then be stale.
    int handle = obj->handle;
    bool used = RaiseUse(handle, user->handle) != 0;
    // The script may have removed the object or changed the list.
    obj = object_FromHandle(handle);
    // The entry goes, or a stack shrinks by one, even with INVF_SURVIVES_USE: that flag spares
    // only the object.
    if (used) {
        RemoveEntry(keyType, keyId);
    } else if (carried && obj) {
        // Declined: the object goes back to sleep in the inventory.
        obj->flags |= OF_INVENTORY_ITEM;
        if (obj->type != OBJ_DORMANT) {
            object_MakeDormant(object_Slot(obj));
            if (server) SimNet.sendObjectDormant(obj, true);
        }
    }
    // A carried object whose use was declined stays carried; the object a declined stack use made goes.
    if (obj && !(flags & INVF_SURVIVES_USE) && (used || !carried)) obj->flags |= OF_DEAD | OF_NOTIFY_DELETE;
    return used;
}

bool Inventory::UseSelected(Object *user) {
    if (!selected_) return false;
    return UseEntry(selected_->key_type, selected_->key_id, user);
}

bool Inventory::UseCarriedObject(int handle, Object *user) {
    return UseEntry(handle, -1, user);
}

void Inventory::RequestUse(int keyType, int keyId) {
    SimNet.sendInventoryUseRequest(keyType, keyId);
}

bool Inventory::RemoveEntry(int keyType, int keyId) {
    InventoryEntry *e = FindEntry(keyType, keyId);
    if (!e) return false;
    if (e->Carried()) {
        if (Object *obj = object_FromHandle(e->key_type)) obj->flags &= ~OF_INVENTORY_ITEM;
        FreeEntry(e);
        return true;
    }
    // A stack of 3 becomes 2; a stack of 1 is freed, which also moves the selection if it was
    // there.
    if (--e->count <= 0) FreeEntry(e);
    return true;
}

// Bounded by the count because the ring has no end. With duplicate keys the one nearest the front
// is found.
InventoryEntry *Inventory::FindEntry(int keyType, int keyId) const {
    InventoryEntry *e = first_;
    for (int i = 0; i < count_; i++, e = e->next)
        if (SameKey(e, keyType, keyId)) return e;
    return nullptr;
}

bool Inventory::HasEntry(int keyType, int keyId) const {
    return FindEntry(keyType, keyId) != nullptr;
}

int Inventory::AmountOf(int keyType, int keyId) const {
    const InventoryEntry *e = FindEntry(keyType, keyId);
    if (!e) return 0;
    return e->Carried() ? 1 : e->count;
}

void Inventory::SelectFirst() {
    selected_ = first_;
}

// With anyEntry it moves one step, usable or not. Otherwise it looks for the next usable entry and
// tries the current one last, so a lone usable entry stays selected and the selection stands when
// none is usable.
void Inventory::SelectNext(bool anyEntry) {
    if (!first_) return;
    InventoryEntry *e = selected_ ? selected_->next : first_;
    if (anyEntry) {
        selected_ = e;
        return;
    }
    for (int i = 0; i < count_; i++, e = e->next)
        if (e->Usable()) {
            selected_ = e;
            return;
        }
}

void Inventory::SelectPrevious(bool anyEntry) {
    if (!first_) return;
    InventoryEntry *e = selected_ ? selected_->prev : first_;
    if (anyEntry) {
        selected_ = e;
        return;
    }
    for (int i = 0; i < count_; i++, e = e->prev)
        if (e->Usable()) {
            selected_ = e;
            return;
        }
}

void Inventory::SelectIndex(int n) {
    selected_ = first_;
    if (!first_ || n <= 0) return;
    // Larger numbers wrap round: with 5 entries, 7 selects index 2.
    for (int i = 0; i < n % count_; i++)
        selected_ = selected_->next;
}

bool Inventory::SelectEntry(int keyType, int keyId) {
    InventoryEntry *e = FindEntry(keyType, keyId);
    if (!e) return false;
    selected_ = e;
    return true;
}

bool Inventory::TrySelect(int keyType, int keyId) {
    InventoryEntry *e = FindEntry(keyType, keyId);
    if (!e || !e->Usable()) return false;
    selected_ = e;
    return true;
}

// The current selection is tried first and kept if usable. After a full round without success the
// selection is null, even though the list has entries.
void Inventory::SkipToUsable(bool forward) {
    if (selected_ && selected_->Usable()) return;
    if (!first_) {
        selected_ = nullptr;
        return;
    }
    InventoryEntry *e = selected_ ? selected_ : first_;
    for (int i = 0; i < count_; i++, e = forward ? e->next : e->prev)
        if (e->Usable()) {
            selected_ = e;
            return;
        }
    selected_ = nullptr;
}

bool Inventory::IsLastSelected() const {
    return first_ && selected_ == first_->prev;
}

// -1 means an empty list, and 0 can also mean that nothing is selected. The match is by key, and
// the selection moves to the first entry that matches.
int Inventory::SelectedIndex() {
    if (!first_) return -1;
    if (!selected_) return 0;
    InventoryEntry *e = first_;
    for (int i = 0; i < count_; i++, e = e->next)
        if (SameKey(e, selected_->key_type, selected_->key_id) && e->Carried() == selected_->Carried()) {
            selected_ = e;
            return i;
        }
    return 0;
}

// The result tells whether the selection is a carried object. It is false for a stack too, so it
// does not show whether anything is selected.
bool Inventory::SelectedKey(int *keyType, int *keyId) const {
    *keyType = selected_ ? selected_->key_type : 0;
    *keyId = selected_ ? selected_->key_id : 0;
    return selected_ && selected_->Carried();
}

bool Inventory::SelectedObjectKind(int *objectType, int *objectId) const {
    *objectType = selected_ ? selected_->object_type : 0;
    *objectId = selected_ ? selected_->object_id : 0;
    return selected_ && selected_->Carried();
}

const char *Inventory::SelectedName() const {
    return selected_ ? selected_->name.c_str() : nullptr;
}

int Inventory::SelectedAmount() const {
    if (!selected_) return 0;
    return selected_->Carried() ? 1 : selected_->count;
}

bool Inventory::SelectedFlagsAndAux(int *flags, int *aux) const {
    *flags = selected_ ? selected_->flags : 0;
    *aux = selected_ ? selected_->aux : 0;
    return selected_ && selected_->Carried();
}

// Fills at most n records but returns the full count: with 5 entries and n = 3, three are written
// and 5 comes back. The names point into the entries and hold only while those do. *selected stays
// -1 if the selection lies past n.
int Inventory::ListEntries(InventoryListEntry *out, int n, int *selected) const {
    if (selected) *selected = -1;
    const InventoryEntry *e = first_;
    for (int i = 0; i < count_ && i < n; i++, e = e->next) {
        out[i] = InventoryListEntry{e->Usable(), e->name.c_str(), e->Carried() ? 1 : e->count};
        if (selected && e == selected_) *selected = i;
    }
    return count_;
}

bool Inventory::Entry(int index, int *keyType, int *keyId, int *count, int *flags) const {
    if (index < 0 || index >= count_) return false;
    const InventoryEntry *e = first_;
    for (int i = 0; i < index; i++)
        e = e->next;
    *keyType = e->key_type;
    *keyId = e->key_id;
    *count = e->Carried() ? 1 : e->count;
    *flags = e->flags;
    return true;
}

int Inventory::Write(CFILE *file) const {
    int start = cfile_Position(file);
    // Carried objects that no longer exist are left out. The count and the selected index are
    // therefore taken over the written entries only: with the first of three gone, a selected
    // third entry is saved as 1.
    auto written = [](const InventoryEntry *e) { return !e->Carried() || object_FromHandle(e->key_type); };
    int records = 0, selected = 0;
    const InventoryEntry *e = first_;
    for (int i = 0; i < count_; i++, e = e->next)
        if (written(e)) {
            if (e == selected_) selected = records;
            records++;
        }
    cfile_WriteInt32(file, records);
    e = first_;
    for (int i = 0; i < count_; i++, e = e->next) {
        if (!written(e)) continue;
        // This order is the file format: Read takes the values back by position, with the key type
        // at 0, the key id at 2 and the count at 5.
        for (int32_t v : {e->key_type, e->object_type, e->key_id, e->object_id, e->aux, e->count})
            cfile_WriteInt32(file, v);
        WriteString(file, e->description);
        WriteString(file, e->icon_name);
        WriteString(file, e->name);
        cfile_WriteInt32(file, e->flags);
    }
    cfile_WriteInt32(file, selected);
    return cfile_Position(file) - start;
}

// The old entries are gone even when it returns -1 for a bad count. Records that fail their check
// are still read in full, so that the file position stays right for the next one.
int Inventory::Read(CFILE *file) {
    int start = cfile_Position(file);
    RemoveAll();
    int records = cfile_ReadInt32(file);
    if (records < 0 || records > MAX_ENTRIES) return -1;
    for (int i = 0; i < records; i++) {
        int32_t v[6];
        for (int32_t &x : v)
            x = cfile_ReadInt32(file);
        std::string description = ReadString(file);
        std::string icon = ReadString(file);
        std::string name = ReadString(file);
        uint16_t flags = static_cast<uint16_t>(cfile_ReadInt32(file) & 0xFF);
        const int keyType = v[0], keyId = v[2];
        bool keep;
        if (keyId == -1) {
            // A carried object: kept while its object still exists.
            keep = object_FromHandle(keyType) != nullptr;
            flags |= INVF_CARRIED_OBJECT;
            v[5] = 1;
        } else {
            // A stack needs a real type, a count of at least 1, and a weapon or definition that
            // exists in the current data.
            keep = keyType >= 0 && keyType != OBJ_NONE && v[5] >= 1 &&
                   (keyType == INVENTORY_WEAPON_CHARGE ? UsedWeapon(keyId) : Definition(keyId) != nullptr);
            flags &= ~INVF_CARRIED_OBJECT;
        }
        if (!keep) continue;
        InventoryEntry &e = *Append();
        e.key_type = keyType;
        e.object_type = v[1];
        e.key_id = keyId;
        e.object_id = v[3];
        e.aux = v[4];
        e.count = v[5];
        e.description = std::move(description);
        e.icon_name = std::move(icon);
        e.name = std::move(name);
        e.flags = flags;
    }
    int selected = cfile_ReadInt32(file);
    if (selected < 0) selected = 0;
    // Dropped records can leave fewer entries than were saved, so the index is held within the
    // list. An empty list gives -1 here and skips the selection.
    if (selected >= count_) selected = count_ - 1;
    if (count_ > 0) SelectIndex(selected);
    SkipToUsable(true);
    return cfile_Position(file) - start;
}

// The local player ----------------------------------------------------------------------------------------

namespace {

// Null when the player has no object or its slot is free; callers must allow for that.
Object *LocalShip() {
    int slot = Players[LocalPlayer].object_index;
    return slot >= 0 && slot < MAX_OBJECTS && Objects[slot].type != OBJ_NONE ? &Objects[slot] : nullptr;
}

// True when the selection moved.
bool Cycle(Inventory *inv, int direction, int sound) {
    if (!inv || !inv->Selected()) return false;
    const InventoryEntry *before = inv->Selected();
    if (direction)
        inv->SelectNext(false);
    else
        inv->SelectPrevious(false);
    // Nothing else was usable, so no sound or noise is made and the countermeasure message is left
    // out too.
    if (inv->Selected() == before) return false;
    GameSound.Start2d(sound, 0.5f, 0.0f);
    if (Object *ship = LocalShip()) {
        AiNoiseRecord noise{1, 60.0f, 0.3f, 0.0f};
        ai_DeliverEvent(ship, AIE_NOISE, &noise);
    }
    return true;
}

bool UseLocal(Inventory *inv) {
    if (!inv || !inv->Selected()) return false;
    // The key is copied because the use may free the selected entry, and the network message still
    // needs it afterwards.
    int keyType = inv->Selected()->key_type, keyId = inv->Selected()->key_id;
    bool used = inv->UseEntry(keyType, keyId, LocalShip());
    if (used && multi_IsServer()) SimNet.sendInventoryUsed(LocalPlayer, keyType, keyId);
    // True means that something was selected and tried, not that it was used: a declined use or a
    // client's request gives true as well.
    return true;
}

} // namespace

void inventory_CycleItem(int direction) {
    trace_Record(direction ? "inventory_CycleItem(1)" : "inventory_CycleItem(0)");
    Cycle(Players[LocalPlayer].inventory, direction, SOUND_CYCLE_ITEM);
}

void inventory_CycleCountermeasure(int direction) {
    trace_Record(direction ? "inventory_CycleCountermeasure(1)" : "inventory_CycleCountermeasure(0)");
    Inventory *inv = Players[LocalPlayer].countermeasures;
    if (!Cycle(inv, direction, SOUND_CYCLE_COUNTERMEASURE)) return;
    char text[200];
    hud_AddMessage("%s", loc_Format(text, sizeof text, TXT_SELECTED, inv->SelectedName()));
}

bool inventory_UseSelectedItem() {
    trace_Record("inventory_UseSelectedItem");
    return UseLocal(Players[LocalPlayer].inventory);
}

bool inventory_UseSelectedCountermeasure() {
    trace_Record("inventory_UseSelectedCountermeasure");
    return UseLocal(Players[LocalPlayer].countermeasures);
}

void inventory_DropObjectEverywhere(int handle) {
    trace_Record("inventory_DropObjectEverywhere");
    Object *obj = object_FromHandle(handle);
    // An existing object without the mark is in nobody's inventory, so the search is skipped. If
    // the object is gone, the search still runs and clears the entry left behind. It stops at the
    // first holder.
    if (obj && !(obj->flags & OF_INVENTORY_ITEM)) return;
    for (PlayerRecord &p : Players)
        if (p.inventory && p.inventory->RemoveEntry(handle, -1)) return;
}
