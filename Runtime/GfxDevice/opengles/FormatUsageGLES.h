#pragma once
// What the device can do with each graphics format: the usage mask per
// format, decided from the context's level and extensions. Computed once by
// the capability set-up.
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"

#include <cstdint>

struct GraphicsCapsGLES;

// Usage bits of a format.
enum FormatUsageFlags : uint32_t
{
    kUsageSample = 0x1,
    kUsageLinear = 0x2,
    kUsageSparse = 0x4,
    kUsageRender = 0x10,
    kUsageBlend = 0x20,
    kUsageGetPixels = 0x40,
    kUsageSetPixels = 0x80,
    kUsageSetPixels32 = 0x100,
    kUsageReadPixels = 0x200,
    kUsageLoadStore = 0x400,
    kUsageMSAA2x = 0x800,
    kUsageMSAA4x = 0x1000,
    kUsageMSAA8x = 0x2000,
    kUsageMSAA16x = 0x4000,
};

// The feature switches the usage masks are built from. Extensions count
// only when the device is not clamped; FillFormatFeatures applies that.
struct FormatFeaturesGLES
{
    bool sRGB8 = false;          // 8-bit sRGB textures and targets
    bool sRGBR8 = false;
    bool sRGBRG8 = false;
    bool bgraSource = false;     // BGRA uploads
    bool textureRG = false;      // one- and two-channel formats
    bool integerTextures = false;
    bool snormTextures = false;
    bool norm16 = false;
    bool snormRender = false;
    bool halfTextures = false;
    bool halfLinear = false;
    bool halfRender = false;     // four-channel half targets
    bool halfRenderRG = false;   // one- and two-channel half targets
    bool floatTextures = false;
    bool floatLinear = false;
    bool floatRender = false;
    bool floatBlend = false;
    bool packedFloat = false;    // 11-11-10 and 9-9-9-5 textures
    bool rgb10a2 = false;
    bool rgb10a2Render = false;
    bool depthTexture = false;
    bool depth24 = false;
    bool packedDepthStencil = false;
    bool depth32F = false;
    bool dxt = false;
    bool dxtSRGB = false;
    bool rgtc = false;
    bool bptc = false;
    bool pvrtc = false;
    bool pvrtcSRGB = false;
    bool etc1 = false;
    bool etc1AsETC2 = false;     // format 118 is uploaded as ETC2 (above ES 2.0)
    bool etc2 = false;
    bool astcLDR = false;
    bool astcHDR = false;
    bool sparse = false;
    bool loadStore = false;
};

// The switches for a filled OpenGL ES capability record and the current
// extension bits. isAmdGpu and the renderer decide two vendor exceptions.
FormatFeaturesGLES FillFormatFeatures(const GraphicsCapsGLES& caps, bool hasDepthTexture, bool hasSparseTextures,
                                      const char* renderer);

// The usage mask of one format (GraphicsFormat 0 to 150) without the CPU
// pixel-access bits and without multisampling; 0 outside the enumeration.
uint32_t GetFormatUsage(int32_t graphicsFormat, const FormatFeaturesGLES& features);
