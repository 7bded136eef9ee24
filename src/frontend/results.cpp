#include "frontend/results.h"

#include "core/trace.h"

void results_Show(int) {
    trace_Record("results_Show");
}
