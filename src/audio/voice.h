// The voice queue.
#pragma once

// When the current voice has ended, plays the next queued one.
void voice_Frame();
// No current voice and an empty queue.
void voice_Setup();
