#include "world/fvi.h"

// TODO: the casts themselves come with the world.
int FviFrameCastCount = 0;
