#include "frontend/config.h"

#include "core/trace.h"

void config_RunOptions() { trace_Record("config_RunOptions"); }
