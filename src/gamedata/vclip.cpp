#include "gamedata/vclip.h"

#include "core/trace.h"

void vclip_Init() {
    trace_Record("vclip_Init");
}
