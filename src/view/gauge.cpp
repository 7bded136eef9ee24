#include "view/gauge.h"

#include "core/trace.h"

void gauge_ConfigDialog() {
    trace_Record("gauge_ConfigDialog");
}
