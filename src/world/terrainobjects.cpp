// What stands on the terrain: the rooms placed outside and the objects whose place is a terrain cell,
// culled by the view, the block occlusion table and a small window, and drawn far to near.
#include <algorithm>

#include "graphics/3d/clip.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "view/objrender.h"
#include "view/postrender.h"
#include "view/render.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrainrender.h"

// Filled and sorted nearest first by terrain_DrawOutsideRooms; only the first
// TerrainOutsideRoomCount entries are current. An entry's index is a slot in Objects, and the room
// number is that object's id.
TerrainDrawEntry TerrainOutsideRooms[MAX_OUTSIDE_ROOMS];
int TerrainOutsideRoomCount = 0;

namespace {

// Every object and every effect may stand on the terrain at once.
constexpr int MAX_TERRAIN_DRAWN = MAX_OBJECTS + MAX_VIS_EFFECTS;
// Used only with the software renderers. Kind 0 makes index a slot in Objects, kind 1 a slot in
// VisEffects.
TerrainDrawEntry DrawList[MAX_TERRAIN_DRAWN];

// The top bit of the room number marks a terrain cell. The value -1 has that bit set too, so it
// must be ruled out first.
bool OnTerrain(const Object &o) {
    return o.room != -1 && (static_cast<uint32_t>(o.room) & 0x80000000u);
}

// The table counts only while its checksum matches the current heights. The viewer must also lie
// within the 16 by 16 blocks, because BlockHidden indexes by the viewer's block without checking
// it.
bool OcclusionOn() {
    if (occlusionChecksum != heightChecksum + 1) return false;
    const Vector3 &v = ViewerObject ? ViewerObject->pos : TerrainView.viewer;
    float x = v.x / 256, z = v.z / 256;
    return x >= 0 && x < 16 && z >= 0 && z < 16;
}

// Call only after OcclusionOn returned true. Each viewer block owns 32 bytes, one bit per target
// block, and a clear bit means hidden. A point at x 600, z 300 is in column 2, row 1, so block 18:
// byte 2, bit 2. Points beyond the grid count as visible.
bool BlockHidden(const Vector3 &p) {
    const Vector3 &v = ViewerObject ? ViewerObject->pos : TerrainView.viewer;
    int viewerBlock = static_cast<int>(v.z / 256) * 16 + static_cast<int>(v.x / 256);
    int column = static_cast<int>(p.x / 256), row = static_cast<int>(p.z / 256);
    if (column < 0 || column > 15 || row < 0 || row > 15) return false;
    int block = row * 16 + column;
    return !(terrainOcclusion[viewerBlock * 32 + block / 8] & (1 << (block % 8)));
}

// Ascending order, so callers walk the list backwards to paint far to near.
void SortByDepth(TerrainDrawEntry *list, int count) {
    std::stable_sort(list, list + count,
                     [](const TerrainDrawEntry &a, const TerrainDrawEntry &b) { return a.depth < b.depth; });
}

} // namespace

bool terrain_RoomBoxVisible(int room, const Vector3 *position, float *depth) {
    *depth = xform_PointDepth(position);
    if (room < 0 || room >= MAX_ROOMS) return false;
    const Room &r = Rooms[room];
    // The box is rejected only if all eight corners share an outside code. Corners off to the left
    // and others off to the right leave no common bit, so a box spanning the view is kept.
    ClipCodes andCodes = 0xFF;
    for (int i = 0; i < 8; i++) {
        // The bits of i choose max or min for x, y and z: i = 5 takes max x, min y, max z.
        Vector3 c{i & 1 ? r.box_max.x : r.box_min.x, i & 2 ? r.box_max.y : r.box_min.y,
                  i & 4 ? r.box_max.z : r.box_min.z};
        ViewPoint p;
        ClipCodes codes = xform_TransformPoint(&p, &c);
        if (!codes) return true;
        andCodes &= codes;
    }
    return andCodes == 0;
}

bool terrain_ObjectOutsideWindow(const Object *obj) {
    ViewPoint a, b;
    xform_TransformPoint(&a, &obj->box_min);
    xform_TransformPoint(&b, &obj->box_max);
    // A corner behind the viewer has no usable screen position, so the object is kept.
    if ((a.codes | b.codes) & OUT_BEHIND) return false;
    xform_PointToScreen(&a);
    xform_PointToScreen(&b);
    return (terrain_WindowCodes(a.sx, a.sy) & terrain_WindowCodes(b.sx, b.sy)) != 0;
}

void terrain_DrawOutsideRooms() {
    TerrainOutsideRoomCount = 0;
    // The count is already zero here, so a view from inside leaves an empty list.
    if (TerrainView.fromInside) return;
    bool occlusion = OcclusionOn();
    int count = 0;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &o = Objects[i];
        if (o.type != OBJ_ROOM || (o.flags & OF_DEAD) || o.render_type == RT_NONE || !OnTerrain(o)) continue;
        if (occlusion && o.pos.y < 350 && BlockHidden(o.pos)) continue;
        float depth;
        if (!terrain_RoomBoxVisible(o.id, &o.pos, &depth)) continue;
        if (!render_SphereVisible(&o.pos, o.size, &depth)) continue;
        if (TerrainView.smallWindow && terrain_ObjectOutsideWindow(&o)) continue;
        if (count >= MAX_OUTSIDE_ROOMS) break;
        TerrainOutsideRooms[count++] = TerrainDrawEntry{i, depth, 0};
    }
    TerrainOutsideRoomCount = count;
    SortByDepth(TerrainOutsideRooms, count);
    for (int k = count - 1; k >= 0; k--)
        render_DrawOutsideRoom(Objects[TerrainOutsideRooms[k].index].id);
}

void terrain_DrawObjectsOver() {
    bool occlusion = OcclusionOn();
    bool software = RendererDriver == DRIVER_SOFTWARE0 || RendererDriver == DRIVER_SOFTWARE16;
    // An observer does not see the ship of the player it belongs to.
    const Object *own =
        ViewerObject && ViewerObject->type == OBJ_OBSERVER ? player_Ship(ViewerObject->id) : nullptr;
    int count = 0;
    // With a hardware renderer, entries go to the postrender list and count stays 0, which makes
    // the sort and the draw loop below do nothing.
    auto take = [&](int kind, int index, float depth) {
        if (!software)
            postrender_Add(kind == 1 ? PRK_EFFECT : PRK_OBJECT, index, -1, depth);
        else if (count < MAX_TERRAIN_DRAWN)
            DrawList[count++] = TerrainDrawEntry{index, depth, kind};
    };
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &o = Objects[i];
        if (&o == ViewerObject || &o == own) continue;
        if (o.type == OBJ_ROOM || o.type == OBJ_NONE || (o.flags & OF_DEAD) || o.render_type == RT_NONE ||
            !OnTerrain(o))
            continue;
        float radius = render_ObjectRadius(&o);
        // The radius is added so that an object reaching height 350 escapes the table: one at 340
        // with radius 20 is not tested.
        if (occlusion && o.pos.y + radius < 350 && BlockHidden(o.pos)) continue;
        float depth = 0;
        // Beams skip the sphere and window tests and keep depth 0, which sorts them nearest.
        if (!render_IsBeam(&o)) {
            if (!render_SphereVisible(&o.pos, radius, &depth)) continue;
            if (TerrainView.smallWindow && terrain_ObjectOutsideWindow(&o)) continue;
        }
        take(0, i, depth);
    }
    // Effects outdoors are in no room list: the pool is scanned for those on cells. Snow is drawn last,
    // over everything, without writing depth.
    int deferred = 0;
    static int Deferred[MAX_VIS_EFFECTS];
    for (int i = 0; VisEffects && i <= VisEffectHighest && i < MAX_VIS_EFFECTS; i++) {
        const VisEffect &v = VisEffects[i];
        if (!v.in_use || (v.flags & VF_DEAD) || !room_IsCell(v.room)) continue;
        if (v.id == VIS_SNOWFLAKE) {
            Deferred[deferred++] = i;
            continue;
        }
        float depth = 0;
        // Effects with VF_FIXED_END bypass the sphere test and also keep depth 0.
        if (!(v.flags & VF_FIXED_END) && !render_SphereVisible(&v.pos, v.size, &depth)) continue;
        take(1, i, depth);
    }
    SortByDepth(DrawList, count);
    for (int k = count - 1; k >= 0; k--) {
        if (DrawList[k].kind == 1)
            viseffect_DrawOne(DrawList[k].index);
        else
            render_DrawObject(DrawList[k].index);
    }
    renderer_SetDepthWrite(false);
    for (int k = 0; k < deferred; k++)
        viseffect_DrawOne(Deferred[k]);
    renderer_SetDepthWrite(true);
    renderer_EnableDepthTest(true);
    renderer_SetTextureWrap(WRAP_REPEAT);
}
