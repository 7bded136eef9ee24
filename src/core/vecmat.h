// Vectors and orientation matrices.
#pragma once

// TODO: the vector and matrix operations come with the math module; the frame needs only the records.
struct Vector3 {
    float x, y, z;
};

// Rows right, up, forward.
struct Matrix3 {
    Vector3 rvec, uvec, fvec;
};
