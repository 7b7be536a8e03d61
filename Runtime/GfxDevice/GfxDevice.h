#pragma once
// GfxDevice: the one interface through which the engine renders, with the
// state every back end shares (built-in shader values, transforms, render
// switches, statistics, back-buffer surfaces, shared buffers).
//
// Ownership: a device is created by the device factory (GfxDeviceSetup.h),
// lives until DestroyGfxDevice and allocates under its memory label. Objects
// it hands out (buffers, state objects, surfaces, programs) belong to it and
// are returned through the matching Delete/Destroy operation.
//
// Threads: a device object is used by one thread at a time: the main thread
// for the threaded client or a direct device, the render worker for the real
// device behind a client. Code finds the device of its own thread with
// GetGfxDevice(). The exceptions are noted on the operation
// (CreateComputeBufferID, texture id creation).
//
// Failures: an operation a back end does not support logs an error naming it
// ("CopyBuffer is not supported by this GfxDevice") and changes nothing.
//
// The pure virtual operations must be provided by every back end; every
// other operation has the base behaviour its comment gives (no comment: the
// base does nothing and returns null, false, zero or an empty handle).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/SinglePassStereoSupport.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

class GfxBuffer;
class GfxDevice;
class GpuProgram;
class GpuProgramParameters;
class ImageReference;
class ShaderPropertySheet;
class SubProgram;
class VertexDeclaration;
class DrawImmediate;
class GeometryJobTasks;
struct DynamicBatchingState;
struct VertexDeclarationMRUCacheSet;
class DynamicVBO;
class FrameTimingManager;
class GfxTimerQuery;
class ScalableBufferManager;
struct CreateGpuProgramOutput;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;
struct DynamicVBOBuffer;
struct DynamicVBOScratchMemory;
struct GeometryJobData;
struct GeometryJobInstruction;
struct GfxAsyncReadbackData;
struct GfxAsyncReadbackRequestDesc;
struct GfxBatchHeader;
struct GfxBlendState;
struct GfxDepthState;
struct GfxRasterState;
struct GfxRenderTargetSetup;
struct GfxStencilState;
struct GfxTextureParam;
struct GfxSamplerParam;
struct GPUFenceInternals;
struct GraphicsCaps;
struct GPUSkinPoseBuffer;
struct MatrixArrayJobOutput;
struct RenderPassSetup;
struct RenderSurfaceBase;
struct RayTracingShaderDesc;
struct RayTracingAccelerationStructure;
struct RayTracingShaderFunctionResources;
struct ComputeShaderKernel;
struct ComputeShaderCB;
struct ComputeShaderParam;
struct ComputeShaderResources;
struct SharedGeometryJobData;
struct SharedMeshData;
struct SharedTextureData;
struct SubPrograms;
struct TextureCreateData;
struct TextureUploadMemory;
struct VertexChannelsInfo;
struct ZeltoRenderingExtCustomBlitParams;
struct ZeltoRenderingExtTextureUpdateParamsInternal;
struct ScalableBufferFrameData;
namespace profiling { struct Marker; }

// Asynchronous device work: a job function run with a per-job scratch record
// and a shared argument record, both reference-counted (their layouts belong
// to the asynchronous job code).
struct GfxDeviceAsyncCommand
{
    struct Arg;
    struct ArgScratch;
    typedef void (*Func)(ArgScratch* scratch, const Arg* arg);

    // One scheduled job: its function, its scratch and the shared argument
    // (GfxDeviceAsyncJobs.h defines the records).
    Func func = nullptr;
    ArgScratch* scratch = nullptr;
    const Arg* arg = nullptr;
};

// The state that moves with the device context from one device object to
// another (the client and the real device): built-in values, transforms and
// the render switches.
struct GfxContextData
{
    BuiltinShaderParamValues builtins;
    Matrix4x4f worldMatrix;
    Matrix4x4f projectionMatrix;
    Matrix4x4f worldViewMatrix;
    bool worldViewStale = true;

    // The render-switch block.
    bool insideFrame = false;
    int32_t activeCubeFace = -1;
    int32_t activeMipLevel = 0;
    int32_t activeDepthSlice = 0;
    SinglePassStereo singlePassStereo = kSinglePassStereoNone;
    TargetEyeMask stereoEyeMask = kTargetEyeMaskBoth;
    int32_t instanceCountMultiplier = 0;
    bool invertProjection = false;
    bool userBackface = false;
    CullMode forceCullMode = kCullUnknown;
    float depthBiasFactor = 0.0f;
    float depthBiasUnits = 0.0f;
    bool stateChanged = true;
};

// A frame's back-buffer picture held on the CPU (GfxDevice::SetPresentBase):
// the pixels are the caller's, not copied.
struct PresentBaseImage
{
    static constexpr int kMaxRects = 8;
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // kFormatRGBA8_UNorm or kFormatBGRA8_UNorm: the order of each pixel's bytes.
    GraphicsFormat format = GraphicsFormat(0);
    // Where the frame was drawn over the picture; only these are read back.
    int rectCount = 0;
    RectInt rects[kMaxRects];
};

// What a frame draws over its present base inside the rects, where the
// device may compute it at present instead of drawing it
// (GfxDevice::SetPresentBaseWithChange): the change plane, each pixel the
// base's byte plus the chain's picture minus the video's, both filtered
// at the pixel's centre; `chain` and `video` are colour textures of
// exactly half the base's width and height, drawn before the call, which
// nothing draws into again before the present.
struct PresentBaseChange
{
    TextureID chain;
    TextureID video;
};

class GfxDevice
{
public:
    // Bit values of the transform-changed word.
    enum
    {
        kTransformViewChanged = 1 << 0,
        kTransformProjectionChanged = 1 << 1,
    };

    // The first word of the debug settings a device keeps.
    struct DebugSettings
    {
        uint32_t flags = 0;
    };

    // Load and store actions of one subpass of the active render pass.
    struct SubPassActions
    {
        uint8_t colorLoad[8] = {};
        uint8_t colorStore[8] = {};
        uint8_t depthLoad = 0;
        uint8_t depthStore = 0;
    };

    enum GfxProfileControl : int32_t
    {
        kGfxProfileDisableSampling = 0,
        kGfxProfileEnableSampling = 1,
        kGfxProfileClearSamplers = 2,
        kGfxProfileSetActive = 3,
    };

    // Which vertex-declaration cache a caller uses: 0 meshes, 2 sprites.
    enum VertexDeclarationMRUCacheIndex : int32_t
    {
        kVertexDeclarationCacheMesh = 0,
        kVertexDeclarationCacheImmediate = 1,
        kVertexDeclarationCacheSprite = 2,
        kVertexDeclarationCacheOther = 3,
        kVertexDeclarationCacheCount = 4,
    };

    typedef void (*PresentFrameCallback)(GfxDevice& device, GfxDeviceCallbackThread thread);

    // Builds the shared state and calls OnCreate. Every allocation of the
    // device is charged to `label`.
    explicit GfxDevice(MemLabelId label);
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // ---- device state, plug-in hooks and graphics jobs --------------------------
    // Forgets the cull switches (user backface off, forced cull none), raises
    // the state-changed flag and invalidates the immediate-mode drawer.
    virtual void InvalidateState();
    virtual void BeforePluginRender();   // InvalidateState
    virtual void AfterPluginRender();    // InvalidateState
    virtual int GetDeviceLevel() const { return 0; }
    // Stores the tier as the caps' active tier.
    virtual void SetActiveTier(GraphicsTier tier);
    virtual void SetMaxBufferedFrames(int count) { m_MaxBufferedFrames = count; }
    virtual void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) = 0;
    // Flips the device projection vertically; nothing when unchanged.
    virtual void SetInvertProjectionMatrix(bool enable);
    virtual void RenderTargetBarrier() {}
    // How many graphics jobs to split `nodeCount` entries into (at least 1).
    virtual int GetNumGraphicsJobs(size_t nodeCount);
    virtual int GetMinimumNodesPerGraphicsJob() { return 128; }

    // ---- render state objects and raster switches --------------------------------
    virtual DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int stencilRef) = 0;
    virtual void SetStencilRefWhenStencilWasSkipped(int stencilRef) { m_StencilRefWhenSkipped = stencilRef; }
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    virtual void SetUserBackfaceMode(bool enable) = 0;
    virtual void SetForceCullMode(CullMode mode) = 0;
    virtual void SetWireframe(bool wire) = 0;
    virtual bool GetWireframe() const = 0;

    // ---- transforms and stereo matrices ------------------------------------------
    // SetWorldMatrix, then SetBackfaceMode with the odd-negative-scale bit (4).
    virtual void SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType);
    // Stores the world matrix; the world-view matrix becomes stale.
    virtual void SetWorldMatrix(const Matrix4x4f& matrix);
    // Stores view and inverse view, resets the world matrix to identity and
    // recomputes the view-projection.
    virtual void SetViewMatrix(const Matrix4x4f& matrix);
    // Stores the caller's projection and derives the device projection; the
    // view-projection is not recomputed (callers call UpdateViewProjectionMatrix).
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix);
    // View-projection = device projection x view.
    virtual void UpdateViewProjectionMatrix();
    virtual void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye);
    virtual void SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    virtual void GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& out);
    virtual void SetStereoViewport(StereoscopicEye eye, const RectInt& rect);
    virtual void SetStereoScissorRects(const RectInt* rects);
    virtual void SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size);
    virtual void SetSinglePassStereoEyeMask(TargetEyeMask mask);
    virtual void SaveStereoConstants();
    virtual void RestoreStereoConstants();
    // View x world, recomputed only when stale.
    virtual const Matrix4x4f& GetWorldViewMatrix() const;
    virtual const Matrix4x4f& GetWorldMatrix() const { return m_WorldMatrix; }
    virtual const Matrix4x4f& GetViewMatrix() const;
    // Exactly as the caller last set it.
    virtual const Matrix4x4f& GetProjectionMatrix() const { return m_ProjectionMatrix; }
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const;
    // Converts a projection to the device's clip convention in place.
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesMinusOneToOneClipDepth, bool invertY) const;

    // ---- backface, viewport and scissor -------------------------------------------
    virtual void SetBackfaceMode(bool backface) = 0;
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual RectInt GetPlatformAdjustedViewport() const { return GetViewport(); }
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;

    // ---- textures, samplers, shader properties, programs, constant buffers -------
    virtual void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) = 0;
    virtual void SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers) { (void)shaderType; (void)count; (void)samplers; }
    virtual void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) = 0;
    virtual void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) = 0;
    // SetShaderPropertiesCopied.
    virtual void SetShaderPropertiesShared(const ShaderPropertySheet& properties);
    // The installed program factory (SetGpuProgramFactory), or else the
    // creation by program type (GpuProgram.h).
    virtual GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& source, CreateGpuProgramOutput& output);
    virtual void SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties) = 0;
    virtual bool IsShaderActive(ShaderType type) const = 0;
    virtual void DestroySubProgram(SubProgram* subProgram) = 0;
    // Deletes the program through its virtual destructor; null is ignored.
    virtual void DestroyGpuProgram(const GpuProgram* program);
    virtual void UpdateConstantBuffer(CbKey key, const void* data, size_t size) { (void)key; (void)data; (void)size; }
    virtual void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount)
    { (void)keys; (void)replacements; (void)count; (void)instanceCount; }
    // One temporary 16-byte aligned block per key, of the given size.
    virtual void MapConstantBuffers(void** blocks, const CbKey* keys, size_t* sizes, size_t count);
    // Waits for the fence, then UpdateConstantBuffer for each block and frees it.
    virtual void UnmapConstantBuffers(JobFence& fence, void** blocks, const CbKey* keys, size_t* sizes, size_t count);

    // ---- buffers ---------------------------------------------------------------------
    virtual GfxBuffer* AllocateBufferInternal(const GfxBufferDesc& desc) = 0;
    virtual void InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) = 0;
    virtual GfxBuffer* CreateDynamicVBOBuffer(DynamicVBOScratchMemory*& scratch, size_t size, GfxBufferTarget target, GfxBufferMode mode);
    virtual void ReserveDynamicVBOBuffer(DynamicVBOScratchMemory* scratch, GfxBuffer* buffer, unsigned int size);
    virtual void* BeginDynamicVBOBufferWrite(GfxBuffer* buffer);
    virtual void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) = 0;
    virtual void UpdateBufferRanges(GfxBuffer* buffer, const GfxUpdateBufferRange* ranges, int rangeCount, size_t writeStart, size_t writeEnd, GfxUpdateBufferFlags flags);
    virtual void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) = 0;
    virtual void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) = 0;
    virtual void DeleteBuffer(GfxBuffer* buffer) = 0;

    // ---- draws, dynamic vertex memory, geometry jobs, dynamic batching ----------
    virtual void DrawBuffersBatchMode(const GfxBatchHeader& batch) { (void)batch; }
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) { (void)channels; return nullptr; }
    // The declaration through one of the device's four most-recently-used
    // caches (VertexDeclarationMRUCache.h); an index out of range asks the
    // device directly.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels, VertexDeclarationMRUCacheIndex index);
    virtual GfxBuffer* GetDefaultVertexBuffer(GfxDefaultVertexBufferType type, size_t vertexCount);
    virtual void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                             const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl);
    virtual void DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                                     VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset);
    // Runs the dynamic-buffer manager's chunk acquisition on the executing
    // thread (through the installed DynamicVBOHooks; nothing without them).
    virtual void AcquireSharedDynamicVBOChunk(GfxBufferTarget target, size_t count, unsigned int stride);
    virtual void DrawSharedGeometryJobs(const DynamicVBOBuffer& vertexBuffer, unsigned int vertexStride, const DynamicVBOBuffer& indexBuffer, unsigned int indexStride,
                                        GeometryJobFence fence, const DrawBuffersRange* ranges, size_t rangeCount, VertexDeclaration* vertexDecl);
    virtual GeometryJobFence ScheduleGeometryJobsInternal(void (*jobFunc)(GeometryJobData*), const GeometryJobInstruction* instructions, unsigned int count);
    virtual void ScheduleSharedGeometryJobsInternal(GeometryJobFence fence, void (*jobFunc)(SharedGeometryJobData*, unsigned int), void (*releaseFunc)(SharedGeometryJobData*),
                                                    void (*dependencyFunc)(const JobFence&), SharedGeometryJobData* data, unsigned int jobCount,
                                                    const DynamicVBOBuffer* vertexBuffer, const DynamicVBOBuffer* indexBuffer);
    virtual void PutGeometryJobFence(GeometryJobFence& fence);
    virtual void EndAsyncJobFrame();
    // Appends a fence for `job(command)`, scheduled through `dispatcher`
    // after `dependency`; EndAsyncJobFrame completes it. Returns a copy of
    // the fence (the array of fences may move as it grows).
    JobFence ScheduleAsyncJob(void (*job)(GfxDeviceAsyncCommand*), GfxDeviceAsyncCommand* command, const JobFence& dependency, JobBatchDispatcher& dispatcher);
    size_t GetAsyncJobFenceCount() const { return m_AsyncJobFences.size(); }
    virtual void EndGeometryJobFrame();
    virtual void BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask availableChannels, unsigned int maxVertices, VertexDeclaration* vertexDecl,
                                      size_t vertexStride, size_t indexCount, GfxPrimitiveType topology);
    virtual void DynamicBatchMesh(const Matrix4x4f& matrix, const uint8_t* vertices, unsigned int firstVertex, unsigned int vertexCount, const uint16_t* indices,
                                  unsigned int indexCount, GfxTransformVerticesParams params, GfxTransformVerticesFlags flags, unsigned int extra);
    virtual void EndDynamicBatching(int transformType);
    // Whether a batch is open and has its chunk (GfxDeviceDynamicBatching.cpp).
    bool IsDynamicBatchingActive() const;
    // One more set-pass call in the frame statistics.
    virtual void AddSetPassStat() { m_Stats.AddSetPassCall(); }
    virtual void ReleaseSharedMeshData(const SharedMeshData* data);
    virtual void ReleaseSharedTextureData(const SharedTextureData* data);
    virtual void ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header);

    // ---- GPU skinning and blend shapes ----------------------------------------
    virtual GPUSkinPoseBuffer* AllocateGPUSkinPoseBufferInternal() { return nullptr; }
    virtual void InitializeGPUSkinPoseBufferInternal(GPUSkinPoseBuffer* buffer) { (void)buffer; }
    virtual GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer();
    virtual void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* buffer) { (void)buffer; }
    virtual void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* buffer, MatrixArrayJobOutput* matrices) { (void)buffer; (void)matrices; }
    virtual void SkinOnGPU(GfxBuffer* const* sourceBuffers, int sourceCount, GPUSkinPoseBuffer* pose, GfxBuffer* destination, int vertexCount, int bonesPerVertex,
                           VertexDeclaration* vertexDecl, ShaderChannelMask channels)
    { (void)sourceBuffers; (void)sourceCount; (void)pose; (void)destination; (void)vertexCount; (void)bonesPerVertex; (void)vertexDecl; (void)channels; }
    // The compute-shader path (GpuSkinningDispatch.h): sources[0] the vertices,
    // sources[1] the skin weights.
    virtual void ComputeSkinning(GfxBuffer* const* sourceBuffers, int sourceCount, GfxBuffer* poseBuffer, GfxBuffer* destination, int vertexCount, int bonesPerVertex,
                                 ShaderChannelMask channels);
    // Adds a weighted shape to vertices [firstVertex, firstVertex + vertexCount).
    virtual void ApplyBlendShape(GfxBuffer* vertices, GfxBuffer* blendShapeVertices, int firstVertex, int vertexCount, ShaderChannelMask channels, float weight);
    // Uploads a job's matrices and drops one reference of them.
    virtual void UpdateComputeSkinPoseBuffer(GfxBuffer* buffer, MatrixArrayJobOutput* matrices);

    // ---- render surfaces ------------------------------------------------------
    virtual RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth, TextureDimension dim, GraphicsFormat format,
                                                         SurfaceCreateFlags flags);
    virtual RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth, int mipCount, TextureDimension dim,
                                                         GraphicsFormat format, SurfaceCreateFlags flags);
    virtual RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int width, int height, int samples, int depth, TextureDimension dim,
                                                         DepthBufferFormat format, SurfaceCreateFlags flags);
    virtual bool CreateStencilTexture(TextureID texture, RenderSurfaceHandle& depthSurface, GraphicsFormat format);
    virtual void DestroyRenderSurface(RenderSurfaceHandle& surface);
    virtual void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) = 0;
    virtual void ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth) { (void)color; (void)depth; }
    virtual void DiscardContents(RenderSurfaceHandle& surface) = 0;
    virtual void IgnoreNextUnresolveOnCurrentRenderTarget() {}
    virtual void IgnoreNextUnresolveOnRS(RenderSurfaceHandle surface) { (void)surface; }
    virtual RenderSurfaceHandle GetActiveRenderColorSurface(int index) const = 0;
    virtual RenderSurfaceHandle GetActiveRenderDepthSurface() const = 0;
    virtual int GetActiveRenderTargetCount() const = 0;
    // Colour handles 0..count-1 and the depth handle; returns the count.
    virtual int GetActiveRenderTargets(RenderSurfaceHandle (&colors)[8], RenderSurfaceHandle& depth) const;
    // Size and back-buffer flag of active colour surface 0 (0 / false without one).
    virtual int GetActiveRenderSurfaceWidth() const;
    virtual int GetActiveRenderSurfaceHeight() const;
    virtual bool IsRenderingToBackBuffer() const;
    virtual RenderSurfaceHandle GetBackBufferColorSurface() { return RenderSurfaceHandle(m_BackBufferColor); }
    virtual RenderSurfaceHandle GetBackBufferDepthSurface() { return RenderSurfaceHandle(m_BackBufferDepth); }
    virtual void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    virtual void SetScalableBufferFrameData(ScalableBufferFrameData* data) { (void)data; }
    virtual size_t RenderSurfaceStructMemorySize(bool colorSurface) = 0;
    // A zeroed record of RenderSurfaceStructMemorySize bytes with one sample.
    virtual RenderSurfaceBase* AllocRenderSurface(bool colorSurface);
    virtual void DeallocRenderSurface(RenderSurfaceBase* surface);
    virtual bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format) = 0;
    virtual bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) = 0;
    virtual void SwitchColorRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents) { (void)surface; (void)copyContents; }
    virtual void SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents) { (void)surface; (void)copyContents; }
    virtual void SwitchColorRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents, float residency)
    { (void)surface; (void)usage; (void)flags; (void)copyContents; (void)residency; }
    virtual void SwitchDepthRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, bool stencil, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents,
                                                               float residency)
    { (void)surface; (void)stencil; (void)usage; (void)flags; (void)copyContents; (void)residency; }
    virtual void ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale) { (void)surface; (void)widthScale; (void)heightScale; }
    virtual void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) = 0;
    virtual RenderSurfaceBase* CreateStencilViewPlatform(TextureID texture, RenderSurfaceBase* depth, GraphicsFormat format)
    { (void)texture; (void)depth; (void)format; return nullptr; }
    virtual void DestroyStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface) { (void)texture; (void)surface; }
    virtual void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source);
    virtual void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID texture) { (void)surface; (void)texture; }
    virtual void SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags) { (void)surface; (void)flags; }

    // ---- textures ---------------------------------------------------------------------
    // A fresh id from the process-wide generator (any thread).
    virtual TextureID CreateTextureID();
    virtual void CreateTextureIdIfNeeded(RenderSurfaceBase* surface) { (void)surface; }
    // Back to the generator (any thread); id 0 is ignored.
    virtual void FreeTextureID(TextureID texture);
    // Records the native object under the id in the texture id map.
    virtual void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim);
    virtual void UnregisterNativeTexture(TextureID texture);
    // Swaps the native textures of the two ids, then deletes and frees the second.
    virtual void TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source);
    // Threaded texture creation (ThreadedTextureCreation.h), used only while
    // the switch is on and the caps record offers it; off by default.
    static inline std::atomic<bool> s_ThreadedTextureCreationEnabled{ false };
    virtual bool CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int width, int height, GraphicsFormat format, ThreadedTextureCreationSettings& settings)
    { (void)texture; (void)dim; (void)width; (void)height; (void)format; (void)settings; return false; }
    // Any thread (a job worker or the reading thread); null when not created.
    virtual TextureCreateData* CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                                       GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
    { (void)texture; (void)dim; (void)data; (void)dataSize; (void)width; (void)height; (void)format; (void)mipCount; (void)uploadFlags; (void)usageMode; return nullptr; }
    virtual bool AcquireTexture2DUploadMemory(TextureCreateData& createData, TextureUploadMemory*& memory) { (void)createData; memory = nullptr; return false; }
    virtual void CopyToTextureMemory2DThreaded(TextureCreateData* createData, TextureUploadMemory& memory) { (void)createData; (void)memory; }
    virtual void ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory) { (void)memory; }
    virtual void IntegrateThreadedTexture(TextureCreateData* createData) { (void)createData; }
    virtual void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format, int mipCount,
                                 TextureUploadFlags uploadFlags, TextureUsageMode usageMode) = 0;
    virtual void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height, GraphicsFormat format,
                                        TextureUploadFlags uploadFlags) = 0;
    // The rectangle (x, y, width, height) of level 0 from the rows of a
    // larger image: `data` points at the rectangle's first texel, its rows
    // lie `rowBytes` apart, and `dataSize` counts the bytes from `data` to
    // the image's end. False (nothing sent, nothing logged) where the device
    // takes only packed rectangles: the caller then sends whole rows, which
    // is always right. Main (or render) thread, as the other uploads.
    virtual bool UploadTextureSubRect2D(TextureID texture, const uint8_t* data, size_t dataSize, int rowBytes, int x, int y, int width, int height,
                                        GraphicsFormat format)
    { (void)texture; (void)data; (void)dataSize; (void)rowBytes; (void)x; (void)y; (void)width; (void)height; (void)format; return false; }
    virtual void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                                   TextureUploadFlags uploadFlags) = 0;
    virtual void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                                 TextureUploadFlags uploadFlags) = 0;
    virtual void DeleteTexture(TextureID texture) = 0;
    virtual void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                                      TextureUploadFlags uploadFlags)
    { (void)texture; (void)data; (void)elementSize; (void)width; (void)height; (void)depth; (void)format; (void)mipCount; (void)uploadFlags; }
    virtual void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format, int mipCount,
                                        TextureUploadFlags uploadFlags)
    { (void)texture; (void)data; (void)faceDataSize; (void)width; (void)count; (void)format; (void)mipCount; (void)uploadFlags; }
    virtual void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) { (void)surface; }
    virtual void CopyTexture(TextureID source, TextureID destination) { (void)source; (void)destination; }
    virtual void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement, int destinationMip,
                             int destinationMipCount)
    { (void)source; (void)sourceElement; (void)sourceMip; (void)sourceMipCount; (void)destination; (void)destinationElement; (void)destinationMip; (void)destinationMipCount; }
    virtual void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width, int height, int depth,
                             TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX, int destinationY, int destinationZ);
    // Draws the whole of a 2D texture over the viewport of the active render
    // target, replacing what is there (no blending, depth test or culling),
    // and leaves the device's states, viewport and target as they were: the
    // device's own blit, for conversions drawn without a material. False
    // when the device has none (nothing is drawn).
    virtual bool BlitTexture(TextureID source) { (void)source; return false; }
    // A plain copy of level 0 of a 2D texture whole into the colour of a
    // render surface of its size at (0, 0): the stored texels as they are,
    // no filtering, conversion, blending or swizzle, its rows reversed when
    // flipRows (a texture whose first row is its top, as camera images are
    // uploaded, onto a surface whose first row is its bottom). It is a
    // memory copy where the device's copies are, never a shaded draw.
    // CanCopyTextureImage says whether it can be made onto `target` (same
    // size, same stored format, single-sampled; an invalid handle is the
    // back buffer); CopyTextureImage makes it
    // onto the active colour target and returns false, writing nothing,
    // where CanCopyTextureImage would say no. Devices without such copies
    // say no. Main thread (or the device's own thread).
    virtual bool CanCopyTextureImage(TextureID source, RenderSurfaceHandle target) { (void)source; (void)target; return false; }
    virtual bool CopyTextureImage(TextureID source, bool flipRows) { (void)source; (void)flipRows; return false; }
    // The back buffer's stored channel order, as the format a 2D texture of
    // width x height needs for CanCopyTextureImage onto the back buffer to
    // say yes: kFormatRGBA8_UNorm where the back buffer is stored red
    // first, kFormatBGRA8_UNorm where it is stored blue first and the
    // device stores such textures so too; kFormatNone where no texture of
    // that size would be copied (another size, another kind of back buffer,
    // a device without such copies: the default). Whoever fills a texture
    // for that copy can put its pixels in this order beforehand, so the
    // copy stays a memory copy instead of a drawn conversion. Main thread
    // (or the device's own thread).
    virtual GraphicsFormat GetBackBufferCopyFormat(int width, int height) { (void)width; (void)height; return GraphicsFormat(0); } // kFormatNone
    // The back buffer's picture given on the CPU instead of drawn: this
    // frame's present fills the presented image from `base->pixels` (rows
    // top first, four bytes a pixel in `base->format`, tightly packed,
    // width x height of the back buffer) and reads back from the back
    // buffer only base->rects (pixels of the back buffer, lower-left
    // origin), where the frame was drawn over that picture. True when the
    // device will present so: the caller then neither copies nor clears
    // the picture under its drawing. The pixels are read before the call
    // returns (a next camera frame may rewrite them before the present);
    // the device keeps no pointer to them. False (the default: a worker's
    // client, a device whose presenter reads the whole back buffer) keeps
    // nothing, and the caller lays the picture down itself. Null drops a
    // base given earlier this frame. A base lasts one frame at most: the
    // next frame presents from its own or reads the whole back buffer.
    // Main thread (or the device's own thread).
    virtual bool SetPresentBase(const PresentBaseImage* base) { (void)base; return false; }
    // As SetPresentBase, with `change` what the frame draws over the base
    // inside its rects (disjoint whole pixels): true when the present will
    // compute it, and the caller then draws nothing onto the screen this
    // frame. False (the default: every device that cannot compute the
    // change byte for byte as it would draw it) takes nothing and drops a
    // base given earlier this frame; the caller then gives the base
    // without the change or lays it down itself, and draws the change.
    // Main thread (or the device's own thread).
    virtual bool SetPresentBaseWithChange(const PresentBaseImage& base, const PresentBaseChange& change)
    {
        (void)base;
        (void)change;
        SetPresentBase(nullptr);
        return false;
    }
    // Sparse textures are not supported: the tile size is 1 x 1.
    virtual SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format, int mipCount);
    virtual void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize, int rowPitch)
    { (void)texture; (void)tileX; (void)tileY; (void)mip; (void)data; (void)dataSize; (void)rowPitch; }

    // ---- debug message -----------------------------------------------------------------
    virtual void DebugMessage(const char* message) { (void)message; }

    // ---- frames, present, CPU fences and thread ownership --------------------------
    virtual int GetPresentMode() = 0;
    virtual void EndBatchModeUpdate() {}
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // Calls the callback with this device and the render-thread value.
    virtual void ExecuteCallback(PresentFrameCallback callback);
    virtual void PresentFrame() = 0;
    virtual void PresentFrame(ShaderChannelMask channels);
    virtual bool IsValidState() { return true; }
    virtual bool HandleInvalidState() { return true; }
    virtual void Flush() {}
    virtual void FinishRendering() = 0;
    virtual uint32_t InsertCPUFence() { return 0; }
    virtual bool IsCPUFencePassed(uint32_t fence) const { (void)fence; return true; }
    virtual void WaitOnCPUFence(uint32_t fence) { (void)fence; }
    virtual void RecreatePrimarySwapchain() {}
    virtual void AcquireThreadOwnership() {}
    virtual void ReleaseThreadOwnership() {}

    // ---- immediate mode ---------------------------------------------------------------
    // Forward to the immediate-mode drawer; nothing while the device has none.
    virtual void ImmediateVertex(float x, float y, float z);
    virtual void ImmediateNormal(float x, float y, float z);
    virtual void ImmediateColor(float r, float g, float b, float a);
    virtual void ImmediateTexCoordAll(float x, float y, float z);
    virtual void ImmediateTexCoord(int unit, float x, float y, float z);
    virtual void ImmediateBegin(GfxPrimitiveType type, VertexInputMasks masks);
    virtual void ImmediateEnd();

    // ---- readback and draw-call hooks -------------------------------------------------
    virtual bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) = 0;
    virtual bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY) = 0;
    virtual void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height) = 0;
    virtual void BeforeDrawCall() = 0;
    virtual void AfterDrawCall() {}
    virtual void SetActiveContext(void* context) { (void)context; }

    // ---- statistics and depth bias ---------------------------------------------------
    virtual void ResetFrameStats() { m_Stats.ResetFrame(); }
    virtual void BeginFrameStats() { m_Stats.BeginFrameStats(); }
    virtual void EndFrameStats() { m_Stats.EndClientFrameStats(); }
    // Copies the draw and client statistics into (out of) the saved block.
    virtual void SaveDrawStats();
    virtual void RestoreDrawStats();
    virtual void SynchronizeStats() {}
    virtual void SetGlobalDepthBias(float factor, float units);
    virtual void GetGlobalDepthBias(float& factor, float& units) const { factor = m_DepthBiasFactor; units = m_DepthBiasUnits; }

    // ---- profiling, timer queries and debug names -------------------------------------
    virtual void BeginProfileEvent(profiling::Marker* marker) { (void)marker; }
    virtual void EndProfileEvent(profiling::Marker* marker) { (void)marker; }
    virtual void SetDeviceIdleProfilingMarker(profiling::Marker* marker) { (void)marker; }
    virtual void ProfileControl(GfxProfileControl control, unsigned int parameter) { (void)control; (void)parameter; }
    virtual void* CreateHDROutputSettings() { return nullptr; }
    virtual GfxTimerQuery* CreateTimerQuery() { return nullptr; }
    virtual void DeleteTimerQuery(GfxTimerQuery* query) { (void)query; }
    virtual void BeginTimerQueries() {}
    virtual void EndTimerQueries() {}
    virtual bool TimerQueriesIsActive() { return false; }
    virtual void SetTextureName(TextureID texture, const char* name) { (void)texture; (void)name; }
    virtual void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) { (void)surface; (void)name; }
    virtual void SetBufferName(GfxBuffer* buffer, const char* name) { (void)buffer; (void)name; }
    virtual void SetGpuProgramName(GpuProgram* program, const char* name) { (void)program; (void)name; }

    // ---- native access and plug-in events -----------------------------------------------
    virtual void* GetNativeGfxDevice() { return nullptr; }
    virtual void* GetNativeTexturePointer(TextureID texture) { (void)texture; return nullptr; }
    virtual void* GetNativeBufferPointer(GfxBuffer* buffer) { (void)buffer; return nullptr; }
    // Calls the callback at once with the event id and data.
    virtual void InsertCustomMarkerCallbackAndData(void (*callback)(int, void*), int eventId, void* data, size_t size);
    // InsertCustomMarkerCallbackAndData with event id 6 and the parameters.
    virtual void InsertCustomBlitCallbackAndData(void (*callback)(int, void*), ZeltoRenderingExtCustomBlitParams& params);
    // Logs "IssuePluginCustomTextureUpdate is not supported by this GfxDevice".
    virtual void InsertPluginTextureUpdateCallback(void (*callback)(int, void*), ZeltoRenderingExtTextureUpdateParamsInternal& params);
    // Hands the id to the native plug-ins' render events.
    virtual void InsertCustomMarker(int eventId);
    // BeforePluginRender, the callback, AfterPluginRender.
    virtual void InsertCustomMarkerCallback(void (*callback)(int), int eventId);

    // ---- compute ----------------------------------------------------------------------
    // Unique across devices and threads; the first id is 1.
    virtual ComputeBufferID CreateComputeBufferID();
    virtual void FreeComputeBufferID(ComputeBufferID id) { (void)id; }
    virtual void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset) { (void)buffer; (void)data; (void)size; (void)offset; }
    virtual void GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset) { (void)buffer; (void)destination; (void)size; (void)offset; }
    virtual void SetComputeBufferCounterValue(ComputeBufferID id, unsigned int value) { (void)id; (void)value; }
    virtual void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset) { (void)source; (void)destination; (void)offset; }
    // Logs "CopyBuffer is not supported by this GfxDevice".
    virtual void CopyBuffer(GfxBuffer* source, GfxBuffer* destination);
    virtual GfxAsyncReadbackData* CreateAsyncReadbackData();
    virtual void DeleteAsyncReadbackData(GfxAsyncReadbackData* data);
    virtual void RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc);
    virtual void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) { (void)data; (void)wait; }
    virtual void SetRandomWriteTargetTexture(int index, TextureID texture) { (void)index; (void)texture; }
    virtual void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) { (void)index; (void)buffer; }
    virtual void ClearRandomWriteTargets() {}
    virtual bool HasActiveRandomWriteTarget() const { return false; }
    virtual ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name) { (void)code; (void)codeSize; (void)name; return ComputeProgramHandle(); }
    virtual void DestroyComputeProgram(ComputeProgramHandle& program) { (void)program; }
    virtual void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                                dynamic_array<ComputeShaderParam>& uniforms, bool preResolved)
    { (void)program; (void)kernel; (void)constantBuffers; (void)uniforms; (void)preResolved; }
    virtual void CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) { (void)count; (void)sizes; (void)outHandles; }
    virtual void DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles) { (void)count; (void)handles; }
    virtual void SetComputeUniform(ComputeProgramHandle program, ComputeShaderParam& uniform, size_t size, const void* data) { (void)program; (void)uniform; (void)size; (void)data; }
    virtual void UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                              const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
    { (void)count; (void)handles; (void)dirtyMask; (void)dataSize; (void)data; (void)sizes; (void)offsets; (void)bindPoints; }
    virtual void UpdateComputeResources(const ComputeShaderResources& resources) { (void)resources; }
    virtual void SetComputeProgram(ComputeProgramHandle program) { (void)program; }
    virtual void DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z) { (void)program; (void)x; (void)y; (void)z; }
    virtual void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset) { (void)program; (void)argsBuffer; (void)argsOffset; }

    // ---- ray tracing and queue selection ----------------------------------------------
    virtual RayTracingProgramHandle CreateRayTracingProgram(const RayTracingShaderDesc& desc) { (void)desc; return RayTracingProgramHandle(); }
    virtual void DestroyRayTracingProgram(RayTracingProgramHandle& program) { (void)program; }
    virtual void DispatchRayTracingProgram(RayTracingProgramHandle& program, const char* rayGenName, unsigned int width, unsigned int height, unsigned int depth)
    { (void)program; (void)rayGenName; (void)width; (void)height; (void)depth; }
    virtual void CreateRayTracingConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) { (void)count; (void)sizes; (void)outHandles; }
    virtual void DestroyRayTracingConstantBuffers(unsigned int count, ConstantBufferHandle* handles) { (void)count; (void)handles; }
    virtual void SetRayTracingGlobalProperties(RayTracingProgramHandle& program, const ShaderPropertySheet& properties) { (void)program; (void)properties; }
    virtual void SetRayTracingShaderResources(RayTracingProgramHandle& program, RayTracingShaderResourceScope scope, const RayTracingShaderFunctionResources& resources)
    { (void)program; (void)scope; (void)resources; }
    virtual void SetRayTracingShaderConstantBuffers(RayTracingProgramHandle& program, unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask,
                                                    size_t dataSize, const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints)
    { (void)program; (void)count; (void)handles; (void)dirtyMask; (void)dataSize; (void)data; (void)sizes; (void)offsets; (void)bindPoints; }
    virtual void SetRayTracingGeometryCount(RayTracingProgramHandle& program, unsigned int count) { (void)program; (void)count; }
    virtual void SetGeometryRayTracingShaderThreadable(RayTracingProgramHandle& program, unsigned int index, GpuProgram* gpuProgram,
                                                       const GpuProgramParameters* params, const uint8_t* paramsBuffer)
    { (void)program; (void)index; (void)gpuProgram; (void)params; (void)paramsBuffer; }
    virtual void SetGeometryRayTracingShaderMainThread(RayTracingProgramHandle& program, unsigned int index, const SubProgram* subProgram,
                                                       const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties)
    { (void)program; (void)index; (void)subProgram; (void)localProperties; (void)globalProperties; }
    virtual void BuildRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure) { (void)structure; }
    virtual void UpdateRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure) { (void)structure; }
    virtual void SetTargetQueueType(ComputeQueueType type) { (void)type; }

    // ---- null-geometry draws -------------------------------------------------------------
    virtual void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) { (void)topology; (void)vertexCount; (void)instanceCount; }
    virtual void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset) { (void)topology; (void)argsBuffer; (void)argsOffset; }
    virtual void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex)
    { (void)topology; (void)indexBuffer; (void)indexCount; (void)instanceCount; (void)baseVertex; }
    virtual void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset)
    { (void)topology; (void)indexBuffer; (void)argsBuffer; (void)argsOffset; }

    // ---- stereo targets, VR events, instancing, multi-GPU and displays ---------------
    virtual void SetStereoTarget(StereoscopicEye eye) { (void)eye; }
    virtual void EndStereoEye(StereoscopicEye eye) { (void)eye; }
    // Hands a changed mode to the stereo state; nothing when unchanged.
    virtual void SetSinglePassStereo(SinglePassStereo mode);
    // No VR device is ever registered in this product; nothing to tell.
    virtual void SendVRDeviceEvent(unsigned int eventType, unsigned int data) { (void)eventType; (void)data; }
    virtual void SetInstanceCountMultiplier(int multiplier);
    virtual int GetMultiGPUCount() { return 1; }
    virtual int GetCurrentGPU() { return 0; }
    virtual int ActivateDisplay(unsigned int displayIndex) { (void)displayIndex; return 0; }
    virtual int SetDisplayTarget(unsigned int displayIndex) { (void)displayIndex; return 0; }

    // ---- asynchronous upload, context data, asynchronous execution ---------------------
    virtual void AsyncResourceUpload(int timeSliceMS, const AsyncUploadManagerSettings& settings);
    virtual void SyncAsyncResourceUpload(AsyncFence fence, const AsyncUploadManagerSettings& settings);
    virtual void StoreContextData(GfxContextData* data) const;
    virtual void ApplyContextData(const GfxContextData* data);
    // The other device's context, stored into a fresh record, applied here.
    virtual void CopyContextDataFrom(const GfxDevice* other);
    virtual void UpdateDeviceThreadID(unsigned long long threadID) { (void)threadID; }
    virtual void ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* arg,
                              const JobFence& dependency);
    virtual bool CanGetPreparedThreadedDeviceClient() { return false; }
    // Logs "GetPreparedThreadedDeviceClient is not supported by this GfxDevice".
    virtual GfxDevice* GetPreparedThreadedDeviceClient();

    // ---- jobs sync point, debug settings, surface wrappers, GPU fences, present, HDR ----
    virtual GfxDeviceGraphicsJobsSyncPoint GetDefaultGraphicsJobsSyncPoint() const { return kGfxJobsSyncAfterScriptUpdate; }
    virtual void SetDebugSettings(const DebugSettings& settings) { m_DebugSettingsWord = settings.flags; }
    virtual RenderSurfaceHandle CreateRenderSurfaceWrapper() { return RenderSurfaceHandle(); }
    virtual void UpdateRenderSurfaceWrapper(RenderSurfaceHandle& wrapper, RenderSurfaceBase* surface, DepthBufferFormat format) { (void)format; wrapper = RenderSurfaceHandle(surface); }
    virtual void CleanupRenderSurfaceWrapper(RenderSurfaceHandle& wrapper) { wrapper.Reset(); }
    virtual void CreateGPUFence(GPUFenceInternals* fence, GPUFenceType type, SynchronisationStage stage) { (void)fence; (void)type; (void)stage; }
    virtual void WaitOnGPUFence(GPUFenceInternals* fence, SynchronisationStage stage) { (void)fence; (void)stage; }
    // Each callback in registration order, with thread value 0 then 1.
    virtual void SubmitPresentFrameCallbacks();
    virtual void SetPaperWhiteInNits(float nits);

    // ---- back-end hooks of render targets, GPU fences and render passes ----------------
    virtual void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) = 0;
    virtual bool HasGPUFencePassedImpl(void* fence) const { (void)fence; return true; }
    virtual void ReleaseGPUFenceImpl(void* fence) const { (void)fence; }
    virtual void BeginRenderPassImpl(const RenderPassSetup& setup);
    virtual void NextSubPassImpl();
    virtual void EndRenderPassImpl();

    // ---- render targets and render passes (RenderPass.cpp) ---------------------------
    // Checks the surface kinds, stores the active cube face, mip level and
    // depth slice, then SetRenderTargetsImpl. A misuse logs an error that
    // begins with the operation's name and binds nothing.
    void SetRenderTargets(const GfxRenderTargetSetup& setup);
    // A setup that does not validate starts nothing; otherwise the device
    // copies it and runs BeginRenderPassImpl (the base binds subpass 0).
    void BeginRenderPass(const RenderPassSetup& setup);
    // Refused outside a pass and after the last subpass (the index stays on
    // the last one).
    void NextSubPass();
    void EndRenderPass();
    // -1 outside a pass.
    int GetCurrentSubPass() const { return m_CurrentSubPass; }
    // The device's copy of the running pass (null before the first pass).
    const RenderPassSetup* GetActiveRenderPass() const { return m_ActiveRenderPass; }
    // A new surface of the same kind and description under another texture id.
    RenderSurfaceBase* AliasRenderSurface(TextureID texture, RenderSurfaceBase* surface);
    // Flips a rectangle vertically for a back buffer or a surface created
    // with kSurfaceCreateBackBufferLike; others are left alone.
    static void FlipRectForSurface(const RenderSurfaceBase* surface, RectInt& rect);
    // Sets frame-buffer input k of the emulated passes in the shared
    // pass-context properties; installed by the shader layer (null: none).
    typedef void (*FrameBufferInputBinder)(int32_t propertyName, int inputIndex, TextureID texture);
    static void SetFrameBufferInputBinder(FrameBufferInputBinder binder);

    // The capability record the device filled for itself when it was
    // created; graphics start-up publishes it as the process's record
    // (GetGraphicsCaps) and puts the previous record back when the device
    // goes. Null for a device that writes the process's record directly.
    virtual const GraphicsCaps* GetDeviceCaps() const { return nullptr; }

    // ---- non-virtual members ---------------------------------------------------------
    MemLabelId GetMemoryLabel() const { return m_MemoryLabel; }
    GfxDeviceRenderer GetRenderer() const { return m_Renderer; }
    bool IsThreadable() const { return m_IsThreadable; }
    bool IsThreadedClient() const { return m_IsThreadedClient; }
    bool IsRecording() const { return m_IsRecording; }
    bool IsInsideFrame() const { return m_InsideFrame; }
    int GetActiveCubeFace() const { return m_ActiveCubeFace; }
    int GetActiveMipLevel() const { return m_ActiveMipLevel; }
    int GetActiveDepthSlice() const { return m_ActiveDepthSlice; }
    SinglePassStereo GetSinglePassStereo() const { return m_SinglePassStereo; }
    TargetEyeMask GetSinglePassStereoEyeMask() const { return m_StereoEyeMask; }
    int GetInstanceCountMultiplier() const { return m_InstanceCountMultiplier; }
    bool GetInvertProjectionMatrix() const { return m_InvertProjection; }
    bool GetUserBackfaceMode() const { return m_UserBackface; }
    CullMode GetForceCullMode() const { return m_ForceCullMode; }
    int GetStencilRefWhenStencilWasSkipped() const { return m_StencilRefWhenSkipped; }
    int GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    uint32_t GetDebugSettingsWord() const { return m_DebugSettingsWord; }

    // Raised whenever a render switch changes that back ends must re-apply;
    // the back end clears it once it has.
    bool IsStateChanged() const { return m_StateChanged; }
    void ClearStateChanged() { m_StateChanged = false; }
    // Bits kTransformViewChanged / kTransformProjectionChanged.
    uint32_t GetTransformChangedBits() const { return m_TransformChanged; }
    void ClearTransformChangedBits() { m_TransformChanged = 0; }

    BuiltinShaderParamValues& GetBuiltinParamValues() { return m_BuiltinParamValues; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_BuiltinParamValues; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    const GfxDeviceStats& GetSavedStats() const { return m_SavedStats; }
    SinglePassStereoSupportExt& GetStereoSupport() { return m_StereoSupport; }
    FrameTimingManager* GetFrameTimingManager() const { return m_FrameTimingManager; }
    void* GetHDROutputSettings() const { return m_HDROutputSettings; }
    DrawImmediate* GetImmediateDrawer() const { return m_ImmediateDrawer; }

    GfxDeviceGraphicsJobsSyncPoint GetGraphicsJobsSyncPoint() const { return m_GraphicsJobsSyncPoint; }
    void SetGraphicsJobsSyncPoint(GfxDeviceGraphicsJobsSyncPoint point) { m_GraphicsJobsSyncPoint = point; }

    // A texture id freed with the device.
    TextureID CreateAutoFreedTextureID();
    // FreeTextureID for every auto-freed id, then forgets them.
    void CleanupTextureIDs();

    // Whether a draw is issued for the eye in single-pass double-wide mode;
    // always true in any other mode.
    bool ShouldIssueDrawCall(MonoOrStereoscopicEye eye, TargetEyeMask mask, int swapEyes) const;

    void AddPresentFrameCallback(PresentFrameCallback callback);
    void RemovePresentFrameCallback(PresentFrameCallback callback);

    // Largest index count a static batch may hold.
    static int GetMaxStaticBatchIndices() { return 393216; }
    // Bit 2 reloads all textures, bit 1 logs "Cannot reload shaders on this
    // platform", bit 0 releases all render textures, in that order. The
    // texture and render-texture steps run through the hooks their owners
    // install (SetReloadResourcesHooks).
    static void CommonReloadResources(unsigned int flags);
    typedef void (*ReloadHook)();
    static void SetReloadResourcesHooks(ReloadHook reloadAllTextures, ReloadHook releaseAllRenderTextures);

    // The program factory CreateGpuProgram calls and the deleter
    // DestroyGpuProgram calls (it runs the program's virtual destructor);
    // overriding the creation by program type (a device or test that builds
    // programs itself). Null restores the creation by type.
    typedef GpuProgram* (*GpuProgramFactory)(ShaderGpuProgramType type, const dynamic_array<uint8_t>& source, CreateGpuProgramOutput& output);
    typedef void (*GpuProgramDeleter)(const GpuProgram* program);
    static void SetGpuProgramFactory(GpuProgramFactory factory, GpuProgramDeleter deleter);
    // The native plug-ins' render-event dispatcher InsertCustomMarker hands
    // event ids to; installed by the plug-in registry. Null restores none.
    typedef void (*CustomMarkerHandler)(int eventId);
    static void SetCustomMarkerHandler(CustomMarkerHandler handler);

    // The dynamic vertex memory lives with the meshes, above this floor; its
    // owner installs these once (all or none). create makes the device's
    // DynamicVBO, destroy frees it; acquireShared runs the chunk acquisition
    // for the executing thread; nextFrame ends a frame of chunks;
    // cleanupDevice deletes every shared buffer the device made (called by
    // DestroyGfxDevice/DestroyRealGfxDevice while the device still works).
    struct DynamicVBOHooks
    {
        DynamicVBO* (*create)(GfxDevice& device) = nullptr;
        void (*destroy)(DynamicVBO* vbo) = nullptr;
        void (*acquireShared)(GfxDevice& device, GfxBufferTarget target, size_t count, unsigned int stride) = nullptr;
        void (*nextFrame)() = nullptr;
        void (*cleanupDevice)(GfxDevice& device) = nullptr;
    };
    static void SetDynamicVBOHooks(const DynamicVBOHooks& hooks);
    // The device's DynamicVBO, made on first use; null when no hooks are
    // installed. Two threads may ask at once (a process-wide mutex).
    DynamicVBO* GetDynamicVBO();
    // End of a frame of dynamic chunks.
    void EndDynamicVBOFrame();
    // Releases the shared dynamic buffers this device made and its DynamicVBO;
    // called before the device is deleted.
    void CleanupDynamicVBO();

    // Process-wide graphics-job ending (see GfxDeviceSetup.h).
    static void EndGraphicsJobs(GfxDeviceGraphicsJobsSyncPoint point);

    // ---- shared device buffers (GfxDeviceSharedBuffers.cpp) -------------------------
    // The index buffer that draws `quadCount` quads as triangle pairs
    // (4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3): a 16-bit buffer for up to 16384
    // quads, made once; above that a 32-bit buffer that grows to exactly the
    // count asked and never shrinks. Null when 32-bit indices are needed and
    // the device has none, for a negative count, or when the buffer could
    // not be made.
    GfxBuffer* GetProceduralQuadIndexBuffer(int quadCount);
    // Makes the default stream of the type for max(count, 1) vertices
    // (replacing any earlier one); null for a count whose bytes exceed the
    // largest buffer a device takes (4 GiB - 1).
    GfxBuffer* CreateDefaultVertexBuffer(GfxDefaultVertexBufferType type, size_t vertexCount);
    // Both default streams, for no vertices.
    void CreateDefaultVertexBuffers();
    // Link and unlink in the device's ring of live buffers (back ends call
    // them when they create and delete buffers).
    void OnCreateBuffer(GfxBuffer* buffer);
    void OnDeleteBuffer(GfxBuffer* buffer);
    GfxBuffer* GetLiveBuffers() const { return m_LiveBuffers; }
    size_t GetLiveBufferRingSize() const;
    // Deletes the immediate-mode drawer, the default streams and the quad
    // index buffers; back ends call it before they shut down.
    void CleanupSharedBuffers();
    // The process-wide geometry-job bookkeeping (GeometryJobTasks.h).
    static GeometryJobTasks s_GeometryJobs;

    // The auto-freed ids (tests).
    const dynamic_array<TextureID>& GetAutoFreedTextureIDs() const { return m_AutoFreedTextureIDs; }

protected:
    // Resets statistics and render switches and sets up the owned helpers.
    void OnCreate();
    // Releases what OnCreate and later use created; called by the destructor.
    void OnDelete();

    // For the concrete devices.
    void SetRendererType(GfxDeviceRenderer renderer) { m_Renderer = renderer; }
    void SetThreadable(bool threadable) { m_IsThreadable = threadable; }
    void SetThreadedClient(bool threaded) { m_IsThreadedClient = threaded; }
    void SetRecording(bool recording) { m_IsRecording = recording; }
    // Installs a device-specific dynamic vertex buffer (allocated under
    // DynamicGeometry) before anyone asked for one; the device frees it.
    void AdoptDynamicVBO(DynamicVBO* vbo) { m_DynamicVBO = vbo; }
    void SetInsideFrame(bool inside) { m_InsideFrame = inside; m_StateChanged = true; }
    void SetActiveRenderTargetIndices(int cubeFace, int mipLevel, int depthSlice);
    void RaiseStateChanged() { m_StateChanged = true; }
    void SetUserBackfaceFlag(bool backface) { m_UserBackface = backface; m_StateChanged = true; }
    void SetForceCullModeValue(CullMode mode) { m_ForceCullMode = mode; m_StateChanged = true; }
    void SetFrameTimingManager(FrameTimingManager* manager) { m_FrameTimingManager = manager; }
    void SetSecondFrameCount(int count) { m_SecondFrameCount = count; }
    void FreeActiveRenderPass();

    SinglePassStereoSupportExt m_StereoSupport;
    MemLabelId m_MemoryLabel;
    BuiltinShaderParamValues m_BuiltinParamValues;
    Matrix4x4f m_WorldMatrix;
    Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldViewMatrix;
    mutable bool m_WorldViewStale;

    // Render switches (the transferable block).
    bool m_InsideFrame;
    int32_t m_ActiveCubeFace;
    int32_t m_ActiveMipLevel;
    int32_t m_ActiveDepthSlice;
    SinglePassStereo m_SinglePassStereo;
    TargetEyeMask m_StereoEyeMask;
    int32_t m_InstanceCountMultiplier;
    bool m_InvertProjection;
    bool m_UserBackface;
    CullMode m_ForceCullMode;
    float m_DepthBiasFactor;
    float m_DepthBiasUnits;
    bool m_StateChanged;

    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    bool m_IsRecording;
    bool m_IsThreadable;
    GfxBuffer* m_DefaultVertexBuffers[kGfxDefaultVertexBufferCount];
    GfxBuffer* m_QuadIndexBuffer16;
    GfxBuffer* m_QuadIndexBuffer32;
    int32_t m_QuadIndexBuffer32Capacity;
    int32_t m_StencilRefWhenSkipped;
    uint32_t m_TransformChanged;
    GfxDeviceRenderer m_Renderer;
    bool m_IsThreadedClient;
    int32_t m_MaxBufferedFrames;
    int32_t m_SecondFrameCount;
    RenderSurfaceBase* m_BackBufferColor;
    RenderSurfaceBase* m_BackBufferDepth;
    DrawImmediate* m_ImmediateDrawer;
    FrameTimingManager* m_FrameTimingManager;
    void* m_HDROutputSettings;
    dynamic_array<JobFence> m_AsyncJobFences;
    int32_t m_CurrentSubPass;
    int32_t m_RenderPassDepthAttachment;
    DynamicVBO* m_DynamicVBO;
    VertexDeclarationMRUCacheSet* m_VertexDeclarationMRUCaches; // made on first use
    DynamicBatchingState* m_DynamicBatching;                     // made on first batch
    dynamic_array<PresentFrameCallback> m_PresentFrameCallbacks;
    dynamic_array<uint8_t> m_PreparedValuesScratch;
    GfxBuffer* m_LiveBuffers; // head of the ring, null when empty
    dynamic_array<TextureID> m_AutoFreedTextureIDs;
    dynamic_array<SubPassActions> m_SubPassActions;
    RenderPassSetup* m_ActiveRenderPass = nullptr;
    int32_t m_FrameBufferInputNames[8];
    GfxDeviceGraphicsJobsSyncPoint m_GraphicsJobsSyncPoint;
    uint32_t m_DebugSettingsWord;

private:
    static std::atomic<uint32_t> ms_ComputeBufferIDGenerator;
};

// A device the render worker may drive.
class GfxThreadableDevice : public GfxDevice
{
public:
    explicit GfxThreadableDevice(MemLabelId label);

    // Called with false by the creating thread and with true by the render
    // worker when it starts.
    virtual void OnDeviceCreated(bool onRenderThread) { (void)onRenderThread; }
    virtual void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers)
    { (void)programs; (void)params; (void)paramsBuffers; }
    virtual void* BeginBufferWriteThreadSafe(GfxBuffer* buffer, size_t offset, size_t size) { (void)buffer; (void)offset; (void)size; return nullptr; }
    virtual void EndBufferWriteThreadSafe(GfxBuffer* buffer, size_t bytesWritten) { (void)buffer; (void)bytesWritten; }

    // Logs "Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead".
    void SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties) override;
    // Logs "Don't call SetGeometryRayTracingShaderMainThread on threadable device! Use GraphicsHelper instead".
    void SetGeometryRayTracingShaderMainThread(RayTracingProgramHandle& program, unsigned int index, const SubProgram* subProgram,
                                               const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties) override;
    void SetGeometryRayTracingShaderThreadable(RayTracingProgramHandle& program, unsigned int index, GpuProgram* gpuProgram, const GpuProgramParameters* params,
                                               const uint8_t* paramsBuffer) override
    { (void)program; (void)index; (void)gpuProgram; (void)params; (void)paramsBuffer; }
};
