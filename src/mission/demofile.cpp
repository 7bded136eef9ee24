/*
 * Records a running level into a file as a stream of events and plays such a file back. A
 * recording starts with a header holding a saved-game style snapshot, followed by events of one
 * code byte and its fields, with a frame mark dividing the frames. The demo_Put functions write
 * through Write, which does nothing unless a recording is open; playback restores the header in
 * demo_GetHeader, after which demo_PlayOneFrame reads events up to the next mark. Events carry no
 * general length, so a writer and its reader must agree on every field. DemoFile and DemoState are
 * shared by both directions, so only one can be active.
 */
#include "mission/demofile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/errors/error.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/newui/newuifiledlg.h"
#include "gamedata/model/polymodel.h"
#include "mission/loadstate.h"
#include "mission/mission.h"
#include "mission/objscript.h"
#include "mission/savegame.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "mission/gamecinematics.h"
#include "mission/scriptsafe.h"
#include "objects/collide.h"
#include "view/hud.h"
#include "view/hudmessage.h"

bool DemoPaused = false;
bool DemoSingleStep = false;
bool DemoReplay = false;
bool DemoRestart = false;
// The path of the demo in use. demo_Stop and the end of a recording empty it, so code that needs
// the path later must copy it first.
char DemoFileName[260] = "";
float DemoFrameTimeCorrection = 0;
// From a slot number in the recording to the slot used in this playback, or NO_SLOT. It starts as
// the identity and changes as shots and objects are made or removed.
uint16_t DemoObjectMap[MAX_OBJECTS];

namespace {

enum : int {
    TXT_GAME_TITLE = 134,
    TXT_DONE = 142,
    TXT_PICK_DEMO = 399,
    TXT_DEMO_NAME = 402,
    TXT_DEMO_SAVED = 404,
    TXT_DEMO_CANNOT_WRITE = 406,
    TXT_DEMO_CANNOT_OPEN = 407,
    TXT_DEMO_BAD_FILE = 408,
    TXT_LOWEST_RATE = 409,
    TXT_HIGHEST_RATE = 410,
    TXT_AVERAGE_RATE = 411,
    TXT_REPLAY = 412,
    TXT_DEMO_ENDED = 526,
};

// Means "no object" both in the map and in the file. It survives the 16-bit round trip: PutU16
// stores it as -1 and U16 reads 65535 again.
constexpr uint16_t NO_SLOT = 0xFFFF;
constexpr int DEMO_VERSION = 2;
// Size of the stack buffers that receive blocks and timed texts in playback. The writers do not
// apply it, so a longer block is recorded but dropped when read.
constexpr int MAX_PAYLOAD = 1500;
constexpr int HUD_TEXT_KEPT = 199;
constexpr float SNAPSHOT_INTERVAL = 0.1f;
// A frame waits at most this long for the recording, so that a damaged time cannot hold playback.
constexpr float MOST_WAIT = 1.0f;

CFILE *DemoFile = nullptr;
// In real seconds from timer_Seconds, not game time, so the snapshot rate does not follow the game
// clock.
double LastSnapshot = 0;
// Slots whose turret angles changed since the last snapshot. demo_FlagSubmodelAngles sets a mark
// and demo_PutSnapshot clears them all.
uint8_t TurretMarks[MAX_OBJECTS];
// The type each recorded slot had in the recording: it decides whether an object move carries player
// flags, also when the playback could not make the object.
uint8_t RecordedType[MAX_OBJECTS];
// The times from the latest frame mark read. They become GameClock and FrameDuration only at the
// following mark, which lets demo_PlayOneFrame know how long to wait.
float NextGameTime = 0, NextFrameTime = 0;
bool FirstFrame = false;
// Keeps the path past demo_Stop, for a replay chosen in demo_EndDialog.
char SavedName[260] = "";
// Translates recorded ids into those of the running game. It is filled from the header's name
// tables and lives until demo_Stop.
std::unique_ptr<LoadRemap> Remap;

bool Recording() {
    return DemoState == DEMO_RECORDING && DemoFile;
}

// A write error ends the recording where it stands; what was written stays.
template <class Body> void Write(Body body) {
    // Callers need not test the state themselves. After a failure the remaining writes of the same
    // frame also end here.
    if (!Recording()) return;
    try {
        body(DemoFile);
    } catch (cfile_error *) {
        // The state is cleared before the message is shown, so if the message itself is passed to
        // demo_PutHudText, that call finds no recording. An event cut off by the error can be the
        // last thing in the file; playback then runs into the end of the file and stops there.
        cfile_CloseFile(DemoFile);
        DemoFile = nullptr;
        DemoState = DEMO_NONE;
        DemoFileName[0] = 0;
        hud_AddGameMessage("%s", loc_StringById(TXT_DEMO_CANNOT_WRITE));
    }
}

void PutU16(CFILE *f, int v) {
    cfile_WriteInt16(f, static_cast<int16_t>(static_cast<uint16_t>(v)));
}

// Reading ---------------------------------------------------------------------------------------------
int U8(CFILE *f) {
    // The mask removes a sign extension: a stored 255 may come back as -1 and becomes 255 again.
    return cfile_ReadInt8(f) & 0xFF;
}
int U16(CFILE *f) {
    return static_cast<uint16_t>(cfile_ReadInt16(f));
}
// A float; ok is cleared for one that is not finite.
float Float(CFILE *f, bool &ok) {
    float v = cfile_ReadFloat32(f);
    // Reading goes on after a bad value. The caller can take the remaining fields from the file
    // and then drop the event, which leaves the file at the next event code.
    if (!std::isfinite(v)) ok = false;
    return v;
}
Vector3 Vec(CFILE *f, bool &ok) {
    Vector3 v;
    v.x = Float(f, ok);
    v.y = Float(f, ok);
    v.z = Float(f, ok);
    return v;
}
Matrix3 Mat(CFILE *f, bool &ok) {
    Matrix3 m;
    m.r = Vec(f, ok);
    m.u = Vec(f, ok);
    m.f = Vec(f, ok);
    return m;
}
// Reads a zero-terminated text, keeping at most size - 1 characters.
void ZString(CFILE *f, char *out, int size) {
    int n = 0;
    for (;;) {
        int c = cfile_ReadInt8(f);
        if (c == 0) break;
        // A longer text is still read to its zero, otherwise its tail would be taken for the next
        // field.
        if (n < size - 1) out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
}
void Skip(CFILE *f, int n) {
    uint8_t buffer[256];
    // Reads in pieces of at most 256 bytes: 1,600 bytes take six full pieces and one of 64.
    while (n > 0) {
        int step = n < 256 ? n : 256;
        cfile_ReadBlock(buffer, step, f);
        n -= step;
    }
}

// The object of this playback that a recorded slot stands for; null for a slot outside the table, one
// mapped to nothing, or a free slot.
Object *Mapped(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS || DemoObjectMap[slot] == NO_SLOT) return nullptr;
    Object *obj = &Objects[DemoObjectMap[slot]];
    return obj->type == OBJ_NONE ? nullptr : obj;
}
// The object in the recorded slot itself.
Object *AsRecorded(int slot) {
    // For events whose object is expected in the same slot as in the recording, such as the target
    // of a hit. Weapon objects launched in playback may land elsewhere and need Mapped.
    if (slot < 0 || slot >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[slot];
    return obj->type == OBJ_NONE ? nullptr : obj;
}

bool RecordsFlags(int type) {
    // Shared by demo_PutObjMove and GetObjMove. It decides whether four more bytes follow a move,
    // so changing it changes the file format.
    return type == OBJ_PLAYER || type == OBJ_OBSERVER;
}

bool CarriesDemoCreation(int type) {
    // Both demo_PutNewObject and GetNewObject apply this list. Shots are absent because a gun-fire
    // event makes them again.
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CAMERA || type == OBJ_CLUTTER ||
           type == OBJ_BUILDING;
}

// Readers ----------------------------------------------------------------------------------------------

void GetObjMove(CFILE *f) {
    int slot = U16(f);
    bool ok = true;
    int32_t room = cfile_ReadInt32(f);
    Vector3 pos = Vec(f, ok);
    Matrix3 orient = Mat(f, ok);
    if (slot >= MAX_OBJECTS) return;
    uint32_t flags = 0;
    // The type in the recording decides, not the object's type here: the recorder wrote the flags
    // by its own object's type, and the bytes must be read even if no object is mapped.
    if (RecordsFlags(RecordedType[slot])) flags = static_cast<uint32_t>(cfile_ReadInt32(f));
    Object *obj = Mapped(slot);
    if (!obj || !ok) return;
    // Both types are checked before id is used as a player number, since the slot may hold
    // something else in this playback.
    if (RecordsFlags(obj->type) && RecordsFlags(RecordedType[slot]) && obj->id < MAX_PLAYERS)
        Players[obj->id].flags = flags;
    // The recording supplies the positions, so the object keeps no speed of its own between two
    // moves.
    obj->phys.velocity = Vector3{};
    obj->phys.angular_velocity = Vector3{};
    object_MoveTo(obj, &pos, room, &orient, 1);
    // Children follow their parent here. An object that is itself attached is left out, as is a
    // model without attach points.
    if (!(obj->flags & OF_ATTACHED) && (obj->flags & OF_POLYGON_MODEL))
        if (const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num); pm && pm->attach_point_count)
            attach_UpdateChildren(obj);
}

void GetFrameMark(CFILE *f) {
    // The clock runs one mark behind the file. If the last mark said 10.00 and this one says
    // 10.05, GameClock becomes 10.00 now and 10.05 is what the next frame waits for.
    GameClock = NextGameTime;
    FrameDuration = NextFrameTime;
    bool ok = true;
    NextGameTime = Float(f, ok);
    NextFrameTime = Float(f, ok);
    // With a damaged mark the next time equals the current one, so the next frame does not wait.
    if (!ok) NextGameTime = GameClock;
    // A damaged frame time counts as none.
    if (!std::isfinite(NextFrameTime) || NextFrameTime < 0) NextFrameTime = 0;
}

void GetGunFire(CFILE *f) {
    bool ok = true;
    // The recorded time is read only to move past it.
    Float(f, ok);
    int shooterSlot = U16(f);
    int32_t id = cfile_ReadInt32(f);
    Vector3 pos = Vec(f, ok);
    Vector3 dir = Vec(f, ok);
    int newSlot = U16(f);
    int gun = U16(f);
    Object *shooter = Mapped(shooterSlot);
    // The file holds a match id instead of an index, so the weapon is looked up among this game's
    // weapons. The ids must have been built before, which demo_BeginPlay does.
    int weapon = multi_FindWeaponById(id);
    if (!ok || !shooter || weapon < 0) return;
    if (shooter->type == OBJ_PLAYER && shooter->id < MAX_PLAYERS && shooter->id != LocalPlayer) {
        // The continuous weapons of other players draw by their selected primary.
        static const char *const continuous[] = {"Omega", "Vauss", "Napalm"};
        static const int selected[] = {9, 1, 7};
        for (int i = 0; i < 3; i++)
            if (weapon == weapon_IndexOfName(continuous[i]))
                Players[shooter->id].weapon[0].slot = selected[i];
    }
    int slot = weapon_LaunchShot(&pos, &dir, shooter, weapon);
    if (slot < 0) return;
    // The shot may get another slot than in the recording. If recorded slot 310 becomes slot 295
    // here, the map entry lets later events that name 310 reach the right weapon.
    weapon_SetShotGunPoint(&Objects[slot], gun);
    if (newSlot < MAX_OBJECTS) DemoObjectMap[newSlot] = static_cast<uint16_t>(slot);
    if (Weapons[weapon].sounds[2] > 0)
        GameSound.Start3dOnObject(Weapons[weapon].sounds[2], shooter->handle, 1.0f, 0, 0);
    weapon_ShotEffects(shooter, weapon, pos, dir);
}

void GetHudText(CFILE *f) {
    // Zero means that no colour was given. Any other colour takes precedence over the game-message
    // flag.
    uint32_t color = static_cast<uint32_t>(cfile_ReadInt32(f));
    bool gameMessage = U8(f) != 0;
    char text[HUD_TEXT_KEPT + 1];
    ZString(f, text, sizeof text);
    // Shown as it stands: a recorded text is never a format.
    if (color != 0)
        hud_AddColoredMessage(color, "%s", text);
    else if (gameMessage)
        hud_AddGameMessage("%s", text);
    else
        hud_AddMessage("%s", text);
}

void GetSound3d(CFILE *f) {
    int slot = U16(f);
    int sound = U16(f);
    bool ok = true;
    float volume = Float(f, ok);
    Object *obj = AsRecorded(slot);
    if (obj && ok) GameSound.Start3dOnObject(sound, obj->handle, volume, 0, 0);
}

void GetNewObject(CFILE *f) {
    bool ok = true;
    int type = U8(f);
    bool oriented = U8(f) != 0;
    int id = U16(f);
    int32_t room = cfile_ReadInt32(f);
    Vector3 pos = Vec(f, ok);
    int32_t parent = cfile_ReadInt32(f);
    Matrix3 orient{};
    // The matrix is in the file only when the flag is set; reading it regardless would shift the
    // fields after it.
    if (oriented) orient = Mat(f, ok);
    int slot = U16(f);
    if (slot >= MAX_OBJECTS) return;
    // Set before any check can give up, because later moves of this slot are parsed by the
    // recorded type. The map entry is cleared at the same point, so a failed creation cannot leave
    // an older object standing for this slot.
    RecordedType[slot] = static_cast<uint8_t>(type);
    DemoObjectMap[slot] = NO_SLOT;
    if (!ok || !CarriesDemoCreation(type)) return;
    if (type != OBJ_CAMERA) {
        // Cameras keep their id as it is; for the other types it is an index into the recording's
        // tables and has to be translated.
        if (id >= MAX_OBJECT_IDS || !Remap) return;
        id = Remap->generic[id];
    }
    int made = object_New(type, id, room, &pos, oriented ? &orient : nullptr, parent);
    if (made < 0) return;
    DemoObjectMap[slot] = ServerObjectMap[slot] = static_cast<uint16_t>(made);
    Objects[made].flags |= OF_SERVER_OBJECT;
    objscript_Bind(&Objects[made], true);
}

void GetObjAnimation(CFILE *f) {
    bool ok = true;
    Float(f, ok);
    int slot = U16(f);
    uint8_t record[ANIM_STATE_BYTES] = {};
    float time = Float(f, ok);
    int frame = U16(f);
    int start = U8(f), end = U8(f);
    float duration = Float(f, ok);
    uint32_t value = static_cast<uint32_t>(cfile_ReadInt32(f));
    int flags = U8(f);
    int16_t sound = cfile_ReadInt16(f);
    Object *obj = AsRecorded(slot);
    if (!obj || !ok) return;
    // The state record is rebuilt byte by byte, low byte first, at the offsets
    // demo_PutObjAnimation took the fields from. Bytes not carried by the event stay zero.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            record[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, int v) {
        record[at] = static_cast<uint8_t>(v);
        record[at + 1] = static_cast<uint8_t>(static_cast<unsigned>(v) >> 8);
    };
    uint32_t bits;
    std::memcpy(&bits, &time, 4);
    put32(0, bits);
    put16(4, frame);
    put16(6, start);
    put16(8, end);
    std::memcpy(&bits, &duration, 4);
    put32(12, bits);
    put32(16, value);
    put16(20, sound);
    record[22] = static_cast<uint8_t>(flags);
    object_SetAnimState(slot, record);
}

void GetSubmodelAngles(CFILE *f) {
    bool ok = true;
    Float(f, ok);
    int slot = U16(f);
    float time = Float(f, ok);
    int n = U16(f);
    float values[255];
    // All n values are read, but at most 255 are kept, which is the size of the array.
    for (int i = 0; i < n; i++) {
        float v = Float(f, ok);
        if (i < 255) values[i] = v;
    }
    Object *obj = Mapped(slot);
    if (!obj || !ok || !(obj->flags & OF_POLYGON_MODEL)) return;
    TurretState state{};
    state.time = time;
    // At most the object's own turrets take values.
    int most = obj->rend.pm.turret_count;
    // With three recorded values and a model of two turrets, two are applied. A count of zero
    // leaves the object unchanged.
    state.count = static_cast<uint8_t>(n < most ? n : most);
    state.values = values;
    if (state.count) object_SetModelFrameState(DemoObjectMap[slot], &state);
}

void GetObjDeath(CFILE *f) {
    bool ok = true;
    int slot = U16(f);
    int killerSlot = U16(f);
    float value = Float(f, ok);
    uint32_t kind = static_cast<uint32_t>(cfile_ReadInt32(f));
    float delay = Float(f, ok);
    int seed = U16(f);
    Object *obj = AsRecorded(slot);
    if (!obj || !ok) return;
    int t = obj->type;
    if (t != OBJ_ROBOT && t != OBJ_POWERUP && t != OBJ_CLUTTER && t != OBJ_BUILDING && t != OBJ_DOOR) return;
    Object *killer = killerSlot == NO_SLOT ? nullptr : AsRecorded(killerSlot);
    // Restores the recorded random seed just before the death starts, so random choices drawn from
    // that generator repeat those of the recording. Nothing that draws random numbers may come
    // between the two calls.
    rnd_Seed(seed);
    damage_StartObjectDeath(obj, killer, value, kind, delay);
}

void GetPlayerKilled(CFILE *f) {
    int slot = U16(f);
    bool byRobot = U8(f) != 0;
    int kind = cfile_ReadInt32(f);
    Object *obj = AsRecorded(slot);
    if (!obj || obj->type != OBJ_PLAYER || obj->id >= MAX_PLAYERS) return;
    player_Die(obj, byRobot, kind);
}

void GetWeaponHit(CFILE *f, bool player) {
    bool ok = true;
    int hitSlot = U16(f);
    int weaponSlot = U16(f);
    Vector3 point = Vec(f, ok);
    Vector3 normal = Vec(f, ok);
    bool flip = U8(f) != 0;
    // The target is looked up by its recorded slot, the weapon through the map, where GetGunFire
    // entered it. The weapon's type is checked because the mapped slot may have been reused by
    // another object.
    Object *hit = AsRecorded(hitSlot), *weapon = Mapped(weaponSlot);
    if (!ok || !hit || !weapon || weapon->type != OBJ_WEAPON) return;
    if (player) {
        if (hit->type == OBJ_PLAYER) collide_WeaponWithPlayer(hit, weapon, &point, &normal, flip, nullptr);
    } else {
        collide_WeaponWithObject(hit, weapon, &point, &normal, flip, nullptr);
    }
}

void GetAttachPoints(CFILE *f) {
    // Declarators in one declaration are evaluated from left to right, so the fields are read in
    // file order. As arguments of a single call their order would not be fixed.
    int parent = U16(f), parentPoint = U8(f), child = U16(f), childPoint = U8(f), aligned = U8(f);
    Object *p = Mapped(parent), *c = Mapped(child);
    if (p && c) attach_ByPoints(p, parentPoint, c, childPoint, aligned);
}

void GetAttachRadius(CFILE *f) {
    bool ok = true;
    int parent = U16(f), point = U8(f), child = U16(f);
    float ratio = Float(f, ok);
    Object *p = Mapped(parent), *c = Mapped(child);
    if (p && c && ok) attach_ByRadius(p, point, c, ratio);
}

void GetDetach(CFILE *f) {
    if (Object *c = Mapped(U16(f))) attach_Detach(c);
}

void GetFireFlags(CFILE *f) {
    int slot = U16(f);
    int flags = U8(f);
    if (Object *obj = Mapped(slot)) obj->weapon_fire_flags = static_cast<uint8_t>(flags);
}

void GetPlayerValues(CFILE *f) {
    bool ok = true;
    int energy = cfile_ReadInt16(f);
    int shields = cfile_ReadInt16(f);
    int16_t ammo[PLAYER_WEAPON_SLOTS];
    for (int16_t &a : ammo)
        a = cfile_ReadInt16(f);
    int primary = cfile_ReadInt32(f);
    int secondary = cfile_ReadInt32(f);
    uint32_t owned = static_cast<uint32_t>(cfile_ReadInt32(f));
    float charge = Float(f, ok);
    float zoom = Float(f, ok);
    // The slot numbers come from the file, so they are checked before anything is stored. One bad
    // value drops the whole event and the player keeps the earlier values.
    if (!ok || primary < 0 || primary >= PLAYER_WEAPON_SLOTS || secondary < 0 ||
        secondary >= PLAYER_WEAPON_SLOTS)
        return;
    PlayerRecord &p = Players[LocalPlayer];
    p.energy = static_cast<float>(energy);
    if (Object *ship = player_Ship(LocalPlayer)) ship->shields = static_cast<float>(shields);
    std::memcpy(p.ammo, ammo, sizeof ammo);
    p.weapon[0].slot = primary;
    p.weapon[1].slot = secondary;
    p.weapon_flags = owned;
    p.afterburner_charge = charge;
    // The zoom belongs to the local ship's view and is not applied while something else is being
    // watched.
    if (ViewerObject && ViewerObject == player_Ship(LocalPlayer)) RenderZoom = zoom;
}

// Events 18 to 20: a length and that many bytes; more than 1,500 are read past and dropped.
void GetBlock(CFILE *f, int code) {
    int n = U16(f);
    if (n > MAX_PAYLOAD) {
        Skip(f, n);
        return;
    }
    uint8_t bytes[MAX_PAYLOAD];
    cfile_ReadBlock(bytes, n, f);
    if (code == DEMO_SAFE_PERFORM)
        scriptsafe_ReceivePerform(bytes, n);
    else if (code == DEMO_SAFE_POWERUP)
        scriptsafe_ReceivePowerup(bytes, n);
    else
        gamecine_ReplayFromDemo(bytes, n);
}

void GetTimedHudText(CFILE *f) {
    bool ok = true;
    uint32_t color = static_cast<uint32_t>(cfile_ReadInt32(f));
    int x = cfile_ReadInt32(f);
    int y = cfile_ReadInt32(f);
    float duration = Float(f, ok);
    int flags = cfile_ReadInt32(f);
    int sound = cfile_ReadInt32(f);
    int n = cfile_ReadInt16(f);
    // The stored length includes the terminating zero, so "abc" is stored as 4 and even an empty
    // text as 1.
    if (n < 1) return;
    if (n > MAX_PAYLOAD) {
        Skip(f, n);
        return;
    }
    char text[MAX_PAYLOAD + 1];
    cfile_ReadBlock(text, n, f);
    // Ends the text even if the file did not, since the buffer has one byte more than the largest
    // block.
    text[n] = 0;
    if (ok) hud_ShowTextItem(color, x, y, duration, flags, sound, "%s", text);
}

void GetObjRemoved(CFILE *f) {
    int slot = U16(f);
    // The object is fetched before the map entry is cleared; afterwards Mapped would return null.
    // The object is only flagged here, and its slot is not freed in this function.
    Object *obj = Mapped(slot);
    if (slot < MAX_OBJECTS) DemoObjectMap[slot] = ServerObjectMap[slot] = NO_SLOT;
    if (obj) obj->flags |= OF_CLIENT_MAY_REMOVE | OF_DEAD;
}

void GetPlayerFloatSets(CFILE *f) {
    bool ok = true;
    int player = U16(f);
    int count = static_cast<int8_t>(cfile_ReadInt8(f));
    float period = 0, values[3][PLAYER_ORBIT_LIGHTS] = {};
    if (count > 0) {
        period = Float(f, ok);
        // The file stores the values light by light, three at a time: a0 b0 c0 a1 b1 c1 becomes
        // {a0, a1}, {b0, b1} and {c0, c1}. Lights beyond the array are read and dropped.
        for (int i = 0; i < count; i++)
            for (int k = 0; k < 3; k++) {
                float v = Float(f, ok);
                if (i < PLAYER_ORBIT_LIGHTS) values[k][i] = v;
            }
    }
    if (player >= MAX_PLAYERS || !ok) return;
    int kept = count > PLAYER_ORBIT_LIGHTS ? PLAYER_ORBIT_LIGHTS : count < 0 ? 0 : count;
    player_SetOrbitPattern(player, kept, period, values[0], values[1], values[2]);
}

void GetObserverMode(CFILE *f) {
    int player = U8(f);
    int type = U8(f);
    int mode = -1, observed = -1, leaving = 0;
    // What follows depends on the type: an observer has a mode and, for mode 1, the observed slot;
    // a player has one byte; other types have nothing. The order mirrors demo_PutObserverMode.
    if (type == OBJ_OBSERVER) {
        mode = cfile_ReadInt32(f);
        if (mode == 1) observed = cfile_ReadInt32(f);
    } else if (type == OBJ_PLAYER) {
        leaving = U8(f);
    }
    if (player >= MAX_PLAYERS) return;
    Object *ship = player_Ship(player);
    // What the ship is now decides whether its moves carry player flags.
    if (ship) RecordedType[object_Slot(ship)] = static_cast<uint8_t>(type);
    if (type == OBJ_OBSERVER) {
        Object *target = mode == 1 ? Mapped(observed) : nullptr;
        player_Observe(player, mode, target ? object_Slot(target) : -1);
    } else if (type == OBJ_GHOST) {
        if (ship) multi_GhostPlayerObject(ship);
    } else if (type == OBJ_PLAYER) {
        if (leaving)
            player_StopObserving(player);
        else
            multi_UnghostPlayerObject(player);
    }
}

void GetObjTimer(CFILE *f) {
    bool ok = true;
    int slot = U16(f);
    bool timed = U8(f) != 0;
    // The remaining time is in the file only for a timed object.
    float left = timed ? Float(f, ok) : 0;
    Object *obj = Mapped(slot);
    if (!obj || !ok) return;
    if (timed) {
        obj->flags |= OF_USES_LIFETIME;
        obj->life_left = left;
    } else {
        obj->flags &= ~OF_USES_LIFETIME;
        obj->life_left = 0;
    }
}

void GetSound2d(CFILE *f) {
    int sound = U16(f);
    bool ok = true;
    float volume = Float(f, ok);
    if (ok) GameSound.Start2d(sound, volume, 0, 22050);
}

// One event; false for a code that does not exist.
bool ReadEvent(CFILE *f, int code) {
    // An unknown code cannot be skipped because its length is unknown, so the caller ends playback
    // instead.
    switch (code) {
    case DEMO_OBJ_MOVE:
        GetObjMove(f);
        break;
    case DEMO_FRAME:
        GetFrameMark(f);
        break;
    case DEMO_GUN_FIRE:
        GetGunFire(f);
        break;
    case DEMO_HUD_TEXT:
        GetHudText(f);
        break;
    case DEMO_SOUND_3D:
        GetSound3d(f);
        break;
    case DEMO_NEW_OBJECT:
        GetNewObject(f);
        break;
    case DEMO_OBJ_ANIM:
        GetObjAnimation(f);
        break;
    case DEMO_TURRETS:
        GetSubmodelAngles(f);
        break;
    case DEMO_OBJ_DEATH:
        GetObjDeath(f);
        break;
    case DEMO_PLAYER_KILLED:
        GetPlayerKilled(f);
        break;
    case DEMO_HIT_PLAYER:
    case DEMO_HIT_OBJECT:
        GetWeaponHit(f, code == DEMO_HIT_PLAYER);
        break;
    case DEMO_ATTACH_POINTS:
        GetAttachPoints(f);
        break;
    case DEMO_ATTACH_RADIUS:
        GetAttachRadius(f);
        break;
    case DEMO_DETACH:
        GetDetach(f);
        break;
    case DEMO_FIRE_FLAGS:
        GetFireFlags(f);
        break;
    case DEMO_PLAYER_VALUES:
        GetPlayerValues(f);
        break;
    case DEMO_SAFE_PERFORM:
    case DEMO_SAFE_POWERUP:
    case DEMO_CINEMATIC:
        GetBlock(f, code);
        break;
    case DEMO_TIMED_HUD_TEXT:
        GetTimedHudText(f);
        break;
    case DEMO_OBJ_REMOVED:
        GetObjRemoved(f);
        break;
    case DEMO_ORBIT_PATTERN:
        GetPlayerFloatSets(f);
        break;
    case DEMO_OBSERVER:
        GetObserverMode(f);
        break;
    case DEMO_OBJ_TIMER:
        GetObjTimer(f);
        break;
    case DEMO_SOUND_2D:
        GetSound2d(f);
        break;
    default:
        return false;
    }
    return true;
}

// The end of the file, or a code that does not exist: the demo ends at this frame.
void EndPlayback() {
    // Copied first, because demo_Stop empties DemoFileName. During a replay the name is put back
    // at once; otherwise demo_EndDialog takes it from SavedName if the player asks for another
    // showing.
    std::snprintf(SavedName, sizeof SavedName, "%s", DemoFileName);
    demo_Stop(false);
    if (DemoReplay) {
        GameRequest = GAMEREQ_LEAVE;
        std::snprintf(DemoFileName, sizeof DemoFileName, "%s", SavedName);
    } else {
        GameRequest = GAMEREQ_DEMO_END;
    }
}

} // namespace

// Recording ----------------------------------------------------------------------------------------------

bool demo_MakeName(const char *typed, char *name, int size) {
    if (!mission_IsBareName(typed)) return false;
    size_t n = std::strlen(typed);
    bool hasExtension = n >= 4 && strcasecmp(typed + n - 4, ".dem") == 0;
    // snprintf returns the length the full name would need, so a name that does not fit counts as
    // a failure. "run1" becomes "run1.dem", while "run1.DEM" stays as typed.
    return std::snprintf(name, static_cast<size_t>(size), "%s%s", typed, hasExtension ? "" : ".dem") < size;
}

void demo_BeginRecord() {
    trace_Record("demo_BeginRecord");
    // The same call starts and ends a recording: when one is running it is closed and no name is
    // asked for. demo_BeginPlay relies on this to finish a recording.
    if (DemoState == DEMO_RECORDING) {
        if (DemoFile) cfile_CloseFile(DemoFile);
        DemoFile = nullptr;
        DemoState = DEMO_NONE;
        hud_AddGameMessage("%s", loc_StringById(TXT_DEMO_SAVED));
        DemoFileName[0] = 0;
        return;
    }
    if (DemoState == DEMO_PLAYBACK) return;
    char typed[129] = "";
    if (!newui_AskText(loc_StringById(TXT_DEMO_NAME), typed, sizeof typed - 1, true)) return;
    demo_RecordAs(typed);
}

void demo_RecordAs(const char *typed) {
    if (DemoState != DEMO_NONE) return;
    char name[DDIO_MAX_PATH], path[DDIO_MAX_PATH];
    // The tests run in this order, so the file is opened only when both the name and the path are
    // usable.
    if (!demo_MakeName(typed, name, sizeof name) ||
        ddio_JoinPath(path, BaseDirectory, "demo", name, nullptr) != 0 ||
        !(DemoFile = cfile_OpenFile(path, "wb"))) {
        hud_AddGameMessage("%s", loc_StringById(TXT_DEMO_CANNOT_WRITE));
        DemoFileName[0] = 0;
        return;
    }
    if (!multi_InGame()) multi_BuildMatchIds();
    std::snprintf(DemoFileName, sizeof DemoFileName, "%s", path);
    // Set 0.2 seconds back, more than the snapshot interval, so the first frame mark is followed
    // at once by a snapshot.
    LastSnapshot = timer_Seconds() - 0.2f;
    std::memset(TurretMarks, 0, sizeof TurretMarks);
    // Must come before the header, since Write does nothing in any other state. If the header
    // fails, the state is reset and the frame mark is not written.
    DemoState = DEMO_RECORDING;
    demo_PutHeader();
    demo_PutFrameMark();
}

void demo_PutHeader() {
    // The order of these blocks has to match demo_GetHeader step by step. A failure in any block
    // ends the recording, as for any other event.
    Write([](CFILE *f) {
        cfile_WriteLine(f, "H3DM1");
        cfile_WriteInt16(f, DEMO_VERSION);
        char mission[DDIO_MAX_PATH] = "";
        if (Current_mission.filename) {
            std::snprintf(mission, sizeof mission, "%s", Current_mission.filename);
            if (strcasecmp(mission, "h3_2.mn3") == 0) std::snprintf(mission, sizeof mission, "h3.mn3");
        }
        cfile_WriteLine(f, mission);
        cfile_WriteInt32(f, Current_mission.cur_level);
        cfile_WriteFloat32(f, GameClock);
        cfile_WriteInt32(f, FrameCount);
        savegame_PutNameTables(f);
        savegame_PutRooms(f);
        savegame_PutTriggers(f);
        savegame_PutObjects(f);
        savegame_PutPlayer(f);
        savegame_PutEffects(f);
        savegame_PutSpewers(f);
        talvor_WriteSaveBlock(f);
        cfile_WriteInt16(f, static_cast<int16_t>(LocalPlayer));
    });
}

void demo_PutObjMove(const Object *obj) {
    Write([obj](CFILE *f) {
        cfile_WriteInt8(f, DEMO_OBJ_MOVE);
        PutU16(f, object_Slot(obj));
        cfile_WriteInt32(f, obj->room);
        cfile_WriteVector(f, obj->pos);
        cfile_WriteMatrix(f, obj->orient);
        if (RecordsFlags(obj->type))
            cfile_WriteInt32(f, obj->id < MAX_PLAYERS ? static_cast<int32_t>(Players[obj->id].flags) : 0);
    });
}

void demo_PutMovedObjects() {
    trace_Record("demo_PutMovedObjects");
    if (!Recording()) return;
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        int t = obj.type;
        bool kind = t == OBJ_ROBOT || t == OBJ_PLAYER || t == OBJ_POWERUP || t == OBJ_CAMERA ||
                    t == OBJ_CLUTTER || t == OBJ_BUILDING || t == OBJ_OBSERVER;
        // Only objects flagged as moved are written, which keeps still objects out of the stream.
        // Shots are not in the list, as playback launches and moves them itself.
        if (kind && (obj.flags & OF_MOVED)) demo_PutObjMove(&obj);
    }
}

void demo_PutFrameMark() {
    trace_Record("demo_PutFrameMark");
    if (!Recording()) return;
    Write([](CFILE *f) {
        cfile_WriteInt8(f, DEMO_FRAME);
        cfile_WriteFloat32(f, GameClock);
        cfile_WriteFloat32(f, FrameDuration);
    });
    // The snapshot follows the mark, so playback reads it with the next frame's events. At most
    // about ten are written in a second.
    double now = timer_Seconds();
    if (now - LastSnapshot >= SNAPSHOT_INTERVAL) {
        demo_PutSnapshot();
        LastSnapshot = now;
    }
}

void demo_PutSnapshot() {
    for (int i = 0; i < MAX_OBJECTS; i++) {
        if (!TurretMarks[i]) continue;
        const Object &obj = Objects[i];
        if (obj.type == OBJ_NONE || obj.type == OBJ_WEAPON || !(obj.flags & OF_POLYGON_MODEL) ||
            obj.rend.pm.turret_count == 0)
            continue;
        float values[255];
        TurretState state{};
        // The state points at the local array, which receives the angles, so it must not be kept
        // after this turn of the loop.
        state.values = values;
        if (!object_GetModelFrameState(i, &state)) continue;
        Write([&](CFILE *f) {
            cfile_WriteInt8(f, DEMO_TURRETS);
            cfile_WriteFloat32(f, GameClock);
            PutU16(f, i);
            cfile_WriteFloat32(f, state.time);
            PutU16(f, state.count);
            for (int k = 0; k < state.count; k++)
                cfile_WriteFloat32(f, values[k]);
        });
    }
    // Marks of skipped objects are cleared too; an object is looked at again only after it is
    // flagged again.
    std::memset(TurretMarks, 0, sizeof TurretMarks);
    Write([](CFILE *f) {
        const PlayerRecord &p = Players[LocalPlayer];
        const Object *ship = player_Ship(LocalPlayer);
        cfile_WriteInt8(f, DEMO_PLAYER_VALUES);
        // Energy and shields lose their fraction here: 99.9 is stored as 99. The field order is
        // that of GetPlayerValues.
        cfile_WriteInt16(f, static_cast<int16_t>(p.energy));
        cfile_WriteInt16(f, static_cast<int16_t>(ship ? ship->shields : 0));
        for (int16_t a : p.ammo)
            cfile_WriteInt16(f, a);
        cfile_WriteInt32(f, p.weapon[0].slot);
        cfile_WriteInt32(f, p.weapon[1].slot);
        cfile_WriteInt32(f, static_cast<int32_t>(p.weapon_flags));
        cfile_WriteFloat32(f, p.afterburner_charge);
        cfile_WriteFloat32(f, RenderZoom);
    });
}

void demo_PutHudText(const char *text, uint32_t color, int kind) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_HUD_TEXT);
        cfile_WriteInt32(f, static_cast<int32_t>(color));
        cfile_WriteInt8(f, kind == 1 ? 1 : 0);
        cfile_WriteLine(f, text);
    });
}

void demo_Put3dSound(int sound, int objectNumber, int, float volume) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_SOUND_3D);
        PutU16(f, objectNumber);
        PutU16(f, sound);
        cfile_WriteFloat32(f, volume);
    });
}

void demo_PutSound2d(int sound, float volume) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_SOUND_2D);
        PutU16(f, sound);
        cfile_WriteFloat32(f, volume);
    });
}

void demo_PutNewObject(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient,
                       int parentHandle, int slot) {
    if (!CarriesDemoCreation(type)) return;
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_NEW_OBJECT);
        cfile_WriteInt8(f, type);
        cfile_WriteInt8(f, orient ? 1 : 0);
        PutU16(f, id);
        cfile_WriteInt32(f, room);
        cfile_WriteVector(f, *pos);
        cfile_WriteInt32(f, parentHandle);
        if (orient) cfile_WriteMatrix(f, *orient);
        PutU16(f, slot);
    });
}

void demo_FlagSubmodelAngles(int slot) {
    if (slot >= 0 && slot < MAX_OBJECTS) TurretMarks[slot] = 1;
}

void demo_PutObjAnimation(int slot) {
    uint8_t anim[ANIM_STATE_BYTES];
    // An object without an animation state produces no event.
    if (!object_GetAnimState(slot, anim)) return;
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_OBJ_ANIM);
        cfile_WriteFloat32(f, GameClock);
        PutU16(f, slot);
        cfile_WriteBlock(anim, 6, f);      // time, frame x 256
        cfile_WriteInt8(f, anim[6]);       // the start frame's low byte
        cfile_WriteInt8(f, anim[8]);       // the end frame's low byte
        cfile_WriteBlock(anim + 12, 8, f); // duration, value
        cfile_WriteInt8(f, anim[22]);
        // The two bytes at offset 20 are written after the one at 22, and GetObjAnimation reads
        // them in that order.
        cfile_WriteBlock(anim + 20, 2, f);
    });
}

void demo_PutGunFire(int objectNumber, int weapon, int newObject, int gun) {
    // A shot that made no weapon object is not written.
    if (newObject < 0 || newObject >= MAX_OBJECTS) return;
    const Object &shot = Objects[newObject];
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_GUN_FIRE);
        cfile_WriteFloat32(f, GameClock);
        PutU16(f, objectNumber);
        // An id that does not depend on the weapon's index, turned back by multi_FindWeaponById in
        // playback. demo_RecordAs builds the ids when no multiplayer game is running.
        cfile_WriteInt32(f, MultiGetMatchChecksum(5, weapon));
        cfile_WriteVector(f, shot.pos);
        // Position and direction are taken from the finished shot, not from the gun. Only the
        // forward axis is kept.
        cfile_WriteVector(f, shot.orient.f);
        PutU16(f, newObject);
        PutU16(f, gun);
    });
}

void demo_PutFireFlags(int objectNumber, int flags) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_FIRE_FLAGS);
        PutU16(f, objectNumber);
        cfile_WriteInt8(f, flags);
    });
}

void demo_PutPlayerFloatSets(int player, int count, const float *a, const float *b, const float *c) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_ORBIT_PATTERN);
        PutU16(f, player);
        int n = count < 0 ? 0 : count > PLAYER_ORBIT_LIGHTS ? PLAYER_ORBIT_LIGHTS : count;
        cfile_WriteInt8(f, n);
        // This leaves the lambda only. With no lights the event ends after the count, and the
        // reader expects no period either.
        if (n == 0) return;
        cfile_WriteFloat32(f, player >= 0 && player < MAX_PLAYERS ? Players[player].orbit_period : 0);
        for (int i = 0; i < n; i++) {
            cfile_WriteFloat32(f, a[i]);
            cfile_WriteFloat32(f, b[i]);
            cfile_WriteFloat32(f, c[i]);
        }
    });
}

void demo_PutObjectDeath(Object *obj, int killerHandle, float amount, uint32_t flags, float delay, int seed) {
    Object *killer = object_FromHandle(killerHandle);
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_OBJ_DEATH);
        PutU16(f, object_Slot(obj));
        // Slots go into the file instead of handles, as the reader finds objects by slot. A killer
        // that no longer exists is stored as NO_SLOT.
        PutU16(f, killer ? object_Slot(killer) : NO_SLOT);
        cfile_WriteFloat32(f, amount);
        cfile_WriteInt32(f, static_cast<int32_t>(flags));
        cfile_WriteFloat32(f, delay);
        PutU16(f, seed);
    });
}

void demo_PutPlayerDeath(int player, int killerHandle) {
    const Object *ship = player_Ship(player);
    if (!ship) return;
    const Object *killer = object_FromHandle(killerHandle);
    // A building counts as a robot when it has an ai, as a turret would not be of the robot type.
    bool byRobot = killer && (killer->type == OBJ_ROBOT || (killer->type == OBJ_BUILDING && killer->ai));
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_PLAYER_KILLED);
        PutU16(f, object_Slot(ship));
        cfile_WriteInt8(f, byRobot ? 1 : 0);
        cfile_WriteInt32(f, -1);
    });
}

void demo_PutAttach(int parentHandle, int parentPoint, int childHandle, int childPoint, bool byRadius,
                    float ratio) {
    Object *parent = object_FromHandle(parentHandle), *child = object_FromHandle(childHandle);
    if (!parent || !child) return;
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, byRadius ? DEMO_ATTACH_RADIUS : DEMO_ATTACH_POINTS);
        PutU16(f, object_Slot(parent));
        cfile_WriteInt8(f, parentPoint);
        PutU16(f, object_Slot(child));
        if (byRadius) {
            cfile_WriteFloat32(f, ratio);
        } else {
            cfile_WriteInt8(f, childPoint);
            // For an attachment by points the ratio serves only as a yes-or-no flag for alignment:
            // 0 is stored as 0, anything else as 1.
            cfile_WriteInt8(f, ratio != 0 ? 1 : 0);
        }
    });
}

void demo_PutDetach(int childHandle) {
    Object *child = object_FromHandle(childHandle);
    if (!child) return;
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_DETACH);
        PutU16(f, object_Slot(child));
    });
}

namespace {
void PutBlock(int code, const uint8_t *bytes, int length) {
    // A negative length would wrap in the 16-bit field and make the reader skip bytes of later
    // events.
    if (length < 0) return;
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, code);
        PutU16(f, length);
        cfile_WriteBlock(bytes, length, f);
    });
}
} // namespace

void demo_PutSafePerform(const uint8_t *bytes, int length) {
    PutBlock(DEMO_SAFE_PERFORM, bytes, length);
}
void demo_PutSafePowerup(const uint8_t *bytes, int length) {
    PutBlock(DEMO_SAFE_POWERUP, bytes, length);
}
void demo_PutCinematic(const uint8_t *bytes, int length) {
    PutBlock(DEMO_CINEMATIC, bytes, length);
}

void demo_PutTimedHudText(const char *text, uint32_t color, int x, int y, float duration, int flags,
                          int sound) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_TIMED_HUD_TEXT);
        cfile_WriteInt32(f, static_cast<int32_t>(color));
        cfile_WriteInt32(f, x);
        cfile_WriteInt32(f, y);
        cfile_WriteFloat32(f, duration);
        cfile_WriteInt32(f, flags);
        cfile_WriteInt32(f, sound);
        // Limited so that the length with its zero is at most 32,767, the largest value of a
        // signed 16-bit field. The zero is written separately, so a text that was cut is still
        // terminated.
        int n = static_cast<int>(strnlen(text, 32766)) + 1;
        cfile_WriteInt16(f, static_cast<int16_t>(n));
        cfile_WriteBlock(text, n - 1, f);
        cfile_WriteInt8(f, 0);
    });
}

void demo_PutObjRemoved(int slot) {
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_OBJ_REMOVED);
        PutU16(f, slot);
    });
}

void demo_PutObserverMode(int player, int leaving, int mode, int observed) {
    const Object *ship = player >= 0 && player < MAX_PLAYERS ? player_Ship(player) : nullptr;
    // The type is the one the ship has at the moment of the call, and the reader takes it as the
    // new state. The call therefore belongs after the ship's change.
    int type = ship ? static_cast<int>(ship->type) : static_cast<int>(OBJ_NONE);
    Write([&](CFILE *f) {
        cfile_WriteInt8(f, DEMO_OBSERVER);
        cfile_WriteInt8(f, player);
        cfile_WriteInt8(f, type);
        if (type == OBJ_OBSERVER) {
            cfile_WriteInt32(f, mode);
            if (mode == 1) cfile_WriteInt32(f, observed);
        } else if (type == OBJ_PLAYER) {
            cfile_WriteInt8(f, leaving ? 1 : 0);
        }
    });
}

void demo_PutObjTimer(const Object *obj) {
    Write([obj](CFILE *f) {
        cfile_WriteInt8(f, DEMO_OBJ_TIMER);
        PutU16(f, object_Slot(obj));
        bool timed = (obj->flags & OF_USES_LIFETIME) != 0;
        cfile_WriteInt8(f, timed ? 1 : 0);
        if (timed) cfile_WriteFloat32(f, obj->life_left);
    });
}

void demo_Stop(bool deleteFile) {
    trace_Record("demo_Stop");
    Remap.reset();
    if (DemoFile) {
        // Closed before it is deleted. The file is removed only when one was open, so a second
        // call does no more than reset the state.
        cfile_CloseFile(DemoFile);
        DemoFile = nullptr;
        if (deleteFile && DemoFileName[0]) {
            char path[DDIO_MAX_PATH];
            if (ddio_SystemPath(path, sizeof path, DemoFileName)) ddio_RemoveFile(path);
        }
    }
    DemoState = DEMO_NONE;
    DemoFileName[0] = 0;
}

// Playback -----------------------------------------------------------------------------------------------

bool demo_PickFile() {
    trace_Record("demo_PickFile");
    // The dialog writes up to 260 characters and the end.
    char path[DDIO_MAX_PATH + 1] = "";
    if (ddio_JoinPath(path, BaseDirectory, "demo", nullptr) != 0) return false;
    if (!newui_FileDialog(false, path, loc_StringById(TXT_PICK_DEMO), "*.dem", 0)) return false;
    std::snprintf(DemoFileName, sizeof DemoFileName, "%s", path);
    return true;
}

bool demo_BeginPlay(const char *path) {
    trace_Record("demo_BeginPlay");
    DemoMakingMovie = args_Find("-makemovie") != 0;
    DemoFast = args_Find("-fastdemo") != 0;
    FirstFrame = true;
    multi_BuildMatchIds();
    // Until events say otherwise, a recorded slot stands for the same slot here, which fits the
    // objects restored by the header.
    for (int i = 0; i < MAX_OBJECTS; i++)
        DemoObjectMap[i] = static_cast<uint16_t>(i);
    if (DemoState == DEMO_RECORDING) demo_BeginRecord();
    // Ending a running level ends any demo with it: it must not end the one about to be read.
    if (LevelRunning) Game.cleanUpLevel();
    char name[sizeof DemoFileName];
    // Goes through a local buffer because snprintf may not copy between overlapping buffers, which
    // would happen if path were DemoFileName itself.
    std::snprintf(name, sizeof name, "%s", path ? path : "");
    DemoFile = name[0] ? cfile_OpenFile(name, "rb") : nullptr;
    if (!DemoFile) {
        newui_ShowMessage(loc_StringById(TXT_GAME_TITLE), loc_StringById(TXT_DEMO_CANNOT_OPEN), MSGBOX_OK);
        return false;
    }
    std::snprintf(DemoFileName, sizeof DemoFileName, "%s", name);
    DemoState = DEMO_PLAYBACK;
    // The state is already playback while the header loads. On failure demo_Stop closes the file
    // and resets the state before the message appears.
    if (!demo_GetHeader()) {
        demo_Stop(false);
        newui_ShowMessage(loc_StringById(TXT_GAME_TITLE), loc_StringById(TXT_DEMO_BAD_FILE), MSGBOX_OK);
        return false;
    }
    return true;
}

bool demo_GetHeader() {
    CFILE *f = DemoFile;
    if (!f) return false;
    try {
        char magic[10];
        ZString(f, magic, sizeof magic);
        if (std::strcmp(magic, "H3DEM") != 0 && std::strcmp(magic, "H3DM1") != 0) return false;
        int version = cfile_ReadInt16(f);
        char mission[DDIO_MAX_PATH];
        ZString(f, mission, sizeof mission);
        int level = cfile_ReadInt32(f);
        bool ok = true;
        float gameTime = Float(f, ok);
        int frames = cfile_ReadInt32(f);
        if (!ok) return false;

        MissionRestoring = true;
        int result = loadstate_RestartMissionLevel(mission, level);
        // The level number can only be checked after the restart, because the number of levels
        // belongs to the mission just loaded.
        if (result != 0 || level < 1 || level > Current_mission.num_levels) return false;
        FrameCount = frames;
        NextGameTime = gameTime;
        Remap.reset(new LoadRemap());
        // The name tables come first since they fill Remap, which the rooms and objects then need.
        // These loaders return nonzero on failure, whereas talvor_ReadSaveBlock below returns 1 on
        // success.
        if (loadstate_GetNameTables(f, Remap.get()) || loadstate_GetRooms(f, Remap.get()) ||
            loadstate_GetTriggers(f))
            return false;
        // The other players' ships of the fresh level are only ghosts; the recording moves them.
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &obj = Objects[i];
            if (obj.type == OBJ_PLAYER && obj.id != LocalPlayer) {
                obj.type = OBJ_GHOST;
                obj.movement_type = MT_NONE;
                obj.render_type = RT_NONE;
                object_ChangeControl(&obj, CT_NONE);
            }
        }
        if (loadstate_GetObjects(f, version, Remap.get())) return false;
        // Replicated actions name the recorded slots.
        for (int i = 0; i < MAX_OBJECTS; i++) {
            // Taken after the objects are restored, so RecordedType describes the recorded slots
            // and not those of the freshly started level.
            ServerObjectMap[i] = static_cast<uint16_t>(i);
            RecordedType[i] = Objects[i].type;
            Objects[i].flags |= OF_SERVER_OBJECT;
        }
        if (loadstate_GetPlayer(f) || loadstate_GetEffects(f) || loadstate_GetSpewers(f)) return false;
        if (talvor_ReadSaveBlock(f) != 1) return false;
        int local = cfile_ReadInt16(f);
        if (local < 0 || local >= MAX_PLAYERS) return false;
        // From here the recorded player is the local one. It is set after the ghost loop above,
        // which still compares with the player number of the fresh level.
        LocalPlayer = local;
        if (Object *ship = player_Ship(local)) PlayerObject = ViewerObject = ship;
        Game.pageInLevel();
        GameSound.ResumeAll();
        // The minimum starts far above a normal frame time, so the first measured frame can
        // replace it.
        DemoFrameTimeMin = 500.0f;
        DemoFrameTimeMax = DemoFrameTimeSum = 0;
        DemoFrameTimeCount = 0;
        for (PlayerRecord &p : Players)
            p.thrust_scale = p.damage_scale = p.damage_scale_b = p.zoom_scale = p.fire_delay_scale =
                p.weapon_scale = 1.0f;
        return true;
    } catch (cfile_error *) {
        return false;
    }
}

void demo_PlayOneFrame() {
    trace_Record("demo_PlayOneFrame");
    if (DemoState != DEMO_PLAYBACK || !DemoFile) return;
    if (FirstFrame) {
        // The first frame takes the header's time as its clock and does not wait. The zero frame
        // time becomes its FrameDuration when the first mark is read.
        GameClock = NextGameTime;
        NextFrameTime = 0;
        FirstFrame = false;
    } else {
        DemoFrameTimeCorrection = 0;
        if (DemoMakingMovie) Game.saveScreenshot();
        // Fast playback and time tests run as quickly as frames can be made, so no waiting is done
        // and the correction stays zero.
        if (!TimeTestActive && !DemoFast) {
            // Sleeping, not spinning, until the recorded time comes; never more than a second.
            double start = timer_Seconds();
            float waited = 0;
            // Each turn sleeps at least a millisecond, so a clock that stands still cannot hold playback
            // longer than the limit either.
            for (int turn = 0; turn < 1000 && GameClock + waited < NextGameTime && waited < MOST_WAIT;
                 turn++) {
                // With GameClock at 10.00 and the next mark at 10.05, about 50 milliseconds are
                // left. One sleep lasts 1 to 100 milliseconds, after which the time is measured
                // again, as a sleep may run longer than asked.
                double left = static_cast<double>(NextGameTime) - GameClock - waited;
                if (left > MOST_WAIT - waited) left = MOST_WAIT - waited;
                double ms = left * 1000.0;
                game_SleepMs(ms < 1 ? 1 : ms > 100 ? 100 : static_cast<int>(ms));
                double now = timer_Seconds();
                // If the clock went backwards, the wait counts as used up, which ends the loop.
                waited = now >= start ? static_cast<float>(now - start) : MOST_WAIT;
            }
            if (waited > MOST_WAIT) waited = MOST_WAIT;
            // The time spent waiting is published so that other code can tell it apart from the
            // time spent making the frame.
            DemoFrameTimeCorrection = waited;
        }
    }
    try {
        for (;;) {
            int code = U8(DemoFile);
            if (!ReadEvent(DemoFile, code)) {
                EndPlayback();
                return;
            }
            // The mark closes the frame: events before it belong to this call, the rest stay in
            // the file for the next one.
            if (code == DEMO_FRAME) return;
        }
    } catch (cfile_error *) {
        EndPlayback();
    }
}

void demo_EndDialog() {
    trace_Record("demo_EndDialog");
    // Without a UI the replay cannot be asked for: the demo is done.
    int result = UIID_OK;
    if (newui_CanAsk()) {
        newuiFramedWindow window;
        window.Build(loc_StringById(TXT_DEMO_ENDED), 0, 0, 320, 192, 0);
        newuiSheet *sheet = window.PageSheet();
        // The rates are reciprocals of the frame times, so the longest frame gives the lowest
        // rate: 0.05 seconds is 20 frames per second. The tests for zero cover a demo in which no
        // frame was measured.
        if (DemoFast) {
            sheet->PutLabel(nullptr, 0, 9);
            char line[128];
            sheet->PutLabel(loc_Format(line, sizeof line, TXT_LOWEST_RATE,
                                       DemoFrameTimeMax > 0 ? 1.0 / DemoFrameTimeMax : 0.0));
            sheet->PutLabel(loc_Format(line, sizeof line, TXT_HIGHEST_RATE,
                                       DemoFrameTimeMin > 0 ? 1.0 / DemoFrameTimeMin : 0.0));
            sheet->PutLabel(
                loc_Format(line, sizeof line, TXT_AVERAGE_RATE,
                           DemoFrameTimeSum > 0 ? DemoFrameTimeCount / double(DemoFrameTimeSum) : 0.0));
        }
        sheet->PutLabel(nullptr, 0, DemoFast ? 69 : 9);
        sheet->PutButton(loc_StringById(TXT_REPLAY), 200);
        sheet->PutLabel(nullptr, 0, 92);
        sheet->PutButton(loc_StringById(TXT_DONE), UIID_OK);
        window.Display();
        // Other results keep the window open; it closes on replay (200), on done, or when RunModal
        // returns -2.
        do {
            result = window.RunModal();
        } while (result != 200 && result != UIID_OK && result != -2);
        window.Withdraw();
        window.Dispose();
    }
    if (result == 200) {
        GameRequest = GAMEREQ_LEAVE;
        // demo_Stop emptied the name, so it is put back for the next start. DemoReplay also makes
        // EndPlayback skip this dialog when the replay ends.
        std::snprintf(DemoFileName, sizeof DemoFileName, "%s", SavedName);
        DemoReplay = true;
        return;
    }
    // The recording may have ended while the player was dying or dead, and that state should not
    // last into the menu.
    if (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD)) player_Revive(LocalPlayer);
    Game.setAppMode(APPMODE_MAIN_MENU);
}
