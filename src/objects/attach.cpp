/*
 * Links a child object to a numbered attach point on a parent's model, places it there and places
 * it again when asked. Attaching checks the request first, then places and links the child, adds
 * its mass up the chain, re-places the child's own children and reports to the network and the
 * demo recorder. Links are object handles held on both sides, the child's attach_parent and the
 * parent's slot for the point, so a handle that no longer resolves reads as no link. Walks up and
 * down the chain stop at MAX_ATTACH_DEPTH. Detaching takes the mass off before it cuts the link,
 * because the mass walk follows that link.
 */
#include "objects/attach.h"

#include <cmath>
#include <cstring>

#include "core/gamestate.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "world/roomflags.h"
#include "world/terrain.h"

namespace {
bool NetServer() {
    return (GameModeFlags & GM_MULTI) && !NetIsClient;
}

// The model of an object drawn from one, posed for its present animation; null without one.
PolyModel *PosedModel(const Object *obj) {
    // The pose is written into the model, which is looked up by model number, so read the points
    // before another object with the same model is posed.
    if (!(obj->flags & OF_POLYGON_MODEL) || !polymodel_Get(obj->rend.pm.model_num)) return nullptr;
    PolyModel *model = polymodel_Access(obj->rend.pm.model_num);
    if (!model || !model->submodel || model->subobject_count <= 0) return nullptr;
    float values[MAX_SUBOBJECTS] = {};
    polymodel_ObjectKeyValues(obj, values);
    polymodel_PoseSubobjects(model, values, 0xFFFFFFFF);
    return model;
}

int AttachPointCount(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return 0;
    const PolyModel *model = polymodel_Get(obj->rend.pm.model_num);
    return model && model->attach_slots ? model->attach_point_count : 0;
}

bool PointValid(const Object *obj, int point) {
    // Checked before attach_children is indexed, since PointTaken does no range test of its own.
    // Point 130 is refused even on a model with 200 points, because it has the 0x80 bit.
    return point >= 0 && !(point & ATTACH_POINT_INVALID_BIT) && point < AttachPointCount(obj);
}

// A parent's point that already holds a live child takes no other: the first would be left attached to a
// parent that no longer names it.
bool PointTaken(const Object *parent, int point) {
    return object_FromHandle(parent->attach_children[point]) != nullptr;
}

// The place for a position beside an object: its room, or the cell there when it is outdoors.
int PlaceBeside(const Object *obj, const Vector3 *pos) {
    // Indoors the parent's room is used as it is, even when the position lies beyond that room.
    if (room_IsCell(obj->room)) return terrain_CellRoomAt(pos);
    return obj->room;
}

// The outermost parent of a chain, found from the child up.
Object *FindRoot(Object *child) {
    // An object that is not attached is its own root, and a parent handle that no longer resolves
    // ends the walk at the last live object.
    Object *root = child;
    for (int depth = 0; depth < MAX_ATTACH_DEPTH && (root->flags & OF_ATTACHED); depth++) {
        Object *parent = object_FromHandle(root->attach_parent);
        if (!parent) break;
        root = parent;
    }
    return root;
}

// True when obj is parent itself or one of parent's parents: attaching it would close a loop.
bool InParentChain(const Object *obj, Object *parent) {
    // If A carries B and B carries C, attaching A to C walks C, B, A and finds A, so the attach is
    // refused.
    Object *at = parent;
    for (int depth = 0; at && depth < MAX_ATTACH_DEPTH; depth++) {
        if (at == obj) return true;
        if (!(at->flags & OF_ATTACHED)) break;
        at = object_FromHandle(at->attach_parent);
    }
    return false;
}

void Link(Object *parent, int point, Object *child) {
    // The flag and parent handle must be set before FindRoot, which would otherwise stop at the
    // child and name it as its own root.
    child->flags |= OF_ATTACHED;
    child->attach_parent = parent->handle;
    parent->attach_children[point] = child->handle;
    Object *root = FindRoot(child);
    // attach_SetRoot changes only the objects below the child, so the child's own root is set
    // here.
    child->attach_root = root->handle;
    attach_SetRoot(child, root->handle);
}

void SetRootDepth(Object *obj, int root, int depth) {
    if (!obj->attach_children || depth >= MAX_ATTACH_DEPTH) return;
    int n = AttachPointCount(obj);
    for (int i = 0; i < n; i++) {
        Object *c = object_FromHandle(obj->attach_children[i]);
        if (!c || c == obj) continue;
        c->attach_root = root;
        SetRootDepth(c, root, depth + 1);
    }
}

void UpdateDepth(Object *parent, int depth);

void PlaceChild(Object *parent, int i, Object *c, int depth) {
    // The child takes the parent's motion as well as its place.
    c->phys.velocity = parent->phys.velocity;
    c->phys.angular_velocity = parent->phys.angular_velocity;
    // A radius child keeps its own orientation and sits attach_dist along the point's normal; a
    // point child is turned too, so that the two points face each other.
    if (c->attach_type == AT_RADIUS) {
        Vector3 pos, normal;
        if (!attach_PointToWorld(parent, i, true, &pos, true, &normal, nullptr, nullptr)) return;
        vec_ScaleAdd(&pos, &pos, &normal, c->attach_dist);
        object_MoveTo(c, &pos, PlaceBeside(parent, &pos), &c->orient);
    } else {
        attach_AlignChild(parent, i, c, c->attach_point, false, true, nullptr, nullptr, false);
    }
    // Comes after the child has moved, because its children's places are worked out from its new
    // position and orientation.
    UpdateDepth(c, depth + 1);
}

void UpdateDepth(Object *parent, int depth) {
    if (!parent->attach_children || depth >= MAX_ATTACH_DEPTH) return;
    int n = AttachPointCount(parent);
    for (int i = 0; i < n; i++) {
        Object *c = object_FromHandle(parent->attach_children[i]);
        if (c && c != parent) PlaceChild(parent, i, c, depth);
    }
}
} // namespace

// Takes the point from its sub-object's space to the model's, then to the world through the
// object's orientation and position. The normal and up vector are only rotated. On false no output
// has been written.
bool attach_PointToWorld(Object *obj, int point, bool wantPos, Vector3 *pos, bool wantNormal, Vector3 *normal,
                         bool *hasUp, Vector3 *up) {
    if (!PointValid(obj, point)) return false;
    PolyModel *model = PosedModel(obj);
    if (!model) return false;
    const ModelAttachPoint &ap = model->attach_slots[point];
    Vector3 p = ap.pnt, n = ap.norm, u = ap.up;
    bool withUp = hasUp && up && ap.up_valid;
    polymodel_SubobjectToModel(model, ap.parent, &p, &n, &u);
    if (wantPos && pos) {
        vec_RotateTransposed(&p, &p, &obj->orient);
        vec_Add(pos, &p, &obj->pos);
    }
    if (wantNormal && normal) vec_RotateTransposed(normal, &n, &obj->orient);
    if (hasUp) *hasUp = withUp;
    if (withUp) vec_RotateTransposed(up, &u, &obj->orient);
    return true;
}

// Shifts the parent by the gap between where the child would hang and where it is. With the parent
// at x = 0, its point at 2 facing +x, and a child of size 1 at 10 with ratio 1, the result is 0 +
// 10 - 1 - 2 = 7: the point then lies at 9 and the child one unit beyond.
bool attach_ParentPositionForRadius(Object *parent, int point, Object *child, float ratio, Vector3 *out) {
    Vector3 pos, normal;
    if (!attach_PointToWorld(parent, point, true, &pos, true, &normal, nullptr, nullptr)) return false;
    Vector3 v;
    vec_Add(&v, &parent->pos, &child->pos);
    vec_ScaleAdd(&v, &v, &normal, -ratio * child->size);
    vec_Sub(out, &v, &pos);
    return true;
}

// Nothing is moved until both points have been read and the new place is known. False can mean
// that nothing changed, or, with move set, that the turned object was flagged dead for want of a
// room.
bool attach_AlignChild(Object *parent, int pp, Object *child, int cp, bool swap, bool move, Vector3 *outPos,
                       Matrix3 *outOrient, bool useFirstChild) {
    Object *turned = swap ? parent : child;
    Object *fixed = swap ? child : parent;
    int t = swap ? pp : cp;
    int f = swap ? cp : pp;
    Vector3 keepPos = turned->pos;
    Matrix3 keepOrient = turned->orient;

    Vector3 P, N, U;
    bool fixedUp = false;
    if (!attach_PointToWorld(fixed, f, true, &P, true, &N, &fixedUp, &U)) return false;
    // A point without an up vector borrows the object's own up axis, so the roll about the normal
    // is still defined.
    if (!fixedUp) U = fixed->orient.u;
    // Reversed so that the two normals end up pointing at each other.
    vec_Scale(&N, &N, -1.0f);
    // With useFirstChild the direction to align is read from the object in the first slot, if it
    // is live; the offset further down is still measured on the turned object.
    Object *source = turned;
    if (useFirstChild && turned->attach_children && AttachPointCount(turned) > 0)
        if (Object *first = object_FromHandle(turned->attach_children[0])) source = first;
    Vector3 Q, M, V;
    bool turnedUp = false;
    if (!attach_PointToWorld(source, t, true, &Q, true, &M, &turnedUp, &V)) return false;
    if (!turnedUp) V = source->orient.u;
    vec_Normalize(&N);
    vec_Normalize(&U);
    vec_Normalize(&M);
    vec_Normalize(&V);

    // The rotation taking the turned point's frame (forward M, up V) onto the fixed one's (forward -N, up U).
    Matrix3 A, B, rotation, orient;
    mat_FromVectors(&A, &M, &V, nullptr);
    mat_FromVectors(&B, &N, &U, nullptr);
    // A's rows are world axes of the point frame: world → point is A, point → world is Aᵀ.
    mat_MultiplyTransposed(&rotation, &A, &B);
    // When the points already face each other with matching up vectors, A equals B, the rotation
    // is the identity and the orientation stays as it was.
    mat_Multiply(&orient, &turned->orient, &rotation);
    // Takes out rounding error, which would otherwise build up as children are aligned again and
    // again.
    mat_Orthogonalize(&orient);

    // The new orientation is put on for a moment to see where the point lands while the position
    // is still the old one. With the object at x = 5, its point landing at 6 and the target at 20,
    // the new position is 20 + (5 - 6) = 19.
    object_SetMatrix(turned, &orient);
    Vector3 Q2;
    bool ok = attach_PointToWorld(turned, t, true, &Q2, false, nullptr, nullptr, nullptr);
    Vector3 newPos = keepPos;
    if (ok) {
        Vector3 d;
        vec_Sub(&d, &keepPos, &Q2);
        vec_Add(&newPos, &P, &d);
    }
    // Restored before any return, so a failure or a call without move leaves the object as it was.
    object_SetMatrix(turned, &keepOrient);
    if (!ok) return false;
    if (outPos) *outPos = newPos;
    if (outOrient) *outOrient = orient;
    if (!move) return true;

    int room = fixed->room;
    if (room == -1) {
        turned->flags |= OF_DEAD;
        return false;
    }
    if (room_IsCell(room)) {
        // Outdoors the cell is looked up again, since the new position may lie in another cell
        // than the fixed object.
        room = terrain_CellRoomAt(&newPos);
        if (room == -1) {
            turned->flags |= OF_DEAD;
            return false;
        }
    }
    object_MoveTo(turned, &newPos, room, &orient);
    return true;
}

// Fails if either point is invalid, the parent's point is taken, the child already hangs
// somewhere, or the link would close a loop.
bool attach_ByPoints(Object *parent, int parentPoint, Object *child, int childPoint, int extra) {
    if (!parent || !child || !PointValid(parent, parentPoint) || !parent->attach_children) return false;
    if (PointTaken(parent, parentPoint)) return false;
    if ((child->flags & OF_ATTACHED) || !PointValid(child, childPoint)) return false;
    if (InParentChain(child, parent)) return false;
    // Aligned before linking, so a failed placement leaves no half-made link.
    if (!attach_AlignChild(parent, parentPoint, child, childPoint, false, true, nullptr, nullptr, false))
        return false;
    child->attach_type = AT_POINT;
    // Kept because attach_UpdateChildren needs the child's point to align it again.
    child->attach_point = static_cast<int16_t>(childPoint);
    Link(parent, parentPoint, child);
    // Needs the link in place, as the mass walk starts from the child's attach_parent.
    attach_AdjustParentMass(child, true);
    attach_UpdateChildren(child);
    if (NetServer()) SimNet.sendObjectAttach(parent, parentPoint, child, childPoint, extra != 0);
    if (DemoState == DEMO_RECORDING)
        SimDemo.putAttach(parent->handle, parentPoint, child->handle, childPoint, false, extra);
    return true;
}

bool attach_ByRadius(Object *parent, int point, Object *child, float ratio) {
    if (!parent || !child || !PointValid(parent, point) || !parent->attach_children) return false;
    if (PointTaken(parent, point)) return false;
    // Written as !(ratio >= 0) so that NaN is refused along with negative values.
    if ((child->flags & OF_ATTACHED) || !(ratio >= 0) || !std::isfinite(ratio)) return false;
    if (InParentChain(child, parent)) return false;
    Vector3 pos, normal;
    if (!attach_PointToWorld(parent, point, true, &pos, true, &normal, nullptr, nullptr)) return false;
    child->attach_type = AT_RADIUS;
    // The distance is fixed here: ratio 0.5 on a child of size 4 gives 2 units, and a later change
    // of size does not alter it.
    child->attach_dist = ratio * child->size;
    Link(parent, point, child);
    attach_AdjustParentMass(child, true);
    vec_ScaleAdd(&pos, &pos, &normal, child->attach_dist);
    object_MoveTo(child, &pos, PlaceBeside(parent, &pos), &child->orient);
    attach_UpdateChildren(child);
    if (NetServer()) SimNet.sendObjectAttachRadius(parent, point, child, ratio);
    if (DemoState == DEMO_RECORDING) SimDemo.putAttach(parent->handle, point, child->handle, -1, true, ratio);
    return true;
}

void attach_UpdateChildren(Object *parent) {
    if (parent) UpdateDepth(parent, 0);
}

bool attach_Detach(Object *child) {
    if (!child || !(child->flags & OF_ATTACHED)) return false;
    attach_AdjustParentMass(child, false);
    if (Object *parent = object_FromHandle(child->attach_parent); parent && parent->attach_children) {
        int n = AttachPointCount(parent);
        // Only a slot that still names this child is cleared. If the parent is gone, the child's
        // own side is reset all the same.
        for (int i = 0; i < n; i++)
            if (parent->attach_children[i] == child->handle) {
                parent->attach_children[i] = OBJECT_HANDLE_NONE;
                break;
            }
    }
    child->flags &= ~OF_ATTACHED;
    child->attach_parent = OBJECT_HANDLE_NONE;
    child->attach_root = OBJECT_HANDLE_NONE;
    // The detached child becomes the root of whatever still hangs from it, while its own
    // attach_root stays empty.
    attach_SetRoot(child, child->handle);
    if (NetServer()) SimNet.sendObjectDetach(child);
    if (DemoState == DEMO_RECORDING) SimDemo.putDetach(child->handle);
    return true;
}

bool attach_DetachAtPoint(Object *parent, int point) {
    if (!parent || !parent->attach_children || point < 0 || point >= AttachPointCount(parent)) return false;
    Object *child = object_FromHandle(parent->attach_children[point]);
    return child && attach_Detach(child);
}

// Detaches direct children only; they keep their own children. True does not mean that there was a
// child to detach.
bool attach_DetachAll(Object *parent) {
    if (!parent || !parent->attach_children) return false;
    int n = AttachPointCount(parent);
    for (int i = 0; i < n; i++)
        if (Object *child = object_FromHandle(parent->attach_children[i])) attach_Detach(child);
    return true;
}

void attach_SetRoot(Object *obj, int root) {
    if (obj) SetRootDepth(obj, root, 0);
}

void attach_AdjustParentMass(Object *child, bool add) {
    if (!child) return;
    // The first child's own mass goes all the way up.
    float m = 0;
    // Read from the object's definition, not its current phys.mass, which may include attached
    // children, so attaching and detaching use the same amount.
    if (child->id < MAX_OBJECT_IDS && Object_info[child->id].type != OBJ_TYPE_FREE)
        m = Object_info[child->id].phys_info.mass;
    if (!(m > 0) || !std::isfinite(m)) m = 0;
    for (int depth = 0; depth < MAX_ATTACH_DEPTH; depth++) {
        Object *parent = object_FromHandle(child->attach_parent);
        if (!parent) return;
        parent->phys.mass += add ? m : -m;
        // Stops at zero: taking 5 from a parent of mass 2 leaves 0. The negated test also turns
        // NaN into 0.
        if (!(parent->phys.mass >= 0)) parent->phys.mass = 0;
        if (!(parent->flags & OF_ATTACHED)) return;
        child = parent;
    }
}

namespace {
int32_t Placements[ATTACH_PLACEMENT_SLOTS];
int PlacementCount = 0;
} // namespace
int attach_PlacementCount() {
    return PlacementCount;
}
int attach_PlacementAt(int i) {
    // Bounded by the array, not by PlacementCount, and an index outside it gives 0, which is also
    // a valid object number; callers should stay below the count.
    return i >= 0 && i < ATTACH_PLACEMENT_SLOTS ? Placements[i] : 0;
}
bool attach_SetPlacements(int count, const int32_t *objects) {
    if (count < 0 || count > ATTACH_PLACEMENT_SLOTS) return false;
    // Every entry is checked before the copy, so a refused list leaves the old one whole.
    for (int i = 0; i < count; i++)
        if (objects[i] < 0 || objects[i] >= MAX_OBJECTS) return false;
    std::memcpy(Placements, objects, sizeof(int32_t) * static_cast<size_t>(count));
    PlacementCount = count;
    return true;
}
