// Message 94: a replicated script-safe action. One table gives, per action code, the fields the message
// carries, the lowest join state a receiving player must have reached and who receives it; the encoder,
// the decoder and the sender all walk that table.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gamedata/gametexture.h"
#include "core/trace.h"
#include "mission/demofile.h"
#include "mission/scriptsafe.h"
#include "mission/scriptsafe_checks.h"
#include "objects/objectflags.h"

using namespace scriptsafe;

namespace {

// Each value stands for one way to carry a record member, so the same member can appear at two
// widths, as room and index do. The numbers are not sent, but F_END must stay 0: the table rows
// leave their tails zero-filled, and that is what ends a row. A new value needs a case in both
// WriteField and ReadField that handles the same bytes.
enum Field : uint8_t {
    F_END,
    F_APPENDED, // the fields after it may be missing at the message's end; they read as 0
    F_ROOM16,
    F_ROOM32,
    F_FACE16,
    F_PORTAL16,
    // Textures travel by name and become the receiver's own index again, so the two machines need
    // not number their textures alike.
    F_TEXTURE_OF_INDEX,
    F_TEXTURE_OF_TEXTURE,
    F_WIND,
    F_FOG_BYTES,
    F_FOG_DEPTH,
    F_PULSE_TIME,
    F_PULSE_OFFSET,
    F_STATE,
    // Only zero or not zero survives the trip; the single flag bits are lost.
    F_FLAGS_AS_BYTE,
    F_TIME,
    F_TIME2,
    F_AMOUNT,
    F_INDEX8,
    F_INDEX32,
    F_OBJECT,
    F_OTHER,
    F_OTHER_OR_NONE,  // 0x7FF or an unknown slot gives -1
    F_OTHER_OPTIONAL, // a byte 1 and the slot, or a byte 0 for none
    F_SHIELDS16,
    F_ENERGY16,
    F_LIGHT_COLOR,
    F_LIGHT_DISTANCE,
    F_VALUE,
    F_TYPE8,
    F_TYPE32,
    F_ID16,
    F_ID8,
    F_AMMO,
    F_SPEW_RANDOM,
    F_SPEW_WEAPON,
    F_GUN_POINT,
    F_SPEW_KIND,
    F_SPEW_PHYSICS,
    F_SPEW_DRAG,
    F_SPEW_MASS,
    F_DURATION,
    F_SIZE,
    F_SIZE8,
    F_SPEED,
    F_FLAGS32,
    F_CONTROL_TYPE,
    F_MOVEMENT_TYPE,
    F_CREATION_TIME,
    F_PHYSICS_FLAGS,
    F_MASK,
    F_SET,
    F_POSITION,
    F_ORIENTATION, // forward, right, up rows
    F_END_POINT,
    F_CHANCE8,
    F_COLOR16,
    F_COLOR32,
    F_COUNT8,
    F_COUNT32,
    F_BOLT_ENDS, // a byte 1 and the two gun points, or a byte 0 and the other object
    F_VOLUME,
    F_NAME,
    F_MESSAGE,
    F_MESSAGE2,
    F_MATCH,      // byte type and the match id of (type, id)
    F_ITEM_MATCH, // signed byte item type and the match id of (item type, item id)
    F_SLOT8,
};

// Names the audience on the server. TO_SLOT turns into everyone else when the record's slot is
// negative, and TO_OBJECT_ID uses the object's id as the player slot.
enum Receiver : uint8_t { TO_OTHERS, TO_SLOT, TO_OBJECT_ID, TO_NEAR_PLAYERS };
// The join state 6 for a player object, else 10.
constexpr int8_t MIN_PLAYER_6_ELSE_10 = -1;
// Room for the longest row with space to spare: code 33 uses 14 fields. The loops also stop at
// this bound, so a completely filled row would need no F_END.
constexpr int MAX_FIELDS = 24;

// The order of fields is the order of bytes in the message, so moving, widening or inserting one
// changes the format for both ends at once. A later addition that older messages lack goes after
// F_APPENDED at the end of the row.
struct Row {
    uint8_t code;
    int8_t min;
    Receiver to;
    Field fields[MAX_FIELDS];
};

// clang-format off
constexpr Row Rows[] = {
    {0, 12, TO_OTHERS, {F_ROOM16, F_FACE16, F_TEXTURE_OF_INDEX}},
    {1, 12, TO_OTHERS, {F_ROOM16, F_WIND}},
    {2, 12, TO_OTHERS, {F_ROOM16, F_FOG_BYTES, F_FOG_DEPTH}},
    {3, 12, TO_OTHERS, {F_ROOM16, F_PULSE_TIME, F_PULSE_OFFSET}},
    {4, 12, TO_OTHERS, {F_ROOM16, F_PORTAL16, F_STATE, F_FLAGS_AS_BYTE}},
    {14, 12, TO_OTHERS, {F_ROOM16, F_PORTAL16, F_STATE, F_FLAGS_AS_BYTE}},
    {5, 12, TO_OTHERS, {F_ROOM16, F_STATE}},
    {9, 12, TO_OTHERS, {F_ROOM16, F_STATE}},
    {10, 12, TO_OTHERS, {F_ROOM16, F_STATE}},
    {11, 12, TO_OTHERS, {F_ROOM16, F_STATE}},
    {6, 12, TO_OTHERS, {F_ROOM16, F_FOG_BYTES, F_FOG_DEPTH, F_TIME}},
    {7, 12, TO_OTHERS, {F_ROOM16, F_WIND, F_TIME}},
    {8, 12, TO_OTHERS, {F_ROOM16, F_AMOUNT, F_INDEX8}},
    {20, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_SHIELDS16}},
    {21, 6, TO_OTHERS, {F_OBJECT, F_ENERGY16}},
    {23, 10, TO_OTHERS, {F_OBJECT, F_LIGHT_COLOR}},
    {24, 6, TO_OTHERS, {F_OBJECT, F_VALUE}},
    {25, 6, TO_OTHERS, {F_OBJECT, F_VALUE}},
    {26, 6, TO_OTHERS, {F_OBJECT, F_VALUE}},
    {27, 6, TO_OTHERS, {F_OBJECT, F_VALUE}},
    {28, 6, TO_OTHERS, {F_OBJECT, F_VALUE}},
    {30, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_TYPE8}},
    {31, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_ID16}},
    {32, 6, TO_OBJECT_ID, {F_OBJECT, F_INDEX8, F_AMMO}},
    {33, 12, TO_OTHERS, {F_ID8, F_OBJECT, F_SPEW_RANDOM, F_SPEW_WEAPON, F_GUN_POINT, F_SPEW_KIND, F_SPEW_PHYSICS,
                         F_SPEW_DRAG, F_SPEW_MASS, F_TIME, F_TIME2, F_DURATION, F_SIZE, F_SPEED}},
    {34, 12, TO_OTHERS, {F_ID8}},
    {35, 10, TO_OTHERS, {F_OBJECT}},
    {36, 10, TO_OTHERS, {F_OBJECT}},
    {45, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_FLAGS32}},
    {47, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_CONTROL_TYPE}},
    {48, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_MOVEMENT_TYPE}},
    {49, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_CREATION_TIME}},
    {50, 10, TO_OTHERS, {F_STATE, F_DURATION}},
    {51, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_PHYSICS_FLAGS}},
    {52, MIN_PLAYER_6_ELSE_10, TO_OTHERS, {F_OBJECT, F_OTHER_OR_NONE}},
    {54, 10, TO_OTHERS, {F_OBJECT, F_STATE, F_DURATION}},
    {55, 10, TO_OTHERS, {F_OBJECT, F_STATE, F_DURATION}},
    {57, 6, TO_OTHERS, {F_OBJECT, F_MASK, F_SET}},
    {58, 10, TO_OTHERS, {F_OBJECT}},
    {59, 10, TO_OTHERS, {F_OBJECT, F_LIGHT_DISTANCE}},
    {60, 10, TO_OTHERS, {F_OBJECT, F_AMOUNT, F_DURATION}},
    {61, 10, TO_OTHERS, {F_AMOUNT}},
    {64, 10, TO_OTHERS, {F_OBJECT, F_ROOM32, F_POSITION, F_ORIENTATION}},
    {66, 13, TO_OTHERS, {F_OBJECT, F_AMOUNT, F_DURATION}},
    {67, 10, TO_OTHERS, {F_OBJECT, F_OTHER_OPTIONAL, F_TIME2, F_TIME}},
    {68, 13, TO_NEAR_PLAYERS, {F_OBJECT, F_VALUE, F_APPENDED, F_AMOUNT}},
    {72, 6, TO_OTHERS, {F_OBJECT, F_STATE}},
    {100, 12, TO_OTHERS, {F_STATE, F_VALUE}},
    {101, 12, TO_OTHERS, {F_STATE, F_VALUE}},
    {102, 12, TO_OTHERS, {F_STATE, F_CHANCE8, F_VALUE}},
    {103, 12, TO_OTHERS, {F_ROOM32, F_OBJECT, F_POSITION, F_DURATION, F_END_POINT, F_TEXTURE_OF_TEXTURE, F_COLOR16,
                          F_SIZE8, F_STATE, F_COUNT8, F_TIME, F_INDEX8, F_BOLT_ENDS}},
    {110, 13, TO_SLOT, {F_STATE, F_OBJECT, F_VOLUME, F_INDEX32}},
    {111, 10, TO_OTHERS, {F_OBJECT, F_INDEX32}},
    {112, 13, TO_SLOT, {F_STATE, F_OBJECT, F_VOLUME, F_NAME, F_APPENDED, F_FLAGS32}},
    {114, 13, TO_OTHERS, {F_OBJECT}},
    {115, 13, TO_OTHERS, {F_OBJECT, F_VOLUME}},
    {150, 13, TO_SLOT, {F_STATE, F_OBJECT, F_COLOR32, F_MESSAGE}},
    {160, 13, TO_SLOT, {F_STATE, F_OBJECT, F_COLOR32, F_MESSAGE}},
    {151, 12, TO_OTHERS, {F_INDEX8}},
    {153, 13, TO_OTHERS, {F_OBJECT, F_TIME, F_VALUE, F_GUN_POINT}},
    {154, 13, TO_OTHERS, {}},
    {155, 13, TO_SLOT, {F_STATE, F_OBJECT, F_COLOR32, F_MESSAGE, F_MESSAGE2}},
    {156, 13, TO_SLOT, {F_STATE, F_OBJECT, F_INDEX32}},
    {157, 6, TO_OTHERS, {F_STATE, F_NAME}},
    {158, 12, TO_OTHERS, {F_MESSAGE, F_INDEX32, F_TYPE32, F_COUNT32}},
    {159, 13, TO_OTHERS, {F_OBJECT, F_NAME}},
    {163, 13, TO_OTHERS, {F_COLOR32, F_MESSAGE}},
    {170, 12, TO_OTHERS, {F_STATE, F_OBJECT}},
    {171, 13, TO_OTHERS, {F_OBJECT}},
    {173, 13, TO_OTHERS, {F_OBJECT}},
    {172, 13, TO_OTHERS, {F_OBJECT, F_VALUE}},
    {200, 6, TO_OTHERS, {F_OBJECT, F_MATCH, F_FLAGS32}},
    {203, 6, TO_OTHERS, {F_OBJECT, F_MATCH}},
    {213, 6, TO_OTHERS, {F_OBJECT, F_MATCH}},
    {206, 6, TO_OTHERS, {F_FLAGS32, F_MESSAGE, F_OBJECT, F_OTHER}},
    {208, 6, TO_OTHERS, {F_OBJECT, F_OTHER}},
    {210, 6, TO_OTHERS, {F_SLOT8, F_NAME, F_COUNT8, F_MATCH, F_APPENDED, F_ITEM_MATCH}},
    {251, 6, TO_OTHERS, {F_OBJECT, F_INDEX32, F_STATE, F_COUNT32}},
};
// clang-format on

struct RowIndex {
    // Row numbers are held in a signed byte, so the table must stay at 128 rows or fewer; -1 marks
    // a code that has no row.
    int8_t at[256];
    // Runs at compile time. Every place is set to -1 first, because the default 0 would point
    // unknown codes at the first row. If two rows had the same code, the later one would win.
    constexpr RowIndex() : at() {
        for (int i = 0; i < 256; i++)
            at[i] = -1;
        for (int i = 0; i < static_cast<int>(sizeof Rows / sizeof Rows[0]); i++)
            at[Rows[i].code] = static_cast<int8_t>(i);
    }
};
constexpr RowIndex Index;

const Row *RowOf(int code) {
    // The mask keeps the index inside the 256 places. It also means that 276 is looked up as 20,
    // so callers should pass codes that fit a byte, which is the width sent on the wire.
    int i = Index.at[code & 0xFF];
    return i < 0 ? nullptr : &Rows[i];
}

// The player-directed codes: with state 0 their object is not needed.
bool Directed(int code) {
    // These are exactly the TO_SLOT rows, and the two lists have to be kept in step. Their rows
    // put F_STATE ahead of F_OBJECT, because ReadField needs the state to decide whether an
    // unresolved object matters.
    return code == 110 || code == 112 || code == 150 || code == 155 || code == 156 || code == 160;
}

// Writing ---------------------------------------------------------------------------------------------
struct Writer {
    // Fills a buffer owned by the caller, with at as the next free byte. The ok flag stays false
    // once a write has not fitted, so the code that writes fields need not test each step; the
    // encoder looks at it once at the end.
    uint8_t *buffer;
    int size, at = 0;
    bool ok = true;
    void Bytes(const void *p, int n) {
        // A value that does not fit is left out whole, and everything after it as well. With 2
        // bytes left, a 4-byte write fails, and a 1-byte write after it is refused too, so no
        // message with a hole in it can pass as complete.
        if (!ok || at + n > size) {
            ok = false;
            return;
        }
        std::memcpy(buffer + at, p, static_cast<size_t>(n));
        at += n;
    }
    void U8(int v) {
        uint8_t b = static_cast<uint8_t>(v);
        Bytes(&b, 1);
    }
    // Low byte first, whatever the machine: 0x1234 goes as 34 12. A negative number keeps its low
    // 16 bits, so -1 goes as FF FF and the reader's S16 makes it -1 again.
    void U16(int v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        Bytes(b, 4);
    }
    void F32(float f) {
        // Sends the bit pattern, so a finite value arrives unchanged. The reader rejects
        // infinities and NaN, so a record holding one in such a field produces a message that gets
        // dropped.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Vec(const float v[3]) {
        F32(v[0]);
        F32(v[1]);
        F32(v[2]);
    }
    // The length byte counts the terminating zero; at most 254 characters go.
    void Text(const char *text, int field) {
        // field is the size of the source array, and the scan stops one short of it, so the text
        // need not be terminated. "AB" goes as 3, A, B, 0 and an empty text as 1, 0.
        int n = 0;
        while (n < field - 1 && n < 254 && text[n])
            n++;
        U8(n + 1);
        Bytes(text, n);
        U8(0);
    }
};

// Keeps just the slot part of a handle. The receiver rebuilds a handle of its own from it in
// scriptsafe_HandleOfServerSlot.
int SlotOf(int handle) {
    return handle & OBJECT_HANDLE_SLOT_MASK;
}

const char *TextureName(int index) {
    // An index that names no texture in use becomes an empty name, which the reader turns into
    // texture 0.
    if (index < 0 || index >= MAX_TEXTURES || !GameTextures[index].used) return "";
    return GameTextures[index].name;
}

// A script may name any kind; only the kinds that have match ids get one, the others travel as 0, which
// no receiver finds.
uint32_t MatchOf(int type, int id) {
    // A type's id is a position in the local tables, so the match id is sent in its place and
    // Lookup turns that back into the receiver's own id.
    switch (type) {
    case OBJ_ROBOT:
    case OBJ_WEAPON:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_MARKER:
    case OBJ_BUILDING:
        return static_cast<uint32_t>(MultiGetMatchChecksum(type, id));
    default:
        return 0;
    }
}

// Has to produce exactly the bytes that ReadField takes for the same field. Fields carry no tag or
// length of their own, so a difference of one byte would shift everything that follows. Values
// that do not fit their width are cut or replaced here, not reported.
void WriteField(Writer &w, Field f, const ScriptSafeRecord &r) {
    switch (f) {
    case F_END:
    // Neither mark produces bytes. The fields after F_APPENDED are written in full here; only the
    // decoder allows them to be absent.
    case F_APPENDED:
        break;
    case F_ROOM16:
        // Just the low 16 bits go, and they are read back signed, so -1 survives. Rows that need
        // the full number use F_ROOM32.
        w.U16(r.room & 0xFFFF);
        break;
    case F_ROOM32:
        w.U32(static_cast<uint32_t>(r.room));
        break;
    case F_FACE16:
        w.U16(r.face);
        break;
    case F_PORTAL16:
        w.U16(r.portal);
        break;
    case F_TEXTURE_OF_INDEX:
        w.Text(TextureName(r.index), 35);
        break;
    case F_TEXTURE_OF_TEXTURE:
        w.Text(TextureName(r.texture), 35);
        break;
    case F_WIND:
        w.Vec(r.wind);
        break;
    case F_FOG_BYTES:
        // Each part is held between 0 and 1 and scaled to a byte with the fraction cut: 0.5
        // becomes 127 and is read back as about 0.498. NaN and both infinities go as 0.
        for (float c : r.fog_color)
            w.U8(std::isfinite(c) && c > 0 ? (c >= 1 ? 255 : static_cast<int>(c * 255)) : 0);
        break;
    case F_FOG_DEPTH:
        w.F32(r.fog_depth);
        break;
    case F_PULSE_TIME:
        w.U8(r.pulse_time);
        break;
    case F_PULSE_OFFSET:
        w.U8(r.pulse_offset);
        break;
    case F_STATE:
        w.U8(r.state);
        break;
    case F_FLAGS_AS_BYTE:
        w.U8(r.flags != 0);
        break;
    case F_TIME:
        w.F32(r.time);
        break;
    case F_TIME2:
        w.F32(r.time2);
        break;
    case F_AMOUNT:
        w.F32(r.amount);
        break;
    case F_INDEX8:
        w.U8(r.index);
        break;
    case F_INDEX32:
        w.U32(static_cast<uint32_t>(r.index));
        break;
    case F_OBJECT:
        w.U16(SlotOf(r.object));
        break;
    case F_OTHER:
        w.U16(SlotOf(r.other));
        break;
    case F_OTHER_OR_NONE:
        // Both -1 and 0 count as no object here and are sent as the same mark, so the receiver
        // sees -1 for either.
        w.U16(r.other == -1 || r.other == 0 ? 0x7FF : SlotOf(r.other));
        break;
    case F_OTHER_OPTIONAL:
        // The leading byte tells the reader whether a slot follows, so the field takes one byte or
        // three.
        w.U8(r.other != -1);
        if (r.other != -1) w.U16(SlotOf(r.other));
        break;
    case F_SHIELDS16:
        // The fraction is cut toward zero, so 99.9 goes as 99. The range test comes before the
        // conversion because turning a float that does not fit into an int is undefined; a value
        // such as 40000 goes as 0, not as the nearest limit.
        w.U16(std::isfinite(r.shields) && std::fabs(r.shields) < 32768 ? static_cast<int>(r.shields) : 0);
        break;
    case F_ENERGY16:
        w.U16(std::isfinite(r.energy) && std::fabs(r.energy) < 32768 ? static_cast<int>(r.energy) : 0);
        break;
    case F_LIGHT_COLOR:
        w.Vec(r.light_color);
        break;
    case F_LIGHT_DISTANCE:
        w.F32(r.light_distance);
        break;
    case F_VALUE:
        w.F32(r.value);
        break;
    case F_TYPE8:
        w.U8(r.type);
        break;
    case F_TYPE32:
        w.U32(static_cast<uint32_t>(r.type));
        break;
    case F_ID16:
        w.U16(r.id);
        break;
    case F_ID8:
        w.U8(r.id);
        break;
    case F_AMMO:
        w.F32(r.ammo);
        break;
    case F_SPEW_RANDOM:
        w.U8(r.spew_random);
        break;
    case F_SPEW_WEAPON:
        w.U8(r.spew_weapon);
        break;
    case F_GUN_POINT:
        // A negative gun point goes as its byte pattern, -1 as 255, and is read back signed.
        w.U8(static_cast<uint8_t>(r.gun_point));
        break;
    case F_SPEW_KIND:
        w.U8(r.spew_kind);
        break;
    case F_SPEW_PHYSICS:
        w.U8(r.spew_physics);
        break;
    case F_SPEW_DRAG:
        w.F32(r.spew_drag);
        break;
    case F_SPEW_MASS:
        w.F32(r.spew_mass);
        break;
    case F_DURATION:
        w.F32(r.duration);
        break;
    case F_SIZE:
        w.F32(r.size);
        break;
    case F_SIZE8:
        // Fractions are cut, so 2.7 goes as 2. A size of 256 or more, or one that is not positive,
        // is sent as 0 and not clamped to 255.
        w.U8(std::isfinite(r.size) && r.size > 0 && r.size < 256 ? static_cast<int>(r.size) : 0);
        break;
    case F_SPEED:
        w.F32(r.speed);
        break;
    case F_FLAGS32:
        w.U32(r.flags);
        break;
    case F_CONTROL_TYPE:
        w.U8(r.control_type);
        break;
    case F_MOVEMENT_TYPE:
        w.U8(r.movement_type);
        break;
    case F_CREATION_TIME:
        w.F32(r.creation_time);
        break;
    case F_PHYSICS_FLAGS:
        w.U32(r.physics_flags);
        break;
    case F_MASK:
        w.U32(r.mask);
        break;
    case F_SET:
        w.U8(r.set);
        break;
    case F_POSITION:
        w.F32(r.position.x);
        w.F32(r.position.y);
        w.F32(r.position.z);
        break;
    case F_ORIENTATION:
        for (const H3Vector *row : {&r.orientation.fvec, &r.orientation.rvec, &r.orientation.uvec}) {
            w.F32(row->x);
            w.F32(row->y);
            w.F32(row->z);
        }
        break;
    case F_END_POINT:
        w.F32(r.end_point.x);
        w.F32(r.end_point.y);
        w.F32(r.end_point.z);
        break;
    case F_CHANCE8:
        w.U8(r.chance);
        break;
    case F_COLOR16:
        w.U16(static_cast<int>(r.color & 0xFFFF));
        break;
    case F_COLOR32:
        w.U32(r.color);
        break;
    case F_COUNT8:
        w.U8(r.count);
        break;
    case F_COUNT32:
        w.U32(static_cast<uint32_t>(r.count));
        break;
    case F_BOLT_ENDS: {
        // The flags decide which of two layouts follows, so this byte has to go first. Any set bit
        // selects the gun points.
        w.U8(r.flags != 0);
        if (r.flags != 0) {
            float first;
            // For this action the first gun point is kept in the second light colour element. It
            // is copied out, cut to a whole number and sent in 16 bits; the reader puts it back in
            // the same place.
            std::memcpy(&first, &r.light_color[1], sizeof first);
            w.U16(std::isfinite(first) ? static_cast<int>(first) : 0);
            w.U16(std::isfinite(r.gun_point2) ? static_cast<int>(r.gun_point2) : 0);
        } else {
            w.U16(SlotOf(r.other));
        }
        break;
    }
    case F_VOLUME:
        w.F32(r.volume);
        break;
    case F_NAME:
        w.Text(r.name, sizeof r.name);
        break;
    case F_MESSAGE:
        w.Text(r.message, sizeof r.message);
        break;
    case F_MESSAGE2:
        w.Text(r.message2, sizeof r.message2);
        break;
    case F_MATCH:
        w.U8(r.type);
        w.U32(MatchOf(r.type, r.id));
        break;
    case F_ITEM_MATCH:
        // A type that a signed byte cannot hold is sent as -1, meaning no item, so that it does
        // not wrap round to some other type: 200 would otherwise arrive as -56.
        w.U8(static_cast<uint8_t>(
            static_cast<int8_t>(r.item_type < -1 || r.item_type > 127 ? -1 : r.item_type)));
        // The four bytes are written even when there is no item, which keeps the field at a fixed
        // five bytes.
        w.U32(r.item_type < 0 ? 0 : MatchOf(r.item_type, r.item_id));
        break;
    case F_SLOT8:
        w.U8(static_cast<uint8_t>(r.slot));
        break;
    }
}

// Reading ---------------------------------------------------------------------------------------------
struct Reader {
    // The counterpart of Writer: at is the next byte to read and end is the first one past the
    // message. After a failed read ok stays false and the later reads give zeros, so a case can
    // read several values and leave the check to the end of ReadField.
    const uint8_t *data;
    int end, at;
    bool ok = true;
    bool Take(void *p, int n) {
        // On failure the target is not touched, which is why the callers below set their bytes to
        // 0 beforehand.
        if (!ok || n < 0 || at + n > end) return ok = false;
        std::memcpy(p, data + at, static_cast<size_t>(n));
        at += n;
        return true;
    }
    int U8() {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    int S8() { return static_cast<int8_t>(U8()); }
    int U16() {
        uint8_t b[2] = {};
        Take(b, 2);
        return b[0] | (b[1] << 8);
    }
    int S16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        uint8_t b[4] = {};
        Take(b, 4);
        // The top byte is made unsigned before the shift, since shifting a value of 128 or more by
        // 24 would not fit a signed int.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    float F32() {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        // NaN and infinity count as a damaged message. The value is still returned, but ReadField
        // then reports failure and the whole record is given up.
        if (!std::isfinite(f)) ok = false;
        return f;
    }
    void Vec(float v[3]) {
        v[0] = F32();
        v[1] = F32();
        v[2] = F32();
    }
    H3Vector Vec3() {
        H3Vector v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    // Cut to the field and terminated.
    void Text(char *field, int size) {
        // The length includes the terminating zero. The copy ends at the first zero or when the
        // field is full, while the position moves by the full length, so the next field is found
        // either way: 40 bytes read into a field of 35 keep at most 34 characters and skip all 40.
        int n = U8();
        if (!ok || at + n > end) {
            ok = false;
            return;
        }
        int keep = 0;
        while (keep < n && keep < size - 1 && data[at + keep])
            keep++;
        std::memcpy(field, data + at, static_cast<size_t>(keep));
        field[keep] = 0;
        at += n;
    }
};

// Undoes MatchOf. Weapons are searched in their own table and the other types in the generic one,
// so the type must be known first. Whatever the search returns for an unknown match is passed on
// as the id.
int Lookup(int type, uint32_t match) {
    return type == OBJ_WEAPON ? multi_FindWeaponById(match) : multi_FindGenericById(match);
}

// False drops the message.
bool ReadField(Reader &in, Field f, int code, ScriptSafeRecord &r) {
    // There are two grounds for false: the bytes ran out or held a number that is not finite, or
    // an object the action needs does not exist here. Members already filled in stay in the
    // record, so the caller must not use it after a false.
    switch (f) {
    case F_END:
    case F_APPENDED:
        break;
    case F_ROOM16:
        r.room = in.S16();
        break;
    case F_ROOM32:
        r.room = static_cast<int32_t>(in.U32());
        break;
    case F_FACE16:
        r.face = static_cast<int16_t>(in.U16());
        break;
    case F_PORTAL16:
        r.portal = static_cast<int16_t>(in.U16());
        break;
    case F_TEXTURE_OF_INDEX:
    case F_TEXTURE_OF_TEXTURE: {
        in.Text(r.name, sizeof r.name);
        // An empty name and an unknown one both end as texture 0. r.name serves just as a scratch
        // buffer and is emptied below, so a row that also had F_NAME would have to list it after
        // the texture.
        int texture = r.name[0] ? gametexture_LookupByName(r.name) : 0;
        if (texture < 0) texture = 0;
        if (f == F_TEXTURE_OF_INDEX)
            r.index = texture;
        else
            r.texture = static_cast<int16_t>(texture);
        r.name[0] = 0;
        break;
    }
    case F_WIND:
        in.Vec(r.wind);
        break;
    case F_FOG_BYTES:
        for (float &c : r.fog_color)
            c = static_cast<float>(in.U8()) / 255.0f;
        break;
    case F_FOG_DEPTH:
        r.fog_depth = in.F32();
        break;
    case F_PULSE_TIME:
        r.pulse_time = static_cast<uint8_t>(in.U8());
        break;
    case F_PULSE_OFFSET:
        r.pulse_offset = static_cast<uint8_t>(in.U8());
        break;
    case F_STATE:
        r.state = static_cast<uint8_t>(in.U8());
        break;
    case F_FLAGS_AS_BYTE:
        r.flags = static_cast<uint32_t>(in.U8());
        break;
    case F_TIME:
        r.time = in.F32();
        break;
    case F_TIME2:
        r.time2 = in.F32();
        break;
    case F_AMOUNT:
        r.amount = in.F32();
        break;
    case F_INDEX8:
        r.index = in.U8();
        break;
    case F_INDEX32:
        r.index = static_cast<int32_t>(in.U32());
        break;
    case F_OBJECT: {
        int handle = scriptsafe_HandleOfServerSlot(in.U16());
        // An object that does not resolve drops the message, except for a directed action with
        // state 0, which goes on with -1 as its object. This works only because those rows read
        // F_STATE first; before it is read, state is 0 from the cleared record.
        if (handle == -1 && in.ok && !(Directed(code) && r.state == 0)) return false;
        r.object = handle;
        break;
    }
    case F_OTHER:
        r.other = scriptsafe_HandleOfServerSlot(in.U16());
        if (r.other == -1 && in.ok) return false;
        break;
    case F_OTHER_OR_NONE: {
        int slot = in.U16();
        r.other = slot == 0x7FF ? -1 : scriptsafe_HandleOfServerSlot(slot);
        break;
    }
    case F_OTHER_OPTIONAL:
        if (in.U8() == 0) {
            r.other = -1;
        } else {
            r.other = scriptsafe_HandleOfServerSlot(in.U16());
            // The leading byte promised an object, so failing to find it is an error here, unlike
            // the plain none above.
            if (r.other == -1 && in.ok) return false;
        }
        break;
    case F_SHIELDS16:
        r.shields = static_cast<float>(in.S16());
        break;
    case F_ENERGY16:
        r.energy = static_cast<float>(in.S16());
        break;
    case F_LIGHT_COLOR:
        in.Vec(r.light_color);
        break;
    case F_LIGHT_DISTANCE:
        r.light_distance = in.F32();
        break;
    case F_VALUE:
        r.value = in.F32();
        break;
    case F_TYPE8:
        r.type = in.U8();
        break;
    case F_TYPE32:
        r.type = static_cast<int32_t>(in.U32());
        break;
    case F_ID16:
        r.id = in.U16();
        break;
    case F_ID8:
        r.id = in.U8();
        break;
    case F_AMMO:
        r.ammo = in.F32();
        break;
    case F_SPEW_RANDOM:
        r.spew_random = static_cast<uint8_t>(in.U8());
        break;
    case F_SPEW_WEAPON:
        r.spew_weapon = static_cast<uint8_t>(in.U8());
        break;
    case F_GUN_POINT:
        r.gun_point = static_cast<int8_t>(in.S8());
        break;
    case F_SPEW_KIND:
        r.spew_kind = static_cast<uint8_t>(in.U8());
        break;
    case F_SPEW_PHYSICS:
        r.spew_physics = static_cast<uint8_t>(in.U8());
        break;
    case F_SPEW_DRAG:
        r.spew_drag = in.F32();
        break;
    case F_SPEW_MASS:
        r.spew_mass = in.F32();
        break;
    case F_DURATION:
        r.duration = in.F32();
        break;
    case F_SIZE:
        r.size = in.F32();
        break;
    case F_SIZE8:
        r.size = static_cast<float>(in.U8());
        break;
    case F_SPEED:
        r.speed = in.F32();
        break;
    case F_FLAGS32:
        r.flags = in.U32();
        break;
    case F_CONTROL_TYPE:
        r.control_type = static_cast<uint8_t>(in.U8());
        break;
    case F_MOVEMENT_TYPE:
        r.movement_type = static_cast<uint8_t>(in.U8());
        break;
    case F_CREATION_TIME:
        r.creation_time = in.F32();
        break;
    case F_PHYSICS_FLAGS:
        r.physics_flags = in.U32();
        break;
    case F_MASK:
        r.mask = in.U32();
        break;
    case F_SET:
        r.set = static_cast<uint8_t>(in.U8());
        break;
    case F_POSITION:
        r.position = in.Vec3();
        break;
    case F_ORIENTATION:
        r.orientation.fvec = in.Vec3();
        r.orientation.rvec = in.Vec3();
        r.orientation.uvec = in.Vec3();
        break;
    case F_END_POINT:
        r.end_point = in.Vec3();
        break;
    case F_CHANCE8:
        r.chance = in.U8();
        break;
    case F_COLOR16:
        r.color = static_cast<uint32_t>(in.U16());
        break;
    case F_COLOR32:
        r.color = in.U32();
        break;
    case F_COUNT8:
        r.count = in.U8();
        break;
    case F_COUNT32:
        r.count = static_cast<int32_t>(in.U32());
        break;
    case F_BOLT_ENDS:
        r.flags = static_cast<uint32_t>(in.U8());
        if (r.flags) {
            // Rebuilds what WriteField took apart: both gun points become floats again, the first
            // one in the second light colour element.
            float first = static_cast<float>(in.U16());
            std::memcpy(&r.light_color[1], &first, sizeof first);
            r.gun_point2 = static_cast<float>(in.U16());
        } else {
            r.other = scriptsafe_HandleOfServerSlot(in.U16());
            if (r.other == -1 && in.ok) return false;
        }
        break;
    case F_VOLUME:
        r.volume = in.F32();
        break;
    case F_NAME:
        in.Text(r.name, sizeof r.name);
        break;
    case F_MESSAGE:
        in.Text(r.message, sizeof r.message);
        break;
    case F_MESSAGE2:
        in.Text(r.message2, sizeof r.message2);
        break;
    case F_MATCH: {
        r.type = in.U8();
        uint32_t match = in.U32();
        // The type has to be read before this, as it selects the table to search.
        r.id = Lookup(r.type, match);
        break;
    }
    case F_ITEM_MATCH: {
        r.item_type = in.S8();
        uint32_t match = in.U32();
        // The match bytes have been taken already, so the position is right for a following field
        // even when there is no item to look up.
        r.item_id = r.item_type < 0 ? -1 : Lookup(r.item_type, match);
        break;
    }
    case F_SLOT8:
        r.slot = static_cast<int8_t>(in.S8());
        break;
    }
    // One test covers all the reads made for this field, including a field that was only partly
    // there.
    return in.ok;
}

// Some rows leave the state open, because it depends on what the record's object is at the moment
// of sending. Code 20 on a player's ship goes to receivers from state 6 on, and on a robot to
// those from state 10 on.
int MinJoin(const Row &row, const ScriptSafeRecord &r) {
    if (row.min != MIN_PLAYER_6_ELSE_10) return row.min;
    return IsPlayerObject(object_FromHandle(r.object)) ? 6 : 10;
}

bool JoinedAtLeast(int slot, int min) {
    // The range is tested first, so the callers can pass a slot taken straight from a record or
    // from an object's id.
    return slot >= 0 && slot < MAX_NET_PLAYERS && (NetPlayers[slot].flags & NPF_CONNECTED) &&
           NetPlayers[slot].joinState >= min;
}

} // namespace

// Turns a slot number as used in the message into a handle valid on this machine, or -1. During
// playback the number may go through the demo's map, on a client it goes through the server's map,
// and otherwise it is already the local slot. The record then carries an ordinary local handle.
int scriptsafe::scriptsafe_HandleOfServerSlot(int slot) {
    // The wire can carry any 16-bit number, so this has to come before the slot indexes the maps.
    if (slot < 0 || slot >= MAX_OBJECTS) return -1;
    int local = slot;
    // At playback an object made during the recording has a slot of its own in this playback.
    if (DemoState == DEMO_PLAYBACK && DemoObjectMap[slot] != 0xFFFF) local = DemoObjectMap[slot];
    if (IsClient()) {
        local = ServerObjectMap[slot];
        // 0xFFFF marks a server slot with no local object; the second test keeps a bad entry out
        // of Objects.
        if (local == 0xFFFF || local >= MAX_OBJECTS) return -1;
        // The mapped slot must still hold an object that belongs to the server, so an outdated map
        // entry does not direct the action at something else.
        if (!(Objects[local].flags & OF_SERVER_OBJECT)) return -1;
    }
    // An empty slot still has a handle field, so its type is what shows that nothing is there.
    if (Objects[local].type == OBJ_NONE) return -1;
    return Objects[local].handle;
}

bool scriptsafe_Replicates(int code) {
    // The table alone decides this: giving a code a row is what makes it replicate. For a code
    // without one, scriptsafe_SendPerform returns at once.
    return RowOf(code) != nullptr;
}

// Builds the message as header, code byte, then the row's fields in order, and returns its full
// length. 0 means that nothing should be sent; the buffer may then hold a half-written message.
int scriptsafe_EncodePerform(int code, const ScriptSafeRecord *record, uint8_t *buffer, int size) {
    const Row *row = RowOf(code);
    // multi_StartMessage is not told the buffer's size, so room for the header and the code byte
    // is made sure of here. Later writes are checked by the Writer.
    if (!row || !record || !buffer || size < MULTI_HEADER_SIZE + 1) return 0;
    int count = 0;
    int lengthAt = multi_StartMessage(MP_SCRIPT_STATE_CHANGE, buffer, count);
    Writer w{buffer, size, count};
    w.U8(code & 0xFF);
    for (int i = 0; i < MAX_FIELDS && row->fields[i] != F_END; i++)
        WriteField(w, row->fields[i], *record);
    if (!w.ok) return 0;
    // The total is known only now, so the header's length is completed last, at the place
    // remembered from the start.
    multi_EndMessage(w.at, buffer, lengthAt);
    return w.at;
}

// Succeeds only if the header, the code and every field fit the given length exactly. The record
// is cleared and filled along the way, so after a false its contents mean nothing. code must not
// be null and is written only on success.
bool scriptsafe_DecodePerform(const uint8_t *message, int length, int *code, ScriptSafeRecord *record) {
    if (!message || !record || length < MULTI_HEADER_SIZE + 1) return false;
    // The length in the header must agree with the number of bytes handed in, so a cut or joined
    // message is refused before its fields are read.
    if (message[0] != MP_SCRIPT_STATE_CHANGE || multi_MessageLength(message, length) != length) return false;
    // Members the row does not carry, and appended ones that are missing, must read as 0, and
    // ReadField relies on a zero state as well.
    std::memset(static_cast<void *>(record), 0, sizeof *record);
    Reader in{message, length, MULTI_HEADER_SIZE};
    int c = in.U8();
    const Row *row = RowOf(c);
    if (!row) return false;
    bool optional = false;
    for (int i = 0; i < MAX_FIELDS && row->fields[i] != F_END; i++) {
        if (row->fields[i] == F_APPENDED) {
            optional = true;
            continue;
        }
        // Missing fields are accepted only where the message ends exactly between two fields. For
        // code 112 the flags may be absent altogether, but two of their four bytes make the read
        // fail.
        if (optional && in.at == in.end) break;
        if (!ReadField(in, row->fields[i], c, *record)) return false;
    }
    // Bytes left over mean that the sender used a longer layout than this table has, so none of
    // what was read is trusted.
    if (in.at != in.end) return false;
    // Code 210 names its player by slot and has no object field, so the handle is filled in from
    // the local ship; without a ship it is -1.
    if (c == 210) {
        Object *ship = ShipOf(record->slot);
        record->object = ship ? ship->handle : -1;
    }
    if (c == 34 && Mirroring()) {
        // The server's spewer number becomes the client's spewer; the number stays for its entry.
        int server = record->id;
        record->index = server;
        // If server number 7 maps to local 3, index becomes 7 and id becomes 3. A number past the
        // table or without an entry gives id -1, while index still holds the server's number.
        uint16_t entry = server < MAX_SPEWER_TRANSLATIONS ? SpewerTranslation[server] : 0xFFFF;
        record->id = entry == 0xFFFF ? -1 : entry;
    }
    *code = c;
    return true;
}

// Encodes once and uses the same bytes for the demo and the network. The row then picks the
// receivers, and the join state keeps the message from players who have not got far enough. An
// action that cannot be encoded is neither recorded nor sent.
void scriptsafe_SendPerform(int code, ScriptSafeRecord *record) {
    const Row *row = RowOf(code);
    if (!row || !record) return;
    uint8_t buffer[SCRIPTSAFE_MESSAGE_BYTES];
    int length = scriptsafe_EncodePerform(code, record, buffer, sizeof buffer);
    if (length == 0) return;
    // Recording comes before the server test, so a demo made on a machine that is not the server
    // holds the action too.
    if (DemoState == DEMO_RECORDING) demo_PutSafePerform(buffer, length);
    if (!IsServer()) return;
    int min = MinJoin(*row, *record);
    switch (row->to) {
    case TO_SLOT:
        // A named slot ends the matter here, even if that player has not joined far enough and
        // nothing is sent. A negative slot leaves the switch and reaches the send to all others at
        // the end.
        if (record->slot >= 0) {
            if (JoinedAtLeast(record->slot, min)) multi_SendReliableToPlayer(record->slot, buffer, length);
            return;
        }
        break;
    case TO_OBJECT_ID: {
        Object *obj = object_FromHandle(record->object);
        // The object's id doubles as the network slot, so this suits only rows whose object is a
        // player. JoinedAtLeast rejects an id outside the slot range.
        if (obj && JoinedAtLeast(obj->id, min)) multi_SendReliableToPlayer(obj->id, buffer, length);
        return;
    }
    case TO_NEAR_PLAYERS: {
        Object *obj = object_FromHandle(record->object);
        if (!obj) return;
        for (int i = 1; i < MAX_NET_PLAYERS && i < MAX_PLAYERS; i++) {
            Object *ship = ShipOf(i);
            if (!ship || !JoinedAtLeast(i, min)) continue;
            float dx = ship->pos.x - obj->pos.x, dy = ship->pos.y - obj->pos.y, dz = ship->pos.z - obj->pos.z;
            // The record's value is the radius and the comparison is strict: with a value of 50, a
            // ship 30 away on one axis and 40 on another is at exactly 50 and gets nothing.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < record->value)
                multi_SendReliableToPlayer(i, buffer, length);
        }
        return;
    }
    case TO_OTHERS:
        break;
    }
    // Reached for TO_OTHERS and for TO_SLOT without a slot; the other cases have returned by now.
    multi_SendReliableToOthers(LocalPlayer, buffer, length, min);
}

void scriptsafe_ReceivePerform(const uint8_t *message, int length, int sender) {
    trace_Record("scriptsafe_ReceivePerform");
    bool playback = DemoState == DEMO_PLAYBACK;
    // Outside playback only a client listens, and only to the server's slot, so one player cannot
    // make another perform an action. During playback the sender is not looked at, because the
    // bytes come from the demo.
    if (!playback && !(IsClient() && sender == SERVER_PLAYER_SLOT)) return;
    ScriptSafeRecord record;
    int code = 0;
    // Decoding finishes before anything is performed, so a bad message has no partial effect. It
    // also clears the record, which is why the record is declared without initial values.
    if (!scriptsafe_DecodePerform(message, length, &code, &record)) return;
    if (playback) {
        // A global mark that the action comes from a demo. It is held just for this call and
        // cleared straight after, so that a live action performed later does not run with it set.
        ScriptSafeReplay = 1;
        scriptsafe_Perform(code, &record);
        ScriptSafeReplay = 0;
    } else {
        scriptsafe_Perform(code, &record);
    }
}
