#include "objects/weather.h"

#include "core/trace.h"

// TODO: rain, snow and lightning come with objects and physics.
void weather_RunFrame() {
    trace_Record("weather_RunFrame");
}
