#include "audio/sndlib/soundmanager.h"

#include "core/trace.h"

SoundManager GameSound;

void SoundManager::ShutDown(bool) { trace_Record("SoundManager::ShutDown"); }
void SoundManager::PauseAll(int) { trace_Record("SoundManager::PauseAll"); }
void SoundManager::ResumeAll() { trace_Record("SoundManager::ResumeAll"); }
void SoundManager::SilenceAll() { trace_Record("SoundManager::SilenceAll"); }
