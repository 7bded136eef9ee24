#include "gamedata/model/polymodel.h"

#include "core/trace.h"

void polymodel_ClearAll() {
    trace_Record("polymodel_ClearAll");
}
void polymodel_PageIn(int) {
    trace_Record("polymodel_PageIn");
}
void polymodel_FreeData(int) {
    trace_Record("polymodel_FreeData");
}
