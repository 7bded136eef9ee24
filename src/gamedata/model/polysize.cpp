#include "gamedata/model/polysize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"

namespace {

enum : int { TYPE_PLAYER = 4, TYPE_WEAPON = 5, TYPE_POWERUP = 7, TYPE_DEBRIS = 8 };

// Where a sub-object's frame lies in the model's frame at the current pose: a point p of the sub-object is
// at p.x × m.r + p.y × m.u + p.z × m.f + t. Built once per sub-object and pose from its parent's, so that
// placing a vertex costs one rotation whatever the depth of its sub-object.
struct Placement {
    Matrix3 m;
    Vector3 t;
};

Vector3 Apply(const Matrix3 &m, const Vector3 &p) {
    Vector3 q;
    vec_RotateTransposed(&q, &p, &m);
    return q;
}

// The placements of every sub-object at the model's current pose; parents are placed before their
// children whatever their indices.
class Placer {
  public:
    explicit Placer(const PolyModel *pm) : pm_(pm) {}
    void PlaceAll(Placement *out) {
        std::memset(done_, 0, sizeof done_);
        for (int i = 0; i < pm_->subobject_count; i++)
            Place(i, out, 0);
    }

  private:
    void Place(int i, Placement *out, int depth) {
        if (done_[i]) return;
        const PolySubobject &s = pm_->submodel[i];
        Matrix3 local;
        mat_FromAngles(&local, s.angs.p, s.angs.h, s.angs.b);
        Vector3 shift{s.offset.x + s.mod_pos.x, s.offset.y + s.mod_pos.y, s.offset.z + s.mod_pos.z};
        // The reader bounds every chain; the depth test keeps a damaged table from recursing for ever.
        int p = s.parent;
        if (p < 0 || p >= pm_->subobject_count || depth >= MAX_SUBOBJ_DEPTH) {
            out[i] = {local, shift};
        } else {
            Place(p, out, depth + 1);
            const Placement &up = out[p];
            Placement &me = out[i];
            me.m.r = Apply(up.m, local.r);
            me.m.u = Apply(up.m, local.u);
            me.m.f = Apply(up.m, local.f);
            Vector3 at = Apply(up.m, shift);
            me.t = {at.x + up.t.x, at.y + up.t.y, at.z + up.t.z};
        }
        done_[i] = true;
    }

    const PolyModel *pm_;
    bool done_[MAX_SUBOBJECTS];
};

// One walk over the frames 0..last: the box around every posed vertex (when asked) and the largest squared
// distance of any of them from a point. A frame whose animation values equal the previous frame's poses
// nothing, and a sub-object whose placement is the same as at the last frame measured is not measured
// again: its vertices lie where they lay, so neither the box nor the distance can change.
struct Sweep {
    bool box = false;
    Vector3 from{0, 0, 0};
    // Results.
    bool any = false;
    Vector3 lo{0, 0, 0}, hi{0, 0, 0};
    float farthest2 = 0;
};

// The vertices of one sub-object placed into the sweep. Kept in locals: the results would otherwise be
// stored back at every vertex, since they may alias the vertices for all the compiler knows.
template <bool Box> void MeasureVertices(const Vector3 *verts, int count, const Placement &at, Sweep &sweep) {
    if (count <= 0) return;
    const Matrix3 m = at.m;
    const Vector3 t = at.t, from = sweep.from;
    auto place = [&](const Vector3 &q) {
        return Vector3{q.x * m.r.x + q.y * m.u.x + q.z * m.f.x + t.x,
                       q.x * m.r.y + q.y * m.u.y + q.z * m.f.y + t.y,
                       q.x * m.r.z + q.y * m.u.z + q.z * m.f.z + t.z};
    };
    if (Box && !sweep.any) sweep.lo = sweep.hi = place(verts[0]);
    sweep.any = true;
    Vector3 lo = sweep.lo, hi = sweep.hi;
    float farthest2 = sweep.farthest2;
    for (int v = 0; v < count; v++) {
        Vector3 p = place(verts[v]);
        if (Box) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        float dx = p.x - from.x, dy = p.y - from.y, dz = p.z - from.z;
        farthest2 = std::max(farthest2, dx * dx + dy * dy + dz * dz);
    }
    sweep.lo = lo;
    sweep.hi = hi;
    sweep.farthest2 = farthest2;
}

void Measure(PolyModel *pm, int last, Sweep &sweep) {
    int n = pm->subobject_count;
    if (n <= 0) return;
    float values[MAX_SUBOBJECTS], previous[MAX_SUBOBJECTS];
    Placement placed[MAX_SUBOBJECTS], measured[MAX_SUBOBJECTS];
    bool seen[MAX_SUBOBJECTS] = {};
    Placer placer(pm);
    bool timed = pm->flags & PMF_TIMED;
    for (int f = 0; f <= last; f++) {
        polymodel_FrameKeyValues(static_cast<float>(f), values, pm);
        uint32_t mask = 0xFFFFFFFFu;
        if (f > 0) {
            // Only timed models reach here (untimed ones are measured at frame 0 alone); their sub-objects
            // whose values stay keep their pose.
            mask = 0;
            for (int i = 0; i < n; i++)
                if (std::memcmp(&values[i], &previous[i], sizeof(float)) != 0) mask |= 1u << i;
            if (!mask) continue;
        }
        std::memcpy(previous, values, sizeof(float) * static_cast<size_t>(n));
        polymodel_PoseSubobjects(pm, values, timed ? mask : 0xFFFFFFFFu);
        placer.PlaceAll(placed);
        for (int i = 0; i < n; i++) {
            if (seen[i] && std::memcmp(&placed[i], &measured[i], sizeof(Placement)) == 0) continue;
            seen[i] = true;
            measured[i] = placed[i];
            const PolySubobject &s = pm->submodel[i];
            if (sweep.box)
                MeasureVertices<true>(s.verts, s.nverts, placed[i], sweep);
            else
                MeasureVertices<false>(s.verts, s.nverts, placed[i], sweep);
        }
    }
}

int LastFrame(const PolyModel *pm, bool allFrames) {
    return allFrames ? std::max(pm->frame_max, 0) : 0;
}

// The distance of the farthest vertex: the square root is taken once, of the largest square, which is the
// largest of the square roots.
float Radius(const Sweep &sweep) {
    return std::sqrt(sweep.farthest2) + 0.01f;
}

Vector3 BoxCentre(const Sweep &sweep) {
    return {(sweep.lo.x + sweep.hi.x) / 2, (sweep.lo.y + sweep.hi.y) / 2, (sweep.lo.z + sweep.hi.z) / 2};
}

// The radius about the centre of the box, both over the same frames; the first walk also gives the radius
// about the origin.
float MeasureAboutCentre(PolyModel *pm, int last, Vector3 *centre, float *aboutOrigin) {
    Sweep box;
    box.box = true;
    Measure(pm, last, box);
    *centre = box.any ? BoxCentre(box) : Vector3{0, 0, 0};
    if (aboutOrigin) *aboutOrigin = Radius(box);
    Sweep around;
    around.from = *centre;
    Measure(pm, last, around);
    return Radius(around);
}

} // namespace

float polymodel_MeasureExtent(int model, float *radiusOut, Vector3 *centreOut, bool allFrames) {
    PolyModel *pm = polymodel_Access(model);
    int last = LastFrame(pm, allFrames);
    float result;
    if (centreOut) {
        result = MeasureAboutCentre(pm, last, centreOut, nullptr);
    } else {
        Sweep sweep;
        Measure(pm, last, sweep);
        result = Radius(sweep);
    }
    if (radiusOut) *radiusOut = result;
    return result;
}

float polymodel_ComputeSizeForType(int type, int model, float *radiusOut) {
    PolyModel *pm = polymodel_Access(model);
    if (type == TYPE_POWERUP || type == TYPE_WEAPON || type == TYPE_DEBRIS) {
        float result = polymodel_MeasureExtent(model, radiusOut, nullptr, true);
        if (type == TYPE_POWERUP) {
            result *= 2;
            *radiusOut *= 2;
        }
        pm->rest_radius = pm->anim_radius = result;
        pm->rest_offset = pm->anim_offset = {0, 0, 0};
    } else {
        // The walk that finds the all-frames box also gives the radius about the origin, the result. It
        // runs last, so the model keeps the pose of its last frame.
        polymodel_MeasureExtent(model, &pm->rest_radius, &pm->rest_offset, false);
        float result = 0;
        pm->anim_radius = MeasureAboutCentre(pm, LastFrame(pm, true), &pm->anim_offset, &result);
        *radiusOut = result;
        if (type == TYPE_PLAYER) {
            pm->anim_radius *= 0.8f;
            pm->anim_offset = {0, 0, 0};
        }
        pm->flags |= PMF_SIZED;
        return result;
    }
    pm->flags |= PMF_SIZED;
    return *radiusOut;
}
