/*
 * Holds the one sink pointer; while null, trace_Record calls nothing.
 */
#include "core/trace.h"

TraceSink trace_Sink = nullptr;
