// Stands in for opengl32 and wgl: the OpenGL 1.1 entry points bound by name at run time, the rendering
// context of a window, buffer swaps, the device gamma ramp and the display-mode change. Backed by an SDL2
// OpenGL context (compatibility profile) on the application's SDL window; the entry points come from
// SDL_GL_GetProcAddress, so no OpenGL library is linked.
#pragma once

#include <cstdint>

// The scalar types of the OpenGL calls, as the driver's ABI has them.
using GLenum = unsigned int;
using GLbitfield = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLubyte = unsigned char;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;

// The values the renderer sends; they are fixed by the OpenGL ABI.
constexpr GLenum GL_POINTS = 0x0000;
constexpr GLenum GL_LINES = 0x0001;
constexpr GLenum GL_POLYGON = 0x0009;
constexpr GLenum GL_DEPTH_BUFFER_BIT = 0x00000100;
constexpr GLenum GL_COLOR_BUFFER_BIT = 0x00004000;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_DST_COLOR = 0x0306;
constexpr GLenum GL_LEQUAL = 0x0203;
constexpr GLenum GL_GREATER = 0x0204;
constexpr GLenum GL_FOG = 0x0B60;
constexpr GLenum GL_FOG_START = 0x0B63;
constexpr GLenum GL_FOG_END = 0x0B64;
constexpr GLenum GL_FOG_MODE = 0x0B65;
constexpr GLenum GL_FOG_COLOR = 0x0B66;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_ALPHA_TEST = 0x0BC0;
constexpr GLenum GL_DITHER = 0x0BD0;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
constexpr GLenum GL_PERSPECTIVE_CORRECTION_HINT = 0x0C50;
constexpr GLenum GL_FOG_HINT = 0x0C54;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_FASTEST = 0x1101;
constexpr GLenum GL_NICEST = 0x1102;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_SMOOTH = 0x1D01;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_MODULATE = 0x2100;
constexpr GLenum GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_TEXTURE_ENV = 0x2300;
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr GLenum GL_LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_CLAMP = 0x2900;
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
constexpr GLenum GL_REPEAT = 0x2901;
constexpr GLenum GL_UNSIGNED_SHORT_4_4_4_4 = 0x8033;
constexpr GLenum GL_UNSIGNED_SHORT_5_5_5_1 = 0x8034;
constexpr GLenum GL_RGBA4 = 0x8056;
constexpr GLenum GL_RGB5_A1 = 0x8057;
constexpr GLenum GL_VERTEX_ARRAY = 0x8074;
constexpr GLenum GL_COLOR_ARRAY = 0x8076;
constexpr GLenum GL_TEXTURE_COORD_ARRAY = 0x8078;
constexpr GLenum GL_TEXTURE_MAX_LEVEL = 0x813D;
constexpr GLenum GL_TEXTURE0_ARB = 0x84C0;

// Every entry point the renderer binds, in the order it binds them: return type, name, parameters.
#define H3_GL_ENTRY_POINTS(X)                                                                                \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref))                                                        \
    X(void, glBegin, (GLenum mode))                                                                          \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                                  \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                                   \
    X(void, glClear, (GLbitfield mask))                                                                      \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                                  \
    X(void, glClearDepth, (GLclampd depth))                                                                  \
    X(void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b))                                                   \
    X(void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a))                                        \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                         \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer))                  \
    X(void, glDeleteTextures, (GLsizei n, const GLuint *textures))                                           \
    X(void, glDepthFunc, (GLenum func))                                                                      \
    X(void, glDepthMask, (GLboolean flag))                                                                   \
    X(void, glDepthRange, (GLclampd nearVal, GLclampd farVal))                                               \
    X(void, glDisable, (GLenum cap))                                                                         \
    X(void, glDisableClientState, (GLenum array))                                                            \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                                         \
    X(void, glDrawPixels, (GLsizei w, GLsizei h, GLenum format, GLenum type, const void *pixels))            \
    X(void, glEnable, (GLenum cap))                                                                          \
    X(void, glEnableClientState, (GLenum array))                                                             \
    X(void, glEnd, ())                                                                                       \
    X(void, glFlush, ())                                                                                     \
    X(void, glFogf, (GLenum pname, GLfloat param))                                                           \
    X(void, glFogfv, (GLenum pname, const GLfloat *params))                                                  \
    X(void, glFogi, (GLenum pname, GLint param))                                                             \
    X(const GLubyte *, glGetString, (GLenum name))                                                           \
    X(void, glHint, (GLenum target, GLenum mode))                                                            \
    X(void, glLoadIdentity, ())                                                                              \
    X(void, glMatrixMode, (GLenum mode))                                                                     \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))               \
    X(void, glPixelStorei, (GLenum pname, GLint param))                                                      \
    X(void, glPixelTransferi, (GLenum pname, GLint param))                                                   \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units))                                                \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *data))  \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                             \
    X(void, glShadeModel, (GLenum mode))                                                                     \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer))               \
    X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param))                                         \
    X(void, glTexImage2D,                                                                                    \
      (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,        \
       GLenum type, const void *pixels))                                                                     \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                                     \
    X(void, glTexSubImage2D,                                                                                 \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,       \
       const void *pixels))                                                                                  \
    X(void, glVertex2i, (GLint x, GLint y))                                                                  \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z))                                                   \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void *pointer))                 \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h))                                            \
    X(void, glColor4fv, (const GLfloat *v))                                                                  \
    X(void, glVertex3fv, (const GLfloat *v))                                                                 \
    X(void, glTexCoord4fv, (const GLfloat *v))

// The three multitexture functions, fetched from the current context.
#define H3_GL_EXTENSION_POINTS(X)                                                                            \
    X(void, glActiveTextureARB, (GLenum unit))                                                               \
    X(void, glClientActiveTextureARB, (GLenum unit))                                                         \
    X(void, glMultiTexCoord4f, (GLenum unit, GLfloat s, GLfloat t, GLfloat r, GLfloat q))

#define H3_GL_POINTER(ret, name, params) ret(*name) params = nullptr;
struct GlEntryPoints {
    H3_GL_ENTRY_POINTS(H3_GL_POINTER)
    H3_GL_EXTENSION_POINTS(H3_GL_POINTER)
};
#undef H3_GL_POINTER

// The bound entry points. Tests may wrap one to watch the calls the renderer makes.
extern GlEntryPoints Gl;

// Opens the OpenGL library of the video system and binds every entry point by name. False, with every
// pointer null, when the library does not open or a name is missing.
bool gl_LoadLibrary();
// The entry points are bound and still those of the running video system.
bool gl_LibraryLoaded();
// Looks up a function of the current context (extensions); null when it has none.
void *gl_GetProcAddress(const char *name);
// Fetches the three multitexture functions, stopping at the first one missing; false when one is.
bool gl_LoadExtensionPoints();

// The window can carry an OpenGL context: in place of choosing and setting a pixel format, which the
// video system does when it creates the window.
bool gl_SetPixelFormat(void *window);
// A compatibility-profile context on the window, made current; null on failure.
void *gl_CreateContext(void *window);
bool gl_MakeCurrent(void *window, void *context);
void gl_DeleteContext(void *context);
void gl_SwapBuffers(void *window);

// Puts the window at the top left of the screen at this size, in front of other windows, and full screen
// when the display offers exactly this mode (else as a window of that size). False when the window
// cannot take the size.
bool gl_ChangeDisplayMode(void *window, int width, int height, int bits);
// The desktop's own mode again; the window leaves full screen.
void gl_RestoreDisplayMode(void *window);

// The device gamma ramp: 256 red, then 256 green, then 256 blue entries.
bool gl_GetGammaRamp(void *window, uint16_t *ramp);
bool gl_SetGammaRamp(void *window, const uint16_t *ramp);
