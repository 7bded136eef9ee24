// The geometric primitives of the cast: a sphere (or a point, radius 0) moving from P0 to P1 against a
// convex polygon, an edge segment and a fixed point, each reporting the first contact along the move.
// Pure functions: they read their arguments and write only their outputs.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

// The moving sphere against a polygon met from its front. On a hit: centre is the sphere's centre at the
// contact, planePoint the touched point, distance |centre - p0|, normal the contact normal (the face's,
// or from the touched edge point towards the centre).
bool fvi_FaceSphereHit(Vector3 *centre, Vector3 *planePoint, float *distance, Vector3 *normal,
                       const Vector3 *p0, const Vector3 *p1, const Vector3 *faceNormal,
                       const Vector3 *const *verts, int count, float radius);
// The second half of the face test: inside the polygon, else its edges.
bool fvi_FaceContactOrEdges(Vector3 *planePoint, Vector3 *centre, float *distance, Vector3 *normal,
                            const Vector3 *p0, const Vector3 *p1, const Vector3 *faceNormal, int count,
                            float radius, const Vector3 *const *verts);
// Bit i (mod 32) set: the point lies outside edge i, from vertex i to vertex i + 1. 0 = inside.
uint32_t fvi_PointInFaceEdgeMask(const Vector3 *point, const Vector3 *faceNormal, int count,
                                 const Vector3 *const *verts);
bool fvi_SphereEdgeHit(Vector3 *edgePoint, Vector3 *centre, float *distance, Vector3 *normal,
                       const Vector3 *p0, const Vector3 *p1, float radius, const Vector3 *e0,
                       const Vector3 *e1);
// Whether point lies within radius of the segment q + t × dir, t in [0, length]; offset is the unit
// vector from the segment to the point, towards whether direction points at the segment.
bool fvi_PointNearSegment(Vector3 *offset, const Vector3 *q, const Vector3 *dir, float length, float radius,
                          const Vector3 *point, const Vector3 *direction, bool *towards);
// A sphere moving from a to b against a fixed point: the first centre within radius of it.
bool fvi_SphereEdgeContact(Vector3 *centre, float *distance, const Vector3 *a, const Vector3 *b,
                           const Vector3 *point, float radius, bool pushOut, bool acceptStart);
