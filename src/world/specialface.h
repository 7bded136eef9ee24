// Special faces: per face, the highlight points (and optionally normals) of its specular highlights.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

constexpr int MAX_SPECIAL_FACES = 13000;
constexpr uint8_t SFF_HAS_NORMALS = 0x2;

struct SpecialPoint {
    Vector3 pos;
    int16_t color; // 1-5-5-5
};

struct SpecialFace {
    uint8_t type;
    uint8_t point_count;
    // 0 = free. Wider than a byte: many faces may share one record.
    uint32_t use_count;
    uint8_t flags;
    SpecialPoint *points;
    Vector3 *normals;
};

extern SpecialFace SpecialFaces[MAX_SPECIAL_FACES];
// Records in use, and the depth of the free-index stack.
extern int special_face_used;

void specialface_Init();
// -1 when all records are in use.
int specialface_Alloc(int type, int point_count, bool with_normals, int normal_count);
void specialface_Release(int index);
