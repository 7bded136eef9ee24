#include "frontend/credits.h"

#include "core/trace.h"

void credits_Run() {
    // TODO: the credits screen comes with the front end.
    trace_Record("credits_Run");
}
