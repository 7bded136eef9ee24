// The lightmaps of an object: for each sub-object of its model, one record per face.
#pragma once

#include <cstdint>

// TODO: the rest of lightmapped objects comes with objects and physics; the model drawing reads these.
struct ObjectLightmapFace {
    uint16_t lmi_handle; // the face's lightmap-info record
    float *u2;           // lightmap coordinates, one per face vertex
    float *v2;
    // The face's corners: how many of the model face's vertices the dynamic light tests.
    uint8_t vertex_count;
};
