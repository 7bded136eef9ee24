// Doorways: the doors placed in a level.
#pragma once

// Moves every active door one frame.
void doorway_AdvanceAll();
