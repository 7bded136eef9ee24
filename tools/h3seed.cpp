// Seeds the game's settings before a start, as the launcher would: each first-start value that the
// settings lack (the OpenGL renderer, English as the language) is written through the settings layer,
// into a new file or an existing one. A value that is there is never changed.
//
//   h3seed
#include <cstdint>
#include <cstdio>

#include "platform/settings.h"

int main() {
    const char *path = settings_FilePath();
    if (!path[0]) {
        std::fprintf(stderr, "h3seed: no configuration directory (set XDG_CONFIG_HOME or HOME)\n");
        return 1;
    }
    const struct {
        const char *name;
        uint32_t value;
    } values[] = {
        {"PreferredRenderer", 2}, // OpenGL
        {"LanguageType", 0},      // English
    };
    const char *const product = "SOFTWARE\\Kestrom\\Halvorn3";
    SettingsKey key = settings_OpenKey(SETTINGS_MACHINE_ROOT, product);
    int missing = 0;
    for (const auto &v : values) {
        uint32_t size = 0;
        if (key == SETTINGS_NO_KEY || !settings_QueryValue(key, v.name, nullptr, nullptr, &size)) missing++;
    }
    if (key != SETTINGS_NO_KEY) settings_CloseKey(key);
    if (missing == 0) return 0;

    key = settings_CreateKey(SETTINGS_MACHINE_ROOT, product);
    bool ok = key != SETTINGS_NO_KEY;
    for (const auto &v : values) {
        uint32_t size = 0;
        if (!ok || settings_QueryValue(key, v.name, nullptr, nullptr, &size)) continue;
        uint8_t bytes[4] = {uint8_t(v.value), uint8_t(v.value >> 8), uint8_t(v.value >> 16),
                            uint8_t(v.value >> 24)};
        ok = settings_SetValue(key, v.name, SETTINGS_NUMBER, bytes, 4);
    }
    if (key != SETTINGS_NO_KEY) settings_CloseKey(key);
    if (!ok || !settings_Flush()) {
        std::fprintf(stderr, "h3seed: cannot write %s\n", path);
        return 1;
    }
    std::printf("h3seed: first-start settings written to %s\n", path);
    return 0;
}
