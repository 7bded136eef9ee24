// Polygon models: the table of 1,000 models read from kof files, their sub-objects, named points and
// weapon batteries, the sub-object property keywords, use counts and paging a model's data out and in.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct CFILE;

constexpr int MAX_POLY_MODELS = 1000;
constexpr int MAX_SUBOBJECTS = 30;
constexpr int MAX_MODEL_TEXTURES = 36;
constexpr int MAX_SUBOBJ_CHILDREN = 36;
constexpr int MAX_FACE_VERTICES = 127;
constexpr int MAX_SUBOBJ_VERTICES = 2500;
constexpr int MAX_SUBOBJ_FACES = 2500;
// Sub-objects below a root; with the model's own frame this fills the 30 levels of the instance stack.
constexpr int MAX_SUBOBJ_DEPTH = 29;
constexpr int MAX_BATTERY_GUNS = 8;
constexpr int MAX_BATTERY_TURRETS = 8;
constexpr int MAX_TICK_RANGE = 65535;

constexpr int MODEL_NAME_SIZE = 36;
constexpr int MODEL_PROPS_SIZE = 256;
constexpr int MODEL_TEXNAME_SIZE = 128;

// Model flags.
enum : int32_t {
    PMF_VERSION21 = 0x01,
    PMF_TIMED = 0x02,
    PMF_ALPHA = 0x04,
    PMF_GLOW_PASS = 0x08,
    PMF_NOT_RESIDENT = 0x10,
    PMF_SIZED = 0x20,
};

// Sub-object flags.
enum : int32_t {
    SOF_ROTATE = 0x01,
    SOF_TURRET = 0x02,
    SOF_SHELL = 0x04,
    SOF_FRONTFACE = 0x08,
    SOF_MONITOR1 = 0x10,
    SOF_MONITOR2 = 0x20,
    SOF_MONITOR3 = 0x40,
    SOF_MONITOR4 = 0x80,
    SOF_MONITOR5 = 0x100,
    SOF_MONITOR6 = 0x200,
    SOF_MONITOR7 = 0x400,
    SOF_MONITOR8 = 0x800,
    SOF_FACING = 0x1000,
    SOF_VIEWER = 0x2000,
    SOF_LAYER = 0x4000,
    SOF_BATTERY = 0x8000,
    SOF_GLOW = 0x200000,
    SOF_CUSTOM = 0x400000,
    SOF_THRUSTER = 0x800000,
    SOF_JITTER = 0x1000000,
};
// The battery index of a SOF_BATTERY sub-object.
constexpr int SOF_BATTERY_SHIFT = 16;
constexpr int32_t SOF_BATTERY_MASK = 0x1F << SOF_BATTERY_SHIFT;

struct PolyFace {
    int8_t nverts;
    int16_t *vertnums; // into the sub-object's vertices
    float *u;
    float *v;
    int32_t color;  // 0x00RRGGBB, for untextured faces
    int16_t texnum; // slot of the model's texture list; -1 untextured
    Vector3 normal;
};

struct SubobjectGlow {
    float r, g, b, size;
    Vector3 normal;
};

struct PolySubobject {
    char name[MODEL_NAME_SIZE];
    // Kept as the file gives them.
    int32_t stored_ints[4];
    Vector3 stored_vectors[3];
    Vector3 offset;
    float radius;
    Vector3 *verts;
    Vector3 *vertnorms;
    float *alphas;
    PolyFace *faces;
    Vector3 *face_min;
    Vector3 *face_max;
    // The per-vertex data of every face, one block each.
    int16_t *vertnum_pool;
    float *u_pool;
    float *v_pool;
    int32_t nverts;
    int32_t num_faces;
    uint8_t children[MAX_SUBOBJ_CHILDREN];
    uint8_t num_children;
    int32_t parent;
    Vector3 min, max;
    // The pose.
    AngleSet angs;
    Vector3 mod_pos;
    // Keys; each array has one spare entry past the count.
    Vector3 *rot_axis;
    int32_t *rot_angle;
    Matrix3 *rot_matrix;
    Vector3 *pos_keys;
    int32_t *rot_ticks;
    int32_t *pos_ticks;
    // The key in force at each tick of a timed track, from its first tick.
    uint16_t *rot_tick_table;
    uint16_t *pos_tick_table;
    int32_t num_rot_keys;
    int32_t num_pos_keys;
    int32_t flags;
    int32_t rot_start_tick, rot_end_tick;
    int32_t pos_start_tick, pos_end_tick;
    float rate;
    float fov;
    float turret_value;
    SubobjectGlow *glow;
};

struct ModelGunPoint {
    int32_t parent;
    Vector3 pnt;
    Vector3 norm;
};
using ModelGroundPoint = ModelGunPoint;

struct ModelAttachPoint {
    int32_t parent;
    Vector3 pnt;
    Vector3 norm;
    Vector3 up;
    uint8_t up_valid;
};

struct ModelBattery {
    uint16_t num_gps;
    uint8_t gp_index[MAX_BATTERY_GUNS];
    uint8_t num_turrets;
    uint16_t turret_index[MAX_BATTERY_TURRETS];
};

struct PolyModel {
    uint16_t used;
    int32_t flags;
    uint8_t new_style; // the loaded flag
    int32_t id;
    int32_t version;
    char name[MODEL_NAME_SIZE];
    int32_t subobject_count;
    Vector3 mins, maxs;
    // Sizes: about the centre of the rest pose's box, and over all frames.
    float rest_radius;
    Vector3 rest_offset;
    float anim_radius;
    Vector3 anim_offset;
    float header_rad;
    int32_t n_textures;
    int16_t textures[MAX_MODEL_TEXTURES];
    PolySubobject *submodel;
    int32_t num_rot_keys;
    int32_t num_pos_keys;
    int32_t frame_count;
    int32_t frame_min, frame_max;
    int32_t n_guns;
    ModelGunPoint *gun_slots;
    int32_t n_ground;
    ModelGroundPoint *ground_slots;
    int32_t attach_point_count;
    ModelAttachPoint *attach_slots;
    int32_t num_wbs;
    ModelBattery *poly_wb;
    // The turrets of all the batteries.
    int32_t turret_count;
};

extern PolyModel PolyModels[MAX_POLY_MODELS];
// The model of a used slot, as it is (not paged in); null for a free slot or a number outside the table.
PolyModel *polymodel_Get(int slot);

// Clears every slot and registers the release at exit. Returns 1.
int polymodel_ClearAll();
// The first free slot, cleared, use count 1, not resident. Fatal when none is free.
int polymodel_AllocSlot();
// The slot of the model named by the path's file name (at most 30 characters) and extension: a used slot
// of that name gets one more use; otherwise a new slot, read at once unless deferRead is set. -1 when the
// file cannot be opened or its data is refused.
int polymodel_LoadByName(const char *path, int deferRead);
// The first used slot of that name without regard to case, or -1.
int polymodel_LookupByName(const char *name);
// Reads an open kof file into the slot: 1, or 0 with the slot's data freed when the file is refused.
int polymodel_ReadFile(int slot, CFILE *file);
// Resolves the texture names of the model's file again: 1, or 0 when the file cannot be opened, its list
// has another length than the model's or it is damaged.
int polymodel_ReloadTextureList(int slot);
// Every used, resident model whose texture list holds texture 0 resolves its list again.
void polymodel_RefreshTextureLists();
// Makes the model resident (reading its file; fatal when it cannot be opened) and, for an object type other
// than -1, computes its sizes for that type, giving the radius to sizeOut.
void polymodel_PageIn(int slot, int objectType, float *sizeOut);
// The model, paged in first when it is not resident.
PolyModel *polymodel_Access(int slot);
// One use less; at none the data is freed and the slot is free.
void polymodel_Release(int slot);
// Frees the model's arrays; name and use count stay and the next access reads the file again.
void polymodel_FreeData(int slot);
void polymodel_FreeAllAtExit();
void polymodel_ParseProperties(PolySubobject *subobject, const char *text);
// Uses of a slot (0 free).
int polymodel_UseCount(int slot);

// Field readers over the file layer; they throw cfile_error at the end of the file.
void polymodel_ReadVector(Vector3 *out, CFILE *file);
// Reads a count and that many bytes, keeping at most size - 1 of them and a zero.
void polymodel_ReadString(char *buffer, int size, CFILE *file);
