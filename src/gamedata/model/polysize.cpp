#include "gamedata/model/polysize.h"

#include <algorithm>

#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"

namespace {

enum : int { TYPE_PLAYER = 4, TYPE_WEAPON = 5, TYPE_POWERUP = 7, TYPE_DEBRIS = 8 };

// Calls visit with the model position of every vertex of every sub-object, in index order, at the
// model's current pose.
template <class F> void ForEachPosedVertex(const PolyModel *pm, F &&visit) {
    Matrix3 rotation[MAX_SUBOBJECTS];
    for (int i = 0; i < pm->subobject_count; i++) {
        const AngleSet &a = pm->submodel[i].angs;
        mat_FromAngles(&rotation[i], a.p, a.h, a.b);
    }
    for (int i = 0; i < pm->subobject_count; i++) {
        const PolySubobject &s = pm->submodel[i];
        for (int v = 0; v < s.nverts; v++) {
            Vector3 p = s.verts[v];
            for (int k = i, depth = 0; k != -1 && depth <= MAX_SUBOBJ_DEPTH;
                 k = pm->submodel[k].parent, depth++) {
                const PolySubobject &sub = pm->submodel[k];
                Vector3 q;
                vec_RotateTransposed(&q, &p, &rotation[k]);
                p = {q.x + sub.offset.x + sub.mod_pos.x, q.y + sub.offset.y + sub.mod_pos.y,
                     q.z + sub.offset.z + sub.mod_pos.z};
            }
            visit(p);
        }
    }
}

void PoseAtFrame(PolyModel *pm, int frame) {
    float values[MAX_SUBOBJECTS] = {};
    polymodel_FrameKeyValues(static_cast<float>(frame), values, pm);
    polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
}

} // namespace

float polymodel_MeasureExtent(int model, float *radiusOut, Vector3 *centreOut, bool allFrames) {
    PolyModel *pm = polymodel_Access(model);
    int last = allFrames ? std::max(pm->frame_max, 0) : 0;
    Vector3 centre{0, 0, 0};
    if (centreOut) {
        bool first = true;
        Vector3 lo{0, 0, 0}, hi{0, 0, 0};
        for (int f = 0; f <= last; f++) {
            PoseAtFrame(pm, f);
            ForEachPosedVertex(pm, [&](const Vector3 &p) {
                if (first) {
                    lo = hi = p;
                    first = false;
                    return;
                }
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            });
        }
        centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        *centreOut = centre;
    }
    float r = 0;
    for (int f = 0; f <= last; f++) {
        PoseAtFrame(pm, f);
        ForEachPosedVertex(pm, [&](const Vector3 &p) { r = std::max(r, vec_Distance(&p, &centre)); });
    }
    float result = r + 0.01f;
    if (radiusOut) *radiusOut = result;
    return result;
}

float polymodel_ComputeSizeForType(int type, int model, float *radiusOut) {
    float result = polymodel_MeasureExtent(model, radiusOut, nullptr, true);
    PolyModel &pm = PolyModels[model];
    if (type == TYPE_POWERUP) {
        result *= 2;
        *radiusOut *= 2;
    }
    if (type == TYPE_POWERUP || type == TYPE_WEAPON || type == TYPE_DEBRIS) {
        pm.rest_radius = pm.anim_radius = result;
        pm.rest_offset = pm.anim_offset = {0, 0, 0};
    } else {
        polymodel_MeasureExtent(model, &pm.rest_radius, &pm.rest_offset, false);
        polymodel_MeasureExtent(model, &pm.anim_radius, &pm.anim_offset, true);
        if (type == TYPE_PLAYER) {
            pm.anim_radius *= 0.8f;
            pm.anim_offset = {0, 0, 0};
        }
    }
    pm.flags |= PMF_SIZED;
    return result;
}
