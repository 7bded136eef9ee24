// The frame tick reaches every drawn robot once a frame, and a saved game writes and reads the AI record of
// every robot: both must stay small beside a frame of 16 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "objects/object.h"
#include "robots/ai.h"

namespace {

struct Robots {
    std::vector<AiRecord> records;
    explicit Robots(int count) : records(static_cast<size_t>(count)) {
        ai_ClearFrameCounts();
        for (int i = 0; i < count; i++) {
            Object &o = Objects[i];
            o = Object{};
            o.type = OBJ_ROBOT;
            o.control_type = CT_AI;
            o.handle = i + 2048;
            o.ai = &records[static_cast<size_t>(i)];
            o.ai->event_mask = AI_FORCED_EVENT_MASK;
            ai_AddActiveRobot(i);
        }
        ObjectHighest = count - 1;
    }
    ~Robots() {
        for (size_t i = 0; i < records.size(); i++)
            Objects[i] = Object{};
        ObjectHighest = -1;
        ai_ClearFrameCounts();
    }
};

// Target: under 50 microseconds for 200 robots.
void BM_NotifyAllFrame200(benchmark::State &state) {
    Robots robots(200);
    for (auto _ : state)
        ai_NotifyAllFrame();
}
BENCHMARK(BM_NotifyAllFrame200)->Unit(benchmark::kMicrosecond);

// Target: under 10 ms for the 1,500 records of a full object table.
void BM_WriteAndRead1500Records(benchmark::State &state) {
    std::vector<AiRecord> records(1500);
    std::vector<uint8_t> stored(AI_RECORD_BYTES * records.size());
    for (auto _ : state) {
        for (size_t i = 0; i < records.size(); i++)
            ai_WriteRecord(records[i], &stored[i * AI_RECORD_BYTES]);
        for (size_t i = 0; i < records.size(); i++)
            benchmark::DoNotOptimize(ai_ReadRecord(&records[i], &stored[i * AI_RECORD_BYTES]));
    }
}
BENCHMARK(BM_WriteAndRead1500Records)->Unit(benchmark::kMillisecond);

} // namespace
