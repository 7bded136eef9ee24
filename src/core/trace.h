// A seam through which tests observe which stages of start-up, the mode loop, the sequencer and the
// frame ran, and in what order. Unused, it costs one well-predicted branch per stage.
#pragma once

using TraceSink = void (*)(const char *stage);

extern TraceSink trace_Sink;

inline void trace_Record(const char *stage) {
    if (trace_Sink) [[unlikely]]
        trace_Sink(stage);
}
