#include "objects/fireball.h"

#include "core/trace.h"

void InitFireballs() {
    trace_Record("InitFireballs");
}
