// The cockpit gauges.
#pragma once

// TODO: the gauges come with the game view.
void gauge_ConfigDialog();
