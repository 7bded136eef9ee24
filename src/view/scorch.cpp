#include "view/scorch.h"

#include "core/trace.h"

void scorch_Reset() {
    trace_Record("scorch_Reset");
}
