/*
 * Writes a saved game and runs the save and load dialogs. savegame_WriteFile passes WriteAll to
 * ReplaceWhole, so a save is built beside its target and takes the target's name only once it is
 * complete. The sections follow one another without a table of offsets, so their order and field
 * widths are the file format, and a reader has to take them in the same sequence. The load dialog
 * does not restore anything itself: it leaves the path in SavegamePickedPath and the number in
 * SavegameSlot, and sets SeqState to ask for the restore.
 */
#include "mission/savegame.h"

#include <cstdio>
#include <cstring>

#include "audio/music/music.h"
#include "core/gamestate.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/gamecalls.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "frontend/newui/newuiwindow.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/tga.h"
#include "graphics/renderer/renderer.h"
#include "mission/levelgoal.h"
#include "mission/loadstate.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "objects/attach.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/objrecords.h"
#include "objects/player.h"
#include "objects/playerrecord.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "objects/weather.h"
#include "platform/atomicfile.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/matcen.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/trigger.h"

// The slot last saved to or picked for loading, -1 for none; a quick save writes there again
// without asking.
int SavegameSlot = -1;
// Written to the small count file beside each save, not into the save itself.
int SavegameRestoreCount = 0;
// When false, ReplaceWhole skips plat_SyncFile and renames after the flush alone.
bool SavegameSyncWrites = true;
// Optional hook, called with the section number and the file position just past that section; null
// turns it off.
void (*savegame_SectionWritten)(int section, int position) = nullptr;
char SavegamePickedPath[260] = "";

namespace {

enum : int {
    TXT_CANCEL = 4,
    TXT_NEED_DESCRIPTION = 39,
    TXT_NO_LOAD_IN_MULTIPLAYER = 59,
    TXT_NO_SAVE_IN_MULTIPLAYER = 64,
    TXT_GAME_TITLE = 134,
    TXT_SLOT_UNREADABLE = 333,
    TXT_SAVE_FAILED = 334,
    TXT_SLOT_EMPTY = 336,
    TXT_NO_SAVE_DIRECTORY = 337,
    TXT_NO_SAVED_GAMES = 338,
    TXT_LOAD_TITLE = 340,
    TXT_SAVE_TITLE = 341,
    TXT_DESCRIPTION_TITLE = 342,
    TXT_OVERWRITE_TITLE = 676,
    TXT_SAVE_LABEL = 740,
    TXT_LOAD_LABEL = 741,
    TXT_DUPLICATE_DESCRIPTION = 742,
    TXT_OVERWRITE_QUESTION = 743,
    TXT_GAME_SAVED = 802,
};

// Slot 3 has the id 0x1003, and a control's id minus this base gives the slot back. Ids of other
// controls go through the same subtraction, so the result needs a range check before it is used as
// an index.
constexpr int SLOT_ID_BASE = 0x1000;

// Set at the start of WriteAll, so Section has a meaningful position only while WriteAll runs.
CFILE *Writing = nullptr;
void Section(int n) {
    if (savegame_SectionWritten) savegame_SectionWritten(n, cfile_Position(Writing));
}

// A length byte (at most 127) and the characters.
void PutShortString(CFILE *f, const char *text) {
    // A null pointer is written like an empty string: a zero length byte and no characters.
    int n = text ? static_cast<int>(std::strlen(text)) : 0;
    // Longer text is cut, not refused: 200 characters go out as the length 127 and the first 127
    // of them.
    if (n > 127) n = 127;
    cfile_WriteInt8(f, n);
    if (n) cfile_WriteBlock(text, n, f);
}
// An int16 length counting the zero, then the bytes with the zero.
void PutCountedString(CFILE *f, const char *text) {
    // 32766 is the longest text whose length plus its zero, 32767, still fits an int16. For "abc"
    // the file gets 4, the three letters and a zero byte.
    int n = static_cast<int>(strnlen(text, 32766));
    cfile_WriteInt16(f, static_cast<int16_t>(n + 1));
    cfile_WriteBlock(text, n, f);
    cfile_WriteInt8(f, 0);
}

// A name table: the count is the highest used entry plus one.
template <class Used, class Name> void PutNameTable(CFILE *f, int size, Used used, Name name) {
    int count = 0;
    for (int i = 0; i < size; i++)
        if (used(i)) count = i + 1;
    cfile_WriteInt16(f, static_cast<int16_t>(count));
    for (int i = 0; i < count; i++)
        cfile_WriteLine(f, used(i) ? name(i) : "");
}

// The number of entries PutObject writes from attach_children; 0 for an object without a polygon
// model.
int ModelAttachPoints(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return 0;
    const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    return pm ? pm->attach_point_count : 0;
}

// A player's count is fixed, whatever its model says; other objects take theirs from the model,
// and 0 stands for no model.
int ModelBatteryCount(const Object *obj) {
    if (obj->type == OBJ_PLAYER) return PLAYER_BATTERIES;
    if (!(obj->flags & OF_POLYGON_MODEL)) return 0;
    const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    return pm ? pm->num_wbs : 0;
}

// Writes one slot. A free slot ends after the marker and the type byte, so it still takes its
// place in the file and the slots after it keep their numbers.
void PutObject(CFILE *f, int slot) {
    const Object *obj = &Objects[slot];
    cfile_WriteInt32(f, SAVEGAME_OBJECT_MARKER);
    cfile_WriteInt8(f, obj->type);
    if (obj->type == OBJ_NONE) return;
    cfile_WriteInt8(f, obj->lighting_type);
    // The pattern for optional parts: a byte of 0 or 1, and the data only after a 1.
    cfile_WriteInt8(f, obj->light ? 1 : 0);
    if (obj->light) {
        uint8_t light[LIGHT_RECORD_BYTES];
        object_WriteLight(obj->light, light);
        cfile_WriteBlock(light, LIGHT_RECORD_BYTES, f);
    }
    cfile_WriteInt32(f, obj->handle);
    cfile_WriteInt8(f, obj->saved_type);
    cfile_WriteInt32(f, obj->room);
    cfile_WriteVector(f, obj->pos);
    cfile_WriteVector(f, obj->last_pos);
    cfile_WriteMatrix(f, obj->orient);
    PutShortString(f, obj->name);
    cfile_WriteInt16(f, static_cast<int16_t>(obj->id));
    cfile_WriteInt32(f, static_cast<int32_t>(obj->flags));
    cfile_WriteInt8(f, obj->control_type);
    cfile_WriteInt8(f, obj->movement_type);
    cfile_WriteInt8(f, obj->render_type);
    cfile_WriteInt16(f, obj->last_drawn_frame);
    cfile_WriteFloat32(f, obj->size);
    cfile_WriteFloat32(f, obj->shields);
    for (uint8_t b : obj->carried_bytes)
        cfile_WriteInt8(f, b);
    cfile_WriteFloat32(f, obj->creation_time);
    cfile_WriteFloat32(f, obj->life_left);
    cfile_WriteFloat32(f, obj->lifetime);
    cfile_WriteInt32(f, obj->parent_handle);
    cfile_WriteInt32(f, obj->attach_root);
    cfile_WriteInt32(f, obj->attach_parent);
    int points = ModelAttachPoints(obj);
    cfile_WriteInt32(f, points);
    // With no attach points nothing more is written about children. Otherwise a flag tells whether
    // the list follows, and the list then has exactly as many entries as the count above.
    if (points) {
        cfile_WriteInt32(f, obj->attach_children ? 1 : 0);
        if (obj->attach_children)
            for (int i = 0; i < points; i++)
                cfile_WriteInt32(f, obj->attach_children[i]);
    }
    cfile_WriteInt8(f, obj->attach_type);
    cfile_WriteInt16(f, obj->attach_point);
    // The point and the distance share one 32-bit field, and attach_type, written above, tells
    // which of them it holds. The distance goes in as its four bytes unconverted, so a reader must
    // copy the bits back and not convert the integer.
    uint32_t attachBits;
    if (obj->attach_type == AT_POINT)
        attachBits = static_cast<uint32_t>(static_cast<int32_t>(obj->attach_point));
    else
        std::memcpy(&attachBits, &obj->attach_dist, 4);
    cfile_WriteInt32(f, static_cast<int32_t>(attachBits));
    cfile_WriteVector(f, obj->box_min);
    cfile_WriteVector(f, obj->box_max);
    cfile_WriteFloat32(f, obj->impact_size);
    cfile_WriteFloat32(f, obj->impact_time);
    cfile_WriteFloat32(f, obj->impact_player_damage);
    cfile_WriteFloat32(f, obj->impact_generic_damage);
    cfile_WriteFloat32(f, obj->impact_force);
    PutShortString(f, obj->custom_script);
    PutShortString(f, obj->custom_module);
    cfile_WriteInt16(f, obj->saved_word);

    // One buffer serves the movement, control and render records in turn, so each has to be
    // written out before the next is encoded. It is sized by the movement record, which therefore
    // must not be smaller than the other two.
    uint8_t block[OBJ_MOVEMENT_BYTES];
    object_WriteMovement(obj, block);
    cfile_WriteInt16(f, OBJ_MOVEMENT_BYTES);
    cfile_WriteBlock(block, OBJ_MOVEMENT_BYTES, f);
    object_WriteControl(obj, block);
    cfile_WriteInt16(f, OBJ_CONTROL_BYTES);
    cfile_WriteBlock(block, OBJ_CONTROL_BYTES, f);
    savegame_PutObjAiBlock(f, obj);
    object_WriteRender(obj, block);
    cfile_WriteInt16(f, OBJ_RENDER_BYTES);
    cfile_WriteBlock(block, OBJ_RENDER_BYTES, f);
    // The size already went out with the basic fields; this second copy is part of the layout and
    // a reader has to consume it too.
    cfile_WriteFloat32(f, obj->size);
    // No flag precedes the animation state: the render_type written earlier tells whether it is
    // there. The buffer starts zeroed, so bytes that object_GetAnimState leaves alone go out as
    // zero.
    if (obj->render_type == RT_POLYOBJ) {
        uint8_t anim[ANIM_STATE_BYTES] = {};
        object_GetAnimState(slot, anim);
        cfile_WriteBlock(anim, ANIM_STATE_BYTES, f);
    }
    // Without battery state the count passed is 0, and a single zero byte is written.
    savegame_PutObjBatteries(f, obj, obj->battery_state ? ModelBatteryCount(obj) : 0);
    savegame_PutObjExtraBlock(f, obj);
}

// Writes the whole file; raises the file layer's error.
void WriteAll(CFILE *f, const char *description) {
    Writing = f;
    // The field has a fixed size whatever the text. Longer text is cut to leave room for its zero,
    // and the buffer is zeroed first so that the bytes after a short text are zeros and not
    // leftovers of the stack.
    char desc[SAVEGAME_DESC_LEN] = {};
    std::snprintf(desc, sizeof desc, "%s", description ? description : "");
    cfile_WriteBlock(desc, SAVEGAME_DESC_LEN, f);
    cfile_WriteInt16(f, SAVEGAME_VERSION);
    savegame_PutPicture(f);
    // A section is reported after its last byte was handed to the file layer. Number 0 covers the
    // description, the version and the picture; number 13 marks the end of the file.
    Section(0);
    savegame_PutNameTables(f);
    Section(1);

    cfile_WriteInt16(f, static_cast<int16_t>(Current_mission.cur_level));
    // Stays empty when there is no mission; the line is written all the same so that the fields
    // after it keep their place.
    char mission[DDIO_MAX_PATH] = "";
    if (Current_mission.filename) {
        std::snprintf(mission, sizeof mission, "%s", Current_mission.filename);
        // The second campaign archive is found again from the level number.
        if (strcasecmp(mission, "h3_2.mn3") == 0) std::snprintf(mission, sizeof mission, "h3.mn3");
    }
    cfile_WriteLine(f, mission);
    cfile_WriteInt32(f, static_cast<int32_t>(Current_mission.flags));
    cfile_WriteFloat32(f, GameClock);
    cfile_WriteInt32(f, FrameCount);
    cfile_WriteInt32(f, DefaultPlacement);
    // The region the music waits to move to, else the one it plays.
    const int musicRegion = music_RequestedRegion() >= 0 ? music_RequestedRegion() : music_CurrentRegion();
    cfile_WriteInt16(f, static_cast<int16_t>(musicRegion));
    uint8_t weather[WEATHER_STATE_BYTES];
    weather_EncodeState(weather);
    cfile_WriteInt32(f, WEATHER_STATE_BYTES);
    cfile_WriteBlock(weather, WEATHER_STATE_BYTES, f);
    // The table's capacity, the number of moving doors, then the whole table with its unused
    // entries, so the length of this part does not depend on how many doors are moving.
    cfile_WriteInt32(f, SAVEGAME_MOVING_DOORS);
    cfile_WriteInt32(f, moving_door_count);
    for (int i = 0; i < SAVEGAME_MOVING_DOORS; i++)
        cfile_WriteInt32(f, MovingDoors[i]);
    Section(2);

    savegame_PutRooms(f);
    Section(3);
    savegame_PutTriggers(f);
    Section(4);
    savegame_PutObjects(f);
    Section(5);
    savegame_PutPlayer(f);
    Section(6);
    savegame_PutMatcens(f);
    Section(7);
    savegame_PutEffects(f);
    Section(8);
    savegame_PutSpewers(f);
    Section(9);
    talvor_WriteSaveBlock(f);
    Section(10);
    LevelGoals.WriteToSave(f);
    Section(11);
    hud_SaveMessageLog(f);
    Section(12);
    hud_SaveItems(f);
    Section(13);
}

// Writes data through the file layer into a fresh file beside path and renames it over path.
template <class Body> bool ReplaceWhole(const char *path, Body body) {
    char target[DDIO_MAX_PATH], temp[DDIO_MAX_PATH + 8];
    if (!ddio_SystemPath(target, sizeof target, path)) return false;
    std::snprintf(temp, sizeof temp, "%s.new", target);
    // The buffer has 8 characters to spare, enough for ".new" and the zero, so this test sees the
    // full length and not a cut name. Once the fresh file exists, each failure below has to remove
    // it.
    if (std::strlen(temp) >= DDIO_MAX_PATH || !plat_CreateFreshFile(temp)) return false;
    CFILE *f = cfile_OpenFile(temp, "wb");
    if (!f) {
        plat_RemoveFile(temp);
        return false;
    }
    bool ok = true;
    // The file layer reports a failed write by throwing a pointer. It is caught here so that the
    // stream is still closed and the unfinished file removed.
    try {
        body(f);
    } catch (cfile_error *) {
        ok = false;
    }
    // Closing flushes what the stream still holds: a full disk can show up only here.
    ok = std::fflush(f->file) == 0 && ok;
    cfile_CloseFile(f);
    // The contents must be on the disk before the rename; in the other order a power loss could
    // leave the target's name on a file whose data never arrived.
    if (ok && SavegameSyncWrites) ok = plat_SyncFile(temp);
    // Up to this point an older file at target is untouched, so a failure while writing costs the
    // player only the new save.
    if (!ok || !plat_ReplaceFile(temp, target)) {
        plat_RemoveFile(temp);
        return false;
    }
    return true;
}

// Saving passes make as true and may create the directory; loading passes false, because a missing
// directory just means that there are no saved games.
bool SaveDirectory(char *out, bool make) {
    if (ddio_JoinPath(out, BaseDirectory, "savegame", nullptr) != 0) return false;
    if (ddio_DirExists(out)) return true;
    return make && ddio_MakeDir(out);
}

void Message(int text) {
    newui_ShowMessage(loc_StringById(TXT_GAME_TITLE), loc_StringById(text), MSGBOX_OK);
}

// The slot lines of both dialogs: a slot is in use when its description could be read.
struct SlotList {
    char text[SAVEGAME_SLOTS][SAVEGAME_DESC_LEN + 8];
    bool used[SAVEGAME_SLOTS];
    // Each slot ends in one of three states: no file gives the "empty" text, a readable file its
    // description, and any other file the "unreadable" text. Only the second counts as used, so
    // the load dialog will not accept the others and the save dialog starts them with a blank
    // description.
    void Read() {
        for (int s = 0; s < SAVEGAME_SLOTS; s++) {
            char path[DDIO_MAX_PATH];
            used[s] = false;
            std::snprintf(text[s], sizeof text[s], "%s", loc_StringById(TXT_SLOT_EMPTY));
            if (!savegame_SlotPath(s, path, sizeof path) || !cfile_Exists(path)) continue;
            char desc[SAVEGAME_DESC_LEN];
            if (loadstate_PeekDescription(path, desc, nullptr)) {
                used[s] = true;
                std::snprintf(text[s], sizeof text[s], "%s", desc);
            } else {
                std::snprintf(text[s], sizeof text[s], "%s", loc_StringById(TXT_SLOT_UNREADABLE));
            }
        }
    }
};

// The window whose focused slot the load dialog's picture follows, while it is up.
UIPanel *SlotWindow = nullptr;

constexpr int LABEL_GAP = 4;

// Both dialogs build their window here and pair it with CloseSlotWindow. The buttons get their ids
// in slot order, which is how the result of RunModal leads back to a slot.
void BuildSlotWindow(newuiFramedWindow &window, const SlotList &slots, int title, int label) {
    window.Build(loc_StringById(title), 0, 0, 448, 384, 0);
    newuiSheet *sheet = window.PageSheet();
    // The caption's letters fill its line to the bottom row but one: without a gap the first slot's plate
    // touches them and the caption reads as its title.
    sheet->PutLabel(loc_StringById(label), 0, 0, 0, LABEL_GAP);
    for (int s = 0; s < SAVEGAME_SLOTS; s++)
        sheet->PutWideButton(slots.text[s], SLOT_ID_BASE + s);
    sheet->PutLabel(nullptr, 120, 280);
    sheet->PutButton(loc_StringById(TXT_CANCEL), UIID_CANCEL);
    window.Display();
}

void CloseSlotWindow(newuiFramedWindow &window) {
    window.Withdraw();
    window.Dispose();
}

// The picture shown by the load dialog and the slot it belongs to.
BitmapHandle ShownPicture = -1;
int ShownSlot = -1;

// Only handles above 0 are released, and the reset to -1 makes a repeated call do nothing.
void FreeShownPicture() {
    if (ShownPicture > 0) bitmap_Release(ShownPicture);
    ShownPicture = -1;
}

} // namespace

// Slot 3 gives the file saveg003 in the savegame directory under BaseDirectory. On false, out must
// not be used: it may be unset or hold a cut path.
bool savegame_SlotPath(int slot, char *out, int size) {
    char name[16];
    std::snprintf(name, sizeof name, "saveg00%d", slot);
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, BaseDirectory, "savegame", name, nullptr) != 0) return false;
    // snprintf returns the length it needed, so a result equal to size already means that the last
    // character was lost.
    return std::snprintf(out, size, "%s", path) < size;
}

// True means that the save itself is in place under path; it says nothing about the count file.
bool savegame_WriteFile(const char *path, const char *description) {
    trace_Record("savegame_WriteFile");
    if (!path || !path[0]) return false;
    if (!ReplaceWhole(path, [&](CFILE *f) { WriteAll(f, description); })) return false;
    // A count file that cannot be written leaves the save as it is: the count only numbers restores.
    savegame_WriteCountFile(path);
    return true;
}

// For saveg003 this writes saveg003.cnt. It goes through ReplaceWhole too, so a failed write
// leaves the earlier count file standing.
bool savegame_WriteCountFile(const char *path) {
    char count[DDIO_MAX_PATH + 8];
    std::snprintf(count, sizeof count, "%s.cnt", path);
    if (std::strlen(count) >= DDIO_MAX_PATH) return false;
    return ReplaceWhole(count, [](CFILE *f) { cfile_WriteInt32(f, SavegameRestoreCount); });
}

namespace {
constexpr float PICTURE_SETUP_ZOOM = 0.56f;
} // namespace

// Draws the world once more from the viewer, captures it at window size and scales it down to the
// fixed picture size. Without a viewer, on a dedicated server or when a bitmap cannot be made, the
// flag byte ends up 0 and no picture follows.
void savegame_PutPicture(CFILE *f) {
    // The flag goes out before the picture is known to succeed, so its position is kept for
    // correcting it afterwards.
    int flagAt = cfile_Position(f);
    RendererState state{};
    renderer_GetState(&state);
    // A size the renderer does not report falls back to 640 by 480.
    int width = state.screen_width > 0 ? state.screen_width : 640;
    int height = state.screen_height > 0 ? state.screen_height : 480;
    BitmapHandle shot = -1;
    if (ViewerObject && !DedicatedServer) {
        // The whole window, its view set up at the small views' zoom, the world drawn at the game's.
        Game.beginFrame(0, 0, width, height, true, true);
        xform_BeginView(&ViewerObject->pos, &ViewerObject->orient, PICTURE_SETUP_ZOOM);
        Game.renderWorldView(ViewerObject, &ViewerObject->pos, ViewerObject->room, &ViewerObject->orient,
                             RenderZoom, false);
        Game.endFrame();
        shot = bitmap_Create(width, height, 0);
        if (shot > 0) renderer_CaptureScreen(shot);
    }
    cfile_WriteInt8(f, shot > 0 ? 1 : 0);
    if (shot <= 0) return;
    bool written = false;
    BitmapHandle small = bitmap_Create(SAVEGAME_PICTURE_WIDTH, SAVEGAME_PICTURE_HEIGHT, 0);
    if (small > 0) {
        bitmap_CopyScaled(small, shot);
        // The error is stopped here because in ReplaceWhole it would discard the whole save.
        try {
            written = bitmap_WriteKgf(f, small) > 0;
        } catch (cfile_error *) {
            written = false;
        }
        bitmap_Release(small);
    }
    bitmap_Release(shot);
    if (!written) {
        // The picture is the one part that mends itself: no picture, and the file goes on.
        cfile_Seek(f, flagAt, 0);
        // This leaves the position just behind the flag, so the next section is written over
        // whatever part of the picture had already gone out.
        cfile_WriteInt8(f, 0);
    }
}

// Later sections store plain indices, such as a doorway's door or a face's texture, and those hold
// only for the present numbering. These tables record the name behind each index; their order is
// fixed, as nothing in the file labels them.
void savegame_PutNameTables(CFILE *f) {
    PutNameTable(
        f, MAX_OBJECT_IDS, [](int i) { return Object_info[i].type != OBJ_NONE; },
        [](int i) { return Object_info[i].name; });
    PutNameTable(
        f, MAX_POLY_MODELS, [](int i) { return PolyModels[i].used != 0; },
        [](int i) { return PolyModels[i].name; });
    PutNameTable(
        f, MAX_DOORS, [](int i) { return Doors[i].used != 0; }, [](int i) { return Doors[i].name; });
    PutNameTable(
        f, MAX_SHIPS, [](int i) { return Ships[i].used != 0; }, [](int i) { return Ships[i].name; });
    PutNameTable(
        f, MAX_WEAPONS, [](int i) { return Weapons[i].used != 0; }, [](int i) { return Weapons[i].name; });
    PutNameTable(
        f, MAX_TEXTURES, [](int i) { return GameTextures[i].used != 0; },
        [](int i) { return GameTextures[i].name; });
    // Fireball images are listed as pairs of bitmap number and name, one for each fireball, so a
    // bitmap shared by two fireballs appears twice.
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        if (obj.type != OBJ_FIREBALL) continue;
        int bitmap = obj.ctl.fireball.image;
        if (bitmap < 0 || bitmap >= MAX_BITMAPS) continue;
        cfile_WriteInt16(f, static_cast<int16_t>(bitmap));
        cfile_WriteLine(f, Bitmaps[bitmap].name);
    }
    // Negative image numbers were skipped above, so -1 cannot be an entry and can end the list.
    cfile_WriteInt16(f, -1);
    cfile_WriteInt8(f, 0);
}

// highest_room is an index, so highest_room + 1 rooms follow; an unused one consists of its flag
// byte alone.
void savegame_PutRooms(CFILE *f) {
    cfile_WriteInt16(f, static_cast<int16_t>(highest_room));
    cfile_WriteInt16(f, AUTOMAP_ROOMS);
    cfile_WriteBlock(AutomapRooms, AUTOMAP_ROOMS, f);
    for (int r = 0; r <= highest_room; r++) {
        const Room &room = Rooms[r];
        cfile_WriteInt8(f, room.used ? 1 : 0);
        if (!room.used) continue;
        cfile_WriteInt32(f, static_cast<int32_t>(room.flags));
        cfile_WriteInt8(f, room.pulse_time);
        cfile_WriteInt8(f, room.pulse_offset);
        cfile_WriteVector(f, room.wind);
        cfile_WriteFloat32(f, room.last_render_time);
        cfile_WriteFloat32(f, room.fog_depth);
        cfile_WriteFloat32(f, room.fog_r);
        cfile_WriteFloat32(f, room.fog_g);
        cfile_WriteFloat32(f, room.fog_b);
        cfile_WriteFloat32(f, room.damage);
        // Counted in a pass of its own because the number has to stand before the entries. With
        // changes on faces 2 and 7 the file gets 2, then 2 and its texture, then 7 and its
        // texture.
        int changed = 0;
        for (int i = 0; i < room.face_count; i++)
            if (room.faces[i].flags & FACEF_TEXTURE_CHANGED) changed++;
        cfile_WriteInt16(f, static_cast<int16_t>(changed));
        for (int i = 0; i < room.face_count; i++) {
            if (!(room.faces[i].flags & FACEF_TEXTURE_CHANGED)) continue;
            cfile_WriteInt16(f, static_cast<int16_t>(i));
            cfile_WriteInt16(f, room.faces[i].texture);
        }
        // No count precedes the portal flags, so a reader has to know the room's portal_count from
        // the level itself.
        for (int p = 0; p < room.portal_count; p++)
            cfile_WriteInt32(f, static_cast<int32_t>(room.portals[p].flags));
        // Both door branches write three bytes, two floats and three int32 values, 23 bytes in
        // all. ROOMF_DOOR in the flags above is the only sign a reader has that they follow, so
        // the two must stay the same length.
        if ((room.flags & ROOMF_DOOR) && room.doorway) {
            const Doorway &d = *room.doorway;
            cfile_WriteInt8(f, d.state);
            cfile_WriteInt8(f, d.flags);
            cfile_WriteInt8(f, d.keys);
            cfile_WriteFloat32(f, d.position);
            cfile_WriteFloat32(f, d.target);
            cfile_WriteInt32(f, d.sound);
            cfile_WriteInt32(f, d.moving_slot);
            cfile_WriteInt32(f, d.door);
        } else if (room.flags & ROOMF_DOOR) {
            // A door room without its doorway: a closed door of no definition.
            for (int i = 0; i < 3; i++)
                cfile_WriteInt8(f, 0);
            cfile_WriteFloat32(f, 0);
            cfile_WriteFloat32(f, 0);
            cfile_WriteInt32(f, -1);
            cfile_WriteInt32(f, -1);
            cfile_WriteInt32(f, 0);
        }
    }
}

// Only the flags and activators are stored; everything else about a trigger has to come from the
// level.
void savegame_PutTriggers(CFILE *f) {
    cfile_WriteInt16(f, static_cast<int16_t>(trigger_count));
    for (int t = 0; t < trigger_count; t++) {
        cfile_WriteInt16(f, Triggers[t].flags);
        cfile_WriteInt16(f, Triggers[t].activators);
    }
}

// The markers, placements and routes go ahead of the objects, which come last in this section, in
// slot order and with free slots included.
void savegame_PutObjects(CFILE *f) {
    cfile_WriteInt32(f, Players[0].marker_count);
    cfile_WriteInt16(f, MAX_MARKER_MESSAGES);
    for (int m = 0; m < MAX_MARKER_MESSAGES; m++) {
        // A slot holds 40 bytes with its zero.
        char text[MARKER_MESSAGE_LENGTH] = {};
        // Copies 39 bytes and leaves the last one zero, so PutCountedString finds an end even when
        // the message fills its slot.
        std::memcpy(text, MarkerMessages[m], MARKER_MESSAGE_LENGTH - 1);
        PutCountedString(f, text);
    }
    cfile_WriteInt16(f, static_cast<int16_t>(ObjectHighest));
    // Capacity, count and full table, as for the moving doors; attach_PlacementAt is therefore
    // also asked for entries past the count.
    cfile_WriteInt32(f, SAVEGAME_PLACEMENTS);
    cfile_WriteInt32(f, attach_PlacementCount());
    for (int i = 0; i < SAVEGAME_PLACEMENTS; i++)
        cfile_WriteInt32(f, attach_PlacementAt(i));
    airoute_WritePool(f);
    airoute_WriteRoomRoute(f);
    for (int i = 0; i <= ObjectHighest; i++)
        PutObject(f, i);
}

// The int16 before the record gives its size in bytes; the effect block of an object has the same
// form.
void savegame_PutObjAiBlock(CFILE *f, const Object *obj) {
    cfile_WriteInt8(f, obj->ai ? 1 : 0);
    if (!obj->ai) return;
    uint8_t record[AI_RECORD_BYTES];
    ai_WriteRecord(*obj->ai, record);
    cfile_WriteInt16(f, AI_RECORD_BYTES);
    cfile_WriteBlock(record, AI_RECORD_BYTES, f);
}

// battery_state must hold at least count records. No state and no batteries look the same in the
// file: one zero byte.
void savegame_PutObjBatteries(CFILE *f, const Object *obj, int count) {
    if (!obj->battery_state || count <= 0) {
        cfile_WriteInt8(f, 0);
        return;
    }
    cfile_WriteInt8(f, count);
    for (int b = 0; b < count; b++) {
        BatteryState state;
        // battery_state is addressed in bytes, so battery 2 starts at 2 * BATTERY_STATE_BYTES.
        // Copying into a local needs no particular alignment of the source.
        std::memcpy(&state, obj->battery_state + b * BATTERY_STATE_BYTES, sizeof state);
        uint8_t bytes[BATTERY_STATE_BYTES];
        weapon_WriteBatteryState(&state, bytes);
        cfile_WriteBlock(bytes, BATTERY_STATE_BYTES, f);
    }
}

void savegame_PutObjExtraBlock(CFILE *f, const Object *obj) {
    cfile_WriteInt8(f, obj->effect ? 1 : 0);
    if (!obj->effect) return;
    uint8_t block[EFFECT_INFO_BYTES];
    object_WriteEffect(obj->effect, block);
    cfile_WriteInt16(f, EFFECT_INFO_BYTES);
    cfile_WriteBlock(block, EFFECT_INFO_BYTES, f);
}

void savegame_PutPlayer(CFILE *f) {
    // Both save dialogs refuse multiplayer games, so player 0 is the only one stored.
    const PlayerRecord &p = Players[0];
    uint8_t record[PLAYER_RECORD_BYTES];
    player_WriteRecord(&p, record);
    cfile_WriteInt16(f, PLAYER_RECORD_BYTES);
    cfile_WriteBlock(record, PLAYER_RECORD_BYTES, f);
    // The handle has no flag byte in front of it, unlike an object's optional parts, so its
    // presence has to be known from the player record.
    if (p.guided_weapon) cfile_WriteInt32(f, p.guided_weapon->handle);
    // The inventory and the countermeasures have no flag either: both must exist whenever a save
    // is made.
    p.inventory->Write(f);
    p.countermeasures->Write(f);
}

void savegame_PutMatcens(CFILE *f) {
    cfile_WriteInt32(f, matcen_count);
    for (int i = 0; i < matcen_count; i++)
        Matcens[i]->Write(f);
}

// The counting loop and the writing loop must keep the same conditions, or the count would not
// match the records. When VisEffects is null both end at once and the section is just a count of
// 0.
void savegame_PutEffects(CFILE *f) {
    int count = 0;
    for (int i = 0; VisEffects && i <= VisEffectHighest && i < MAX_VIS_EFFECTS; i++)
        if (VisEffects[i].in_use) count++;
    cfile_WriteInt16(f, static_cast<int16_t>(count));
    for (int i = 0; VisEffects && i <= VisEffectHighest && i < MAX_VIS_EFFECTS; i++) {
        if (!VisEffects[i].in_use) continue;
        uint8_t record[VIS_EFFECT_RECORD_BYTES];
        viseffect_EncodeRecord(&VisEffects[i], record);
        cfile_WriteBlock(record, VIS_EFFECT_RECORD_BYTES, f);
    }
}

// spewer_counter does not tell how many records follow: each entry of Spewers gets a flag byte,
// and those in use add their record.
void savegame_PutSpewers(CFILE *f) {
    cfile_WriteInt16(f, static_cast<int16_t>(spewer_counter));
    for (const Spewer &s : Spewers) {
        cfile_WriteInt8(f, s.in_use ? 1 : 0);
        if (!s.in_use) continue;
        uint8_t record[SPEWER_RECORD_BYTES];
        spewer_WriteRecord(&s, record);
        cfile_WriteBlock(record, SPEWER_RECORD_BYTES, f);
    }
}

// Dialogs --------------------------------------------------------------------------------------------

void savegame_QuickSlotSave() {
    trace_Record("savegame_QuickSlotSave");
    if (GameModeFlags & GM_MULTI) {
        Message(TXT_NO_SAVE_IN_MULTIPLAYER);
        return;
    }
    char path[DDIO_MAX_PATH], desc[SAVEGAME_DESC_LEN];
    if (SavegameSlot >= 0 && savegame_SlotPath(SavegameSlot, path, sizeof path) && cfile_Exists(path) &&
        loadstate_PeekDescription(path, desc, nullptr)) {
        if (savegame_WriteFile(path, desc)) {
            hud_AddMessage("%s", loc_StringById(TXT_GAME_SAVED));
            return;
        }
        Message(TXT_SAVE_FAILED);
    }
    SavegameSlot = -1;
    savegame_SaveScreen();
}

// Runs until a save succeeds or the player cancels. Giving up the description, declining the
// overwrite or a failed write all lead back to the slot list.
void savegame_SaveScreen() {
    trace_Record("savegame_SaveScreen");
    if (GameModeFlags & GM_MULTI) {
        Message(TXT_NO_SAVE_IN_MULTIPLAYER);
        return;
    }
    char dir[DDIO_MAX_PATH];
    if (!SaveDirectory(dir, true)) {
        Message(TXT_NO_SAVE_DIRECTORY);
        return;
    }
    // Without a UI nobody can pick a slot.
    if (!newui_CanAsk()) return;
    SlotList slots;
    slots.Read();
    newuiFramedWindow window;
    BuildSlotWindow(window, slots, TXT_SAVE_TITLE, TXT_SAVE_LABEL);
    for (;;) {
        int result = window.RunModal();
        if (result == UIID_CANCEL || result == -2) break;
        int slot = result - SLOT_ID_BASE;
        if (slot < 0 || slot >= SAVEGAME_SLOTS) continue;
        char text[SAVEGAME_DESC_LEN] = "";
        // A used slot offers its present description for editing; for the others the text stays
        // blank, so the "empty" line is not taken for a description.
        if (slots.used[slot]) std::snprintf(text, sizeof text, "%s", slots.text[slot]);
        bool chosen = false;
        // A refused text is asked for again as it was typed. When the question is cancelled the
        // loop ends with chosen still false.
        while (newui_AskText(loc_StringById(TXT_DESCRIPTION_TITLE), text, sizeof text - 1, true)) {
            if (!text[0]) {
                Message(TXT_NEED_DESCRIPTION);
                continue;
            }
            // Case is ignored, and the slot itself is left out so that it can keep its own
            // description: "Base" in slot 1 blocks "BASE" for slot 4 but not for slot 1.
            bool duplicate = false;
            for (int s = 0; s < SAVEGAME_SLOTS; s++)
                if (s != slot && slots.used[s] && strcasecmp(slots.text[s], text) == 0) duplicate = true;
            if (duplicate) {
                Message(TXT_DUPLICATE_DESCRIPTION);
                continue;
            }
            chosen = true;
            break;
        }
        if (!chosen) continue;
        if (slots.used[slot] && !newui_ShowMessage(loc_StringById(TXT_OVERWRITE_TITLE),
                                                   loc_StringById(TXT_OVERWRITE_QUESTION), MSGBOX_YESNO))
            continue;
        char path[DDIO_MAX_PATH];
        if (!savegame_SlotPath(slot, path, sizeof path) || !savegame_WriteFile(path, text)) {
            Message(TXT_SAVE_FAILED);
            continue;
        }
        hud_AddMessage("%s", loc_StringById(TXT_GAME_SAVED));
        // Set only after a successful write; from now on a quick save goes to this slot.
        SavegameSlot = slot;
        break;
    }
    CloseSlotWindow(window);
}

// True means that a slot was picked and the restore requested. False covers a cancel, a
// multiplayer game, no usable save and a missing UI.
bool savegame_LoadScreen() {
    trace_Record("savegame_LoadScreen");
    if (GameModeFlags & GM_MULTI) {
        Message(TXT_NO_LOAD_IN_MULTIPLAYER);
        return false;
    }
    char dir[DDIO_MAX_PATH];
    if (!SaveDirectory(dir, false)) {
        Message(TXT_NO_SAVED_GAMES);
        return false;
    }
    SlotList slots;
    slots.Read();
    bool any = false;
    for (bool used : slots.used)
        any = any || used;
    // Unreadable files do not count, so a directory holding nothing else is reported as having no
    // saved games.
    if (!any) {
        Message(TXT_NO_SAVED_GAMES);
        return false;
    }
    if (!newui_CanAsk()) return false;
    FreeShownPicture();
    ShownSlot = -1;
    // Fetches the first picture before the window opens. When slot 0 is not in use ShownSlot stays
    // -1, and the frame callback reads the picture of the slot that has the focus.
    if (slots.used[0]) {
        char path[DDIO_MAX_PATH], desc[SAVEGAME_DESC_LEN];
        if (savegame_SlotPath(0, path, sizeof path)) loadstate_PeekDescription(path, desc, &ShownPicture);
        ShownSlot = 0;
    }
    newuiFramedWindow window;
    BuildSlotWindow(window, slots, TXT_LOAD_TITLE, TXT_LOAD_LABEL);
    // Whatever callback was installed before is put back once the window is closed.
    UiFrameCallback previous = newui_GetFrameCallback();
    newui_SetFrameCallback(savegame_DrawSlotPicture);
    SlotWindow = &window;
    bool picked = false;
    for (;;) {
        int result = window.RunModal();
        if (result == UIID_CANCEL || result == -2) break;
        int slot = result - SLOT_ID_BASE;
        // Empty and unreadable slots are still shown as buttons, but picking one only runs the
        // window again.
        if (slot < 0 || slot >= SAVEGAME_SLOTS || !slots.used[slot]) continue;
        if (!savegame_SlotPath(slot, SavegamePickedPath, sizeof SavegamePickedPath)) continue;
        SavegameSlot = slot;
        SeqState = SEQ_RESTORE_GAME;
        picked = true;
        break;
    }
    // Cleared before the window is disposed of, because the callback is still installed and would
    // otherwise follow a pointer to a closed window.
    SlotWindow = nullptr;
    CloseSlotWindow(window);
    newui_SetFrameCallback(previous);
    FreeShownPicture();
    ShownSlot = -1;
    return picked;
}

// Frame callback of the load dialog. It reads a file only when the focus reaches a different slot;
// while a control that is not a slot has the focus, the last picture stays.
void savegame_DrawSlotPicture() {
    UIControl *focused = SlotWindow ? SlotWindow->Focus : nullptr;
    int focus = focused ? focused->Id - SLOT_ID_BASE : -1;
    if (focus >= 0 && focus < SAVEGAME_SLOTS && focus != ShownSlot) {
        FreeShownPicture();
        char path[DDIO_MAX_PATH], desc[SAVEGAME_DESC_LEN];
        if (savegame_SlotPath(focus, path, sizeof path)) loadstate_PeekDescription(path, desc, &ShownPicture);
        // Recorded even when no picture could be read, otherwise the same file would be opened
        // again on every frame.
        ShownSlot = focus;
    }
    // Done before the check for a picture, so that the previous slot's picture does not stay on
    // the screen.
    newui_ClearScreenFrame();
    if (ShownPicture <= 0) return;
    RendererState state{};
    renderer_GetState(&state);
    // Centred across, with a quarter of the free height above: a 160 by 120 picture on a 640 by
    // 480 screen lands at x 240, y 90. A picture larger than the screen gives a negative value,
    // which is drawn at 0.
    int x = (state.screen_width - bitmap_Width(ShownPicture)) / 2;
    int y = (state.screen_height - bitmap_Height(ShownPicture)) / 4;
    renderer_CopyBitmapToScreen(ShownPicture, x > 0 ? x : 0, y > 0 ? y : 0);
}
