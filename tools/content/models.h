// The sample data set's polygon models, built in code.
#pragma once

#include <cstdint>
#include <vector>

#include "writers/kofwriter.h"

namespace h3content {

// A small fighter: hull with a translucent cockpit, two wings with a gun each, a thruster glow.
h3writers::KofModel content_ShipModelDesc();
// A timed robot: a body, a battery housing with a turret, its barrel and a spinning radar bar, a nodding
// sensor arm.
h3writers::KofModel content_RobotModelDesc();
// A powerup: a faceted crystal with a facing halo.
h3writers::KofModel content_PowerupModelDesc();
h3writers::KofModel content_LaserPowerupModelDesc();
h3writers::KofModel content_CrateModelDesc();
h3writers::KofModel content_MastModelDesc();
// The laser's bolt with a glow at its tip.
h3writers::KofModel content_LaserBoltModelDesc();
// "door01.kof": two panels that slide apart.
h3writers::KofModel content_DoorModelDesc();
// "marker.kof": a small beacon with a glow.
h3writers::KofModel content_MarkerModelDesc();
// "automapship.kof": an arrow pointing forward (+z), the ship as the automap shows it.
h3writers::KofModel content_AutomapShipModelDesc();

std::vector<uint8_t> content_ShipModel();
std::vector<uint8_t> content_RobotModel();
std::vector<uint8_t> content_PowerupModel();
std::vector<uint8_t> content_DoorModel();
std::vector<uint8_t> content_LaserPowerupModel();
// "thrustball.kgf": the soft white ball that model glows and thruster trails are drawn with.
std::vector<uint8_t> content_ThrustBall();
std::vector<uint8_t> content_CrateModel();
std::vector<uint8_t> content_MastModel();
std::vector<uint8_t> content_LaserBoltModel();
std::vector<uint8_t> content_MarkerModel();
std::vector<uint8_t> content_AutomapShipModel();

} // namespace h3content
