/*
 * Draws polygons, lines, fills and screen copies through OpenGL's fixed-function pipeline, from
 * points already projected to the screen. opengl_Init sets the display mode, makes the context,
 * sets the default states and marks the back end ready; opengl_Close undoes this, also after a
 * start that failed half way. Many setters skip a call when OpenGLState already holds the value,
 * so that mirror and GL must change together. A textured polygon is bound, copied into static
 * vertex arrays and drawn from those. The class methods at the end forward to these functions, and
 * drawing calls are dropped there until the start has succeeded.
 */
#include "graphics/renderer/opengl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/args.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/opengltex.h"
#include "platform/gl.h"

RendererState OpenGLState{};
RendererSettings OpenGLSettings = {0, 1, 1.5f, 0, 0, 0, 0};
bool UseMultitexture = false;
bool UsePackedPixels = false;
// Counts the frame being drawn; opengl_Flip moves it to LastFrame, which is what opengl_FrameStats
// reports.
RendererFrameStats OpenGLFrameCounters{};
// 1 asks the next copy to cut fresh chunks and 2 records that this was done; with a value other
// than 1, the copy refreshes the chunks it has.
int ScreenCopyMode = 0;
ChunkedBitmap ScreenCopyChunks{};

namespace {

AppShell *App = nullptr;
// Kept when opengl_ApplySettings restarts the back end, because that start passes no app to ask
// for a window.
void *Window = nullptr;
void *Context = nullptr;
// The library is open and a context was once made current: later starts do not open it again.
bool LibraryLoaded = false;

float AlphaMultiplier = 1.0f;
float BlendConstant = 1.0f;
// The ramp found at start, put back by opengl_Close only if reading it succeeded.
uint16_t SavedGammaRamp[3 * 256];
bool GammaSaved = false;
bool SecondUnitOn = false;

// GL is given the addresses of these arrays once, in SetDefaultStates, and reads them at each
// glDrawArrays, so they have to stay in place for the life of the context.
float Positions[OPENGL_MAX_POINTS][3];
float Colors[OPENGL_MAX_POINTS][4];
float TexCoords0[OPENGL_MAX_POINTS][4];
float TexCoords1[OPENGL_MAX_POINTS][4];

RendererFrameStats LastFrame{};

constexpr float OneOver255 = 1.0f / 255.0f;

// Colours are packed as 0xRRGGBB: 0xFF8000 gives red 1, green 128 / 255 = 0.502 and blue 0.
float Red(uint32_t c) {
    return ((c >> 16) & 0xFF) * OneOver255;
}
float Green(uint32_t c) {
    return ((c >> 8) & 0xFF) * OneOver255;
}
float Blue(uint32_t c) {
    return (c & 0xFF) * OneOver255;
}

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// The part of a polygon's alpha that is the same for its points. The first group ignores the
// constant alpha, the second uses it, and a mode in neither list gets 0, which makes the vertex
// alpha 0 as well.
float ComputeBlendConstant(int mode) {
    switch (mode) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 12:
    case 14:
    case 32:
        return 1.0f;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 13:
    case 33:
        return OpenGLState.constant_alpha * OneOver255;
    default:
        return 0.0f;
    }
}

// The modes whose alpha comes from the vertices.
bool VertexAlpha(int mode) {
    // Bit 4 marks these modes, so 4 to 7 and 12 to 15 qualify. Mode 5 is also in the constant
    // alpha group and multiplies both; mode 33 is excluded by the limit of 32.
    return mode < 32 && (mode & 4);
}

// Colour and alpha of one point: textured polygons full bright without shading, untextured ones and
// lines in the flat colour.
void PointColor(const ViewPoint *p, bool textured, float *out) {
    uint32_t flat = OpenGLState.flat_color;
    switch (OpenGLState.shade_mode) {
    case SHADE_NONE:
        if (textured) {
            out[0] = out[1] = out[2] = 1.0f;
        } else {
            out[0] = Red(flat);
            out[1] = Green(flat);
            out[2] = Blue(flat);
        }
        break;
    case SHADE_SOLID_COLOR:
        out[0] = Red(flat);
        out[1] = Green(flat);
        out[2] = Blue(flat);
        break;
    default:
        // With plain intensity the light is held in r alone and is spread over the three channels.
        if (OpenGLState.light_color_mode == LIGHT_INTENSITY) {
            out[0] = out[1] = out[2] = p->r;
        } else {
            out[0] = p->r;
            out[1] = p->g;
            out[2] = p->b;
        }
        break;
    }
    // In mode 5 with a constant alpha of 128, a point alpha of 0.5 and a scale of 1, this gives
    // 0.502 * 0.5 = 0.251.
    float alpha = AlphaMultiplier * BlendConstant;
    if (VertexAlpha(OpenGLState.blend_mode)) alpha *= p->a;
    out[3] = alpha;
}

// Screen position with the clip window's offset, and 1 - 1/z in the depth buffer.
void PointPosition(const ViewPoint *p, float *out) {
    // The projection runs from 0 to 1 along negative z, hence the minus sign: a z of 4 gives 1 -
    // 1/4 = 0.75, is passed as -0.75 and lands at depth 0.75. Points at z of 1 or nearer share
    // depth 0, which also keeps the division away from zero.
    float z = p->z + RendererDepthBias;
    out[0] = OpenGLState.clip_left + p->sx;
    out[1] = OpenGLState.clip_top + p->sy;
    out[2] = z <= 1.0f ? 0.0f : -Clamp01(1.0f - 1.0f / z);
}

// The caller must keep count within OPENGL_MAX_POINTS, and RendererSecondTexture must be a valid
// lightmap when secondTexture is set.
void FillArrays(ViewPoint **points, int count, bool secondTexture) {
    float ls = 1, lt = 1;
    if (secondTexture) {
        const LightmapRecord &lm = Lightmaps[RendererSecondTexture];
        // A lightmap may fill just part of its square texture, so its coordinates shrink to that
        // part: 96 texels in a square of 128 give 0.75, and an lu of 1 ends at the lightmap's own
        // edge.
        ls = static_cast<float>(lm.width) / lm.square_size;
        lt = static_cast<float>(lm.height) / lm.square_size;
    }
    for (int i = 0; i < count; i++) {
        const ViewPoint *p = points[i];
        PointPosition(p, Positions[i]);
        PointColor(p, true, Colors[i]);
        // The points are already projected, so GL cannot correct for perspective by itself.
        // Passing u/z, v/z and 1/z as the fourth coordinate makes it divide at each pixel: for z =
        // 4 and u = 0.5 it gets 0.125 and 0.25, and 0.125 / 0.25 is 0.5 again.
        float q = 1.0f / (p->z + RendererDepthBias);
        TexCoords0[i][0] = p->u * q;
        TexCoords0[i][1] = p->v * q;
        TexCoords0[i][2] = 0;
        TexCoords0[i][3] = q;
        if (secondTexture) {
            TexCoords1[i][0] = p->lu * q * ls;
            TexCoords1[i][1] = p->lv * q * lt;
            TexCoords1[i][2] = 0;
            TexCoords1[i][3] = q;
        }
    }
}

// The second texture unit on or off: its texturing and its coordinate array.
void SecondUnit(bool on) {
    // Both selectors, the one for texturing and the one for arrays, return to unit 0 at the end,
    // because the rest of the drawing code works on unit 0 without selecting it for its arrays.
    if (!UseMultitexture || SecondUnitOn == on) return;
    opengl_SetActiveUnit(1);
    Gl.glClientActiveTextureARB(GL_TEXTURE0_ARB + 1);
    if (on) {
        Gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        Gl.glEnable(GL_TEXTURE_2D);
    } else {
        Gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        Gl.glDisable(GL_TEXTURE_2D);
    }
    Gl.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    opengl_SetActiveUnit(0);
    SecondUnitOn = on;
}

void Count(int points) {
    OpenGLFrameCounters.polygons++;
    OpenGLFrameCounters.vertices += points;
}

// Colours and positions go out point by point, so the vertex arrays are not used. The second unit
// is switched off first, or its lightmap would still be applied.
void DrawUntextured(ViewPoint **points, int count) {
    SecondUnit(false);
    Gl.glBegin(GL_POLYGON);
    for (int i = 0; i < count; i++) {
        float color[4], pos[3];
        PointColor(points[i], false, color);
        PointPosition(points[i], pos);
        Gl.glColor4f(color[0], color[1], color[2], color[3]);
        Gl.glVertex3f(pos[0], pos[1], pos[2]);
    }
    Gl.glEnd();
    Count(count);
}

// Draws base texture and lightmap in one pass. If either bind fails, the polygon is neither drawn
// nor counted.
void DrawWithSecondTexture(int handle, ViewPoint **points, int count, int kind) {
    if (!opengl_BindTexture(handle, kind, 0)) return;
    opengl_ApplyWrap(handle, kind, 0);
    opengl_ApplyFilter(handle, kind, 0);
    int lightmap = RendererSecondTexture;
    if (!opengl_BindTexture(lightmap, TEXKIND_LIGHTMAP, 1)) return;
    opengl_ApplyWrap(lightmap, TEXKIND_LIGHTMAP, 1);
    opengl_ApplyFilter(lightmap, TEXKIND_LIGHTMAP, 1);
    FillArrays(points, count, true);
    SecondUnit(true);
    Gl.glDrawArrays(GL_POLYGON, 0, count);
    Count(count);
}

void SetBlendFactors(int mode) {
    switch (mode) {
    case 0:
    case 2:
        Gl.glBlendFunc(GL_ONE, GL_ZERO);
        // Opaque modes reset the constant alpha, so a caller that wants a translucent mode with
        // its own alpha has to set the mode first and the alpha after it.
        OpenGLState.constant_alpha = 255;
        break;
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        Gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 8:
        // Multiplies the picture by the incoming colour: white leaves it as it is, black turns it
        // black.
        Gl.glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    case 9:
    case 12:
    case 13:
    case 14:
    case 33:
        // Adds light on top of the picture, weighted by the source alpha; the picture itself is
        // never dimmed.
        Gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    default:
        // No realisation here: the previous factors stay.
        break;
    }
}

// Sets GL and its mirror together. The setters skip a value that the mirror already holds, so a
// default written to one side alone would stay wrong until some other value was set.
void SetDefaultStates() {
    RendererState &s = OpenGLState;
    Gl.glDisable(GL_BLEND);
    Gl.glBlendFunc(GL_ONE, GL_ZERO);
    s.blend_mode = 0;
    s.constant_alpha = 255;
    BlendConstant = ComputeBlendConstant(0);
    s.filtering = 1;
    Gl.glShadeModel(GL_SMOOTH);
    s.shade_mode = 0;
    Gl.glDisable(GL_TEXTURE_2D);
    s.texture_mode = 0;
    s.texturing = 0;
    s.light_color_mode = LIGHT_RGB;
    Gl.glEnable(GL_DEPTH_TEST);
    Gl.glDepthFunc(GL_LEQUAL);
    s.depth_test = 1;
    s.depth_near = 0;
    s.depth_far = 3000;
    opengl_SetGamma(OpenGLSettings.gamma);
    s.flat_color = 0xFFFFFF;
    Gl.glDisable(GL_FOG);
    s.fog_on = 0;
    s.wrap = WRAP_REPEAT;

    // Drops pixels whose alpha is 0, so fully transparent texels write neither colour nor depth.
    Gl.glEnable(GL_ALPHA_TEST);
    Gl.glAlphaFunc(GL_GREATER, 0);
    Gl.glEnable(GL_DITHER);
    // The new context has nothing bound and no unit known to be selected; these values keep the
    // texture code from trusting what an earlier context held.
    BoundTextureNames[0] = BoundTextureNames[1] = TEXBOUND_NONE;
    ActiveTextureUnit = -1;
    SecondUnitOn = false;

    Gl.glEnableClientState(GL_VERTEX_ARRAY);
    Gl.glEnableClientState(GL_COLOR_ARRAY);
    Gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    Gl.glVertexPointer(3, GL_FLOAT, 0, Positions);
    Gl.glColorPointer(4, GL_FLOAT, 0, Colors);
    Gl.glTexCoordPointer(4, GL_FLOAT, 0, TexCoords0);
    Gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    Gl.glHint(GL_FOG_HINT, GL_FASTEST);
    Gl.glScissor(0, 0, s.screen_width, s.screen_height);
    Gl.glDisable(GL_SCISSOR_TEST);
    Gl.glDepthRange(0, 1);

    // The coordinate pointer belongs to the client unit selected at the time, so the second array
    // is attached with unit 1 selected, and unit 0 is selected again afterwards.
    if (UseMultitexture) {
        Gl.glActiveTextureARB(GL_TEXTURE0_ARB + 1);
        Gl.glClientActiveTextureARB(GL_TEXTURE0_ARB + 1);
        Gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        Gl.glTexCoordPointer(4, GL_FLOAT, 0, TexCoords1);
        Gl.glDisable(GL_TEXTURE_2D);
        // Nothing is drawn through the second unit until a polygon asks for it.
        Gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        Gl.glActiveTextureARB(GL_TEXTURE0_ARB);
        Gl.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

// Emptying the descriptor makes a second call harmless and forces the next copy to cut new chunks.
void FreeScreenCopy() {
    if (ScreenCopyChunks.chunks) bitmap_FreeChunked(&ScreenCopyChunks);
    ScreenCopyChunks = ChunkedBitmap{};
}

bool Ready() {
    return OpenGLState.initialized != 0;
}

} // namespace

// Compares whole words. A plain substring search would find GL_EXT_fog inside GL_EXT_fog_coord and
// report an extension that is not there.
bool opengl_HasExtension(const char *list, const char *name) {
    if (!list || !name || !*name) return false;
    size_t n = std::strlen(name);
    for (const char *p = list; *p;) {
        while (*p == ' ')
            p++;
        const char *end = p;
        while (*end && *end != ' ')
            end++;
        if (static_cast<size_t>(end - p) == n && std::strncmp(p, name, n) == 0) return true;
        p = end;
    }
    return false;
}

bool opengl_LoadLibrary() {
    return gl_LoadLibrary();
}

int opengl_CreateContext(void *window) {
    // The library stays open once a context was made, unless the video system was restarted since.
    if ((!LibraryLoaded || !gl_LibraryLoaded()) && !opengl_LoadLibrary()) {
        renderer_SetLastError("Failed to load opengl dll!\n");
        return 0;
    }
    // Software implementations are accepted: Mesa's is the one a machine without a graphics card has.
    if (!gl_SetPixelFormat(window)) return 0;
    Context = gl_CreateContext(window);
    if (!Context) return 0;
    // The context is deleted and cleared here, so the opengl_Close that follows a failed start
    // does not try to delete textures without a current context.
    if (!gl_MakeCurrent(window, Context)) {
        gl_DeleteContext(Context);
        Context = nullptr;
        return 0;
    }
    LibraryLoaded = true;
    return 1;
}

// Returns 1 on success and 0 after cleaning up. A null settings keeps the current ones, and a null
// app keeps the current window.
int opengl_Init(AppShell *app, const RendererSettings *settings) {
    if (Ready()) opengl_Close();
    if (settings) OpenGLSettings = *settings;
    if (app) {
        App = app;
        WindowInfo info{};
        Window = app->QueryWindowInfo(&info) ? info.window : nullptr;
    }

    // If the wanted mode is refused, 640 by 480 is tried, and the settings are rewritten to match,
    // since the state, the projection and the viewport take their size from them.
    if (!gl_ChangeDisplayMode(Window, OpenGLSettings.width, OpenGLSettings.height, 32)) {
        if (!gl_ChangeDisplayMode(Window, 640, 480, 32)) {
            renderer_SetLastError(
                "OGL: ChangeDisplaySettings failed.  Make sure your desktop is set to 16bit mode!");
            gl_RestoreDisplayMode(Window);
            opengl_Close();
            return 0;
        }
        OpenGLSettings.width = 640;
        OpenGLSettings.height = 480;
        OpenGLSettings.bitDepth = 32;
    }

    OpenGLState = RendererState{};
    OpenGLFrameCounters = LastFrame = RendererFrameStats{};
    OpenGLState.screen_width = OpenGLSettings.width;
    OpenGLState.screen_height = OpenGLSettings.height;

    if (!opengl_CreateContext(Window)) {
        opengl_Close();
        return 0;
    }
    // Has to come before SetDefaultStates, which loads a ramp of its own; later, the ramp saved
    // would be ours and not the desktop's.
    GammaSaved = gl_GetGammaRamp(Window, SavedGammaRamp);

    int w = OpenGLSettings.width, h = OpenGLSettings.height;
    Gl.glMatrixMode(GL_PROJECTION);
    Gl.glLoadIdentity();
    // Maps one unit to one pixel with y running down from the top, so projected points can be
    // passed on as they are. The depth range of 0 to 1 is what PointPosition counts on.
    Gl.glOrtho(0, w, h, 0, 0, 1);
    Gl.glViewport(0, 0, w, h);
    Gl.glMatrixMode(GL_MODELVIEW);
    Gl.glLoadIdentity();

    ActiveTextureUnit = -1;
    opengl_ResetTextureCache();

    // The extension string can be read only while a context is current, so this cannot move above
    // opengl_CreateContext.
    const char *ext = reinterpret_cast<const char *>(Gl.glGetString(GL_EXTENSIONS));
    UseMultitexture =
        opengl_HasExtension(ext, "GL_ARB_multitexture") || opengl_HasExtension(ext, "GL_SGIS_multitexture");
    UsePackedPixels = opengl_HasExtension(ext, "GL_EXT_packed_pixels");
    // An extension in the list is not enough: without its entry points, or with the switch on the
    // command line, polygons use one unit.
    if (!gl_LoadExtensionPoints()) UseMultitexture = false;
    if (args_Find("-NoMultitexture")) UseMultitexture = false;

    opengl_BuildPixelTables(UsePackedPixels);
    SetDefaultStates();

    if (UseMultitexture) RendererMultitexture = true;
    // Set last, so the checks through Ready hold drawing back until tables and states are in
    // place.
    OpenGLState.initialized = 1;
    return 1;
}

// Also called from a start that failed, so it must cope with a missing context, an unsaved ramp
// and no screen copy.
void opengl_Close() {
    if (Context) {
        // Texture names belong to the context and can be deleted only while it is current, so this
        // comes before its release.
        opengl_DeleteTextureNames();
        gl_MakeCurrent(nullptr, nullptr);
        gl_DeleteContext(Context);
        Context = nullptr;
    }
    gl_RestoreDisplayMode(Window);
    opengl_FreePixelTables();
    opengl_FreeTextureCache();
    if (GammaSaved) gl_SetGammaRamp(Window, SavedGammaRamp);
    GammaSaved = false;
    FreeScreenCopy();
    ActiveTextureUnit = -1;
    BoundTextureNames[0] = BoundTextureNames[1] = TEXBOUND_NONE;
    OpenGLState.initialized = 0;
}

int opengl_ApplySettings(const RendererSettings *settings) {
    RendererSettings previous = OpenGLSettings;
    OpenGLSettings = *settings;
    // Before a start the settings are just stored, and opengl_Init picks them up when it is given
    // none of its own.
    if (!Ready()) return 1;
    // A new size or depth needs a new display mode and context, so the back end restarts. The size
    // is compared with the screen in use, the depth with the previous settings.
    if (settings->width != OpenGLState.screen_width || settings->height != OpenGLState.screen_height ||
        settings->bitDepth != previous.bitDepth) {
        RendererSettings wanted = *settings;
        opengl_Close();
        return opengl_Init(nullptr, &wanted);
    }
    if (settings->gamma != previous.gamma) opengl_SetGamma(settings->gamma);
    return 1;
}

// One curve serves the three channels. With a gamma of 2, entry 64 becomes the square root of 64 /
// 255, or 0.501, times 65535, about 32831; entries 0 and 255 stay at the ends.
void opengl_SetGamma(float gamma) {
    OpenGLSettings.gamma = gamma;
    uint16_t ramp[3 * 256];
    for (int i = 0; i < 256; i++) {
        double v = std::pow(i / 255.0, 1.0 / gamma) * 65535.0;
        // A NaN from a nonsense gamma takes the top of the ramp, as a too-large value does.
        v = std::min(65535.0, v);
        // The order of the arguments to min matters: compared with a NaN it returns its first one,
        // 65535. What this line still has to catch is a value below 0.
        if (!(v >= 0)) v = v < 0 ? 0 : 65535.0;
        ramp[i] = ramp[256 + i] = ramp[512 + i] = static_cast<uint16_t>(v);
    }
    gl_SetGammaRamp(Window, ramp);
}

void opengl_GetState(RendererState *state) {
    *state = OpenGLState;
}

// Frames -------------------------------------------------------------------------------------------------

void opengl_BeginFrame(int left, int top, int right, int bottom, int clearFlags) {
    // The clip window is recorded, not sent to GL: drawing adds its left and top to the points.
    // Right and bottom lie one past the last pixel, as opengl_GetViewportSize counts them.
    if (clearFlags & RENDER_CLEAR_DEPTH) Gl.glClear(GL_DEPTH_BUFFER_BIT);
    OpenGLState.clip_left = left;
    OpenGLState.clip_top = top;
    OpenGLState.clip_right = right;
    OpenGLState.clip_bottom = bottom;
}

void opengl_Flip() {
    // The counts are saved before they are cleared, so the figures reported are those of the last
    // finished frame.
    LastFrame = OpenGLFrameCounters;
    OpenGLFrameCounters = RendererFrameStats{};
    gl_SwapBuffers(Window);
}

void opengl_FrameStats(RendererFrameStats *stats) {
    *stats = LastFrame;
}

void opengl_GetViewportSize(int *width, int *height) {
    *width = OpenGLState.clip_right - OpenGLState.clip_left;
    *height = OpenGLState.clip_bottom - OpenGLState.clip_top;
}

// Measured against a 4:3 screen: 640 by 480 gives 1, 1280 by 720 gives 3840 / 2880 = 1.333.
float opengl_AspectRatio() {
    if (OpenGLState.screen_height <= 0) return 1.0f;
    return (3.0f * OpenGLState.screen_width) / (4.0f * OpenGLState.screen_height);
}

// State --------------------------------------------------------------------------------------------------

void opengl_SetTextureMode(int mode) {
    // opengl_DrawPolygon looks at texturing, not at the mode. A mode outside the known range is
    // recorded but leaves texturing as it was.
    if (mode == OpenGLState.texture_mode) return;
    if (mode == TEXMODE_NONE) {
        opengl_SetActiveUnit(0);
        Gl.glDisable(GL_TEXTURE_2D);
        OpenGLState.texturing = 0;
    } else if (mode >= TEXMODE_AFFINE && mode <= TEXMODE_PERSPECTIVE_ALT) {
        opengl_SetActiveUnit(0);
        Gl.glEnable(GL_TEXTURE_2D);
        OpenGLState.texturing = 2;
    }
    OpenGLState.texture_mode = mode;
}

void opengl_SetShadeMode(int mode) {
    if (mode < 0 || mode > 3) return;
    // Modes 1 and 2 are recorded as the same one. GL stays on smooth shading, since a flat colour
    // is given to the points as equal values.
    int recorded = mode == 0 ? 0 : mode == 3 ? 3 : 1;
    if (recorded == OpenGLState.shade_mode) return;
    Gl.glShadeModel(GL_SMOOTH);
    OpenGLState.shade_mode = recorded;
}

void opengl_SetLightColorMode(int mode) {
    if (mode == LIGHT_INTENSITY || mode == LIGHT_RGB) OpenGLState.light_color_mode = mode;
}

void opengl_SetBlendMode(uint8_t mode) {
    if (mode == OpenGLState.blend_mode) return;
    if (mode == 0)
        Gl.glDisable(GL_BLEND);
    else
        Gl.glEnable(GL_BLEND);
    // The factors come before the constant, because an opaque mode changes constant_alpha and
    // ComputeBlendConstant may read it.
    SetBlendFactors(mode);
    OpenGLState.blend_mode = mode;
    BlendConstant = ComputeBlendConstant(mode);
}

void opengl_SetConstantAlpha(uint8_t alpha) {
    OpenGLState.constant_alpha = alpha & 255;
    BlendConstant = ComputeBlendConstant(OpenGLState.blend_mode);
}

// Multiplies the alpha of points coloured from now on. It is kept outside OpenGLState, so a
// restart does not reset it.
void opengl_SetAlphaScale(float scale) {
    AlphaMultiplier = scale;
}

float opengl_GetAlphaScale() {
    return AlphaMultiplier;
}

void opengl_SetSolidColor(uint32_t color) {
    OpenGLState.flat_color = color;
}

// Nothing goes to GL here; wrap and filter are applied with opengl_ApplyWrap and
// opengl_ApplyFilter once a polygon's texture is bound.
void opengl_SetTextureWrap(int wrap) {
    OpenGLState.wrap = wrap;
}

void opengl_SetTextureFilter(bool on) {
    OpenGLState.filtering = on ? 1 : 0;
}

// With the test off, GL writes no depth either, whatever opengl_SetDepthWrite has asked for.
void opengl_EnableDepthTest(bool on) {
    if ((on ? 1 : 0) == OpenGLState.depth_test) return;
    if (on) {
        Gl.glEnable(GL_DEPTH_TEST);
        Gl.glDepthFunc(GL_LEQUAL);
    } else {
        Gl.glDisable(GL_DEPTH_TEST);
    }
    OpenGLState.depth_test = on ? 1 : 0;
}

// This flag has no mirror, so each call reaches GL. It also governs glClear: while writing is off,
// clearing the depth buffer has no effect.
void opengl_SetDepthWrite(bool on) {
    Gl.glDepthMask(on ? 1 : 0);
}

// Recorded only; the depth that PointPosition computes does not depend on this range.
void opengl_SetDepthRange(float nearZ, float farZ) {
    OpenGLState.depth_near = nearZ;
    OpenGLState.depth_far = farZ;
}

void opengl_EnableFog(bool on) {
    if ((on ? 1 : 0) == OpenGLState.fog_on) return;
    if (on)
        Gl.glEnable(GL_FOG);
    else
        Gl.glDisable(GL_FOG);
    OpenGLState.fog_on = on ? 1 : 0;
}

void opengl_SetFogRange(float nearZ, float farZ) {
    // Fog is measured on the same 1 - 1/z curve as the depth of the points, so both ends must be
    // converted: 10 and 100 become 0.9 and 0.99. The fog is linear on that curve, not in distance.
    OpenGLState.fog_start = Clamp01(1.0f - 1.0f / nearZ);
    OpenGLState.fog_end = Clamp01(1.0f - 1.0f / farZ);
    Gl.glFogi(GL_FOG_MODE, GL_LINEAR);
    Gl.glFogf(GL_FOG_START, OpenGLState.fog_start);
    Gl.glFogf(GL_FOG_END, OpenGLState.fog_end);
}

void opengl_SetFogColor(uint32_t color) {
    if (color == OpenGLState.fog_color) return;
    OpenGLState.fog_color = color;
    float c[4] = {Red(color), Green(color), Blue(color), 1.0f};
    Gl.glFogfv(GL_FOG_COLOR, c);
}

// Drawing ------------------------------------------------------------------------------------------------

void opengl_DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    // The vertex arrays hold this many points; a longer polygon is not drawn.
    if (count < 1 || count > OPENGL_MAX_POINTS) return;
    if (!OpenGLState.texturing) {
        DrawUntextured(points, count);
        return;
    }
    // With a lightmap to lay over and two units to do it, both textures go out in one polygon;
    // otherwise the base texture is drawn by itself below.
    if (RendererOverlayMode != OVERLAY_NONE && UseMultitexture) {
        DrawWithSecondTexture(handle, points, count, kind);
        return;
    }
    // An earlier polygon may have left the lightmap unit on.
    SecondUnit(false);
    if (!opengl_BindTexture(handle, kind, 0)) return;
    opengl_ApplyWrap(handle, kind, 0);
    opengl_ApplyFilter(handle, kind, 0);
    FillArrays(points, count, false);
    Gl.glDrawArrays(GL_POLYGON, 0, count);
    Count(count);
}

void opengl_DrawLine2D(int x1, int y1, int x2, int y2) {
    uint8_t blend = OpenGLState.blend_mode;
    int shade = OpenGLState.shade_mode, texture = OpenGLState.texture_mode;
    // The line is drawn opaque, in the flat colour and without texture, so these three modes are
    // changed here and set back after it.
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    uint32_t c = OpenGLState.flat_color;
    Gl.glBegin(GL_LINES);
    Gl.glColor4ub((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
    // A vertex without z lies at depth 0, the nearest there is, so the line passes the depth test
    // over whatever is drawn.
    Gl.glVertex2i(OpenGLState.clip_left + x1, OpenGLState.clip_top + y1);
    Gl.glVertex2i(OpenGLState.clip_left + x2, OpenGLState.clip_top + y2);
    Gl.glEnd();
    renderer_SetBlendMode(blend);
    renderer_SetShadeMode(shade);
    renderer_SetTextureMode(texture);
}

// Unlike the 2D line it changes no modes: the current blending, texturing and depth test apply to
// it.
void opengl_DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    Gl.glBegin(GL_LINES);
    for (ViewPoint *p : {p0, p1}) {
        float color[4], pos[3];
        PointColor(p, false, color);
        PointPosition(p, pos);
        Gl.glColor4f(color[0], color[1], color[2], color[3]);
        Gl.glVertex3f(pos[0], pos[1], pos[2]);
    }
    Gl.glEnd();
}

void opengl_FillRectangle(uint32_t color, int x1, int y1, int x2, int y2) {
    const RendererState &s = OpenGLState;
    Gl.glEnable(GL_SCISSOR_TEST);
    // Rows count from the bottom in GL. On a screen 480 high with the clip window at the top, y
    // from 10 to 30 gives 480 - 10 - 20 = 450 as the lower edge and a height of 20.
    Gl.glScissor(s.clip_left + x1, s.screen_height - (s.clip_top + y1) - (y2 - y1), x2 - x1, y2 - y1);
    Gl.glClearColor(Red(color), Green(color), Blue(color), 0);
    // A clear within the scissor ignores blending and texturing, and it resets the depth in the
    // rectangle too, so what is drawn there next starts afresh.
    Gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Gl.glScissor(s.clip_left, s.screen_height - s.clip_bottom, s.clip_right - s.clip_left,
                 s.clip_bottom - s.clip_top);
    Gl.glDisable(GL_SCISSOR_TEST);
}

// Takes screen coordinates; the clip window's offset is not added, as it is for lines.
void opengl_PutPixel(uint32_t color, int x, int y) {
    Gl.glColor3ub((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    Gl.glBegin(GL_POINTS);
    Gl.glVertex2i(x, y);
    Gl.glEnd();
}

int opengl_ReadPixel(int x, int y) {
    uint8_t px[4] = {0, 0, 0, 0};
    // The flip turns row 0, the top, into GL's last row. The result has red in the lowest byte,
    // unlike the colours passed in: opaque red reads as 0xFF0000FF.
    Gl.glReadPixels(x, OpenGLState.screen_height - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    uint32_t v = px[0] | px[1] << 8 | px[2] << 16 | static_cast<uint32_t>(px[3]) << 24;
    return static_cast<int>(v);
}

void opengl_ClearToColor(uint32_t color) {
    Gl.glClearColor(Red(color), Green(color), Blue(color), 0);
    Gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void opengl_ClearDepth() {
    Gl.glClear(GL_DEPTH_BUFFER_BIT);
}

// Screen copies ------------------------------------------------------------------------------------------

void opengl_CaptureScreen(BitmapHandle bitmap) {
    int sw = OpenGLState.screen_width, sh = OpenGLState.screen_height;
    uint16_t *dst = bitmap_Pixels(bitmap);
    int bw = bitmap_Width(bitmap), bh = bitmap_Height(bitmap);
    if (!dst || sw <= 0 || sh <= 0 || bw <= 0 || bh <= 0) return;
    // Four bytes a pixel keep the rows at a multiple of four, so GL's default row alignment adds
    // no padding and rows can be found by width alone.
    auto *screen = static_cast<uint8_t *>(mem_malloc(static_cast<size_t>(sw) * sh * 4));
    Gl.glReadPixels(0, 0, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, screen);
    // The screen's rows come bottom first; a bitmap of another size than the screen takes what overlaps.
    int rows = std::min(bh, sh), cols = std::min(bw, sw);
    for (int y = 0; y < rows; y++) {
        const uint8_t *src = screen + static_cast<size_t>(sh - 1 - y) * sw * 4;
        uint16_t *row = dst + static_cast<size_t>(y) * bw;
        for (int x = 0; x < cols; x++) {
            const uint8_t *p = src + x * 4;
            // Keeps the upper five bits of each channel and leaves the top bit clear: 255, 128, 0
            // becomes 31, 16, 0, packed as 0x7E00.
            row[x] = static_cast<uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
    }
    mem_free(screen);
}

void opengl_BitmapToChunks(BitmapHandle bitmap, ChunkedBitmap *chunks) {
    int w = bitmap_Width(bitmap), h = bitmap_Height(bitmap);
    const uint16_t *src = bitmap_Pixels(bitmap);
    if (!src || w <= 0 || h <= 0) return;
    int smaller = std::min(w, h);
    // The chunk size follows the shorter side, and the divisions round up: 640 by 480 is cut into
    // squares of 128, 5 columns by 4 rows.
    int size = smaller <= 32 ? 32 : smaller <= 64 ? 64 : 128;
    int columns = (w + size - 1) / size, rows = (h + size - 1) / size;
    if (!chunks->chunks || columns != chunks->columns || rows != chunks->rows ||
        bitmap_Width(chunks->chunks[0]) != size) {
        // A picture of another size than the chunks were cut for: cut it anew.
        if (chunks->chunks) bitmap_FreeChunked(chunks);
        *chunks = ChunkedBitmap{};
        bitmap_MakeChunked(bitmap, chunks);
        return;
    }
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < columns; j++) {
            BitmapHandle chunk = chunks->chunks[i * columns + j];
            uint16_t *dst = bitmap_Pixels(chunk);
            if (!dst) continue;
            // Chunks at the right and bottom edge take what is left: for a height of 480 the
            // fourth row has 480 - 384 = 96 lines.
            int cw = std::min(size, w - j * size), ch = std::min(size, h - i * size);
            for (int y = 0; y < ch; y++)
                std::memcpy(dst + y * size, src + static_cast<size_t>(i * size + y) * w + j * size,
                            static_cast<size_t>(cw) * 2);
            // The chunk is reused with new texels, so a copy that the texture cache already holds
            // is out of date.
            Bitmaps[chunk].flags |= BITMAP_DIRTY;
        }
    }
}

// The position is ignored: the picture goes to the top left corner at full alpha.
void opengl_CopyBitmapToScreen(BitmapHandle bitmap, int, int) {
    if (ScreenCopyMode == 1) {
        FreeScreenCopy();
        // If the cutting fails the mode stays 1, so the next copy tries again from the start.
        if (bitmap_MakeChunked(bitmap, &ScreenCopyChunks)) ScreenCopyMode = 2;
    } else {
        opengl_BitmapToChunks(bitmap, &ScreenCopyChunks);
    }
    if (ScreenCopyChunks.chunks) renderer_DrawChunked(&ScreenCopyChunks, 0, 0, 255);
}

void opengl_PrepareScreenCopy(bool on) {
    ScreenCopyMode = on ? 1 : 0;
}

// The back end as the front end reaches it ---------------------------------------------------------------

int OpenGlBackend::Init(AppShell *app, const RendererSettings *settings) {
    return opengl_Init(app, settings);
}
void OpenGlBackend::Close() {
    // A failed start has cleaned up after itself, so there is nothing to do unless the back end is
    // running.
    if (Ready()) opengl_Close();
}
int OpenGlBackend::ApplySettings(const RendererSettings *settings) {
    // Needs no check here, since opengl_ApplySettings stores the settings without touching GL when
    // the back end is not running.
    return opengl_ApplySettings(settings);
}
void OpenGlBackend::GetState(RendererState *state) {
    opengl_GetState(state);
}
void OpenGlBackend::BeginFrame(int left, int top, int right, int bottom, int clearFlags) {
    // Before a start there is no context to receive GL calls, so this and the methods like it do
    // nothing until Ready holds.
    if (Ready()) opengl_BeginFrame(left, top, right, bottom, clearFlags);
}
void OpenGlBackend::Flip() {
    if (Ready()) opengl_Flip();
}
void OpenGlBackend::FrameStats(RendererFrameStats *stats) {
    opengl_FrameStats(stats);
}
void OpenGlBackend::ResetFrameCounters() {
    // Clears the running counts only; the figures of the last finished frame stay.
    OpenGLFrameCounters = RendererFrameStats{};
}
void OpenGlBackend::GetViewportSize(int *width, int *height) {
    opengl_GetViewportSize(width, height);
}
float OpenGlBackend::AspectRatio() {
    return opengl_AspectRatio();
}
void OpenGlBackend::SetTextureMode(int mode) {
    if (Ready()) opengl_SetTextureMode(mode);
}
void OpenGlBackend::SetShadeMode(int mode) {
    if (Ready()) opengl_SetShadeMode(mode);
}
void OpenGlBackend::SetLightColorMode(int mode) {
    // Writes to OpenGLState alone, so it works without a context, but opengl_Init resets that
    // state and a value set before the start is lost.
    opengl_SetLightColorMode(mode);
}
void OpenGlBackend::SetBlendMode(uint8_t mode) {
    if (Ready()) opengl_SetBlendMode(mode);
}
void OpenGlBackend::SetConstantAlpha(uint8_t alpha) {
    opengl_SetConstantAlpha(alpha);
}
void OpenGlBackend::SetAlphaScale(float scale) {
    opengl_SetAlphaScale(scale);
}
float OpenGlBackend::GetAlphaScale() {
    return opengl_GetAlphaScale();
}
void OpenGlBackend::SetSolidColor(uint32_t color) {
    opengl_SetSolidColor(color);
}
void OpenGlBackend::SetTextureWrap(int wrap) {
    opengl_SetTextureWrap(wrap);
}
void OpenGlBackend::SetTextureFilter(bool on) {
    opengl_SetTextureFilter(on);
}
void OpenGlBackend::EnableDepthTest(bool on) {
    if (Ready()) opengl_EnableDepthTest(on);
}
void OpenGlBackend::SetDepthWrite(bool on) {
    if (Ready()) opengl_SetDepthWrite(on);
}
void OpenGlBackend::SetDepthRange(float nearZ, float farZ) {
    opengl_SetDepthRange(nearZ, farZ);
}
void OpenGlBackend::EnableFog(bool on) {
    if (Ready()) opengl_EnableFog(on);
}
void OpenGlBackend::SetFogRange(float start, float end) {
    if (Ready()) opengl_SetFogRange(start, end);
}
void OpenGlBackend::SetFogColor(uint32_t color) {
    if (Ready()) opengl_SetFogColor(color);
}
void OpenGlBackend::DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    if (Ready()) opengl_DrawPolygon(handle, points, count, kind);
}
void OpenGlBackend::DrawLine2D(int x1, int y1, int x2, int y2) {
    if (Ready()) opengl_DrawLine2D(x1, y1, x2, y2);
}
void OpenGlBackend::DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    if (Ready()) opengl_DrawLine3D(p0, p1);
}
void OpenGlBackend::FillRectangle(uint32_t color, int x1, int y1, int x2, int y2) {
    if (Ready()) opengl_FillRectangle(color, x1, y1, x2, y2);
}
void OpenGlBackend::PutPixel(uint32_t color, int x, int y) {
    if (Ready()) opengl_PutPixel(color, x, y);
}
int OpenGlBackend::ReadPixel(int x, int y) {
    // Returns 0 when not running, which is also what a black pixel with zero alpha reads as.
    return Ready() ? opengl_ReadPixel(x, y) : 0;
}
void OpenGlBackend::ClearToColor(uint32_t color) {
    if (Ready()) opengl_ClearToColor(color);
}
void OpenGlBackend::ClearDepth() {
    if (Ready()) opengl_ClearDepth();
}
void OpenGlBackend::FlushTextures() {
    if (Ready()) opengl_FlushTextures();
}
void OpenGlBackend::CaptureScreen(BitmapHandle bitmap) {
    if (Ready()) opengl_CaptureScreen(bitmap);
}
void OpenGlBackend::CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) {
    if (Ready()) opengl_CopyBitmapToScreen(bitmap, x, y);
}
void OpenGlBackend::PrepareScreenCopy(bool on) {
    // Just sets the mode, so it may be called before the start; the chunks are cut at the next
    // copy.
    opengl_PrepareScreenCopy(on);
}
