#include "content/levels.h"

#include "content/sounds.h"

#include "core/math/fixangle.h"
#include "core/math/vecmat.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "world/boa.h"
#include "world/bnode.h"
#include "world/bsp.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/namedpath.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "world/trigger.h"
#include "writers/goalwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>

namespace h3content {

using namespace h3writers;

namespace {

struct Light {
    Vector3 pos;
    float r, g, b;
    float radius;
};

// Lightmap rectangles packed onto 128 × 128 pages in shelves, each with a ring of one texel around it that
// holds a copy of its edge: filtering at a face's border then never reaches a neighbour's light, and a
// dynamic light's refill of the ring writes what is already there.
struct LightmapPacker {
    LevelDesc &d;
    int x = 0, y = 0, shelf = 0;

    int Place(int w, int h, int *px, int *py) {
        w += 2;
        h += 2;
        if (d.lightmap_pages.empty() || x + w > 128) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (d.lightmap_pages.empty() || y + h > 128) {
            LevelLightmapPage page;
            page.w = page.h = 128;
            page.texels.assign(128 * 128, 0x8000);
            d.lightmap_pages.push_back(page);
            x = y = shelf = 0;
        }
        *px = x + 1;
        *py = y + 1;
        x += w;
        shelf = std::max(shelf, h);
        return static_cast<int>(d.lightmap_pages.size()) - 1;
    }

    // The ring around a placed rectangle: sides first, then the corners.
    void Ring(const LevelLightmapRecord &rec) {
        std::vector<uint16_t> &t = d.lightmap_pages[static_cast<size_t>(rec.page)].texels;
        auto at = [&](int px, int py) -> uint16_t & { return t[static_cast<size_t>(py * 128 + px)]; };
        const int x0 = rec.x, y0 = rec.y, x1 = rec.x + rec.w - 1, y1 = rec.y + rec.h - 1;
        for (int j = y0; j <= y1; j++) {
            at(x0 - 1, j) = at(x0, j);
            at(x1 + 1, j) = at(x1, j);
        }
        for (int i = x0; i <= x1; i++) {
            at(i, y0 - 1) = at(i, y0);
            at(i, y1 + 1) = at(i, y1);
        }
        at(x0 - 1, y0 - 1) = at(x0, y0);
        at(x1 + 1, y0 - 1) = at(x1, y0);
        at(x0 - 1, y1 + 1) = at(x0, y1);
        at(x1 + 1, y1 + 1) = at(x1, y1);
    }
};

Vector3 Add(Vector3 a, Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 Sub(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Scale(Vector3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(Vector3 a) {
    return std::sqrt(Dot(a, a));
}
Vector3 Unit(Vector3 a) {
    float l = Length(a);
    return l > 0 ? Scale(a, 1 / l) : a;
}
float Axis(Vector3 p, int k) {
    return k == 0 ? p.x : k == 1 ? p.y : p.z;
}
Vector3 Point(int axis, float along, int ua, float u, int va, float v) {
    float c[3] = {0, 0, 0};
    c[axis] = along;
    c[ua] = u;
    c[va] = v;
    return {c[0], c[1], c[2]};
}

struct Opening {
    int side;             // 0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z
    float u0, u1, v0, v1; // on the side's two other axes, in axis order
    int face = -1;        // filled: the face that is the opening
};

// Builds rooms of boxed sides, each side cut around its opening into up to nine quads, textured by
// planar mapping and lit into lightmaps from the level's lights.
struct RoomBuilder {
    LevelDesc &d;
    LightmapPacker &packer;
    const std::vector<Light> &lights;
    float ambient;

    LevelRoom room;
    std::map<std::tuple<float, float, float>, int> index;

    int Vertex(Vector3 p) {
        auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        room.verts.push_back(p);
        int i = static_cast<int>(room.verts.size()) - 1;
        index[key] = i;
        return i;
    }

    uint16_t Shade(Vector3 p, Vector3 n) {
        float r = ambient, g = ambient, b = ambient * 1.1f;
        for (const Light &l : lights) {
            Vector3 to = Sub(l.pos, p);
            float dist = Length(to);
            if (dist <= 0 || dist >= l.radius) continue;
            float facing = Dot(n, Scale(to, 1 / dist));
            if (facing <= 0) continue;
            float fall = 1 - dist / l.radius;
            float k = facing * fall * fall;
            r += l.r * k;
            g += l.g * k;
            b += l.b * k;
        }
        auto c = [](float x) { return static_cast<int>(std::min(1.0f, std::max(0.0f, x)) * 31.0f + 0.5f); };
        return static_cast<uint16_t>(0x8000 | c(r) << 10 | c(g) << 5 | c(b));
    }

    // One quad facing into the room (the normal given), textured and lightmapped.
    int Quad(Vector3 c0, Vector3 c1, Vector3 c2, Vector3 c3, Vector3 inward, int texture) {
        Vector3 corners[4] = {c0, c1, c2, c3};
        Vector3 n = Cross(Sub(c1, c0), Sub(c2, c1));
        if (Dot(n, inward) < 0) std::swap(corners[1], corners[3]);
        float w = Length(Sub(corners[1], corners[0])), h = Length(Sub(corners[3], corners[0]));
        if (w < 0.01f || h < 0.01f) return -1;
        LevelFace face;
        for (const Vector3 &c : corners)
            face.verts.push_back(static_cast<int16_t>(Vertex(c)));
        face.texture = texture;
        // The lightmap's texels run along the axes a moving light finds from the face's normal: right
        // from the upper-left corner and down. Texels of about 6 units, 2..16 a side.
        LevelLightmapRecord rec;
        rec.normal = Unit(inward);
        const Vector3 back = Scale(rec.normal, -1);
        Matrix3 axes;
        mat_FromVectors(&axes, &back, nullptr, nullptr);
        const Vector3 X = axes.r, Y = axes.u;
        float lo = 1e30f, hi = -1e30f, bottom = 1e30f, top = -1e30f;
        for (const Vector3 &c : corners) {
            lo = std::min(lo, Dot(Sub(c, corners[0]), X));
            hi = std::max(hi, Dot(Sub(c, corners[0]), X));
            bottom = std::min(bottom, Dot(Sub(c, corners[0]), Y));
            top = std::max(top, Dot(Sub(c, corners[0]), Y));
        }
        const float across = hi - lo, down = top - bottom;
        int tw = std::clamp(static_cast<int>(across / 6), 2, 16),
            th = std::clamp(static_cast<int>(down / 6), 2, 16);
        rec.texel_size_x = static_cast<uint8_t>(std::clamp(static_cast<int>(std::ceil(across / tw)), 1, 255));
        rec.texel_size_y = static_cast<uint8_t>(std::clamp(static_cast<int>(std::ceil(down / th)), 1, 255));
        // Whole texels: the last row and column may reach past the face.
        tw = std::clamp(static_cast<int>(std::ceil(across / rec.texel_size_x)), 1, 126);
        th = std::clamp(static_cast<int>(std::ceil(down / rec.texel_size_y)), 1, 126);
        rec.w = tw;
        rec.h = th;
        rec.page = packer.Place(tw, th, &rec.x, &rec.y);
        rec.upper_left = Add(corners[0], Add(Scale(X, lo), Scale(Y, top)));
        LevelLightmapPage &page = d.lightmap_pages[static_cast<size_t>(rec.page)];
        for (int j = 0; j < th; j++)
            for (int i = 0; i < tw; i++) {
                Vector3 p = Add(rec.upper_left, Add(Scale(X, rec.texel_size_x * (i + 0.5f)),
                                                    Scale(Y, -rec.texel_size_y * (j + 0.5f))));
                page.texels[static_cast<size_t>((rec.y + j) * 128 + rec.x + i)] = Shade(p, rec.normal);
            }
        packer.Ring(rec);
        face.flags = 0x1;
        face.lightmap = static_cast<int>(d.lightmap_records.size());
        d.lightmap_records.push_back(rec);
        // Planar texture mapping on the two axes across the face; lightmap coordinates on the page.
        int ua = std::fabs(inward.x) > 0.5f ? 2 : 0, va = std::fabs(inward.y) > 0.5f ? 2 : 1;
        for (int k = 0; k < 4; k++) {
            LevelCorner c;
            c.u = Axis(corners[k], ua) / 40.0f;
            c.v = -Axis(corners[k], va) / 40.0f;
            Vector3 off = Sub(corners[k], rec.upper_left);
            c.lm_u = (rec.x + Dot(off, X) / rec.texel_size_x) / 128.0f;
            c.lm_v = (rec.y - Dot(off, Y) / rec.texel_size_y) / 128.0f;
            face.corners.push_back(c);
        }
        room.faces.push_back(face);
        return static_cast<int>(room.faces.size()) - 1;
    }

    // A box from lo to hi; textures for walls, floor and ceiling; the openings cut into its sides.
    void Box(Vector3 lo, Vector3 hi, int wall, int floor, int ceiling, std::vector<Opening> &openings,
             int gridSide = -1, int gridU = 1, int gridV = 1) {
        for (int side = 0; side < 6; side++) {
            int axis = side / 2;
            float along = side % 2 ? Axis(hi, axis) : Axis(lo, axis);
            Vector3 inward{0, 0, 0};
            (axis == 0 ? inward.x : axis == 1 ? inward.y : inward.z) = side % 2 ? -1.0f : 1.0f;
            int ua = axis == 0 ? 1 : 0, va = axis == 2 ? 1 : 2;
            int texture = axis == 1 ? (side % 2 ? ceiling : floor) : wall;
            float us[4] = {Axis(lo, ua), Axis(lo, ua), Axis(hi, ua), Axis(hi, ua)};
            float vs[4] = {Axis(lo, va), Axis(lo, va), Axis(hi, va), Axis(hi, va)};
            Opening *open = nullptr;
            for (Opening &o : openings)
                if (o.side == side) open = &o;
            if (open) {
                us[1] = open->u0;
                us[2] = open->u1;
                vs[1] = open->v0;
                vs[2] = open->v1;
            } else if (side == gridSide) {
                for (int a = 0; a < gridU; a++)
                    for (int b = 0; b < gridV; b++) {
                        float u0 = Axis(lo, ua) + (Axis(hi, ua) - Axis(lo, ua)) * a / gridU,
                              u1 = Axis(lo, ua) + (Axis(hi, ua) - Axis(lo, ua)) * (a + 1) / gridU,
                              v0 = Axis(lo, va) + (Axis(hi, va) - Axis(lo, va)) * b / gridV,
                              v1 = Axis(lo, va) + (Axis(hi, va) - Axis(lo, va)) * (b + 1) / gridV;
                        Quad(Point(axis, along, ua, u0, va, v0), Point(axis, along, ua, u1, va, v0),
                             Point(axis, along, ua, u1, va, v1), Point(axis, along, ua, u0, va, v1), inward,
                             texture);
                    }
                continue;
            } else {
                us[1] = us[2] = us[0];
                vs[1] = vs[2] = vs[0];
            }
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++) {
                    if (us[a] == us[a + 1] || vs[b] == vs[b + 1]) continue;
                    int f = Quad(Point(axis, along, ua, us[a], va, vs[b]),
                                 Point(axis, along, ua, us[a + 1], va, vs[b]),
                                 Point(axis, along, ua, us[a + 1], va, vs[b + 1]),
                                 Point(axis, along, ua, us[a], va, vs[b + 1]), inward, texture);
                    if (open && a == 1 && b == 1) open->face = f;
                }
        }
        room.centre = Scale(Add(lo, hi), 0.5f);
    }

    // A column standing in the room from lo to hi, its sides facing away from its axis.
    void Pillar(Vector3 lo, Vector3 hi, int texture) {
        Vector3 c[4] = {{lo.x, 0, lo.z}, {hi.x, 0, lo.z}, {hi.x, 0, hi.z}, {lo.x, 0, hi.z}};
        Vector3 out[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
        for (int k = 0; k < 4; k++) {
            Vector3 a = c[k], b = c[(k + 1) % 4];
            Quad(Vector3{a.x, lo.y, a.z}, Vector3{b.x, lo.y, b.z}, Vector3{b.x, hi.y, b.z},
                 Vector3{a.x, hi.y, a.z}, out[k], texture);
        }
    }
};

// Joins two rooms through their opening faces.
void Join(LevelDesc &d, int a, int face_a, int b, int face_b) {
    LevelRoom &ra = d.rooms[static_cast<size_t>(a)], &rb = d.rooms[static_cast<size_t>(b)];
    int pa = static_cast<int>(ra.portals.size()), pb = static_cast<int>(rb.portals.size());
    ra.faces[static_cast<size_t>(face_a)].portal = pa;
    rb.faces[static_cast<size_t>(face_b)].portal = pb;
    // Each portal's centre is the middle of its opening: routes lay their points there.
    auto middle = [](const LevelRoom &room, int face) {
        Vector3 sum{0, 0, 0};
        const LevelFace &f = room.faces[static_cast<size_t>(face)];
        for (int16_t v : f.verts)
            sum = Add(sum, room.verts[static_cast<size_t>(v)]);
        return f.verts.empty() ? sum : Scale(sum, 1.0f / static_cast<float>(f.verts.size()));
    };
    LevelPortal p;
    p.face = face_a;
    p.connected_room = b;
    p.connected_portal = pb;
    p.centre = middle(ra, face_a);
    ra.portals.push_back(p);
    p.face = face_b;
    p.connected_room = a;
    p.connected_portal = pa;
    p.centre = middle(rb, face_b);
    rb.portals.push_back(p);
}

// Cuts a quad face across its first and third edges into two halves, the second appended; texture and
// lightmap coordinates follow. Returns the new face's number.
int SplitQuad(LevelRoom &room, int face) {
    LevelFace &f = room.faces[static_cast<size_t>(face)];
    auto mid = [](const LevelCorner &a, const LevelCorner &b) {
        LevelCorner c;
        c.u = (a.u + b.u) / 2;
        c.v = (a.v + b.v) / 2;
        c.lm_u = (a.lm_u + b.lm_u) / 2;
        c.lm_v = (a.lm_v + b.lm_v) / 2;
        return c;
    };
    Vector3 p0 = room.verts[static_cast<size_t>(f.verts[0])],
            p1 = room.verts[static_cast<size_t>(f.verts[1])],
            p2 = room.verts[static_cast<size_t>(f.verts[2])],
            p3 = room.verts[static_cast<size_t>(f.verts[3])];
    auto m01 = static_cast<int16_t>(room.verts.size());
    room.verts.push_back(Scale(Add(p0, p1), 0.5f));
    auto m23 = static_cast<int16_t>(room.verts.size());
    room.verts.push_back(Scale(Add(p2, p3), 0.5f));
    LevelFace second = f;
    second.verts = {m01, f.verts[1], f.verts[2], m23};
    second.corners = {mid(f.corners[0], f.corners[1]), f.corners[1], f.corners[2],
                      mid(f.corners[2], f.corners[3])};
    f.verts = {f.verts[0], m01, m23, f.verts[3]};
    f.corners = {f.corners[0], mid(f.corners[0], f.corners[1]), mid(f.corners[2], f.corners[3]),
                 f.corners[3]};
    room.faces.push_back(second);
    return static_cast<int>(room.faces.size()) - 1;
}

// Cuts a quad face into a grid of cells about `cell` units on a side, the first cell in place of the face and
// the others appended; the cells share their corners, and texture and lightmap coordinates follow.
void GridQuad(LevelRoom &room, size_t face, float cell) {
    const LevelFace f = room.faces[face];
    Vector3 p[4];
    for (int k = 0; k < 4; k++)
        p[k] = room.verts[static_cast<size_t>(f.verts[static_cast<size_t>(k)])];
    const int nu = std::max(1, static_cast<int>(std::lround(Length(Sub(p[1], p[0])) / cell))),
              nv = std::max(1, static_cast<int>(std::lround(Length(Sub(p[3], p[0])) / cell)));
    auto at = [&](float a, float b) {
        return Add(Scale(Add(Scale(p[0], 1 - a), Scale(p[1], a)), 1 - b),
                   Scale(Add(Scale(p[3], 1 - a), Scale(p[2], a)), b));
    };
    auto corner = [&](float a, float b) {
        auto lerp = [&](float LevelCorner::*m) {
            return (f.corners[0].*m * (1 - a) + f.corners[1].*m * a) * (1 - b) +
                   (f.corners[3].*m * (1 - a) + f.corners[2].*m * a) * b;
        };
        LevelCorner c = f.corners[0];
        c.u = lerp(&LevelCorner::u);
        c.v = lerp(&LevelCorner::v);
        c.lm_u = lerp(&LevelCorner::lm_u);
        c.lm_v = lerp(&LevelCorner::lm_v);
        return c;
    };
    std::vector<int16_t> grid(static_cast<size_t>((nu + 1) * (nv + 1)));
    for (int b = 0; b <= nv; b++)
        for (int a = 0; a <= nu; a++) {
            const bool corner0 = (a == 0 || a == nu) && (b == 0 || b == nv);
            int16_t &v = grid[static_cast<size_t>(b * (nu + 1) + a)];
            if (corner0) {
                v = f.verts[static_cast<size_t>(a == 0 ? (b == 0 ? 0 : 3) : (b == 0 ? 1 : 2))];
            } else {
                v = static_cast<int16_t>(room.verts.size());
                room.verts.push_back(at(static_cast<float>(a) / nu, static_cast<float>(b) / nv));
            }
        }
    for (int b = 0; b < nv; b++)
        for (int a = 0; a < nu; a++) {
            LevelFace q = f;
            const float a0 = static_cast<float>(a) / nu, a1 = static_cast<float>(a + 1) / nu,
                        b0 = static_cast<float>(b) / nv, b1 = static_cast<float>(b + 1) / nv;
            auto id = [&](int x, int y) { return grid[static_cast<size_t>(y * (nu + 1) + x)]; };
            q.verts = {id(a, b), id(a + 1, b), id(a + 1, b + 1), id(a, b + 1)};
            q.corners = {corner(a0, b0), corner(a1, b0), corner(a1, b1), corner(a0, b1)};
            if (a == 0 && b == 0)
                room.faces[face] = q;
            else
                room.faces.push_back(q);
        }
}

Vector3 FaceCentre(const LevelRoom &room, const LevelFace &f) {
    Vector3 c{0, 0, 0};
    for (int16_t v : f.verts)
        c = Add(c, room.verts[static_cast<size_t>(v)]);
    return Scale(c, 1.0f / static_cast<float>(f.verts.size()));
}

struct RoomSpec {
    const char *name;
    Vector3 lo, hi;
    int wall, floor, ceiling;
    std::vector<Opening> openings;
    // A side (as Opening::side) built as a grid of quads, so that one wall has many faces.
    int grid_side = -1, grid_u = 1, grid_v = 1;
    // A free-standing pillar from floor to ceiling, its four sides facing out into the room.
    bool pillar = false;
    Vector3 pillar_lo{}, pillar_hi{};
};

enum {
    TEX_STONE = 0,
    TEX_FLOOR = 1,
    TEX_CEILING = 2,
    TEX_LIGHT = 3,
    TEX_CRATE = 4,
    TEX_GLASS = 5,
    TEX_FLOWING = 6,
    TEX_MIRROR = 7,
    TEX_STEEL = 8,
    TEX_BRASS = 9,
    TEX_CHROME = 10,
    TEX_ENAMEL = 11
};

void BuildRooms(LevelDesc &d, std::vector<RoomSpec> &specs, const std::vector<Light> &lights, float ambient) {
    LightmapPacker packer{d};
    for (size_t i = 0; i < specs.size(); i++) {
        RoomBuilder b{d, packer, lights, ambient, LevelRoom{}, {}};
        b.room.number = static_cast<int>(i);
        b.room.name = specs[i].name;
        const RoomSpec &spec = specs[i];
        b.Box(spec.lo, spec.hi, spec.wall, spec.floor, spec.ceiling, specs[i].openings, spec.grid_side,
              spec.grid_u, spec.grid_v);
        if (spec.pillar) b.Pillar(spec.pillar_lo, spec.pillar_hi, spec.wall);
        d.rooms.push_back(b.room);
    }
}

// Whether the segment from a to b passes through the box.
bool SegmentHitsBox(Vector3 a, Vector3 b, Vector3 lo, Vector3 hi) {
    float t0 = 0, t1 = 1;
    for (int k = 0; k < 3; k++) {
        const float from = Axis(a, k), d = Axis(b, k) - from, l = Axis(lo, k), h = Axis(hi, k);
        if (std::fabs(d) < 1e-6f) {
            if (from < l || from > h) return false;
            continue;
        }
        float e0 = (l - from) / d, e1 = (h - from) / d;
        if (e0 > e1) std::swap(e0, e1);
        t0 = std::max(t0, e0);
        t1 = std::min(t1, e1);
        if (t0 > t1) return false;
    }
    return true;
}

// Navigation nodes for the mine: one a little inside each portal and one in the middle of each room (four
// around a room's pillar), joined inside the room wherever the pillar leaves the way clear, and each portal's
// node to the node beyond it. The portals name their nodes.
void PlaceNodeGraphs(LevelDesc &d, const std::vector<RoomSpec> &specs) {
    d.has_graphs = true;
    d.graphs.clear();
    std::vector<std::vector<int>> portalNodes(d.rooms.size());
    for (size_t i = 0; i < d.rooms.size(); i++) {
        LevelRoom &room = d.rooms[i];
        const RoomSpec &spec = specs[i];
        LevelGraph g;
        g.place = static_cast<int>(i);
        const Vector3 middle = Scale(Add(spec.lo, spec.hi), 0.5f);
        for (LevelPortal &portal : room.portals) {
            Vector3 at = FaceCentre(room, room.faces[static_cast<size_t>(portal.face)]);
            for (int k = 0; k < 3; k++) {
                const float l = Axis(spec.lo, k), h = Axis(spec.hi, k), a = Axis(at, k);
                if (std::fabs(a - l) > 0.01f && std::fabs(a - h) > 0.01f) continue;
                const float inset = std::min(6.0f, (h - l) / 4) * (std::fabs(a - l) <= 0.01f ? 1.0f : -1.0f);
                at = Point(k, a + inset, (k + 1) % 3, Axis(at, (k + 1) % 3), (k + 2) % 3,
                           Axis(at, (k + 2) % 3));
                break;
            }
            portal.bnode_index = static_cast<int>(g.nodes.size());
            portalNodes[i].push_back(portal.bnode_index);
            g.nodes.push_back(LevelNode{at, {}});
        }
        const float y = spec.lo.y + 20;
        if (spec.pillar) {
            const float x0 = (spec.lo.x + spec.pillar_lo.x) / 2, x1 = (spec.hi.x + spec.pillar_hi.x) / 2;
            const float z0 = (spec.lo.z + spec.pillar_lo.z) / 2, z1 = (spec.hi.z + spec.pillar_hi.z) / 2;
            for (Vector3 at :
                 {Vector3{x0, y, z0}, Vector3{x1, y, z0}, Vector3{x1, y, z1}, Vector3{x0, y, z1}})
                g.nodes.push_back(LevelNode{at, {}});
        } else {
            g.nodes.push_back(LevelNode{{middle.x, std::min(y, middle.y), middle.z}, {}});
        }
        const Vector3 margin{4, 0, 4};
        for (size_t a = 0; a < g.nodes.size(); a++)
            for (size_t b = 0; b < g.nodes.size(); b++) {
                if (a == b) continue;
                const Vector3 pa = g.nodes[a].pos, pb = g.nodes[b].pos;
                if (spec.pillar &&
                    SegmentHitsBox(pa, pb, Sub(spec.pillar_lo, margin), Add(spec.pillar_hi, margin)))
                    continue;
                const bool atPortal = a < room.portals.size() || b < room.portals.size();
                g.nodes[a].edges.push_back(
                    LevelEdge{static_cast<int16_t>(i), static_cast<uint8_t>(b), 0,
                              static_cast<int16_t>(std::max(1.0f, std::round(Length(Sub(pa, pb))))),
                              atPortal ? 10.0f : 20.0f});
            }
        d.graphs.push_back(g);
    }
    for (size_t i = 0; i < d.rooms.size(); i++)
        for (size_t p = 0; p < d.rooms[i].portals.size(); p++) {
            const LevelPortal &portal = d.rooms[i].portals[p];
            const size_t to = static_cast<size_t>(portal.connected_room);
            const int node = portalNodes[to][static_cast<size_t>(portal.connected_portal)];
            LevelNode &from = d.graphs[i].nodes[static_cast<size_t>(portalNodes[i][p])];
            const float cost = Length(Sub(from.pos, d.graphs[to].nodes[static_cast<size_t>(node)].pos));
            from.edges.push_back(LevelEdge{static_cast<int16_t>(to), static_cast<uint8_t>(node), 0,
                                           static_cast<int16_t>(std::max(1.0f, std::round(cost))), 10.0f});
        }
}

// The level read back through the game's reader, whose rebuild makes its route tables, and written again
// with them, so that the game reads it without a rebuild. Every room may see every other: the tables
// carry no finer visibility. Made once per level; the world's tables are left with no level in them.
std::vector<uint8_t> WithRouteTables(LevelDesc d, const char *name) {
    const std::vector<uint8_t> plain = level_Write(d);
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name)).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(plain.data()), static_cast<std::streamsize>(plain.size()));
    mem_StartHeap();
    // The portal measure turns through angles.
    if (angle_Sin(0x4000) == 0) angle_InitTables();
    // A caller that holds a world (its terrain has lightmaps) reads into it; otherwise one is set up here
    // and closed again after.
    const bool setUp = !lightmap_Pixels(TerrainLightmaps[0]);
    if (setUp) {
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        object_InitSystem();
        terrain_Init();
    }
    Object *viewer = ViewerObject;
    const int heights = heightChecksum;
    const bool read = loadlevel_ReadLevelFile(path.c_str()) == 1;
    std::filesystem::remove(path);
    if (read) {
        level_TakeRouteTables(d);
        d.routes.vis_checksum = d.routes.checksum;
        for (uint16_t &e : d.routes.routes)
            e |= ROUTE_VISIBLE;
    }
    object_RemoveAllAtExit();
    room_FreeAllRooms();
    object_InitTable();
    namedpath_ResetAll();
    trigger_Init();
    bsp_FreeAtLevelEnd();
    bnode_FreeRegionGraphs();
    std::memset(&RouteTable, 0, sizeof RouteTable);
    boa_StoredTablesRead(BOA_TABLES_CHECKED);
    ViewerObject = viewer;
    heightChecksum = heights;
    if (setUp) {
        terrain_FreeAtExit();
        lightmap_CloseAll();
    }
    return read ? level_Write(d) : plain;
}

LevelObject Player(int id, int room, Vector3 pos) {
    LevelObject o;
    o.type = 4;
    o.id = id;
    // Slot id; a handle of 0 names no object, so the slot's first use is one count up.
    o.handle = 2048 + id;
    o.room = room;
    o.pos = pos;
    return o;
}

} // namespace

LevelDesc content_Level1Desc() {
    LevelDesc d;
    d.texture_names = {"Stone wall",  "Metal floor",    "Ceiling panel", "Light panel",
                       "Crate side",  "Glass window",   "Flowing panel", "Mirror glass",
                       "Shiny steel", "Polished brass", "Chrome",        "Smooth enamel"};
    d.door_names = {"Sliding door"};
    // Entry hall, corridor, door, reactor hall and a side room off the hall.
    std::vector<RoomSpec> specs = {
        {"Entry hall", {0, 0, 0}, {80, 40, 80}, TEX_STONE, TEX_FLOOR, TEX_CEILING, {{1, 10, 30, 30, 50}}},
        {"Corridor",
         {80, 10, 30},
         {160, 30, 50},
         TEX_STONE,
         TEX_FLOOR,
         TEX_LIGHT,
         {{0, 10, 30, 30, 50}, {1, 10, 30, 30, 50}}},
        {"Door",
         {160, 10, 30},
         {168, 30, 50},
         TEX_CRATE,
         TEX_FLOOR,
         TEX_CEILING,
         {{0, 10, 30, 30, 50}, {1, 10, 30, 30, 50}}},
        {"Reactor hall",
         {168, 0, 0},
         {268, 50, 80},
         TEX_STONE,
         TEX_FLOOR,
         TEX_LIGHT,
         {{0, 10, 30, 30, 50}, {5, 200, 240, 0, 30}}},
        {"Store",
         {200, 0, 80},
         {240, 30, 120},
         TEX_CRATE,
         TEX_FLOOR,
         TEX_CEILING,
         {{4, 200, 240, 0, 30}, {5, 210, 230, 0, 20}}},
        // As high and wide as the door's panels, which shut it whole.
        {"Vault door",
         {210, 0, 120},
         {230, 20, 128},
         TEX_CRATE,
         TEX_FLOOR,
         TEX_CEILING,
         {{4, 210, 230, 0, 20}, {5, 210, 230, 0, 20}}},
        {"Vault", {190, 0, 128}, {250, 35, 168}, TEX_STONE, TEX_FLOOR, TEX_LIGHT, {{4, 210, 230, 0, 20}}},
    };
    std::vector<Light> lights = {
        {{40, 36, 40}, 1.0f, 0.85f, 0.6f, 110},
        {{120, 28, 40}, 0.5f, 0.6f, 0.9f, 50},
        {{218, 46, 40}, 0.9f, 0.4f, 0.3f, 120},
        {{220, 26, 100}, 0.6f, 0.9f, 0.6f, 45},
    };
    // Beside the store, out of the first player's sight: a pulsing room behind a glass window, and a
    // flickering room behind a grate of two openings, with a flowing floor and a broken light.
    specs[4].openings.push_back({1, 5, 25, 85, 115});
    specs[4].openings.push_back({0, 5, 25, 85, 115});
    specs.push_back(
        {"Glass room", {240, 0, 80}, {280, 30, 120}, TEX_STONE, TEX_FLOOR, TEX_LIGHT, {{0, 5, 25, 85, 115}}});
    specs.push_back({"Grate room",
                     {160, 0, 80},
                     {200, 30, 120},
                     TEX_CRATE,
                     TEX_FLOWING,
                     TEX_LIGHT,
                     {{1, 5, 25, 85, 115}}});
    lights.push_back({{260, 26, 100}, 0.7f, 0.8f, 1.0f, 45});
    lights.push_back({{180, 26, 100}, 1.0f, 0.7f, 0.4f, 45});
    // West of the entry hall: a hall with a free-standing pillar and a far wall of twenty panels.
    specs[0].openings.push_back({0, 10, 30, 30, 50});
    RoomSpec pillars{"Pillar hall", {-100, 0, 0}, {0, 40, 80},          TEX_STONE,
                     TEX_FLOOR,     TEX_CEILING,  {{1, 10, 30, 30, 50}}};
    pillars.grid_side = 0;
    pillars.grid_u = 4;
    pillars.grid_v = 5;
    pillars.pillar = true;
    pillars.pillar_lo = {-56, 0, 34};
    pillars.pillar_hi = {-44, 40, 46};
    // South of the pillar hall, out of the first player's sight: a hall of mist with three doorways, a
    // mirror room with glowing lamps beyond it, and a room of polished metals off its west side.
    pillars.openings.push_back({4, -60, -40, 10, 30});
    specs.push_back(pillars);
    lights.push_back({{-80, 34, 16}, 0.5f, 0.7f, 1.0f, 55});
    lights.push_back({{-36, 34, 66}, 0.9f, 0.8f, 0.5f, 45});
    specs.push_back({"Mist hall",
                     {-100, 0, -60},
                     {0, 40, 0},
                     TEX_STONE,
                     TEX_FLOOR,
                     TEX_CEILING,
                     {{5, -60, -40, 10, 30}, {4, -60, -40, 10, 30}, {0, 10, 30, -40, -20}}});
    RoomSpec mirror{"Mirror room", {-100, 0, -100}, {0, 40, -60},           TEX_STONE,
                    TEX_FLOOR,     TEX_LIGHT,       {{5, -60, -40, 10, 30}}};
    mirror.grid_side = 4;
    mirror.grid_u = 2;
    mirror.grid_v = 1;
    specs.push_back(mirror);
    specs.push_back({"Shine room",
                     {-160, 0, -60},
                     {-100, 40, 0},
                     TEX_STEEL,
                     TEX_FLOOR,
                     TEX_CEILING,
                     {{1, 10, 30, -40, -20}}});
    lights.push_back({{-50, 30, -34}, 0.45f, 0.55f, 0.75f, 60});
    // The mirror room's two ceiling lamps, warm, light the glass and the room it shows.
    lights.push_back({{-75, 34, -80}, 1.0f, 0.85f, 0.65f, 80});
    lights.push_back({{-25, 34, -80}, 1.0f, 0.85f, 0.65f, 80});
    const Light shine[2] = {{{-130, 32, -30}, 1.0f, 1.0f, 0.95f, 65}, {{-150, 12, -8}, 1.0f, 0.5f, 0.3f, 40}};
    lights.push_back(shine[0]);
    lights.push_back(shine[1]);
    BuildRooms(d, specs, lights, 0.12f);
    Join(d, 0, specs[0].openings[0].face, 1, specs[1].openings[0].face);
    Join(d, 1, specs[1].openings[1].face, 2, specs[2].openings[0].face);
    Join(d, 2, specs[2].openings[1].face, 3, specs[3].openings[0].face);
    Join(d, 3, specs[3].openings[1].face, 4, specs[4].openings[0].face);
    Join(d, 4, specs[4].openings[1].face, 5, specs[5].openings[0].face);
    Join(d, 5, specs[5].openings[1].face, 6, specs[6].openings[0].face);

    d.rooms[2].flags |= 0x2;
    d.rooms[2].door = LevelDoor{0, 0x2, 0, 0};
    // The vault's door opens to either of two keys.
    d.rooms[5].flags |= 0x2;
    d.rooms[5].door = LevelDoor{0, 0x2 | 0x8, 0x3, 0};
    d.rooms[3].pulse_time = 150;
    d.rooms[3].fog_r = 0.8f;
    LevelObject door;
    door.type = 17;
    door.id = 0;
    door.handle = 2;
    door.room = 2;
    door.pos = {164, 20, 40};
    // The door's panels stand across the corridor, which runs east; the vault's across the way south.
    door.orient = Matrix3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    LevelObject vault_door = door;
    vault_door.orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vault_door.handle = 3;
    vault_door.room = 5;
    vault_door.pos = {220, 10, 124};
    // The first player looks east down the hall into the corridor; the second towards him.
    LevelObject first = Player(0, 0, {20, 16, 40}), second = Player(1, 0, {60, 10, 40});
    first.orient = Matrix3{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    second.orient = Matrix3{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    // One sentry keeps the reactor hall and one, before the vault door in the store, guards the vault;
    // both out of sight of the start. A shield orb lies in the reactor hall's far corner for the fight
    // there.
    d.generic_names = {"Sentry", "Vauss", "4PackConc", "Shield"};
    const int shieldId = 3;
    auto sentry = [](int handle, int room, Vector3 pos) {
        LevelObject o;
        o.type = 2;
        o.id = 0;
        o.handle = handle;
        o.room = room;
        o.pos = pos;
        return o;
    };
    auto powerup = [](int handle, int id, Vector3 pos) {
        LevelObject o;
        o.type = 7;
        o.id = id;
        o.handle = handle;
        o.room = 0;
        o.pos = pos;
        return o;
    };
    LevelObject hallOrb = sentry(5, 3, {258, 8, 70});
    hallOrb.type = 7;
    hallOrb.id = shieldId;
    d.objects = {
        first, second, door, vault_door, sentry(4, 3, {205, 25, 40}), hallOrb, sentry(6, 4, {220, 15, 100}),
        // A Vauss cannon and a pack of concussion missiles wait in the entry hall ahead of the start.
        powerup(7, 1, {45, 14, 30}), powerup(8, 2, {45, 14, 50})};
    d.has_starts = true;
    d.player_starts = {0x1, 0x2};
    // Entering the store through its portal raises the trigger.
    int store_portal = d.rooms[3].portals[1].face;
    d.rooms[3].faces[static_cast<size_t>(store_portal)].flags |= 0x10;
    d.triggers.push_back(LevelTrigger{"Store door", 3, store_portal, 0, 0x1});
    // Touching the vault's far wall once raises its trigger, and marks the wall.
    int far_wall = -1;
    for (size_t f = 0; f < d.rooms[6].faces.size(); f++) {
        const LevelFace &face = d.rooms[6].faces[f];
        if (face.portal == -1 && d.rooms[6].verts[static_cast<size_t>(face.verts[0])].z == 168 &&
            d.rooms[6].verts[static_cast<size_t>(face.verts[2])].z == 168)
            far_wall = static_cast<int>(f);
    }
    d.rooms[6].faces[static_cast<size_t>(far_wall)].flags |= 0x10;
    // The vault's far wall is the mine's exit: its trigger tells the goals.
    d.triggers.push_back(LevelTrigger{"Vault wall", 6, far_wall, 0x8 | 0x10, 0x1 | 0x2});
    h3writers::GoalDesc exit;
    exit.flags = 0x04 | 0x10 | 0x100; // enabled, shown in the TelCom, completed by a trigger
    exit.title = "Find the exit";
    exit.shortText = "Reach the exit";
    exit.description = "Fly through the mine and its vault to the exit beyond the doors.";
    exit.items = {h3writers::GoalItemDesc{3, 1, 0}};
    d.raw.push_back({"LVLG", h3writers::goal_Section({exit})});
    LevelPath patrol;
    patrol.name = "Patrol";
    patrol.nodes = {LevelPathNode{{120, 20, 40}, 1, 0}, LevelPathNode{{210, 20, 40}, 3, 0},
                    LevelPathNode{{220, 15, 100}, 4, 0}};
    d.paths.push_back(patrol);
    // The glass window: a drawn portal face on both sides.
    Join(d, 4, specs[4].openings[2].face, 7, specs[7].openings[0].face);
    for (int r : {4, 7}) {
        LevelPortal &p = d.rooms[static_cast<size_t>(r)].portals.back();
        p.flags |= 0x1;
        d.rooms[static_cast<size_t>(r)].faces[static_cast<size_t>(p.face)].texture = TEX_GLASS;
    }
    // The grate: both sides' openings cut in two and joined half to half as one combined group.
    int a0 = specs[4].openings[3].face, a1 = SplitQuad(d.rooms[4], a0);
    int b0 = specs[8].openings[0].face, b1 = SplitQuad(d.rooms[8], b0);
    if (Length(Sub(FaceCentre(d.rooms[4], d.rooms[4].faces[static_cast<size_t>(a0)]),
                   FaceCentre(d.rooms[8], d.rooms[8].faces[static_cast<size_t>(b0)]))) > 1)
        std::swap(b0, b1);
    int lead4 = static_cast<int>(d.rooms[4].portals.size()),
        lead8 = static_cast<int>(d.rooms[8].portals.size());
    Join(d, 4, a0, 8, b0);
    Join(d, 4, a1, 8, b1);
    for (auto [r, lead] : {std::pair<int, int>{4, lead4}, {8, lead8}})
        for (size_t k = static_cast<size_t>(lead); k < d.rooms[static_cast<size_t>(r)].portals.size(); k++) {
            d.rooms[static_cast<size_t>(r)].portals[k].flags |= 0x8;
            d.rooms[static_cast<size_t>(r)].portals[k].combine_key = lead;
        }
    d.rooms[7].pulse_time = 100;
    Join(d, 0, specs[0].openings[1].face, 9, specs[9].openings[0].face);
    d.rooms[8].flags |= 0x80000;
    // One light panel of the grate room is broken.
    for (LevelFace &f : d.rooms[8].faces)
        if (f.texture == TEX_LIGHT) {
            f.flags |= 0x80;
            break;
        }
    Join(d, 9, specs[9].openings[1].face, 10, specs[10].openings[0].face);
    Join(d, 10, specs[10].openings[1].face, 11, specs[11].openings[0].face);
    Join(d, 10, specs[10].openings[2].face, 12, specs[12].openings[0].face);
    // The mist: a bluish fog that hides the far end of the hall, and a grid of light that shades what
    // moves through it, warm by the pillar hall and cold towards the mirror.
    LevelRoom &mist = d.rooms[10];
    mist.flags |= 0x200;
    mist.fog_depth = 90;
    mist.fog_r = 0.55f;
    mist.fog_g = 0.62f;
    mist.fog_b = 0.72f;
    mist.volume = true;
    mist.volume_w = 10;
    mist.volume_h = 4;
    mist.volume_d = 6;
    for (int z = 0; z < 6; z++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 10; x++) {
                int r = 2 + z, g = 3 + y, b = x < 5 ? 1 : 3;
                mist.volume_light.push_back(
                    static_cast<uint8_t>(std::min(r, 7) << 5 | std::min(g, 7) << 2 | b));
            }
    // The mirror: the far wall's two panes.
    LevelRoom &mirrorRoom = d.rooms[11];
    for (size_t f = 0; f < mirrorRoom.faces.size(); f++) {
        LevelFace &face = mirrorRoom.faces[f];
        bool far = true;
        for (int16_t v : face.verts)
            far = far && mirrorRoom.verts[static_cast<size_t>(v)].z == -100;
        if (far && face.portal < 0) {
            face.texture = TEX_MIRROR;
            if (mirrorRoom.mirror_face < 0) mirrorRoom.mirror_face = static_cast<int>(f);
        }
    }
    // A lamp among the pillar hall's far panels glows: its flare is seen from the entry hall.
    for (LevelFace &face : d.rooms[9].faces) {
        Vector3 c = FaceCentre(d.rooms[9], face);
        if (c.x == -100 && c.y == 25 && c.z == 56) {
            face.texture = TEX_LIGHT;
            face.flags |= 0x4;
        }
    }
    // The metals: each wall its kind, every wall a special face of the room's two lamps.
    LevelRoom &metals = d.rooms[12];
    // Highlights are summed at the corners of faces: the walls are cut into cells for the light to shine on.
    for (size_t f = 0, walls = metals.faces.size(); f < walls; f++)
        if (metals.faces[f].portal < 0 && metals.faces[f].texture == TEX_STEEL) GridQuad(metals, f, 8);
    for (LevelFace &face : metals.faces) {
        if (face.portal >= 0 || face.texture != TEX_STEEL) continue;
        Vector3 c = FaceCentre(metals, face);
        face.texture = c.x < -159 ? TEX_BRASS : c.z > -1 ? TEX_CHROME : c.z < -59 ? TEX_ENAMEL : TEX_STEEL;
        face.special = true;
        for (const Light &l : shine) {
            face.special_face.points.push_back(l.pos);
            auto five = [](float v) { return static_cast<int16_t>(std::min(31, static_cast<int>(v * 31))); };
            face.special_face.colours.push_back(
                static_cast<int16_t>(five(l.r) << 10 | five(l.g) << 5 | five(l.b)));
        }
    }
    // A sentry patrols the mist, and a shield orb lies in it. (A level's objects carry no lifetime: the
    // reader keeps only the level flag of their flags.)
    // Their slots follow the entry hall's powerups; the level script sends the sentry along the patrol.
    const int firstFree = static_cast<int>(d.objects.size());
    d.objects.push_back(sentry(firstFree, 10, {-50, 20, -30}));
    LevelObject orb;
    orb.type = 7;
    orb.id = shieldId;
    orb.handle = firstFree + 1;
    orb.room = 10;
    orb.pos = {-25, 8, -15};
    d.objects.push_back(orb);
    // The vault door's key lies on the store's floor before the vault door; the level script gives it.
    d.generic_names.push_back("Vault key");
    LevelObject key;
    key.type = 7;
    key.id = static_cast<int>(d.generic_names.size()) - 1;
    key.handle = firstFree + 2;
    key.room = 4;
    key.pos = {221, 6, 110};
    d.objects.push_back(key);
    LevelPath mistPatrol;
    mistPatrol.name = "Mist patrol";
    mistPatrol.nodes = {LevelPathNode{{-80, 20, -30}, 10, 0}, LevelPathNode{{-20, 20, -30}, 10, 0}};
    d.paths.push_back(mistPatrol);
    // A matter centre in the reactor hall: lightning from a floor and a ceiling panel builds a sentry
    // between them once the player comes near, two in all, one at a time and slowly, so that a pilot who
    // fights in the hall meets one new sentry at a time and one who flies on leaves them behind.
    d.texture_names.push_back("Matcen Lightning");
    auto panel = [&](const LevelRoom &room, float y) {
        for (size_t f = 0; f < room.faces.size(); f++) {
            const LevelFace &face = room.faces[f];
            Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            for (int16_t v : face.verts) {
                const Vector3 &at = room.verts[static_cast<size_t>(v)];
                lo = Vector3{std::min(lo.x, at.x), std::min(lo.y, at.y), std::min(lo.z, at.z)};
                hi = Vector3{std::max(hi.x, at.x), std::max(hi.y, at.y), std::max(hi.z, at.z)};
            }
            if (face.portal == -1 && lo.y == y && hi.y == y && lo.x <= 218 && hi.x >= 218 && lo.z <= 40 &&
                hi.z >= 40)
                return static_cast<int>(f);
        }
        return -1;
    };
    h3writers::MatcenDesc forge;
    forge.name = "Reactor forge";
    forge.slots = 1;
    forge.mode = 1;      // the player near
    forge.placement = 1; // in a room
    forge.effect = 2;    // lightning
    forge.effect_texture = static_cast<int16_t>(d.texture_names.size() - 1);
    forge.anchor = 3;
    forge.creation_room = 3;
    forge.spawn_count = 2;
    forge.spawns = {{panel(d.rooms[3], 0), {}, {}}, {panel(d.rooms[3], 50), {}, {}}, {}, {}};
    forge.production_limit = 2;
    forge.products.resize(8);
    forge.products[0].name = "Sentry";
    forge.products[0].time = 8.0f;
    forge.alive_limit = 1;
    forge.sounds = {"AmbMatCenRun", "", "AmbMatCenProduce"};
    forge.chosen = -1;
    d.has_matcens = true;
    d.matcens = {forge};
    d.has_life = true;
    d.life.resize(6);
    d.life[0].name = "Sentry";
    d.life[0].minimum = 1;
    d.life[0].maximum = 4;
    PlaceNodeGraphs(d, specs);
    d.info.name = "The Vault Mine";
    d.info.designer = "Halvorn builders";
    d.info.info = "Thirteen rooms, two doors, a mirror.";
    content_Level1RoomSounds(d);
    return d;
}

namespace {
// Moves every place the level holds by the offset; directions, colours and faces stay as they are.
void Translate(LevelDesc &d, Vector3 by) {
    auto move = [&](Vector3 &v) {
        v.x += by.x;
        v.y += by.y;
        v.z += by.z;
    };
    for (LevelRoom &room : d.rooms) {
        move(room.centre);
        for (Vector3 &v : room.verts)
            move(v);
        for (LevelPortal &portal : room.portals)
            move(portal.centre);
        for (LevelFace &face : room.faces)
            for (Vector3 &v : face.special_face.points)
                move(v);
    }
    for (LevelObject &o : d.objects)
        move(o.pos);
    for (LevelPath &path : d.paths)
        for (LevelPathNode &node : path.nodes)
            move(node.pos);
    for (LevelGraph &graph : d.graphs)
        for (LevelNode &node : graph.nodes)
            move(node.pos);
    for (LevelLightmapRecord &record : d.lightmap_records)
        move(record.upper_left);
}
} // namespace

LevelDesc content_NetLevelDesc() {
    LevelDesc d = content_Level1Desc();
    // Pilots fight each other here: the reactor hall keeps its second sentry in the shield orb's place.
    for (LevelObject &o : d.objects)
        if (o.handle == 5 && o.type == 7) {
            o.type = 2;
            o.id = 0;
            o.pos = {245, 30, 20};
        }
    // Four starts in each hall, facing its middle: the first four are the red team's, the others blue.
    const Vector3 starts[8] = {{20, 16, 20},  {60, 16, 20},  {20, 16, 60},  {60, 16, 60},
                               {190, 20, 20}, {250, 20, 20}, {190, 20, 60}, {250, 20, 60}};
    int placed = 0;
    for (size_t i = 0; i < d.objects.size() && placed < 2; i++)
        if (d.objects[i].type == 4) {
            LevelObject start = Player(placed, 0, starts[placed]);
            start.handle = d.objects[i].handle;
            d.objects[i] = start;
            placed++;
        }
    for (int n = placed; n < 8; n++) {
        LevelObject start = Player(n, n < 4 ? 0 : 3, starts[n]);
        start.handle = static_cast<int32_t>(d.objects.size());
        d.objects.push_back(start);
    }
    d.player_starts.assign(8, 0);
    for (int n = 0; n < 8; n++)
        d.player_starts[static_cast<size_t>(n)] = n < 4 ? 0x1 : 0x2;
    // Two power pylons stand in the reactor hall's far corners, clear of the starts and the sentry's path.
    d.generic_names.push_back("Pylon");
    for (Vector3 at : {Vector3{176, 18, 72}, Vector3{260, 18, 72}}) {
        LevelObject pylon;
        pylon.type = 16;
        pylon.id = static_cast<int>(d.generic_names.size()) - 1;
        pylon.handle = static_cast<int32_t>(d.objects.size());
        pylon.room = 3;
        pylon.pos = at;
        d.objects.push_back(pylon);
    }
    // The team bases: red in the entry hall, blue in the reactor hall.
    d.rooms[0].flags |= 0x8;
    d.rooms[3].flags |= 0x10;
    // Network positions carry x and z from 0 to 4,096: the mine's western wing lies below 0, so the whole
    // mine moves east and north into that range (by sixteenths, which the packing holds exactly).
    Translate(d, NetLevelOffset);
    d.info.name = "The Vault Arena";
    d.info.info = "The vault mine with eight starts and two team bases.";
    return d;
}

std::vector<uint8_t> content_NetLevel() {
    static const std::vector<uint8_t> bytes = WithRouteTables(content_NetLevelDesc(), "netlevel.h3l");
    return bytes;
}

std::vector<uint8_t> content_Level1() {
    static const std::vector<uint8_t> bytes = WithRouteTables(content_Level1Desc(), "level1.h3l");
    return bytes;
}

LevelDesc content_Level2Desc() {
    LevelDesc d;
    d.texture_names = {"Stone wall", "Metal floor", "Ceiling panel", "Light panel", "Crate side",
                       "Night sky",  "Moon",        "LightFlare",    "Grass"};
    enum { TEX_SKY = 5, TEX_MOON = 6, TEX_FLARE = 7, TEX_GRASS = 8 };
    LevelTerrain &t = d.terrain;
    d.has_terrain = true;
    t.heights.resize(65536);
    t.cell_flags.assign(65536, 0);
    for (int row = 0; row < 256; row++)
        for (int col = 0; col < 256; col++) {
            float h =
                60 + 35 * std::sin(col / 14.0f) * std::cos(row / 19.0f) + 20 * std::sin((col + row) / 31.0f);
            // Flat ground where the bunker stands.
            if (col >= 112 && col <= 140 && row >= 120 && row <= 134) h = 40;
            t.heights[static_cast<size_t>(row * 256 + col)] =
                static_cast<uint8_t>(std::clamp(h, 0.0f, 255.0f));
        }
    // A crater hole: its cells are neither drawn nor hit.
    for (int row = 80; row < 86; row++)
        for (int col = 100; col < 106; col++)
            t.cell_flags[static_cast<size_t>(row * 256 + col)] = 0x10;
    // Grass, with rock on one tile in seven; every rotation and two repeat counts.
    t.tile_textures.assign(1024, TEX_GRASS);
    t.tile_flags.resize(1024);
    for (int i = 0; i < 1024; i++) {
        if (i % 7 == 0) t.tile_textures[static_cast<size_t>(i)] = TEX_STONE;
        t.tile_flags[static_cast<size_t>(i)] = static_cast<uint8_t>((1 + (i / 4) % 2) << 4 | (i % 4));
    }
    t.sky_textured = 1;
    t.sky_texture = TEX_SKY;
    t.sky_flags = 0x01 | 0x02 | 0x04;
    t.sky_colour = 0x203060;
    t.horizon_colour = 0x806040;
    t.fog_colour = 0x606880;
    t.fog_scale = 0.6f;
    LevelSatellite sun;
    sun.texture = TEX_FLARE;
    sun.pos = {1200, 1500, 800};
    sun.flags = 0x1 | 0x2;
    sun.size = 300;
    sun.r = 1.0f;
    sun.g = 0.9f;
    sun.b = 0.7f;
    t.satellites.push_back(sun);
    LevelSatellite moon;
    moon.texture = TEX_MOON;
    moon.pos = {-900, 1100, 1400};
    moon.flags = 0;
    moon.size = 220;
    moon.r = moon.g = moon.b = 0.8f;
    t.satellites.push_back(moon);
    // Sunlight from the satellite's side, by slope.
    t.l.resize(65536);
    t.r.resize(65536);
    t.g.resize(65536);
    t.b.resize(65536);
    t.layers.assign(65536, 255);
    Vector3 to_sun = Unit(sun.pos);
    auto height = [&](int c, int r) {
        c = std::clamp(c, 0, 255);
        r = std::clamp(r, 0, 255);
        return t.heights[static_cast<size_t>(r * 256 + c)] * 350.0f / 255.0f;
    };
    for (int row = 0; row < 256; row++)
        for (int col = 0; col < 256; col++) {
            Vector3 n = Unit({height(col - 1, row) - height(col + 1, row), 32,
                              height(col, row - 1) - height(col, row + 1)});
            float k = std::clamp(0.25f + 0.75f * Dot(n, to_sun), 0.0f, 1.0f);
            size_t i = static_cast<size_t>(row * 256 + col);
            t.l[i] = static_cast<uint8_t>(k * 255);
            t.r[i] = static_cast<uint8_t>(k * 240);
            t.g[i] = static_cast<uint8_t>(k * 220);
            t.b[i] = static_cast<uint8_t>(k * 170);
        }

    // Sunlight layers: bit k is set where a point 43 × k above the vertex sees the sun over the ground.
    for (int row = 0; row < 256; row++)
        for (int col = 0; col < 256; col++) {
            uint8_t bits = 0;
            for (int k = 0; k < 8; k++) {
                float x = col * 16.0f, y = height(col, row) + 43.0f * k + 1, z = row * 16.0f;
                bool lit = true;
                for (int step = 1; step <= 48 && lit; step++) {
                    float px = x + to_sun.x * 24 * step, py = y + to_sun.y * 24 * step,
                          pz = z + to_sun.z * 24 * step;
                    if (px < 0 || pz < 0 || px >= 4096 || pz >= 4096 || py > 350) break;
                    lit = height(static_cast<int>(px / 16), static_cast<int>(pz / 16)) < py;
                }
                if (lit) bits = static_cast<uint8_t>(bits | 1 << k);
            }
            t.layers[static_cast<size_t>(row * 256 + col)] = bits;
        }

    // Which 16 × 16-cell blocks can see each other over the hills, keyed to the game's height checksum.
    uint32_t sum = 0;
    for (int i = 0; i < 65536; i++)
        sum += t.heights[static_cast<size_t>(i)] + static_cast<uint32_t>(i);
    t.occlusion_checksum = static_cast<int32_t>(sum + 1);
    t.occlusion.assign(8192, 0);
    std::vector<float> block_top(256, 0);
    for (int row = 0; row < 256; row++)
        for (int col = 0; col < 256; col++) {
            float &top = block_top[static_cast<size_t>((row / 16) * 16 + col / 16)];
            top = std::max(top, height(col, row));
        }
    for (int from = 0; from < 256; from++)
        for (int to = 0; to < 256; to++) {
            float fx = (from % 16) * 256 + 128.0f, fz = (from / 16) * 256 + 128.0f;
            float fy = block_top[static_cast<size_t>(from)] + 60;
            bool seen = false;
            // Rays from above the viewer's block to the corners and centre of the other's top.
            const float corners[5][2] = {{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 128}};
            for (const auto &c : corners) {
                if (seen) break;
                float tx = (to % 16) * 256 + c[0], tz = (to / 16) * 256 + c[1];
                float ty = block_top[static_cast<size_t>(to)];
                bool clear = true;
                for (int step = 1; step < 64 && clear; step++) {
                    float f = step / 64.0f;
                    float px = fx + (tx - fx) * f, py = fy + (ty - fy) * f, pz = fz + (tz - fz) * f;
                    int pc = static_cast<int>(px / 16), pr = static_cast<int>(pz / 16);
                    int pb = (pr / 16) * 16 + pc / 16;
                    if (pb == from || pb == to) continue;
                    clear = height(pc, pr) < py;
                }
                seen = clear;
            }
            if (seen || from == to)
                t.occlusion[static_cast<size_t>(from * 32 + to / 8)] |= static_cast<uint8_t>(1 << (to % 8));
        }

    // The bunker stands on the flat ground; its hall lies behind it, joined through one wall.
    float ground = 40 * 350.0f / 255.0f;
    std::vector<RoomSpec> specs = {
        {"Bunker",
         {2000, ground, 2000},
         {2080, ground + 40, 2060},
         TEX_CRATE,
         TEX_FLOOR,
         TEX_CEILING,
         {{1, ground + 5, ground + 30, 2015, 2045}}},
        {"Bunker hall",
         {2080, ground, 2000},
         {2180, ground + 50, 2060},
         TEX_STONE,
         TEX_FLOOR,
         TEX_LIGHT,
         {{0, ground + 5, ground + 30, 2015, 2045}}},
    };
    std::vector<Light> lights = {{{2040, ground + 35, 2030}, 0.8f, 0.7f, 0.5f, 70},
                                 {{2130, ground + 45, 2030}, 0.6f, 0.7f, 1.0f, 110}};
    BuildRooms(d, specs, lights, 0.2f);
    Join(d, 0, specs[0].openings[0].face, 1, specs[1].openings[0].face);
    d.rooms[0].flags |= 0x4;
    // The ship sets down in the valley south of the outpost, a thousand units off, facing north up the
    // slope: the ridge at its top hides the bunker and its mast until the ship has climbed over it.
    int cell = (1090 / 16) * 256 + 1930 / 16;
    LevelObject start = Player(0, static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(cell)),
                               {1930, height(1930 / 16, 1090 / 16) + 20, 1090});
    // Crates stacked by the bunker's west wall and a radio mast on the flat ground, each on its cell.
    d.generic_names = {"Crate", "Radio mast"};
    auto onGround = [&](int id, Vector3 pos) {
        LevelObject o;
        o.type = 11;
        o.id = id;
        o.handle = static_cast<int32_t>(d.objects.size() + 1);
        int c = static_cast<int>(pos.z / 16) * 256 + static_cast<int>(pos.x / 16);
        o.room = static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(c));
        o.pos = pos;
        d.objects.push_back(o);
    };
    d.objects = {start};
    onGround(0, {1985, ground + 1.5f, 2010});
    onGround(0, {1985, ground + 1.5f, 2014});
    onGround(0, {1985, ground + 4.5f, 2012});
    onGround(1, {1930, ground + 18, 2090});
    d.has_starts = true;
    d.player_starts = {0x1};
    // The goal: touch the radio mast; the level script then ends the level, the last of the mission.
    h3writers::GoalDesc mast;
    mast.flags = 0x04 | 0x10 | 0x1000; // enabled, shown in the TelCom, completed by a player's touch
    mast.title = "Reach the outpost";
    mast.shortText = "Touch the radio mast";
    mast.description = "Cross the crater fields to the bunker's radio mast.";
    mast.items = {h3writers::GoalItemDesc{2, d.objects.back().handle, 0}};
    d.raw.push_back({"LVLG", h3writers::goal_Section({mast})});
    // The sky has a lid: nothing flies higher than this over the ground.
    d.info.ceiling = true;
    d.info.ceiling_height = 300;
    d.info.name = "Outpost";
    d.info.designer = "Halvorn builders";
    return d;
}

std::vector<uint8_t> content_Level2() {
    static const std::vector<uint8_t> bytes = WithRouteTables(content_Level2Desc(), "level2.h3l");
    return bytes;
}

} // namespace h3content
