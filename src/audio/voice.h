// The voice queue.
#pragma once

// Voices play at all; the powerup voices play (kept for the options only).
extern bool VoiceAll;
extern bool VoicePowerup;

// When the current voice has ended, plays the next queued one.
void voice_Frame();
// No current voice and an empty queue.
void voice_Setup();
