#include "core/ivibe.h"

#include "core/trace.h"

// TODO: loading the module and its 80-byte record come with the vest module.
void ivibe_Frame(bool first) { trace_Record(first ? "ivibe_Frame(1)" : "ivibe_Frame(0)"); }
void ivibe_Load(void *) { trace_Record("ivibe_Load"); }
void ivibe_NoteLevelEnd() { trace_Record("ivibe_NoteLevelEnd"); }
