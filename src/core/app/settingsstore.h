// The settings store: every persistent configuration value of the game, kept by the settings layer
// (platform/settings.h) under the maker's key.
#pragma once

#include <cstdint>

#include "platform/settings.h"

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual bool CreateKey(const char *name) = 0;
    virtual bool OpenKey(const char *name) = 0;
    virtual bool ReadFlag(const char *name, bool *out) = 0;
    // Size 1, 2 or 4 stores that many low bytes of the value; any other size stores nothing and succeeds.
    virtual bool ReadNumber(const char *name, void *dest, int size) = 0;
    // The size is the buffer's on entry and the value's on return. A text comes back terminated.
    virtual bool ReadBytes(const char *name, void *buffer, int *size) = 0;
    virtual bool WriteNumber(const char *name, int32_t number) = 0;
    // The length counts the terminating zero.
    virtual bool WriteText(const char *name, const char *text, int length) = 0;
    // Nonzero on success; the size becomes the name's length with its zero.
    virtual int UserName(char *buffer, uint32_t *size) = 0;
};

// Names and paths are relative to the root key; the current key holds the values read and written.
class RegistrySettingsStore : public SettingsStore {
  public:
    // The machine root with "SOFTWARE\Kestrom" opened (or created) as the current key.
    RegistrySettingsStore();
    // A store whose root is the other store's current key, with no current key of its own: for work in a
    // sub-key without disturbing the other store.
    explicit RegistrySettingsStore(const RegistrySettingsStore &other);
    RegistrySettingsStore &operator=(const RegistrySettingsStore &) = delete;
    ~RegistrySettingsStore() override;
    bool CreateKey(const char *name) override;
    bool OpenKey(const char *name) override;
    bool ReadFlag(const char *name, bool *out) override;
    bool ReadNumber(const char *name, void *dest, int size) override;
    bool ReadBytes(const char *name, void *buffer, int *size) override;
    bool WriteNumber(const char *name, int32_t number) override;
    bool WriteText(const char *name, const char *text, int length) override;
    int UserName(char *buffer, uint32_t *size) override;

    SettingsKey RootKey;
    SettingsKey CurrentKey = SETTINGS_NO_KEY;
    char KeyPath[256];

  private:
    bool OwnsRoot = false;
};

// The game's own key "SOFTWARE\Kestrom\Halvorn3" with its "Version" sub-key, created when missing.
class GameSettingsStore : public RegistrySettingsStore {
  public:
    GameSettingsStore();
    ~GameSettingsStore() override;
};

extern SettingsStore *GameSettings;
