#pragma once
// The OpenGL ES part of the capability record: what the context offers and
// which driver workarounds apply. Filled once by the capability set-up
// (CapsGLES.h) when the device initialises; the shared record
// GraphicsCaps gets the fields it has at the same time; every other part of the device
// tests these flags instead of asking for extensions. Zeroed on
// construction; read-only once filled, from any thread.
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/Graphics/Format.h"

#include <cstdint>
#include "Runtime/Containers/CoreString.h"

// Engine-wide capabilities that the OpenGL ES set-up decides but the shared
// capability record (GraphicsCaps) does not hold yet. They keep the names
// the shared record will give them, so moving them there is a rename.
struct GraphicsCapsEngineGLES
{
    int32_t glesMajorVersion = 0;
    int32_t glesMinorVersion = 0;
    int32_t glesVersionNumber = 0;          // the integer of "OpenGL ES <n>"
    bool isES = false;
    bool isGLES2 = false;
    bool isDesktopGL = false;
    bool usesOpenGLES = false;
    uint32_t shaderCapsMask = 0;            // shader requirement bits the device meets
    uint32_t supportedShaderLanguageLevels = 0;
    core::string vendorString{kMemGfxDevice};
    core::string rendererString{kMemGfxDevice};
    core::string versionString{kMemGfxDevice};
    core::string driverVersionString{kMemGfxDevice};
    core::string deviceVersionString{kMemGfxDevice};

    bool hasTiledGpu = false;
    bool hasHiddenSurfaceRemovalGpu = false;
    bool hasInvalidateFramebuffer = false;
    bool hasNonTiledDepthResolve = false;
    bool hasRenderToMipmap = false;
    float videoMemoryMB = 0.0f;
    bool hasStereoscopic = false;
    bool hasDrawIndirect = false;
    bool hasDrawBaseVertex = false;
    int32_t defaultBufferTarget = 0;        // 1 array buffer, 2 copy-write buffer
    bool hasMultiSampleAutoResolve = false;
    bool hasMultiSample = false;
    int32_t maxAASamples = 1;
    bool hasSRGBReadWrite = false;
    bool hasMipLevelBias = false;
    bool hasMipMaxLevel = false;
    int32_t npotSupport = 0;                // 1 restricted, 2 full
    bool hasMirrorOnceWrap = false;
    bool hasSparseTextures = false;
    bool has3DTexture = false;
    bool has2DArrayTexture = false;
    uint32_t copyTextureSupport = 0;
    int32_t maxAnisoLevel = 1;
    bool hasAnisoFilter = false;
    bool has3DRenderTarget = false;
    bool hasDepthTexture = false;
    bool hasDepthStencilTexture = false;
    bool hasShadowCompare = false;
    bool hasNativeShadowMap = false;
    bool hasShadowSampler = false;
    uint32_t vertexFormatDimensionMasks[12] = {}; // bit n-1: n components allowed
    bool isRecentDevice = false;
    bool hasRenderTargetArrayIndexFromAnyShader = false;
    bool hasMultiviewOrLayered = false;
    int32_t maxTransformFeedbackBuffers = 0;
    int32_t minBufferSize = 0;              // smallest pooled buffer, in bytes
    int32_t maxFragmentUniformComponents = 0;
    int32_t maxConstantBufferBindings = 0;
    int32_t constantBufferOffsetAlignment = 0;
    bool hasSetConstantBufferRange = false;
    bool hasBlendAdvancedCoherent = false;
    bool hasTimerQuery = false;
    int32_t singlePassStereo = 0;           // 0 none, 1 desktop, 2 layer index, 3 multiview
    int32_t maxComputeBufferInputsVertex = 0;
    int32_t maxComputeBufferInputsFragment = 0;
    int32_t maxComputeBufferInputsGeometry = 0;
    int32_t maxComputeBufferInputsHull = 0;
    int32_t maxComputeBufferInputsDomain = 0;
    int32_t maxComputeBufferInputsCompute = 0;
    int32_t maxComputeWorkGroupInvocations = 0;
    int32_t maxComputeWorkGroupSize[3] = {};
    bool hasExplicitUniformLocation = false;
    bool hasGraphicsFormatQuery = false;

    // Usage masks per graphics format (FormatUsageGLES.h) and the default
    // formats chosen from them.
    uint32_t formatUsage[kGraphicsFormatCount] = {};
    int32_t defaultFormatLDR = 0;
    int32_t defaultFormatLDRSRGB = 0;
    int32_t defaultFormatHDR = 0;
    int32_t defaultFormatSingleChannel = 0;
};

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
    // BGRA8 textures can be stored blue first (GL_EXT_texture_format_BGRA8888
    // on OpenGL ES): a copy between such a texture and a blue-first surface
    // is a memory copy, where red-first storage read through a swizzle
    // would have to be converted texel by texel.
    bool hasTextureFormatBGRA8888 = false;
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

    GraphicsCapsEngineGLES engine;
};

// The process's OpenGL ES capability record; zero until the device fills it.
GraphicsCapsGLES& GetGraphicsCapsGLES();
extern GraphicsCapsGLES* g_GraphicsCapsGLES;
// Restores the record to zero (tests only).
void ResetGraphicsCapsGLESForTests();
