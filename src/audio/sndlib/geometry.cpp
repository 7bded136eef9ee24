/*
 * Turns room faces into A3D triangles and quadrilaterals, binding a material for each polygon. The
 * front-end functions take the geometry object held for the frame, or else the one from
 * ll_sound_ptr, and send a room's faces between StartList and EndList before playing the list.
 * LastRoom holds what each list last got, so an unchanged room isn't sent again.
 */
#include "audio/sndlib/lowlevel.h"

#include "gamedata/gametexture.h"
#include "world/room.h"

namespace {
const float MaterialPresets[3][4] = {
    {0.2f, 0.5f, 0.9f, 0.8f}, {1.0f, 0.3f, 0.8f, 0.7f}, {0.1f, 0.1f, 0.95f, 0.85f}};

// The room last sent on each display list, -1 none.
int LastRoom[2] = {-1, -1};
SoundGeometry *FrameGeometry = nullptr;
} // namespace

SoundGeometry::~SoundGeometry() {
    Shutdown();
}

// Asks the owner on each call, so a switch to another mixer stops the output without a Shutdown.
bool SoundGeometry::Active() const {
    return ready_ && owner_ && owner_->MixerKind() == MIXER_A3D;
}

bool SoundGeometry::Init(LowLevelSound *owner) {
    if (!owner || owner->MixerKind() != MIXER_A3D || !a3d_InitGeometry()) return false;
    owner_ = owner;
    ownerKind_ = MIXER_A3D;
    // Must come before the loop: SetMaterial returns early until Active() holds. Slots 3 to 7 stay
    // null.
    ready_ = true;
    for (int i = 0; i < 3; i++)
        SetMaterial(i, MaterialPresets[i]);
    return true;
}

// DropMaterial doesn't test Active(), so the materials are released even if the owner has changed
// mixer. A second call, such as the destructor's, returns at once.
void SoundGeometry::Shutdown() {
    if (!ready_) return;
    for (int i = 0; i < 8; i++)
        DropMaterial(i);
    a3d_ReleaseGeometry();
    ready_ = false;
    ownerKind_ = MIXER_NONE;
    if (FrameGeometry == this) FrameGeometry = nullptr;
}

void SoundGeometry::StartList(int) {
    if (!Active()) return;
    a3d_Flush();
    a3d_NewList();
}

void SoundGeometry::EndList(int) {
    if (Active()) a3d_ListEnd();
}

void SoundGeometry::PlayList(int) {
    if (Active()) a3d_PlayList();
}

void SoundGeometry::Clear() {
    if (Active()) a3d_ClearFrame();
}

void SoundGeometry::AddTriangle(uint32_t tag, const Vector3 *const *v) {
    if (Active()) a3d_Triangle(tag, v[0], v[1], v[2]);
}

void SoundGeometry::AddQuad(uint32_t tag, const Vector3 *const *v) {
    if (Active()) a3d_Quad(tag, v[0], v[1], v[2], v[3]);
}

void SoundGeometry::AddPolygon(int count, const Vector3 *const *v, uint32_t tag, int material) {
    if (!Active() || count < 3) return;
    // Bound first, since the primitives take no material argument; -1 or an empty slot binds null.
    a3d_BindMaterial(material >= 0 && material < 8 ? materials_[material] : nullptr);
    if (count <= 4) {
        if (count == 3)
            AddTriangle(tag, v);
        else
            AddQuad(tag, v);
        return;
    }
    // Quadrilaterals along the edge, each starting at the last corner of the one before; what is left
    // (vertex 0, the quadrilaterals' corners and the vertices after the last one) fans out from vertex 0.
    int start = 0;
    // With count 8 this sends 0-1-2-3 and 3-4-5-6 and ends with start at 6; the loops below add
    // 0-3-6 and 0-6-7.
    for (; count - start >= 4; start += 3)
        AddQuad(tag, v + start);
    const Vector3 *tri[3] = {v[0], nullptr, nullptr};
    int previous = 3;
    for (int corner = 6; corner <= start; corner += 3) {
        tri[1] = v[previous];
        tri[2] = v[corner];
        AddTriangle(tag, tri);
        previous = corner;
    }
    for (int next = start + 1; next < count; next++) {
        tri[1] = v[previous];
        tri[2] = v[next];
        AddTriangle(tag, tri);
        previous = next;
    }
}

void SoundGeometry::SetMaterial(int slot, const float values[4]) {
    if (!Active() || slot < 0 || slot >= 8) return;
    DropMaterial(slot);
    materials_[slot] = a3d_NewMaterial(values);
}

void SoundGeometry::DropMaterial(int slot) {
    if (slot < 0 || slot >= 8 || !materials_[slot]) return;
    a3d_ReleaseMaterial(materials_[slot]);
    materials_[slot] = nullptr;
}

// The front end's side ---------------------------------------------------------------------------------

bool sound_GeometryFrame() {
    FrameGeometry = ll_sound_ptr ? ll_sound_ptr->GeometryInterface() : nullptr;
    return FrameGeometry != nullptr;
}

void sound_GeometryFrameEnd() {
    FrameGeometry = nullptr;
}

void sound_SendListenerGeometry(const SoundPosition *listener) {
    if (!listener) return;
    sound_SendRoomGeometry(listener->room, 0);
    // Makes the next room on list 1 go out even if it is the same as before.
    LastRoom[1] = -1;
}

// The list number only picks the cache entry, as the list methods ignore it. Room -1 is skipped,
// while other negative numbers clear the frame.
void sound_SendRoomGeometry(int room, int list) {
    if (list < 0 || list > 1 || room == -1 || room == LastRoom[list]) return;
    SoundGeometry *g = FrameGeometry  ? FrameGeometry
                       : ll_sound_ptr ? ll_sound_ptr->GeometryInterface()
                                      : nullptr;
    if (!g) return;
    if (room < 0) {
        g->Clear();
    } else {
        if (room >= MAX_ROOMS || !Rooms[room].used) return;
        const Room &r = Rooms[room];
        g->StartList(list);
        for (int i = 0; i < r.face_count; i++) {
            const RoomFace &f = r.faces[i];
            if (f.portal >= 0 || f.vertex_count < 3) continue;
            const Vector3 *v[256];
            int n = 0;
            for (int k = 0; k < f.vertex_count; k++) {
                int index = f.vertex_indices[k];
                if (index < 0 || index >= r.vertex_count) break;
                v[n++] = &r.verts[index];
            }
            // One bad vertex index drops the whole face.
            if (n != f.vertex_count) continue;
            int material = -1;
            // Faces 0, 3, 6 and so on get a material, 0x02 winning over 0x04; the rest keep -1 and
            // bind none.
            if (i % 3 == 0) {
                uint32_t flags =
                    f.texture >= 0 && f.texture < MAX_TEXTURES ? GameTextures[f.texture].flags : 0;
                material = flags & 0x02 ? 1 : flags & 0x04 ? 2 : 0;
            }
            // Room 2, face 5 gives 2097152 + 320 = 2097472. Face numbers below 16384 stay clear of
            // the next room's tags.
            g->AddPolygon(n, v, static_cast<uint32_t>(room) * (1u << 20) + static_cast<uint32_t>(i) * 64u,
                          material);
        }
        g->EndList(list);
        g->PlayList(list);
    }
    // Reached only after a send or a clear, so a room skipped as unused is tried again on the next
    // call.
    LastRoom[list] = room;
}

void sound_ResetGeometryCache() {
    LastRoom[0] = -1;
}
