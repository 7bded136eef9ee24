// Animated texture clips.
#pragma once

// TODO: the clips come with game data.
void vclip_Init();
