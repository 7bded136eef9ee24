#include "mission/objscript.h"

#include "core/trace.h"

void objscript_UnbindAll() {
    trace_Record("objscript_UnbindAll");
}
