// The sound front end.
#pragma once

// TODO: the sound system (samples, streams, 3D sources) comes with audio.
class SoundManager {
  public:
    // Stops everything and closes the sound library; with the flag, frees every loaded sample file.
    void ShutDown(bool freeSamples);
    void PauseAll(int how);
    void ResumeAll();
    void SilenceAll();
};

extern SoundManager GameSound;
