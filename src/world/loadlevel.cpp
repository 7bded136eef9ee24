/*
 * Turns a level file into the running game's tables. loadlevel_ReadLevelFile checks the magic and
 * version, empties the tables and lets ReadChunks send each tagged chunk to its reader; a
 * LevelRefused or file error thrown on the way empties the tables again. The file's numbers for
 * textures, doors, object types and lightmaps pass through remap tables, so the chunks that fill
 * those must come before the rooms and objects, and the rooms before whatever names a room or
 * face. Once the chunks are read, player starts, room boxes, routes and lightmap use counts are
 * settled and the coming page-ins counted.
 */
#include "world/loadlevel.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "audio/ambient.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/gamestate.h"
#include "core/cfile/cfile.h"
#include "core/gamecalls.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "net/dedicated.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "gamedata/model/polymodel.h"
#include "objects/lightmapface.h"
#include "objects/object_lighting.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "robots/weapon.h"
#include "view/objrender.h"
#include "view/render.h"
#include "objects/fireball.h"
#include "objects/ship.h"
#include "world/door.h"
#include "gamedata/vclip.h"
#include "graphics/bitmap/bitmain.h"
#include "gamedata/gametexture.h"
#include "world/boa.h"
#include "world/bnode.h"
#include "world/bsp.h"
#include "world/doorway.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "world/trigger.h"

char level_name[100];
char level_designer[100];
char level_info_line[100];
char level_notes[1000];
int level_wall_hit_sound = -1;
int level_glass_break_sound = -1;
BounceTexture bounce_textures[3];
int32_t level_file_checksum = 0;
int LevelFileVersion = 0;
// Entry k is the game's own index for the file's number k, or -1 where the name is unknown or was
// not listed. EmptyLevelTables sets all three tables to -1 and the name chunks fill them.
int16_t LevelTextureMap[MAX_TEXTURES];
int16_t LevelGenericMap[MAX_GENERIC_REMAP];
int16_t LevelDoorMap[MAX_DOORS];
int32_t PlayerStartTeams[32];
int PageInCount = 0;

namespace {

// Thrown for anything in the file that does not fit its table or the bytes left: the level is refused.
struct LevelRefused {};

constexpr int LOAD_STAGE_READING = 2;
constexpr int LOAD_STAGE_DONE_READING = 3;
// Each side of a volume may be up to 32767, which multiplied out would ask for some 35 million
// million bytes; this caps the block before it is allocated.
constexpr int MAX_VOLUME_LIGHT_BYTES = 16 * 1024 * 1024;
// The low 11 bits of a handle are its slot, 0 to 2047. The readers still compare the slot with
// MAX_OBJECTS before they use it.
constexpr int OBJECT_SLOT_MASK = 0x7FF;
constexpr int MESSAGE_LOADING_LEVEL = 560;

// The file's lightmap-info numbers to records; the size is the count the lightmap chunk gave.
std::vector<uint16_t> LightmapMap;
// Every record the read allocated, whichever chunk made it: a second lightmap chunk replaces the map.
std::vector<uint16_t> ReadRecords;
// Pages made by the newer lightmap chunk, each held once by the reader until the counts are settled.
std::vector<uint16_t> NewLightmapPages;
bool NodeChunkRead = false;
bool BoxChunkRead = false;

// Unsigned, so the running sum may wrap at 32 bits without undefined behaviour. The readers add to
// it as they go, and it reaches level_file_checksum once the chunks have been read without a
// refusal.
uint32_t Checksum = 0;

void Sum(int32_t value) {
    Checksum += static_cast<uint32_t>(value);
}
void SumCoordinate(float value) {
    // The fraction and the low four bits are dropped, so the sum changes in steps of 16 units:
    // 100.7 becomes 100 and then 6, the same as 96.
    Sum(loadlevel_Truncate(value) >> 4);
}

// The open file with the end of the current chunk: every read is checked against it.
struct Reader {
    CFILE *file = nullptr;
    int version = 0;
    // Bytes taken since the start of the file, kept in step with the file's own position. A reader
    // that hands the CFILE to other code must bring this up to date afterwards or leave it to
    // ReadChunks, which sets it for the next chunk.
    int pos = 0;
    int end = 0;

    int Left() const { return end - pos; }
    // Takes 64 bits so that a count times an entry size cannot wrap before it is compared. A
    // request for 0 bytes passes unless pos has already run past end, which makes Left negative.
    void Need(int64_t bytes) const {
        if (bytes < 0 || bytes > Left()) throw LevelRefused{};
    }
    uint8_t U8() {
        Need(1);
        pos++;
        return static_cast<uint8_t>(cfile_ReadInt8(file));
    }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    int16_t I16() {
        Need(2);
        pos += 2;
        return cfile_ReadInt16(file);
    }
    uint16_t U16() { return static_cast<uint16_t>(I16()); }
    int32_t I32() {
        Need(4);
        pos += 4;
        return cfile_ReadInt32(file);
    }
    float F32() {
        Need(4);
        pos += 4;
        return cfile_ReadFloat32(file);
    }
    Vector3 Vec() {
        Vector3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    void Skip(int64_t bytes) {
        Need(bytes);
        if (bytes == 0) return;
        pos += static_cast<int>(bytes);
        cfile_Seek(file, pos, 0);
    }
    // A zero-ended string; keeps at most size - 1 characters and drops the rest.
    void String(char *out, int size) {
        int n = 0;
        for (;;) {
            // Each character is checked against the chunk's end, so a string without its closing
            // zero refuses the level instead of running on into the next chunk.
            uint8_t c = U8();
            if (c == 0) break;
            if (n < size - 1) out[n++] = static_cast<char>(c);
        }
        out[n] = 0;
    }
    // A count read from the file, refused when negative, above the table or more than the bytes left
    // could hold at `each` bytes per entry.
    int Count(int64_t value, int64_t limit, int64_t each) const {
        if (value < 0 || value > limit) throw LevelRefused{};
        // Runs before the caller allocates anything: with 100 bytes left and 4 bytes per entry, a
        // count of 25 passes and 26 is refused. An entry size of 0 leaves just the sign and the
        // limit to check.
        Need(value * each);
        return static_cast<int>(value);
    }
    // Unpacks n elements of one or two bytes. After a flag byte of 0 the elements follow as they
    // are; after another flag come codes, where 0 announces one literal element and 2 to 250 a run
    // of that length. The bytes 1, 3, 7, 0, 9, 0, 4 fill five byte elements with 7, 7, 7, 9, 4.
    // Even an empty array has its flag byte.
    template <typename T> void Packed(T *out, int n) {
        uint8_t flag = U8();
        auto element = [&]() -> T { return sizeof(T) == 1 ? static_cast<T>(U8()) : static_cast<T>(U16()); };
        if (flag == 0) {
            Need(static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T)));
            for (int i = 0; i < n; i++)
                out[i] = element();
            return;
        }
        int filled = 0;
        // A code that yields nothing still uses up a byte, so a stream of such codes ends in a
        // refusal at the chunk's end and cannot loop for ever.
        while (filled < n) {
            uint8_t code = U8();
            if (code == 0) {
                out[filled++] = element();
            } else if (code >= 2 && code <= 250) {
                T value = element();
                // A run has to end inside the array: with 2 elements to go, a code of 3 refuses
                // the level before it writes past out.
                if (code > n - filled) throw LevelRefused{};
                for (int k = 0; k < code; k++)
                    out[filled++] = value;
            }
            // Codes 1 and 251..255 stand for nothing.
        }
    }
    // Reads a packed array into nothing.
    template <typename T> void SkipPacked(int n) {
        // The packed length is not stored, so the array has to be decoded to find where it ends;
        // the result is dropped on return.
        std::vector<T> scratch(static_cast<size_t>(n));
        Packed(scratch.data(), n);
    }
};

int TextureOf(int number) {
    // A number outside the table and a name the game does not know both come out as -1, so callers
    // have one failure value to handle. DoorOf and GenericOf work the same way.
    if (number < 0 || number >= MAX_TEXTURES) return -1;
    return LevelTextureMap[number];
}
int TextureOrZero(int number) {
    // Turns an unknown texture into entry 0, so that faces, terrain tiles, the sky and the
    // satellites hold a table index and not -1.
    int t = TextureOf(number);
    return t < 0 ? 0 : t;
}
int DoorOf(int number) {
    if (number < 0 || number >= MAX_DOORS) return -1;
    return LevelDoorMap[number];
}
int GenericOf(int number) {
    if (number < 0 || number >= MAX_GENERIC_REMAP) return -1;
    return LevelGenericMap[number];
}
uint16_t LightmapOf(int number) {
    // The map is empty until a lightmap chunk has been read. On a dedicated server those chunks
    // are passed over, so each number gives LIGHTMAP_INFO_NONE there.
    if (number < 0 || number >= static_cast<int>(LightmapMap.size())) return LIGHTMAP_INFO_NONE;
    return LightmapMap[static_cast<size_t>(number)];
}
int FirstDoorInUse() {
    for (int i = 0; i < MAX_DOORS; i++)
        if (Doors[i].used) return i;
    return -1;
}
float Clamp01(float v) {
    // Written as a negated comparison so that a NaN, which compares false with everything, becomes
    // 0 instead of passing through.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}
int LookupSound(const char *name) {
    // An empty name means no sound and gives -1 without a lookup.
    return name[0] ? sound_LookupSound(name) : -1;
}

// Name chunks ---------------------------------------------------------------------------------------

enum class NameKind { Texture, Generic, Door };

void ReadNameRemap(Reader &r, NameKind kind) {
    int16_t *table = kind == NameKind::Texture   ? LevelTextureMap
                     : kind == NameKind::Generic ? LevelGenericMap
                                                 : LevelDoorMap;
    int size = kind == NameKind::Texture   ? MAX_TEXTURES
               : kind == NameKind::Generic ? MAX_GENERIC_REMAP
                                           : MAX_DOORS;
    // An empty name still takes its closing zero, so one byte per entry is the least the chunk
    // must hold for this count.
    int count = r.Count(r.I32(), size, 1);
    for (int i = 0; i < count; i++) {
        char name[35];
        r.String(name, sizeof name);
        int index = -1;
        if (name[0]) {
            if (kind == NameKind::Texture)
                index = gametexture_LookupByName(name);
            else if (kind == NameKind::Generic)
                index = objinfo_IndexByName(name);
            else
                // Old files named doors by their model files; without the old-name table such a name
                // falls back on the first door definition in use when the door is placed.
                index = door_LookupByName(name);
        }
        table[i] = static_cast<int16_t>(index);
    }
    // A second chunk of the same kind may be shorter than the first; setting the rest to -1 keeps
    // the first one's indices from showing through.
    for (int i = count; i < size; i++)
        table[i] = -1;
}

// Rooms ---------------------------------------------------------------------------------------------

void ReadFace(Reader &r, Room &room, int index) {
    // Needs the room's vertex and portal counts set, since corner and portal numbers are checked
    // against them. The fields lie one after another without marks, so each version branch must
    // take exactly the bytes that version stored, or everything after it is misread.
    RoomFace &face = room.faces[index];
    int n = r.U8();
    if (n < 1 || n > MAX_VERTS_PER_FACE) throw LevelRefused{};
    room_SetupFace(&face, n);
    for (int i = 0; i < n; i++) {
        int v = r.I16();
        if (v < 0 || v >= room.vertex_count) throw LevelRefused{};
        face.vertex_indices[i] = static_cast<int16_t>(v);
    }
    bool translucent = false;
    for (int i = 0; i < n; i++) {
        FaceUV &uv = face.uvs[i];
        uv.u = r.F32();
        uv.v = r.F32();
        if (r.version < 56) r.Skip(16);
        if (r.version < 21)
            // Before alpha was stored every corner was opaque.
            uv.alpha = 255;
        else if (r.version <= 60)
            uv.alpha = lighting_FloatToByte(r.F32());
        else
            uv.alpha = r.U8();
        if (uv.alpha < 255) translucent = true;
    }
    uint16_t flags = r.version < 27 ? static_cast<uint16_t>(static_cast<int16_t>(r.I8())) : r.U16();
    if (r.version < 103) flags &= static_cast<uint16_t>(~FACEF_TEAM_BASE);
    // The alpha flag follows the corners just read and not the bit stored in the file: a single
    // corner below 255 sets it, and a face opaque at each corner loses it.
    if (translucent)
        flags |= FACEF_ALPHA;
    else
        flags &= static_cast<uint16_t>(~FACEF_ALPHA);
    int portal = r.version < 23 ? r.I16() : r.I8();
    if (portal < -1 || portal >= room.portal_count) throw LevelRefused{};
    face.portal = static_cast<int8_t>(portal);
    face.texture = static_cast<int16_t>(TextureOrZero(r.I16()));

    if ((flags & FACEF_LIGHTMAP) && r.version >= 19) {
        // In versions 19 to 29 the texels lay inside the face, two bytes each. They are passed
        // over and the face is left without a lightmap, but its lightmap coordinates still follow
        // and are read below.
        if (r.version <= 29) {
            int w = r.U8(), h = r.U8();
            r.Skip(static_cast<int64_t>(w) * h * 2);
            flags &= static_cast<uint16_t>(~FACEF_LIGHTMAP);
        } else {
            uint16_t info = LightmapOf(r.U16());
            if (info != LIGHTMAP_INFO_NONE && LightmapInfos && !DedicatedServer) {
                face.lightmap_info = info;
                // The face's own use, on top of the one the reader holds until
                // SettleLightmapCounts. A record still at 1 by then was taken by no face or
                // object.
                LightmapInfos[info].use_count++;
            } else {
                // A face names a lightmap only when it holds one.
                flags &= static_cast<uint16_t>(~FACEF_LIGHTMAP);
            }
            if (r.version <= 88) r.Skip(4);
        }
        for (int i = 0; i < n; i++) {
            face.uvs[i].lm_u = Clamp01(r.F32());
            face.uvs[i].lm_v = Clamp01(r.F32());
        }
    }
    face.flags = flags;
    if (r.version >= 22 && r.version <= 29) r.Skip(12);
    if (r.version >= 40 && r.version <= 60) r.Skip(4);
    if (r.version >= 50) {
        // Files from 50 to 52 stored a quarter of the value used now: 50 becomes 200, while 70
        // would give 280 and stops at 255.
        int m = r.U8();
        // 186 reads as 4 before the old scaling is applied.
        if (m == 186)
            m = 4;
        else if (r.version <= 52)
            m = m * 4 > 255 ? 255 : m * 4;
        face.light_multiplier = static_cast<uint8_t>(m);
    }
    if (r.version >= 71 && r.U8()) {
        if (r.version < 77) {
            r.Skip(1 + 12 + 2);
        } else {
            int type = r.U8(), points = r.U8();
            int with_normals = 0, normals = 0;
            if (r.version >= 117) {
                with_normals = r.U8();
                if (with_normals) normals = r.U8();
            }
            // A point takes 14 bytes, a position and a 16-bit colour, and a normal 12. Checking
            // the sum first refuses a block that is cut short before a special face is allocated
            // for it.
            r.Need(points * 14 + normals * 12);
            int sf = specialface_Alloc(type, points, with_normals != 0, normals);
            face.special_face = static_cast<int16_t>(sf);
            // Points and normals are read even when no special face was to be had and sf is
            // negative; otherwise the next face would start in the middle of them.
            for (int i = 0; i < points; i++) {
                Vector3 p = r.Vec();
                int16_t colour = r.I16();
                if (sf >= 0) SpecialFaces[sf].points[i] = SpecialPoint{p, colour};
            }
            for (int i = 0; i < normals; i++) {
                Vector3 nrm = r.Vec();
                if (sf >= 0 && SpecialFaces[sf].normals) SpecialFaces[sf].normals[i] = nrm;
            }
        }
    }
}

void ReadPortal(Reader &r, Room &room, int index) {
    Portal &p = room.portals[index];
    p.flags = static_cast<uint32_t>(r.I32());
    if (r.version < 103) p.flags &= ~static_cast<uint32_t>(PORTALF_SMALL);
    if (r.version < 80) {
        int c = r.Count(r.I16(), 32767, 2);
        r.Skip(static_cast<int64_t>(c) * 2 + 2);
    }
    // The faces of a room are read before its portals, so the face count to check against is
    // already known.
    int face = r.I16();
    if (face < 0 || face >= room.face_count) throw LevelRefused{};
    p.face = static_cast<int16_t>(face);
    // The room at the other end may not have been read yet, so these numbers only get a range
    // check here. ReadRooms tests that the room and portal exist once all rooms are in.
    int32_t connected_room = r.I32(), connected_portal = r.I32();
    if (connected_room < -1 || connected_room >= MAX_ROOMS || connected_portal < -1 || connected_portal > 127)
        throw LevelRefused{};
    p.connected_room = static_cast<int16_t>(connected_room);
    p.connected_portal = static_cast<int16_t>(connected_portal);
    p.bnode_index = r.version >= 123 ? r.I16() : -1;
    if (r.version >= 63) p.centre = r.Vec();
    p.combine_key = r.version >= 100 ? r.I32() : 0;
}

void ReadDoor(Reader &r, int room) {
    // Before version 28 the file held nothing about the door itself. Such a door, like one whose
    // definition is unknown, takes the first definition in use, with no flags or keys and at
    // position 0.
    int d = -1, f = 0, k = 0;
    float p = 0;
    if (r.version >= 28 && r.version <= 32) {
        d = DoorOf(r.I32());
        r.Skip(12);
    } else if (r.version >= 33) {
        if (r.version < 106) r.Skip(4);
        f = r.U8();
        if (r.version < 106) f |= DF_AUTO_CLOSE;
        if (r.version >= 36) k = static_cast<uint8_t>(r.I8());
        d = DoorOf(r.I32());
        if (r.version < 106)
            r.Skip(12);
        else
            // Only 1.0 and above opens the door.
            p = loadlevel_Truncate(r.F32()) >= 1 ? 1.0f : 0.0f;
    }
    if (d == -1) d = FirstDoorInUse();
    Doorway *dw = doorway_Create(room, d);
    dw->flags = static_cast<uint8_t>(f);
    dw->keys = static_cast<uint8_t>(k);
    // Position and target start out equal, so the doorway begins with no movement under way.
    dw->position = dw->target = p;
}

void ReadRoom(Reader &r, int index) {
    Room &room = Rooms[index];
    // The limits follow from how the numbers are stored elsewhere: corners and faces are named by
    // signed 16-bit values, portals by the signed byte in RoomFace.
    int vertices = r.Count(r.I32(), 32767, 12);
    int faces = r.Count(r.I32(), 32767, 1);
    int portals = r.Count(r.I32(), 127, 4);
    room_SetupRoom(&room, vertices, faces, portals);
    if (index > highest_room) highest_room = index;
    if (r.version >= 96) {
        char name[20];
        r.String(name, sizeof name);
        if (name[0]) room.name = mem_strdup(name);
    }
    if (r.version >= 63) room.centre = r.Vec();
    for (int i = 0; i < vertices; i++) {
        Vector3 &v = room.verts[i];
        v = r.Vec();
        SumCoordinate(v.x);
        SumCoordinate(v.y);
        SumCoordinate(v.z);
        if (r.version >= 52 && r.version <= 67) r.Skip(2);
        if (r.version >= 68 && r.version <= 70) r.Skip(14);
    }
    for (int i = 0; i < faces; i++) {
        ReadFace(r, room, i);
        room_ComputeFaceNormal(&room, i);
        const Vector3 &n = room.faces[i].normal;
        // A component adds to the checksum only when it reaches 1 or -1, since the fraction is cut
        // off: a normal of (0, 1, 0) adds 1, one of (0.7, 0.7, 0) adds nothing.
        Sum(loadlevel_Truncate(n.x));
        Sum(loadlevel_Truncate(n.y));
        Sum(loadlevel_Truncate(n.z));
    }
    for (int i = 0; i < portals; i++)
        ReadPortal(r, room, i);
    room.flags = static_cast<uint32_t>(r.I32());
    if (r.version < 29) r.Skip(4);
    if (r.version >= 68) {
        room.pulse_time = r.U8();
        room.pulse_offset = r.U8();
    }
    room.mirror_face = r.version >= 79 ? r.I16() : -1;
    // Checked against this room's faces, which are in by now; -1 stands for no mirror.
    if (room.mirror_face < -1 || room.mirror_face >= faces) throw LevelRefused{};
    if (room.flags & ROOMF_DOOR) ReadDoor(r, index);
    if (r.version >= 67 && r.U8() == 1) {
        int32_t w = r.I32(), h = r.I32(), d = r.I32();
        if (w < 0 || h < 0 || d < 0 || w > 32767 || h > 32767 || d > 32767) throw LevelRefused{};
        // Widened before multiplying, as three sides of up to 32767 overflow 32 bits.
        int64_t bytes = static_cast<int64_t>(w) * h * d;
        if (bytes > MAX_VOLUME_LIGHT_BYTES) throw LevelRefused{};
        room.volume_width = static_cast<int16_t>(w);
        room.volume_height = static_cast<int16_t>(h);
        room.volume_depth = static_cast<int16_t>(d);
        if (bytes > 0) {
            // The room holds the block before it is filled, so a refusal inside Packed does not
            // lose the pointer.
            room.volume_light = static_cast<uint8_t *>(mem_malloc(static_cast<size_t>(bytes)));
            r.Packed(room.volume_light, static_cast<int>(bytes));
        } else {
            // A volume with a side of 0 has no elements, but the packed array's flag byte is still
            // there and has to be taken.
            r.U8();
        }
    }
    if (r.version >= 73) {
        room.fog_depth = r.F32();
        room.fog_r = r.F32();
        room.fog_g = r.F32();
        room.fog_b = r.F32();
    }
    if (r.version >= 78) {
        char name[35];
        r.String(name, sizeof name);
        room.ambient_pattern = name[0] ? ambient_LookupPattern(name) : -1;
    }
    room.environment = r.version >= 98 ? r.U8() : 0;
    if (r.version >= 108) {
        room.damage = r.F32();
        room.damage_type = r.U8();
    }
}

void ReadRooms(Reader &r, int chunk_start, int chunk_length, int file_length) {
    int count = r.Count(r.I32(), MAX_ROOMS, 12);
    if (r.version >= 85) {
        // With an entry size of 0 these calls refuse just negative totals. Whether the chunk could
        // hold so much is tested below, and there a bad total costs the shared pool and not the
        // level.
        int vertices = r.Count(r.I32(), INT32_MAX, 0), faces = r.Count(r.I32(), INT32_MAX, 0);
        int corners = r.Count(r.I32(), INT32_MAX, 0), portals = r.Count(r.I32(), INT32_MAX, 0);
        // Totals beyond what the chunk can hold are not believed; the rooms then take their own blocks.
        if (static_cast<int64_t>(vertices) * 12 <= r.Left() && faces <= r.Left() &&
            corners * 2LL <= r.Left() && portals * 4LL <= r.Left())
            room_ReservePool(vertices, faces, corners, portals);
    }
    bool seen[MAX_ROOMS] = {};
    for (int i = 0; i < count; i++) {
        // From version 96 on each room names its own slot, so rooms may come in any order and
        // leave gaps. A slot named twice is refused, because the second room would be set up over
        // the first.
        int index = r.version >= 96 ? r.I16() : i;
        if (index < 0 || index >= MAX_ROOMS || seen[index]) throw LevelRefused{};
        seen[index] = true;
        ReadRoom(r, index);
        if (i % 10 == 0 && file_length > 0)
            mission_LoadingScreen(
                LOAD_STAGE_READING,
                (chunk_start + i * (chunk_length / (count ? count : 1))) / float(file_length), 0);
    }
    // Now that every room is in, each portal must lead to a portal that exists.
    for (int i = 0; i <= highest_room; i++) {
        const Room &room = Rooms[i];
        if (!room.used) continue;
        for (int p = 0; p < room.portal_count; p++) {
            const Portal &portal = room.portals[p];
            if (portal.connected_room == -1) continue;
            if (portal.connected_room > highest_room || !Rooms[portal.connected_room].used ||
                portal.connected_portal < 0 ||
                portal.connected_portal >= Rooms[portal.connected_room].portal_count)
                throw LevelRefused{};
        }
    }
}

void ReadWind(Reader &r) {
    int count = r.Count(r.I32(), INT32_MAX, 14);
    for (int i = 0; i < count; i++) {
        int room = r.I16();
        Vector3 wind = r.Vec();
        if (room < 0 || room > highest_room || !Rooms[room].used) throw LevelRefused{};
        Rooms[room].wind = wind;
    }
}

void ReadPlayerStarts(Reader &r) {
    // Before version 120 the chunk had no count and held all 32 entries.
    int count = r.version >= 120 ? r.Count(r.I16(), 32, 4) : 32;
    for (int i = 0; i < count; i++)
        PlayerStartTeams[i] = r.I32();
}

// Objects -------------------------------------------------------------------------------------------

int ConvertHandle(Reader &r, int32_t handle) {
    if (r.version >= 94) return handle;
    // Older files kept the slot in the low 10 bits.
    uint32_t h = static_cast<uint32_t>(handle);
    // Widens the slot from 10 bits to 11 by doubling everything above it. The old handle 0x0C05,
    // slot 5 with 3 above it, becomes 0x1805, which OBJECT_SLOT_MASK splits into slot 5 with 3
    // above it again.
    return static_cast<int32_t>((h & ~0x3FFu) * 2 + (h & 0x3FFu));
}

void ReadObjectHandles(Reader &r) {
    int count = r.Count(r.I32(), INT32_MAX, 4);
    for (int i = 0; i < count; i++) {
        int handle = ConvertHandle(r, r.I32());
        int slot = handle & OBJECT_SLOT_MASK;
        if (slot >= MAX_OBJECTS) throw LevelRefused{};
        object_SetSlotHandle(slot, handle);
    }
}

// The script-info block of older objects and triggers, passed over.
void SkipOldScriptInfo(Reader &r, int countFrom) {
    // From version 97 on the block is absent, and before 31 it was a plain four bytes. countFrom
    // is the first version with a parameter list behind the name, 46 for objects and 48 for
    // triggers. Each parameter has a kind byte; kinds other than 0, 1 and 2 have no value behind
    // them.
    if (r.version >= 97) return;
    if (r.version < 31) {
        r.Skip(4);
        return;
    }
    char skip[32];
    r.String(skip, sizeof skip);
    if (r.version >= countFrom) {
        int count = r.Count(r.I16(), 32767, 1);
        for (int i = 0; i < count; i++) {
            int kind = r.I8();
            if (kind == 0 || kind == 2)
                r.Skip(4);
            else if (kind == 1)
                r.Skip(12);
        }
    }
    if (r.version >= 70) r.Skip(1);
}

void CountedString(Reader &r, char **out) {
    // The length is a signed byte, so a text has at most 127 characters. Zero or less means no
    // text and leaves *out as it was.
    int n = r.I8();
    if (n <= 0) return;
    r.Need(n);
    char *text = static_cast<char *>(mem_malloc(n + 1));
    for (int i = 0; i < n; i++)
        text[i] = static_cast<char>(r.U8());
    text[n] = 0;
    mem_free(*out);
    *out = text;
}

// The object's lightmap records. Counts of sub-objects, faces and corners come from the object's model:
// a record that disagrees with the model is read and dropped.
void ReadObjectLightmaps(Reader &r, Object &obj, bool refused) {
    int subobjects = r.I8();
    int model = !refused && obj.render_type == RT_POLYOBJ ? obj.rend.pm.model_num : -1;
    PolyModel *pm = polymodel_Get(model) ? polymodel_Access(model) : nullptr;
    // The stored layout is of use only if the model has the same number of sub-objects. Otherwise
    // the whole block is still read through, since the rest of the object record comes after it.
    bool keep = pm && pm->subobject_count == subobjects;
    if (keep) object_AllocLightmaps(&obj);
    keep = keep && obj.has_lightmaps;
    // A dedicated server holds no lightmap records, so the arrays serve the reading alone and are
    // given back at the end.
    bool freeAtEnd = DedicatedServer;
    for (int s = 0; s < subobjects; s++) {
        int faces = r.Count(r.I16(), 32767, 2);
        auto *records =
            keep && s < MAX_SUBOBJECTS ? static_cast<ObjectLightmapFace *>(obj.lm_faces[s]) : nullptr;
        bool match = records && faces == obj.lm_face_count[s];
        // A single sub-object whose face count differs from the model's spoils the set: the ones
        // that match are still filled, but everything is freed at the end.
        if (keep && !match) freeAtEnd = true;
        for (int f = 0; f < faces; f++) {
            ObjectLightmapFace *face = match ? &records[f] : nullptr;
            uint16_t info = LightmapOf(r.I16());
            if (face && info != LIGHTMAP_INFO_NONE && LightmapInfos && !DedicatedServer) {
                face->lmi_handle = info;
                LightmapInfos[info].use_count++;
            }
            if (r.version <= 88) r.Skip(4);
            Vector3 right{1, 0, 0}, up{0, 1, 0};
            if (r.version >= 58) {
                if (r.version <= 59) r.Skip(12);
                right = r.Vec();
                up = r.Vec();
            }
            if (face) {
                face->right = right;
                face->up = up;
            }
            int uvs = r.Count(r.I8(), 127, 8);
            // The stored corners are taken when their number agrees with the face's; otherwise
            // they are passed over, two floats of four bytes each.
            if (face && face->u2 && uvs == face->vertex_count) {
                for (int k = 0; k < uvs; k++) {
                    face->u2[k] = r.F32();
                    face->v2[k] = r.F32();
                }
            } else {
                r.Skip(int64_t(uvs) * 8);
            }
        }
    }
    if (freeAtEnd) object_FreeLightmaps(&obj);
}

// An object the level does not keep gives back everything its record took: what the set-up made for its
// type (effect, AI record, battery states, attach list, turret tables), whether or not the set-up went
// through, and what the record read into it.
void DropObject(Object &obj) {
    object_FreeOwned(&obj);
    obj.type = OBJ_NONE;
}

void ReadObjectRecord(Reader &r, int slot, int handle);

// A record cut short or refused part-way gives back what it took so far: the level's emptying removes only
// the objects whose type it kept.
void ReadObject(Reader &r, int slot, int handle) {
    try {
        ReadObjectRecord(r, slot, handle);
    } catch (...) {
        DropObject(Objects[slot]);
        // Thrown on after the clean-up, because a broken record refuses the whole level and not
        // just this object.
        throw;
    }
}

void ReadObjectRecord(Reader &r, int slot, int handle) {
    // Reads what the object is first, lets object_InitRecord set up the slot for that type, then
    // lays the stored flags, orientation, name, scripts and lightmaps over the result. The set-up
    // therefore has to come before those writes. Linking into a room comes last, when the record
    // has been read to its end.
    Object &obj = Objects[slot];
    int type = r.U8();
    int id = r.version >= 34 ? r.I16() : r.U8();
    bool generic = type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
    if (generic)
        id = GenericOf(id);
    else if (type == OBJ_DOOR)
        id = DoorOf(id);
    // An object whose definition the game does not know becomes the first one of the same type, so
    // a level made with other tables still gets something of that kind.
    if (id == -1) {
        if (generic)
            id = objinfo_FindFirstOfType(type);
        else if (type == OBJ_DOOR)
            id = FirstDoorInUse();
    }
    char name[20] = "";
    if (r.version >= 95) r.String(name, sizeof name);
    if (type == OBJ_PLAYER) name[0] = 0;
    uint32_t file_flags = r.version >= 101 ? static_cast<uint32_t>(r.I32()) : r.U16();
    // Minus one marks that nothing was stored, so a stored 0 is still applied below.
    int shields = type == OBJ_DOOR && r.version >= 109 ? r.I16() : -1;
    int32_t room = r.I32();
    // Files before version 49 marked a terrain position by flag 0x100; the mark is moved into the
    // room number, where room_IsCell finds it.
    if (r.version < 49 && (file_flags & 0x100)) room |= ROOMNUM_CELL_BIT;
    Vector3 pos = r.Vec();
    SumCoordinate(pos.x);
    SumCoordinate(pos.y);
    SumCoordinate(pos.z);
    // A type the set-up refuses is read to its end and dropped; so is one the view would not know how to
    // draw, which would end the program when seen (the room object of an outside room, made afresh once
    // the level is read).
    bool refused = !object_InitRecord(&obj, type, id, handle, &pos, 0.0f, OBJECT_HANDLE_NONE) ||
                   !render_TypeDrawn(obj.render_type);
    // This is the one flag carried over from the file; the others are left to the set-up for the
    // type.
    obj.flags |= file_flags & OF_LEVEL_FLAG;
    if (r.version <= 36) {
        if (type == OBJ_PLAYER || type == OBJ_POWERUP || type == OBJ_ROBOT || type == OBJ_BUILDING ||
            type == OBJ_DOOR || type == 8)
            obj.flags |= OF_POLYGON_MODEL;
        else if (type == OBJ_WEAPON && obj.id < MAX_WEAPONS && !(Weapons[obj.id].flags & (0x2 | 0x20)))
            obj.flags |= OF_POLYGON_MODEL;
    }
    Matrix3 m;
    m.r = r.Vec();
    m.u = r.Vec();
    m.f = r.Vec();
    // The stored axes are squared up before they are used, and the bounds are updated after the
    // matrix is set because they depend on the object's orientation.
    mat_Orthogonalize(&m);
    object_SetMatrix(&obj, &m);
    object_UpdateBounds(&obj);
    if (name[0]) obj.name = mem_strdup(name);
    if (shields >= 0) obj.shields = static_cast<float>(shields);
    for (uint8_t &b : obj.carried_bytes)
        b = r.U8();
    obj.life_left = r.F32();
    if (r.version >= 65 && r.version <= 110) r.Skip(4);
    if (obj.control_type == CT_SOUNDSOURCE || obj.type == OBJ_SOUNDSOURCE) {
        if (r.version < 119) {
            int sound = r.I32();
            // A sound number outside the table becomes -1, no sound, and does not refuse the
            // level.
            obj.ctl.sound.sound_index = sound >= 0 && sound < MAX_SOUNDS ? sound : -1;
        } else {
            char sound[35];
            r.String(sound, sizeof sound);
            obj.ctl.sound.sound_index = LookupSound(sound);
        }
        obj.ctl.sound.volume = r.F32();
    }
    if (r.version >= 105) {
        CountedString(r, &obj.custom_script);
        CountedString(r, &obj.custom_module);
    }
    SkipOldScriptInfo(r, 46);
    if (r.version > 34 && r.U8()) ReadObjectLightmaps(r, obj, refused);

    // Linking by the stored room.
    obj.room = -1;
    // The record has been read in full here, so dropping the object leaves the file at the start
    // of the next one. A terrain cell that does not exist or cannot be linked refuses the level,
    // while a room that does not exist costs just the object.
    if (refused) {
        DropObject(obj);
    } else if (room_IsCell(room)) {
        if (room_CellOf(room) >= TERRAIN_CELLS || !object_LinkToRoom(slot, room)) throw LevelRefused{};
    } else if (room < 0 || room > highest_room || !Rooms[room].used) {
        DropObject(obj);
    } else if (Rooms[room].flags & ROOMF_OUTSIDE) {
        // An object stored in an outside room moves to the lowest-numbered room that is not
        // outside. A viewer is dropped instead, and so is any object when there is no such room.
        int inside = -1;
        for (int i = 0; i <= highest_room && inside < 0; i++)
            if (Rooms[i].used && !(Rooms[i].flags & ROOMF_OUTSIDE)) inside = i;
        if (type == OBJ_VIEWER || inside < 0)
            DropObject(obj);
        else
            object_LinkToRoom(slot, inside);
    } else {
        object_LinkToRoom(slot, room);
    }
    if (obj.type == OBJ_NONE) DropObject(obj);
    object_AttachHistory(&obj);
}

void ReadObjects(Reader &r) {
    int count = r.Count(r.I32(), INT32_MAX, 20);
    // Notes the slots written so far: a second record for the same slot would be set up over an
    // object that still holds its own data, so it refuses the level.
    std::vector<bool> filled(MAX_OBJECTS, false);
    for (int i = 0; i < count; i++) {
        int slot, handle;
        if (r.version >= 45) {
            handle = ConvertHandle(r, r.I32());
            slot = handle & OBJECT_SLOT_MASK;
        } else {
            // Before version 45 no handle was stored. Slots follow the file's order and the handle
            // is made up: object 3 gets 2051, which is slot 3 with 1 above the slot bits.
            slot = i;
            handle = i + 2048;
        }
        if (slot >= MAX_OBJECTS || filled[static_cast<size_t>(slot)]) throw LevelRefused{};
        filled[static_cast<size_t>(slot)] = true;
        ReadObject(r, slot, handle);
    }
    // The slots were written directly and not taken from the free list, so the list is rebuilt
    // from what the table now holds.
    object_RebuildFreeList();
}

// Triggers and paths --------------------------------------------------------------------------------

void ReadTriggers(Reader &r) {
    int count = r.Count(r.I32(), MAX_TRIGGERS, 8);
    for (int i = 0; i < count; i++) {
        FaceTrigger &t = Triggers[i];
        t.name[0] = 0;
        if (r.version >= 99) r.String(t.name, sizeof t.name);
        int room = r.I16(), face = r.I16();
        t.flags = r.I16();
        t.activators = r.I16();
        if (room < 0 || room > highest_room || !Rooms[room].used) throw LevelRefused{};
        // Before version 103 a trigger with TF_PORTAL named a portal of the room. The number is
        // exchanged for that portal's face and the flag cleared, so the test below and the rest of
        // the game deal with faces alone.
        if (r.version < 103 && (t.flags & TF_PORTAL)) {
            if (face < 0 || face >= Rooms[room].portal_count) throw LevelRefused{};
            face = Rooms[room].portals[face].face;
            t.flags = static_cast<int16_t>(t.flags & ~TF_PORTAL);
        }
        if (face < 0 || face >= Rooms[room].face_count) throw LevelRefused{};
        t.room = room;
        t.face = face;
        t.script_id = -1;
        t.script_instance = nullptr;
        SkipOldScriptInfo(r, 48);
        // Raised entry by entry after the checks, so when a later trigger refuses the level the
        // count covers finished ones only.
        trigger_count = i + 1;
    }
}

void ReadPaths(Reader &r) {
    // A second chunk replaces the first: its paths fill the table from slot 0 as the first's did.
    namedpath_ResetAll();
    int count = r.Count(r.I16(), MAX_NAMED_PATHS, 6);
    for (int i = 0; i < count; i++) {
        NamedPath &p = NamedPaths[i];
        p.used = 1;
        named_path_count++;
        // Allocated at full size before the node count is known; Count then holds node_count to
        // the same limit.
        p.nodes = static_cast<PathNode *>(mem_malloc(sizeof(PathNode) * MAX_PATH_NODES));
        r.String(p.name, sizeof p.name);
        p.node_count = r.Count(r.I32(), MAX_PATH_NODES, 20);
        p.flags = r.U8();
        for (int n = 0; n < p.node_count; n++) {
            PathNode &node = p.nodes[n];
            node.position = r.Vec();
            node.room = r.I32();
            node.flags = r.I32();
            if (r.version > 50) {
                node.forward = r.Vec();
                node.up = r.Vec();
            } else {
                // Files up to version 50 stored no orientation for a node; it looks along z with y
                // up.
                node.forward = Vector3{0, 0, 1};
                node.up = Vector3{0, 1, 0};
            }
        }
    }
}

// Routes and node graphs ----------------------------------------------------------------------------

void ReadRouteTables(Reader &r) {
    RouteTableRecord &t = RouteTable;
    t.tables_checksum = r.I32();
    t.vis_checksum = r.version >= 76 ? r.I32() : 0;
    int h = r.Count(r.I32(), MAX_PLACES - 1, 0);
    bool keep = false;
    if (r.version < 62) {
        r.Skip(2LL * h * h);
    } else {
        int columns = r.I32();
        if (r.version >= 110 && columns == MAX_PATH_PORTALS) {
            // h is a highest index in this layout: 9 means 10 rows of 10 route words and 10 rows
            // of portal costs. The whole size is checked at once, before the tables are written.
            // The older layouts, which use h as a count, are just passed over.
            r.Need(static_cast<int64_t>(h + 1) * (h + 1) * 2 +
                   static_cast<int64_t>(h + 1) * MAX_PATH_PORTALS * 4);
            for (int row = 0; row <= h; row++)
                for (int col = 0; col <= h; col++)
                    t.routes[row][col] = r.U16();
            for (int row = 0; row <= h; row++)
                for (int col = 0; col < MAX_PATH_PORTALS; col++)
                    t.portal_costs[row][col] = r.F32();
            t.component_count = r.I32();
            t.region_count = r.Count(r.I32(), MAX_TERRAIN_REGIONS, 4);
            if (r.version >= 112)
                for (int g = 0; g < t.region_count; g++) {
                    t.region_link_count[g] = r.Count(r.I32(), MAX_PATH_PORTALS, 8);
                    for (int k = 0; k < t.region_link_count[g]; k++) {
                        t.region_links[g][k].room = r.I32();
                        t.region_links[g][k].portal = r.I32();
                    }
                }
            // Versions 110 and 111 have the same tables without the region links, so their
            // contents are read but not kept.
            keep = r.version >= 112;
        } else {
            if (columns < 0 || columns > 32767) throw LevelRefused{};
            r.Skip(2LL * h * (h + 2LL * columns));
            if (r.version >= 107) r.Skip(4LL * h);
        }
    }
    // When nothing is kept this ends as EmptyLevelTables does for a level without the chunk:
    // checksums of 0, and -1 passed on in place of h.
    if (!keep) t.tables_checksum = t.vis_checksum = 0;
    t.boxes_checksum = t.tables_checksum;
    boa_StoredTablesRead(keep ? h : -1);
}

void ReadNodeGraphs(Reader &r) {
    // Places number the rooms first and the terrain regions after them: with highest_room at 9,
    // place 12 is region 12 - 9 - 1 = 2. The rooms must have been read by now, or a place would
    // fall on the wrong graph.
    int highest = r.I16();
    if (highest < -1 || highest > highest_room + MAX_TERRAIN_REGIONS) throw LevelRefused{};
    for (int g = 0; g <= highest; g++) {
        if (!r.U8()) continue;
        NodeGraph *graph = nullptr;
        if (g <= highest_room)
            graph = Rooms[g].used ? &Rooms[g].graph : nullptr;
        else
            graph = &RegionGraphs[g - highest_room - 1];
        if (!graph) throw LevelRefused{};
        // Frees what an earlier node chunk gave this place before the pointers are replaced.
        bnode_FreeGraph(graph);
        GraphsLoaded = true;
        int n = r.Count(r.I16(), MAX_GRAPH_NODES, 14);
        if (n == 0) continue;
        graph->nodes = static_cast<NavNode *>(mem_malloc(sizeof(NavNode) * n));
        // Each node gets a null edge list before any edge is read, so a graph abandoned half-way
        // can be freed without following an unset pointer.
        for (int i = 0; i < n; i++)
            graph->nodes[i] = NavNode{{0, 0, 0}, 0, nullptr};
        graph->node_count = n;
        for (int i = 0; i < n; i++) {
            NavNode &node = graph->nodes[i];
            node.pos = r.Vec();
            // An edge takes 11 bytes: room 2, node 1, spare 2, cost 2 and size 4. Files before
            // version 125 have one more, which its own Skip checks.
            int e = r.Count(r.I16(), 32767, 11);
            if (e == 0) continue;
            node.edges = static_cast<NavEdge *>(mem_malloc(sizeof(NavEdge) * e));
            node.edge_count = e;
            for (int k = 0; k < e; k++) {
                NavEdge &edge = node.edges[k];
                edge.room = r.I16();
                edge.node = static_cast<int8_t>(r.U8());
                edge.unused = 0;
                if (r.version < 125) r.Skip(1);
                edge.spare = r.I16();
                edge.cost = r.I16();
                // Holds each edge's cost at 1 or more, whatever the file says.
                if (edge.cost < 1) edge.cost = 1;
                edge.max_size = r.F32();
            }
        }
    }
    GraphsUsable = r.version > 123 ? r.U8() != 0 : false;
    GraphsLoaded = true;
    // Every edge must name a node of a graph that exists: the file format would allow an edge into a room
    // without nodes, but the robots' route walk steps along an edge into the node it names, and would
    // read one that is not there.
    for (int place = 0; place <= highest_room + MAX_TERRAIN_REGIONS; place++) {
        const NodeGraph *graph = place <= highest_room ? (Rooms[place].used ? &Rooms[place].graph : nullptr)
                                                       : &RegionGraphs[place - highest_room - 1];
        if (!graph) continue;
        for (int i = 0; i < graph->node_count; i++)
            for (int k = 0; k < graph->nodes[i].edge_count; k++) {
                const NavEdge &edge = graph->nodes[i].edges[k];
                int target = edge.room;
                const NodeGraph *to = nullptr;
                if (target >= 0 && target <= highest_room)
                    to = Rooms[target].used ? &Rooms[target].graph : nullptr;
                else if (target > highest_room && target <= highest_room + MAX_TERRAIN_REGIONS)
                    to = &RegionGraphs[target - highest_room - 1];
                // The node number is a signed byte, so a stored 200 arrives as -56 and is refused
                // here. This has to wait until all graphs are in, as an edge may lead to a place
                // with a higher number.
                if (!to || edge.node < 0 || edge.node >= to->node_count) throw LevelRefused{};
            }
    }
    NodeChunkRead = true;
}

// Level values --------------------------------------------------------------------------------------

void ReadSoundNames(Reader &r) {
    char name[35];
    r.String(name, sizeof name);
    // An empty name leaves the index as it was, which is -1 after EmptyLevelTables.
    if (name[0]) level_wall_hit_sound = LookupSound(name);
    r.String(name, sizeof name);
    if (name[0]) level_glass_break_sound = LookupSound(name);
}

void ReadBounceTextures(Reader &r) {
    int entries = r.version >= 132 ? 3 : 2;
    for (int i = 0; i < entries; i++) {
        char name[35];
        r.String(name, sizeof name);
        // An empty entry has no bounce value behind it, but an entry with an unknown texture does.
        // The value is therefore read before the lookup can end the step.
        if (!name[0]) continue;
        float bounce = r.F32();
        int texture = gametexture_LookupByName(name);
        if (texture < 0) continue;
        bounce_textures[i] = BounceTexture{texture, bounce};
        GameTextures[texture].flags |= 0x20;
    }
}

void ReadFaceBoxes(Reader &r) {
    // The stored number is a highest index, so n + 1 checksums follow; the limit of MAX_ROOMS - 1
    // keeps the last one inside the table.
    int n = r.Count(r.I32(), MAX_ROOMS - 1, 4);
    for (int i = 0; i <= n; i++)
        RoomBoxChecksums[i] = r.I32();
    for (int i = 0; i <= highest_room; i++) {
        Room &room = Rooms[i];
        // A zero word means that no boxes were stored for this room. Its checksum goes to 0,
        // whatever the list above held for it.
        if (!r.I32()) {
            RoomBoxChecksums[i] = 0;
            continue;
        }
        r.Skip(4);
        r.Need(static_cast<int64_t>(room.face_count) * 24);
        for (int f = 0; f < room.face_count; f++) {
            room.faces[f].box_min = r.Vec();
            room.faces[f].box_max = r.Vec();
        }
        RoomBoxChecksums[i] = r.I32();
        room.core_box_min = r.Vec();
        room.core_box_max = r.Vec();
        // Groups left by an earlier chunk go first, since the allocations below overwrite their
        // pointers.
        room_FreeFaceGroups(&room);
        int groups = r.Count(r.I16(), MAX_FACE_GROUPS, 2);
        if (groups == 0) continue;
        if (!room.used) throw LevelRefused{};
        room.face_group_sizes = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * groups));
        room.face_group_faces = static_cast<int16_t **>(mem_malloc(sizeof(int16_t *) * groups));
        room.face_group_min = static_cast<Vector3 *>(mem_malloc(sizeof(Vector3) * groups));
        room.face_group_max = static_cast<Vector3 *>(mem_malloc(sizeof(Vector3) * groups));
        room.face_group_sides = static_cast<uint8_t *>(mem_malloc(groups));
        // The entries are nulled before face_group_count is set, so a refusal in the loops below
        // leaves a table whose entries are either allocated or null.
        for (int g = 0; g < groups; g++)
            room.face_group_faces[g] = nullptr;
        room.face_group_count = static_cast<int16_t>(groups);
        for (int g = 0; g < groups; g++)
            room.face_group_sizes[g] = static_cast<int16_t>(r.Count(r.I16(), room.face_count, 2));
        for (int g = 0; g < groups; g++) {
            int size = room.face_group_sizes[g];
            // A group takes two bytes per face number, two corners of 12 bytes and a side byte: 45
            // bytes for a group of 10.
            r.Need(size * 2LL + 25);
            room.face_group_faces[g] =
                static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * (size ? size : 1)));
            for (int k = 0; k < size; k++) {
                int face = r.I16();
                if (face < 0 || face >= room.face_count) throw LevelRefused{};
                room.face_group_faces[g][k] = static_cast<int16_t>(face);
            }
            room.face_group_min[g] = r.Vec();
            room.face_group_max[g] = r.Vec();
            room.face_group_sides[g] = r.U8();
        }
    }
    BoxChunkRead = true;
}

void ReadMatcens(Reader &r) {
    // The matcen reader takes its bytes straight from the file, so they are measured by the file
    // position and added to pos. Need(0) then refuses the level if that went past the chunk's end.
    int start = cfile_Position(r.file);
    if (!loadlevel_ReadMatcens(r.file, r.Left())) throw LevelRefused{};
    r.pos += cfile_Position(r.file) - start;
    r.Need(0);
}

} // namespace

// All or nothing: when one matcen cannot be made or read, the whole table is deleted and not just
// the entry that failed.
bool loadlevel_ReadMatcens(CFILE *file, int bytes) {
    int start = cfile_Position(file);
    int count;
    try {
        if (bytes < 4) return false;
        count = cfile_ReadInt32(file);
    } catch (cfile_error *) {
        return false;
    }
    if (count < 0 || count > MAX_MATCENS) return false;
    for (int i = 0; i < count; i++) {
        int index = matcen_NewNamed("");
        // What is left shrinks by everything read since start, the count's four bytes included: of
        // 100 bytes with the file 30 further on, the next matcen may use 70.
        int left = bytes - (cfile_Position(file) - start);
        if (index < 0 || !Matcens[index]->Read(file, left, LevelTextureMap, MAX_TEXTURES)) {
            matcen_DeleteTable();
            return false;
        }
    }
    return true;
}

namespace {

// Lightmaps -----------------------------------------------------------------------------------------

void ReadLightmapsOld(Reader &r) {
    // Here each record brings a page of its own, while in the newer chunk several records share
    // one.
    int count = r.Count(r.I32(), MAX_LIGHTMAP_INFOS, 9);
    LightmapMap.assign(static_cast<size_t>(count), LIGHTMAP_INFO_NONE);
    for (int i = 0; i < count; i++) {
        int w = r.I32(), h = r.I32();
        int type = r.U8();
        // At most 128 a side also keeps both sizes within the record's byte fields.
        if (w < 1 || h < 1 || w > 128 || h > 128) throw LevelRefused{};
        uint16_t info = lightmapinfo_Alloc(w, h, type, true);
        if (info == LIGHTMAP_INFO_NONE) throw LevelRefused{};
        // Noted before the next read that can throw, so that DropLightmaps finds the record after
        // a refusal.
        ReadRecords.push_back(info);
        LightmapMap[static_cast<size_t>(i)] = info;
        LightmapInfo &rec = LightmapInfos[info];
        if (r.version <= 38) {
            rec.texel_size_x = r.U8();
            rec.texel_size_y = r.U8();
        } else if (r.version <= 65) {
            rec.texel_size_x = static_cast<uint8_t>(loadlevel_Truncate(r.F32()));
            rec.texel_size_y = static_cast<uint8_t>(loadlevel_Truncate(r.F32()));
        } else {
            rec.texel_size_x = static_cast<uint8_t>(r.I8());
            rec.texel_size_y = static_cast<uint8_t>(r.I8());
        }
        rec.upper_left = r.Vec();
        if (r.version < 58) r.Skip(24);
        rec.normal = r.version >= 59 ? r.Vec() : Vector3{0, 0, 1};
        uint16_t *texels = lightmap_Pixels(rec.lightmap);
        int n = w * h;
        if (r.version <= 37) {
            r.Need(n * 2LL);
            for (int k = 0; k < n; k++)
                texels[k] = r.U16();
        } else {
            r.Packed(texels, n);
        }
        if (r.version < 64)
            for (int k = 0; k < n; k++) {
                // Old texels have 5 bits of red, 6 of green and 5 of blue; the new form has 5 of
                // each below a set top bit. 0x8410, with parts 16, 32 and 16, loses the lowest
                // green bit and becomes 0xC210. The value 0x07E0 becomes 0, the one result without
                // the top bit.
                uint16_t c = texels[k];
                texels[k] = c == 0x07E0 ? 0
                                        : static_cast<uint16_t>(0x8000 | ((c >> 11) & 0x1F) << 10 |
                                                                ((c >> 6) & 0x1F) << 5 | (c & 0x1F));
            }
        if (i % 10 == 0) mission_LoadingScreen(LOAD_STAGE_READING, 0, 0);
    }
}

void ReadLightmapsNew(Reader &r) {
    // Reads the pages first, then the records that each name a rectangle on one of them. The
    // records are allocated without a page of their own. Until SettleLightmapCounts a page has
    // just the reader's single use, however many records point to it.
    int pages = r.Count(r.I32(), MAX_LIGHTMAPS, 5);
    std::vector<uint16_t> handles;
    for (int i = 0; i < pages; i++) {
        int w = r.I16(), h = r.I16();
        if (w < 1 || h < 1 || w > 128 || h > 128) throw LevelRefused{};
        uint16_t page = lightmap_Create(w, h);
        if (page == LIGHTMAP_NONE) throw LevelRefused{};
        NewLightmapPages.push_back(page);
        handles.push_back(page);
        r.Packed(lightmap_Pixels(page), w * h);
        // With more than 4 pages the divisor is at least 1, so the remainder cannot divide by
        // zero; with 23 pages the screen is updated at every fourth.
        if (pages > 4 && i % (pages / 5) == 0) mission_LoadingScreen(LOAD_STAGE_READING, 0, 0);
    }
    int count = r.Count(r.I32(), MAX_LIGHTMAP_INFOS, 33);
    LightmapMap.assign(static_cast<size_t>(count), LIGHTMAP_INFO_NONE);
    for (int i = 0; i < count; i++) {
        int page = r.I16(), w = r.I16(), h = r.I16();
        int type = r.U8();
        if (page < 0 || page >= pages || w < 1 || h < 1 || w > 128 || h > 128) throw LevelRefused{};
        uint16_t info = lightmapinfo_Alloc(w, h, type, false);
        if (info == LIGHTMAP_INFO_NONE) throw LevelRefused{};
        ReadRecords.push_back(info);
        LightmapMap[static_cast<size_t>(i)] = info;
        LightmapInfo &rec = LightmapInfos[info];
        rec.lightmap = handles[static_cast<size_t>(page)];
        if (r.version > 90) {
            int x = r.I16(), y = r.I16();
            // The rectangle must lie within its page, or texels would be addressed outside the
            // page's block: 40 wide at x 100 ends at 140 and is refused on a page 128 wide.
            if (x < 0 || y < 0 || x + w > lightmap_Width(rec.lightmap) ||
                y + h > lightmap_Height(rec.lightmap))
                throw LevelRefused{};
            rec.x = static_cast<uint8_t>(x);
            rec.y = static_cast<uint8_t>(y);
        }
        rec.texel_size_x = r.U8();
        rec.texel_size_y = r.U8();
        rec.upper_left = r.Vec();
        rec.normal = r.Vec();
        if (count > 49 && i % (count / 50) == 0) mission_LoadingScreen(LOAD_STAGE_READING, 0, 0);
    }
}

// The reader's own use of each record goes; each page ends with one use per record sharing it.
void SettleLightmapCounts() {
    std::vector<uint16_t> noted, release;
    for (uint16_t info : ReadRecords) {
        if (info == LIGHTMAP_INFO_NONE) continue;
        LightmapInfo &rec = LightmapInfos[info];
        if (rec.use_count == 0) continue;
        uint16_t page = rec.lightmap;
        if (lightmap_Pixels(page)) {
            // A page begins with one use. Three records on it raise that to 4, and the single
            // release after this loop leaves 3, one for each record. noted keeps a shared page
            // from being released more than once.
            Lightmaps[page].ref_count++;
            bool seen = false;
            for (uint16_t p : noted)
                seen = seen || p == page;
            if (!seen) noted.push_back(page);
        }
        // A count of 1 means that the reader alone holds the record, so it is freed. That waits
        // for the loop further down, because freeing a record also gives back a use of its page
        // and the page counts have to be right first.
        if (rec.use_count == 1)
            release.push_back(info);
        else
            rec.use_count--;
    }
    for (uint16_t page : noted)
        lightmap_Release(page);
    for (uint16_t info : release)
        lightmapinfo_Release(info);
    // A page that no record took would otherwise be held for ever.
    for (uint16_t page : NewLightmapPages) {
        bool taken = false;
        for (uint16_t p : noted)
            taken = taken || p == page;
        if (!taken) lightmap_Release(page);
    }
    NewLightmapPages.clear();
}

// What the reader still holds of a refused level's lightmaps.
void DropLightmaps() {
    for (uint16_t info : ReadRecords) {
        if (info == LIGHTMAP_INFO_NONE || !LightmapInfos) continue;
        LightmapInfo &rec = LightmapInfos[info];
        bool shared = false;
        for (uint16_t p : NewLightmapPages)
            shared = shared || p == rec.lightmap;
        // A record on a shared page holds no use of it: the page is released once below.
        if (shared) rec.lightmap = LIGHTMAP_NONE;
        // Objects may still hold uses at this point, so the count is run down to zero here. A
        // release they make later finds a count of 0, and lightmapinfo_Release returns without
        // doing anything.
        while (rec.use_count > 0)
            lightmapinfo_Release(info);
    }
    for (uint16_t page : NewLightmapPages)
        lightmap_Release(page);
    NewLightmapPages.clear();
    LightmapMap.clear();
    ReadRecords.clear();
}

// Terrain -------------------------------------------------------------------------------------------

void ReadTerrainHeights(Reader &r) {
    std::vector<uint8_t> heights(TERRAIN_CELLS);
    if (r.version >= 32) {
        r.Packed(heights.data(), TERRAIN_CELLS);
        // Heights count towards the checksum from version 32 on; the unpacked heights of older
        // files do not.
        for (uint8_t h : heights)
            Sum(h);
    } else {
        r.Need(TERRAIN_CELLS);
        for (uint8_t &h : heights)
            h = r.U8();
    }
    for (int i = 0; i < TERRAIN_CELLS; i++)
        TerrainCells[i].heightByte = heights[static_cast<size_t>(i)];
}

void ReadTerrainTiles(Reader &r) {
    std::vector<uint8_t> flags(TERRAIN_CELLS);
    bool have_flags = false;
    if (r.version <= 31) {
        r.Skip(2LL * TERRAIN_CELLS * 2);
        if (r.version >= 16) {
            r.Need(TERRAIN_CELLS);
            for (uint8_t &f : flags)
                f = r.U8();
            have_flags = true;
            r.Skip(2LL * TERRAIN_CELLS);
        } else {
            r.Skip(8LL * TERRAIN_CELLS);
        }
    } else {
        if (r.version < 102) {
            r.SkipPacked<uint16_t>(TERRAIN_CELLS);
            r.SkipPacked<uint16_t>(TERRAIN_CELLS);
        } else {
            uint16_t textures[TERRAIN_TILES];
            uint8_t tile_flags[TERRAIN_TILES];
            r.Packed(textures, TERRAIN_TILES);
            r.Packed(tile_flags, TERRAIN_TILES);
            for (int i = 0; i < TERRAIN_TILES; i++) {
                TerrainTiles[i].texture =
                    static_cast<int16_t>(TextureOrZero(static_cast<int16_t>(textures[i])));
                uint8_t f = tile_flags[i];
                // A tile with none of its high four bits set gets 0x10: 0x03 becomes 0x13, while
                // 0x23 stays as it is.
                TerrainTiles[i].flags = (f & 0xF0) ? f : static_cast<uint8_t>(f | 0x10);
            }
        }
        r.Packed(flags.data(), TERRAIN_CELLS);
        have_flags = true;
        if (r.version < 102) {
            r.SkipPacked<uint8_t>(TERRAIN_CELLS);
            r.SkipPacked<uint8_t>(TERRAIN_CELLS);
        }
    }
    if (have_flags)
        for (int i = 0; i < TERRAIN_CELLS; i++)
            TerrainCells[i].flags = flags[static_cast<size_t>(i)];
}

void ReadTerrainSky(Reader &r) {
    if (r.version >= 41) {
        if (r.version >= 88) Sky.fogScale = r.F32();
        if (r.version >= 87) Sky.lightDamage = r.F32();
        Sky.textured = r.I8();
        if (r.version < 43) r.Skip(32);
        if (r.version >= 43 && r.version <= 73) r.Skip(64);
        if (r.version >= 74) {
            if (r.version < 104)
                r.Skip(8);
            else
                Sky.texture = static_cast<int16_t>(TextureOrZero(r.I16()));
            if (r.version < 114) r.Skip(32);
        }
    }
    Sky.skyColor = static_cast<uint32_t>(r.I32());
    Sky.horizonColor = static_cast<uint32_t>(r.I32());
    Sky.fogColor = static_cast<uint32_t>(r.I32());
    Sky.flags = r.I32();
    if (r.version >= 69) {
        float radius = r.F32();
        // Before version 74 the stored radius is read to keep the place in the file, but 2500 is
        // used.
        if (r.version < 74) radius = 2500.0f;
        terrain_BuildSky(radius, Sky.flags, true);
    }
    Sky.rotateRate = r.version >= 104 ? r.F32() : 0.0f;
    int satellites = r.Count(r.I32(), MAX_SATELLITES, 14);
    Sky.satelliteCount = static_cast<uint8_t>(satellites);
    for (int s = 0; s < satellites; s++) {
        Sky.satelliteTextures[s] = static_cast<int16_t>(TextureOrZero(r.I16()));
        Sky.satellitePositions[s] = r.Vec();
        Sky.satelliteFlags[s] = r.version >= 44 ? r.U8() : 0;
        if (r.version >= 116) {
            Sky.satelliteSizes[s] = r.F32();
        } else {
            // Before version 116 the stored position serves as a direction: it is brought to
            // length 1 and then set at three times the sky's radius, so 7500 for a radius of 2500.
            vec_Normalize(&Sky.satellitePositions[s]);
            vec_Scale(&Sky.satellitePositions[s], &Sky.satellitePositions[s], 3.0f * Sky.radius);
            Sky.satelliteSizes[s] = 500.0f;
        }
        if (r.version >= 75) {
            Sky.satelliteRed[s] = r.F32();
            Sky.satelliteGreen[s] = r.F32();
            Sky.satelliteBlue[s] = r.F32();
        }
    }
    if (r.version <= 56) r.Skip(8);
    if (r.version <= 31) {
        // Before version 24 one byte per cell serves all four light values, from then on each has
        // its own. The size of the whole table is checked before the first cell is changed.
        r.Need(r.version < 24 ? TERRAIN_CELLS : 4LL * TERRAIN_CELLS);
        for (TerrainCell &c : TerrainCells) {
            if (r.version < 24) {
                c.l = c.r = c.g = c.b = r.U8();
            } else {
                c.l = r.U8();
                c.r = r.U8();
                c.g = r.U8();
                c.b = r.U8();
            }
        }
        if (r.version >= 25) {
            r.Need(TERRAIN_CELLS);
            for (uint8_t &layer : lightLayers)
                layer = r.U8();
        }
    } else {
        std::vector<uint8_t> bytes(TERRAIN_CELLS);
        // From version 32 on the light values come as four packed arrays, all of l, then r, g and
        // b, where the older layout put the four together cell by cell.
        for (int k = 0; k < 4; k++) {
            r.Packed(bytes.data(), TERRAIN_CELLS);
            for (int i = 0; i < TERRAIN_CELLS; i++) {
                TerrainCell &c = TerrainCells[i];
                uint8_t b = bytes[static_cast<size_t>(i)];
                (k == 0 ? c.l : k == 1 ? c.r : k == 2 ? c.g : c.b) = b;
            }
        }
        r.Packed(lightLayers, TERRAIN_CELLS);
        if (r.version >= 72) {
            occlusionChecksum = r.I32();
            r.Packed(terrainOcclusion, TERRAIN_OCCLUSION_BYTES);
        }
    }
}

void ReadTerrain(Reader &r) {
    terrain_ResetForLevel();
    // The terrain chunk holds chunks of its own. r.end is drawn in to each inner one so that its
    // reader cannot take bytes of the next, and is set back to chunk_end before another tag is
    // read.
    int chunk_end = r.end;
    while (r.Left() > 0) {
        char tag[4];
        for (char &c : tag)
            c = static_cast<char>(r.U8());
        int at = r.pos;
        int length = r.I32();
        if (length < 4 || length > chunk_end - at) throw LevelRefused{};
        if (std::memcmp(tag, "TEND", 4) == 0) break;
        r.end = at + length;
        if (std::memcmp(tag, "TERH", 4) == 0)
            ReadTerrainHeights(r);
        else if (std::memcmp(tag, "TETM", 4) == 0)
            ReadTerrainTiles(r);
        else if (std::memcmp(tag, "TSKY", 4) == 0)
            ReadTerrainSky(r);
        r.end = chunk_end;
        r.pos = at + length;
        cfile_Seek(r.file, r.pos, 0);
    }
    // Built after the loop, because the inner chunks may come in any order and the heights may be
    // the last of them.
    terrain_BuildHeightTree();
    terrain_ComputeNormals();
    terrain_RebuildLightmaps();
}

void ReadSoundBands(Reader &r) {
    // Eleven bytes is the shortest entry: an empty name, two height bytes and two volumes.
    int count = r.Count(r.I32(), MAX_LEVEL_SOUNDS, 11);
    for (int i = 0; i < count; i++) {
        LevelSound &s = LevelSounds[i];
        if (r.version < 119) {
            int sound = r.I32();
            s.sound = sound >= 0 && sound < MAX_SOUNDS ? sound : -1;
        } else {
            char name[35];
            r.String(name, sizeof name);
            s.sound = LookupSound(name);
        }
        s.low_height = r.U8();
        s.high_height = r.U8();
        s.low_volume = r.F32();
        s.high_volume = r.F32();
    }
}

void ReadInfo(Reader &r) {
    char name[100];
    r.String(name, sizeof name);
    std::snprintf(level_name, sizeof level_name, "%s", loadlevel_LocalizedLevelName(name));
    r.String(level_designer, sizeof level_designer);
    r.String(level_info_line, sizeof level_info_line);
    r.String(level_notes, sizeof level_notes);
    LevelGravity = r.version >= 83 ? r.F32() : -32.2f;
    // Files too old to hold these two switches keep the false that EmptyLevelTables gave them.
    if (r.version >= 131) PowerupsIgnoreWind = r.I32() != 0;
    if (r.version >= 122) CeilingEnabled = r.I32() != 0;
    if (r.version >= 127) {
        CeilingHeight = r.F32();
        // Counted just when the file stored it, so the fixed 350 of older files leaves their
        // checksum alone.
        SumCoordinate(CeilingHeight);
    } else {
        CeilingHeight = 350.0f;
    }
}

void ReadBsp(Reader &r) {
    bsp_Reset();
    LevelBsp.stored_value = r.I32();
    if (!bsp_ReadTree(r.file, &LevelBsp.root, r.Left())) throw LevelRefused{};
    // bsp_ReadTree takes its bytes straight from the file, so pos is picked up from the file
    // afterwards.
    r.pos = cfile_Position(r.file);
}

// Emptying ------------------------------------------------------------------------------------------

void EmptyLevelTables() {
    // Runs before a level is read and again after a refusal, so it has to work on tables that are
    // empty, full or half filled.
    room_FreeAllRooms();
    matcen_DeleteTable();
    life_Reset();
    LevelGoals.ClearAll();
    // Objects a refused read wrote into their slots are not counted yet: counted, they are removed with the
    // rest and give back what they hold.
    object_RebuildFreeList();
    object_RemoveAllAtExit();
    render_ResetGlows();
    object_InitTable();
    trigger_FreeAtExit();
    namedpath_ResetAll();
    Game.clearLevelSounds();
    bsp_FreeIfBuilt(&LevelBsp);
    std::snprintf(level_name, sizeof level_name, "Unnamed");
    std::snprintf(level_designer, sizeof level_designer, "Anonymous");
    level_info_line[0] = 0;
    level_notes[0] = 0;
    PowerupsIgnoreWind = false;
    CeilingEnabled = false;
    level_wall_hit_sound = level_glass_break_sound = -1;
    for (BounceTexture &b : bounce_textures)
        b = BounceTexture{-1, 1.0f};
    for (int16_t &t : LevelTextureMap)
        t = -1;
    for (int16_t &g : LevelGenericMap)
        g = -1;
    for (int16_t &d : LevelDoorMap)
        d = -1;
    for (int32_t &p : PlayerStartTeams)
        p = 0;
    RouteTable.tables_checksum = RouteTable.vis_checksum = 0;
    boa_StoredTablesRead(-1);
    // A level without terrain has flat ground at 0, not the heights of the level before it (its checksum
    // counts them).
    for (TerrainCell &c : TerrainCells) {
        c.y = c.renderY = 0;
        c.heightByte = 0;
    }
    std::memset(RoomBoxChecksums, 0, sizeof RoomBoxChecksums);
    bnode_FreeRegionGraphs();
}

bool Tag(const char *tag, const char *name) {
    return std::memcmp(tag, name, 4) == 0;
}

void ReadChunks(Reader &r, int file_length) {
    while (r.pos < file_length) {
        // Opened up to the whole file for the tag and length, then drawn in to the chunk, so that
        // a reader cannot take bytes of the next chunk.
        r.end = file_length;
        char tag[4];
        for (char &c : tag)
            c = static_cast<char>(r.U8());
        int at = r.pos;
        // The length counts its own four bytes: a chunk with 10 bytes of content has length 14,
        // and the next tag lies at + 14.
        int length = r.I32();
        // A length below 4 would never move on; one past the end names bytes that are not there.
        if (length < 4 || length > file_length - at) throw LevelRefused{};
        r.end = at + length;
        // A tag that matches none of these is passed over by the seek at the end of the loop. On a
        // dedicated server the two lightmap tags go the same way.
        if (Tag(tag, "TXNM"))
            ReadNameRemap(r, NameKind::Texture);
        else if (Tag(tag, "GNNM"))
            ReadNameRemap(r, NameKind::Generic);
        else if (Tag(tag, "DRNM"))
            ReadNameRemap(r, NameKind::Door);
        else if (Tag(tag, "ROOM"))
            ReadRooms(r, at, length, file_length);
        else if (Tag(tag, "RWND"))
            ReadWind(r);
        else if (Tag(tag, "PSTR"))
            ReadPlayerStarts(r);
        else if (Tag(tag, "OHND"))
            ReadObjectHandles(r);
        else if (Tag(tag, "OBJS"))
            ReadObjects(r);
        else if (Tag(tag, "TRIG"))
            ReadTriggers(r);
        else if (Tag(tag, "PATH"))
            ReadPaths(r);
        else if (Tag(tag, "CBOA"))
            ReadRouteTables(r);
        else if (Tag(tag, "NODE"))
            ReadNodeGraphs(r);
        else if (Tag(tag, "OSND"))
            ReadSoundNames(r);
        else if (Tag(tag, "FFTM"))
            ReadBounceTextures(r);
        else if (Tag(tag, "AABB"))
            ReadFaceBoxes(r);
        else if (Tag(tag, "MTCN"))
            ReadMatcens(r);
        else if (Tag(tag, "LVLG"))
            LevelGoals.ReadFromFile(r.file);
        else if (Tag(tag, "LIFE")) {
            if (!life_ReadChunk(r.file, r.Left())) throw LevelRefused{};
        } else if (Tag(tag, "LMAP") && !DedicatedServer)
            ReadLightmapsOld(r);
        else if (Tag(tag, "NLMP") && !DedicatedServer)
            ReadLightmapsNew(r);
        else if (Tag(tag, "CNBS"))
            ReadBsp(r);
        else if (Tag(tag, "TSND"))
            ReadSoundBands(r);
        else if (Tag(tag, "TERR"))
            ReadTerrain(r);
        else if (Tag(tag, "INFO"))
            ReadInfo(r);
        // The next chunk starts where this one's length says, whatever its reader took.
        r.pos = at + length;
        cfile_Seek(r.file, r.pos, 0);
        mission_LoadingScreen(LOAD_STAGE_READING, r.pos / float(file_length), 0);
    }
}

// The starts into the player records; false for a network level without any start.
bool CollectPlayerStarts() {
    if (!player_CollectStarts()) return false;
    // Until the level starts and resets the ship, the view is drawn from the first player's ship.
    if (ViewerObject || (GameModeFlags & GM_MULTI)) return true;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_PLAYER && Objects[i].id == 0) {
            ViewerObject = &Objects[i];
            return true;
        }
    return true;
}

} // namespace

int32_t loadlevel_Truncate(float value) {
    // A NaN is unequal to itself and gives 0. Values outside the 32-bit range are held at its
    // ends, because converting them directly is undefined in C++: 3e9 gives 2147483647. In between
    // the fraction is cut towards zero, so -1.9 gives -1.
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

const char *loadlevel_LocalizedLevelName(const char *name) {
    // One static buffer serves all calls, so the caller must copy the name before the next one.
    static char result[256];
    std::snprintf(result, sizeof result, "%s", name);
    int language = loc_CurrentLanguage();
    if (language <= LANG_ENGLISH) return result;
    char **english = nullptr, **local = nullptr;
    int english_count = 0, local_count = 0;
    // The same file name is loaded twice, once under English and once under the current language.
    // Entry i of one table is the translation of entry i of the other, so the English name is
    // searched for its index. Selecting the current language for the second load also restores the
    // setting.
    loc_SelectLanguage(LANG_ENGLISH);
    bool ok = loc_LoadTableFile("level_names.str", &english, &english_count);
    loc_SelectLanguage(language);
    ok = loc_LoadTableFile("level_names.str", &local, &local_count) && ok;
    if (ok && english && local)
        for (int i = 0; i < english_count && i < local_count; i++)
            if (english[i] && local[i] && strcasecmp(english[i], name) == 0) {
                std::snprintf(result, sizeof result, "%s", local[i]);
                break;
            }
    loc_FreeTableFile(english, english_count);
    loc_FreeTableFile(local, local_count);
    return result;
}

namespace {
// The walk of the level start's page-in, counting what it will have to read; each table's entries are
// visited once.
struct PageInCounter {
    std::vector<bool> textures = std::vector<bool>(MAX_TEXTURES, false);
    std::vector<bool> models = std::vector<bool>(MAX_POLY_MODELS, false);
    std::vector<bool> weapons = std::vector<bool>(MAX_WEAPONS, false);
    std::vector<bool> generics = std::vector<bool>(MAX_OBJECT_IDS, false);
    std::vector<bool> bitmaps = std::vector<bool>(MAX_BITMAPS, false);
    std::vector<bool> clips = std::vector<bool>(MAX_VCLIPS, false);
    std::vector<bool> sounds = std::vector<bool>(MAX_SOUNDS, false);
    std::vector<bool> samples = std::vector<bool>(MAX_SOUND_FILES, false);
    // Samples are read only by a running sound library, and never on a dedicated server.
    bool soundsLoad = GameSound.IsReady() && !DedicatedServer;

    // False for an index outside the table or one seen before, and the visit ends there. This also
    // stops endless recursion, for instance a weapon that spawns a robot whose batteries fire the
    // same weapon.
    static bool Mark(std::vector<bool> &seen, int i) {
        if (i < 0 || static_cast<size_t>(i) >= seen.size() || seen[static_cast<size_t>(i)]) return false;
        seen[static_cast<size_t>(i)] = true;
        return true;
    }
    void Bitmap(int handle) {
        if (handle > 0 && handle < MAX_BITMAPS && Mark(bitmaps, handle) && Bitmaps[handle].ref_count > 0 &&
            (Bitmaps[handle].flags & BITMAP_PAGED_OUT))
            PageInCount++;
    }
    void Clip(int clip) {
        if (clip >= 0 && clip < MAX_VCLIPS && Mark(clips, clip) && GameVClips[clip].used &&
            (GameVClips[clip].flags & VCF_NOT_LOADED))
            PageInCount++;
    }
    // Sounds sharing a sample file read it once.
    void Sound(int s) {
        if (!soundsLoad || s < 0 || s >= MAX_SOUNDS || !Sounds[s].used || !Mark(sounds, s)) return;
        int file = Sounds[s].sample_index;
        if (file < 0 || file >= MAX_SOUND_FILES || !Mark(samples, file)) return;
        const SampleFile &f = SoundFiles[file];
        // A sample file is counted unless it is in use, has 8-bit or 16-bit data and a length
        // above 0.
        if (!(f.used && (f.sample_8bit || f.sample_16bit) && f.np_sample_length > 0)) PageInCount++;
    }
    void Texture(int t) {
        if (t <= 0 || t >= MAX_TEXTURES || !GameTextures[t].used || !Mark(textures, t)) return;
        const TextureInfo &info = GameTextures[t];
        // The image field is a clip number for an animated texture and a bitmap handle for any
        // other, so the flag decides which table is visited.
        if (info.flags & TF_ANIMATED)
            Clip(info.image);
        else
            Bitmap(info.image);
        // The texture shown after destruction is needed as well. Two textures that name each other
        // end at Mark.
        if (info.flags & TF_DESTROYABLE) Texture(info.destroyed);
    }
    void Model(int m) {
        if (m < 0 || m >= MAX_POLY_MODELS || !PolyModels[m].used || !Mark(models, m)) return;
        const PolyModel &pm = PolyModels[m];
        if (pm.flags & PMF_NOT_RESIDENT) PageInCount++;
        for (int t = 0; t < pm.n_textures; t++)
            Texture(pm.textures[t]);
    }
    void Batteries(const BatteryDef *batteries) {
        if (!batteries) return;
        for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
            for (int g = 0; g < MAX_WB_GUNPOINTS; g++) {
                Weapon(batteries[b].gp_weapon_index[g]);
                Sound(batteries[b].fm_fire_sound_index[g]);
            }
    }
    void Weapon(int w) {
        if (w < 0 || w >= MAX_WEAPONS || !Weapons[w].used || !Mark(weapons, w)) return;
        const WeaponDef &d = Weapons[w];
        // The same handle indexes different tables: the flags say clip or bitmap, and with neither
        // set it is a model.
        if (d.flags & WF_IMAGE_VCLIP)
            Clip(d.fire_image_handle);
        else if (d.flags & WF_IMAGE_BITMAP)
            Bitmap(d.fire_image_handle);
        else
            Model(d.fire_image_handle);
        if (d.flags & WF_ICON_IS_CLIP)
            Clip(d.icon_handle);
        else
            Bitmap(d.icon_handle);
        for (int t :
             {d.explode_image_handle, d.smoke_handle, d.scorch_handle, d.icon_texture, d.particle_handle})
            Texture(t);
        if (d.spawn_count > 0) {
            Weapon(d.spawn_handle);
            Weapon(d.alternate_spawn_handle);
        }
        Generic(d.robot_spawn_handle);
        for (int16_t sound : d.sounds)
            if (sound != 0) Sound(sound);
    }
    void Generic(int id) {
        if (id < 0 || id >= MAX_OBJECT_IDS || Object_info[id].type == OBJ_TYPE_FREE || !Mark(generics, id))
            return;
        const ObjectTypeInfo &def = Object_info[id];
        Model(def.render_handle);
        Model(def.med_render_handle);
        Model(def.lo_render_handle);
        for (int16_t sound : def.sounds)
            Sound(sound);
        Batteries(def.static_wb);
        if (def.anim)
            for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
                for (const AnimState &a : def.anim[c])
                    Sound(static_cast<int>(a.anim_sound));
        for (int k = 0; k < 2; k++)
            if (def.dspew_number[k] > 0) Generic(def.dspew[k]);
        // Each object type also brings in weapon 0; after the first time Mark ends the visit at
        // once.
        Weapon(0);
    }
    void Ship(int s) {
        // Ships have no seen list of their own. A second visit would add nothing, since the
        // models, weapons, sounds and object types reached from here are marked.
        if (s < 0 || s >= MAX_SHIPS || !Ships[s].used) return;
        const ShipInfo &ship = Ships[s];
        for (int m :
             {ship.model_handle, ship.dying_model_handle, ship.med_render_handle, ship.lo_render_handle})
            Model(m);
        Batteries(ship.static_wb);
        for (int w = 0; w < MAX_WBS_PER_OBJ; w++) {
            Sound(ship.firing_sound[w]);
            Sound(ship.fire_flags_sound[w]);
            Generic(ship.spew_powerup[w]);
        }
    }
    void Door(int d) {
        if (d < 0 || d >= MAX_DOORS || !Doors[d].used) return;
        Model(Doors[d].model);
        Sound(Doors[d].open_sound);
        Sound(Doors[d].close_sound);
    }
};
} // namespace

void loadlevel_CountPageIns() {
    PageInCounter count;
    // The counter adds to this global, so it is cleared before the first visit.
    PageInCount = 0;
    // A LocalPlayer outside the table falls back on the ship of player 0.
    count.Ship(Players[0 <= LocalPlayer && LocalPlayer < MAX_PLAYERS ? LocalPlayer : 0].ship);
    count.Texture(gametexture_LookupByName("LightFlareStar"));
    count.Texture(gametexture_LookupByName("LightFlare"));
    for (const FireballInfo &fireball : Fireballs) {
        char name[sizeof fireball.name + 1] = {};
        // A name that fills its field has no closing zero, hence strnlen and the extra byte in the
        // copy. The last four characters are cut off for the lookup, so a 12-character name is
        // looked up by its first 8.
        size_t n = strnlen(fireball.name, sizeof fireball.name);
        if (n < 4) continue;
        std::memcpy(name, fireball.name, n - 4);
        count.Texture(gametexture_LookupByName(name));
    }
    for (const char *name : StaticSoundNames)
        count.Sound(sound_LookupSound(name));
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        if (!Rooms[r].used) continue;
        for (int f = 0; f < Rooms[r].face_count; f++)
            count.Texture(Rooms[r].faces[f].texture);
    }
    for (const TerrainTile &t : TerrainTiles)
        count.Texture(t.texture);
    if (Sky.textured) count.Texture(Sky.texture);
    for (int s = 0; s < Sky.satelliteCount && s < MAX_SATELLITES; s++)
        count.Texture(Sky.satelliteTextures[s]);
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        if (obj.type == OBJ_ROBOT || obj.type == OBJ_POWERUP || obj.type == OBJ_CLUTTER ||
            obj.type == OBJ_BUILDING)
            count.Generic(obj.id);
        else if (obj.type == OBJ_DOOR)
            count.Door(obj.id);
    }
}

int loadlevel_ReadLevelFile(const char *name) {
    char loading[600];
    dedicated_PrintF("%s", loc_Format(loading, sizeof loading, MESSAGE_LOADING_LEVEL, name));
    level_file_checksum = 0;
    Checksum = 0;
    CFILE *file = cfile_OpenFile(name, "rb");
    if (!file) return 0;
    Reader r;
    r.file = file;
    int file_length = cfile_Length(file);
    r.end = file_length;
    try {
        char magic[4];
        for (char &c : magic)
            c = static_cast<char>(r.U8());
        r.version = r.I32();
        // Checked before anything is emptied, so a file turned away here leaves the tables of the
        // level before as they were, apart from level_file_checksum, which is already 0.
        if (std::memcmp(magic, "H3LV", 4) != 0 || r.version < LEVEL_FILE_OLDEST ||
            r.version > LEVEL_FILE_VERSION) {
            cfile_CloseFile(file);
            return 0;
        }
    } catch (...) {
        cfile_CloseFile(file);
        return 0;
    }
    LevelFileVersion = r.version;
    EmptyLevelTables();
    LightmapMap.clear();
    ReadRecords.clear();
    NewLightmapPages.clear();
    NodeChunkRead = BoxChunkRead = false;
    mission_LoadingScreen(LOAD_STAGE_READING, 0.01f, 0);
    try {
        ReadChunks(r, file_length);
    } catch (...) {
        // cfile_error or a refusal: no half-read level stays behind.
        cfile_CloseFile(file);
        room_FreeAllRooms();
        DropLightmaps();
        EmptyLevelTables();
        level_file_checksum = 0;
        return 0;
    }
    cfile_CloseFile(file);
    level_file_checksum = static_cast<int32_t>(Checksum);

    // Needs the objects, so it runs after the chunks. A failure is treated like a refused file,
    // although the whole file could be read.
    if (!CollectPlayerStarts()) {
        room_FreeAllRooms();
        DropLightmaps();
        EmptyLevelTables();
        level_file_checksum = 0;
        return 0;
    }
    mission_LoadingScreen(LOAD_STAGE_READING, 1.0f, 0);
    // The argument is true when the file brought no face boxes of its own.
    boa_RebuildRoomBoxes(!BoxChunkRead);
    room_SpawnOutsideRoomObjects();
    boa_RecomputeIfChanged();
    // Settled in every version: a record no face took would otherwise stay in use after the level.
    if (!DedicatedServer && LightmapInfos) SettleLightmapCounts();
    LightmapMap.clear();
    ReadRecords.clear();
    NewLightmapPages.clear();
    render_BuildMirrorFaceLists();
    mission_LoadingScreen(LOAD_STAGE_DONE_READING, 0, 0);
    // Walks the finished rooms, terrain, sky and objects, so it has to come after all of them are
    // in place.
    loadlevel_CountPageIns();
    return 1;
}
