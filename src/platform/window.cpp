#include "platform/window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool plat_HasDisplay() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen")))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void plat_MessageBox(const char *caption, const char *text) {
    if (plat_HasDisplay() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0)
        return;
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
}

namespace {
constexpr int MaxEventHandlers = 16;
PlatEventHandler EventHandlers[MaxEventHandlers];
int NumEventHandlers = 0;
} // namespace

bool plat_AddEventHandler(PlatEventHandler handler) {
    for (int i = 0; i < NumEventHandlers; i++)
        if (EventHandlers[i] == handler)
            return true;
    if (NumEventHandlers >= MaxEventHandlers)
        return false;
    EventHandlers[NumEventHandlers++] = handler;
    return true;
}

void plat_RemoveEventHandler(PlatEventHandler handler) {
    for (int i = 0; i < NumEventHandlers; i++)
        if (EventHandlers[i] == handler) {
            for (int j = i + 1; j < NumEventHandlers; j++)
                EventHandlers[j - 1] = EventHandlers[j];
            NumEventHandlers--;
            return;
        }
}

bool plat_DispatchEvent(const SDL_Event *event) {
    for (int i = 0; i < NumEventHandlers; i++)
        if (EventHandlers[i](event))
            return true;
    return false;
}
