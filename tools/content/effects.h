// The images of explosions, smoke, sparks, flares and rings, drawn in code under the names the fireball table
// loads them by: animated kaf clips and single kgf images.
#pragma once

#include <vector>

#include "content/content.h"

namespace h3content {

// The list with every image the fireball table names added ("thrustball.kgf" comes with the models).
std::vector<Item> content_WithEffectImages(std::vector<Item> items);

} // namespace h3content
