#pragma once
// The OpenGL ES part of the capability record: what the context offers and
// which driver workarounds apply. Filled once by the capability set-up
// (CapsGLES.h) when the device initialises; every other part of the device
// tests these flags instead of asking for extensions. Zeroed on
// construction; read-only once filled, from any thread.
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"

#include <cstdint>

struct GraphicsCapsGLES
{
    GfxDeviceLevelGL level = kGfxLevelUninitialized; // after lowering to the context
    bool isClamped = false;                           // "force-clamped": no feature from extensions

    // Vendor and renderer.
    bool isVideoCoreGpu = false;
    bool isMaliGpu = false;
    bool isAdrenoGpu = false;
    bool isTegraGpu = false;
    bool isIntelGpu = false;
    bool isNvidiaGpu = false;
    bool isAmdGpu = false;
    bool isAmdVegaGpu = false;
    bool isVivanteGpu = false;
    bool isES2OnlyGpu = false;
    bool isVivante = false;
    bool isESLevel = false;

    // Features.
    bool hasDebugLabel = false;
    bool hasDebugOutput = false;
    bool hasNvDepthNonlinear = false;
    bool hasNvCoverageSample = false;
    bool hasGeometryShader = false;
    bool hasTessellationShader = false;
    bool hasComputeShader = false;
    bool hasSRGBDecode = false;
    bool hasTextureView = false;
    bool hasFullMipStorage = false;
    bool hasTextureBaseLevel = false;
    bool hasTextureStorage = false;
    bool hasTextureBuffer = false;
    bool hasTextureStorageExt = false;
    bool hasTextureSwizzle = false;
    bool hasTextureRG = false;
    bool hasDirectTextureAccess = false;
    bool hasSeamlessCubemap = false;
    bool hasSamplerObject = false;
    bool hasInternalFormatQuery = false;
    bool hasVertexTextures = false;
    bool hasPackedDepthStencil = false;
    bool hasInvalidateFramebuffer = false;
    bool hasBlitFramebuffer = false;
    bool hasReadDrawFramebuffer = false;
    bool hasScaledMultisampleResolve = false;
    bool hasDrawBuffers = false;
    bool hasDepth24 = false;
    bool hasES2Compatibility = false;
    bool hasES3Compatibility = false;
    bool hasES31Compatibility = false;
    bool hasES32Compatibility = false;
    bool hasClearDepthFloat = false;
    bool hasMapbuffer = false;
    bool hasMapbufferRange = false;
    bool hasBufferCopy = false;
    bool hasVertexArrayObject = false;
    bool hasHighpFloatInFragmentShader = false;
    bool hasShaderTextureLod = false;
    bool hasInstancedAttributes = false;
    bool hasMultiview = false;
    bool hasMultiviewMultisample = false;
    bool hasProgramPointSize = false;
    bool hasUniformBuffer = false;
    bool hasPolygonMode = false;
    bool hasDisjointTimerQuery = false;
    bool hasClipDistance = false;
    bool hasDepthClamp = false;
    bool hasImageLoadStore = false;
    bool hasTexture2DMS = false;
    bool hasASTCDecodeMode = false;
    bool hasASTCDecodeModeRGB9E5 = false;
    bool hasFenceSync = false;
    bool hasDynamicIndexing = false;

    // Workarounds.
    bool buggyShadowMapsOnES2Adreno = false;
    bool requireShaderVersionTranslation = false;
    bool useBufferTargetPerUse = false;       // bind each buffer to its use's target, not the default one
    uint32_t framebufferTargetForBackbuffer = 0; // GL_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER
    int32_t adrenoUniformLimitA = 0;
    int32_t adrenoUniformLimitB = 0;          // also the default run-time instancing array size

    // Limits.
    int32_t maxUniformBufferSize = 0;
    int32_t maxVertexAttributes = 0;          // at most 15
    int32_t maxShaderStorageBufferBindings = 0; // at most 24
    int32_t maxAtomicCounterBufferBindings = 0; // at most 8

    // The shading language version as two digits ('3', '0' for "300 es"),
    // which shader patching writes into "#version" lines.
    char shaderLanguageMajorDigit = 0;
    char shaderLanguageMinorDigit = 0;
};
