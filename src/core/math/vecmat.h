// Vectors, orientation matrices and the conversions between matrices and angles.
//
// Everything is passed by pointer and a destination may be the same object as an input. Several of
// these functions are handed to game-type modules, so their argument orders are fixed.
#pragma once

#include "core/math/fixangle.h"

struct Vector3 {
    float x, y, z;
};

// Rows right, up, forward. For an orientation they are unit length and perpendicular, r = u × f.
struct Matrix3 {
    Vector3 r, u, f;
};

// Vectors -------------------------------------------------------------------------------------------
void vec_Add(Vector3 *d, const Vector3 *a, const Vector3 *b);
void vec_Sub(Vector3 *d, const Vector3 *a, const Vector3 *b);
void vec_Scale(Vector3 *d, const Vector3 *a, float s);
// d = a + b · s
void vec_ScaleAdd(Vector3 *d, const Vector3 *a, const Vector3 *b, float s);
void vec_DivideFloat(Vector3 *d, const Vector3 *a, float s);
Vector3 *vec_DivideInt(Vector3 *a, int n);
float vec_Dot(const Vector3 *a, const Vector3 *b);
void vec_Cross(Vector3 *d, const Vector3 *a, const Vector3 *b);
float vec_Magnitude(const Vector3 *a);
// A few percent off, no square root: for AI, physics and drawing, never for stored lengths.
float vec_FastMagnitude(const Vector3 *a);
float vec_Distance(const Vector3 *a, const Vector3 *b);
float vec_FastDistance(const Vector3 *a, const Vector3 *b);
// Returns the old magnitude. A zero vector becomes (1, 0, 0) and returns 0.
float vec_Normalize(Vector3 *a);
// Returns the old fast magnitude. A zero vector stays zero and returns 0.
float vec_FastNormalize(Vector3 *a);
// d = a − b normalised; returns the magnitude of a − b.
float vec_UnitDelta(Vector3 *d, const Vector3 *a, const Vector3 *b);
float vec_FastUnitDelta(Vector3 *d, const Vector3 *a, const Vector3 *b);
// d = (p1 − p0) × (p2 − p1), not normalised.
void vec_PlaneNormal(Vector3 *d, const Vector3 *p0, const Vector3 *p1, const Vector3 *p2);
// The same, normalised; returns its magnitude before normalising.
float vec_UnitPlaneNormal(Vector3 *d, const Vector3 *p0, const Vector3 *p1, const Vector3 *p2);
float vec_PlaneDistance(const Vector3 *point, const Vector3 *normal, const Vector3 *planePoint);
// (c − a) / (d − b), or 0 when d − b is 0.
float vec_Ratio(float a, float b, float c, float d);
// The angle between unit vectors a and b; negative when a normal is given and a × b points away from it.
Angle16 vec_DeltaAngle(const Vector3 *a, const Vector3 *b, const Vector3 *normal);
Angle16 vec_DeltaAngleNorm(const Vector3 *a, const Vector3 *b, const Vector3 *normal);
// Each component −16383..16384 from the game's generator; not normalised.
void vec_Random(Vector3 *d);
// Area-weighted centroid of a convex planar polygon; returns its area.
float vec_PolygonCentroid(Vector3 *d, const Vector3 *points, int count);
float vec_FastPolygonCentroid(Vector3 *d, const Vector3 *points, int count);
// A sphere around all the points, grown one point at a time; returns the radius.
float vec_BoundingSphere(Vector3 *centre, const Vector3 *points, int count);

// Matrices ------------------------------------------------------------------------------------------
void mat_Zero(Matrix3 *m);
void mat_SetIdentity(Matrix3 *m);
void mat_SetNegIdentity(Matrix3 *m);
Matrix3 *mat_Transpose(Matrix3 *m);
// World direction into the matrix's frame: d = (v · r, v · u, v · f).
void vec_Rotate(Vector3 *d, const Vector3 *v, const Matrix3 *m);
// Frame direction back to world: d = v.x·r + v.y·u + v.z·f.
void vec_RotateTransposed(Vector3 *d, const Vector3 *v, const Matrix3 *m);
// d = B × A: element (i, j) is row i of B · column j of A.
void mat_Multiply(Matrix3 *d, const Matrix3 *a, const Matrix3 *b);
// d = Aᵀ × B
void mat_MultiplyTransposed(Matrix3 *d, const Matrix3 *a, const Matrix3 *b);
// B × A
Matrix3 mat_Product(Matrix3 a, Matrix3 b);
// m = n × m, then d = m.
void mat_ConcatInto(Matrix3 *d, Matrix3 *m, Matrix3 n);
float mat_Determinant(const Matrix3 *m);
void mat_FromAngles(Matrix3 *m, Angle16 p, Angle16 h, Angle16 b);
// Note the order: pitch, bank, heading.
void mat_FromSinCos(Matrix3 *m, float sp, float cp, float sb, float cb, float sh, float ch);
// forward must be unit length.
void mat_FromForwardAndBank(Matrix3 *m, const Vector3 *forward, Angle16 bank);
// From whichever vectors are given (each may be null); forward wins, then up, then right.
void mat_FromVectors(Matrix3 *m, const Vector3 *forward, const Vector3 *up, const Vector3 *right);
// The forward-given case of mat_FromVectors.
void mat_FromForwardUpRight(Matrix3 *m, const Vector3 *forward, const Vector3 *up, const Vector3 *right);
// Makes m orthonormal again, keeping the forward direction and the up side.
void mat_Orthogonalize(Matrix3 *m);
AngleSet *mat_ToAngles(AngleSet *out, const Matrix3 *m);
