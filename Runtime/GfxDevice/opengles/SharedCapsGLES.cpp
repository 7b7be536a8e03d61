#include "Runtime/GfxDevice/opengles/SharedCapsGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/Format.h"

#include <algorithm>

namespace gles
{
    void FillSharedCaps(const GraphicsCapsGLES& glesCaps, GraphicsCaps& caps)
    {
        const GraphicsCapsEngineGLES& engine = glesCaps.engine;
        caps.copyTextureSupport = static_cast<int32_t>(engine.copyTextureSupport);
        caps.npotSupport = engine.npotSupport;
        caps.hasMirrorOnceWrap = engine.hasMirrorOnceWrap;
        caps.has3DTextures = engine.has3DTexture;
        caps.has2DArrayTextures = engine.has2DArrayTexture;
        // Shader requirement bit 13: cube-array textures.
        caps.hasCubeArrayTextures = (engine.shaderCapsMask & 0x2000u) != 0;
        caps.hasImmutableTextureStorage = glesCaps.hasTextureStorage;
        caps.hasMultisampling = engine.hasMultiSample;
        // Levels are uploaded one by one, so a texture can start below its
        // top level and be raised later.
        caps.hasMipStreaming = true;
        caps.hasSRGBWrite = engine.hasSRGBReadWrite;

        caps.hasRenderTargetDepthTextures = engine.hasDepthTexture;
        caps.hasShadowMaps = engine.hasDepthTexture && engine.hasNativeShadowMap;
        caps.has3DRenderTextures = engine.has3DRenderTarget;
        caps.hasAutoResolve2D = engine.hasMultiSampleAutoResolve;

        if (engine.defaultFormatLDR != 0)
            caps.defaultFormatLDR[0] = engine.defaultFormatLDR;
        if (engine.defaultFormatLDRSRGB != 0)
            caps.defaultFormatLDR[1] = engine.defaultFormatLDRSRGB;
        if (engine.defaultFormatHDR != 0)
            caps.SetDefaultHDRFormat(engine.defaultFormatHDR);

        // The OpenGL ES record lists what each format supports (bit n: usage
        // n); the shared record lists what it lacks.
        const int count = std::min(int(kGraphicsFormatCount), int(GraphicsCaps::kFormatUsageTableSize));
        for (int format = 0; format < count; ++format)
            caps.formatUsageDenied[format] = ~engine.formatUsage[format];
        // The stencil formats are the depth-stencil formats it renders.
        caps.stencilFormats.clear();
        for (int format = 1; format < count; ++format)
            if (IsStencilFormat(GraphicsFormat(format)) && (engine.formatUsage[format] & (1u << 4)) != 0)
                caps.stencilFormats.push_back(format);
    }
}
