#pragma once
// The one record of what the running graphics device can do. The back end
// fills it while it creates the device (the recording test device fills it
// from whatever a test sets), then `SharedCapsPostInitialize` completes it and
// tells the listeners of the graphics-capabilities-changed callbacks.
//
// Threads: written on the thread that creates the device, before any other
// thread renders; read-only afterwards (reads take no lock). Tests may reset
// it between cases with `ResetGraphicsCapsForTests`.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct GraphicsCaps
{
    // The device's identification: GPU name (quoted by CheckGPUSupported's
    // messages), vendor, and API and driver version texts. ClearMemory
    // frees them when the device goes.
    core::string rendererString;
    core::string vendorString;
    core::string versionStrings[3];
    // Video memory in MB.
    float videoMemoryMB = 16.0f;

    // The graphics tier shaders are chosen for; written by GfxDevice::SetActiveTier.
    GraphicsTier activeTier = kGraphicsTier3;

    // Depth conventions: clip-space depth runs from -1 to 1 (OpenGL family),
    // and whether the depth buffer is reversed (1 near, 0 far).
    bool usesMinusOneToOneClipDepth = false;
    bool usesReverseZ = false;
    // Texture coordinates start at the bottom (OpenGL family); such devices
    // never flip render textures.
    bool usesOpenGLTextureCoords = false;

    bool has32BitIndexBuffer = true;
    int32_t maxTextureSize = 4096;
    int32_t maxCubeMapSize = 4096;
    int32_t maxRenderTextureSize = 4096;
    int32_t maxTextureArraySlices = 256;
    int32_t maxTextureUnits = 16;
    int32_t maxMRTs = 1;
    int32_t maxRandomWriteTargets = 0;
    // Buffers a compute kernel may bind, and the same limit per shader
    // stage (FillDefaultComputeBufferInputsLimits derives the six).
    enum { kComputeBufferInputStages = 6 };
    int32_t maxComputeBufferInputs = 0;
    int32_t maxComputeBufferInputsPerStage[kComputeBufferInputStages] = {};
    // The graphics formats usable as stencil, as the device lists them.
    dynamic_array<int32_t> stencilFormats{kMemGfxDevice};

    bool hasGPUFence = false;
    // The device completes asynchronous texture readbacks (its
    // RequestAsyncReadbackData does more than refuse).
    bool hasAsyncGPUReadback = false;
    // Textures can be uploaded from a lower mip level and later raised
    // (texture mip streaming).
    bool hasMipStreaming = false;
    bool hasMemorylessMSAA = false;
    bool hasMipLevelBelowFullChain = true;
    bool hasInstancing = false;
    bool hasNativeRenderPass = false;
    bool hasComputeShaders = false;
    bool hasDynamicResolution = false;
    bool hasRandomWriteTargetSupport = false;
    bool hasNativeQuads = false;
    // OpenGL ES (and OpenGL core): whether one shared dynamic buffer may be
    // written in consecutive chunks within a frame; when clear every chunk
    // starts at the front of its buffer.
    bool hasDynamicVBOSubAllocation = false;
    bool hasSeparateBlendPerTarget = false;
    bool hasBlendMinMax = false;
    bool hasBlendLogicOps = false;
    bool hasBlendAdvanced = false;
    bool hasMultisampling = false;
    bool hasThreadedTextureCreation = false;
    // The device's AllocateBufferInternal and its render-state creation
    // (CreateBlendState and the like) may run on any thread while another
    // thread drives the device (a buffer is usable once its initialisation,
    // made on the device thread, has run). The threaded client then hands
    // out the real objects instead of substitutes.
    bool hasThreadSafeResourceCreation = false;
    // Volume, 2D-array and cube-array textures (OpenGL ES 3.0 has the first two).
    bool has3DTextures = true;
    bool has2DArrayTextures = true;
    bool hasCubeArrayTextures = false;
    bool hasSRGBWrite = false;
    // Texture copy support bits; 0x10: copies that convert formats (through
    // a render target) are possible.
    int32_t copyTextureSupport = 0;

    // Texture sampling and upload: non-power-of-two support (0 none, 1
    // restricted: no mip maps, clamp only; 2 full), the mirror-once wrap
    // mode, immutable texture storage (OpenGL family), and whether every
    // update of an uploaded texture must be a full upload.
    int32_t npotSupport = 2;
    bool hasMirrorOnceWrap = true;
    bool hasImmutableTextureStorage = true;
    bool requiresFullTextureUpload = false;
    // Per GraphicsFormat value, the FormatUsage bits (1 << usage) the device
    // lacks; all zero means every usage of every format is supported.
    enum { kFormatUsageTableSize = 160 };
    uint32_t formatUsageDenied[kFormatUsageTableSize] = {};

    // The LDR format per colour space (0 gamma, 1 linear), as the device
    // sets it: RGBA8 UNorm, RGBA8 sRGB unless it says otherwise.
    int32_t defaultFormatLDR[2] = {8, 4};
    // The default formats by kind: LDR colour (the LDR format of the active
    // colour space), HDR colour, depth-stencil, shadow map and video. The
    // start values are those InitDefaultFormat picks for the gamma space on
    // a device rendering RGBA16 SFloat, so a device that never initialises
    // them (the recording test device) answers sensible formats.
    enum DefaultFormatKind { kDefaultFormatLDR = 0, kDefaultFormatHDR = 1, kDefaultFormatDepthStencil = 2, kDefaultFormatShadow = 3,
                             kDefaultFormatVideo = 4, kDefaultFormatCount = 5 };
    int32_t defaultFormats[kDefaultFormatCount] = {8, 48, 92, 90, 141};
    // The colour space the LDR default follows (the last one given).
    int32_t defaultFormatColorSpace = 0;
    enum { kDefaultFormatAnyColorSpace = 3 };
    // The default format of the kind: for LDR with colour space 0 or 1 that
    // space's LDR format; otherwise (kDefaultFormatAnyColorSpace: the
    // current one) the stored default. 0 (None) for an unknown kind.
    int32_t GetGraphicsFormat(int32_t kind, int32_t colorSpace) const;
    // Picks the default formats once the device filled its formats: the
    // LDR default of the colour space; HDR in order of preference
    // (74 when the tier's HDR mode is 2, then 48, then 52, each only if it
    // can be rendered, else 8); depth-stencil, shadow and video formats.
    void InitDefaultFormat(int32_t activeColorSpace, int32_t tierHDRMode);
    // The LDR default follows the colour space (after it or the device's
    // per-space pair changed).
    void UpdateDefaultLDRFormat(int32_t activeColorSpace);
    void SetDefaultHDRFormat(int32_t format) { defaultFormats[kDefaultFormatHDR] = format; }
    // Whether the format is in the stencil-format list.
    bool IsStencilFormatSupported(int32_t format) const;
    // Copies the compute buffer inputs into the first five per-stage limits
    // and caps the sixth at 32.
    void FillDefaultComputeBufferInputsLimits();

    // Render textures: which kinds the device can create and render into,
    // and how it treats multisampled and memoryless surfaces.
    bool hasRenderTargetDepthTextures = true;   // depth-only (DepthAuto) targets
    bool hasShadowMaps = true;                  // shadow-map (ShadowAuto) targets
    bool hasStencilTextures = false;            // a separate stencil view of a depth surface
    bool hasDepthCubemaps = true;
    bool has3DRenderTextures = true;
    bool hasMultisampledArrays = false;
    // The multisampled colour surface resolves itself when sampled, so no
    // separate resolve surface is made (2D; 2D array).
    bool hasAutoResolve2D = false;
    bool hasAutoResolve2DArray = false;
    // The depth of a colour render texture can be sampled by shaders.
    bool hasSampleableDepthOfColorTarget = true;
    // Memoryless surfaces take no memory (single-sampled; multisampled).
    bool memorylessTakesNoMemory = false;
    bool memorylessMSAATakesNoMemory = false;

    // Largest constant buffer, in bytes, and the largest flexible instancing
    // array batch (0: no limit; read for OpenGL ES 3 style renderers only).
    uint32_t maxConstantBufferSize = 16384;
    uint32_t maxFlexibleArrayBatchSize = 0;

    // Bit 0: the device has default vertex buffers.
    uint32_t vertexBufferFeatures = 0;

    // Set by a back end whose GPU keeps native graphics jobs on one job and
    // the legacy worker paths (see GfxDevice::GetNumGraphicsJobs).
    bool limitNativeGraphicsJobsToOne = false;

    // The GPU program types an OpenGL ES device accepts, as
    // ShaderGpuProgramType values.
    enum { kMaxGLESProgramTypes = 16 };
    int32_t glesProgramTypes[kMaxGLESProgramTypes] = {};
    int32_t glesProgramTypeCount = 0;

    // The device runs ray-tracing shaders.
    bool hasRayTracing = false;

    // Render targets that live only in tile memory; wide-colour output.
    bool hasMemorylessRenderTargets = false;
    bool hasWideColor = false;

    // GPU read-back of GraphicsFormat 69 is allowed; scripts may render to
    // render-texture format 29.
    bool allowReadbackOfFormat69 = false;
    bool renderTextureFormat29Allowed = false;
    // Shader capability bits (bit 7: one input of the deferred paths) and
    // whether depth textures can be sampled; SharedCapsPostInitialize
    // derives the two deferred paths from them, the simultaneous render
    // targets and the physical memory.
    uint32_t shaderCapsBits = 1;
    bool hasNativeDepthTexture = false;
    bool hasPrePassRenderLoop = false;
    bool hasDeferredRenderLoop = false;
    // The depth the deferred paths render serves as the camera depth
    // texture (no separate depth pass is made for them).
    bool deferredPathsSupplyDepth = false;

    // Whether the device's list holds the program type.
    bool SupportsGLESProgramType(int32_t type) const;

    // Fills the record (and the Metal-only facts, metal::g_MetalCaps) for
    // the host's Metal device, metal::g_Device; nothing without one.
    void InitMetal();

    // Completes the record after the device filled it and invokes the
    // graphics-capabilities-changed callbacks.
    void SharedCapsPostInitialize();
    // Empties the identification strings and frees their storage.
    void ClearMemory();
    // ClearMemory on the process's record (when the device is destroyed).
    static void CleanupGraphicsCapsMemory();
};

// What decides whether a device is good enough to start on.
struct GPUSupportFacts
{
    int32_t renderer = 0;              // GfxDeviceRenderer value
    const char* rendererString = "";   // the GPU's name, quoted in messages
    bool sRGBReadWrite = false;
    int32_t activeColorSpace = 0;      // 1 linear
    int32_t glesRequiredFeatureLevel = 0;
    int32_t driverMajor = 0;
    int32_t driverMinor = 0;
};
// Empty when the device is good enough, else the reason (linear rendering
// without sRGB support; an OpenGL ES or OpenGL driver below what the
// required level asks for).
core::string CheckGPUSupported(const GPUSupportFacts& facts);

// The process's record. Never null.
GraphicsCaps& GetGraphicsCaps();

// Restores every field to its default (tests only; not synchronised).
void ResetGraphicsCapsForTests();
