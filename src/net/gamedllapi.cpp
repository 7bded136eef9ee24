// The game-module table: what each slot holds, and the adapters that give the engine's functions the C
// form the module header declares. Every function slot is written through Put, which refuses to compile
// when the function's signature, with the engine's records read as the header's, is not the one the
// header declares for the slot.
#include "net/gamedllapi.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "audio/audiotaunts.h"
#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/app/appshell.h"
#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/clock.h"
#include "core/controls/controls.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "core/math/fixangle.h"
#include "core/math/vecmat.h"
#include "frontend/newui/newuicore.h"
#include "frontend/pilotpics.h"
#include "frontend/ui/uisystem.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/demofile.h"
#include "mission/mission.h"
#include "mission/objscript.h"
#include "mission/talvor.h"
#include "net/dedicated.h"
#include "net/gamedll.h"
#include "net/gamerelay.h"
#include "net/moduledata.h"
#include "net/moduledialog.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "net/observer.h"
#include "net/server.h"
#include "objects/attach.h"
#include "objects/collide.h"
#include "objects/damage.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "platform/modules.h"
#include "robots/aisight.h"
#include "robots/inventory.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "view/render.h"
#include "world/loadlevel.h"
#include "world/fvi.h"
#include "world/room.h"
#include "world/terrain.h"

// The engine's records as the module header names them.
template <class T> struct ToSdk { using type = T; };
// Const is peeled off, the type beneath is mapped, and const is put back. Without this, const
// Vector3 would match the plain template and stay an engine type, so a slot taking const h3_vector
// * would not compile.
template <class T> struct ToSdk<const T> { using type = const typename ToSdk<T>::type; };
// Pointers are followed one level at a time, so Object ** becomes H3Object ** in two steps. A
// pointer to a function also lands here and then goes on to the function forms below.
template <class T> struct ToSdk<T *> { using type = typename ToSdk<T>::type *; };
// A function type is mapped through its result and each of its parameters. For example void(Object
// *, const Vector3 *, int, const Matrix3 *) turns into void(H3Object *, const h3_vector *, int,
// const h3_matrix *), while int passes through the plain template unchanged.
template <class R, class... A> struct ToSdk<R(A...)> {
    using type = typename ToSdk<R>::type(typename ToSdk<A>::type...);
};
// A function ending in "..." is a different type from one without it and needs its own form.
// Otherwise it would match the plain template and its engine records would keep their engine
// names.
template <class R, class... A> struct ToSdk<R(A..., ...)> {
    using type = typename ToSdk<R>::type(typename ToSdk<A>::type..., ...);
};
// Gives one engine record its header name as a full specialization. A type with no entry maps to
// itself, so a slot using it must be declared in the header with that very type. Add new entries
// here, ahead of the first Put that needs them, because a specialization must come before its
// first use.
#define H3_SDK_NAME(engine, sdk)                                                                             \
    template <> struct ToSdk<engine> { using type = sdk; };
// These entries pair names for the signature check and compare nothing about the contents. Whether
// two records agree in memory is a separate matter, settled for the ones listed in the assertions
// further down.
H3_SDK_NAME(Vector3, h3_vector)
H3_SDK_NAME(Matrix3, h3_matrix)
H3_SDK_NAME(AngleSet, h3_angles)
H3_SDK_NAME(Object, H3Object)
H3_SDK_NAME(Inventory, H3Inventory)
H3_SDK_NAME(InventoryListEntry, H3InventoryListEntry)
H3_SDK_NAME(Room, H3Room)
H3_SDK_NAME(VisEffect, H3VisEffect)
H3_SDK_NAME(ViewPoint, H3ViewPoint)
H3_SDK_NAME(ClipCodePair, H3ClipCodePair)
H3_SDK_NAME(ChunkedBitmap, H3ChunkedBitmap)
H3_SDK_NAME(FrameBufferLock, H3FrameBufferLock)
H3_SDK_NAME(FaceRoomPair, H3FaceRoomPair)
H3_SDK_NAME(Spewer, H3Spewer)
H3_SDK_NAME(HudItem, H3HudItem)
#undef H3_SDK_NAME

// The records a module builds or reads in place have the engine's layout.
#define H3_SAME_LAYOUT(engine, sdk)                                                                          \
    static_assert(sizeof(engine) == sizeof(sdk) && alignof(engine) == alignof(sdk), #sdk " layout")
#define H3_SAME_FIELD(engine, sdk, a, b) static_assert(offsetof(engine, a) == offsetof(sdk, b), #sdk "." #b)
H3_SAME_LAYOUT(Vector3, h3_vector);
// Equal size and alignment would still hold if two fields of the same type changed places, so
// offsets are compared as well. When a field moves in either record, the build stops and the
// message names the header's field.
H3_SAME_FIELD(Vector3, h3_vector, y, y);
H3_SAME_FIELD(Vector3, h3_vector, z, z);
H3_SAME_LAYOUT(Matrix3, h3_matrix);
H3_SAME_FIELD(Matrix3, h3_matrix, u, u);
H3_SAME_FIELD(Matrix3, h3_matrix, f, f);
H3_SAME_LAYOUT(AngleSet, h3_angles);
H3_SAME_FIELD(AngleSet, h3_angles, h, h);
H3_SAME_FIELD(AngleSet, h3_angles, b, b);
H3_SAME_LAYOUT(ViewPoint, H3ViewPoint);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, codes, codes);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, flags, flags);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, x, x);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, u, u);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, lu, lu);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, r, r);
H3_SAME_FIELD(ViewPoint, H3ViewPoint, a, a);
H3_SAME_LAYOUT(ClipCodePair, H3ClipCodePair);
H3_SAME_FIELD(ClipCodePair, H3ClipCodePair, and_codes, and_codes);
H3_SAME_LAYOUT(ChunkedBitmap, H3ChunkedBitmap);
H3_SAME_FIELD(ChunkedBitmap, H3ChunkedBitmap, rows, rows);
H3_SAME_FIELD(ChunkedBitmap, H3ChunkedBitmap, chunks, chunks);
H3_SAME_LAYOUT(FrameBufferLock, H3FrameBufferLock);
H3_SAME_FIELD(FrameBufferLock, H3FrameBufferLock, pixels, pixels);
H3_SAME_FIELD(FrameBufferLock, H3FrameBufferLock, pitch, pitch);
H3_SAME_LAYOUT(FaceRoomPair, H3FaceRoomPair);
H3_SAME_FIELD(FaceRoomPair, H3FaceRoomPair, room, room);
H3_SAME_LAYOUT(Spewer, H3Spewer);
// The header nests these two fields inside at.object while the engine keeps them at the top level.
// The nested offset is the sum of the inner ones, so both sides are still measured from the start
// of the record.
H3_SAME_FIELD(Spewer, H3Spewer, object_handle, at.object.object_handle);
H3_SAME_FIELD(Spewer, H3Spewer, gun_point, at.object.gun_point);
H3_SAME_FIELD(Spewer, H3Spewer, direction, direction);
H3_SAME_FIELD(Spewer, H3Spewer, room, room);
H3_SAME_FIELD(Spewer, H3Spewer, effect_id, effect_id);
H3_SAME_FIELD(Spewer, H3Spewer, random_flags, random_flags);
H3_SAME_FIELD(Spewer, H3Spewer, handle, handle);
H3_SAME_FIELD(Spewer, H3Spewer, interval, interval);
H3_SAME_FIELD(Spewer, H3Spewer, start_time, start_time);
H3_SAME_FIELD(Spewer, H3Spewer, gun_position, gun_position);
H3_SAME_LAYOUT(HudItem, H3HudItem);
H3_SAME_FIELD(HudItem, H3HudItem, ty, ty);
H3_SAME_FIELD(HudItem, H3HudItem, grscaley, grscaley);
H3_SAME_FIELD(HudItem, H3HudItem, type, type);
H3_SAME_FIELD(HudItem, H3HudItem, flags, flags);
H3_SAME_FIELD(HudItem, H3HudItem, saturation, saturation);
H3_SAME_FIELD(HudItem, H3HudItem, textcolor, textcolor);
H3_SAME_FIELD(HudItem, H3HudItem, render, render);
H3_SAME_FIELD(HudItem, H3HudItem, buffer_size, buffer_size);
// The header reaches the text through its value member, so the two names differ although the
// offset has to be the same.
H3_SAME_FIELD(HudItem, H3HudItem, text, value.text);
H3_SAME_FIELD(HudItem, H3HudItem, rects, rects);
H3_SAME_LAYOUT(InventoryListEntry, H3InventoryListEntry);
H3_SAME_FIELD(InventoryListEntry, H3InventoryListEntry, name, name);
H3_SAME_FIELD(InventoryListEntry, H3InventoryListEntry, count, count);
// A truth value the engine stores as bool has to fill exactly one byte for a module that sees it
// as uint8_t to read the same storage and find the next field where it expects it.
static_assert(sizeof(bool) == sizeof(uint8_t));
#undef H3_SAME_LAYOUT
#undef H3_SAME_FIELD

namespace {
// Slot numbers come straight from the module, so the range is tested before the lookup. Valid
// slots run from 0 to MAX_PLAYERS - 1, and MAX_PLAYERS itself is refused. Callers have to handle a
// null result.
Object *ShipOfSlot(int slot) {
    if (slot < 0 || slot >= MAX_PLAYERS) return nullptr;
    return player_Ship(slot);
}

// The same range test guards the direct index into Players. The adapters that take a slot for
// inventory work go through here, and a null result makes them answer 0 or do nothing.
Inventory *InventoryOfSlot(int slot) {
    if (slot < 0 || slot >= MAX_PLAYERS) return nullptr;
    return Players[slot].inventory;
}

// The engine's functions whose C form differs only in truth values, a default argument or a formatted
// text that cannot be passed on as it stands.
int ApiHudAddMessage(const char *format, ...) {
    // The message is built in a fixed buffer, because the arguments after "..." cannot be handed
    // on to another function that takes "..." itself. Text longer than the buffer is cut, and
    // vsnprintf still ends it with a zero.
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    // A null format is replaced with an empty one, since vsnprintf must not be given null.
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    // The finished text goes through "%s" so that it is not read as a format a second time. A
    // module's "50%% done" is "50% done" by now, and passing that as the format would make the "%
    // d" in it ask for an argument that does not exist.
    return hud_AddMessage("%s", text) ? 1 : 0;
}
// Works as ApiHudAddMessage does, with the color handed on untouched ahead of the text.
int ApiHudAddColoredMessage(uint32_t color, const char *format, ...) {
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    // The size is that of the local array, so the zero at the end is counted in it and the longest
    // text kept is HUD_MESSAGE_FORMAT - 1 characters.
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    return hud_AddColoredMessage(color, "%s", text) ? 1 : 0;
}
// The third of the formatted forms. The three differ in the HUD function they end in, so a change
// to the buffer or to the null handling belongs in all of them.
int ApiHudAddGameMessage(const char *format, ...) {
    char text[HUD_MESSAGE_FORMAT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    return hud_AddGameMessage("%s", text) ? 1 : 0;
}
// Integer flags are compared with 0, so any nonzero value, 2 or -1 included, counts as true. A
// null object sends nothing.
void ApiSendObject(Object *obj, int showAppearance, int topFlag) {
    if (obj) multi_SendObject(obj, showAppearance != 0, topFlag != 0);
}
// The result is turned into exactly 1 or 0. The bool function cannot go into the slot directly:
// its type is not the declared one, so Put would refuse it, and calling a function through a type
// with another result is undefined.
int ApiSendModuleDataToClient(int slot, const void *data, int length) {
    return multi_SendModuleDataToClient(slot, data, length) ? 1 : 0;
}
int ApiSendModuleDataToServer(const void *data, int length) {
    return multi_SendModuleDataToServer(data, length) ? 1 : 0;
}
void ApiSpewerFree(int handle, int force) {
    spewer_Free(handle, force != 0);
}
// Only mips is a truth value here; format is a number and keeps its value.
int ApiBitmapLoadFile(const char *path, int mips, int format) {
    return bitmap_LoadFile(path, mips != 0, format);
}
int ApiAtEnd(CFILE *file) {
    return cfile_AtEnd(file) ? 1 : 0;
}
int ApiCopyTo(const char *destination, const char *source, int copyTimes) {
    return cfile_CopyTo(destination, source, copyTimes != 0) ? 1 : 0;
}
int ApiFilesDiffer(const char *first, const char *second) {
    return cfile_FilesDiffer(first, second) ? 1 : 0;
}
int ApiLoadTableFile(const char *path, char ***table, int *count) {
    return loc_LoadTableFile(path, table, count) ? 1 : 0;
}
// A missing ship is ignored here, so player_DropItems is reached only with an object.
void ApiDropItems(Object *ship, int shieldAndEnergy, int everything) {
    if (ship) player_DropItems(ship, shieldAndEnergy != 0, everything != 0);
}
// Only the middle argument is a truth value. The mode and the object index go on as the module
// gave them, with no range test at this level.
void ApiRequestObserverMode(int mode, int on, int objectIndex) {
    multi_RequestObserverMode(mode, on != 0, objectIndex);
}
int ApiHitPlayer(Object *victim, Object *attacker, int type, float amount, int fromNetwork, int weapon,
                 int playSound) {
    // Without a victim there is nothing to damage and the answer is 0, the same as when
    // damage_HitPlayer returns false. The attacker is passed on as given, null included.
    if (!victim) return 0;
    return damage_HitPlayer(victim, attacker, type, amount, fromNetwork != 0, weapon, playSound != 0) ? 1 : 0;
}
int ApiShowMessage(const char *title, const char *text, int kind) {
    return newui_ShowMessage(title, text, kind) ? 1 : 0;
}
int ApiCursorOn() {
    return ui_CursorOn() ? 1 : 0;
}
int ApiCursorOff() {
    return ui_CursorOff() ? 1 : 0;
}
int ApiPilotPictureName(uint16_t id, char *out, int size) {
    return pilotpics_NameById(id, out, size) ? 1 : 0;
}
// The flag is named by its number and the second argument chooses between setting and clearing, so
// the number must not be squeezed into a truth value along with it.
void ApiSetModuleFlag(int flag, int on) {
    multi_SetModuleFlag(flag, on != 0);
}
int ApiAddAddonTable(const char *fileName) {
    return manage_AddAddonTable(fileName) ? 1 : 0;
}
void ApiRenderWorldView(Object *viewer, const Vector3 *eye, int room, const Matrix3 *orient, float zoom,
                        int rearView) {
    // The call goes through Game each time it is made, so this slot uses whatever Game holds at
    // the moment of the call, not at the time the table was filled.
    Game.renderWorldView(viewer, eye, room, orient, zoom, rearView != 0);
}
int ApiAlwaysFalse(int a, int b, int c, int d) {
    return ai_AlwaysFalse(a, b, c, d) ? 1 : 0;
}
void ApiEnableDepthTest(int on) {
    renderer_EnableDepthTest(on != 0);
}
void ApiSetMipmapping(int on) {
    renderer_SetMipmapping(on != 0);
}
void ApiEnableFog(int on) {
    renderer_EnableFog(on != 0);
}
void ApiSetTextureFilter(int bilinear) {
    renderer_SetTextureFilter(bilinear != 0);
}
void ApiSetDepthWrite(int on) {
    renderer_SetDepthWrite(on != 0);
}
int ApiCast(const CastQuery *query, CastResult *result) {
    // With either record missing the cast is not run and nothing is written to result, so a caller
    // that gets HIT_NONE this way must not expect its result record to be filled in.
    if (!query || !result) return HIT_NONE;
    return fvi_Cast(query, result);
}
// The last four arguments are truth values and keep their order. They are all int on the module's
// side, so swapping two of them would still compile and would silently change which objects are
// found.
int ApiObjectsNearPoint(const Vector3 *point, int place, float distance, int16_t *list, int max,
                        int onlyLightmapped, int onlyPlayersOrAi, int anyType, int openPassagesOnly) {
    return fvi_ObjectsNearPoint(point, place, distance, list, max, onlyLightmapped != 0, onlyPlayersOrAi != 0,
                                anyType != 0, openPassagesOnly != 0);
}
int ApiPointInRoom(const Vector3 *point, int room, int secondTry) {
    return fvi_PointInRoom(point, room, secondTry != 0) ? 1 : 0;
}
int ApiTauntsAllowed() {
    return taunts_IsAllowed() ? 1 : 0;
}
// Only asWeapon needs converting; the rest goes through in the same order and the number returned
// is handed back unchanged.
int ApiSpew(int type, Object *parent, int id, int room, const Vector3 *pos, float lifetime,
            const Vector3 *velocity, uint32_t physFlags, float size, float drag, float mass, int asWeapon) {
    return viseffect_Spew(type, parent, id, room, pos, lifetime, velocity, physFlags, size, drag, mass,
                          asWeapon != 0);
}
// The null test comes first because objscript_Bind is given the object itself and not a handle.
void ApiBindScripts(Object *obj, int sendEvents) {
    if (obj) objscript_Bind(obj, sendEvents != 0);
}
int ApiFacesViewer(const Vector3 *point, const Vector3 *normal) {
    return xform_FacesViewer(point, normal) ? 1 : 0;
}
// The point and normal are passed on even when enable is 0, so what happens to them then is up to
// xform_SetUserClipPlane.
void ApiSetUserClipPlane(int enable, const Vector3 *point, const Vector3 *normal) {
    xform_SetUserClipPlane(enable != 0, point, normal);
}
void ApiSetFanSplit(int on) {
    xform_SetFanSplit(on != 0);
}
int ApiShootFromGunPoint(Object *obj, int weapon, int gun, int forwardFromGun, int aimDirection) {
    // The answer for a missing object is -1 and not 0, so it cannot be taken for an index or a
    // count of 0.
    if (!obj) return -1;
    return weapon_ShootFromGunPoint(obj, weapon, gun, forwardFromGun != 0, aimDirection != 0);
}

// The game-module block the module's scripts are started with.
ScriptInitBlock ModuleScriptBlock;

// F is deduced as the plain function type and Declared is the pointer type the header gives the
// slot. The two are compared after mapping, so a changed parameter, a lost const or a bool in
// place of an int stops the build here and not in a running module. An overloaded name cannot be
// passed as it stands, because F could not be deduced.
template <class Declared, class F> void Put(void **table, int slot, F *function) {
    static_assert(std::is_same_v<typename ToSdk<F>::type *, Declared>,
                  "the slot's function does not have the signature the module header declares");
    // Functions and data share one table of void pointers, so the type is lost at this point. The
    // module gets it back by casting to the header's type, which is why the comparison above has
    // to come first.
    table[slot] = reinterpret_cast<void *>(function);
}
// One name gives all three parts: SLOT(vec_Dot) becomes Put<H3Fn_vec_Dot>(table, GAPI_vec_Dot,
// vec_Dot). It uses a variable called table from wherever it is written.
#define SLOT(name) Put<H3Fn_##name>(table, GAPI_##name, name)
// For slots whose number, declared type and function do not share one name, such as a function
// that fills two slots. The signature check applies all the same.
#define SLOT_AT(slot, type, function) Put<H3Fn_##type>(table, slot, function)
} // namespace

// Adapters -----------------------------------------------------------------------------------------------
int gamedll_ApiPlayerHasItem(int slot, int type, int id) {
    // A slot out of range gives a null inventory and so the answer 0, which reads the same as not
    // having the item.
    Inventory *inv = InventoryOfSlot(slot);
    return inv && inv->HasEntry(type, id) ? 1 : 0;
}

int gamedll_ApiPlayerAddItem(int slot, int type, int id) {
    Inventory *inv = InventoryOfSlot(slot);
    Object *ship = ShipOfSlot(slot);
    // The new entry is given the handle of the player's ship. A player with no ship object still
    // gets the item, with OBJECT_HANDLE_NONE in that place; only a missing inventory or a refusal
    // by AddEntry gives 0.
    return inv && inv->AddEntry(type, id, ship ? ship->handle : OBJECT_HANDLE_NONE) ? 1 : 0;
}

int gamedll_ApiPlayerRemoveItem(int slot, int type, int id) {
    Inventory *inv = InventoryOfSlot(slot);
    // The && binds tighter than the ?:, so the whole test decides between 1 and 0. RemoveEntry is
    // not reached with a null inventory.
    return inv && inv->RemoveEntry(type, id) ? 1 : 0;
}

int gamedll_ApiPlayerItemAmount(int slot, int type, int id) {
    Inventory *inv = InventoryOfSlot(slot);
    // An amount of 0 can mean a bad slot as well as an item the player does not have.
    return inv ? inv->AmountOf(type, id) : 0;
}

// The removal mode is fixed at Death here, and the module chooses only whether the object flags
// are cleared. gamedll_ApiInventoryRemoveByMode is the form that lets it choose the mode too.
void gamedll_ApiPlayerClearInventory(int slot, int clearObjectFlags) {
    Inventory *inv = InventoryOfSlot(slot);
    if (inv)
        inv->RemoveByMode(clearObjectFlags ? InventoryObjectFlags::Clear : InventoryObjectFlags::Leave,
                          InventoryRemoval::Death);
}

void gamedll_ApiSetPlayerShip(int slot, int ship) {
    // Everything is tested before anything is changed or freed. The order inside the test matters:
    // the ship number is known to be in range before it is used to index Ships, and an entry that
    // is not in use is refused.
    if (slot < 0 || slot >= MAX_PLAYERS || ship < 0 || ship >= MAX_SHIPS || !Ships[ship].used) return;
    PlayerRecord &player = Players[slot];
    // A player whose start_index is negative is left alone, before the cockpit or the HUD is
    // touched.
    if (player.start_index < 0) return;
    // Only the player at this machine has a cockpit and HUD to rebuild. On a dedicated server the
    // local slot does not count, so the graphics steps are skipped there.
    bool local = slot == LocalPlayer && !DedicatedServer;
    // The HUD mode is noted before the cockpit is freed, so that the later step can tell whether
    // the cockpit view was on.
    bool cockpit = local && hud_GetMode() == HUD_COCKPIT;
    if (local) {
        // The old cockpit and HUD bitmaps are released while the old ship is still set, and their
        // replacements are loaded only after the change. Each release here is matched by a load
        // below, so neither half should be taken out alone.
        cockpit_Free();
        hud_FreeBitmaps();
    }
    player_SetShipModel(slot, ship);
    // The object is set up again after the model has been set. A player without a ship object gets
    // only the change made by player_SetShipModel.
    if (Object *obj = ShipOfSlot(slot)) object_InitByType(obj);
    if (local) {
        // The loads run in the reverse order of the releases: HUD bitmaps first, then the cockpit
        // of the new ship. Cockpit mode is set again only if it was on before; any other mode is
        // left as it is.
        hud_LoadBitmaps();
        cockpit_Load(ship);
        if (cockpit) hud_SetMode(HUD_COCKPIT);
    }
}

int gamedll_ApiPlay3dSound(int sound, Object *obj, float volume, int flags) {
    // A null object gives -1 before the demo is written to, so the recording gets no sound without
    // an object to play it on.
    if (!obj) return -1;
    // The sound goes into the demo before it is started and whatever the start returns. A sound
    // that fails to play on this machine is therefore still in the recording.
    if (DemoState == DEMO_RECORDING) demo_Put3dSound(sound, object_Slot(obj), 0, volume);
    return GameSound.Start3dOnObject(sound, object_Slot(obj), volume, flags, 0.0f);
}

int gamedll_ApiPlay2dSound(int sound, float volume) {
    // Recorded first, as for the 3D sound, but with no object, only the sound and its volume.
    if (DemoState == DEMO_RECORDING) demo_PutSound2d(sound, volume);
    return GameSound.Start2d(sound, volume, 0.0f, 22050);
}

int gamedll_ApiEnsureSoundLoaded(int sound) {
    return GameSound.EnsureSoundLoaded(sound) ? 1 : 0;
}

CFILE *gamedll_ApiOpenFile(const char *name, const char *mode, CFILE **out) {
    // The file is opened only when both strings are present. Any failure leaves file null, and
    // that null goes both to the return value and to out, so a module may test either one.
    CFILE *file = name && mode ? cfile_OpenFile(name, mode) : nullptr;
    // out is optional. An open file is the module's to close, through the table's cfile_CloseFile
    // slot.
    if (out) *out = file;
    return file;
}

Object *gamedll_ApiGetRootParent(Object *obj, Object **out) {
    // A null object has a null root. As with the file above, the answer goes out twice and the
    // second place may be left out.
    Object *root = obj ? object_GetRootParent(obj) : nullptr;
    if (out) *out = root;
    return root;
}

void gamedll_ApiMarkObjectDead(Object *obj, uint32_t flags) {
    if (!obj) return;
    // Only the two notify bits are taken from the module's flags; the rest are dropped, so a
    // module cannot set other object flags this way. Passing 0 adds OF_DEAD alone. Bits the object
    // already has are kept, and the object is only marked here, not freed.
    obj->flags |= OF_DEAD | (flags & (OF_NOTIFY_DELETE | OF_NOTIFY_DELETE_ALT));
}

void gamedll_ApiRemoveObject(Object *obj, uint32_t flags) {
    if (!obj) return;
    // The removal is recorded by slot number while the object is still unmarked; the marking
    // itself is shared with gamedll_ApiMarkObjectDead, which writes nothing to the demo.
    if (DemoState == DEMO_RECORDING) demo_PutObjRemoved(object_Slot(obj));
    gamedll_ApiMarkObjectDead(obj, flags);
}

void gamedll_ApiMoveObject(Object *obj, const Vector3 *pos, int room, const Matrix3 *orient) {
    // The handle is looked up again to see that it still leads to an object. A pointer the module
    // has kept to one that no longer does moves nothing. The null tests must come first, since the
    // lookup reads obj->handle.
    if (!obj || !pos || !object_FromHandle(obj->handle)) return;
    object_MoveTo(obj, pos, room, orient);
    // The demo function is given only the object, so it has to run after the move for the new
    // position to be there to record.
    if (DemoState == DEMO_RECORDING) demo_PutObjMove(obj);
}

int gamedll_ApiObjectFromHandle(int handle, Object **out) {
    // A handle that leads to no object gives 0 and also sets out to null, so the module is not
    // left holding an earlier pointer.
    Object *obj = object_FromHandle(handle);
    if (out) *out = obj;
    return obj ? 1 : 0;
}

void gamedll_ApiGetFrameCallback(void (**out)()) {
    // The callback is written through out and not returned, so a null in *out means that none is
    // set, while a null out is simply ignored.
    if (out) *out = newui_GetFrameCallback();
}

void gamedll_ApiSetTauntsAllowed(int allowed) {
    taunts_SetAllowed(allowed != 0);
}

void gamedll_ApiBeginFrame(int left, int top, int right, int bottom) {
    // The two last arguments are fixed at true; the module's form of the call has only the
    // rectangle.
    Game.beginFrame(left, top, right, bottom, true, true);
}

void gamedll_ApiZeroVector(Vector3 *v) {
    if (v) *v = Vector3{};
}

void gamedll_ApiZeroAngles(AngleSet *a) {
    if (a) *a = AngleSet{};
}

int gamedll_ApiReadSetting(const char *name, void *buffer, int *size) {
    // The tests run from left to right and stop at the first failure, so the store is used only
    // when it exists and all the pointers are present. A missing store gives 0, just as a failed
    // read does.
    return GameSettings && name && buffer && size && GameSettings->ReadBytes(name, buffer, size) ? 1 : 0;
}

int gamedll_ApiReadSettingTyped(const char *name, void *destination, int size) {
    // size is a plain number here, unlike in gamedll_ApiReadSetting, where it is a pointer and has
    // to be tested as one.
    return GameSettings && name && destination && GameSettings->ReadNumber(name, destination, size) ? 1 : 0;
}

int gamedll_ApiReadSettingFlag(const char *name, int *out) {
    bool flag = false;
    // The flag is read into a local bool because the module's out is an int, and writing a bool in
    // its place would set only part of it. When anything is missing or the read fails, out is not
    // touched, so a default the module put there survives.
    if (!GameSettings || !name || !out || !GameSettings->ReadFlag(name, &flag)) return 0;
    *out = flag ? 1 : 0;
    return 1;
}

int gamedll_ApiWriteSettingData(const char *name, const char *text, int length) {
    // length is handed to WriteText unchanged; only the pointers are tested here.
    return GameSettings && name && text && GameSettings->WriteText(name, text, length) ? 1 : 0;
}

int gamedll_ApiWriteSettingInt(const char *name, int32_t value) {
    // The value needs no test. Zero and negative numbers are written like any other, and 0 comes
    // back only when the store or name is missing or the write fails.
    return GameSettings && name && GameSettings->WriteNumber(name, value) ? 1 : 0;
}

int gamedll_ApiAttachByPoints(Object *parent, int parentPoint, Object *child, int childPoint, int extra) {
    // Both objects must be present before the attachment is tried. The point numbers and extra are
    // not checked here and go on as given.
    return parent && child && attach_ByPoints(parent, parentPoint, child, childPoint, extra) ? 1 : 0;
}

int gamedll_ApiAttachByRadius(Object *parent, int point, Object *child, float ratio) {
    return parent && child && attach_ByRadius(parent, point, child, ratio) ? 1 : 0;
}

int gamedll_ApiDetachAll(Object *parent) {
    // Starts from the parent, whereas gamedll_ApiDetach below is given the child. Passing the
    // wrong one compiles, since both are Object pointers.
    return parent && attach_DetachAll(parent) ? 1 : 0;
}

int gamedll_ApiDetachAtPoint(Object *parent, int point) {
    return parent && attach_DetachAtPoint(parent, point) ? 1 : 0;
}

int gamedll_ApiDetach(Object *child) {
    return child && attach_Detach(child) ? 1 : 0;
}

int gamedll_ApiInventoryAddEntry(Inventory *inv, int type, int id, int objectType, int objectId, int flags,
                                 const char *name) {
    // The third argument is the one gamedll_ApiPlayerAddItem fills with the ship's handle. Here it
    // is fixed at 0, because this form is given an inventory and not a player slot.
    return inv && inv->AddEntry(type, id, 0, objectType, objectId, flags, name) ? 1 : 0;
}

int gamedll_ApiInventoryAddCarriedObject(Inventory *inv, int handle, int flags, const char *name) {
    // A carried object is known by its handle, not by a type and id.
    // gamedll_ApiInventoryUseCarriedObject takes the same handle.
    return inv && inv->AddCarriedObject(handle, flags, name) ? 1 : 0;
}

int gamedll_ApiInventoryAddWeaponCharge(Inventory *inv, int weapon, int objectType, int objectId,
                                        const char *name) {
    return inv && inv->AddWeaponCharge(weapon, objectType, objectId, name) ? 1 : 0;
}

int gamedll_ApiInventoryRemoveEntry(Inventory *inv, int keyType, int keyId) {
    return inv && inv->RemoveEntry(keyType, keyId) ? 1 : 0;
}

int gamedll_ApiInventoryUseEntry(Inventory *inv, int keyType, int keyId, Object *user) {
    // The user goes on unchecked; only the inventory is tested here.
    return inv && inv->UseEntry(keyType, keyId, user) ? 1 : 0;
}

int gamedll_ApiInventoryUseCarriedObject(Inventory *inv, int handle, Object *user) {
    return inv && inv->UseCarriedObject(handle, user) ? 1 : 0;
}

int gamedll_ApiInventoryEntryCount(Inventory *inv) {
    // A null inventory counts as an empty one.
    return inv ? inv->EntryCount() : 0;
}

int gamedll_ApiInventoryHasEntry(Inventory *inv, int keyType, int keyId) {
    return inv && inv->HasEntry(keyType, keyId) ? 1 : 0;
}

void gamedll_ApiInventoryRemoveByMode(Inventory *inv, int clearObjectFlags, int mode) {
    // The mode is a plain number from the module and is limited to 0, 1 and 2 before it is cast.
    // The cast itself checks nothing, so -1 or 3 would otherwise reach RemoveByMode as a value it
    // has no name for. A new removal mode means raising this limit.
    if (!inv || mode < 0 || mode > 2) return;
    inv->RemoveByMode(clearObjectFlags ? InventoryObjectFlags::Clear : InventoryObjectFlags::Leave,
                      static_cast<InventoryRemoval>(mode));
}

void gamedll_ApiInventorySelectFirst(Inventory *inv) {
    if (inv) inv->SelectFirst();
}

void gamedll_ApiInventorySelectNext(Inventory *inv, int anyEntry) {
    // anyEntry is passed on as a truth value, so any nonzero number has the effect of 1.
    // SelectPrevious below takes the same argument.
    if (inv) inv->SelectNext(anyEntry != 0);
}

void gamedll_ApiInventorySelectPrevious(Inventory *inv, int anyEntry) {
    if (inv) inv->SelectPrevious(anyEntry != 0);
}

int gamedll_ApiInventorySelectedKey(Inventory *inv, int *keyType, int *keyId) {
    // The values are collected in locals that start at 0, so a null inventory gives 0 and 0 and
    // not whatever the caller's variables held. Either output may be left out. Since 0 is written
    // in that case too, the return value is what tells whether there was a selection.
    int type = 0, id = 0;
    bool carried = inv && inv->SelectedKey(&type, &id);
    if (keyType) *keyType = type;
    if (keyId) *keyId = id;
    return carried ? 1 : 0;
}

int gamedll_ApiInventorySelectedObjectKind(Inventory *inv, int *objectType, int *objectId) {
    // Follows the same pattern as gamedll_ApiInventorySelectedKey: the locals start at 0, both
    // outputs are optional, and the return value must be looked at before the numbers.
    int type = 0, id = 0;
    bool carried = inv && inv->SelectedObjectKind(&type, &id);
    if (objectType) *objectType = type;
    if (objectId) *objectId = id;
    return carried ? 1 : 0;
}

const char *gamedll_ApiInventorySelectedValueA(Inventory *inv) {
    const InventoryEntry *entry = inv ? inv->Selected() : nullptr;
    // The text belongs to the entry and is not copied. The pointer holds only as long as that
    // entry exists and its description is unchanged, so a module that wants to keep the text must
    // copy it. Null means nothing is selected; an entry with no description gives an empty string.
    return entry ? entry->description.c_str() : nullptr;
}

const char *gamedll_ApiInventorySelectedValueB(Inventory *inv) {
    const InventoryEntry *entry = inv ? inv->Selected() : nullptr;
    // The same ownership rule holds for the icon name: it is valid only while the entry and its
    // string stay as they are.
    return entry ? entry->icon_name.c_str() : nullptr;
}

const char *gamedll_ApiInventorySelectedName(Inventory *inv) {
    return inv ? inv->SelectedName() : nullptr;
}

int gamedll_ApiInventorySelectedFlags(Inventory *inv, int *flags, int *aux) {
    int f = 0, a = 0;
    // Both numbers come from one call, so they describe the same entry.
    bool carried = inv && inv->SelectedFlagsAndAux(&f, &a);
    if (flags) *flags = f;
    if (aux) *aux = a;
    return carried ? 1 : 0;
}

int gamedll_ApiInventorySelectedAmount(Inventory *inv) {
    return inv ? inv->SelectedAmount() : 0;
}

int gamedll_ApiInventoryIsFirstSelected(Inventory *inv) {
    // The selection is tested for null before the comparison. Without that, an inventory where
    // both Selected and First are null would compare equal and be reported as having its first
    // entry selected.
    return inv && inv->Selected() && inv->Selected() == inv->First() ? 1 : 0;
}

int gamedll_ApiInventoryIsLastSelected(Inventory *inv) {
    return inv && inv->IsLastSelected() ? 1 : 0;
}

void gamedll_ApiInventorySelectIndex(Inventory *inv, int n) {
    if (inv) inv->SelectIndex(n);
}

int gamedll_ApiInventorySelectEntry(Inventory *inv, int keyType, int keyId) {
    return inv && inv->SelectEntry(keyType, keyId) ? 1 : 0;
}

int gamedll_ApiInventoryUseSelected(Inventory *inv, Object *user) {
    return inv && inv->UseSelected(user) ? 1 : 0;
}

int gamedll_ApiInventorySelectedIndex(Inventory *inv) {
    // A missing inventory gives -1, because 0 could be read as an index.
    return inv ? inv->SelectedIndex() : -1;
}

void gamedll_ApiInventorySkipToUsable(Inventory *inv, int forward) {
    if (inv) inv->SkipToUsable(forward != 0);
}

int gamedll_ApiInventorySelectedUsable(Inventory *inv) {
    const InventoryEntry *entry = inv ? inv->Selected() : nullptr;
    // No selection counts as not usable, so a module may call this without asking first whether
    // anything is selected.
    return entry && entry->Usable() ? 1 : 0;
}

int gamedll_ApiInventoryAmountOf(Inventory *inv, int keyType, int keyId) {
    return inv ? inv->AmountOf(keyType, keyId) : 0;
}

int gamedll_ApiInventoryTrySelect(Inventory *inv, int keyType, int keyId) {
    return inv && inv->TrySelect(keyType, keyId) ? 1 : 0;
}

int gamedll_ApiInventoryListEntries(Inventory *inv, InventoryListEntry *out, int n, int *selected) {
    // The output is set before the inventory is tested, so the early return also leaves -1 there,
    // meaning no selected entry.
    if (selected) *selected = -1;
    if (!inv) return 0;
    int where = -1;
    // A null list or a count of 0 or less becomes a capacity of 0. With n = -3, for example,
    // ListEntries is told 0 and not a negative number. The position of the selected entry is still
    // asked for in that call.
    int count = inv->ListEntries(out, out && n > 0 ? n : 0, &where);
    if (selected) *selected = where;
    return count;
}

void gamedll_ApiAddressToText(const NetworkAddress *address, char *text, int size) {
    if (!text || size <= 0) return;
    // The text is emptied before the address is looked at, so a null address leaves an empty
    // string and not old contents.
    text[0] = 0;
    if (!address) return;
    // nw_AddressToText takes no size, so it writes into a buffer of the full length first. Only
    // then is the text cut to what the module allows: with size 8 the module gets at most 7
    // characters and the ending zero.
    char full[NW_ADDRESS_TEXT_SIZE];
    full[0] = 0;
    nw_AddressToText(address, full);
    std::snprintf(text, static_cast<size_t>(size), "%s", full);
}

void gamedll_ApiSplitFullPath(const char *path, char *directory, char *name, char *extension, int size) {
    if (size <= 0) return;
    // ddio_SplitFullPath takes no sizes either, so each part gets a full-length buffer of its own.
    // The module's one size applies to all three of its buffers, which must each be at least that
    // long.
    char d[DDIO_MAX_PATH], n[DDIO_MAX_PATH], e[DDIO_MAX_PATH];
    // Emptied first so that a null path gives three empty parts.
    d[0] = n[0] = e[0] = 0;
    if (path) ddio_SplitFullPath(path, d, n, e);
    // Each output may be left out on its own, and a part too long for size is cut, not refused.
    if (directory) std::snprintf(directory, static_cast<size_t>(size), "%s", d);
    if (name) std::snprintf(name, static_cast<size_t>(size), "%s", n);
    if (extension) std::snprintf(extension, static_cast<size_t>(size), "%s", e);
}

int gamedll_ApiRankIndex(int slot, char *text, int size) {
    char name[MULTI_RANK_NAME_SIZE];
    // The name starts empty so that there is a valid string to copy even if multi_RankIndex writes
    // none. The index is returned whether or not the caller wants the text.
    name[0] = 0;
    int index = multi_RankIndex(slot, name);
    if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", name);
    return index;
}

bool gamedll_IsTableFunction(const void *address) {
    // The answer depends on where the address lies and not on the table, which is not searched.
    // Null, as an unfilled slot would hold, gives false.
    return address && plat_AddressInProgram(address);
}

// The filler --------------------------------------------------------------------------------------------
void gamedll_FillApiTable(void **table) {
    // No size is passed, so the caller's array must reach the highest GAPI slot number used below.
    if (!table) return;
    // The data slots hold addresses of the engine's own storage, not copies. The module sees
    // changes as they happen, and what it writes there changes the engine's data.
    table[GAPI_Objects] = Objects;
    table[GAPI_Rooms] = Rooms;
    table[GAPI_TerrainCells] = TerrainCells;
    table[GAPI_Players] = player_ModuleTable();
    // The pointer is stored as it is at this moment. If Netgame were to point elsewhere later, the
    // table would have to be filled again.
    table[GAPI_NetGame] = Netgame;
    table[GAPI_NetPlayers] = NetPlayers;
    table[GAPI_Ships] = Ships;
    table[GAPI_Weapons] = Weapons;
    table[GAPI_CurrentMission] = &Current_mission;
    table[GAPI_GameTextures] = GameTextures;
    table[GAPI_VClips] = GameVClips;

    // Written out in full because the adapter's name differs from the slot's. The type and the
    // number keep the engine function's name, and only the last argument names the adapter.
    Put<H3Fn_hud_AddMessage>(table, GAPI_hud_AddMessage, ApiHudAddMessage);
    SLOT(multi_DoGameEventRelay);
    SLOT(objinfo_IndexByName);
    SLOT(player_FindTeamBaseRoom);
    SLOT(player_SetTeamCount);
    SLOT(room_VertexCentroid);
    SLOT(object_New);
    Put<H3Fn_multi_SendObject>(table, GAPI_multi_SendObject, ApiSendObject);
    SLOT(multi_FindTeamBases);
    Put<H3Fn_multi_SendModuleDataToClient>(table, GAPI_multi_SendModuleDataToClient,
                                           ApiSendModuleDataToClient);
    SLOT(player_AddTeamScore);
    // Five slot numbers share one function that does nothing, so a module calling any of them gets
    // a valid address and not a null one. The loop works because the slot is an ordinary argument
    // of Put and only the type is fixed at compile time.
    for (int slot : {GAPI_util_EmptyFunction, GAPI_util_EmptyFunction_99, GAPI_util_EmptyFunction_202,
                     GAPI_util_EmptyFunction_211, GAPI_util_EmptyFunction_312})
        SLOT_AT(slot, util_EmptyFunction, util_EmptyMethod);
    SLOT(object_MoveTo);
    SLOT(gamedll_ApiPlayerHasItem);
    SLOT(gamedll_ApiPlayerAddItem);
    SLOT(gamedll_ApiPlayerRemoveItem);
    // The player's light is the four values a game type keeps in the player's record.
    SLOT_AT(GAPI_player_SetModuleValues, player_SetModuleValues, player_SetLight);
    SLOT(ship_IndexByName);
    SLOT(player_SetOrbitPattern);
    SLOT(gamedll_ApiSetPlayerShip);
    SLOT(gamedll_ApiPlayerItemAmount);
    SLOT(gamedll_ApiPlay3dSound);
    SLOT(sound_LookupSound);
    SLOT(spewer_Add);
    Put<H3Fn_spewer_Free>(table, GAPI_spewer_Free, ApiSpewerFree);
    Put<H3Fn_bitmap_LoadFile>(table, GAPI_bitmap_LoadFile, ApiBitmapLoadFile);
    SLOT(bitmap_Release);
    SLOT(renderer_DrawBitmapRect);
    SLOT(grtext_FormatAt);
    SLOT(grtext_DrawAll);
    SLOT(grtext_QueueColor);
    SLOT(grtext_QueueColorOnly);
    SLOT(grtext_QueueAlpha);
    SLOT(grtext_CurrentAlpha);
    SLOT(grtext_QueueFont);
    SLOT(grtext_CurrentFont);
    SLOT(grtext_TextWidth);
    SLOT(grfont_LineHeight);
    SLOT(grtext_FormatCentered);
    Put<H3Fn_hud_AddColoredMessage>(table, GAPI_hud_AddColoredMessage, ApiHudAddColoredMessage);
    SLOT(bitmap_Width);
    SLOT(bitmap_Height);
    SLOT(renderer_DrawBitmapAt);
    Put<H3Fn_multi_SendModuleDataToServer>(table, GAPI_multi_SendModuleDataToServer,
                                           ApiSendModuleDataToServer);
    Put<H3Fn_hud_AddGameMessage>(table, GAPI_hud_AddGameMessage, ApiHudAddGameMessage);
    SLOT(gamedll_ApiPlayerClearInventory);
    SLOT(hud_AddItem);
    SLOT(hud_DrawFrameBox);
    SLOT(hud_DrawFormattedText);
    SLOT(multi_EndLevel);
    SLOT(bitmap_Pixels);
    SLOT(bitmap_Create);
    SLOT(renderer_FillRectangle);
    SLOT(bitmap_MakeChunked);
    SLOT(bitmap_FreeChunked);
    SLOT(renderer_DrawChunked);
    SLOT(renderer_DrawChunkedScaled);
    SLOT(gamedll_ApiOpenFile);
    SLOT(cfile_CloseFile);
    Put<H3Fn_cfile_AtEnd>(table, GAPI_cfile_AtEnd, ApiAtEnd);
    SLOT(cfile_Exists);
    SLOT(cfile_ReadBlock);
    SLOT(cfile_ReadInt32);
    SLOT(cfile_ReadInt16);
    SLOT(cfile_ReadInt8);
    SLOT(cfile_ReadFloat32);
    SLOT(cfile_ReadFloat64);
    SLOT(cfile_ReadLine);
    SLOT(cfile_WriteBlock);
    SLOT(cfile_WriteLine);
    SLOT(cfile_WriteInt32);
    SLOT(cfile_WriteInt16);
    SLOT(cfile_WriteInt8);
    // A second slot number for the same function. Both must stay filled, since a module calls by
    // slot number and not by name.
    SLOT_AT(GAPI_cfile_WriteInt32_84, cfile_WriteInt32, cfile_WriteInt32);
    SLOT(cfile_WriteFloat64);
    Put<H3Fn_cfile_CopyTo>(table, GAPI_cfile_CopyTo, ApiCopyTo);
    Put<H3Fn_cfile_FilesDiffer>(table, GAPI_cfile_FilesDiffer, ApiFilesDiffer);
    SLOT(multi_DropPlayer);
    // The slot bears the engine function's name but gets the adapter that takes a size.
    Put<H3Fn_nw_AddressToText>(table, GAPI_nw_AddressToText, gamedll_ApiAddressToText);
    SLOT(nw_GetMyIP);
    Put<H3Fn_loc_LoadTableFile>(table, GAPI_loc_LoadTableFile, ApiLoadTableFile);
    SLOT(loc_FreeTableFile);
    SLOT(hud_DrawTextBox);
    Put<H3Fn_player_DropItems>(table, GAPI_player_DropItems, ApiDropItems);
    // The view angle a game type sets is the player's view-angle override.
    SLOT_AT(GAPI_render_SetZoomAngle, render_SetZoomAngle, player_SetViewAngleOverride);
    SLOT(gamedll_ApiGetRootParent);
    SLOT(gamedll_ApiMarkObjectDead);
    SLOT(gamedll_ApiSetGameFlag8);
    SLOT(multi_FindWeaponById);
    SLOT(MultiGetMatchChecksum);
    SLOT(weapon_IndexOfName);
    SLOT(cfile_MountArchive);
    SLOT(cfile_UnmountArchive);
    Put<H3Fn_multi_RequestObserverMode>(table, GAPI_multi_RequestObserverMode, ApiRequestObserverMode);
    SLOT(gametexture_LookupByName);
    Put<H3Fn_damage_HitPlayer>(table, GAPI_damage_HitPlayer, ApiHitPlayer);
    SLOT(multi_FindGenericById);
    // Writes its own slots into the same table. If one of them were also written below, the later
    // value would win, so the place of this call in the order counts.
    moduledialog_FillGameTable(table);
    SLOT(newui_ModalLoop);
    Put<H3Fn_newui_ShowMessage>(table, GAPI_newui_ShowMessage, ApiShowMessage);
    SLOT(newui_SetFrameCallback);
    SLOT(gamedll_ApiGetFrameCallback);
    SLOT(controls_Suspend);
    SLOT(controls_Resume);
    Put<H3Fn_ui_CursorOn>(table, GAPI_ui_CursorOn, ApiCursorOn);
    Put<H3Fn_ui_CursorOff>(table, GAPI_ui_CursorOff, ApiCursorOff);
    // Game.runFrame is read now, while the table is being filled, so Game has to be set up before
    // this function is called. The adapters that go through Game, such as ApiRenderWorldView, read
    // it at each call instead.
    SLOT_AT(GAPI_game_RunFrame, game_RunFrame, Game.runFrame);
    SLOT(dedicated_PrintF);
    SLOT(ddio_JoinPath);
    Put<H3Fn_ddio_SplitFullPath>(table, GAPI_ddio_SplitFullPath, gamedll_ApiSplitFullPath);
    SLOT(gamedll_ApiPlay2dSound);
    SLOT(gamedll_ApiEnsureSoundLoaded);
    SLOT(gamedll_ApiReadSetting);
    SLOT(gamedll_ApiReadSettingTyped);
    SLOT(gamedll_ApiReadSettingFlag);
    SLOT(gamedll_ApiWriteSettingData);
    SLOT(gamedll_ApiWriteSettingInt);
    SLOT(gamedll_ApiAttachByPoints);
    SLOT(gamedll_ApiObjectFromHandle);
    Put<H3Fn_pilotpics_NameById>(table, GAPI_pilotpics_NameById, ApiPilotPictureName);
    SLOT(pilotpics_LoadPicture);
    SLOT(renderer_DrawLine2D);
    SLOT(renderer_SetSolidColor);
    Put<H3Fn_multi_SetModuleFlag>(table, GAPI_multi_SetModuleFlag, ApiSetModuleFlag);
    SLOT(player_PickStart);
    SLOT(player_ResetState);
    SLOT(nw_InetAddr);
    SLOT(manage_UnloadAddonTables);
    Put<H3Fn_manage_AddAddonTable>(table, GAPI_manage_AddAddonTable, ApiAddAddonTable);
    // The program's window and instance as they are now (none for a dedicated server).
    WindowInfo window{};
    // QueryWindowInfo is reached only when GameApp exists. If there is no application object or
    // the query fails, both slots become null. They are values copied at this time, unlike the
    // variable addresses further down, so a window made later shows up only after the table is
    // filled again.
    bool shown = GameApp && GameApp->QueryWindowInfo(&window);
    table[GAPI_AppWindowValue1] = shown ? window.window : nullptr;
    table[GAPI_AppWindowValue2] = shown ? window.instance : nullptr;
    SLOT(gamedll_ApiAttachByRadius);
    SLOT(gamedll_ApiDetachAll);
    SLOT(gamedll_ApiDetachAtPoint);
    SLOT(gamedll_ApiDetach);
    SLOT(vec_Magnitude);
    SLOT(vec_Rotate);
    SLOT(physics_Push);
    SLOT(mat_Transpose);
    SLOT(vec_Cross);
    SLOT(vec_Normalize);
    // A spin and its axis and rate: the conversions the collisions use.
    SLOT_AT(GAPI_vec_ToRotationVector, vec_ToRotationVector, collide_SpinToAxis);
    // The opposite conversion of the slot above. The two belong together: replacing one without
    // the other would leave a module unable to turn a spin into an axis and back.
    SLOT_AT(GAPI_vec_RotateByVector, vec_RotateByVector, collide_AxisToSpin);
    SLOT(vec_FastMagnitude);
    SLOT(mat_SetIdentity);
    SLOT(gamedll_ApiZeroVector);
    SLOT(gamedll_ApiZeroAngles);
    SLOT(vec_RotateTransposed);
    SLOT(mat_Multiply);
    SLOT(mat_MultiplyTransposed);
    SLOT(vec_Dot);
    SLOT(vec_Sub);
    SLOT(vec_Add);
    SLOT(vec_DivideInt);
    SLOT(vec_Scale);
    SLOT(vec_ScaleAdd);
    SLOT(vec_DivideFloat);
    SLOT(vec_FastNormalize);
    SLOT(mat_Zero);
    SLOT(mat_FromAngles);
    SLOT(mat_Orthogonalize);
    SLOT(mat_FromVectors);
    SLOT(mat_FromForwardAndBank);
    SLOT(angle_SinCos);
    SLOT(vec_Ratio);
    SLOT(vec_PlaneNormal);
    SLOT(vec_UnitPlaneNormal);
    SLOT(vec_Distance);
    SLOT(vec_FastDistance);
    SLOT(vec_UnitDelta);
    SLOT(vec_FastUnitDelta);
    SLOT(mat_ToAngles);
    SLOT(vec_DeltaAngleNorm);
    SLOT(vec_DeltaAngle);
    SLOT(vec_PlaneDistance);
    SLOT(mat_Determinant);
    SLOT(mat_SetNegIdentity);
    SLOT(mat_FromSinCos);
    SLOT(vec_PolygonCentroid);
    SLOT(vec_Random);
    SLOT(vec_BoundingSphere);
    SLOT(vec_FastPolygonCentroid);
    SLOT_AT(GAPI_hud_ScaledTextWidth, hud_ScaledTextWidth, hud_TextWidth);
    SLOT_AT(GAPI_hud_ScaledTextHeight, hud_ScaledTextHeight, hud_TextHeight);
    SLOT(gamedll_ApiBeginFrame);
    // Pairs with the begin-frame slot above, which goes through an adapter because the module's
    // form lacks the two fixed arguments. This one has nothing to convert and goes in directly.
    SLOT_AT(GAPI_game_EndFrame, game_EndFrame, Game.endFrame);
    SLOT(render_ResetRoomFrameStamps);
    Put<H3Fn_game_RenderWorldView>(table, GAPI_game_RenderWorldView, ApiRenderWorldView);
    Put<H3Fn_ai_AlwaysFalse>(table, GAPI_ai_AlwaysFalse, ApiAlwaysFalse);
    Put<H3Fn_renderer_EnableDepthTest>(table, GAPI_renderer_EnableDepthTest, ApiEnableDepthTest);
    SLOT(renderer_SetShadeMode);
    SLOT(renderer_SetLightColorMode);
    SLOT(renderer_SetTextureMode);
    SLOT(renderer_DrawPolygon);
    Put<H3Fn_renderer_SetMipmapping>(table, GAPI_renderer_SetMipmapping, ApiSetMipmapping);
    Put<H3Fn_renderer_EnableFog>(table, GAPI_renderer_EnableFog, ApiEnableFog);
    Put<H3Fn_renderer_SetTextureFilter>(table, GAPI_renderer_SetTextureFilter, ApiSetTextureFilter);
    SLOT(renderer_SetSecondTexture);
    SLOT(renderer_SetOverlayMode);
    SLOT(renderer_ClearToColor);
    SLOT(renderer_PutPixel);
    SLOT(renderer_ReadPixel);
    SLOT(renderer_FillCircle);
    SLOT(renderer_DrawCircle);
    SLOT(renderer_SetBlendMode);
    SLOT(renderer_SetConstantAlpha);
    SLOT(renderer_SetTextureWrap);
    SLOT(renderer_SetDepthBias);
    Put<H3Fn_renderer_SetDepthWrite>(table, GAPI_renderer_SetDepthWrite, ApiSetDepthWrite);
    SLOT(renderer_LockFrameBuffer);
    SLOT(renderer_UnlockFrameBuffer);
    SLOT(renderer_BlitToFrameBuffer);
    SLOT(renderer_DrawLine3D);
    Put<H3Fn_fvi_Cast>(table, GAPI_fvi_Cast, ApiCast);
    SLOT(fvi_RoomsInSphere);
    SLOT(fvi_CellsInSphere);
    Put<H3Fn_fvi_ObjectsNearPoint>(table, GAPI_fvi_ObjectsNearPoint, ApiObjectsNearPoint);
    Put<H3Fn_fvi_PointInRoom>(table, GAPI_fvi_PointInRoom, ApiPointInRoom);
    SLOT(gamedll_ApiMoveObject);
    // Uses the declared type of gamedll_ApiMarkObjectDead, which has the same parameters and
    // result. The slots differ in effect: this one also writes the removal to a demo being
    // recorded, the other only marks the object.
    SLOT_AT(GAPI_gamedll_ApiRemoveObject, gamedll_ApiMarkObjectDead, gamedll_ApiRemoveObject);
    Put<H3Fn_taunts_IsAllowed>(table, GAPI_taunts_IsAllowed, ApiTauntsAllowed);
    SLOT(gamedll_ApiSetTauntsAllowed);
    Put<H3Fn_multi_RankIndex>(table, GAPI_multi_RankIndex, gamedll_ApiRankIndex);
    SLOT(viseffect_AllocIndex);
    SLOT(viseffect_ReleaseIndex);
    SLOT(viseffect_SetDefaults);
    SLOT(viseffect_New);
    SLOT(viseffect_LinkToRoom);
    SLOT(viseffect_Unlink);
    SLOT(viseffect_Relink);
    SLOT(viseffect_Remove);
    SLOT(viseffect_SpraySparks);
    SLOT(viseffect_SprayHitSparks);
    Put<H3Fn_viseffect_Spew>(table, GAPI_viseffect_Spew, ApiSpew);
    SLOT(viseffect_SprayWeaponParticles);
    SLOT(viseffect_ObjectFlames);
    Put<H3Fn_objscript_Bind>(table, GAPI_objscript_Bind, ApiBindScripts);
    SLOT(xform_BeginView);
    SLOT(xform_ViewPosition);
    SLOT(xform_CopyScaledMatrix);
    SLOT(xform_CopyViewMatrix);
    SLOT(xform_EnterInstance);
    SLOT(xform_EnterInstanceAngles);
    SLOT(xform_LeaveInstance);
    Put<H3Fn_xform_FacesViewer>(table, GAPI_xform_FacesViewer, ApiFacesViewer);
    SLOT(xform_TransformPoint);
    SLOT(xform_PointToScreen);
    SLOT(xform_PointDepth);
    SLOT(xform_ScreenPointToRay);
    SLOT(xform_ComputeClipCodes);
    SLOT(xform_ViewRightScaled);
    SLOT(xform_ViewUpScaled);
    SLOT(xform_ViewForwardScaled);
    SLOT(xform_DirectionToView);
    SLOT(xform_OffsetPoint);
    SLOT(xform_RenderPolygon);
    SLOT(xform_DrawDisc);
    SLOT(xform_RenderPolygonIfFacing);
    SLOT(xform_DrawWorldLine);
    SLOT(xform_DrawBillboard);
    SLOT(xform_DrawBitmapRotated);
    SLOT(xform_DrawSquareOutline);
    Put<H3Fn_xform_SetUserClipPlane>(table, GAPI_xform_SetUserClipPlane, ApiSetUserClipPlane);
    SLOT(xform_SetFarDistance);
    SLOT(xform_ClipPolygon);
    SLOT(xform_ReleaseTempPoints);
    SLOT(xform_MatrixScaleFactors);
    Put<H3Fn_xform_SetFanSplit>(table, GAPI_xform_SetFanSplit, ApiSetFanSplit);
    SLOT(xform_DrawVertexColorLine);
    SLOT(xform_DrawPlanarBitmap);
    SLOT(player_StopSounds);
    SLOT(args_Find);
    Put<H3Fn_weapon_ShootFromGunPoint>(table, GAPI_weapon_ShootFromGunPoint, ApiShootFromGunPoint);
    SLOT(weapon_LaunchShot);
    SLOT_AT(GAPI_game_CycleSmallView, game_CycleSmallView, Game.cycleSmallView);
    SLOT(gamedll_ApiInventoryAddEntry);
    SLOT(gamedll_ApiInventoryAddCarriedObject);
    SLOT(gamedll_ApiInventoryAddWeaponCharge);
    SLOT(gamedll_ApiInventoryRemoveEntry);
    SLOT(gamedll_ApiInventoryUseEntry);
    SLOT(gamedll_ApiInventoryUseCarriedObject);
    SLOT(gamedll_ApiInventoryEntryCount);
    SLOT(gamedll_ApiInventoryHasEntry);
    SLOT(gamedll_ApiInventoryRemoveByMode);
    SLOT(gamedll_ApiInventorySelectFirst);
    SLOT(gamedll_ApiInventorySelectNext);
    SLOT(gamedll_ApiInventorySelectPrevious);
    SLOT(gamedll_ApiInventorySelectedKey);
    SLOT(gamedll_ApiInventorySelectedObjectKind);
    SLOT(gamedll_ApiInventorySelectedValueA);
    SLOT(gamedll_ApiInventorySelectedValueB);
    SLOT(gamedll_ApiInventorySelectedName);
    SLOT(gamedll_ApiInventorySelectedFlags);
    SLOT(gamedll_ApiInventorySelectedAmount);
    SLOT(gamedll_ApiInventoryIsFirstSelected);
    SLOT(gamedll_ApiInventoryIsLastSelected);
    SLOT(gamedll_ApiInventorySelectIndex);
    SLOT(gamedll_ApiInventorySelectEntry);
    SLOT(gamedll_ApiInventoryUseSelected);
    SLOT(gamedll_ApiInventorySelectedIndex);
    SLOT(gamedll_ApiInventorySkipToUsable);
    SLOT(gamedll_ApiInventorySelectedUsable);
    // Both slot numbers lead to the same test, so a module gets the same answer from either.
    SLOT_AT(GAPI_gamedll_ApiInventorySelectedUsable_377, gamedll_ApiInventorySelectedUsable,
            gamedll_ApiInventorySelectedUsable);
    SLOT(gamedll_ApiInventoryAmountOf);
    SLOT(gamedll_ApiInventoryTrySelect);
    SLOT(gamedll_ApiInventoryListEntries);

    // From here on many slots hold the address of a variable and not its value. A module reads
    // through the pointer and gets the current number, so the table need not be filled again when,
    // for example, the frame time changes.
    table[GAPI_LocalSlot] = &LocalPlayer;
    table[GAPI_HighestRoomIndex] = &highest_room;
    table[GAPI_GameViewWidth] = &ViewWidth;
    table[GAPI_GameViewHeight] = &ViewHeight;
    table[GAPI_Fonts] = grfont_Table();
    table[GAPI_FrameTime] = &FrameDuration;
    table[GAPI_GameTime] = &GameClock;
    table[GAPI_ShieldChangeTotals] = MultiPendingShieldGain;
    table[GAPI_PlayerControls] = &LocalPlayerControls;
    table[GAPI_DataDirectory] = BaseDirectory;
    // Multi is followed here, so it must point to its record before the table is filled. The slot
    // then holds the address of the field inside that record and stays good only as long as the
    // record does.
    table[GAPI_OnlineServiceFlag] = &Multi->onlineService;
    table[GAPI_LocalToServerObjectMap] = LocalObjectMap;
    table[GAPI_ServerToLocalObjectMap] = ServerObjectMap;
    table[GAPI_DedicatedServerFlag] = &DedicatedServer;
    table[GAPI_RoomValue] = &RoomLeveling;
    table[GAPI_HudValue1] = &HudStatMask;
    table[GAPI_HudValue2] = &HudHidden;
    table[GAPI_PlayerObject] = &PlayerObject;
    table[GAPI_FrameCounter] = &FrameCount;
    table[GAPI_GameViewX] = &ViewX;
    table[GAPI_GameViewY] = &ViewY;
    table[GAPI_PolyModels] = PolyModels;
    table[GAPI_VisEffects] = VisEffects;
    table[GAPI_HighestVisEffectIndex] = &VisEffectHighest;
    table[GAPI_NextLevelNumber] = &MultiNextLevel;
    table[GAPI_CurrentLevelInfo] = level_name;
    // The cast only takes const off the type. The slot gets the program's own word list, not a
    // copy.
    table[GAPI_CommandLineOptions] = const_cast<char **>(args_Words());
    table[GAPI_SmallViews] = SmallViewModes;
    table[GAPI_ObjectTypeInfos] = Object_info;

    // The module's scripts start with the engine's script functions and no strings of their own.
    ScriptInitBlock &block = ModuleScriptBlock;
    // There is one block for the whole program and it is reused, so it is cleared before each
    // filling and nothing from an earlier module stays in it.
    std::memset(&block, 0, sizeof block);
    // The functions are copied, so the block has its own set, apart from the engine's table. The
    // number of bytes comes from the block's array, so ScriptFunctionTable must be at least that
    // large and list its functions in the same order.
    std::memcpy(block.functions, ScriptFunctionTable, sizeof block.functions);
    block.strings = nullptr;
    block.string_count = 0;
    block.module_index = 0xEDF7;
    block.keep = 0;
    // The name is set as a pointer and the text is not copied here, so its storage has to last as
    // long as the block is in use.
    block.name = Netgame->moduleName;
    block.stamp = H3_SCRIPT_INTERFACE_VERSION;
    // The slot gets the address of the whole block, not of the function list its name suggests;
    // the functions are one member inside. The block is not a local variable, so the address stays
    // valid after this function returns.
    table[GAPI_ScriptFunctionTable] = &block;
}
