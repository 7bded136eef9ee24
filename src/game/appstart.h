// The program's entry and start-up checks.
#pragma once

#include "core/gamestate.h"

#include <cstdint>

struct CpuInfo {
    uint8_t family, model, stepping;
    int highestLevel;
    int vendorCode; // 0 Intel, 1 AMD, 2 Cyrix, 3 UMC, 4 Centaur, 5 NexGen, 6 unknown
    int features;
    char vendor[13];
};

// 1 after a normal run of the game, 0 when the launcher test or the system check refused.
int app_Start(void *instance, void *prevInstance, const char *commandLine, int showState);
bool app_SystemCheck(void *instance);
void app_CpuIdentify(CpuInfo *info);
bool app_CpuReport();
void init_EarlyOptions();

// The start-up messages, by language (StartupLanguage).
enum StartupMessage {
    MSG_NT_TOO_OLD,
    MSG_UNSUPPORTED_SYSTEM,
    MSG_INSTALL_DIRECTX,
    MSG_SERVICE_PACK,
    MSG_VERSION_UNREADABLE,
    MSG_NT_WITHOUT_DIRECTX,
};
const char *app_StartupMessage(StartupMessage which, int language);
