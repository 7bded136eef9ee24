// The tactile vest module.
#pragma once

// One hand-over of the frame's record; true for the first of the frame.
void ivibe_Frame(bool firstOfFrame);
