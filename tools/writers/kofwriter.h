// Writer of kof model files: every chunk the engine reads, for versions 1900 (untimed), 2200 (timed keys)
// and 2300 (timed, with vertex alphas). Used by the tests and the sample content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vecmat.h"

namespace h3writers {

struct KofFace {
    Vector3 normal{0, 0, 1};
    std::vector<int> verts;
    std::vector<float> u, v;
    int texture = -1; // slot of the model's texture list; -1 untextured, drawn in `color`
    uint32_t color = 0xFFFFFF;
};

struct KofRotationKey {
    int tick = 0; // timed versions only
    Vector3 axis{0, 0, 1};
    int angle = 0;
};

struct KofPositionKey {
    int tick = 0; // timed versions only
    Vector3 pos{0, 0, 0};
};

struct KofSubobject {
    int parent = -1;
    std::string name;
    std::string props;
    Vector3 offset{0, 0, 0};
    float radius = 0;
    // The values the engine keeps without reading.
    Vector3 stored[3] = {};
    int32_t storedInts[4] = {};
    std::vector<Vector3> verts;
    std::vector<Vector3> normals; // filled from the vertices when empty
    std::vector<float> alphas;    // version 2300; 1.0 when empty
    std::vector<KofFace> faces;
    // Keys; the timed versions write each track with its first and last tick.
    std::vector<KofRotationKey> rotKeys;
    std::vector<KofPositionKey> posKeys;
    int rotFirst = 0, rotLast = 0;
    int posFirst = 0, posLast = 0;
};

struct KofPoint {
    int subobject = 0;
    Vector3 pos{0, 0, 0};
    Vector3 normal{0, 0, 1};
};

struct KofBattery {
    std::vector<int> guns;
    std::vector<int> turrets;
};

struct KofModel {
    int version = 1900;
    // Written as the version field; 0 writes `version`.
    int versionField = 0;
    float radius = 0; // 0: the distance of the farthest vertex from the origin
    std::vector<std::string> textures;
    std::vector<KofSubobject> subobjects;
    std::vector<KofPoint> guns;
    std::vector<KofPoint> grounds;
    std::vector<KofPoint> attaches;
    std::vector<Vector3> attachUps; // an "NATH" chunk when not empty
    std::vector<KofBattery> batteries;
    // Untimed versions: the key count of every sub-object; -1 takes the largest.
    bool rotationChunk = true;
    bool positionChunk = true;
    // Chunks the engine does not know, written after the header.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraChunks;
};

std::vector<uint8_t> WriteKof(const KofModel &model);

// A chunk of any id and body, for damaged or hand-made files.
std::vector<uint8_t> KofChunk(const char *id, const std::vector<uint8_t> &body);

// Small shapes the tests and the sample models are made of: an axis-aligned box and a flat quad facing
// +z, each face mapped 0..1 with one texture slot (-1 untextured).
void KofAddBox(KofSubobject &s, Vector3 lo, Vector3 hi, int texture);
void KofAddQuad(KofSubobject &s, Vector3 centre, float halfWidth, float halfHeight, int texture);
// A closed prism along +z from a convex outline in the x-y plane.
void KofAddPrism(KofSubobject &s, const std::vector<Vector3> &outline, float z0, float z1, int texture);
// A flat plate centre +- right +- up facing outward, mapped 0..1 with u along right and v down from up.
void KofAddPlate(KofSubobject &s, Vector3 centre, Vector3 right, Vector3 up, Vector3 outward, int texture);

} // namespace h3writers
