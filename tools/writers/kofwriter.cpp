/*
 * Assembles a model from tagged chunks and builds simple shapes to put in it. WriteKof gathers
 * each chunk's body separately, and KofChunk then adds the id and the length. The model's version
 * selects which fields the bodies hold. The shape builders append vertices and normals to a
 * subobject in step, then hand the new indices to AddFace, which settles the winding. They add to
 * what is there, so several shapes can share one subobject.
 */
#include "writers/kofwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "writers/tablewriter.h"

namespace h3writers {

namespace {

void Vec(PageBody &b, const Vector3 &v) {
    b.f32(v.x).f32(v.y).f32(v.z);
}

// A count and the bytes of the text with its zero.
void Str(PageBody &b, const std::string &text) {
    b.i32(static_cast<int32_t>(text.size() + 1));
    b.str(text);
}

// From version 2200 keys carry a tick and each subobject has its own key count. Older files store
// one count for all subobjects and no ticks.
bool Timed(const KofModel &m) {
    return m.version >= 2200;
}

void Subobject(PageBody &b, const KofModel &m, const KofSubobject &s, int index) {
    b.i32(index).i32(s.parent);
    Vec(b, s.stored[0]);
    b.f32(0);
    Vec(b, s.stored[1]);
    Vec(b, s.offset);
    float radius = s.radius;
    // A radius of 0 asks for the distance of the farthest vertex from the subobject's own origin;
    // the offset plays no part.
    if (radius == 0)
        for (const Vector3 &v : s.verts)
            radius = std::max(radius, vec_Magnitude(&v));
    b.f32(radius);
    b.i32(s.storedInts[0]).i32(s.storedInts[1]);
    Vec(b, s.stored[2]);
    Str(b, s.name);
    Str(b, s.props);
    b.i32(s.storedInts[2]).i32(s.storedInts[3]);
    b.i32(0); // no further values
    b.i32(static_cast<int32_t>(s.verts.size()));
    for (const Vector3 &v : s.verts)
        Vec(b, v);
    // A vertex without a normal gets the direction from the subobject's origin to it, so (0, 0, 2)
    // gets (0, 0, 1).
    for (size_t i = 0; i < s.verts.size(); i++) {
        Vector3 n = i < s.normals.size() ? s.normals[i] : s.verts[i];
        if (i >= s.normals.size()) vec_Normalize(&n);
        Vec(b, n);
    }
    // Opacity values exist only from version 2300; missing ones are written as 1.
    if (m.version >= 2300)
        for (size_t i = 0; i < s.verts.size(); i++)
            b.f32(i < s.alphas.size() ? s.alphas[i] : 1.0f);
    b.i32(static_cast<int32_t>(s.faces.size()));
    for (const KofFace &f : s.faces) {
        Vec(b, f.normal);
        b.i32(static_cast<int32_t>(f.verts.size()));
        // This flag tells a reader what comes next: 1 means a texture index, 0 means three bytes
        // of red, green and blue. A negative texture selects the colour.
        b.i32(f.texture >= 0 ? 1 : 0);
        if (f.texture >= 0)
            b.i32(f.texture);
        else
            b.u8((f.color >> 16) & 0xFF).u8((f.color >> 8) & 0xFF).u8(f.color & 0xFF);
        for (size_t k = 0; k < f.verts.size(); k++) {
            b.i32(f.verts[k]);
            b.f32(k < f.u.size() ? f.u[k] : 0).f32(k < f.v.size() ? f.v[k] : 0);
            if (m.version >= 2100) b.f32(0).f32(0);
        }
    }
}

void Points(PageBody &b, const std::vector<KofPoint> &points, bool withIndex) {
    b.i32(static_cast<int32_t>(points.size()));
    for (const KofPoint &p : points) {
        if (withIndex) b.i32(p.subobject);
        Vec(b, p.pos);
        Vec(b, p.normal);
    }
}

void PositionKeys(PageBody &b, const KofModel &m) {
    if (!Timed(m)) {
        // The single count has to fit every subobject, so the longest list sets it and shorter
        // ones are filled with zero positions. Lists of 3 and 1 keys give a count of 3 and six
        // vectors, the last two zero.
        size_t n = 0;
        for (const KofSubobject &s : m.subobjects)
            n = std::max(n, s.posKeys.size());
        b.i32(static_cast<int32_t>(n));
        for (const KofSubobject &s : m.subobjects)
            for (size_t k = 0; k < n; k++)
                Vec(b, k < s.posKeys.size() ? s.posKeys[k].pos : Vector3{0, 0, 0});
        return;
    }
    for (const KofSubobject &s : m.subobjects) {
        // The first and last values are written as the caller set them, not worked out from the
        // keys.
        b.i32(static_cast<int32_t>(s.posKeys.size())).i32(s.posFirst).i32(s.posLast);
        for (const KofPositionKey &k : s.posKeys) {
            b.i32(k.tick);
            Vec(b, k.pos);
        }
    }
}

void RotationKeys(PageBody &b, const KofModel &m) {
    if (!Timed(m)) {
        size_t n = 0;
        for (const KofSubobject &s : m.subobjects)
            n = std::max(n, s.rotKeys.size());
        b.i32(static_cast<int32_t>(n));
        for (const KofSubobject &s : m.subobjects)
            for (size_t k = 0; k < n; k++) {
                // Shorter lists are filled with default keys, since a reader finds a subobject's
                // keys only by the shared count.
                KofRotationKey key = k < s.rotKeys.size() ? s.rotKeys[k] : KofRotationKey{};
                Vec(b, key.axis);
                b.i32(key.angle);
            }
        return;
    }
    for (const KofSubobject &s : m.subobjects) {
        b.i32(static_cast<int32_t>(s.rotKeys.size())).i32(s.rotFirst).i32(s.rotLast);
        for (const KofRotationKey &k : s.rotKeys) {
            b.i32(k.tick);
            Vec(b, k.axis);
            b.i32(k.angle);
        }
    }
}

Vector3 Sub(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Appends a face over vertex indices, ordered so that its winding agrees with the outward normal.
void AddFace(KofSubobject &s, std::vector<int> idx, std::vector<float> u, std::vector<float> v,
             Vector3 outward, int texture) {
    // The winding is judged from the first three corners, so these must not lie on one line. Faces
    // with fewer corners keep the given order.
    if (idx.size() >= 3) {
        Vector3 n;
        vec_PlaneNormal(&n, &s.verts[idx[0]], &s.verts[idx[1]], &s.verts[idx[2]]);
        if (vec_Dot(&n, &outward) < 0) {
            std::reverse(idx.begin(), idx.end());
            // The texture coordinates turn round with the indices so that each corner keeps its
            // own pair.
            std::reverse(u.begin(), u.end());
            std::reverse(v.begin(), v.end());
        }
    }
    KofFace f;
    // The stored normal is the caller's direction scaled to unit length, not the one computed from
    // the corners.
    f.normal = outward;
    vec_Normalize(&f.normal);
    f.verts = std::move(idx);
    f.u = std::move(u);
    f.v = std::move(v);
    f.texture = texture;
    s.faces.push_back(std::move(f));
}

} // namespace

// The id needs four characters. The length counts the body alone, without id and length, and no
// pad byte follows.
std::vector<uint8_t> KofChunk(const char *id, const std::vector<uint8_t> &body) {
    PageBody b;
    b.raw(std::vector<uint8_t>(id, id + 4)).i32(static_cast<int32_t>(body.size())).raw(body);
    return b.bytes();
}

std::vector<uint8_t> WriteKof(const KofModel &m) {
    PageBody out;
    // A nonzero versionField replaces only the number in the file; the layout still follows
    // version, so the two can be made to differ.
    out.raw({'K', 'O', 'F', 'M'}).i32(m.versionField ? m.versionField : m.version);

    PageBody header;
    // The bounds start at the origin and so always contain it: vertices with x from 2 to 4 give a
    // box from 0 to 4.
    Vector3 lo{0, 0, 0}, hi{0, 0, 0};
    float radius = m.radius;
    for (const KofSubobject &s : m.subobjects)
        for (const Vector3 &v : s.verts) {
            // Only the subobject's own offset is added, not those of its parents.
            Vector3 p{v.x + s.offset.x, v.y + s.offset.y, v.z + s.offset.z};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            if (m.radius == 0) radius = std::max(radius, vec_Magnitude(&p));
        }
    header.i32(static_cast<int32_t>(m.subobjects.size())).f32(radius);
    Vec(header, lo);
    Vec(header, hi);
    header.i32(1).i32(0);
    out.raw(KofChunk("OHDR", header.bytes()));
    for (const auto &[id, body] : m.extraChunks)
        out.raw(KofChunk(id.c_str(), body));

    PageBody textures;
    textures.i32(static_cast<int32_t>(m.textures.size()));
    for (const std::string &t : m.textures)
        Str(textures, t);
    out.raw(KofChunk("TXTR", textures.bytes()));

    // A subobject's place in the list becomes its stored index, so reordering the list means
    // renumbering the parents and points that refer to it.
    for (size_t i = 0; i < m.subobjects.size(); i++) {
        PageBody b;
        Subobject(b, m, m.subobjects[i], static_cast<int>(i));
        out.raw(KofChunk("SOBJ", b.bytes()));
    }
    if (!m.guns.empty()) {
        PageBody b;
        // Before version 1908 gun points are stored without their subobject number; ground and
        // attach points carry it in all versions.
        Points(b, m.guns, m.version >= 1908);
        out.raw(KofChunk("GPNT", b.bytes()));
    }
    if (!m.grounds.empty()) {
        PageBody b;
        Points(b, m.grounds, true);
        out.raw(KofChunk("GRND", b.bytes()));
    }
    if (!m.attaches.empty()) {
        PageBody b;
        Points(b, m.attaches, true);
        out.raw(KofChunk("ATCH", b.bytes()));
    }
    if (!m.attachUps.empty()) {
        PageBody b;
        // The count comes from this list, not from the attach points. Each entry puts a zero
        // integer and a zero vector before the up vector.
        b.i32(static_cast<int32_t>(m.attachUps.size()));
        for (const Vector3 &up : m.attachUps) {
            b.i32(0);
            Vec(b, Vector3{0, 0, 0});
            Vec(b, up);
        }
        out.raw(KofChunk("NATH", b.bytes()));
    }
    if (!m.batteries.empty()) {
        PageBody b;
        b.i32(static_cast<int32_t>(m.batteries.size()));
        for (const KofBattery &wb : m.batteries) {
            b.i32(static_cast<int32_t>(wb.guns.size()));
            for (int g : wb.guns)
                b.i32(g);
            b.i32(static_cast<int32_t>(wb.turrets.size()));
            for (int t : wb.turrets)
                b.i32(t);
        }
        out.raw(KofChunk("WBAT", b.bytes()));
    }
    // The flag alone decides whether the chunk is written, so a model without keys can still have
    // one, with counts of 0.
    if (m.rotationChunk) {
        PageBody b;
        RotationKeys(b, m);
        out.raw(KofChunk("RANI", b.bytes()));
    }
    if (m.positionChunk) {
        PageBody b;
        PositionKeys(b, m);
        out.raw(KofChunk("PANI", b.bytes()));
    }
    return out.bytes();
}

void KofAddBox(KofSubobject &s, Vector3 lo, Vector3 hi, int texture) {
    // New indices start after the vertices already present.
    int base = static_cast<int>(s.verts.size());
    // Brings the normals level with the vertices first, or the new ones would attach to earlier
    // vertices. Vertices filled in here no longer get the fallback normal in Subobject.
    s.normals.resize(s.verts.size());
    Vector3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    for (int i = 0; i < 8; i++) {
        // The bits of i pick the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is hi.x,
        // lo.y, hi.z.
        s.verts.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        Vector3 n = Sub(s.verts.back(), centre);
        vec_Normalize(&n);
        s.normals.push_back(n);
    }
    // Each side: the axis it faces along, its sign and its four corners in order around it.
    const int sides[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    // Entry f belongs to row f of sides. Row 1 lists corners 1, 3, 7 and 5, which all have bit 0
    // set, so they lie at hi.x and face +x.
    const Vector3 out[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; f++) {
        std::vector<int> idx;
        for (int k = 0; k < 4; k++)
            idx.push_back(base + sides[f][k]);
        AddFace(s, idx, {0, 1, 1, 0}, {0, 0, 1, 1}, out[f], texture);
    }
}

// The quad lies at c.z and faces -z. hw and hh are half sizes: c = (0, 0, 5) with 2 and 1 starts
// at (-2, 1, 5) and is 4 wide and 2 high.
void KofAddQuad(KofSubobject &s, Vector3 c, float hw, float hh, int texture) {
    int base = static_cast<int>(s.verts.size());
    s.normals.resize(s.verts.size());
    s.verts.push_back({c.x - hw, c.y + hh, c.z});
    s.verts.push_back({c.x + hw, c.y + hh, c.z});
    s.verts.push_back({c.x + hw, c.y - hh, c.z});
    s.verts.push_back({c.x - hw, c.y - hh, c.z});
    for (int i = 0; i < 4; i++)
        s.normals.push_back({0, 0, -1});
    AddFace(s, {base, base + 1, base + 2, base + 3}, {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, -1}, texture);
}

// r and u run from the centre to the middle of two neighbouring edges, so the sides are twice
// their lengths. The outward direction need not have unit length, but it must point off the
// plate's plane for the winding test to work.
void KofAddPlate(KofSubobject &s, Vector3 c, Vector3 r, Vector3 u, Vector3 outward, int texture) {
    int base = static_cast<int>(s.verts.size());
    s.normals.resize(s.verts.size());
    s.verts.push_back({c.x - r.x + u.x, c.y - r.y + u.y, c.z - r.z + u.z});
    s.verts.push_back({c.x + r.x + u.x, c.y + r.y + u.y, c.z + r.z + u.z});
    s.verts.push_back({c.x + r.x - u.x, c.y + r.y - u.y, c.z + r.z - u.z});
    s.verts.push_back({c.x - r.x - u.x, c.y - r.y - u.y, c.z - r.z - u.z});
    Vector3 n = outward;
    vec_Normalize(&n);
    for (int i = 0; i < 4; i++)
        s.normals.push_back(n);
    AddFace(s, {base, base + 1, base + 2, base + 3}, {0, 1, 1, 0}, {0, 0, 1, 1}, outward, texture);
}

// Only x and y of the outline are used, and it must not be empty. z0 should be the smaller depth,
// because the cap there is given the normal -z.
void KofAddPrism(KofSubobject &s, const std::vector<Vector3> &outline, float z0, float z1, int texture) {
    int base = static_cast<int>(s.verts.size());
    int n = static_cast<int>(outline.size());
    s.normals.resize(s.verts.size());
    Vector3 mid{0, 0, 0};
    for (const Vector3 &p : outline)
        mid = {mid.x + p.x / n, mid.y + p.y / n, 0};
    // The first n new vertices form the layer at z0 and the next n the layer at z1, so base + i
    // and base + n + i are the two ends of one edge.
    for (int layer = 0; layer < 2; layer++)
        for (const Vector3 &p : outline) {
            s.verts.push_back({p.x, p.y, layer ? z1 : z0});
            Vector3 nrm{p.x - mid.x, p.y - mid.y, layer ? 0.5f : -0.5f};
            vec_Normalize(&nrm);
            s.normals.push_back(nrm);
        }
    for (int i = 0; i < n; i++) {
        // Wraps round so that the last point joins the first.
        int j = (i + 1) % n;
        Vector3 edge = Sub(outline[j], outline[i]);
        Vector3 half{(outline[i].x + outline[j].x) / 2 - mid.x, (outline[i].y + outline[j].y) / 2 - mid.y, 0};
        // The outward side of the edge: at right angles to it in the plane, away from the middle.
        Vector3 outward{edge.y, -edge.x, 0};
        // Makes the outline's direction irrelevant. In a square around the origin, the edge from
        // (1, -1) to (1, 1) gives (2, 0), which agrees with half; walked backwards it gives (-2,
        // 0) and is turned to (2, 0).
        if (vec_Dot(&outward, &half) < 0) outward = {-edge.y, edge.x, 0};
        AddFace(s, {base + i, base + j, base + n + j, base + n + i}, {0, 1, 1, 0}, {0, 0, 1, 1}, outward,
                texture);
    }
    std::vector<int> front, back;
    std::vector<float> u, v;
    float minX = outline[0].x, maxX = minX, minY = outline[0].y, maxY = minY;
    for (const Vector3 &p : outline) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    for (int i = 0; i < n; i++) {
        front.push_back(base + i);
        back.push_back(base + n + i);
        // Scales the outline to 0..1 over its extent: with x from 0 to 4, a point at 1 gets 0.25.
        // The floor of 0.001 prevents division by zero, and v grows downwards from maxY.
        u.push_back((outline[i].x - minX) / std::max(maxX - minX, 0.001f));
        v.push_back((maxY - outline[i].y) / std::max(maxY - minY, 0.001f));
    }
    // Both caps list their points in outline order, and AddFace reverses the one that faces the
    // wrong way. It looks at the first three points, so the second has to be a convex corner.
    AddFace(s, front, u, v, {0, 0, -1}, texture);
    AddFace(s, back, u, v, {0, 0, 1}, texture);
}

} // namespace h3writers
