#include "mission/objscript.h"

#include "core/trace.h"

void objscript_Unbind(Object *, bool) {
    trace_Record("objscript_Unbind");
}

void objscript_UnbindAll() {
    trace_Record("objscript_UnbindAll");
}
