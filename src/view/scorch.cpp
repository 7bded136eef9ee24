#include "view/scorch.h"

#include "core/trace.h"

void scorch_Reset() {
    trace_Record("scorch_Reset");
}
// TODO: the marks themselves come with scorch marks.
void scorch_DrawFace(int, int) {}

int ScorchAddCount = 0;
void scorch_Add(int, int, const Vector3 *, int, float) {
    ScorchAddCount++;
}
