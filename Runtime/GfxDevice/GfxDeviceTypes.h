#pragma once
// The small value types every user of the graphics device names: renderer
// and threading-mode ids, resource ids and handles, and the enumerations that
// device operations take by value. Plain data, no behaviour beyond trivial
// helpers, so any layer above the device may include it cheaply.
//
// Enumerations whose full list belongs to the code that gives them meaning
// (pixel formats, GPU program types) are declared here without enumerators
// and with a fixed underlying type; their owners define them in full with the
// same underlying type.
#include <cstddef>
#include <cstdint>

// ---- renderers, threading modes, sync points ---------------------------------

// Which back end a device talks to. The ids are stable numbers that logs,
// settings and the host's API choice refer to.
enum GfxDeviceRenderer : int32_t
{
    kGfxRendererD3D11 = 2,
    kGfxRendererNull = 4,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
    kGfxRendererPSVita = 12,
    kGfxRendererPS4 = 13,
    kGfxRendererXboxOne = 14,
    kGfxRendererMetal = 16,
    kGfxRendererOpenGLCore = 17,
    kGfxRendererD3D12 = 18,
    kGfxRendererVulkan = 21,
    kGfxRendererSwitch = 22,
    kGfxRendererXboxOneD3D12 = 23,
    kGfxRendererCount = 24,
};

inline bool IsGfxRendererOpenGLES(GfxDeviceRenderer renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x;
}
// OpenGL ES 2, OpenGL ES 3 and desktop OpenGL core.
inline bool IsGfxRendererOpenGLFamily(GfxDeviceRenderer renderer)
{
    return IsGfxRendererOpenGLES(renderer) || renderer == kGfxRendererOpenGLCore;
}

// How rendering is threaded; fixed once at graphics start-up.
enum GfxThreadingMode : int32_t
{
    kGfxThreadingModeDirect = 0,                 // the main thread drives the real device
    kGfxThreadingModeNonThreaded = 1,            // a client device executes each call at once
    kGfxThreadingModeThreaded = 2,               // a render worker replays the client's commands
    kGfxThreadingModeLegacyJobs = 3,             // as 2, with work split into graphics jobs
    kGfxThreadingModeNativeJobs = 4,             // as 2, jobs recording natively
    kGfxThreadingModeNativeJobsWithoutRenderThread = 5, // real device used directly, native jobs
};

// Where in the frame asynchronous graphics jobs are ended.
enum GfxDeviceGraphicsJobsSyncPoint : int32_t
{
    kGfxJobsSyncEndOfFrame = 0,
    kGfxJobsSyncAfterScriptUpdate = 1,
    kGfxJobsSyncAfterScriptLateUpdate = 2,
    kGfxJobsSyncWaitForPresent = 3,
    kGfxJobsSyncNow = 4, // only as an argument: end them now whatever the configured point
};

enum GfxCreateDeviceFlags : uint32_t
{
    kGfxCreateDeviceFlagsNone = 0,
};

// Which side a present-frame or device callback runs on.
enum GfxDeviceCallbackThread : int32_t
{
    kGfxDeviceCallbackMainThread = 0,
    kGfxDeviceCallbackRenderThread = 1,
};

// ---- resource ids and handles ---------------------------------------------------

// A texture's id: exists before and independently of the device's native
// texture. 0 is none; real ids start at 11.
struct TextureID
{
    uint32_t m_ID = 0;

    constexpr TextureID() = default;
    constexpr explicit TextureID(uint32_t id) : m_ID(id) {}

    constexpr bool IsValid() const { return m_ID != 0; }
    constexpr bool operator==(const TextureID& o) const { return m_ID == o.m_ID; }
    constexpr bool operator!=(const TextureID& o) const { return m_ID != o.m_ID; }
    constexpr bool operator<(const TextureID& o) const { return m_ID < o.m_ID; }
};

// A compute (or other device) buffer's id; 0 is invalid.
typedef uint32_t ComputeBufferID;

// A constant-buffer binding: interned name index in the low 32 bits, byte
// size in the high 32 bits.
typedef uint64_t CbKey;
inline constexpr CbKey MakeCbKey(uint32_t nameIndex, uint32_t size)
{
    return static_cast<uint64_t>(nameIndex) | (static_cast<uint64_t>(size) << 32);
}
inline constexpr uint32_t GetCbKeyNameIndex(CbKey key) { return static_cast<uint32_t>(key); }
inline constexpr uint32_t GetCbKeySize(CbKey key) { return static_cast<uint32_t>(key >> 32); }

// Scheduled geometry work: bit 31 marks a main-thread fence; low 31 bits all
// ones means none.
typedef uint32_t GeometryJobFence;
inline constexpr GeometryJobFence kGeometryJobFenceNone = 0x7FFFFFFFu;
inline constexpr bool IsGeometryJobFenceNone(GeometryJobFence fence) { return (fence & 0x7FFFFFFFu) == 0x7FFFFFFFu; }

struct RenderSurfaceBase;

// A render surface as passed through the device: null when there is none.
struct RenderSurfaceHandle
{
    RenderSurfaceBase* object = nullptr;

    constexpr RenderSurfaceHandle() = default;
    constexpr explicit RenderSurfaceHandle(RenderSurfaceBase* surface) : object(surface) {}

    constexpr bool IsValid() const { return object != nullptr; }
    void Reset() { object = nullptr; }
    constexpr bool operator==(const RenderSurfaceHandle& o) const { return object == o.object; }
    constexpr bool operator!=(const RenderSurfaceHandle& o) const { return object != o.object; }
};

// Opaque device handles; 0 is null.
struct ComputeProgramHandle
{
    uintptr_t object = 0;
    constexpr bool IsValid() const { return object != 0; }
};
struct ConstantBufferHandle
{
    uintptr_t object = 0;
    constexpr bool IsValid() const { return object != 0; }
};
struct RayTracingProgramHandle
{
    uintptr_t object = 0;
    constexpr bool IsValid() const { return object != 0; }
};

// ---- formats and dimensions -----------------------------------------------------

// The engine's pixel formats; defined in full by the texture format table.
enum GraphicsFormat : int32_t;
// The GPU program kinds, numbered as the program creation code lists them
// (the plug-in interface declares the same type).
typedef int ShaderGpuProgramType;

enum TextureDimension : int32_t
{
    kTexDimUnknown = -1,
    kTexDimNone = 0,
    kTexDimAny = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCUBE = 4,
    kTexDim2DArray = 5,
    kTexDimCubeArray = 6,
};

enum DepthBufferFormat : int32_t
{
    kDepthFormatNone = 0,
    kDepthFormatMin16bits_NoStencil = 1,
    kDepthFormatMin24bits_Stencil = 2,
};

enum TextureUploadFlags : uint32_t
{
    kUploadTextureDefault = 0,
    // The data stays valid until the shared record is released, so a
    // threaded device may read it later instead of copying it.
    kUploadTextureDontCopyData = 1 << 0,
};

enum TextureUsageMode : int32_t
{
    kTexUsageNone = 0,
};

enum SurfaceCreateFlags : uint32_t
{
    kSurfaceCreateFlagNone = 0,
    kSurfaceCreateMipmap = 0x2,
    kSurfaceCreateSRGB = 0x4,
    kSurfaceCreateShadowmap = 0x8,
    kSurfaceCreateRandomWrite = 0x10,
    kSurfaceCreateNeverUsed = 0x40, // dummy: no storage
    kSurfaceCreateAutoGenMips = 0x80,
    kSurfaceCreateDynamicallyScalable = 0x100,
    kSurfaceCreateMultiview = 0x200,
    kSurfaceCreateVRShared = 0x400,
    kSurfaceCreateNoDepthScaling = 0x1000,
    kSurfaceCreateMemoryless = 0x2000,
    kSurfaceCreateNoResolve = 0x4000,
    kSurfaceCreateBackBufferLike = 0x8000,
    kSurfaceCreatePixelFormatViews = 0x10000,
};

enum SurfaceUsage : int32_t
{
    kSurfaceUsageDefault = 0,
};

enum FastMemoryFlags : uint32_t
{
    kFastMemoryFlagsNone = 0,
};

enum GfxRTLoadAction : uint8_t
{
    kGfxRTLoadActionLoad = 0,
    kGfxRTLoadActionClear = 1,
    kGfxRTLoadActionDontCare = 2,
};

enum GfxRTStoreAction : uint8_t
{
    kGfxRTStoreActionStore = 0,
    kGfxRTStoreActionResolve = 1,
    kGfxRTStoreActionStoreAndResolve = 2,
    kGfxRTStoreActionDontCare = 3,
};

// ---- drawing -------------------------------------------------------------------

enum GfxPrimitiveType : int32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
    kPrimitiveTypeCount = 6,
};

enum GfxClearFlags : uint32_t
{
    kGfxClearNone = 0,
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearDepthStencil = kGfxClearDepth | kGfxClearStencil,
    kGfxClearAll = kGfxClearColor | kGfxClearDepth | kGfxClearStencil,
};

enum CullMode : int32_t
{
    kCullUnknown = -1,
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
};

// Shader stages; slot 0 of per-stage arrays stays empty.
enum ShaderType : int32_t
{
    kShaderNone = 0,
    kShaderVertex = 1,
    kShaderFragment = 2,
    kShaderGeometry = 3,
    kShaderHull = 4,
    kShaderDomain = 5,
    kShaderRayTracing = 6,
    kShaderTypeCount = 7,
};

// Vertex channels: 0 position, 1 normal, 2 tangent, 3 colour, 4..11 texture
// coordinates 0..7, 12 blend weights, 13 blend indices; a mask has bit n for
// channel n.
typedef uint32_t ShaderChannelMask;
// The vertex inputs a shader wants.
typedef uint32_t VertexInputMasks;

enum GraphicsTier : int32_t
{
    kGraphicsTier1 = 0,
    kGraphicsTier2 = 1,
    kGraphicsTier3 = 2,
};

// ---- buffers -------------------------------------------------------------------

enum GfxBufferTarget : uint32_t
{
    kGfxBufferTargetNone = 0,
    kGfxBufferTargetVertex = 0x1,
    kGfxBufferTargetIndex = 0x2,
    kGfxBufferTargetComputeKinds = 0x5F0,
    kGfxBufferTargetAppendCounterKinds = 0xC0,
    kGfxBufferTargetNamedRaw = 0x200,
};

enum GfxBufferMode : uint32_t
{
    kGfxBufferModeImmutable = 0,
    kGfxBufferModeDynamic = 1,      // shared dynamic-buffer mode, in-place updates
    kGfxBufferModeCircular = 2,     // shared dynamic-buffer mode, in-place updates
    kGfxBufferModeSubUpdates = 4,   // write-combined CPU memory, thread-safe writes
};

enum GfxUpdateBufferFlags : uint32_t
{
    kGfxUpdateBufferConsumeNow = 0,
    kGfxUpdateBufferDataStaysValid = 1, // data valid until the shared record is released
};

enum GfxDefaultVertexBufferType : int32_t
{
    kGfxDefaultVertexBufferBlack = 0, // 20 bytes a vertex
    kGfxDefaultVertexBufferWhite = 1, // 28 bytes a vertex
    kGfxDefaultVertexBufferCount = 2,
};

// What a buffer is to be: compared field by field.
struct GfxBufferDesc
{
    uint64_t size = 0;
    uint32_t stride = 0;
    GfxBufferTarget target = kGfxBufferTargetNone;
    GfxBufferMode mode = kGfxBufferModeImmutable;
    uint32_t flags = 0;
    ComputeBufferID computeBufferID = 0;

    bool operator==(const GfxBufferDesc& o) const
    {
        return size == o.size && stride == o.stride && target == o.target && mode == o.mode &&
               flags == o.flags && computeBufferID == o.computeBufferID;
    }
    bool operator!=(const GfxBufferDesc& o) const { return !(*this == o); }
};

// One piece of a ranged buffer update: offset relative to the written span.
struct GfxUpdateBufferRange
{
    uint32_t offset = 0;
    uint32_t size = 0;
    const void* data = nullptr;
};

// One draw range of a mesh draw.
struct DrawBuffersRange
{
    GfxPrimitiveType topology = kPrimitiveTriangles;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(DrawBuffersRange) == 32, "draw ranges are 32-byte records");

// Packed description of the extra channels copied by the dynamic batcher:
// bits 0..31 byte offset of the first extra channel, 32..39 extra bytes per
// vertex, 40..47 that stream's stride, 48..55 stream 0's stride.
struct GfxTransformVerticesParams
{
    uint64_t packed = 0;
};

// What a vertex transform reads and writes (TransformVertices).
enum GfxTransformVerticesFlags : uint32_t
{
    kGfxTransformVerticesNone = 0,
    kTransformNormals = 0x001,       // source normal follows the position; transformed and written
    kTransformTangents = 0x002,      // source tangent (4 floats); transformed and written
    kSourceHasNormals = 0x004,       // tangents without kTransformNormals sit after a normal (byte 24)
    kGenerateNormal = 0x008,         // write a normal made from the matrix
    kWriteColor = 0x010,             // write the call's constant 32-bit colour
    kWriteZeroUV = 0x020,            // write two zero floats at the end of each vertex
    kGenerateTangent = 0x040,        // write a tangent made from the matrix
    kNormalsInverseTranspose = 0x080, // normals use the inverse transpose of the upper 3x3
    kSpriteSource = 0x100,           // sprite geometry: generated normal along -z, tangent w = -1
    kFlipX = 0x200,                  // positions use the matrix times scale(-1, 1, 1)
    kFlipY = 0x400,                  // positions use the matrix times scale(1, -1, 1)
    kGeneratedDataFlags = kGenerateNormal | kWriteColor | kWriteZeroUV | kGenerateTangent,
};

// ---- stereo --------------------------------------------------------------------

enum SinglePassStereo : int32_t
{
    kSinglePassStereoNone = 0,
    kSinglePassStereoSideBySide = 1,
    kSinglePassStereoInstancing = 2,
    kSinglePassStereoMultiview = 3,
};

enum StereoscopicEye : int32_t
{
    kStereoscopicEyeLeft = 0,
    kStereoscopicEyeRight = 1,
};

enum MonoOrStereoscopicEye : int32_t
{
    kMonoOrStereoscopicEyeLeft = 0,
    kMonoOrStereoscopicEyeRight = 1,
    kMonoOrStereoscopicEyeMono = 2,
};

enum TargetEyeMask : int32_t
{
    kTargetEyeMaskNone = 0,
    kTargetEyeMaskLeft = 1,
    kTargetEyeMaskRight = 2,
    kTargetEyeMaskBoth = 3,
};

// ---- textures ------------------------------------------------------------------

// The sampler record of a texture.
struct GfxTextureSamplingParams
{
    TextureDimension dimension = kTexDim2D;
    int32_t filterMode = 1;
    int32_t wrapU = 0;
    int32_t wrapV = 0;
    int32_t wrapW = 0;
    int32_t anisotropy = 1;
    float mipBias = 0.0f;
    bool hasMipMaps = false;
    int32_t colorSpace = 0;
    int32_t shadowSamplingMode = 0;
};

// What a device reports for a threaded texture creation.
struct ThreadedTextureCreationSettings
{
    bool needsNewTextureID = false; // the id already names a native texture
    bool needsCopyStep = false;
    bool noWaitForPrevious = false;
};

// Tile size of a sparse texture.
struct SparseTextureInfo
{
    int32_t tileWidth = 1;
    int32_t tileHeight = 1;
};

// ---- compute, ray tracing, fences ------------------------------------------------

enum ComputeQueueType : int32_t
{
    kComputeQueueTypeBackground = 0,
    kComputeQueueTypeUrgent = 1,
    kComputeQueueTypeGraphics = 3,
};

enum GPUFenceType : int32_t
{
    kGPUFenceTypeAsyncQueue = 0,
    kGPUFenceTypeCPUSynchronisation = 1,
};

enum SynchronisationStage : int32_t
{
    kSynchronisationStageVertexProcessing = 0,
    kSynchronisationStagePixelProcessing = 1,
};

// 0: the shader's own resources; 1: the global ones.
enum RayTracingShaderResourceScope : int32_t
{
    kRayTracingScopeLocal = 0,
    kRayTracingScopeGlobal = 1,
    kRayTracingScopeCount = 2,
};
