/*
 * Keeps the table of entry point names, turns screen codes into sizes and decides which device a
 * library name opens. Opening goes through one shared pointer: when a device has been installed it
 * is handed out, otherwise the built-in Linux device is. No device is created or freed here, so
 * opening twice gives the same object and its state is shared by whoever holds it.
 */
#include "platform/glide.h"

#include <cstring>

// The array length is fixed by GLIDE_ENTRY_POINTS. A name removed without lowering that constant
// would leave a null at the end, which HasEntryPoint would pass to strcmp; a name too many does
// not compile.
const char *const GlideEntryPointNames[GLIDE_ENTRY_POINTS] = {
    "ConvertAndDownloadRle",
    "grAADrawLine",
    "grAADrawPoint",
    "grAADrawPolygon",
    "grAADrawPolygonVertexList",
    "grAADrawTriangle",
    "grAlphaBlendFunction",
    "grAlphaCombine",
    "grAlphaControlsITRGBLighting",
    "grAlphaTestFunction",
    "grAlphaTestReferenceValue",
    "grBufferClear",
    "grBufferNumPending",
    "grBufferSwap",
    "grCheckForRoom",
    "grChromakeyMode",
    "grChromakeyValue",
    "grClipWindow",
    "grColorCombine",
    "grColorMask",
    "grConstantColorValue",
    "grConstantColorValue4",
    "grCullMode",
    "grDepthBiasLevel",
    "grDepthBufferFunction",
    "grDepthBufferMode",
    "grDepthMask",
    "grDisableAllEffects",
    "grDitherMode",
    "grDrawLine",
    "grDrawPlanarPolygon",
    "grDrawPlanarPolygonVertexList",
    "grDrawPoint",
    "grDrawPolygon",
    "grDrawPolygonVertexList",
    "grDrawTriangle",
    "grErrorSetCallback",
    "grFogColorValue",
    "grFogMode",
    "grFogTable",
    "grGammaCorrectionValue",
    "grGlideGetState",
    "grGlideGetVersion",
    "grGlideInit",
    "grGlideSetState",
    "grGlideShamelessPlug",
    "grGlideShutdown",
    "grHints",
    "grLfbConstantAlpha",
    "grLfbConstantDepth",
    "grLfbLock",
    "grLfbReadRegion",
    "grLfbUnlock",
    "grLfbWriteColorFormat",
    "grLfbWriteColorSwizzle",
    "grLfbWriteRegion",
    "grRenderBuffer",
    "grResetTriStats",
    "grSplash",
    "grSstControl",
    "grSstIdle",
    "grSstIsBusy",
    "grSstOrigin",
    "grSstPerfStats",
    "grSstQueryBoards",
    "grSstQueryHardware",
    "grSstResetPerfStats",
    "grSstScreenHeight",
    "grSstScreenWidth",
    "grSstSelect",
    "grSstStatus",
    "grSstVRetraceOn",
    "grSstVideoLine",
    "grSstWinClose",
    "grSstWinOpen",
    "grTexCalcMemRequired",
    "grTexClampMode",
    "grTexCombine",
    "grTexCombineFunction",
    "grTexDetailControl",
    "grTexDownloadMipMap",
    "grTexDownloadMipMapLevel",
    "grTexDownloadMipMapLevelPartial",
    "grTexDownloadTable",
    "grTexDownloadTablePartial",
    "grTexFilterMode",
    "grTexLodBiasValue",
    "grTexMaxAddress",
    "grTexMinAddress",
    "grTexMipMapMode",
    "grTexMultibase",
    "grTexMultibaseAddress",
    "grTexNCCTable",
    "grTexSource",
    "grTexTextureMemRequired",
    "grTriStats",
    "gu3dfGetInfo",
    "gu3dfLoad",
    "guAADrawTriangleWithClip",
    "guAlphaSource",
    "guColorCombineFunction",
    "guDrawPolygonVertexListWithClip",
    "guDrawTriangleWithClip",
    "guEncodeRLE16",
    "guEndianSwapBytes",
    "guEndianSwapWords",
    "guFogGenerateExp",
    "guFogGenerateExp2",
    "guFogGenerateLinear",
    "guFogTableIndexToW",
    "guTexAllocateMemory",
    "guTexChangeAttributes",
    "guTexCombineFunction",
    "guTexCreateColorMipMap",
    "guTexDownloadMipMap",
    "guTexDownloadMipMapLevel",
    "guTexGetCurrentMipMap",
    "guTexGetMipMapInfo",
    "guTexMemQueryAvail",
    "guTexMemReset",
    "guTexSource",
};

namespace {
// Not owned: whoever installs a device keeps it alive while it can still be opened or used. Null
// means that the Linux device is handed out.
GlideDevice *Installed = nullptr;
} // namespace

// Searches the table for the code, so 7 gives 640 by 480. For an unknown code the outputs are left
// untouched, and the caller must test the result before reading them.
bool glide_ResolutionSize(int code, int *width, int *height) {
    static const struct {
        int code, width, height;
    } sizes[] = {
        {GLIDE_RES_512x384, 512, 384},     {GLIDE_RES_640x400, 640, 400}, {GLIDE_RES_640x480, 640, 480},
        {GLIDE_RES_800x600, 800, 600},     {GLIDE_RES_960x720, 960, 720}, {GLIDE_RES_1024x768, 1024, 768},
        {GLIDE_RES_1600x1200, 1600, 1200},
    };
    for (const auto &s : sizes) {
        if (s.code != code) continue;
        *width = s.width;
        *height = s.height;
        return true;
    }
    return false;
}

// The name must match exactly, letter case included. Null is tested first because strcmp needs a
// real string.
GlideDevice *plat_GlideOpen(const char *library) {
    if (!library || std::strcmp(library, "glide2x.dll") != 0) return nullptr;
    return Installed ? Installed : plat_GlideLinuxDevice();
}

// Nothing to release, since opening made nothing: the device is either the static one or belongs
// to its installer.
void plat_GlideClose(GlideDevice *) {}

// Affects later opens; a pointer already handed out still leads to the earlier device.
void plat_GlideSetDevice(GlideDevice *device) {
    Installed = device;
}
