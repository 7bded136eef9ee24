// Stands in for DirectDraw 4 and Direct3D 6 with only what the Direct3D back end asks of them: listing
// drivers and their hardware devices, the steps of creating the objects (each of which may fail), the
// display mode, surfaces (flip chain, depth buffer, textures with mip chains, upload surfaces) with lock,
// Blt, IsLost and Flip, the pixel-format lists, the device's capabilities, the viewport, render and
// texture-stage states, DrawPrimitive and a gamma control that may be absent. Names and values are our
// own.
//
// Two devices: the Linux device, which draws through the software rasterizer's edge walk into the display
// library's 16-bit buffer and shows it with the display library's flip, and the recording device of the
// tests, with lists, capabilities and formats to configure, failures to script and every call logged.
// Both keep their surfaces in memory. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Pixel formats --------------------------------------------------------------------------------------------
enum : uint32_t {
    D3DPF_RGB = 0x01,
    D3DPF_ALPHA = 0x02, // the alpha mask is in use
    D3DPF_ZBUFFER = 0x04,
    D3DPF_FOURCC = 0x08,
    D3DPF_BUMPDUDV = 0x10,
};
constexpr uint32_t D3D_FOURCC_DXT1 = 0x31545844; // "DXT1"

struct D3dPixelFormat {
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    int bits = 0; // bits per pixel, depth bits of a depth format, bump bits of a du/dv one
    // Colour masks; for du/dv: du, dv and luminance in the first three.
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};
D3dPixelFormat d3d_Format1555();
D3dPixelFormat d3d_Format4444();
D3dPixelFormat d3d_Format565();
D3dPixelFormat d3d_FormatDepth(int bits);
D3dPixelFormat d3d_FormatDxt1();
D3dPixelFormat d3d_FormatBumpDuDv();

// Surfaces
// -----------------------------------------------------------------------------------------------------
enum : uint32_t {
    D3DCAPS_PRIMARY = 0x001,
    D3DCAPS_FLIP = 0x002,
    D3DCAPS_COMPLEX = 0x004,
    D3DCAPS_3DDEVICE = 0x008,
    D3DCAPS_BACKBUFFER = 0x010,
    D3DCAPS_ZBUFFER = 0x020,
    D3DCAPS_VIDEOMEMORY = 0x040,
    D3DCAPS_SYSTEMMEMORY = 0x080,
    D3DCAPS_TEXTURE = 0x100,
    D3DCAPS_MIPMAP = 0x200,
};
enum : uint32_t {
    D3DCAPS2_TEXTUREMANAGE = 0x1,
    D3DCAPS2_HINTSTATIC = 0x2,
    D3DCAPS2_HINTDYNAMIC = 0x4,
};

struct D3dSurfaceDesc {
    uint32_t caps = 0, caps2 = 0;
    int width = 0, height = 0;
    D3dPixelFormat format;
    int backBuffers = 0;   // flip chain
    int mipLevels = 0;     // 0: none
    int textureStage = -1; // -1: not named
};

struct D3dRect {
    int left, top, right, bottom;
};

enum D3dResult : int { D3D_OK = 0, D3D_FAILED = 1, D3D_SURFACE_LOST = 2 };

class D3dDevice;

class D3dSurface {
  public:
    D3dSurface(D3dDevice *device, const D3dSurfaceDesc &desc);
    virtual ~D3dSurface() = default;

    // A rectangle of the surface (null: all of it). The pitch is in bytes.
    virtual D3dResult Lock(const D3dRect *rect, uint16_t **pixels, int *pitch);
    virtual void Unlock();
    // Copies the source's rectangle (null: all of it) to the same place of this surface.
    virtual D3dResult Blt(D3dSurface *source, const D3dRect *rect);
    virtual D3dResult IsLost();
    virtual D3dResult Restore();
    virtual D3dResult Flip(bool wait);
    // The back buffer of a flip chain, or the next level of a mip chain; null when there is none.
    virtual D3dSurface *GetAttached(uint32_t caps);
    virtual D3dResult AttachDepth(D3dSurface *depth);
    // The surface as a texture, as asked of it before binding; false when it cannot be one.
    virtual bool QueryTexture();
    void Release();

    const D3dSurfaceDesc &Desc() const { return Desc_; }
    int Width() const { return Desc_.width; }
    int Height() const { return Desc_.height; }
    // Pixels in rows of Pitch() pixels; what drawing reads and writes.
    uint16_t *Pixels() { return Store ? Store : Own.data(); }
    int Pitch() const { return Store ? StorePitch : Desc_.width; }
    D3dSurface *Depth() { return DepthSurface; }

    D3dDevice *Device;
    // Set while the surface reports itself lost; Restore clears it.
    bool Lost = false;
    // Where the pixels live when they are not the surface's own (the Linux device's back buffer).
    uint16_t *Store = nullptr;
    int StorePitch = 0;                 // pixels
    std::vector<D3dSurface *> Attached; // the back buffer, or the next mip level
    int Locks = 0;

  protected:
    friend class D3dDevice;
    D3dSurfaceDesc Desc_;
    std::vector<uint16_t> Own;
    D3dSurface *DepthSurface = nullptr;
};

// Enumeration, capabilities, states
// -----------------------------------------------------------------------------
struct D3dDriverInfo {
    bool primary; // the primary display driver: no identifier is passed for it
    int id;
    std::string description;
};

struct D3dDeviceInfo {
    int id;
    // A software device has no hardware description, or one without flags.
    bool hasHardwareDesc;
    uint32_t hardwareFlags;
};

enum : uint32_t { D3DDEVCAPS_SEPARATE_TEXTURE_MEMORIES = 0x1 };
enum : uint32_t { D3DTEXOPCAPS_MODULATE = 0x1, D3DTEXOPCAPS_BUMPENVMAP = 0x2 };
enum : uint32_t { D3DRASTERCAPS_WBUFFER = 0x1, D3DRASTERCAPS_FOGVERTEX = 0x2 };
enum : uint32_t { D3DFILTERCAPS_MIPLINEAR = 0x1 };

struct D3dCaps {
    uint32_t deviceCaps = 0;
    uint32_t textureOpCaps = D3DTEXOPCAPS_MODULATE;
    int simultaneousTextures = 1;
    uint32_t rasterCaps = 0;
    uint32_t filterCaps = 0;
};

enum D3dRenderState : int {
    D3DRS_TEXTUREPERSPECTIVE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAFUNC,
    D3DRS_ALPHAREF,
    D3DRS_DITHERENABLE,
    D3DRS_ZENABLE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ZFUNC,
    D3DRS_CULLMODE,
    D3DRS_SHADEMODE,
    D3DRS_FOGENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_COUNT
};

enum D3dStageState : int {
    D3DTSS_COLOROP,
    D3DTSS_COLORARG1,
    D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,
    D3DTSS_MINFILTER,
    D3DTSS_MAGFILTER,
    D3DTSS_MIPFILTER,
    D3DTSS_TEXCOORDINDEX,
    D3DTSS_ADDRESS,
    D3DTSS_ADDRESSU,
    D3DTSS_ADDRESSV,
    D3DTSS_BUMPENVMAT00,
    D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11,
    D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET,
    D3DTSS_COUNT
};

// Values of the states.
enum : uint32_t {
    D3DCMP_ALWAYS = 1,
    D3DCMP_GREATER,
    D3DCMP_LESSEQUAL,
};
enum : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum : uint32_t { D3DCULL_NONE = 1 };
enum : uint32_t { D3DSHADE_GOURAUD = 2 };
enum : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE,
    D3DBLEND_SRCCOLOR,
    D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA,
};
enum : uint32_t {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1,
    D3DTOP_MODULATE,
    D3DTOP_MODULATE2X,
    D3DTOP_ADD,
    D3DTOP_BLENDTEXTUREALPHA,
    D3DTOP_BUMPENVMAP,
};
enum : uint32_t { D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2 };
enum : uint32_t { D3DTFG_POINT = 1, D3DTFG_LINEAR = 2 }; // magnification and minification alike
enum : uint32_t { D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3 };
enum : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_CLAMP = 2 };

// Vertices as DrawPrimitive takes them: pre-transformed and pre-lit.
struct D3dVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // 0xAARRGGBB
    uint32_t specular; // 0xAARRGGBB; the alpha is the fog factor
    float u, v;
    float u1, v1; // the second texture's, when two are given
};
enum D3dPrimitive : int { D3DPT_TRIANGLEFAN = 6, D3DPT_LINELIST = 2 };
enum : uint32_t { D3DFVF_TEX1 = 1, D3DFVF_TEX2 = 2, D3DFVF_LINE = 0 };

enum : uint32_t { D3DCLEAR_TARGET = 0x1, D3DCLEAR_ZBUFFER = 0x2 };

struct D3dViewportDesc {
    int x, y, width, height;
    float clipX, clipY, clipWidth, clipHeight, minZ, maxZ;
};

enum D3dTransform : int { D3DTS_WORLD = 1, D3DTS_VIEW = 2, D3DTS_PROJECTION = 3 };

// The device: the DirectDraw object, its Direct3D interface, the 3D device and its viewport in one. Every
// step may be scripted to fail by its name (the recording device), and every call is logged by name.
class D3dDevice {
  public:
    virtual ~D3dDevice();

    // Listing and creating -------------------------------------------------------------------------------
    virtual bool EnumerateDrivers(std::vector<D3dDriverInfo> *out);
    // DirectDrawCreate with a driver (-1: the primary display driver), then its Direct3D interface and its
    // devices; Release forgets the objects of the listing.
    virtual bool CreateDirectDraw(int driver);
    virtual bool QueryDirectDraw4();
    virtual bool QueryDirect3D();
    virtual bool EnumerateDevices(std::vector<D3dDeviceInfo> *out);
    virtual void ReleaseDirectDraw();

    virtual bool SetCooperativeLevel(void *window, bool exclusive);
    virtual bool SetDisplayMode(int width, int height, int bits);
    virtual void RestoreDisplayMode();
    // Null when the surface cannot be made.
    virtual D3dSurface *CreateSurface(const D3dSurfaceDesc &desc);
    virtual bool EnumerateDepthFormats(std::vector<D3dPixelFormat> *out);
    virtual bool EnumerateTextureFormats(std::vector<D3dPixelFormat> *out);
    virtual bool CreateDevice(int device, D3dSurface *target);
    virtual void ReleaseDevice();
    virtual D3dCaps GetCaps();
    virtual bool CreateViewport();
    virtual bool AddViewport();
    virtual bool SetViewport(const D3dViewportDesc &desc);
    virtual bool SetCurrentViewport();
    virtual void ReleaseViewport();
    virtual bool HasGammaControl();
    virtual void SetGammaRamp(const uint16_t ramp[256]);
    virtual void EvictManagedTextures();

    // Drawing
    // ----------------------------------------------------------------------------------------------------
    virtual bool BeginScene();
    virtual bool EndScene();
    virtual void Clear(const D3dRect &rect, uint32_t flags, uint32_t color, float z);
    virtual void SetRenderState(D3dRenderState state, uint32_t value);
    virtual void SetStageState(int stage, D3dStageState state, uint32_t value);
    // A texture surface on a stage (null: none).
    virtual bool SetTexture(int stage, D3dSurface *texture);
    virtual void SetTransform(D3dTransform which, const float matrix[16]);
    virtual void DrawPrimitive(D3dPrimitive type, uint32_t fvf, const D3dVertex *vertices, int count);

    // What the device holds
    // --------------------------------------------------------------------------------------
    uint32_t RenderStates[D3DRS_COUNT] = {};
    uint32_t StageStates[8][D3DTSS_COUNT] = {};
    D3dSurface *Textures[8] = {};
    D3dSurface *Target = nullptr;
    int ModeWidth = 0, ModeHeight = 0, ModeBits = 0;
    uint16_t GammaRamp[256] = {};

    // Configuration (the recording device's tests set these) -----------------------------------------------
    std::vector<D3dDriverInfo> Drivers;
    // The devices of each driver, by the driver's place in Drivers.
    std::vector<std::vector<D3dDeviceInfo>> DevicesOf;
    std::vector<D3dPixelFormat> DepthFormats, TextureFormats;
    D3dPixelFormat PrimaryFormat;
    D3dCaps Caps;
    bool GammaControl = true;
    // Display modes refused by SetDisplayMode, as width * 10000 + height.
    std::vector<int> RefusedModes;
    // Steps that fail, by name, and how many more times (-1: always).
    std::map<std::string, int> Failures;
    // Flips still to report a lost surface.
    int LostFlips = 0;

    // Every call by name and its numbers, e.g. "SetRenderState 3 1".
    std::vector<std::string> Log;
    // The vertices of the last DrawPrimitive while calls are logged.
    std::vector<D3dVertex> LastVertices;
    bool LogCalls = true;
    // Every span on the plain per-pixel writer: the reference the span loops are compared with.
    bool PerPixelSpans = false;
    int CountOf(const std::string &prefix) const;
    // Surfaces made and still held.
    std::vector<D3dSurface *> Surfaces;

    // True (and counted down) when the named step is scripted to fail.
    bool Fails(const char *step);
    void Record(const char *format, ...) __attribute__((format(printf, 2, 3)));

  protected:
    int CurrentDriver = -2;
    bool InScene = false;
    friend class D3dSurface;
    // A surface tells the device it is gone.
    void Forget(D3dSurface *surface);
    // The flip chain was shown.
    virtual void Present(D3dSurface *) {}
};

// The tests' device: one driver with one hardware device, 1-5-5-5, 4-4-4-4 and 16-bit depth, until told
// otherwise; draws into memory like the Linux device.
class RecordingD3dDevice : public D3dDevice {
  public:
    RecordingD3dDevice();
};

// The Linux device: one driver, one hardware device, formats 1-5-5-5, 4-4-4-4 and 16-bit depth, one
// texture stage. Its 5-5-5 primary's back buffer is the display library's buffer, the display mode is
// set through the display library and a flip shows the buffer through it.
class LinuxD3dDevice : public D3dDevice {
  public:
    LinuxD3dDevice();
    bool SetDisplayMode(int width, int height, int bits) override;
    void RestoreDisplayMode() override;
    D3dSurface *CreateSurface(const D3dSurfaceDesc &desc) override;

  protected:
    void Present(D3dSurface *primary) override;
};

// The device the back end starts on; tests install a recording one (null: the Linux device).
D3dDevice *d3d_Device();
void d3d_SetDevice(D3dDevice *device);
