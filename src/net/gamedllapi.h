// The functions of the game-module table that the engine has no C form of: each takes the C types the
// module header declares and forwards to the engine's own function. Connection modules get some of
// them through their table too.
#pragma once

#include <cstdint>

#include "h3netmodule.h"

struct CFILE;
struct Object;
struct Vector3;
struct Matrix3;
struct AngleSet;
class Inventory;
struct InventoryListEntry;

// Of player slot 0 to 31; false (or 0) for a slot outside.
int gamedll_ApiPlayerHasItem(int slot, int type, int id);
int gamedll_ApiPlayerAddItem(int slot, int type, int id);
int gamedll_ApiPlayerRemoveItem(int slot, int type, int id);
int gamedll_ApiPlayerItemAmount(int slot, int type, int id);
void gamedll_ApiPlayerClearInventory(int slot, int clearObjectFlags);
void gamedll_ApiSetPlayerShip(int slot, int ship);

int gamedll_ApiPlay3dSound(int sound, Object *obj, float volume, int flags);
int gamedll_ApiPlay2dSound(int sound, float volume);
int gamedll_ApiEnsureSoundLoaded(int sound);

CFILE *gamedll_ApiOpenFile(const char *name, const char *mode, CFILE **out);
Object *gamedll_ApiGetRootParent(Object *obj, Object **out);
void gamedll_ApiMarkObjectDead(Object *obj, uint32_t flags);
void gamedll_ApiRemoveObject(Object *obj, uint32_t flags);
void gamedll_ApiMoveObject(Object *obj, const Vector3 *pos, int room, const Matrix3 *orient);
int gamedll_ApiObjectFromHandle(int handle, Object **out);
void gamedll_ApiGetFrameCallback(void (**out)());
void gamedll_ApiSetTauntsAllowed(int allowed);
void gamedll_ApiBeginFrame(int left, int top, int right, int bottom);
void gamedll_ApiZeroVector(Vector3 *v);
void gamedll_ApiZeroAngles(AngleSet *a);

// The settings store; 0 when there is none or the value is missing.
int gamedll_ApiReadSetting(const char *name, void *buffer, int *size);
int gamedll_ApiReadSettingTyped(const char *name, void *destination, int size);
int gamedll_ApiReadSettingFlag(const char *name, int *out);
int gamedll_ApiWriteSettingData(const char *name, const char *text, int length);
int gamedll_ApiWriteSettingInt(const char *name, int32_t value);

int gamedll_ApiAttachByPoints(Object *parent, int parentPoint, Object *child, int childPoint, int extra);
int gamedll_ApiAttachByRadius(Object *parent, int point, Object *child, float ratio);
int gamedll_ApiDetachAll(Object *parent);
int gamedll_ApiDetachAtPoint(Object *parent, int point);
int gamedll_ApiDetach(Object *child);

// Inventories of the player table; a null inventory does nothing and answers 0 (or null).
int gamedll_ApiInventoryAddEntry(Inventory *inv, int type, int id, int objectType, int objectId, int flags,
                                 const char *name);
int gamedll_ApiInventoryAddCarriedObject(Inventory *inv, int handle, int flags, const char *name);
int gamedll_ApiInventoryAddWeaponCharge(Inventory *inv, int weapon, int objectType, int objectId,
                                        const char *name);
int gamedll_ApiInventoryRemoveEntry(Inventory *inv, int keyType, int keyId);
int gamedll_ApiInventoryUseEntry(Inventory *inv, int keyType, int keyId, Object *user);
int gamedll_ApiInventoryUseCarriedObject(Inventory *inv, int handle, Object *user);
int gamedll_ApiInventoryEntryCount(Inventory *inv);
int gamedll_ApiInventoryHasEntry(Inventory *inv, int keyType, int keyId);
void gamedll_ApiInventoryRemoveByMode(Inventory *inv, int clearObjectFlags, int mode);
void gamedll_ApiInventorySelectFirst(Inventory *inv);
void gamedll_ApiInventorySelectNext(Inventory *inv, int anyEntry);
void gamedll_ApiInventorySelectPrevious(Inventory *inv, int anyEntry);
int gamedll_ApiInventorySelectedKey(Inventory *inv, int *keyType, int *keyId);
int gamedll_ApiInventorySelectedObjectKind(Inventory *inv, int *objectType, int *objectId);
const char *gamedll_ApiInventorySelectedValueA(Inventory *inv);
const char *gamedll_ApiInventorySelectedValueB(Inventory *inv);
const char *gamedll_ApiInventorySelectedName(Inventory *inv);
int gamedll_ApiInventorySelectedFlags(Inventory *inv, int *flags, int *aux);
int gamedll_ApiInventorySelectedAmount(Inventory *inv);
int gamedll_ApiInventoryIsFirstSelected(Inventory *inv);
int gamedll_ApiInventoryIsLastSelected(Inventory *inv);
void gamedll_ApiInventorySelectIndex(Inventory *inv, int n);
int gamedll_ApiInventorySelectEntry(Inventory *inv, int keyType, int keyId);
int gamedll_ApiInventoryUseSelected(Inventory *inv, Object *user);
int gamedll_ApiInventorySelectedIndex(Inventory *inv);
void gamedll_ApiInventorySkipToUsable(Inventory *inv, int forward);
int gamedll_ApiInventorySelectedUsable(Inventory *inv);
int gamedll_ApiInventoryAmountOf(Inventory *inv, int keyType, int keyId);
int gamedll_ApiInventoryTrySelect(Inventory *inv, int keyType, int keyId);
int gamedll_ApiInventoryListEntries(Inventory *inv, InventoryListEntry *out, int n, int *selected);

// The functions of the table whose engine form writes into a caller's buffer of a size it assumes: here
// the caller gives the size.
void gamedll_ApiAddressToText(const NetworkAddress *address, char *text, int size);
void gamedll_ApiSplitFullPath(const char *path, char *directory, char *name, char *extension, int size);
int gamedll_ApiRankIndex(int slot, char *text, int size);

// Is the address one of the engine's functions or adapters that the game-module table holds? (tests)
bool gamedll_IsTableFunction(const void *address);
