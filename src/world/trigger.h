// Face triggers.
#pragma once

// TODO: the trigger table comes with the world.
void trigger_Init();
