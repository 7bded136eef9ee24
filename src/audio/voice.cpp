#include "audio/voice.h"

#include "core/trace.h"

bool VoiceAll = true;
bool VoicePowerup = true;

// TODO: the voice player comes with audio.
void voice_Frame() {
    trace_Record("voice_Frame");
}
void voice_Setup() {
    trace_Record("voice_Setup");
}
