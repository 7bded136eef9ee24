// The tactile vest module.
#pragma once

// One hand-over of the frame's record; true for the first of the frame.
void ivibe_Frame(bool firstOfFrame);
// Loads the vest module.
void ivibe_Load(void *app);
// Tells the vest module that the level ends.
void ivibe_NoteLevelEnd();
