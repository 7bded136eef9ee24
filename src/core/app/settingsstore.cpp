#include "core/app/settingsstore.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/args.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"

SettingsStore *GameSettings = nullptr;

RegistrySettingsStore::RegistrySettingsStore() : RootKey(SETTINGS_MACHINE_ROOT) {
    // Whatever could not be written yet is tried once more at exit.
    settings_SetExitRegistry(exit_Register);
    std::strcpy(KeyPath, "SOFTWARE\\Kestrom");
    if (!OpenKey(KeyPath)) CreateKey(KeyPath);
}

RegistrySettingsStore::RegistrySettingsStore(const RegistrySettingsStore &other) {
    std::memcpy(KeyPath, other.KeyPath, sizeof KeyPath);
    // A handle of our own on the same key, so that the other store may close or replace its current key.
    RootKey = settings_OpenKey(other.CurrentKey, "");
    OwnsRoot = RootKey != SETTINGS_NO_KEY;
}

RegistrySettingsStore::~RegistrySettingsStore() {
    if (CurrentKey != SETTINGS_NO_KEY) settings_CloseKey(CurrentKey);
    if (OwnsRoot) settings_CloseKey(RootKey);
}

bool RegistrySettingsStore::CreateKey(const char *name) {
    SettingsKey key = settings_CreateKey(RootKey, name);
    if (key == SETTINGS_NO_KEY) return false;
    // The key it replaces is closed, or its handle would be lost.
    if (CurrentKey != SETTINGS_NO_KEY) settings_CloseKey(CurrentKey);
    CurrentKey = key;
    return true;
}

bool RegistrySettingsStore::OpenKey(const char *name) {
    if (CurrentKey != SETTINGS_NO_KEY) settings_CloseKey(CurrentKey);
    CurrentKey = settings_OpenKey(RootKey, name);
    return CurrentKey != SETTINGS_NO_KEY;
}

bool RegistrySettingsStore::ReadFlag(const char *name, bool *out) {
    int32_t v = 0;
    if (!ReadNumber(name, &v, 4)) return false;
    *out = v != 0;
    return true;
}

bool RegistrySettingsStore::ReadNumber(const char *name, void *dest, int size) {
    uint8_t buf[4] = {};
    uint32_t n = sizeof buf;
    if (!settings_QueryValue(CurrentKey, name, nullptr, buf, &n)) return false;
    if (size == 1 || size == 2 || size == 4) std::memcpy(dest, buf, size_t(size));
    return true;
}

bool RegistrySettingsStore::ReadBytes(const char *name, void *buffer, int *size) {
    if (*size < 0) return false;
    SettingsValueType type = SETTINGS_NONE;
    uint32_t n = 0;
    if (!settings_QueryValue(CurrentKey, name, &type, nullptr, &n)) return false;
    std::vector<uint8_t> bytes(n);
    if (n && !settings_QueryValue(CurrentKey, name, nullptr, bytes.data(), &n)) return false;
    // A text without its zero (hand-edited, or written short) still comes back terminated: callers use
    // it as a C string.
    bool terminate = type == SETTINGS_TEXT && (n == 0 || bytes[n - 1] != 0);
    uint32_t need = n + (terminate ? 1 : 0);
    if (need > uint32_t(*size)) return false;
    if (n) std::memcpy(buffer, bytes.data(), n);
    if (terminate) static_cast<uint8_t *>(buffer)[n] = 0;
    *size = int(need);
    return true;
}

bool RegistrySettingsStore::WriteNumber(const char *name, int32_t number) {
    uint32_t u = uint32_t(number);
    uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    return settings_SetValue(CurrentKey, name, SETTINGS_NUMBER, b, 4);
}

bool RegistrySettingsStore::WriteText(const char *name, const char *text, int length) {
    if (length < 0) return false;
    return settings_SetValue(CurrentKey, name, SETTINGS_TEXT, text, uint32_t(length));
}

int RegistrySettingsStore::UserName(char *buffer, uint32_t *size) {
    return settings_UserName(buffer, size) ? 1 : 0;
}

GameSettingsStore::GameSettingsStore() {
    std::strcat(KeyPath, "\\Halvorn3");
    if (!OpenKey(KeyPath) && !CreateKey(KeyPath))
        err_Fatal("Failed to create registry key for %s", "Halvorn 3");
    char version[sizeof KeyPath + 8];
    text_FormatBounded(version, sizeof version, "%s\\Version", KeyPath);
    if (!OpenKey(version) && !CreateKey(version))
        err_Fatal("Failed to create registry key for %s", "Halvorn 3");
    if (!OpenKey(KeyPath) && !CreateKey(KeyPath))
        err_Fatal("Failed to create registry key for %s", "Halvorn 3");

    // A directory longer than a path can be is refused rather than cut: a cut path names another place.
    const char *dir = std::getenv("H3_DIR");
    char netDirectory[260] = "";
    if (args_Find("-update") && dir && std::strlen(dir) < sizeof netDirectory) std::strcpy(netDirectory, dir);
    WriteText("net directory", netDirectory, int(std::strlen(netDirectory) + 1));
    GameSettings = this;
}

GameSettingsStore::~GameSettingsStore() {
    if (GameSettings == this) GameSettings = nullptr;
}
