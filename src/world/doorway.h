// Doorways: the doors placed in a level.
#pragma once

// Moves every active door one frame.
void doorway_AdvanceAll();
// Puts every door at its target position, stops door sounds, empties the moving list.
void doorway_ResetAll();
