/*
 * Brings a joining client's level up to date with the server's, as bundles of small entries. The
 * writers put one entry in the caller's buffer and return its length, 0 when there is nothing to
 * send; multi_SendWorldStates collects them through multi_AppendWorldState, which sends a full
 * message and begins another. On the client multi_DoWorldState passes the body on, and ApplyEntry
 * reads entry after entry until WS_END. An entry carries its kind but no length, so writer and
 * reader must agree on every field's width and order. Object numbers are the server's, and Twin
 * turns them into local objects.
 */
#include "net/worldstate.h"

#include <cmath>
#include <cstring>

#include "core/gamestate.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "mission/levelgoal.h"
#include "mission/objscript.h"
#include "net/dedicated.h"
#include "net/multi.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_lighting.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/spewer.h"
#include "objects/weather.h"
#include "robots/ai.h"
#include "robots/inventory.h"
#include "robots/weapon.h"
#include "view/hudmessage.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/roomflags.h"

namespace {

constexpr uint32_t MOTD_COLOR = 0xFFFFFF;
constexpr int MOTD_SOUND = 41;
constexpr float MOTD_TIME = 10.0f;
// The most attach points one entry describes, so that it fits a message.
constexpr int MAX_ENTRY_ATTACH_POINTS = 32;
// Object change bits that a joining client is sent.
constexpr uint8_t CHANGED_RENDER = 0x1, CHANGED_LIGHT_DISTANCE = 0x2, CHANGED_LIGHT_COLOR = 0x4,
                  CHANGED_PHYSICS = 0x8;

// highest_room is itself a valid room, hence the <=. The used test comes last, as it may look at
// the array only once the number is known to be in range.
bool RoomOk(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}

// The local twin of a server object index; null without one.
Object *Twin(int server) {
    // A number outside the map, one mapped past the object array and one whose local slot is empty
    // all give null. Callers then skip the entry but must still have read its fields.
    if (server < 0 || server >= MULTI_OBJECT_MAP) return nullptr;
    int local = ServerObjectMap[server];
    if (local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return nullptr;
    return &Objects[local];
}

// The count comes from the model, and rend.pm is meant only for RT_POLYOBJ, so an object drawn any
// other way has no attach points here.
int AttachPointCount(const Object *obj) {
    if (!obj->attach_children || obj->render_type != RT_POLYOBJ) return 0;
    int model = obj->rend.pm.model_num;
    if (model < 0 || model >= MAX_POLY_MODELS) return 0;
    return PolyModels[model].attach_point_count;
}

// The limit of 300 is the size of the entry buffer in multi_SendWorldStates. A caller with less
// room must know its entry to be short, as multi_RecreateGuideBot does with its 4 bytes.
MultiWriter Out(uint8_t *out, uint8_t kind) {
    MultiWriter w = multi_Writer(out, 300, 0);
    w.Byte(kind);
    return w;
}
// An entry that ran over the limit counts as 0 bytes and is left out whole; a cut one would put
// the reader out of step with everything after it.
int Done(const MultiWriter &w) {
    return w.failed ? 0 : w.count;
}

} // namespace

// Entries -------------------------------------------------------------------------------------------

int multi_WorldStateRoom(uint8_t kind, int room, uint8_t *out) {
    // The kind and room number are already in out when an unlisted kind returns 0, so the returned
    // length alone tells whether the buffer holds an entry.
    if (!RoomOk(room)) return 0;
    const Room &r = Rooms[room];
    MultiWriter w = Out(out, kind);
    w.Short(static_cast<uint16_t>(room));
    switch (kind) {
    case WS_ROOM_WIND:
        w.Float(r.wind.x);
        w.Float(r.wind.y);
        w.Float(r.wind.z);
        break;
    case WS_ROOM_FOG:
        w.Float(r.fog_depth);
        // Each colour is held to 0 to 1 and rounded to a byte: 0.5 becomes 128, which the client
        // reads back as about 0.502.
        for (float c : {r.fog_r, r.fog_g, r.fog_b})
            w.Byte(static_cast<uint8_t>(std::lround((c < 0 ? 0 : c > 1 ? 1 : c) * 255.0f)));
        // The switch travels as a byte of its own, so the client can set or clear this one flag
        // and leave the room's others alone.
        w.Byte((r.flags & ROOMF_FOG) ? 1 : 0);
        break;
    case WS_ROOM_SETTINGS:
        w.Byte(r.pulse_time);
        w.Byte(r.pulse_offset);
        w.Byte((r.flags & ROOMF_FLICKER) ? 1 : 0);
        w.Byte((r.flags & ROOMF_STROBE) ? 1 : 0);
        break;
    case WS_ROOM_DAMAGE:
        w.Float(r.damage);
        w.Byte(r.damage_type);
        break;
    case WS_ROOM_REFUEL:
        w.Byte((r.flags & ROOMF_REFUEL) ? 1 : 0);
        break;
    case WS_ROOM_FLAGS:
        w.Int(r.flags);
        break;
    default:
        return 0;
    }
    return Done(w);
}

// The texture goes by name and the client looks the name up, so the two machines need not number
// their textures alike.
int multi_WorldStateFace(int room, int face, uint8_t *out) {
    if (!RoomOk(room) || face < 0 || face >= Rooms[room].face_count) return 0;
    int texture = Rooms[room].faces[face].texture;
    if (texture < 0 || texture >= MAX_TEXTURES) return 0;
    MultiWriter w = Out(out, WS_FACE_TEXTURE);
    w.Short(static_cast<uint16_t>(room));
    w.Short(static_cast<uint16_t>(face));
    w.Text(GameTextures[texture].name);
    return Done(w);
}

int multi_WorldStatePortal(uint8_t kind, int room, int portal, uint8_t *out) {
    if (!RoomOk(room) || portal < 0 || portal >= Rooms[room].portal_count) return 0;
    MultiWriter w = Out(out, kind);
    w.Short(static_cast<uint16_t>(room));
    w.Short(static_cast<uint16_t>(portal));
    w.Byte(static_cast<uint8_t>(Rooms[room].portals[portal].flags));
    return Done(w);
}

int multi_WorldStateWeather(uint8_t *out) {
    MultiWriter w = Out(out, WS_WEATHER);
    w.Byte(static_cast<uint8_t>(Weather.weather_flags));
    w.Float(Weather.rain_density);
    w.Float(Weather.snow_density);
    w.Float(Weather.lightning_interval);
    // Cut to 16 bits here and read back as signed, so only values from -32768 to 32767 arrive
    // unchanged.
    w.Short(static_cast<uint16_t>(Weather.lightning_chance));
    return Done(w);
}

int multi_WorldStatePlacement(uint8_t *out) {
    MultiWriter w = Out(out, WS_DEFAULT_PLACEMENT);
    w.Byte(static_cast<uint8_t>(DefaultPlacement));
    return Done(w);
}

int multi_WorldStateTyping(uint8_t *out) {
    MultiWriter w = Out(out, WS_TYPING);
    w.Int(PlayerTypingMask);
    return Done(w);
}

// Room and face are written as given; the receiver tests both before it breaks anything.
int multi_WorldStateGlass(int room, int face, uint8_t *out) {
    MultiWriter w = Out(out, WS_BREAK_GLASS);
    w.Short(static_cast<uint16_t>(room));
    w.Short(static_cast<uint16_t>(face));
    return Done(w);
}

int multi_WorldStateDoor(int object, uint8_t *out) {
    if (object < 0 || object >= MAX_OBJECTS || Objects[object].type != OBJ_DOOR) return 0;
    const Doorway *d = doorway_OfObject(Objects[object].handle);
    if (!d) return 0;
    MultiWriter w = Out(out, WS_DOOR);
    w.Short(static_cast<uint16_t>(object));
    w.Byte(d->state);
    w.Byte((d->flags & DF_LOCKED) ? 1 : 0);
    w.Float(d->position);
    return Done(w);
}

// The change to send is chosen by kind. The two light kinds give 0 for an object without light
// information, and WS_NOT_DRAWN needs no field beyond the object number, since the kind says it
// all.
int multi_WorldStateObject(uint8_t kind, int object, uint8_t *out) {
    if (object < 0 || object >= MAX_OBJECTS || Objects[object].type == OBJ_NONE) return 0;
    Object *obj = &Objects[object];
    MultiWriter w = Out(out, kind);
    w.Short(static_cast<uint16_t>(object));
    switch (kind) {
    case WS_LIGHT_DISTANCE: {
        const LightInfo *light = object_GetLightInfo(obj);
        if (!light) return 0;
        w.Float(light->light_distance);
        break;
    }
    case WS_LIGHT_COLOR: {
        const LightInfo *light = object_GetLightInfo(obj);
        if (!light) return 0;
        w.Float(light->red_light1);
        w.Float(light->green_light1);
        w.Float(light->blue_light1);
        break;
    }
    case WS_NOT_DRAWN:
        break;
    case WS_PHYSICS_FLAGS:
        w.Int(obj->phys.flags);
        break;
    default:
        return 0;
    }
    return Done(w);
}

// Writes the parent, the number of points, and then one record for each point in order. The
// position in the list is the parent's point number, which is why an empty point must be written
// as 0xFFFF and not left out. If every point is empty, nothing is sent.
int multi_WorldStateAttachments(int object, uint8_t *out) {
    if (object < 0 || object >= MAX_OBJECTS || Objects[object].type == OBJ_NONE) return 0;
    const Object *parent = &Objects[object];
    int points = AttachPointCount(parent);
    // Keeps the entry inside the writer's 300 bytes. A record takes at most 8 bytes (child 2,
    // point 1, way 1, ratio 4), so 32 points make 4 + 32 * 8 = 260.
    if (points > MAX_ENTRY_ATTACH_POINTS) points = MAX_ENTRY_ATTACH_POINTS;
    bool any = false;
    MultiWriter w = Out(out, WS_ATTACHMENTS);
    w.Short(static_cast<uint16_t>(object));
    w.Byte(static_cast<uint8_t>(points));
    for (int i = 0; i < points; i++) {
        const Object *child = object_FromHandle(parent->attach_children[i]);
        if (!child) {
            w.Short(0xFFFF);
            continue;
        }
        any = true;
        w.Short(static_cast<uint16_t>(object_Slot(child)));
        // The second byte tells the reader how the child hangs on its parent: 0 for by radius,
        // with a ratio after it, or 1 for point to point, with nothing more.
        bool radius = child->attach_type == AT_RADIUS;
        w.Byte(radius ? 0 : static_cast<uint8_t>(child->attach_point));
        w.Byte(radius ? 0 : 1);
        // The distance goes as a multiple of the child's size: 6 units for a child of size 4 is
        // sent as 1.5. A size of 0 would divide by zero and sends 0.
        if (radius) w.Float(child->size > 0 ? child->attach_dist / child->size : 0.0f);
    }
    return any ? Done(w) : 0;
}

// The number sent is the server's; the client stores its own number for it in SpewerTranslation.
int multi_WorldStateSpewer(int spewer, uint8_t *out) {
    if (spewer < 0 || spewer >= MAX_SPEWERS || !Spewers[spewer].in_use) return 0;
    const Spewer &s = Spewers[spewer];
    MultiWriter w = Out(out, WS_SPEWER);
    w.Short(static_cast<uint16_t>(spewer));
    w.Byte(s.on_object ? 1 : 0);
    // The byte just written decides which fields come next: object and gun point, or position,
    // direction and room. When the object no longer exists, returning 0 discards what was written
    // so far.
    if (s.on_object) {
        const Object *obj = object_FromHandle(s.object_handle);
        if (!obj) return 0;
        w.Short(static_cast<uint16_t>(object_Slot(obj)));
        w.Byte(static_cast<uint8_t>(s.gun_point));
    } else {
        for (float v :
             {s.position.x, s.position.y, s.position.z, s.direction.x, s.direction.y, s.direction.z})
            w.Float(v);
        w.Int(static_cast<uint32_t>(s.room));
    }
    w.Byte(static_cast<uint8_t>(s.random_flags));
    w.Byte(s.as_weapon ? 1 : 0);
    w.Byte(static_cast<uint8_t>(s.effect_id));
    w.Byte(static_cast<uint8_t>(s.phys_flags));
    // These seven must stay in the order of the values array in ApplyEntry. Being all floats, two
    // that changed places would still be read without an error.
    for (float v : {s.drag, s.mass, s.interval, s.total_time, s.lifetime, s.size, s.speed})
        w.Float(v);
    return Done(w);
}

// Both guide bot kinds have this layout, 4 bytes in all. WS_GUIDEBOT_ITEM also makes the client
// add the inventory item, WS_GUIDEBOT does not. Slot and object are taken from the caller
// untested.
int multi_WorldStateGuideBot(uint8_t kind, int slot, int object, uint8_t *out) {
    MultiWriter w = Out(out, kind);
    w.Byte(static_cast<uint8_t>(slot));
    w.Short(static_cast<uint16_t>(object));
    return Done(w);
}

int multi_WorldStateGoal(int goal, uint8_t *out) {
    uint8_t message[300];
    int length = LevelGoals.WorldStateMessage(goal, message, sizeof message);
    // The goal's own message: the header, its entry, the end kind.
    int entry = length - MULTI_HEADER_SIZE - 1;
    // When no message was built, length is 0 and entry falls below zero, so this one test covers
    // that case too.
    if (entry <= 0) return 0;
    // Header and end kind stay behind: the entry is to stand among others in a bundle that has its
    // own.
    std::memcpy(out, message + MULTI_HEADER_SIZE, static_cast<size_t>(entry));
    return entry;
}

// A longer text is cut to WS_MOTD_LENGTH characters before it is written, so that its length does
// not make the writer fail. An empty text sends nothing.
int multi_WorldStateMotd(const char *text, uint8_t *out) {
    if (!text || !text[0]) return 0;
    char cut[WS_MOTD_LENGTH + 1];
    std::snprintf(cut, sizeof cut, "%s", text);
    MultiWriter w = Out(out, WS_MOTD);
    w.Text(cut);
    return Done(w);
}

// Messages ------------------------------------------------------------------------------------------

void multi_BeginWorldState(WorldStateMessage *m, int slot) {
    // The slot is kept in the message so that multi_FlushWorldState can begin the next one for the
    // same client. The count must be 0 before multi_StartMessage, which writes the header from
    // there.
    m->slot = slot;
    m->count = 0;
    m->entries = 0;
    m->lengthAt = multi_StartMessage(MP_WORLD_STATE, m->buffer, m->count);
}

// Closes the bundle, sends it and begins a new one, so m can be used again straight after. An
// empty bundle is sent only when always is set.
void multi_FlushWorldState(WorldStateMessage *m, bool always) {
    if (m->entries == 0 && !always) return;
    m->buffer[m->count++] = WS_END;
    multi_EndMessage(m->count, m->buffer, m->lengthAt);
    multi_SendReliableToPlayer(m->slot, m->buffer, m->count);
    multi_BeginWorldState(m, m->slot);
}

// The extra byte in both tests is room for WS_END. An entry too long even for an empty message is
// dropped, since flushing could not make it fit.
void multi_AppendWorldState(WorldStateMessage *m, const uint8_t *entry, int entryLength) {
    if (entryLength <= 0 || MULTI_HEADER_SIZE + entryLength + 1 > WS_MESSAGE_LIMIT) return;
    // The bundle has at least one entry whenever this holds, because an entry that passed the
    // first test fits an empty message. The flush therefore does send and make room.
    if (m->count + entryLength + 1 > WS_MESSAGE_LIMIT) multi_FlushWorldState(m);
    std::memcpy(m->buffer + m->count, entry, static_cast<size_t>(entryLength));
    m->count += entryLength;
    m->entries++;
}

void multi_SendWorldStates(int slot) {
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    WorldStateMessage m;
    multi_BeginWorldState(&m, slot);
    uint8_t entry[300];
    // All builders share the one entry buffer. That works because an entry is copied into the
    // bundle before the next call overwrites it; a length of 0 adds nothing.
    auto add = [&](int length) {
        if (length > 0) multi_AppendWorldState(&m, entry, length);
    };
    if (DedicatedServer) add(multi_WorldStateMotd(DedicatedMotd, entry));
    add(multi_WorldStateWeather(entry));
    for (int i = 0; i < BrokenGlassCount && i < MAX_BROKEN_GLASS; i++)
        add(multi_WorldStateGlass(BrokenGlassList[i].room, BrokenGlassList[i].face, entry));
    add(multi_WorldStatePlacement(entry));
    add(multi_WorldStateTyping(entry));
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        const Room &room = Rooms[r];
        if (!room.used) continue;
        // Only what is marked as changed is sent; for the rest the client relies on the level it
        // loaded itself.
        if (room.change_flags & ROOMCHG_WIND) add(multi_WorldStateRoom(WS_ROOM_WIND, r, entry));
        if (room.change_flags & ROOMCHG_FOG) add(multi_WorldStateRoom(WS_ROOM_FOG, r, entry));
        if (room.change_flags & ROOMCHG_LIGHT) add(multi_WorldStateRoom(WS_ROOM_SETTINGS, r, entry));
        // The room's flag only says that the faces are worth searching; each face's own flag tells
        // which were changed. Portals below work the same way.
        if (room.change_flags & ROOMCHG_TEXTURE)
            for (int f = 0; f < room.face_count; f++)
                if (room.faces[f].flags & FACEF_TEXTURE_CHANGED) add(multi_WorldStateFace(r, f, entry));
        if (room.change_flags & ROOMCHG_DAMAGE) add(multi_WorldStateRoom(WS_ROOM_DAMAGE, r, entry));
        if (room.change_flags & ROOMCHG_PORTAL)
            for (int p = 0; p < room.portal_count; p++)
                if (room.portals[p].flags & PORTALF_CHANGED)
                    add(multi_WorldStatePortal(WS_PORTAL_FLAGS, r, p, entry));
    }
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        if (obj.type == OBJ_NONE || (obj.flags & OF_DEAD)) continue;
        // Doors are sent whether or not they changed, as no change bit is asked. The lines below
        // send just what the bits name.
        if (obj.type == OBJ_DOOR) add(multi_WorldStateDoor(i, entry));
        if (obj.change_flags & CHANGED_LIGHT_DISTANCE)
            add(multi_WorldStateObject(WS_LIGHT_DISTANCE, i, entry));
        if (obj.change_flags & CHANGED_LIGHT_COLOR) add(multi_WorldStateObject(WS_LIGHT_COLOR, i, entry));
        if (obj.change_flags & CHANGED_RENDER) add(multi_WorldStateObject(WS_NOT_DRAWN, i, entry));
        if (obj.change_flags & CHANGED_PHYSICS) add(multi_WorldStateObject(WS_PHYSICS_FLAGS, i, entry));
        // Having a list of children is enough to try; multi_WorldStateAttachments gives 0 when no
        // point is taken.
        if (obj.attach_children) add(multi_WorldStateAttachments(i, entry));
    }
    for (int s = 0; s < MAX_SPEWERS; s++)
        add(multi_WorldStateSpewer(s, entry));
    // Sent as WS_GUIDEBOT_ITEM and not WS_GUIDEBOT, because a joining client may lack the
    // inventory item as well as the handle.
    if (Netgame->flags & NF_ALLOW_GUIDEBOT)
        for (int p = 0; p < MAX_PLAYERS && p < MAX_NET_PLAYERS; p++)
            if (const Object *bot = object_FromHandle(GuideBotHandles[p]))
                add(multi_WorldStateGuideBot(WS_GUIDEBOT_ITEM, p, object_Slot(bot), entry));
    // Sends what is still in the bundle; without this the entries since the last flush would be
    // lost.
    multi_FlushWorldState(&m, true);
}

// The receiver --------------------------------------------------------------------------------------

namespace {

void SetRoomFlag(Room &room, uint32_t flag, bool on) {
    room.flags = on ? room.flags | flag : room.flags & ~flag;
}

// A bot that has no local object leaves the slot's old handle in place.
void SetGuideBot(int slot, Object *bot, bool addItem) {
    if (slot < 0 || slot >= MAX_PLAYERS || !bot) return;
    GuideBotHandles[slot] = bot->handle;
    if (!addItem) return;
    Inventory *inventory = Players[slot].inventory;
    // The item is added once only, and not for a bot whose type reads OBJ_ROBOT, which is active
    // in the level. One that multi_RecreateGuideBot has made is dormant and so has another type.
    if (inventory && !inventory->HasEntry(OBJ_ROBOT, 0) && bot->type != OBJ_ROBOT)
        inventory->AddEntry(OBJ_ROBOT, 0);
}

// Reads and applies one entry of the kind just read; false when the bundle ends (a field past its end).
bool ApplyEntry(int kind, MultiReader &r) {
    // The cases read their fields first and judge them afterwards. Since an entry has no length,
    // leaving early would make the next read start in the middle of it. A bad room, object or
    // number is therefore passed over with true, and false is kept for a bundle that ran out of
    // bytes.
    switch (kind) {
    case WS_ROOM_WIND: {
        // Read as signed, so 0xFFFF becomes -1 and fails RoomOk as any negative number does.
        int room = static_cast<int16_t>(r.Short());
        // The braces matter: in a braced list the reads run from left to right, x then y then z,
        // while the order of a function call's arguments is not fixed.
        Vector3 wind{r.Float(), r.Float(), r.Float()};
        if (r.failed) return false;
        // A NaN or an infinity would spread through whatever is computed from the wind, so such an
        // entry changes nothing.
        if (RoomOk(room) && std::isfinite(wind.x) && std::isfinite(wind.y) && std::isfinite(wind.z))
            Rooms[room].wind = wind;
        return true;
    }
    case WS_ROOM_FOG: {
        int room = static_cast<int16_t>(r.Short());
        float depth = r.Float();
        uint8_t red = r.Byte(), green = r.Byte(), blue = r.Byte(), on = r.Byte();
        if (r.failed) return false;
        if (!RoomOk(room) || !std::isfinite(depth)) return true;
        Room &room_ = Rooms[room];
        room_.fog_depth = depth;
        room_.fog_r = red / 255.0f;
        room_.fog_g = green / 255.0f;
        room_.fog_b = blue / 255.0f;
        SetRoomFlag(room_, ROOMF_FOG, on != 0);
        return true;
    }
    case WS_ROOM_SETTINGS: {
        int room = static_cast<int16_t>(r.Short());
        uint8_t a = r.Byte(), b = r.Byte(), flicker = r.Byte(), strobe = r.Byte();
        if (r.failed) return false;
        if (!RoomOk(room)) return true;
        Rooms[room].pulse_time = a;
        Rooms[room].pulse_offset = b;
        SetRoomFlag(Rooms[room], ROOMF_FLICKER, flicker != 0);
        SetRoomFlag(Rooms[room], ROOMF_STROBE, strobe != 0);
        return true;
    }
    case WS_FACE_TEXTURE: {
        int room = static_cast<int16_t>(r.Short());
        int face = static_cast<int16_t>(r.Short());
        char name[256];
        if (!r.Text(name, sizeof name)) return false;
        int texture = gametexture_LookupByName(name);
        // A texture name this machine does not have leaves the face as it is.
        if (RoomOk(room) && texture >= 0) room_SetFaceTexture(room, face, texture);
        return true;
    }
    case WS_PORTAL_FLAGS:
    // Both kinds have the same fields and do the same here.
    case WS_PORTAL_FLAGS_ALT: {
        int room = static_cast<int16_t>(r.Short());
        int portal = static_cast<int16_t>(r.Short());
        uint8_t value = r.Byte();
        if (r.failed) return false;
        if (RoomOk(room) && portal >= 0 && portal < Rooms[room].portal_count)
            Rooms[room].portals[portal].flags = value;
        return true;
    }
    case WS_WEATHER: {
        uint8_t flags = r.Byte();
        float rain = r.Float(), snow = r.Float(), strength = r.Float();
        int chance = static_cast<int16_t>(r.Short());
        if (r.failed) return false;
        // One bad number discards the whole entry, so the weather is never half old and half new.
        if (!std::isfinite(rain) || !std::isfinite(snow) || !std::isfinite(strength)) return true;
        Weather.weather_flags = flags;
        Weather.rain_density = rain;
        Weather.snow_density = snow;
        Weather.lightning_interval = strength;
        Weather.lightning_chance = chance;
        return true;
    }
    case WS_DEFAULT_PLACEMENT: {
        uint8_t start = r.Byte();
        if (r.failed) return false;
        player_SetDefaultPlacement(start);
        return true;
    }
    case WS_DOOR: {
        int server = static_cast<int16_t>(r.Short());
        uint8_t state = r.Byte(), locked = r.Byte();
        float position = r.Float();
        if (r.failed) return false;
        Object *door = Twin(server);
        if (!door || door->type != OBJ_DOOR || !std::isfinite(position)) return true;
        Doorway *d = doorway_OfObject(door->handle);
        if (!d) return true;
        if (locked)
            d->flags |= DF_LOCKED;
        else
            d->flags &= ~DF_LOCKED;
        // The opening is started before the position is set, so the door ends up where the server
        // has it. The last test looks at the local door's state, not the one received.
        if (state == DOORWAY_OPENING || state == DOORWAY_WAITING || d->state == DOORWAY_OPENING_AUTO)
            doorway_StartOpening(door->handle);
        // Held to the range 0 to 1: a received 1.2 moves the door to 1.
        doorway_MoveTo(door->handle, position < 0 ? 0 : position > 1 ? 1 : position);
        return true;
    }
    case WS_LIGHT_DISTANCE: {
        int server = static_cast<int16_t>(r.Short());
        float distance = r.Float();
        if (r.failed) return false;
        Object *obj = Twin(server);
        if (!obj || !std::isfinite(distance)) return true;
        // Comes before object_GetLightInfo, so that the pointer written through is the one that
        // holds after the copy.
        object_CopyCustomLight(obj);
        if (LightInfo *light = object_GetLightInfo(obj)) light->light_distance = distance;
        return true;
    }
    case WS_SPEWER: {
        // Read as unsigned, unlike the room numbers, so the test against MAX_SPEWER_TRANSLATIONS
        // below needs no lower bound.
        int server = r.Short();
        bool attached = r.Byte() != 0;
        Spewer s{};
        Object *on = nullptr;
        if (attached) {
            // May be null, but the remaining fields must be read all the same; the spewer is given
            // up only after the last of them.
            on = Twin(r.Short());
            s.on_object = 1;
            s.gun_point = r.Byte();
        } else {
            s.position.x = r.Float();
            s.position.y = r.Float();
            s.position.z = r.Float();
            s.direction.x = r.Float();
            s.direction.y = r.Float();
            s.direction.z = r.Float();
            s.room = static_cast<int32_t>(r.Int());
        }
        s.random_flags = r.Byte();
        s.as_weapon = r.Byte() ? 1 : 0;
        s.effect_id = r.Byte();
        s.phys_flags = r.Byte();
        float *values[7] = {&s.drag, &s.mass, &s.interval, &s.total_time, &s.lifetime, &s.size, &s.speed};
        for (float *v : values)
            *v = r.Float();
        if (r.failed) return false;
        if (attached && !on) return true;
        if (attached) s.object_handle = on->handle;
        int handle = spewer_Add(&s);
        // Only the low 8 bits of the handle are stored: 0x0305 is kept as 5. A negative handle
        // leaves the table as it was.
        if (handle >= 0 && server < MAX_SPEWER_TRANSLATIONS)
            SpewerTranslation[server] = static_cast<uint16_t>(handle & 0xFF);
        return true;
    }
    case WS_TYPING: {
        uint32_t mask = r.Int();
        if (r.failed) return false;
        PlayerTypingMask = mask;
        return true;
    }
    case WS_ROOM_DAMAGE: {
        int room = static_cast<int16_t>(r.Short());
        float value = r.Float();
        uint8_t type = r.Byte();
        if (r.failed) return false;
        if (RoomOk(room) && std::isfinite(value)) {
            Rooms[room].damage = value;
            Rooms[room].damage_type = type;
        }
        return true;
    }
    case WS_ROOM_REFUEL: {
        int room = static_cast<int16_t>(r.Short());
        uint8_t on = r.Byte();
        if (r.failed) return false;
        if (RoomOk(room)) SetRoomFlag(Rooms[room], ROOMF_REFUEL, on != 0);
        return true;
    }
    case WS_LIGHT_COLOR: {
        int server = static_cast<int16_t>(r.Short());
        float red = r.Float(), green = r.Float(), blue = r.Float();
        if (r.failed) return false;
        Object *obj = Twin(server);
        if (!obj || !std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue)) return true;
        object_CopyCustomLight(obj);
        if (LightInfo *light = object_GetLightInfo(obj)) {
            light->red_light1 = red;
            light->green_light1 = green;
            light->blue_light1 = blue;
        }
        return true;
    }
    case WS_BREAK_GLASS: {
        int room = static_cast<int16_t>(r.Short());
        int face = static_cast<int16_t>(r.Short());
        if (r.failed) return false;
        // The face is tested here because the server's writer does not do so.
        if (RoomOk(room) && face >= 0 && face < Rooms[room].face_count)
            damage_ShatterGlass(room, face, nullptr, nullptr);
        return true;
    }
    case WS_GUIDEBOT_ITEM:
    case WS_GUIDEBOT: {
        int slot = r.Byte();
        Object *bot = Twin(r.Short());
        if (r.failed) return false;
        // The slot number has not been tested yet; SetGuideBot does that, and ignores a bot
        // without a local object.
        SetGuideBot(slot, bot, kind == WS_GUIDEBOT_ITEM);
        return true;
    }
    case WS_GOAL: {
        // Goal, order, title length and title, flags.
        int at = r.count;
        // The title's length is the last of these seven bytes, so this also makes sure that it
        // lies inside the bundle before it is read.
        if (!r.Skip(7)) return false;
        int n = r.buffer[at + 6];
        if (!r.Skip(n + 4)) return false;
        // Starts one byte back, at the kind, which was read before this function was called. The
        // length is 1 for the kind, 7, the title and 4: a title of 10 characters makes 22 bytes.
        LevelGoals.ReceiveWorldState(r.buffer + at - 1, n + 12);
        return true;
    }
    case WS_ROOM_FLAGS: {
        int room = static_cast<int16_t>(r.Short());
        uint32_t flags = r.Int();
        if (r.failed) return false;
        // The bits in WS_ROOM_FLAGS_KEPT hold their local value unless the message sets them too;
        // all others are replaced by the server's.
        if (RoomOk(room)) Rooms[room].flags = (Rooms[room].flags & WS_ROOM_FLAGS_KEPT) | flags;
        return true;
    }
    case WS_ATTACHMENTS: {
        // A parent without a local object does not end the entry: the loop still reads every
        // record, to reach the next entry.
        Object *parent = Twin(r.Short());
        int points = r.Byte();
        for (int i = 0; i < points; i++) {
            int child = r.Short();
            // Tested in each round, so a count larger than the bytes that follow ends at the first
            // missing one.
            if (r.failed) return false;
            // An empty point has no further fields, so the next record begins right here.
            if (child == 0xFFFF) continue;
            int childPoint = r.Byte();
            int how = r.Byte();
            // A ratio is present only when the way is 0; reading one for any other value would
            // take bytes from the next record.
            float ratio = how == 0 ? r.Float() : 0.0f;
            if (r.failed) return false;
            Object *c = Twin(child);
            // All of the record has been read by now, so it can be passed over. An object is never
            // attached to itself.
            if (!parent || !c || c == parent) continue;
            if (how == 0) {
                if (std::isfinite(ratio)) attach_ByRadius(parent, i, c, ratio);
            } else {
                attach_ByPoints(parent, i, c, childPoint, how == 1);
            }
        }
        return !r.failed;
    }
    case WS_NOT_DRAWN: {
        Object *obj = Twin(static_cast<int16_t>(r.Short()));
        if (r.failed) return false;
        if (obj) obj->render_type = RT_NONE;
        return true;
    }
    case WS_PHYSICS_FLAGS: {
        Object *obj = Twin(static_cast<int16_t>(r.Short()));
        uint32_t flags = r.Int();
        if (r.failed) return false;
        if (obj) obj->phys.flags = flags;
        return true;
    }
    case WS_MOTD: {
        char text[256];
        if (!r.Text(text, sizeof text)) return false;
        // The text is an argument and not the format, so a percent sign in it is shown as it
        // stands.
        hud_ShowTextItem(MOTD_COLOR, -1, ViewY + ViewHeight / 2 - 20, MOTD_TIME, 3, MOTD_SOUND, "%s", text);
        return true;
    }
    default:
        // A kind this machine does not know has no fields.
        return true;
    }
}

} // namespace

// Stops at WS_END, at the end of the bytes or when ApplyEntry runs short. Nothing is undone then:
// entries before that point stay applied.
void multi_DoWorldStateBody(const uint8_t *body, int length) {
    if (!body || length <= 0) return;
    MultiReader r = multi_Reader(body, length, 0);
    while (!r.failed) {
        int kind = r.Byte();
        if (r.failed || kind == WS_END) return;
        if (!ApplyEntry(kind, r)) return;
    }
}

// Ignored on a server, which holds the state that is sent, and for a message with nothing after
// its header.
void multi_DoWorldState(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length <= MULTI_HEADER_SIZE) return;
    multi_DoWorldStateBody(message + MULTI_HEADER_SIZE, length - MULTI_HEADER_SIZE);
}

// Gives the slot a fresh guide bot, dormant until needed, and tells the clients. Does nothing
// outside a network game, on a client or where guide bots are not allowed. multi_DropPlayer calls
// it, so the slot's player may just have left.
void multi_RecreateGuideBot(int slot) {
    if (!multi_InGame() || NetIsClient || !(Netgame->flags & NF_ALLOW_GUIDEBOT)) return;
    if (slot < 0 || slot >= MAX_PLAYERS || slot >= MAX_NET_PLAYERS) return;
    if (Object *old = object_FromHandle(GuideBotHandles[slot])) old->flags |= OF_NOTIFY_DELETE | OF_DEAD;
    // Cleared before the early returns below, so the slot does not keep the handle of a bot marked
    // for deletion.
    GuideBotHandles[slot] = OBJECT_HANDLE_NONE;
    // The new bot takes its place and room from the viewer object and cannot be made without one.
    if (!ViewerObject) return;
    ObjectHandle parent = OBJECT_HANDLE_NONE;
    // The slot's ship becomes the parent if its object still exists; otherwise the bot has none.
    int ship = Players[slot].object_index;
    if (ship >= 0 && ship <= ObjectHighest && ship < MAX_OBJECTS && Objects[ship].type != OBJ_NONE)
        parent = Objects[ship].handle;
    Vector3 at = ViewerObject->pos;
    int bot = object_New(OBJ_ROBOT, 0, ViewerObject->room, &at, nullptr, parent);
    if (bot < 0) return;
    Object *obj = &Objects[bot];
    // The object is sent first, because the dormant message and the guide bot entry below name it
    // by number, and a client can resolve that only once it has its own copy.
    multi_SendObject(obj);
    objscript_Bind(obj, true);
    GuideBotHandles[slot] = obj->handle;
    object_MakeDormant(bot);
    multi_SendObjectDormant(obj, true);
    // Built by hand as a bundle of one entry, since a WorldStateMessage is tied to a single slot
    // and this goes to several clients.
    uint8_t message[300];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_WORLD_STATE, message, count);
    count += multi_WorldStateGuideBot(WS_GUIDEBOT, slot, bot, message + count);
    message[count++] = WS_END;
    multi_EndMessage(count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, count, JOIN_STATE_LEVEL_OBJECTS);
}
