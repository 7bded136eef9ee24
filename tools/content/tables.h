// The table file of the sample data set and the sample files its sound pages name.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

// "Table.gam": a page of every kind: sounds, textures of walls, floors, ceilings and lights, a door, a
// megacell, a weapon, a robot, powerups, a clutter object, a ship and game files naming the samples.
std::vector<uint8_t> content_MainTable();
// The table's page of the mine's sliding door, whose model is "door01.kof".
std::vector<uint8_t> content_DoorPage();
// The table's pages of the first level's robot and powerups: the sentry, the Vauss cannon, the pack of
// concussion missiles and the shield orb.
std::vector<uint8_t> content_Level1ObjectPages();

} // namespace h3content
