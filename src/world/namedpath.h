// Named paths of a level.
#pragma once

// TODO: named paths come with the world.
void namedpath_ResetAll();
