// Model sizes: the radius of a sphere around every vertex of a model, at its first frame or over all its
// frames, the centre of the box around them, and the sizes an object of a given type takes.
#pragma once

#include "core/math/vecmat.h"

// Pages the model in, measures it and writes the radius and centre where given; returns the radius.
float polymodel_MeasureExtent(int model, float *radiusOut, Vector3 *centreOut, bool allFrames);
// Measures the model for an object of that type, stores the sizes in the model and marks it sized.
float polymodel_ComputeSizeForType(int objectType, int model, float *radiusOut);
