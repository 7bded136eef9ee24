/*
 * Copies text to the SDL clipboard, refusing while SDL's video subsystem is down.
 */
#include "platform/clipboard.h"

#include <SDL.h>

bool plat_SetClipboardText(const char *text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_SetClipboardText(text) == 0;
}
