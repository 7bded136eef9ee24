/*
 * Keeps named settings as byte strings in one in-memory map. Numbers and text share that map, and
 * a write replaces whatever the name held before. The map belongs to no store object, so all
 * stores see the same values and these outlive a single store. Creating a GameSettingsStore also
 * publishes it through GameSettings.
 */
#include "core/misc/settingsstore.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

SettingsStore *GameSettings = nullptr;

namespace {
// TODO: replaced by the settings layer.
std::map<std::string, std::vector<uint8_t>> &Values() {
    static std::map<std::string, std::vector<uint8_t>> v;
    return v;
}
} // namespace

RegistrySettingsStore::RegistrySettingsStore() { std::strcpy(KeyPath, "SOFTWARE\\Kestrom"); }
RegistrySettingsStore::~RegistrySettingsStore() = default;
bool RegistrySettingsStore::CreateKey(const char *) { return true; }
bool RegistrySettingsStore::OpenKey(const char *) { return true; }

// When the read fails, out keeps its value, so a caller can put a default there first.
bool RegistrySettingsStore::ReadFlag(const char *name, bool *out) {
    int32_t v = 0;
    if (!ReadNumber(name, &v, 4))
        return false;
    *out = v != 0;
    return true;
}

bool RegistrySettingsStore::ReadNumber(const char *name, void *dest, int size) {
    auto it = Values().find(name);
    if (it == Values().end() || it->second.size() > 4)
        return false;
    // Shorter values are filled up with zero bytes. On a little-endian machine a stored 300 read
    // with size 1 gives 44, its low byte.
    uint8_t buf[4] = {};
    std::memcpy(buf, it->second.data(), it->second.size());
    if (size == 1 || size == 2 || size == 4)
        std::memcpy(dest, buf, size);
    return true;
}

// size holds the buffer's capacity on entry and the value's length on return; a missing or too
// long value changes neither size nor buffer.
bool RegistrySettingsStore::ReadBytes(const char *name, void *buffer, int *size) {
    auto it = Values().find(name);
    if (it == Values().end() || int(it->second.size()) > *size)
        return false;
    std::memcpy(buffer, it->second.data(), it->second.size());
    *size = int(it->second.size());
    return true;
}

bool RegistrySettingsStore::WriteNumber(const char *name, int32_t number) {
    auto &v = Values()[name];
    v.resize(4);
    std::memcpy(v.data(), &number, 4);
    return true;
}

// Exactly length bytes are stored; a terminator is kept only if length counts it.
bool RegistrySettingsStore::WriteText(const char *name, const char *text, int length) {
    Values()[name].assign(text, text + length);
    return true;
}

int RegistrySettingsStore::UserName(char *buffer, unsigned long *size) {
    return getlogin_r(buffer, *size) == 0;
}

GameSettingsStore::GameSettingsStore() {
    std::strcat(KeyPath, "\\Halvorn3");
    WriteText("net directory", "", 1);
    GameSettings = this;
}

GameSettingsStore::~GameSettingsStore() {
    // An older store that is destroyed late must not unhook a newer one that has taken its place.
    if (GameSettings == this)
        GameSettings = nullptr;
}
