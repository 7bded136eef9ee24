/*
 * Computes one animation value per sub-object and turns the values into a pose, held in the angs
 * and mod_pos fields of each PolySubobject. The KeyValues functions fill the array from an object
 * or a bare frame, the Pose and Apply functions read it, and the last functions carry points from
 * a posed part up the parent chain. Timed models have ticks for each track, while the others share
 * evenly spaced keys. The pose is stored in the model and not in the object, so it must be
 * computed again for each object that uses the model.
 */
#include "gamedata/model/polyanim.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "robots/weapon.h"

namespace {

// Key-track values outside 0..1 would index past the key arrays; a value that is not a number counts as 0.
float ClampUnit(float v) {
    if (!(v > 0)) return 0;
    return v > 1 ? 1 : v;
}

// truncate(f × 65,535) for a fraction of a turn; other values wrap as angles.
Angle16 TurnAngle(float f) {
    if (!std::isfinite(f)) return 0;
    // 0 and 1 stay as they are, so a full turn gives 65,535 and not 0. Otherwise floor leaves a
    // positive fraction: -0.25 becomes 0.75, which gives 49,151.
    if (f < 0 || f > 1) f -= std::floor(f);
    return static_cast<Angle16>(static_cast<int32_t>(f * 65535.0f));
}

// The fraction of a turn reached after `turns` turns.
Angle16 SpinAngle(float turns) {
    if (!std::isfinite(turns)) return 0;
    // trunc keeps the sign, and the narrowing cast wraps a negative result. Dropping whole turns
    // first keeps the product within int32_t however long the clock has run.
    return static_cast<Angle16>(static_cast<int32_t>((turns - std::trunc(turns)) * 65535.0f));
}

Vector3 RotationAxis(const PolySubobject &s, int key) {
    if (!s.rot_axis || key > s.num_rot_keys) return {0, 0, 0};
    return s.rot_axis[key];
}

AngleSet AnglesAbout(Angle16 angle, const Vector3 &axis) {
    Matrix3 m;
    polymodel_AxisAngleMatrix(&m, angle, &axis);
    AngleSet a;
    mat_ToAngles(&a, &m);
    return a;
}

// Blends the nine matrix elements one by one and reads the angles from the result. The pointers
// run from r.x on through u and f, so Matrix3 must stay nine floats in a row.
AngleSet AnglesBetween(const Matrix3 &a, const Matrix3 &b, float t) {
    Matrix3 m;
    const float *pa = &a.r.x, *pb = &b.r.x;
    float *pm = &m.r.x;
    for (int i = 0; i < 9; i++)
        pm[i] = pa[i] + t * (pb[i] - pa[i]);
    AngleSet out;
    mat_ToAngles(&out, &m);
    return out;
}

Vector3 Lerp(const Vector3 &a, const Vector3 &b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The fraction of t in a track from s to e.
float TrackFraction(float t, int32_t s, int32_t e) {
    // These two tests also guard the division: a number gets past them only strictly between s and
    // e, so an empty track gives 0 or 1. With s = 10 and e = 30, t = 15 gives 5 / 20 = 0.25.
    if (t <= static_cast<float>(s)) return 0;
    if (t >= static_cast<float>(e)) return 1;
    return (t - static_cast<float>(s)) / static_cast<float>(int64_t(e) - s);
}

// Spinning and turret sub-objects; false for the others.
bool PoseSpinOrTurret(PolySubobject &s, float v) {
    // A spinning part ignores v and makes rate turns per unit of GameClock; this flag wins when a
    // part is marked as a turret too.
    if (s.flags & SOF_ROTATE) {
        s.angs = AnglesAbout(SpinAngle(GameClock * s.rate), RotationAxis(s, 1));
        return true;
    }
    if (s.flags & SOF_TURRET) {
        s.angs = AnglesAbout(TurnAngle(v), RotationAxis(s, 1));
        return true;
    }
    return false;
}

// The key of a timed track at value v and the fraction towards the next one; false when the track holds
// one key or none.
struct TrackPoint {
    int key;
    float t;
};
// Turns v into a tick T, looks up the key in force there and measures how far T is towards the
// next one. With ticks 0, 40 and 100, v = 0.5 gives T = 50; if the table says key 1, t is 10 / 60,
// about 0.17. Callers must test for key n - 1 before they read key + 1.
TrackPoint TimedKey(float v, int n, const int32_t *ticks, const uint16_t *table, int32_t first,
                    int32_t last) {
    if (v == 1.0f) return {n - 1, 0};
    // Ticks are worked out in 64 bits: a track from a stranger's file may span the whole int32 range.
    int64_t size = int64_t(last) - first;
    float T = v * static_cast<float>(size) + static_cast<float>(first);
    int k = 0;
    if (table && size > 0) {
        // Converting a float that is not finite or is too large to an integer is undefined, so
        // such a T counts as index 0. The table is indexed by ticks since first, hence the limits
        // 0 and size - 1.
        int64_t index = std::isfinite(T) && std::fabs(T) < 4e9f ? static_cast<int64_t>(T) - first : 0;
        if (index < 0) index = 0;
        if (index >= size) index = size - 1;
        k = table[index];
    }
    if (k >= n - 1) return {n - 1, 0};
    float span = static_cast<float>(ticks[k + 1]) - static_cast<float>(ticks[k]);
    float t = span != 0 ? (T - static_cast<float>(ticks[k])) / span : 0;
    return {k, t};
}

const BatteryState *States(const Object *obj) {
    return reinterpret_cast<const BatteryState *>(obj->battery_state);
}

// Overwrites the entries of the turrets that the batteries name, so it has to run after the
// general fill. Without an object or battery state they become 0.
void TurretsFromBatteries(const PolyModel *pm, const Object *obj, float *values) {
    for (int j = 0; j < pm->num_wbs; j++) {
        const ModelBattery &wb = pm->poly_wb[j];
        for (int k = 0; k < wb.num_turrets; k++) {
            int sub = wb.turret_index[k];
            if (sub >= pm->subobject_count) continue;
            values[sub] = obj && States(obj) ? States(obj)[j].turret_values[k] : 0.0f;
        }
    }
}

const PolyModel *ModelOf(const Object *obj) {
    if (obj->rend.pm.model_num < 0 || obj->rend.pm.model_num >= MAX_POLY_MODELS) return nullptr;
    return polymodel_Access(obj->rend.pm.model_num);
}

} // namespace

// Fills the rows r, u and f from the axis-angle formula. A quarter turn about (0, 0, 1) has s = 1,
// c = 0 and t = 1, giving r = (0, 1, 0) and u = (-1, 0, 0). The axis is not normalized here.
void polymodel_AxisAngleMatrix(Matrix3 *out, Angle16 angle, const Vector3 *axis) {
    float s = angle_Sin(angle), c = angle_Cos(angle), t = 1 - c;
    float x = axis->x, y = axis->y, z = axis->z;
    out->r = {t * x * x + c, t * x * y + s * z, t * x * z - s * y};
    out->u = {t * x * y - s * z, t * y * y + c, t * y * z + s * x};
    out->f = {t * x * z + s * y, t * y * z - s * x, t * z * z + c};
}

float polymodel_FrameFraction(const PolyModel *pm, float frame) {
    if (pm->frame_count <= 0) return 0;
    return frame / static_cast<float>(pm->frame_count);
}

void polymodel_FrameKeyValues(float frame, float *values, const PolyModel *pm) {
    if (pm->flags & PMF_TIMED) {
        polymodel_FrameKeyValuesTimed(frame, values, pm);
        return;
    }
    float v = polymodel_FrameFraction(pm, frame);
    for (int i = 0; i < pm->subobject_count; i++)
        values[i] = v;
    TurretsFromBatteries(pm, nullptr, values);
}

void polymodel_FrameKeyValuesTimed(float frame, float *values, const PolyModel *pm) {
    for (int i = 0; i < pm->subobject_count; i++) {
        const PolySubobject &s = pm->submodel[i];
        // The rotation track alone sets the value, yet PoseTimed uses it for the position track
        // too, spread over that track's own ticks.
        values[i] = TrackFraction(frame, s.rot_start_tick, s.rot_end_tick);
    }
    TurretsFromBatteries(pm, nullptr, values);
}

void polymodel_ObjectKeyValues(const Object *obj, float *values) {
    const PolyModel *pm = ModelOf(obj);
    if (!pm) return;
    if (pm->flags & PMF_TIMED) {
        polymodel_TimedKeyValues(obj, values);
        return;
    }
    float v = polymodel_FrameFraction(pm, obj->rend.pm.anim_frame);
    for (int i = 0; i < pm->subobject_count; i++)
        values[i] = v;
    if (obj->type == OBJ_PLAYER || obj->type == OBJ_WEAPON) return;
    TurretsFromBatteries(pm, obj, values);
}

void polymodel_TimedKeyValues(const Object *obj, float *values) {
    const PolyModel *pm = ModelOf(obj);
    if (!pm) return;
    float f = obj->rend.pm.anim_frame;
    if (obj->type == OBJ_PLAYER || obj->type == OBJ_WEAPON) {
        for (int i = 0; i < pm->subobject_count; i++)
            values[i] = TrackFraction(f, pm->submodel[i].rot_start_tick, pm->submodel[i].rot_end_tick);
        return;
    }
    const BatteryDef *defs = nullptr;
    if (obj->id < MAX_OBJECT_IDS && Object_info[obj->id].type != OBJ_TYPE_FREE)
        defs = Object_info[obj->id].static_wb;
    for (int i = 0; i < pm->subobject_count; i++) {
        const PolySubobject &s = pm->submodel[i];
        if (s.flags & SOF_TURRET) continue;
        float t = f;
        if (s.flags & SOF_BATTERY) {
            // The battery number is five bits of the flags, 0 to 31, so it is checked against both
            // limits before use. Only a battery with bit 0x02 set and 0x04 clear supplies its own
            // anim_time; without a state to read, the time is 0.
            int battery = (s.flags >> SOF_BATTERY_SHIFT) & 0x1F;
            if (defs && battery < MAX_WBS_PER_OBJ && (defs[battery].flags & 0x06) == 0x02)
                t = States(obj) && battery < pm->num_wbs ? States(obj)[battery].anim_time : 0.0f;
        }
        values[i] = TrackFraction(t, s.rot_start_tick, s.rot_end_tick);
    }
    TurretsFromBatteries(pm, obj, values);
}

void polymodel_PoseSubobjects(PolyModel *pm, const float *values, uint32_t mask) {
    if (pm->flags & PMF_TIMED) {
        polymodel_PoseTimed(pm, values, mask);
        return;
    }
    polymodel_ApplyRotationKeys(pm, values);
    polymodel_ApplyPositionKeys(pm, values);
}

namespace {

void PoseRotation(PolyModel *pm, int i, const float *values) {
    int n = pm->num_rot_keys;
    PolySubobject &s = pm->submodel[i];
    if (n > 0 && values && s.rot_matrix) {
        float v = values[i];
        // This comes before the clamp because a turret value outside 0..1 wraps as an angle.
        if (PoseSpinOrTurret(s, v)) return;
        v = ClampUnit(v);
        int last = std::min(n, s.num_rot_keys) - 1;
        if (last <= 0) {
            AngleSet a;
            s.angs = last == 0 ? *mat_ToAngles(&a, &s.rot_matrix[0]) : AngleSet{0, 0, 0};
            return;
        }
        float step = 1.0f / static_cast<float>(n - 1);
        int k = std::min(static_cast<int>(v / step), last);
        if (k == last) {
            mat_ToAngles(&s.angs, &s.rot_matrix[last]);
        } else {
            float t = (v - static_cast<float>(k) * step) / step;
            s.angs = AnglesBetween(s.rot_matrix[k], s.rot_matrix[k + 1], t);
        }
    } else if (s.flags & SOF_ROTATE) {
        PoseSpinOrTurret(s, 0);
    } else if (s.flags & SOF_TURRET) {
        s.angs = AnglesAbout(SpinAngle(GameClock), RotationAxis(s, 0));
    } else {
        s.angs = {0, 0, 0};
    }
}

void PosePosition(PolyModel *pm, int i, const float *values) {
    int n = pm->num_pos_keys;
    PolySubobject &s = pm->submodel[i];
    if (!values || n <= 0 || !s.pos_keys || s.num_pos_keys <= 0) {
        s.mod_pos = {0, 0, 0};
        return;
    }
    int last = std::min(n, s.num_pos_keys) - 1;
    float v = ClampUnit(values[i]);
    int k = 0;
    float t = 0;
    if (last > 0) {
        float step = 1.0f / static_cast<float>(n - 1);
        k = std::min(static_cast<int>(v / step), last);
        t = (v - static_cast<float>(k) * step) / step;
    }
    // Key 0 counts as no displacement on the way to key 1, so t = 0.4 gives 0.4 times pos_keys[1];
    // pos_keys[0] is read only when it is the single usable key.
    if (k == last)
        s.mod_pos = s.pos_keys[last];
    else if (k == 0)
        vec_Scale(&s.mod_pos, &s.pos_keys[1], t);
    else
        s.mod_pos = Lerp(s.pos_keys[k], s.pos_keys[k + 1], t);
}

} // namespace

void polymodel_ApplyRotationKeys(PolyModel *pm, const float *values) {
    for (int i = 0; i < pm->subobject_count; i++)
        PoseRotation(pm, i, values);
}

void polymodel_ApplyPositionKeys(PolyModel *pm, const float *values) {
    for (int i = 0; i < pm->subobject_count; i++)
        PosePosition(pm, i, values);
}

void polymodel_PoseChain(PolyModel *pm, const float *values, int subobject) {
    uint32_t mask = 0;
    int chain[MAX_SUBOBJ_DEPTH + 1];
    int count = 0;
    // The bound on count keeps the walk inside chain even when parents form a loop. Mask bits are
    // shared mod 32, so in a timed model part 35 is posed along with part 3.
    for (int s = subobject; s >= 0 && s < pm->subobject_count && count <= MAX_SUBOBJ_DEPTH;
         s = pm->submodel[s].parent) {
        chain[count++] = s;
        mask |= 1u << (s % 32);
    }
    if (pm->flags & PMF_TIMED) {
        polymodel_PoseTimed(pm, values, mask);
        return;
    }
    for (int k = 0; k < count; k++) {
        PoseRotation(pm, chain[k], values);
        PosePosition(pm, chain[k], values);
    }
}

void polymodel_PoseTimed(PolyModel *pm, const float *values, uint32_t mask) {
    if (!values) {
        for (int i = 0; i < pm->subobject_count; i++) {
            pm->submodel[i].mod_pos = {0, 0, 0};
            pm->submodel[i].angs = {0, 0, 0};
        }
        return;
    }
    for (int i = 0; i < pm->subobject_count; i++) {
        if (!(mask & (1u << (i % 32)))) continue;
        PolySubobject &s = pm->submodel[i];
        float raw = values[i];
        float v = ClampUnit(raw);
        int n = s.num_pos_keys;
        if (n <= 1 || !s.pos_ticks) {
            s.mod_pos = {0, 0, 0};
        } else {
            TrackPoint p = TimedKey(v, n, s.pos_ticks, s.pos_tick_table, s.pos_start_tick, s.pos_end_tick);
            s.mod_pos =
                p.key == n - 1 ? s.pos_keys[n - 1] : Lerp(s.pos_keys[p.key], s.pos_keys[p.key + 1], p.t);
        }
        // The position is set first, so a spinning or turret part still follows its position keys.
        // The unclamped value is passed for the turret's wrap.
        if (PoseSpinOrTurret(s, raw)) continue;
        n = s.num_rot_keys;
        if (n <= 1 || !s.rot_ticks) {
            s.angs = {0, 0, 0};
        } else {
            TrackPoint p = TimedKey(v, n, s.rot_ticks, s.rot_tick_table, s.rot_start_tick, s.rot_end_tick);
            if (p.key == n - 1)
                mat_ToAngles(&s.angs, &s.rot_matrix[n - 1]);
            else
                s.angs = AnglesBetween(s.rot_matrix[p.key], s.rot_matrix[p.key + 1], p.t);
        }
    }
}

void polymodel_SubobjectToModel(const PolyModel *model, int subobject, Vector3 *point, Vector3 *a,
                                Vector3 *b) {
    int s = subobject;
    for (int steps = 0; s >= 0 && s < model->subobject_count && steps < MAX_SUBOBJECTS; steps++) {
        const PolySubobject &sub = model->submodel[s];
        Matrix3 r;
        mat_FromAngles(&r, sub.angs.p, sub.angs.h, sub.angs.b);
        // The turn comes before the offsets because those are measured in the parent's frame;
        // swapped, they would be rotated by the part's own angles.
        vec_RotateTransposed(point, point, &r);
        if (a) vec_RotateTransposed(a, a, &r);
        if (b) vec_RotateTransposed(b, b, &r);
        vec_Add(point, point, &sub.offset);
        vec_Add(point, point, &sub.mod_pos);
        s = sub.parent;
    }
}

namespace {

int PointToWorld(Vector3 *out, PolyModel *pm, const Vector3 *position, const Matrix3 *orientation,
                 int subobject, const float *values, const Vector3 *point, Vector3 *direction) {
    if (!pm->new_style || subobject < 0 || subobject >= pm->subobject_count) return 0;
    // This overwrites the pose stored in the shared model, so a caller that still needs an earlier
    // pose must apply it again.
    polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
    Vector3 p = *point, d = direction ? *direction : Vector3{0, 0, 0};
    for (int s = subobject, depth = 0; s != -1 && depth <= MAX_SUBOBJ_DEPTH;
         s = pm->submodel[s].parent, depth++) {
        const PolySubobject &sub = pm->submodel[s];
        Matrix3 R;
        mat_FromAngles(&R, sub.angs.p, sub.angs.h, sub.angs.b);
        Vector3 q;
        vec_RotateTransposed(&q, &p, &R);
        vec_Add(&q, &q, &sub.offset);
        vec_Add(&p, &q, &sub.mod_pos);
        vec_RotateTransposed(&d, &d, &R);
    }
    Vector3 w;
    vec_RotateTransposed(&w, &p, orientation);
    vec_Add(out, &w, position);
    if (direction) vec_RotateTransposed(direction, &d, orientation);
    return 1;
}

} // namespace

int polymodel_SubobjPointToWorld(Vector3 *out, PolyModel *pm, const Vector3 *position,
                                 const Matrix3 *orientation, int subobject, const Vector3 *point,
                                 Vector3 *direction) {
    // Zeros and not null: untimed parts take the angles of their first key, which null would
    // ignore. Parts marked SOF_ROTATE still turn with the clock.
    float zeros[MAX_SUBOBJECTS] = {};
    return PointToWorld(out, pm, position, orientation, subobject, zeros, point, direction);
}

int polymodel_SubobjPointToWorldKeyed(Vector3 *out, PolyModel *pm, const Vector3 *position,
                                      const Matrix3 *orientation, int subobject, const float *values,
                                      const Vector3 *point, Vector3 *direction) {
    return PointToWorld(out, pm, position, orientation, subobject, values, point, direction);
}
