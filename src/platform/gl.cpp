/*
 * Binds OpenGL functions into one global table through SDL and manages the context, display mode
 * and gamma of an SDL window passed as an untyped pointer. The video system must be running before
 * the library is loaded, and a context must be current before the extension functions are fetched.
 * Both name tables are generated from the lists in the header, so a function added there is bound
 * without changes here.
 */
#include "platform/gl.h"

#include <SDL.h>

#include "platform/window.h"

GlEntryPoints Gl;

namespace {

struct EntryName {
    const char *name;
    void **slot;
};

// Each entry pairs the function's name as text with the address of its pointer in the global
// table, which lets one loop fill pointers of different signatures.
#define H3_GL_NAME(ret, name, params) {#name, reinterpret_cast<void **>(&Gl.name)},
EntryName *EntryNames() {
    static EntryName names[] = {H3_GL_ENTRY_POINTS(H3_GL_NAME)};
    return names;
}
EntryName *ExtensionNames() {
    static EntryName names[] = {H3_GL_EXTENSION_POINTS(H3_GL_NAME)};
    return names;
}
#undef H3_GL_NAME

// Each list item expands to +1, so three extension functions give 0 +1 +1 +1 = 3, and the count
// follows the list.
#define H3_GL_COUNT(ret, name, params) +1
constexpr int EntryCount = 0 H3_GL_ENTRY_POINTS(H3_GL_COUNT);
constexpr int ExtensionCount = 0 H3_GL_EXTENSION_POINTS(H3_GL_COUNT);
#undef H3_GL_COUNT

SDL_Window *AsWindow(void *window) {
    return static_cast<SDL_Window *>(window);
}

} // namespace

bool gl_LibraryLoaded() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !Gl.glGetString) return false;
    // A restarted video system may have opened the library anew, elsewhere.
    return SDL_GL_GetProcAddress("glGetString") == reinterpret_cast<void *>(Gl.glGetString);
}

bool gl_LoadLibrary() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    if (SDL_GL_LoadLibrary(nullptr) != 0) return false;
    EntryName *names = EntryNames();
    for (int i = 0; i < EntryCount; i++) {
        *names[i].slot = SDL_GL_GetProcAddress(names[i].name);
        if (!*names[i].slot) {
            // Clears the whole table, extension pointers included, so no half-bound set remains;
            // the unload then balances the successful load above.
            Gl = GlEntryPoints{};
            SDL_GL_UnloadLibrary();
            return false;
        }
    }
    return true;
}

void *gl_GetProcAddress(const char *name) {
    // Extension addresses can depend on the context, so without a current one the lookup is
    // refused.
    if (!SDL_GL_GetCurrentContext()) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

bool gl_LoadExtensionPoints() {
    // All slots are cleared first, so that after a failure the ones not reached are null and not
    // left over from an earlier context.
    EntryName *names = ExtensionNames();
    for (int i = 0; i < ExtensionCount; i++)
        *names[i].slot = nullptr;
    for (int i = 0; i < ExtensionCount; i++) {
        *names[i].slot = gl_GetProcAddress(names[i].name);
        if (!*names[i].slot) return false;
    }
    return true;
}

bool gl_SetPixelFormat(void *window) {
    // Only checks the flag, which the window must have received when it was created.
    return window && (SDL_GetWindowFlags(AsWindow(window)) & SDL_WINDOW_OPENGL);
}

void *gl_CreateContext(void *window) {
    if (!gl_SetPixelFormat(window)) return nullptr;
    // SDL reads the profile attribute while creating the context, so it has to be set beforehand.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return SDL_GL_CreateContext(AsWindow(window));
}

bool gl_MakeCurrent(void *window, void *context) {
    return SDL_GL_MakeCurrent(AsWindow(window), static_cast<SDL_GLContext>(context)) == 0;
}

void gl_DeleteContext(void *context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void gl_SwapBuffers(void *window) {
    if (window) SDL_GL_SwapWindow(AsWindow(window));
}

// The colour depth is ignored. Once the window has taken the size, the result is true even if full
// screen cannot be had.
bool gl_ChangeDisplayMode(void *window, int width, int height, int) {
    SDL_Window *w = AsWindow(window);
    if (!w || width <= 0 || height <= 0) return false;
    // Leaves full screen first, because SDL applies a new size at once only to a window that is
    // not full screen.
    SDL_SetWindowFullscreen(w, 0);
    SDL_SetWindowSize(w, width, height);
    SDL_SetWindowPosition(w, 0, 0);
    SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
    int ow = 0, oh = 0;
    SDL_GetWindowSize(w, &ow, &oh);
    if (ow != width || oh != height) return false;
    if (!plat_HasDisplay()) return true;
    // Full screen only in a mode the display really has: a near mode would give a drawable of
    // another size than the picture is laid out for.
    int display = SDL_GetWindowDisplayIndex(w);
    if (display < 0) display = 0;
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; i++) {
        SDL_DisplayMode m;
        // The first mode with exactly this width and height is used; its refresh rate and pixel
        // format are not compared.
        if (SDL_GetDisplayMode(display, i, &m) != 0 || m.w != width || m.h != height) continue;
        if (SDL_SetWindowDisplayMode(w, &m) != 0 || SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0)
            break;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(w, &dw, &dh);
        // The drawable is measured in pixels and may differ from the window size: if 800x600 was
        // asked for and 1600x1200 came back, the window returns to windowed 800x600.
        if (dw != width || dh != height) {
            SDL_SetWindowFullscreen(w, 0);
            SDL_SetWindowSize(w, width, height);
        }
        break;
    }
    return true;
}

void gl_RestoreDisplayMode(void *window) {
    if (window) SDL_SetWindowFullscreen(AsWindow(window), 0);
}

bool gl_GetGammaRamp(void *window, uint16_t *ramp) {
    if (!window) return false;
    // The buffer must hold 768 entries, as green starts at 256 and blue at 512.
    return SDL_GetWindowGammaRamp(AsWindow(window), ramp, ramp + 256, ramp + 512) == 0;
}

bool gl_SetGammaRamp(void *window, const uint16_t *ramp) {
    if (!window) return false;
    return SDL_SetWindowGammaRamp(AsWindow(window), ramp, ramp + 256, ramp + 512) == 0;
}
