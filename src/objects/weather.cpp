#include "objects/weather.h"

#include "core/trace.h"

// TODO: rain, snow and lightning come with objects and physics; until then no flash is ever set.
uint32_t weather_flags = 0;
uint8_t lightning_state = 0;

void weather_RunFrame() {
    trace_Record("weather_RunFrame");
}
