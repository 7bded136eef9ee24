// The cockpit and its gauges.
#pragma once

// The next cockpit draw redraws every gauge.
void cockpit_RequestGaugeRedraw();
