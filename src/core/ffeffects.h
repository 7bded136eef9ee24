// The game's force-feedback effects: which effects play for the game's events.
#pragma once

// TODO: the effects come with force feedback; start-up only asks for them to be prepared.
void ffb_Init();
