// The settings store: every persistent configuration value of the game.
#pragma once

#include <cstdint>

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual bool CreateKey(const char *name) = 0;
    virtual bool OpenKey(const char *name) = 0;
    virtual bool ReadFlag(const char *name, bool *out) = 0;
    virtual bool ReadNumber(const char *name, void *dest, int size) = 0;
    virtual bool ReadBytes(const char *name, void *buffer, int *size) = 0;
    virtual bool WriteNumber(const char *name, int32_t number) = 0;
    virtual bool WriteText(const char *name, const char *text, int length) = 0;
    virtual int UserName(char *buffer, unsigned long *size) = 0;
};

// TODO: the store over the settings layer (keys, sub-keys, the settings file) comes with the settings
// store; until then values live in memory for the run.
class RegistrySettingsStore : public SettingsStore {
  public:
    RegistrySettingsStore();
    ~RegistrySettingsStore() override;
    bool CreateKey(const char *name) override;
    bool OpenKey(const char *name) override;
    bool ReadFlag(const char *name, bool *out) override;
    bool ReadNumber(const char *name, void *dest, int size) override;
    bool ReadBytes(const char *name, void *buffer, int *size) override;
    bool WriteNumber(const char *name, int32_t number) override;
    bool WriteText(const char *name, const char *text, int length) override;
    int UserName(char *buffer, unsigned long *size) override;

  protected:
    char KeyPath[256];
};

class GameSettingsStore : public RegistrySettingsStore {
  public:
    GameSettingsStore();
    ~GameSettingsStore() override;
};

extern SettingsStore *GameSettings;
