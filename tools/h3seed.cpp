// Seeds the game's settings before a first start, as the launcher would: when no settings file exists
// yet, it is created through the settings layer with the OpenGL renderer chosen and English as the
// language. An existing file is left as it is.
//
//   h3seed
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "platform/settings.h"

int main() {
    const char *path = settings_FilePath();
    if (!path[0]) {
        std::fprintf(stderr, "h3seed: no configuration directory (set XDG_CONFIG_HOME or HOME)\n");
        return 1;
    }
    struct stat st;
    if (stat(path, &st) == 0) return 0;
    SettingsKey key = settings_CreateKey(SETTINGS_MACHINE_ROOT, "SOFTWARE\\Kestrom\\Halvorn3");
    const struct {
        const char *name;
        uint32_t value;
    } values[] = {
        {"PreferredRenderer", 2}, // OpenGL
        {"LanguageType", 0},      // English
    };
    bool ok = key != SETTINGS_NO_KEY;
    for (const auto &v : values) {
        uint8_t bytes[4] = {uint8_t(v.value), uint8_t(v.value >> 8), uint8_t(v.value >> 16),
                            uint8_t(v.value >> 24)};
        ok = ok && settings_SetValue(key, v.name, SETTINGS_NUMBER, bytes, 4);
    }
    settings_CloseKey(key);
    if (!ok || !settings_Flush()) {
        std::fprintf(stderr, "h3seed: cannot write %s\n", path);
        return 1;
    }
    std::printf("h3seed: first-start settings written to %s\n", path);
    return 0;
}
