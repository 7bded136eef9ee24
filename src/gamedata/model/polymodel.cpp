/*
 * Owns the table of models and reads model files into it. A slot is use-counted by name and may
 * exist without its data; the data is read at load or at the first access, and can be freed and
 * read again by name. Reading takes the file into memory, parses it chunk by chunk into the slot's
 * arrays, validates the indices that reach across chunks, and only then derives matrices, child
 * lists, tick tables, bounds and battery marks. PMF_NOT_RESIDENT tells whether the data is there:
 * freeing sets it, and a finished read clears it.
 */
#include "gamedata/model/polymodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/gamestate.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/bitmain.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polysize.h"

PolyModel PolyModels[MAX_POLY_MODELS];

namespace {

float TextureAlpha(int t) {
    return GameTextures[t].alpha;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_POLY_MODELS;
}

// Gives null for a count of zero or less, otherwise zero-filled memory. No constructor runs, so T
// must be valid as all zero bytes; the arrays are released with FreeArray.
template <class T> T *AllocArray(int count) {
    if (count <= 0) return nullptr;
    T *p = static_cast<T *>(mem_malloc(sizeof(T) * static_cast<size_t>(count)));
    std::memset(static_cast<void *>(p), 0, sizeof(T) * static_cast<size_t>(count));
    return p;
}

// Clears the caller's pointer as well, so freeing the same field twice is harmless.
template <class T> void FreeArray(T *&p) {
    if (p) mem_free(p);
    p = nullptr;
}

// The faces own nothing: their vertnums, u and v point into the three pools, which are freed here
// once.
void FreeSubobject(PolySubobject &s) {
    FreeArray(s.verts);
    FreeArray(s.vertnorms);
    FreeArray(s.alphas);
    FreeArray(s.faces);
    FreeArray(s.face_min);
    FreeArray(s.face_max);
    FreeArray(s.vertnum_pool);
    FreeArray(s.u_pool);
    FreeArray(s.v_pool);
    FreeArray(s.rot_axis);
    FreeArray(s.rot_angle);
    FreeArray(s.rot_matrix);
    FreeArray(s.pos_keys);
    FreeArray(s.rot_ticks);
    FreeArray(s.pos_ticks);
    FreeArray(s.rot_tick_table);
    FreeArray(s.pos_tick_table);
    FreeArray(s.glow);
}

// A chunk body held in memory, read field by field. A read past its end marks the reader bad and gives
// zeros, so one test after a run of fields catches a short body.
class BodyReader {
  public:
    BodyReader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    bool atEnd() const { return p_ == end_; }
    // Marks the body bad without moving the read position.
    void fail() { ok_ = false; }
    // True when n more items of size bytes each are there; marks the reader bad otherwise.
    bool has(int64_t n, int64_t size) {
        // Done in 64 bits, so a huge count from the file cannot wrap round and pass. The test
        // consumes nothing, and callers make it before allocating, so that a count is bounded by
        // the bytes really present.
        if (n < 0 || n * size > static_cast<int64_t>(left())) ok_ = false;
        return ok_;
    }
    const uint8_t *skip(size_t n) {
        if (n > left()) {
            ok_ = false;
            // Moving to the end makes later reads of one byte or more fail as well, instead of
            // picking up misaligned data.
            p_ = end_;
            return nullptr;
        }
        const uint8_t *at = p_;
        p_ += n;
        return at;
    }
    int32_t i32() {
        const uint8_t *b = skip(4);
        if (!b) return 0;
        // Put together byte by byte as little-endian, so the result does not depend on the host's
        // byte order.
        return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                    uint32_t(b[3]) << 24);
    }
    float f32() {
        int32_t bits = i32();
        float f;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    uint8_t u8() {
        const uint8_t *b = skip(1);
        return b ? b[0] : 0;
    }
    Vector3 vec() {
        Vector3 v;
        v.x = f32();
        v.y = f32();
        v.z = f32();
        return v;
    }
    // A counted string that must fit its field; the last byte is forced to zero.
    bool str(char *out, int field) {
        int32_t count = i32();
        // The stored count includes the terminator, so 1 is an empty string and field is the
        // longest that fits.
        if (!ok_ || count < 1 || count > field) {
            ok_ = false;
            out[0] = 0;
            return false;
        }
        const uint8_t *b = skip(static_cast<size_t>(count));
        if (!b) {
            out[0] = 0;
            return false;
        }
        std::memcpy(out, b, static_cast<size_t>(count));
        out[count - 1] = 0;
        return true;
    }
    size_t offset(const uint8_t *base) const { return static_cast<size_t>(p_ - base); }
    // Moves the position only; a reader already marked bad stays bad.
    void seek(const uint8_t *to) { p_ = to; }
    const uint8_t *here() const { return p_; }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
    bool ok_ = true;
};

// What sizing a model at page-in may cost, in vertex placements (see KofReader::SizingWork): a fixed
// allowance that the sample models and any real robot stay far below, and as much again as a multiple of
// what reading the file costs, so that a large model may take a long animation. A file over it is refused,
// so that no page-in stalls on a model made to take minutes.
constexpr int64_t SIZING_WORK_ALLOWANCE = int64_t(1) << 17;
// Example: a file of 50,000 bytes after the version, without tick tables, may cost up to 131072 +
// 2 * 50000 = 231072 placements.
constexpr int64_t SIZING_WORK_PER_READ = 2;
// Posing and placing one sub-object at one frame, counted in vertex placements.
constexpr int64_t SIZING_POSE_COST = 16;

// The first character lands in the lowest byte, so "OHDR" gives 0x5244484F, the form used by the
// case labels in Read.
uint32_t ChunkId(const char *id) {
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

// Resolves one texture name of a model's list: by bitmap name first, then by texture name, else the
// default texture.
int ResolveTexture(const char *name, int32_t *modelFlags) {
    char bitmapName[MODEL_TEXNAME_SIZE + 8];
    // A name found neither as a bitmap nor as a texture resolves to 0. That value in a model's
    // list is what polymodel_PageIn and polymodel_RefreshTextureLists look for when deciding to
    // resolve the names again.
    std::snprintf(bitmapName, sizeof bitmapName, "%s.KGF", name);
    int t = gametexture_LookupByBitmapName(bitmapName);
    if (t < 0) t = gametexture_LookupByName(name);
    if (t < 0) t = 0;
    // The flag is only ever added here; an opaque texture does not clear it.
    if (TextureAlpha(t) < 0.99f) *modelFlags |= PMF_ALPHA;
    return t;
}

// Reads the rest of an open file into a heap block; null when it is empty or cannot be read whole.
uint8_t *ReadRest(CFILE *file, int *size) {
    // The caller owns the block and frees it with mem_free. The size is set even on failure, which
    // lets polymodel_ReadFile tell an empty remainder (size 0) from a failed read (size above 0).
    int left = cfile_Length(file) - cfile_Position(file);
    *size = left > 0 ? left : 0;
    if (left <= 0) return nullptr;
    uint8_t *data = static_cast<uint8_t *>(mem_malloc(left));
    if (cfile_ReadBlock(data, left, file) != left) {
        mem_free(data);
        return nullptr;
    }
    return data;
}

// Reads the magic; false for a short file, fatal for a wrong one.
bool CheckMagic(CFILE *file) {
    char id[4];
    if (cfile_ReadBlock(id, 4, file) != 4) return false;
    if (std::memcmp(id, "KOFM", 4) != 0) err_Fatal("Bad ID in model file!");
    return true;
}

// Versions below 100 are stored without the minor part: 23 becomes 2300, while 1908 stays as it
// is.
int64_t AdjustVersion(int32_t v) {
    return v < 100 ? int64_t(v) * 100 : v;
}

class KofReader {
  public:
    KofReader(PolyModel &pm, const uint8_t *data, size_t size) : pm_(pm), data_(data), size_(size) {}
    bool Read();

  private:
    bool Header(BodyReader &r);
    bool Subobject(BodyReader &r);
    bool Textures(BodyReader &r);
    bool Points(BodyReader &r, bool ground);
    bool Attach(BodyReader &r);
    bool AttachUp(BodyReader &r);
    bool Batteries(BodyReader &r);
    bool PositionKeys(BodyReader &r);
    bool RotationKeys(BodyReader &r);
    bool Faces(BodyReader &r, PolySubobject &s, int count);
    bool Validate();
    int64_t SizingWork() const;
    int64_t ReadWork() const;
    void Finish();
    void Place(int index, Vector3 at, int depth);
    void MarkBattery(int index, int battery, int depth);

    PolyModel &pm_;
    const uint8_t *data_;
    size_t size_;
    bool seenHeader_ = false;
    bool seenAttach_ = false;
    bool seenSubobject_[MAX_SUBOBJECTS] = {};
    // Guns of each battery as the file gives them, checked once the gun points are known.
    int32_t batteryGuns_[32][MAX_BATTERY_GUNS] = {};
};

// Walks the chunks, each a four-byte id, a length and a body. The header must come before
// sub-objects and keys, and attach points before their up vectors; other references may point
// forward, so they are checked by Validate after the last chunk. Finish relies on those checks,
// and a false return leaves the partly filled model for the caller to free.
bool KofReader::Read() {
    BodyReader file(data_, size_);
    while (!file.atEnd()) {
        if (file.left() < 8) return false;
        const uint8_t *idBytes = file.skip(4);
        char id[4];
        std::memcpy(id, idBytes, 4);
        int32_t length = file.i32();
        // Checked before the body is cut out, so a chunk can never reach past the end of the file.
        if (length < 0 || static_cast<size_t>(length) > file.left()) return false;
        BodyReader body(file.skip(static_cast<size_t>(length)), static_cast<size_t>(length));
        bool ok = true;
        switch (ChunkId(id)) {
        case 0x5244484F: // OHDR
            ok = Header(body);
            break;
        case 0x4A424F53: // SOBJ
            ok = Subobject(body);
            break;
        case 0x52545854: // TXTR
            ok = Textures(body);
            break;
        case 0x544E5047: // GPNT
            ok = Points(body, false);
            break;
        case 0x444E5247: // GRND
            ok = Points(body, true);
            break;
        case 0x48435441: // ATCH
            ok = Attach(body);
            break;
        case 0x4854414E: // NATH
            ok = AttachUp(body);
            break;
        case 0x54414257: // WBAT
            ok = Batteries(body);
            break;
        case 0x494E4150: // PANI
            ok = PositionKeys(body);
            break;
        case 0x494E4152: // RANI
        case 0x4D494E41: // ANIM
            ok = RotationKeys(body);
            break;
        default:
            // Unknown chunks are skipped: the body was already stepped over when its reader was
            // made, so this goes on with the next chunk.
            continue;
        }
        // A known chunk must end exactly where its length says.
        if (!ok || !body.ok() || !body.atEnd()) return false;
    }
    if (!Validate()) return false;
    Finish();
    return true;
}

bool KofReader::Header(BodyReader &r) {
    // A second header would replace the sub-object array while its contents are still owned by it.
    if (seenHeader_) return false;
    seenHeader_ = true;
    int32_t n = r.i32();
    if (n < 0 || n > MAX_SUBOBJECTS) return false;
    pm_.subobject_count = n;
    pm_.submodel = AllocArray<PolySubobject>(n);
    pm_.header_rad = r.f32();
    // These bounds are placeholders only; Finish works them out again from the placed vertices.
    pm_.mins = r.vec();
    pm_.maxs = r.vec();
    // A counted run of four-byte values that is stepped over.
    int32_t extra = r.i32();
    if (!r.has(extra, 4)) return false;
    r.skip(static_cast<size_t>(extra) * 4);
    return r.ok();
}

bool KofReader::Subobject(BodyReader &r) {
    if (!seenHeader_) return false;
    int32_t index = r.i32();
    // Each index may appear once; a repeat would overwrite pointers to arrays already allocated.
    if (!r.ok() || index < 0 || index >= pm_.subobject_count || seenSubobject_[index]) return false;
    seenSubobject_[index] = true;
    PolySubobject &s = pm_.submodel[index];
    // Starts inside out, so the first vertex sets both ends. A sub-object without vertices keeps
    // it this way, which is why Place skips those.
    s.min = {90000, 90000, 90000};
    s.max = {-90000, -90000, -90000};
    s.parent = r.i32();
    s.stored_vectors[0] = r.vec();
    r.f32();
    s.stored_vectors[1] = r.vec();
    s.offset = r.vec();
    s.radius = r.f32();
    s.stored_ints[0] = r.i32();
    s.stored_ints[1] = r.i32();
    s.stored_vectors[2] = r.vec();
    if (!r.str(s.name, MODEL_NAME_SIZE)) return false;
    if (!s.name[0]) std::snprintf(s.name, sizeof s.name, "%s", "unknown object name");
    char props[MODEL_PROPS_SIZE];
    if (!r.str(props, MODEL_PROPS_SIZE)) return false;
    polymodel_ParseProperties(&s, props);
    s.stored_ints[2] = r.i32();
    s.stored_ints[3] = r.i32();
    int32_t extra = r.i32();
    if (!r.has(extra, 4)) return false;
    r.skip(static_cast<size_t>(extra) * 4);

    int32_t nverts = r.i32();
    // Position and normal take 24 bytes per vertex, and from version 2300 an alpha adds 4. All of
    // it is checked at once, before the arrays are allocated.
    int vertexBytes = 24 + (pm_.version >= 2300 ? 4 : 0);
    if (!r.ok() || nverts < 0 || nverts > MAX_SUBOBJ_VERTICES || !r.has(nverts, vertexBytes)) return false;
    s.nverts = nverts;
    s.verts = AllocArray<Vector3>(nverts);
    s.vertnorms = AllocArray<Vector3>(nverts);
    s.alphas = AllocArray<float>(nverts);
    for (int i = 0; i < nverts; i++) {
        Vector3 v = r.vec();
        s.verts[i] = v;
        s.min.x = std::min(s.min.x, v.x);
        s.min.y = std::min(s.min.y, v.y);
        s.min.z = std::min(s.min.z, v.z);
        s.max.x = std::max(s.max.x, v.x);
        s.max.y = std::max(s.max.y, v.y);
        s.max.z = std::max(s.max.z, v.z);
    }
    for (int i = 0; i < nverts; i++)
        s.vertnorms[i] = r.vec();
    for (int i = 0; i < nverts; i++) {
        // Older versions carry no vertex alpha and count as opaque. One vertex below 0.99 marks
        // the whole model as having alpha.
        s.alphas[i] = pm_.version >= 2300 ? r.f32() : 1.0f;
        if (s.alphas[i] < 0.99f) pm_.flags |= PMF_ALPHA;
    }
    int32_t nfaces = r.i32();
    if (!r.ok() || nfaces < 0 || nfaces > MAX_SUBOBJ_FACES) return false;
    return Faces(r, s, nfaces);
}

// Two passes over the face list: the first counts the face vertices so that their indices and texture
// coordinates go into one block each, the second reads them.
bool KofReader::Faces(BodyReader &r, PolySubobject &s, int count) {
    const uint8_t *start = r.here();
    // Vertex index, u and v take 12 bytes; from version 2100 another 8 follow, which the second
    // pass steps over.
    int perVertex = 12 + (pm_.version >= 2100 ? 8 : 0);
    int64_t total = 0;
    for (int f = 0; f < count; f++) {
        r.skip(12);
        int32_t nv = r.i32();
        int32_t textured = r.i32();
        if (!r.ok() || nv < 1 || nv > MAX_FACE_VERTICES) return false;
        // After the textured word comes either a four-byte texture slot or three colour bytes, so
        // the record's length depends on it.
        r.skip(textured ? 4 : 3);
        if (!r.has(nv, perVertex)) return false;
        r.skip(static_cast<size_t>(nv) * perVertex);
        // Cannot grow out of hand: each vertex counted here was just shown to be present in the
        // body.
        total += nv;
    }
    // Tested before going back, because seek does not clear a bad mark.
    if (!r.ok()) return false;
    r.seek(start);
    s.num_faces = count;
    s.faces = AllocArray<PolyFace>(count);
    s.face_min = AllocArray<Vector3>(count);
    s.face_max = AllocArray<Vector3>(count);
    s.vertnum_pool = AllocArray<int16_t>(static_cast<int>(total));
    s.u_pool = AllocArray<float>(static_cast<int>(total));
    s.v_pool = AllocArray<float>(static_cast<int>(total));
    int used = 0;
    for (int f = 0; f < count; f++) {
        PolyFace &face = s.faces[f];
        face.normal = r.vec();
        int nv = r.i32();
        int32_t textured = r.i32();
        face.nverts = static_cast<int8_t>(nv);
        if (textured) {
            int32_t slot = r.i32();
            // Checked here only against the size of the texture table; Validate compares it with
            // the model's real count, as the texture chunk may come later.
            if (slot < 0 || slot >= MAX_MODEL_TEXTURES) return false;
            face.texnum = static_cast<int16_t>(slot);
            face.color = 0;
        } else {
            int red = r.u8(), green = r.u8(), blue = r.u8();
            // A texnum of -1 marks an untextured face, drawn from its colour: bytes 255, 128, 0
            // give 0xFF8000.
            face.texnum = -1;
            face.color = (red << 16) | (green << 8) | blue;
        }
        // Each face takes the next nv entries of the shared pools, so with faces of 4 and 3
        // vertices the second starts at entry 4.
        face.vertnums = s.vertnum_pool + used;
        face.u = s.u_pool + used;
        face.v = s.v_pool + used;
        used += nv;
        Vector3 lo{90000, 90000, 90000}, hi{-90000, -90000, -90000};
        for (int k = 0; k < nv; k++) {
            int32_t vi = r.i32();
            // The sub-object's vertices are already loaded, so the index can be checked at once
            // and then used for the face's bounds.
            if (vi < 0 || vi >= s.nverts) return false;
            face.vertnums[k] = static_cast<int16_t>(vi);
            face.u[k] = r.f32();
            face.v[k] = r.f32();
            if (pm_.version >= 2100) r.skip(8);
            const Vector3 &p = s.verts[vi];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        s.face_min[f] = lo;
        s.face_max[f] = hi;
    }
    return r.ok();
}

bool KofReader::Textures(BodyReader &r) {
    int32_t count = r.i32();
    if (!r.ok() || count < 0 || count > MAX_MODEL_TEXTURES) return false;
    pm_.n_textures = count;
    for (int i = 0; i < count; i++) {
        char name[MODEL_TEXNAME_SIZE];
        if (!r.str(name, MODEL_TEXNAME_SIZE)) return false;
        pm_.textures[i] = static_cast<int16_t>(ResolveTexture(name, &pm_.flags));
    }
    return true;
}

// Reads gun points or ground points, which share one layout. Gun points before version 1908 have
// no sub-object index and are put on sub-object 0. A repeated chunk replaces the earlier points.
bool KofReader::Points(BodyReader &r, bool ground) {
    int32_t count = r.i32();
    bool withIndex = ground || pm_.version >= 1908;
    if (!r.ok() || !r.has(count, 24 + (withIndex ? 4 : 0))) return false;
    ModelGunPoint *&points = ground ? pm_.ground_slots : pm_.gun_slots;
    FreeArray(points);
    points = AllocArray<ModelGunPoint>(count);
    (ground ? pm_.n_ground : pm_.n_guns) = count;
    for (int i = 0; i < count; i++) {
        points[i].parent = withIndex ? r.i32() : 0;
        points[i].pnt = r.vec();
        points[i].norm = r.vec();
    }
    return r.ok();
}

bool KofReader::Attach(BodyReader &r) {
    int32_t count = r.i32();
    if (!r.ok() || !r.has(count, 28)) return false;
    seenAttach_ = true;
    FreeArray(pm_.attach_slots);
    pm_.attach_point_count = count;
    pm_.attach_slots = AllocArray<ModelAttachPoint>(count);
    for (int i = 0; i < count; i++) {
        ModelAttachPoint &a = pm_.attach_slots[i];
        a.parent = r.i32();
        a.pnt = r.vec();
        a.norm = r.vec();
        a.up_valid = 0;
    }
    return r.ok();
}

// Adds up vectors to points already read, matching them by position in the list: the index and
// first vector of each record are read and dropped.
bool KofReader::AttachUp(BodyReader &r) {
    int32_t count = r.i32();
    if (!r.ok() || !seenAttach_ || count < 0 || count > pm_.attach_point_count || !r.has(count, 28))
        return false;
    if (count == 0) return true;
    for (int i = 0; i < count; i++) {
        r.i32();
        r.vec();
        pm_.attach_slots[i].up = r.vec();
    }
    // The up vectors count only if all points have one; with 3 records for 4 points, all four stay
    // marked as having none.
    for (int i = 0; i < pm_.attach_point_count; i++)
        pm_.attach_slots[i].up_valid = count == pm_.attach_point_count ? 1 : 0;
    return r.ok();
}

// Guns and turrets beyond what a battery holds are read, to keep the position right, but not
// stored. Only the stored ones are checked and counted.
bool KofReader::Batteries(BodyReader &r) {
    int32_t count = r.i32();
    // A battery index reaches into an object definition's battery table and 5 bits of the flags.
    if (!r.ok() || count < 0 || count > 21 || !r.has(count, 8)) return false;
    FreeArray(pm_.poly_wb);
    pm_.num_wbs = count;
    pm_.poly_wb = AllocArray<ModelBattery>(count);
    for (int b = 0; b < count; b++) {
        ModelBattery &wb = pm_.poly_wb[b];
        int32_t guns = r.i32();
        if (!r.has(guns, 4)) return false;
        wb.num_gps = static_cast<uint16_t>(std::min(guns, MAX_BATTERY_GUNS));
        for (int g = 0; g < guns; g++) {
            int32_t gp = r.i32();
            if (g < MAX_BATTERY_GUNS) {
                // The stored index is one byte wide. Whether the gun exists is left to Validate,
                // since the gun points may come after this chunk.
                if (gp < 0 || gp > 255) return false;
                batteryGuns_[b][g] = gp;
                wb.gp_index[g] = static_cast<uint8_t>(gp);
            }
        }
        int32_t turrets = r.i32();
        if (!r.has(turrets, 4)) return false;
        wb.num_turrets = static_cast<uint8_t>(std::min(turrets, MAX_BATTERY_TURRETS));
        for (int t = 0; t < turrets; t++) {
            int32_t sub = r.i32();
            if (t < MAX_BATTERY_TURRETS) {
                if (sub < 0 || sub >= MAX_SUBOBJECTS) return false;
                wb.turret_index[t] = static_cast<uint16_t>(sub);
            }
        }
    }
    return r.ok();
}

// One track's tick range, taken into the model's. A track runs forward from its first tick to its last,
// both within one range's reach of zero, so that the tick arithmetic of posing cannot overflow and a tick
// table holds at most one range.
bool TakeTickRange(PolyModel &pm, int32_t first, int32_t last) {
    // The difference is taken in 64 bits. Tracks may begin at any tick within reach: 100 to 400
    // passes if MAX_TICK_RANGE is at least 400, while 400 to 100 is refused.
    if (first > last || first < -MAX_TICK_RANGE || last > MAX_TICK_RANGE ||
        int64_t(last) - int64_t(first) > MAX_TICK_RANGE)
        return false;
    // Both start at 0 in polymodel_ReadFile, so the model's range always includes tick 0, even
    // when all tracks start later.
    pm.frame_min = std::min(pm.frame_min, first);
    pm.frame_max = std::max(pm.frame_max, last);
    return true;
}

// Untimed files give one key count for the whole model, timed files a count and a tick range per
// sub-object. Needs the header, which sets the number of sub-objects to read.
bool KofReader::PositionKeys(BodyReader &r) {
    if (!seenHeader_) return false;
    bool timed = pm_.flags & PMF_TIMED;
    int32_t count = 0;
    if (!timed) {
        count = r.i32();
        if (!r.ok() || count < 0) return false;
        pm_.num_pos_keys = count;
    }
    for (int i = 0; i < pm_.subobject_count; i++) {
        PolySubobject &s = pm_.submodel[i];
        if (timed) {
            count = r.i32();
            s.pos_start_tick = r.i32();
            s.pos_end_tick = r.i32();
            if (!r.ok() || count < 0 || !TakeTickRange(pm_, s.pos_start_tick, s.pos_end_tick)) return false;
        }
        // A key is a vector of 12 bytes, with a four-byte tick before it in timed files. The test
        // bounds count before the arrays are sized from it.
        if (!r.has(count, timed ? 16 : 12)) return false;
        FreeArray(s.pos_keys);
        FreeArray(s.pos_ticks);
        s.num_pos_keys = count;
        // The spare entry stays zero, so the array exists even for a track without keys.
        s.pos_keys = AllocArray<Vector3>(count + 1);
        if (timed) s.pos_ticks = AllocArray<int32_t>(count + 1);
        for (int k = 0; k < count; k++) {
            if (timed) s.pos_ticks[k] = r.i32();
            s.pos_keys[k] = r.vec();
        }
    }
    return r.ok();
}

// Works like PositionKeys, with an axis and an angle per key. The matrices are only allocated
// here; Finish fills them.
bool KofReader::RotationKeys(BodyReader &r) {
    if (!seenHeader_) return false;
    bool timed = pm_.flags & PMF_TIMED;
    int32_t count = 0;
    if (!timed) {
        count = r.i32();
        if (!r.ok() || count < 0) return false;
        pm_.num_rot_keys = count;
    }
    for (int i = 0; i < pm_.subobject_count; i++) {
        PolySubobject &s = pm_.submodel[i];
        if (timed) {
            count = r.i32();
            s.rot_start_tick = r.i32();
            s.rot_end_tick = r.i32();
            if (!r.ok() || count < 0 || !TakeTickRange(pm_, s.rot_start_tick, s.rot_end_tick)) return false;
        }
        if (!r.has(count, timed ? 20 : 16)) return false;
        FreeArray(s.rot_axis);
        FreeArray(s.rot_angle);
        FreeArray(s.rot_matrix);
        FreeArray(s.rot_ticks);
        s.num_rot_keys = count;
        s.rot_axis = AllocArray<Vector3>(count + 1);
        s.rot_angle = AllocArray<int32_t>(count + 1);
        s.rot_matrix = AllocArray<Matrix3>(count + 1);
        if (timed) s.rot_ticks = AllocArray<int32_t>(count + 1);
        for (int k = 0; k < count; k++) {
            if (timed) s.rot_ticks[k] = r.i32();
            Vector3 axis = r.vec();
            float length = vec_Magnitude(&axis);
            // Stored axes need not be unit length. A zero axis is left as it is, to avoid dividing
            // by zero.
            if (length > 0) vec_Scale(&axis, &axis, 1.0f / length);
            s.rot_axis[k] = axis;
            s.rot_angle[k] = r.i32();
        }
    }
    return r.ok();
}

// The frames 1..last at which a sub-object's animation value changes: its value is the fraction of the
// frame in its rotation track, which moves from the frame after the track's first tick to its last.
struct FrameSpan {
    int64_t from, to; // empty when from > to
};
// A track from tick 0 to 10 moves at frames 1 to 10. One from 0 to 0 gives from 1, to 0, which
// counts as empty.
FrameSpan MovingFrames(const PolySubobject &s, int64_t last) {
    return {std::max<int64_t>(1, int64_t(s.rot_start_tick) + 1), std::min<int64_t>(last, s.rot_end_tick)};
}

// The frames covered by any of the spans.
int64_t CoveredFrames(FrameSpan *spans, int n) {
    std::sort(spans, spans + n, [](const FrameSpan &a, const FrameSpan &b) { return a.from < b.from; });
    int64_t covered = 0, end = 0;
    for (int i = 0; i < n; i++) {
        if (spans[i].from > spans[i].to) continue;
        int64_t from = std::max(spans[i].from, end + 1);
        if (spans[i].to >= from) covered += spans[i].to - from + 1;
        end = std::max(end, spans[i].to);
    }
    return covered;
}

// What sizing the model at page-in costs: the all-frames measures walk the frames twice, each time
// working out every frame's animation values, posing and placing the sub-objects at the frames where some
// value changes, and placing a sub-object's vertices at frame 0 and again at each frame where its own value
// or one of its parents' changes.
int64_t KofReader::SizingWork() const {
    int n = pm_.subobject_count;
    // Untimed models are counted at frame 0 only.
    int64_t last = (pm_.flags & PMF_TIMED) ? std::max(pm_.frame_max, 0) : 0;
    FrameSpan all[MAX_SUBOBJECTS];
    for (int i = 0; i < n; i++)
        all[i] = MovingFrames(pm_.submodel[i], last);
    int64_t posed = 1 + CoveredFrames(all, n);
    int64_t work = (last + 1) * n + posed * n * SIZING_POSE_COST;
    for (int i = 0; i < n; i++) {
        FrameSpan chain[MAX_SUBOBJ_DEPTH + 1];
        int links = 0;
        // The link limit keeps the walk inside the chain array. Parent indices must already be
        // known to be in range.
        for (int k = i; k != -1 && links <= MAX_SUBOBJ_DEPTH; k = pm_.submodel[k].parent)
            chain[links++] = MovingFrames(pm_.submodel[k], last);
        work += int64_t(pm_.submodel[i].nverts) * (1 + CoveredFrames(chain, links));
    }
    return 2 * work;
}

// What reading the file costs: its bytes, and the tick tables built from them.
int64_t KofReader::ReadWork() const {
    int64_t work = static_cast<int64_t>(size_);
    for (int i = 0; i < pm_.subobject_count; i++) {
        const PolySubobject &s = pm_.submodel[i];
        // Counts a tick table under the same key condition as Finish uses to build it; its length
        // is the track's tick range.
        if (s.num_pos_keys > 1) work += int64_t(s.pos_end_tick) - s.pos_start_tick;
        if (s.num_rot_keys > 1) work += int64_t(s.rot_end_tick) - s.rot_start_tick;
    }
    return work;
}

// The order of the checks matters: parents are range-checked before the chains are walked, and the
// chains are proven finite before SizingWork and the recursions of Finish follow them.
bool KofReader::Validate() {
    for (int i = 0; i < pm_.subobject_count; i++) {
        PolySubobject &s = pm_.submodel[i];
        // A sub-object that names itself as its parent is taken as a root.
        if (s.parent == i) s.parent = -1;
        if (s.parent < -1 || s.parent >= pm_.subobject_count) return false;
        for (int f = 0; f < s.num_faces; f++)
            if (s.faces[f].texnum >= pm_.n_textures) return false;
    }
    // Every chain reaches a root within the depth the drawing's stacks hold; a cycle never does.
    for (int i = 0; i < pm_.subobject_count; i++) {
        // Counts the sub-object itself, so a chain of exactly MAX_SUBOBJ_DEPTH still passes.
        int depth = 1;
        for (int p = pm_.submodel[i].parent; p != -1; p = pm_.submodel[p].parent)
            if (++depth > MAX_SUBOBJ_DEPTH) return false;
    }
    // A model whose sizing would cost more than its budget would stall the page-in.
    if (SizingWork() > SIZING_WORK_ALLOWANCE + SIZING_WORK_PER_READ * ReadWork()) return false;
    auto inModel = [&](int32_t sub) { return sub >= 0 && sub < pm_.subobject_count; };
    for (int i = 0; i < pm_.n_guns; i++)
        if (!inModel(pm_.gun_slots[i].parent)) return false;
    for (int i = 0; i < pm_.n_ground; i++)
        if (!inModel(pm_.ground_slots[i].parent)) return false;
    for (int i = 0; i < pm_.attach_point_count; i++)
        if (!inModel(pm_.attach_slots[i].parent)) return false;
    for (int b = 0; b < pm_.num_wbs; b++) {
        const ModelBattery &wb = pm_.poly_wb[b];
        // Uses the full values kept from the file, limited to the guns the battery actually
        // stored.
        for (int g = 0; g < wb.num_gps; g++)
            if (batteryGuns_[b][g] >= pm_.n_guns) return false;
        for (int t = 0; t < wb.num_turrets; t++)
            if (!inModel(wb.turret_index[t])) return false;
    }
    return true;
}

// The key in force at each tick of a track: the highest key whose tick is at most the tick.
uint16_t *BuildTickTable(const int32_t *ticks, int keys, int32_t first, int32_t last) {
    // The reader keeps last - first within one tick range.
    int n = static_cast<int>(int64_t(last) - first);
    // Holds the ticks from first up to but not including last. Keys at 0, 10 and 20 over 0 to 20
    // give 20 entries: ten of 0, then ten of 1.
    uint16_t *table = AllocArray<uint16_t>(n);
    int k = 0;
    for (int t = 0; t < n; t++) {
        int32_t tick = first + t;
        // The key index is carried over from tick to tick, so building costs one pass over ticks
        // and keys together.
        while (k + 1 < keys && ticks[k + 1] <= tick)
            k++;
        table[t] = static_cast<uint16_t>(ticks[k] <= tick ? k : 0);
    }
    return table;
}

// Grows the model's bounds by a sub-object's own box moved to its rest position, then does the
// same for its children. Only offsets are added, no rotation: a root at height 5 with a child
// offset 2 higher whose top is 1 above its origin gives a maximum of 8.
void KofReader::Place(int index, Vector3 at, int depth) {
    PolySubobject &s = pm_.submodel[index];
    vec_Add(&at, &at, &s.offset);
    if (s.nverts > 0) {
        pm_.mins = {std::min(pm_.mins.x, s.min.x + at.x), std::min(pm_.mins.y, s.min.y + at.y),
                    std::min(pm_.mins.z, s.min.z + at.z)};
        pm_.maxs = {std::max(pm_.maxs.x, s.max.x + at.x), std::max(pm_.maxs.y, s.max.y + at.y),
                    std::max(pm_.maxs.z, s.max.z + at.z)};
    }
    if (depth >= MAX_SUBOBJ_DEPTH) return;
    for (int c = 0; c < s.num_children; c++)
        Place(s.children[c], at, depth + 1);
}

// Writes the battery number into the flag bits of a sub-object and of everything below it,
// clearing an older number first so that the two do not mix.
void KofReader::MarkBattery(int index, int battery, int depth) {
    PolySubobject &s = pm_.submodel[index];
    s.flags = (s.flags & ~SOF_BATTERY_MASK) | SOF_BATTERY | (battery << SOF_BATTERY_SHIFT);
    if (depth >= MAX_SUBOBJ_DEPTH) return;
    for (int c = 0; c < s.num_children; c++)
        MarkBattery(s.children[c], battery, depth + 1);
}

// Derives what the file does not store. It runs once per read, after Validate, and indexes
// parents, children and faces without further checks.
void KofReader::Finish() {
    pm_.frame_count = std::max(pm_.num_pos_keys, pm_.num_rot_keys);
    bool timed = pm_.flags & PMF_TIMED;
    for (int i = 0; i < pm_.subobject_count; i++) {
        PolySubobject &s = pm_.submodel[i];
        Matrix3 m;
        mat_SetIdentity(&m);
        // The matrices accumulate: entry k holds the rotation of keys 0 to k combined, so posing
        // can take one key's matrix without replaying the earlier ones.
        for (int k = 0; k < s.num_rot_keys; k++) {
            Matrix3 key;
            polymodel_AxisAngleMatrix(&key, static_cast<Angle16>(s.rot_angle[k]), &s.rot_axis[k]);
            // The earlier keys' rotation on the left: rows of m times the columns of the key.
            Matrix3 product;
            mat_Multiply(&product, &key, &m);
            m = product;
            s.rot_matrix[k] = m;
        }
        if (s.parent != -1) {
            PolySubobject &parent = pm_.submodel[s.parent];
            // Children are appended in index order. The list starts empty because the sub-objects
            // were allocated zeroed for this read.
            parent.children[parent.num_children++] = static_cast<uint8_t>(i);
        }
        // A sub-object without rotation keys that is not marked as rotating loses its turret flag,
        // and so is passed over when the batteries are marked below.
        if (s.num_rot_keys == 0) {
            if (s.flags & SOF_ROTATE)
                s.flags &= ~SOF_ROTATE;
            else
                s.flags &= ~SOF_TURRET;
        }
        if ((s.flags & SOF_FACING) && s.num_faces > 0) {
            const PolyFace &f = s.faces[0];
            Vector3 points[MAX_FACE_VERTICES];
            for (int k = 0; k < f.nverts; k++)
                points[k] = s.verts[f.vertnums[k]];
            Vector3 centre;
            float area = vec_PolygonCentroid(&centre, points, f.nverts);
            // Half the side of a square with the face's area: a 4 by 4 face has area 16 and gets
            // radius 2.
            s.radius = std::sqrt(area) * 0.5f;
            pm_.flags |= PMF_GLOW_PASS;
        }
        if (s.flags & (SOF_GLOW | SOF_THRUSTER)) {
            if (!s.glow) s.glow = AllocArray<SubobjectGlow>(1);
            // The normal comes from the first three vertices where there are that many, otherwise
            // from the one stored with the face.
            if (s.num_faces > 0 && s.faces[0].nverts >= 3) {
                const PolyFace &f = s.faces[0];
                vec_UnitPlaneNormal(&s.glow->normal, &s.verts[f.vertnums[0]], &s.verts[f.vertnums[1]],
                                    &s.verts[f.vertnums[2]]);
            } else if (s.num_faces > 0) {
                s.glow->normal = s.faces[0].normal;
            }
            pm_.flags |= PMF_GLOW_PASS;
        }
        if (timed) {
            // Without a second key or with an empty range there is nothing to look up, and the
            // table stays null.
            if (s.num_pos_keys > 1 && s.pos_end_tick > s.pos_start_tick)
                s.pos_tick_table =
                    BuildTickTable(s.pos_ticks, s.num_pos_keys, s.pos_start_tick, s.pos_end_tick);
            if (s.num_rot_keys > 1 && s.rot_end_tick > s.rot_start_tick)
                s.rot_tick_table =
                    BuildTickTable(s.rot_ticks, s.num_rot_keys, s.rot_start_tick, s.rot_end_tick);
        }
    }
    // From here on polymodel_Access hands the model out without paging it in.
    pm_.flags &= ~PMF_NOT_RESIDENT;
    // Replaces the header's bounds. A model without vertices keeps this inside-out box.
    pm_.mins = {90000, 90000, 90000};
    pm_.maxs = {-90000, -90000, -90000};
    for (int i = 0; i < pm_.subobject_count; i++)
        if (pm_.submodel[i].parent == -1) Place(i, {0, 0, 0}, 0);
    for (int i = 0; i < pm_.subobject_count; i++) {
        if (!(pm_.submodel[i].flags & SOF_TURRET)) continue;
        // The first battery that lists the turret wins. Where turrets are nested, the one with the
        // higher index is marked later and overwrites the shared part of the tree.
        for (int b = 0; b < pm_.num_wbs; b++) {
            const ModelBattery &wb = pm_.poly_wb[b];
            if (std::find(wb.turret_index, wb.turret_index + wb.num_turrets, i) ==
                wb.turret_index + wb.num_turrets)
                continue;
            MarkBattery(i, b, 0);
            break;
        }
    }
    pm_.turret_count = 0;
    for (int b = 0; b < pm_.num_wbs; b++)
        pm_.turret_count += pm_.poly_wb[b].num_turrets;
    pm_.new_style = 1;
}

// Opens a model's file by its name, or by the part after the last backslash.
CFILE *OpenModelFile(const char *name) {
    // The fallback drops the directory part, for names that carry one; a name without a backslash
    // gets a single try.
    CFILE *f = cfile_OpenFile(name, "rb");
    if (!f) {
        const char *slash = std::strrchr(name, '\\');
        if (slash) f = cfile_OpenFile(slash + 1, "rb");
    }
    return f;
}

} // namespace

int polymodel_ClearAll() {
    trace_Record("polymodel_ClearAll");
    // Heap data has to go before the table is wiped, since the wipe loses the pointers to it.
    // Slots must therefore hold valid or zero contents when this is called.
    for (int i = 0; i < MAX_POLY_MODELS; i++)
        if (PolyModels[i].used) polymodel_FreeData(i);
    std::memset(static_cast<void *>(PolyModels), 0, sizeof PolyModels);
    exit_Register(polymodel_FreeAllAtExit);
    return 1;
}

// Returns the lowest free slot, zeroed, with a use count of 1 and marked as not resident. A full
// table is fatal, so callers need no failure test.
int polymodel_AllocSlot() {
    for (int i = 0; i < MAX_POLY_MODELS; i++) {
        if (PolyModels[i].used) continue;
        std::memset(static_cast<void *>(&PolyModels[i]), 0, sizeof(PolyModel));
        PolyModels[i].used = 1;
        PolyModels[i].flags = PMF_NOT_RESIDENT;
        return i;
    }
    err_Fatal("Couldn't find a free polymodel!");
}

// Ignores case and passes over free slots; -1 when no model in use has the name.
int polymodel_LookupByName(const char *name) {
    for (int i = 0; i < MAX_POLY_MODELS; i++)
        if (PolyModels[i].used > 0 && strcasecmp(PolyModels[i].name, name) == 0) return i;
    return -1;
}

// Returns the slot, or -1 when the file cannot be opened or read. With deferRead the file is not
// touched: the slot gets only its name, and a missing file shows up at page-in.
int polymodel_LoadByName(const char *path, int deferRead) {
    char file[DDIO_MAX_PATH], ext[DDIO_MAX_PATH], name[MODEL_NAME_SIZE];
    ddio_SplitFullPath(path, nullptr, file, ext);
    // The directory is left out, so files of the same name in different directories share one
    // slot. The name is cut to 30 characters plus 5 of extension before the lookup, so a long name
    // finds itself again.
    std::snprintf(name, sizeof name, "%.30s%.5s", file, ext);
    int found = polymodel_LookupByName(name);
    if (found >= 0) {
        PolyModels[found].used++;
        return found;
    }
    CFILE *f = nullptr;
    // A fatal error in the file ends the program; where the fatal hook throws instead, the file is closed.
    struct CloseOnUnwind {
        CFILE *&file;
        ~CloseOnUnwind() {
            if (file) cfile_CloseFile(file);
        }
    } closer{f};
    if (!deferRead) {
        // Opened before a slot is taken, so a missing file leaves the table unchanged.
        f = cfile_OpenFile(path, "rb");
        if (!f) return -1;
    }
    int slot = polymodel_AllocSlot();
    PolyModel &pm = PolyModels[slot];
    if (f) {
        PagedInBytes += cfile_Length(f);
        PagedInFiles++;
    }
    pm.new_style = strcasecmp(ext, ".kof") == 0 ? 1 : 0;
    std::snprintf(pm.name, sizeof pm.name, "%s", name);
    int ok = 1;
    if (f) {
        ok = polymodel_ReadFile(slot, f);
        cfile_CloseFile(f);
        // Tells the guard above that the file is already closed; otherwise it would be closed
        // twice.
        f = nullptr;
    }
    pm.id = slot;
    if (!ok) {
        // The slot was claimed just above and has no other user, so it is given back directly.
        polymodel_FreeData(slot);
        pm.used = 0;
        pm.name[0] = 0;
        return -1;
    }
    return slot;
}

// Returns 1 on success and 0 on failure, when the slot holds no data and stays marked as not
// resident. The caller keeps ownership of the file and closes it. The name and use count are not
// touched.
int polymodel_ReadFile(int slot, CFILE *file) {
    if (!ValidSlot(slot)) return 0;
    PolyModel &pm = PolyModels[slot];
    // The old data goes first, because the reader allocates fresh arrays and takes the counts as
    // starting from zero.
    polymodel_FreeData(slot);
    if (!CheckMagic(file)) return 0;
    uint8_t versionBytes[4];
    if (cfile_ReadBlock(versionBytes, 4, file) != 4) return 0;
    int32_t raw = static_cast<int32_t>(versionBytes[0] | versionBytes[1] << 8 | versionBytes[2] << 16 |
                                       uint32_t(versionBytes[3]) << 24);
    int64_t version = AdjustVersion(raw);
    // Applied to the adjusted number: a stored 18 becomes 1800 and is refused, a stored 23 becomes
    // 2300 and passes.
    if (version < 1807 || version > 2300) return 0;
    pm.version = static_cast<int32_t>(version);
    // These flags follow from the contents of the file and are earned anew by the read. Clearing
    // PMF_SIZED makes the next page-in with an object type measure the model again.
    pm.flags &= ~(PMF_VERSION21 | PMF_TIMED | PMF_ALPHA | PMF_GLOW_PASS | PMF_SIZED);
    int major = pm.version / 100;
    if (major >= 21) pm.flags |= PMF_VERSION21;
    if (major >= 22) pm.flags |= PMF_TIMED;
    pm.frame_min = pm.frame_max = 0;
    pm.attach_point_count = 0;
    int size = 0;
    uint8_t *data = ReadRest(file, &size);
    // Null with size 0 means nothing follows the version: it is parsed as a file without chunks
    // and gives a model without sub-objects.
    if (!data && size > 0) return 0;
    bool ok = KofReader(pm, data, static_cast<size_t>(size)).Read();
    if (data) mem_free(data);
    if (!ok) {
        polymodel_FreeData(slot);
        return 0;
    }
    return 1;
}

// Resolves the texture names again without touching geometry. Returns 0 when the file cannot be
// read or no longer fits the loaded model. A file without a texture chunk returns 1 and changes
// nothing.
int polymodel_ReloadTextureList(int slot) {
    if (!ValidSlot(slot)) return 0;
    PolyModel &pm = PolyModels[slot];
    CFILE *f = OpenModelFile(pm.name);
    if (!f) return 0;
    int result = 0;
    uint8_t *data = nullptr;
    int size = 0;
    // The version word is read only to step over it; ReadRest then sets size to the length of the
    // remainder.
    if (CheckMagic(f) && cfile_ReadBlock(&size, 4, f) == 4) data = ReadRest(f, &size);
    cfile_CloseFile(f);
    if (!data) return 0;
    BodyReader file(data, static_cast<size_t>(size));
    result = 1;
    while (!file.atEnd()) {
        if (file.left() < 8) {
            result = 0;
            break;
        }
        char id[4];
        std::memcpy(id, file.skip(4), 4);
        int32_t length = file.i32();
        if (length < 0 || static_cast<size_t>(length) > file.left()) {
            result = 0;
            break;
        }
        BodyReader body(file.skip(static_cast<size_t>(length)), static_cast<size_t>(length));
        if (std::memcmp(id, "TXTR", 4) != 0) continue;
        int32_t count = body.i32();
        // The loaded faces index this list, so a different number of names is refused.
        if (!body.ok() || count != pm.n_textures || count > MAX_MODEL_TEXTURES) {
            result = 0;
            break;
        }
        // Names are resolved into local copies and stored only when all of them could be read, so
        // a failure halfway leaves the model's list and flags as they were.
        int16_t textures[MAX_MODEL_TEXTURES];
        int32_t flags = pm.flags;
        for (int i = 0; i < count && result; i++) {
            char name[MODEL_TEXNAME_SIZE];
            if (!body.str(name, MODEL_TEXNAME_SIZE))
                result = 0;
            else
                textures[i] = static_cast<int16_t>(ResolveTexture(name, &flags));
        }
        if (result) {
            std::memcpy(pm.textures, textures, sizeof(int16_t) * static_cast<size_t>(count));
            pm.flags = flags;
        }
        break;
    }
    mem_free(data);
    return result;
}

// Only resident models with an entry of 0, the default texture, are read again. Others have all
// names resolved, and models not yet resident resolve theirs at page-in.
void polymodel_RefreshTextureLists() {
    for (int i = 0; i < MAX_POLY_MODELS; i++) {
        const PolyModel &pm = PolyModels[i];
        if (!pm.used || (pm.flags & PMF_NOT_RESIDENT)) continue;
        if (std::find(pm.textures, pm.textures + pm.n_textures, 0) != pm.textures + pm.n_textures)
            polymodel_ReloadTextureList(i);
    }
}

// Makes a model resident and, for an object type other than -1, measures its size. A model that is
// resident and already sized returns at once without writing sizeOut; one that is resident but
// unsized skips the reading and is only measured.
void polymodel_PageIn(int slot, int objectType, float *sizeOut) {
    trace_Record("polymodel_PageIn");
    if (!ValidSlot(slot) || !PolyModels[slot].used) return;
    PolyModel &pm = PolyModels[slot];
    if (pm.flags & PMF_NOT_RESIDENT) {
        CFILE *f = OpenModelFile(pm.name);
        if (!f) err_Fatal("Failed to page in %s.", pm.name);
        PagedInBytes += cfile_Length(f);
        PagedInFiles++;
        int ok = polymodel_ReadFile(slot, f);
        cfile_CloseFile(f);
        // The model stays marked as not resident, so the next access tries the file again.
        if (!ok) return;
        if (std::find(pm.textures, pm.textures + pm.n_textures, 0) != pm.textures + pm.n_textures)
            polymodel_ReloadTextureList(slot);
    } else if (pm.flags & PMF_SIZED) {
        return;
    }
    if (objectType != -1) {
        float size = 0;
        // The measured size always needs somewhere to go, so a local takes it when the caller does
        // not want it.
        polymodel_ComputeSizeForType(objectType, slot, sizeOut ? sizeOut : &size);
    }
}

// The slot must be in range. If paging in fails, the pointer still leads to a valid record, but
// one with no sub-objects.
PolyModel *polymodel_Access(int slot) {
    if (PolyModels[slot].flags & PMF_NOT_RESIDENT) polymodel_PageIn(slot, -1, nullptr);
    return &PolyModels[slot];
}

// Gives up one use; the last one frees the data and clears the name. Releasing a free slot does
// nothing.
void polymodel_Release(int slot) {
    if (!ValidSlot(slot) || PolyModels[slot].used == 0) return;
    if (--PolyModels[slot].used == 0) {
        polymodel_FreeData(slot);
        PolyModels[slot].name[0] = 0;
    }
}

// Frees the data but keeps the name and use count, so the model can be paged in again. The counts
// are zeroed together with their arrays, so loops over a freed model run zero times, and a second
// call finds nothing to free.
void polymodel_FreeData(int slot) {
    if (!ValidSlot(slot)) return;
    trace_Record("polymodel_FreeData");
    PolyModel &pm = PolyModels[slot];
    if (pm.submodel) {
        // The sub-objects' own arrays go first, while the array holding their pointers still
        // exists.
        for (int i = 0; i < pm.subobject_count; i++)
            FreeSubobject(pm.submodel[i]);
        FreeArray(pm.submodel);
    }
    FreeArray(pm.gun_slots);
    FreeArray(pm.ground_slots);
    FreeArray(pm.attach_slots);
    FreeArray(pm.poly_wb);
    pm.n_guns = pm.n_ground = pm.attach_point_count = pm.num_wbs = pm.turret_count = 0;
    pm.subobject_count = 0;
    pm.flags |= PMF_NOT_RESIDENT;
}

void polymodel_FreeAllAtExit() {
    for (int i = 0; i < MAX_POLY_MODELS; i++) {
        if (PolyModels[i].used == 0) continue;
        // Drops all other uses, so that the single release below really frees the model.
        PolyModels[i].used = 1;
        polymodel_Release(i);
    }
}

// Never pages in: the model returned may have no data yet. Null for a slot out of range or not in
// use.
PolyModel *polymodel_Get(int slot) {
    return ValidSlot(slot) && PolyModels[slot].used ? &PolyModels[slot] : nullptr;
}

int polymodel_UseCount(int slot) {
    return ValidSlot(slot) ? PolyModels[slot].used : 0;
}

// Handles one property of the form keyword=value, ignoring case, and ignores unknown keywords. The
// keyword keeps its equals sign, so "$rotate=2" splits into "$rotate=" and "2". Keywords compared
// in full must match to the last character, while those compared by prefix accept anything after
// it.
void polymodel_ParseProperties(PolySubobject *s, const char *text) {
    if (std::strlen(text) < 3) return;
    char keyword[200], value[200];
    const char *eq = std::strchr(text, '=');
    size_t keyLength = eq ? static_cast<size_t>(eq - text + 1) : std::strlen(text);
    std::snprintf(keyword, sizeof keyword, "%.*s", static_cast<int>(std::min<size_t>(keyLength, 199)), text);
    std::snprintf(value, sizeof value, "%.199s", eq ? eq + 1 : "");

    auto glow = [&](int32_t flag) {
        // Allocated with mem_malloc to match FreeArray, which releases it. A block already there
        // is reused.
        if (!s->glow) {
            s->glow = static_cast<SubobjectGlow *>(mem_malloc(sizeof(SubobjectGlow)));
            std::memset(s->glow, 0, sizeof(SubobjectGlow));
        }
        // Fields missing from the text stay 0: "1, 0.5" gives red 1, green 0.5, blue 0 and size 0.
        float c[4] = {0, 0, 0, 0};
        std::sscanf(value, " %f, %f, %f, %f", &c[0], &c[1], &c[2], &c[3]);
        s->glow->r = c[0];
        s->glow->g = c[1];
        s->glow->b = c[2];
        s->glow->size = c[3];
        s->flags |= flag;
    };

    if (strcasecmp(keyword, "$rotate=") == 0) {
        float v = static_cast<float>(std::atof(value));
        // The value is the time for one turn and is stored as its inverse, so 4 gives a rate of
        // 0.25. Text that is not a number reads as 0 and leaves the sub-object still.
        if (v > 0 && v <= 20) {
            s->flags |= SOF_ROTATE;
            s->rate = 1.0f / v;
        }
    } else if (strncasecmp(keyword, "$jitter", 7) == 0) {
        s->flags |= SOF_JITTER;
    } else if (strncasecmp(keyword, "$shell", 6) == 0) {
        s->flags |= SOF_SHELL;
    } else if (strncasecmp(keyword, "$facing", 7) == 0) {
        s->flags |= SOF_FACING;
    } else if (strncasecmp(keyword, "$frontface", 10) == 0) {
        s->flags |= SOF_FRONTFACE;
    } else if (strcasecmp(keyword, "$glow=") == 0) {
        glow(SOF_GLOW);
    } else if (strcasecmp(keyword, "$thruster=") == 0) {
        glow(SOF_THRUSTER);
    } else if (strcasecmp(keyword, "$fov=") == 0) {
        float a = 0, b = 0, c = 0;
        std::sscanf(value, " %f, %f, %f", &a, &b, &c);
        // Values out of range are replaced, not clamped: an angle of 400 becomes 1.
        if (a < 0 || a > 360) a = 1;
        if (b < 0 || b > 60) b = 1;
        if (c < 0 || c > 10) c = 10;
        // Stored as half the angle in fractions of a full turn: 90 degrees gives 0.125, and 360
        // gives 0.5.
        s->fov = a * (1.0f / 720.0f);
        s->rate = 1.0f / b;
        s->turret_value = c;
        s->flags |= SOF_TURRET;
    } else if (strncasecmp(keyword, "$monitor0", 9) == 0 && std::strlen(keyword) == 10 && keyword[9] >= '1' &&
               keyword[9] <= '8') {
        // The digit selects one of eight consecutive flag bits; "$monitor03" sets the first one
        // shifted left by 2.
        s->flags |= SOF_MONITOR1 << (keyword[9] - '1');
    } else if (strcasecmp(keyword, "$viewer") == 0) {
        s->flags |= SOF_VIEWER;
    } else if (strcasecmp(keyword, "$layer") == 0) {
        s->flags |= SOF_LAYER;
    } else if (strcasecmp(keyword, "$custom") == 0) {
        s->flags |= SOF_CUSTOM;
    }
}

void polymodel_ReadVector(Vector3 *out, CFILE *file) {
    out->x = cfile_ReadFloat32(file);
    out->y = cfile_ReadFloat32(file);
    out->z = cfile_ReadFloat32(file);
}

// Reads the whole counted string even when the buffer is smaller, so the file stands at the next
// field afterwards. With size 8 and a count of 12, seven characters are kept and all twelve are
// consumed.
void polymodel_ReadString(char *buffer, int size, CFILE *file) {
    int count = cfile_ReadInt32(file);
    int i = 0;
    for (; i < count; i++) {
        int c = cfile_ReadInt8(file);
        if (i < size - 1) buffer[i] = static_cast<char>(c);
    }
    // Ends the text after the last character stored; a count of zero or less gives an empty
    // string.
    if (size > 0) buffer[std::min(i, size - 1)] = 0;
}
