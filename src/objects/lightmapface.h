// The lightmaps of an object: for each sub-object of its model, one record per face.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct ObjectLightmapFace {
    uint16_t lmi_handle; // the face's lightmap-info record; LIGHTMAP_INFO_NONE none
    float *u2;           // lightmap coordinates, one per face vertex, in the object's shared u/v block
    float *v2;
    // The face's corners: how many of the model face's vertices the dynamic light tests.
    uint8_t vertex_count;
    // The lightmap's right and up axes, as the level file gives them.
    Vector3 right, up;
};
