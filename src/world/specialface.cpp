/*
 * Hands out records from a fixed table of special faces and counts their users. FreeIndices is a
 * stack: specialface_Alloc pops an index, and specialface_Release pushes it back once the last
 * user lets go. specialface_Init must run first, since until then the stack holds only zeros.
 */
#include "world/specialface.h"

#include <cstring>

#include "core/mem/mem.h"
#include "core/trace.h"

SpecialFace SpecialFaces[MAX_SPECIAL_FACES];
int special_face_used = 0;

namespace {
uint16_t FreeIndices[MAX_SPECIAL_FACES];
}

void specialface_Init() {
    trace_Record("specialface_Init");
    for (int i = 0; i < MAX_SPECIAL_FACES; i++) {
        std::memset(&SpecialFaces[i], 0, sizeof SpecialFaces[i]);
        FreeIndices[i] = static_cast<uint16_t>(i);
    }
    special_face_used = 0;
}

int specialface_Alloc(int type, int point_count, bool with_normals, int normal_count) {
    if (special_face_used >= MAX_SPECIAL_FACES || point_count < 0 || normal_count < 0) return -1;
    // Slots from special_face_used upward hold the free indices. Right after specialface_Init the
    // first call takes 0, the next 1.
    int index = FreeIndices[special_face_used++];
    SpecialFace &sf = SpecialFaces[index];
    std::memset(&sf, 0, sizeof sf);
    sf.points = point_count > 0 ? static_cast<SpecialPoint *>(mem_malloc(sizeof(SpecialPoint) * point_count))
                                : nullptr;
    if (sf.points) std::memset(sf.points, 0, sizeof(SpecialPoint) * point_count);
    sf.type = static_cast<uint8_t>(type);
    sf.point_count = static_cast<uint8_t>(point_count);
    sf.use_count = 1;
    if (with_normals) {
        sf.normals =
            normal_count > 0 ? static_cast<Vector3 *>(mem_malloc(sizeof(Vector3) * normal_count)) : nullptr;
        if (sf.normals) std::memset(sf.normals, 0, sizeof(Vector3) * normal_count);
        sf.flags |= SFF_HAS_NORMALS;
    }
    return index;
}

void specialface_Release(int index) {
    if (index < 0 || index >= MAX_SPECIAL_FACES) return;
    SpecialFace &sf = SpecialFaces[index];
    // A free record must not be pushed twice, or two later allocations would share it.
    if (sf.use_count == 0) return;
    if (--sf.use_count > 0) return;
    FreeIndices[--special_face_used] = static_cast<uint16_t>(index);
    mem_free(sf.points);
    mem_free(sf.normals);
    sf.points = nullptr;
    sf.normals = nullptr;
}
