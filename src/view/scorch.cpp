/*
 * Keeps the marks that weapon hits leave on room faces in a fixed ring, and draws those of one
 * face on request. scorch_Add checks a hit, takes the next ring slot, evicts the oldest mark when
 * the ring is full and links the new one into a hash chain; scorch_DrawFace walks that chain and
 * draws one textured square per mark in view. FACEF_SCORCHED is set on a face when it gains a mark
 * and cleared when its last one is evicted. A mark's chain is worked out from its face_key, so the
 * key must not change while the mark is linked.
 */
#include "view/scorch.h"

#include <cmath>

#include "core/errors/error.h"
#include "core/math/fixangle.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "view/render.h"
#include "world/room.h"
#include "world/roomflags.h"

namespace {

ScorchMark Ring[MAX_SCORCHES];
// Head is the newest mark and Tail the oldest; both are -1 while the ring is empty.
int Head = -1, Tail = -1;
int Textures[MAX_SCORCH_TEXTURES];
int TextureCount = 0;

// A face finds its own marks without walking the ring: the marks live in chains by a hash of their face
// key, each chain oldest first, so a chain walks a face's marks in the ring's own order. The ring's tail is
// the oldest mark of all and so always the first of its chain.
constexpr int CHAINS = 1024; // a power of two above the ring's size
constexpr int16_t NONE = -1;
int16_t ChainFirst[CHAINS], ChainLast[CHAINS];
int16_t NextInChain[MAX_SCORCHES];

// Marks this far away are not drawn; from the fade distance on they shrink to nothing.
constexpr float FADE_START = 170.0f, FADE_END = 200.0f;

// Room 3, face 5 gives 196613; scorch_FindOldestOnFace takes the two halves apart again, so a face
// number must fit 16 bits.
uint32_t Key(int room, int face) {
    return static_cast<uint32_t>(room) * 65536u + static_cast<uint32_t>(face);
}

RoomFace *FaceOf(int room, int face) {
    if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used) return nullptr;
    Room &r = Rooms[room];
    if (face < 0 || face >= r.face_count || !r.faces) return nullptr;
    return &r.faces[face];
}

// Multiplicative hash: the product wraps at 32 bits and its top 10 bits pick one of the 1024
// chains. Key 1 lands in chain 632.
int ChainOf(uint32_t key) {
    return static_cast<int>((key * 2654435761u) >> 22) & (CHAINS - 1);
}

// NextInChain needs no clearing, because Link writes a mark's entry before any chain leads to it.
void ClearChains() {
    for (int c = 0; c < CHAINS; c++)
        ChainFirst[c] = ChainLast[c] = NONE;
}

// Appends at the end of the chain, which keeps it oldest first. The mark's face_key must already
// be written.
void Link(int index) {
    int c = ChainOf(Ring[index].face_key);
    NextInChain[index] = NONE;
    if (ChainLast[c] == NONE)
        ChainFirst[c] = static_cast<int16_t>(index);
    else
        NextInChain[ChainLast[c]] = static_cast<int16_t>(index);
    ChainLast[c] = static_cast<int16_t>(index);
}

// Must run while the mark still holds its old face_key, or the wrong chain is searched. The
// evicted mark is the first of its chain, so the walk ends at once.
void Unlink(int index) {
    int c = ChainOf(Ring[index].face_key);
    int16_t prev = NONE;
    for (int16_t i = ChainFirst[c]; i != NONE; prev = i, i = NextInChain[i]) {
        if (i != index) continue;
        (prev == NONE ? ChainFirst[c] : NextInChain[prev]) = NextInChain[i];
        // When the chain's only mark goes, prev is NONE and both ends become empty together.
        if (ChainLast[c] == i) ChainLast[c] = prev;
        return;
    }
}

// Calls f with the ring index of each mark on the face, oldest first.
template <class F> void EachMarkOn(uint32_t key, F f) {
    // With an empty ring the chains are not valid: they hold leftovers after a reset, and zeroes
    // at program start, where index 0 would follow itself for ever.
    if (Tail < 0) return;
    for (int16_t i = ChainFirst[ChainOf(key)]; i != NONE; i = NextInChain[i])
        if (Ring[i].face_key == key) f(i);
}

// The mark fits inside the face: no edge's line nearer its centre than its radius.
bool FitsInside(const Room &room, const RoomFace &face, const Vector3 &p, float radius) {
    int n = face.vertex_count;
    for (int i = 0; i < n; i++) {
        int ia = face.vertex_indices[i], ib = face.vertex_indices[(i + 1) % n];
        if (ia < 0 || ib < 0 || ia >= room.vertex_count || ib >= room.vertex_count) return false;
        const Vector3 &a = room.verts[ia], &b = room.verts[ib];
        Vector3 d{b.x - a.x, b.y - a.y, b.z - a.z};
        Vector3 w{p.x - a.x, p.y - a.y, p.z - a.z};
        float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // t is not clamped to the edge, so the distance is to the endless line through it. An edge
        // of no length uses the distance to its vertex.
        float t = len2 > 0 ? (w.x * d.x + w.y * d.y + w.z * d.z) / len2 : 0;
        Vector3 off{w.x - d.x * t, w.y - d.y * t, w.z - d.z * t};
        float dist = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
        // A mark exactly its radius from an edge still fits.
        if (dist + 1e-4f < radius) return false;
    }
    return true;
}

// Finds the texture's slot or appends it; -1 when the list is full. Marks store the slot in a
// byte, so entries are not moved.
int TextureSlot(int texture) {
    for (int i = 0; i < TextureCount; i++)
        if (Textures[i] == texture) return i;
    if (TextureCount >= MAX_SCORCH_TEXTURES) return -1;
    Textures[TextureCount] = texture;
    return TextureCount++;
}

// The distance along the view's forward axis, in world units.
float Depth(const Vector3 &p, const Vector3 &eye, const Matrix3 &view) {
    return (p.x - eye.x) * view.f.x + (p.y - eye.y) * view.f.y + (p.z - eye.z) * view.f.z;
}

// The clamp keeps the range symmetric at ±127, so a unit vector's component converts back with the
// same divisor for either sign.
int8_t Byte(float v) {
    float c = std::round(v);
    if (c > 127) c = 127;
    if (c < -127) c = -127;
    return static_cast<int8_t>(c);
}

} // namespace

void scorch_Reset() {
    trace_Record("scorch_Reset");
    // The chains stay stale here; the next scorch_Add clears them when it finds Tail negative.
    Head = Tail = -1;
}

void scorch_ClearTextures() {
    TextureCount = 0;
}

void scorch_FindOldestOnFace(int index) {
    if (index < 0 || index >= MAX_SCORCHES) return;
    uint32_t key = Ring[index].face_key;
    bool other = false;
    EachMarkOn(key, [&](int i) { other |= i != index; });
    if (other) return;
    if (RoomFace *f = FaceOf(static_cast<int>(key >> 16), static_cast<int>(key & 0xFFFF)))
        f->flags &= static_cast<uint16_t>(~FACEF_SCORCHED);
}

void scorch_Add(int room, int face, const Vector3 *pos, int texture, float radius) {
    if (room_IsCell(room) || !pos) return;
    RoomFace *f = FaceOf(room, face);
    if (!f) return;
    // Marks are made by weapon hits: a size the mark cannot have makes none.
    if (!std::isfinite(radius) || radius <= 0) return;
    if (f->texture >= 0 && f->texture < MAX_TEXTURES &&
        (GameTextures[f->texture].flags & (TF_LIGHT | TF_PROCEDURAL)))
        return;
    // An empty ring has empty chains, whatever they held before.
    if (Tail < 0) ClearChains();
    uint32_t key = Key(room, face);
    // A mark counts its radius in whole units, at least 1: radius 2.5 is stored as 40 and counts
    // 2, so fifteen of them use up the budget of 30. The new mark's own size is not counted.
    int budget = 0;
    EachMarkOn(key, [&](int i) {
        int n = Ring[i].size / 16;
        budget += n > 1 ? n : 1;
    });
    if (budget >= SCORCH_FACE_BUDGET) return;
    if (!FitsInside(Rooms[room], *f, *pos, radius)) return;
    // A texture slot is taken only once the mark is known to fit, and the ring moves only after
    // the last refusal, so a refused hit evicts nothing.
    int slot = TextureSlot(texture);
    if (slot < 0) return;

    Head = (Head + 1) % MAX_SCORCHES;
    // The ring is full when Head catches up with Tail. The flag check and Unlink both read the old
    // mark's face_key, so they come before the slot is overwritten.
    if (Head == Tail) {
        scorch_FindOldestOnFace(Tail);
        Unlink(Tail);
        Tail = (Tail + 1) % MAX_SCORCHES;
    }
    if (Tail == -1) Tail = 0;
    ScorchMark &m = Ring[Head];
    m.face_key = key;
    m.pos = *pos;
    float size = radius * 16.0f;
    // Sixteenths of a unit in a byte: radius 2.5 becomes 40, and anything from about 15.94 up is
    // held at 255.
    m.size = static_cast<uint8_t>(size >= 255.0f ? 255 : static_cast<int>(size));
    m.texture = static_cast<uint8_t>(slot);
    Matrix3 orient;
    Angle16 bank = static_cast<Angle16>(rnd_Next() * 2);
    mat_FromForwardAndBank(&orient, &f->normal, bank);
    // The orientation faces out of the wall, so its right is the left of someone looking at the
    // wall; the negated vector turns the texture the right way round for them.
    m.right[0] = Byte(orient.r.x * -127), m.right[1] = Byte(orient.r.y * -127),
    m.right[2] = Byte(orient.r.z * -127);
    m.up[0] = Byte(orient.u.x * 127), m.up[1] = Byte(orient.u.y * 127), m.up[2] = Byte(orient.u.z * 127);
    Link(Head);
    f->flags |= FACEF_SCORCHED;
}

void scorch_SetDrawState() {
    renderer_SetBlendMode(BLEND_MULTIPLY);
    renderer_SetConstantAlpha(255);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    // The mark lies in the plane of its face; without the bias the two would compete for the same
    // depth.
    renderer_SetDepthBias(-0.5f);
    renderer_SetDepthWrite(false);
    renderer_SetTextureMode(TEXMODE_AFFINE);
}

void scorch_DrawFace(int room, int face) {
    if (!RenderDetail.scorchMarks || Tail < 0) return;
    // On a state-limited back end the states are neither set here nor put back below; that is left
    // to the caller.
    if (!RendererStateLimited) scorch_SetDrawState();
    Vector3 eye;
    Matrix3 view;
    xform_ViewPosition(&eye);
    xform_CopyViewMatrix(&view);
    EachMarkOn(Key(room, face), [&](int i) {
        const ScorchMark &m = Ring[i];
        float depth = Depth(m.pos, eye, view);
        if (depth > FADE_END) return;
        float radius = m.size / 16.0f;
        // The radius shrinks linearly over the last 30 units: at depth 185 it is halved, at 200 it
        // is zero.
        if (depth > FADE_START) radius *= 1.0f - (depth - FADE_START) / (FADE_END - FADE_START);
        // Undoes the ×127 of the stored vectors and applies the radius in one factor.
        float k = radius / 127.0f;
        Vector3 r{m.right[0] * k, m.right[1] * k, m.right[2] * k};
        Vector3 u{m.up[0] * k, m.up[1] * k, m.up[2] * k};
        const Vector3 &c = m.pos;
        Vector3 corners[4] = {{c.x - r.x + u.x, c.y - r.y + u.y, c.z - r.z + u.z},
                              {c.x + r.x + u.x, c.y + r.y + u.y, c.z + r.z + u.z},
                              {c.x + r.x - u.x, c.y + r.y - u.y, c.z + r.z - u.z},
                              {c.x - r.x - u.x, c.y - r.y - u.y, c.z - r.z - u.z}};
        static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        ViewPoint pts[4];
        ViewPoint *list[4];
        ClipCodePair codes{0, 0xFF};
        for (int k2 = 0; k2 < 4; k2++) {
            ClipCodes cc = xform_TransformPoint(&pts[k2], &corners[k2]);
            pts[k2].codes = cc;
            pts[k2].u = uv[k2][0];
            pts[k2].v = uv[k2][1];
            pts[k2].r = 1.0f;
            pts[k2].flags |= VP_TEXCOORD | VP_INTENSITY;
            codes.or_codes |= cc;
            codes.and_codes &= cc;
            list[k2] = &pts[k2];
        }
        // A bit left in and_codes means all four corners lie outside the same clip plane. The
        // return leaves only the lambda, so the face's next mark is still drawn.
        if (codes.and_codes) return;
        int bitmap = gametexture_CurrentBitmap(Textures[m.texture], 0, false);
        xform_RenderPolygon(4, list, bitmap, TEXKIND_BITMAP, &codes);
    });
    if (!RendererStateLimited) {
        renderer_SetDepthBias(0);
        renderer_SetDepthWrite(true);
    }
}

const ScorchMark *scorch_Mark(int index) {
    // Only the index range is checked: a slot outside the live part of the ring gives whatever it
    // last held.
    return index >= 0 && index < MAX_SCORCHES ? &Ring[index] : nullptr;
}
int scorch_Head() {
    return Head;
}
int scorch_Tail() {
    return Tail;
}
int scorch_TextureCount() {
    return TextureCount;
}
