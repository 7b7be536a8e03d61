#pragma once
// The Metal graphics device: GfxDeviceMetalBase (the state and encoding a
// graphics-job worker device also needs: its MetalContext, the render
// switches, the interface defaults) and GfxDeviceMetal (the one main
// device: frame begin and end, present with frame pacing on a capped
// semaphore, the resource-version clock and the submission executor).
// CreateMetalGfxDevice makes it when the rendering API is Metal and the host
// layer has a Metal device (MetalHost.h).
//
// What is built so far: command buffers, encoders and commits through the
// context, clears as pending clear state (a clear quad inside an open pass),
// the back-buffer surfaces (with real textures in batch mode), frame pacing
// and present, states, buffers, programs, textures, and the geometry and
// null-geometry draws (DrawMetal.cpp) with texture binding
// (TextureBindingMetal.h), and the indirect draws (DrawIndirectMetal.h).
//
// Ownership: the device owns its context, executor, semaphore and surfaces;
// it is created with ZELTO_NEW under kMemGfxDevice and freed by graphics
// shut-down. At most one GfxDeviceMetal exists (GetMetalGfxDeviceCore).
// Threads: driven by one thread at a time (the main thread in direct modes,
// the render worker in threaded modes). Completion handlers run on the GPU
// thread and touch only atomics (the safe frame, GPU times) and the frame
// semaphore.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/GfxDevice/metal/ComputeMetal.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/metal/DrawBatchMetal.h"
#include "Runtime/GfxDevice/metal/MetalContext.h"
#include "Runtime/GfxDevice/metal/MetalHeap.h"
#include "Runtime/GfxDevice/metal/GfxTaskExecutorMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"
#include "Runtime/GfxDevice/metal/MetalValuePlan.h"
#include "Runtime/GfxDevice/metal/PipeKeyCacheMetal.h"
#include "Runtime/GfxDevice/metal/RenderStatesMetal.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/GfxDevice/metal/TextureCopyMetal.h"
#include "Runtime/GfxDevice/metal/TextureBindingMetal.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/GfxDevice/metal/VertexDeclarationCacheMetal.h"
#include "Runtime/Threads/CappedSemaphore.h"

#include <atomic>
#include <memory>
#include <vector>

namespace mtl { class Texture; class CommandBuffer; class RenderCommandEncoder; class RenderPipelineState; class ComputeCommandEncoder; class ParallelRenderCommandEncoder; }
struct GraphicsJobsMetal;
class GpuProgramMetal;
class BufferMetal;
namespace metal { struct PipeKey; struct ClearFramebufferDrawQuad; }

// A colour or depth surface of the Metal device: the engine's record and the
// texture behind it (null while none was made).
struct RenderSurfaceMetal : RenderSurfaceBase
{
    std::shared_ptr<mtl::Texture> texture;
    std::shared_ptr<mtl::Texture> stencilTexture;
    // The single-sample textures a multisampled surface resolves into (the
    // stencil one for depth surfaces with stencil), RenderSurfacesMetal.h;
    // for a host's colour surface (ExternalSurfacesMTL.h) where it resolves.
    std::shared_ptr<mtl::Texture> resolveTexture;
    std::shared_ptr<mtl::Texture> stencilResolveTexture;
    // The host's display-surface record a host surface's drawable comes
    // from (not owned; null for the engine's own surfaces).
    void* displaySurface = nullptr;
    // What the last pass left: 0 valid, 1 discarded, 2 only the resolve.
    uint8_t contentsState = 1;
    uint8_t stencilContentsState = 1;
    // Made or re-made and not yet rendered to: the next pass clears it.
    bool justCreated = false;
    bool stencilJustCreated = false;
    // GfxDevice::SurfaceFlags (0x4: use the resolved buffer).
    uint32_t surfaceFlags = 0;
    int32_t colorFormat = 0;  // GraphicsFormat
    int32_t depthFormat = 0;  // DepthBufferFormat
    // Dynamically scaled surfaces: the heaps their textures come from
    // (RenderSurfacesMetal.h).
    MetalHeapTexture heap;
    MetalHeapTexture resolveHeap;
    MetalHeapTexture stencilHeap;
    MetalHeapTexture stencilResolveHeap;
    // Depth surfaces: the stencil view registered under its own id.
    TextureID stencilID;
    int32_t stencilFormat = 0; // GraphicsFormat
    // A host back buffer whose drawable this frame has not taken yet: its
    // first pass acquires it (set at each frame start).
    bool drawablePending = false;
};

class GfxDeviceMetalBase : public GfxThreadableDevice, public ISinglePassStereoImpl
{
public:
    explicit GfxDeviceMetalBase(MemLabelId label);
    ~GfxDeviceMetalBase() override;

    MetalContext& GetContext() { return m_Context; }
    uint64_t GetResourceVersion() const { return m_ResourceVersion.load(std::memory_order_acquire); }

    // ---- hooks the context calls ----
    virtual void ExecuteCommandBuffer(const std::shared_ptr<mtl::CommandBuffer>& buffer, MetalContext::CommandBufferCommitType type) { (void)buffer; (void)type; }
    virtual void FinishCurrentRenderTarget(MetalContext::CommandBufferCommitType type);
    virtual void ProbeCommandBufferCommit();
    // Before every commit: the constant data written for the command buffer
    // is complete, and the next writes reserve new scratch space.
    void SyncBuffers();
    // An encoder ended: the bound constant buffers are forgotten and bound
    // again (and copied before a change) on the next encoder.
    void ResetBuffers();
    // GPU time of the last completed main (slot 0) and tessellation (slot 1)
    // command buffer, in seconds; written by completion handlers.
    void StoreGpuTime(int slot, double seconds) { m_GpuTimes[slot & 1].store(seconds, std::memory_order_release); }
    double GetGpuTime(int slot) const { return m_GpuTimes[slot & 1].load(std::memory_order_acquire); }

    using GfxDevice::Flush;
    void Flush(MetalContext::CommandBufferCommitType type);

    // ---- graphics jobs (GraphicsJobsMetal.h) ----
    // The open parallel pass new render encoders are taken from (only the
    // main device has one).
    virtual mtl::ParallelRenderCommandEncoder* GetParallelEncoder() const { return nullptr; }
    int GetNumGraphicsJobs(size_t nodeCount) override;
    int GetMinimumNodesPerGraphicsJob() override { return 100; }
    // A worker's start: the main device's state cache, context, resource
    // version, stereo state, bindings and render switches.
    void CopyJobStateFrom(GfxDeviceMetalBase& main);
    // The body of each job, on a job thread.
    static void ExecuteAsyncSetupMetal(GfxDeviceAsyncCommand* command);

    // ---- GfxDevice ----
    // Final: every draw uploads the world matrix, read then without a
    // virtual call.
    const Matrix4x4f& GetWorldMatrix() const final { return m_WorldMatrix; }
    void InvalidateState() override;
    void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    // The pointer is part of the pipeline key: no dirty flag.
    void SetBlendState(const DeviceBlendState* state) override
    {
        if (state == m_BlendState)
            return;
        m_BlendState = state;
        m_PipeKeys.MarkDirty();
        m_Context.GetDeviceState().RaiseDrawStamp();
    }
    // A different object marks the raster (depth-stencil) state dirty.
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    const DeviceBlendState* GetBlendState() const { return m_BlendState; }
    const metal::PipeKeyCache& GetPipeKeyCache() const { return m_PipeKeys; }
    const DeviceRasterState* GetRasterState() const { return m_RasterState; }
    const DeviceDepthState* GetDepthState() const { return m_DepthState; }
    const DeviceStencilState* GetStencilState() const { return m_StencilState; }
    // The shared state objects: the main device's cache (a worker device is
    // given it), else one of this device's own.
    GfxDeviceStateCache& GetStateCache();
    void SetStateCache(GfxDeviceStateCache* cache) { m_StateCache = cache; }
    void SetSRGBWrite(bool enable) override { m_SRGBWrite = enable; }
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    // Raster flags (DrawMetal.cpp): a changed value marks the raster state
    // (and, where winding or the depth-stencil key depends on it, the
    // depth-stencil state) dirty for the next draw; an unchanged one nothing.
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode mode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetBackfaceMode(bool backface) override;
    bool GetBackfaceMode() const { return m_Backface; }
    void SetInvertProjectionMatrix(bool enable) override;
    // The view's matrices (ViewMatricesMetal.cpp): as on every device, and
    // the stereo state's mono copy of the per-view globals follows, so a
    // program reading them gets this view's.
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    // Always marks the raster state dirty.
    void SetGlobalDepthBias(float factor, float units) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override;
    // Viewport and scissor go to an open render encoder at once, else to
    // the next one (RenderPassMetal.h).
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    void SetScissorEnabled(bool enabled) { m_ScissorEnabled = enabled; }
    RectInt GetScissorRect() const override;
    // Textures and samplers per stage, sent at the next draw (TextureBindingMetal.h).
    void SetTextures(ShaderType stage, int count, const GfxTextureParam* textures) override;
    // The sampler the id's current version is drawn with from now on.
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    // The sheet's own values (and textures) over the current programs'.
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    // The programs of the next draws; their parameters' constant buffers are
    // registered and their values written (DrawMetal.cpp).
    void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers) override;
    bool IsShaderActive(ShaderType stage) const override;
    // The whole content of the current shaders' constant buffer `key`, when
    // one is registered (a longer `data` than the buffer is refused).
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override;
    // One stage's prepared value stream (GpuProgramParameters.h): values into
    // the constant buffers, textures and samplers into the stage's slots;
    // returns the position after the stream (null without a program). With
    // `sameAsApplied`, and while nothing else wrote the records since the
    // stage last applied values this way, only the value sections from the
    // first one that differs from those are written, none when none does
    // (ConstantBuffersMetal::AppliedValuesEnd).
    const uint8_t* ApplyGpuProgram(ShaderType stage, const GpuProgramParameters& params, const uint8_t* values, bool sameAsApplied);
    // Whether SetShadersThreadable copies the streams' values by the plan
    // of the current sets (MetalValuePlan.h; on by default) or walks them
    // every time: the walk is what tests hold the plan to.
    void SetValuePlanUsed(bool used) { m_ValuePlanUsed = used; }
    GpuProgramMetal* GetProgram(ShaderType stage) const { return stage > 0 && stage < kShaderTypeCount ? m_Programs[stage] : nullptr; }
    const GpuProgramParameters* GetProgramParams(ShaderType stage) const { return stage > 0 && stage < kShaderTypeCount ? m_ProgramParams[stage] : nullptr; }
    TextureBindingMetal& GetTextureBinding() { return m_TextureBinding; }
    // Forgets the pipeline last set and marks raster and depth-stencil dirty.
    void ResetPipeline();
    // The clear draw inside an open pass (ClearMetal.h); made on first use.
    metal::ClearFramebufferDrawQuad& GetClearQuad();

    // ---- draws (DrawMetal.cpp) ----
    // Every draw: the pipeline of the current programs, declaration, blend
    // state and targets, and the depth-stencil and raster state that changed,
    // onto the open render encoder. False (nothing set, no flag cleared) when
    // no pipeline state exists for the key; the caller skips the draw.
    bool CommonDrawSetup(metal::PipeKey& key, VertexDeclaration* decl, GfxBuffer* const* vertexBuffers, const unsigned int* strides, int count,
                         GfxPrimitiveType topology, bool callBeforeDraw);
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                     const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    // The main device's declaration of the layout (VertexDeclarationCacheMetal.h).
    using GfxDevice::GetVertexDeclaration;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override;
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int firstIndex) override;
    // Indirect draws (DrawIndirectMetal.h): the argument buffer by compute
    // buffer id; an unknown id, a missing declaration (or index buffer)
    // draws nothing.
    void DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                             int vertexStreamCount, VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                             unsigned int argsOffset) override;
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    // Encodes one indirect draw on the open render encoder (indexed with an
    // index buffer); false when nothing was encoded (no encoder, no
    // capability, no storage).
    bool DrawIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, unsigned int indexStride, BufferMetal& arguments, unsigned int argumentsOffset);
    // A batch of items sharing the programs (DrawBatchMetal.h): per-draw
    // blocks and instancing data in one reservation each; an item without a
    // pipeline is skipped but its ranges, textures, block and instancing
    // data are consumed so later items read their own.
    void DrawBuffersBatchMode(const GfxBatchHeader& batch) override;
    void DestroySubProgram(SubProgram*) override {}
    // Buffers are BufferMetal (BufferMetal.h): versioned, or for shared
    // dynamic vertex data placed in scratch memory.
    GfxBuffer* AllocateBufferInternal(const GfxBufferDesc& desc) override;
    void InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    // The write twins for usage-mode-4 buffers, from any thread.
    void* BeginBufferWriteThreadSafe(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWriteThreadSafe(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // A blit of the source's single-sample contents (its resolve texture,
    // else its texture) into the destination, after the current pass; a
    // memoryless source or one the open pass resolves is aliased instead
    // (RenderSurfacesMetal.h).
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    // The active depth target's contents into the depth surface's texture.
    void ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth) override;
    // Null when the view cannot be made (RenderSurfacesMetal.h).
    RenderSurfaceBase* CreateStencilViewPlatform(TextureID texture, RenderSurfaceBase* depth, GraphicsFormat format) override;
    void DestroyStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID texture) override;
    // The back buffer's setup becomes the current targets (the pass ends).
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) override;
    // "name" (+ " MSAA"), the resolved texture "<label> resolved".
    void SetTextureName(TextureID texture, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    // A native texture made elsewhere (an mtl::Texture*) under the id from
    // the current resource version on.
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim) override;
    void UnregisterNativeTexture(TextureID texture) override;
    // The targets equal to the surface are not stored when their pass ends.
    void DiscardContents(RenderSurfaceHandle& surface) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale) override;
    void SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    size_t RenderSurfaceStructMemorySize(bool) override { return sizeof(RenderSurfaceMetal); }
    RenderSurfaceBase* AllocRenderSurface(bool colorSurface) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    // Textures live in the main device's TexturesMetal (see there).
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format,
                         int mipCount, TextureUploadFlags flags, TextureUsageMode usage) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height,
                                GraphicsFormat format, TextureUploadFlags flags) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                           TextureUploadFlags flags) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                         TextureUploadFlags flags) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format,
                              int mipCount, TextureUploadFlags flags) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format, int mipCount,
                                TextureUploadFlags flags) override;
    // Threaded 2D creation (TexturesMetal.h): the record from any thread,
    // the texture made and filled off the id map, entered on this thread.
    bool CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int width, int height, GraphicsFormat format,
                                    ThreadedTextureCreationSettings& settings) override;
    TextureCreateData* CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                               GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode) override;
    bool AcquireTexture2DUploadMemory(TextureCreateData& createData, TextureUploadMemory*& memory) override;
    void CopyToTextureMemory2DThreaded(TextureCreateData* createData, TextureUploadMemory& memory) override;
    void ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory) override;
    void IntegrateThreadedTexture(TextureCreateData* createData) override;
    // The source's texture becomes the destination's from the safe resource
    // version on; the source id goes back to the generator.
    void TransferNativeTexture(TextureDimension dim, TextureID destination, TextureID source) override;
    void DeleteTexture(TextureID texture) override;
    void* GetNativeTexturePointer(TextureID texture) override;
    int GetPresentMode() override { return 1; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override {}
    void FinishRendering() override {}
    // ---- readback (ReadbackMetal.h) ----
    // The back buffer's region into `rgba32` (bottom row first); false when
    // nothing could be read (no back buffer or texture, a region outside it).
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override;
    // The active colour target's region into the image at (destX, destY),
    // bottom row first; false (nothing read) outside the target or the
    // image, or for a memoryless target.
    bool ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY) override;
    // The active colour target's region into the colour surface's texture (grab pass).
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height) override;
    // The plug-in fills the texture's pixels between its begin and end events
    // (PluginInterfaceMetal.h); an unknown texture calls it not at all.
    void InsertPluginTextureUpdateCallback(void (*callback)(int, void*), ZeltoRenderingExtTextureUpdateParamsInternal& params) override;
    GfxAsyncReadbackData* CreateAsyncReadbackData() override;
    // Waits for a readback still in flight: its completion writes into the record.
    void DeleteAsyncReadbackData(GfxAsyncReadbackData* data) override;
    void RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc) override;
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override;
    // The next resource version: the CPU leaves shared memory alone that a
    // pending GPU copy still reads.
    void BumpResourceVersion() { AdvanceResourceVersion(); }
    // Opens the pass when none is open and sends the changed constant buffers and textures.
    void BeforeDrawCall() override;
    // Puts back what the stereo hook changed for a draw that hid an eye.
    void AfterDrawCall() override;
    // Stereo is off and the stereo state drives this device's own
    // implementation (a device that gives its state another implementation
    // also makes itself its parent): the hooks around a draw reduce to the one
    // draw and the eye's constants, which the draw path then makes itself.
    // Read at every draw, so a mode turned on between draws reaches the next.
    bool DrawsMono() const
    {
        return GetSinglePassStereo() == kSinglePassStereoNone && &m_StereoSupport.GetImplementation() == static_cast<const ISinglePassStereoImpl*>(this);
    }
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;
    // Native passes (RenderPassMetal.h).
    void BeginRenderPassImpl(const RenderPassSetup& setup) override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;
    GfxDeviceGraphicsJobsSyncPoint GetDefaultGraphicsJobsSyncPoint() const override { return GfxDeviceGraphicsJobsSyncPoint(1); }
    GPUSkinPoseBuffer* AllocateGPUSkinPoseBufferInternal() override { return nullptr; }

    // ---- single-pass stereo: nothing on this device ----
    void SetViewportPlatform(const RectInt&) override {}
    void EnableScissorRectsPlatform() override {}
    void SetScissorRectPlatform(const RectInt&) override {}
    // The eye's per-draw constants; unless per-draw only, the stereo
    // globals and every written constant buffer into its slots.
    void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool perDrawOnly) override;
    // The globals are read from the stereo state's own copies at the draw;
    // each change only moves the copy's generation, so draws between
    // changes skip the copy (UpdateActiveConstantBuffersPlatform).
    void InitStereoGlobalsBuffersPlatform(int copy, int, size_t, const StereoGlobalsConstantBuffer&) override { StereoGlobalsChanged(copy); }
    void SetStereoGlobalsBufferPlatform(int copy, const StereoGlobalsConstantBuffer&) override { StereoGlobalsChanged(copy); }
    void SetStereoConstantPlatform(int copy, size_t, const Matrix4x4f&) override { StereoGlobalsChanged(copy); }
    void SetStereoConstantPlatform(int copy, size_t, const Vector4f&) override { StereoGlobalsChanged(copy); }
    // Names the current content of a copy of the stereo globals (0 mono, 1
    // left-right): a value from one process-wide sequence, new with every
    // change the stereo state sends, carried along when the state is copied
    // to a worker device; never 0.
    uint64_t GetStereoGlobalsGeneration(int copy) const { return m_StereoGlobalsGenerations[copy == 0 ? 0 : 1]; }
    void DrawBufferRangesPlatform(const StereoDrawBuffersArgs& args, int instanceMultiplier) override;
    void DrawBufferRanges(const metal::PipeKey& key, const StereoDrawBuffersArgs& args, int instanceMultiplier);
    // Patch draws of a tessellated vertex program (DrawPatchesMetal.cpp):
    // the kernel's factor pass on the compute encoder, then the patches.
    // Nothing is drawn without the kernel or its pipeline, or for a range
    // of fewer points than one patch.
    virtual void DrawPatches(const metal::PipeKey& key, const StereoDrawBuffersArgs& args, int instanceMultiplier);
    virtual void DrawPatchesImpl(const metal::PipeKey& key, const StereoDrawBuffersArgs& args, int instanceMultiplier);
    // The draw-call information of the current shaders: first instance and
    // instance count (at least 1), when they read it.
    void UpdateDrawCallInfoBuffer(uint32_t firstInstance, uint32_t instanceCount);

    // ---- compute buffers and random-write targets (ComputeMetal.cpp) ----
    // Binds the registered compute buffer at the stage's slot (sent with the
    // next BindBuffers); a written buffer, or one with a counter, counts as
    // written by the GPU, so a read-back waits for it. Unknown ids bind nothing.
    void SetComputeBufferForShaderType(int stage, ComputeBufferID id, int index, bool written);
    void SetRandomWriteTargetTexture(int index, TextureID texture) override { m_RandomWriteTargets.SetTexture(index, texture); }
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override { m_RandomWriteTargets.SetBuffer(index, buffer); }
    void ClearRandomWriteTargets() override { m_RandomWriteTargets.Clear(); }
    bool HasActiveRandomWriteTarget() const override { return m_RandomWriteTargets.highest != -1; }
    const metal::RandomWriteTargets& GetRandomWriteTargets() const { return m_RandomWriteTargets; }

protected:
    void AdvanceResourceVersion() { m_ResourceVersion.fetch_add(1, std::memory_order_acq_rel); }
    MetalContext m_Context;
    std::atomic<uint64_t> m_ResourceVersion{1};
    TextureID m_BatchModeColorID;
    TextureID m_BatchModeDepthID;

private:
    // The built-in matrices the current programs read, written before a draw.
    void UploadBuiltinMatrices();
    // The draw being encoded, to an installed trace (GfxDrawTrace.h).
    void TraceDraw(class GfxDrawTrace& trace);
    // The rest of a stream whose value sections were applied (`stream` is
    // their end): textures and samplers into the stage's slots; returns the
    // position after the stream. Inline in the draw path's file.
    const uint8_t* ApplyStreamResources(ShaderType stage, const uint8_t* stream);
    // What the current draw's pipeline key is built from, and the key
    // itself (the vertex declaration and the strides word of the inputs).
    metal::PipeKeyInputs PipeKeyInputsOf(VertexDeclaration* decl, GfxBuffer* const* vertexBuffers, const unsigned int* strides, int count);
    void BuildPipeKey(metal::PipeKey& key, VertexDeclaration* decl, uint64_t strides);
    // ---- the repeated draw (DrawMetal.cpp) ----
    // Most draws of a frame differ from the one before only in what the
    // general set-up does not decide: the world matrix, the constant
    // buffers' offsets, a slot's textures. When the last geometry draw took
    // the whole set-up and nothing it read has changed since, the next one
    // sends only those and records: no key inputs built, no pipeline,
    // depth-stencil or raster state looked at.
    //
    // The set-up's own state is followed by the device's draw-state stamp
    // (DeviceStateMetal::drawStamp: every setter of what the set-up reads
    // raises it, and so does each set-up run): arming notes it, and a draw
    // that finds it unchanged has the same encoder, raster, depth-stencil
    // and blend state, target formats, remap and programs as the armed one.
    // The programs' serials and the vertex set's stamp are compared,
    // because they change without a setter of this device.
    struct RepeatableDraw
    {
        // The stamp at arming (0: not armed; the stamp is never 0).
        uint64_t drawStamp = 0;
        enum { kMaxStreams = 4 };
        VertexDeclaration* decl = nullptr;
        GfxBuffer* vertexBuffers[kMaxStreams] = {};
        int streamCount = 0;
        // Each stream's stride, as the key read it (DrawMetal.cpp).
        uint32_t strides[kMaxStreams] = {};
        uint64_t vertexSerial = 0;
        uint64_t fragmentSerial = 0;
        uint64_t vertexParamsStamp = 0;
        GfxPrimitiveType topology = kPrimitiveTriangles;
        // The topology's primitive on the encoder (TopologyMetal).
        mtl::PrimitiveType primitive = mtl::kPrimitiveTriangle;
    };
    // The draw repeats the armed one: the same streams, strides and
    // declaration, one range, drawn mono.
    bool CanRepeatDraw(const StereoDrawBuffersArgs& args);
    // What the set-up leaves to every draw, then the draw itself
    // (`instanceMultiplier` at least 1).
    void RepeatDraw(const StereoDrawBuffersArgs& args, int instanceMultiplier);
    // A mono geometry draw that does not repeat: the whole set-up, arming
    // the repeat when the draw allows it, then the draw.
    void DrawAfresh(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                    const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl, int instanceMultiplier);
    // A geometry draw with stereo on: through the stereo hook.
    void DrawStereo(StereoDrawBuffersArgs args);
    // After a whole set-up of a repeatable draw: what it read.
    void ArmRepeatDraw(const StereoDrawBuffersArgs& args, const metal::PipeKey& key);
    RepeatableDraw m_Repeat;
    bool m_RepeatEnabled = true;

public:
    // Tests: with false every draw takes the whole set-up (the reference
    // the repeated draw is compared with).
    void SetDrawRepeatEnabled(bool enabled)
    {
        m_RepeatEnabled = enabled;
        m_Context.GetDeviceState().RaiseDrawStamp();
    }
    // Draws that took the repeat since the device was made (tests).
    uint64_t GetRepeatedDrawCount() const { return m_RepeatedDraws; }

private:
    uint64_t m_RepeatedDraws = 0;

    GfxDeviceStateCache* m_StateCache = nullptr;
    std::unique_ptr<GfxDeviceStateCache> m_OwnStateCache;
    const DeviceBlendState* m_BlendState = nullptr;
    const DeviceRasterState* m_RasterState = nullptr;
    const DeviceDepthState* m_DepthState = nullptr;
    const DeviceStencilState* m_StencilState = nullptr;
    GpuProgramMetal* m_Programs[kShaderTypeCount] = {};
    const GpuProgramParameters* m_ProgramParams[kShaderTypeCount] = {};
    // What the constant-buffer records and built-in matrix places were last
    // registered from: each stage's parameter-set stamp (0: none) and the
    // store's layout version right after. The same sets at the same version
    // keep that registration and the data written into it; anything else
    // registers afresh (layout version 0: never registered).
    uint64_t m_RegisteredStamps[kShaderTypeCount] = {};
    uint64_t m_RegisteredLayoutVersion = 0;
    // The programs and sets SetShadersThreadable was last given, as given
    // (a null array as nulls), and bit s for each stage that kept a set:
    // the same arguments at the same stamps and layout version leave every
    // member above as it is, so a draw of the last programs skips their
    // loop and compares only these.
    GpuProgram* m_GivenPrograms[kShaderTypeCount] = {};
    const GpuProgramParameters* m_GivenParams[kShaderTypeCount] = {};
    uint32_t m_GivenSetStages = 0;
    bool SameProgramsAsGiven(GpuProgram* const* programs, const GpuProgramParameters* const* params) const;
    // Where the current sets' streams land in the constant buffers, listed
    // once per pair of sets and layout (MetalValuePlan.h).
    MetalValuePlan m_ValuePlan;
    bool m_ValuePlanUsed = true;
    TextureBindingMetal m_TextureBinding;
    // The render encoder the draw state below was sent to: a new encoder
    // starts from Metal's defaults, so its first draw sends everything.
    std::weak_ptr<mtl::RenderCommandEncoder> m_StateEncoder;
    // Its address: while the weak reference has not expired, an encoder at
    // this address is that encoder (no lock per draw to tell).
    const mtl::RenderCommandEncoder* m_StateEncoderAddress = nullptr;
    std::shared_ptr<mtl::RenderPipelineState> m_CurrentPipeline;
    // The last draw's key, its inputs and the pipeline the program's cache
    // gave for it. Each device (worker devices too) has its own, so the
    // shared caches are read as before.
    metal::PipeKeyCache m_PipeKeys;
    std::shared_ptr<metal::ClearFramebufferDrawQuad> m_ClearQuad;
    // Set by a new program set: its matrices are written whatever changed.
    bool m_BuiltinMatricesStale = true;
    static uint64_t NewStereoGlobalsGeneration();
    void StereoGlobalsChanged(int copy) { m_StereoGlobalsGenerations[copy == 0 ? 0 : 1] = NewStereoGlobalsGeneration(); }
    uint64_t m_StereoGlobalsGenerations[2] = {NewStereoGlobalsGeneration(), NewStereoGlobalsGeneration()};
    Matrix4x4f m_InverseWorldSource;
    Matrix4x4f m_InverseWorld;
    dynamic_array<uint8_t, 4> m_OverrideValues{kMemGfxDevice};
    // A batch's instancing plan, kept to reuse its storage.
    dynamic_array<uint32_t> m_BatchInstanceCounts{kMemGfxDevice};
    dynamic_array<uint32_t> m_BatchInstanceStrides{kMemGfxDevice};
    metal::BatchInstancingPlan m_BatchInstancing;
    bool m_SRGBWrite = false;
    bool m_Wireframe = false;
    bool m_Backface = false;
    bool m_ScissorEnabled = false;
    std::atomic<double> m_GpuTimes[2] = {0.0, 0.0};
    metal::RandomWriteTargets m_RandomWriteTargets;
};

class GfxDeviceMetal : public GfxDeviceMetalBase
{
public:
    explicit GfxDeviceMetal(const GraphicsCaps& caps);
    ~GfxDeviceMetal() override;

    const GraphicsCaps* GetDeviceCaps() const override { return &m_Caps; }
    void OnDeviceCreated(bool onRenderThread) override;
    void AcquireThreadOwnership() override { m_Executor.AcquireThreadOwnership(); }
    void ReleaseThreadOwnership() override {}

    void BeginFrame() override;
    void PresentFrame() override;
    void EndBatchModeUpdate() override;
    using GfxDeviceMetalBase::Flush;
    void Flush() override;
    void FinishRendering() override { Flush(); }
    // Graphics jobs (GraphicsJobsMetal.cpp). Threading modes 4 and 5 with a
    // submission thread: each job on a worker device, into one parallel pass
    // unless the first scratch asks for none; otherwise the base's in-place run.
    void ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* arg,
                      const JobFence& dependency) override;
    // Completes the frame's job fences, then waits for the submission thread.
    void EndAsyncJobFrame() override;
    // Ends a parallel pass first (EndParallelPassAndCommit).
    void FinishCurrentRenderTarget(MetalContext::CommandBufferCommitType type) override;
    // Nothing without a parallel pass; otherwise the pass is ended after the
    // jobs (on the submission thread) and the main command buffer committed.
    void EndParallelPassAndCommit(MetalContext::CommandBufferCommitType type);
    void CommitJobCommandBuffer(MetalContext::CommandBufferCommitType type);
    mtl::ParallelRenderCommandEncoder* GetParallelEncoder() const override;
    // Jobs of the frame may still draw into (and read) the surface: they
    // end before it goes.
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    GfxDeviceMetalBase* GetWorkerDeviceFromPool();
    GfxCountedSemaphore* GetFreshCountedSemaphore();
    GraphicsJobsMetal& GetGraphicsJobs() { return *m_GraphicsJobs; }
    void ExecuteCommandBuffer(const std::shared_ptr<mtl::CommandBuffer>& buffer, MetalContext::CommandBufferCommitType type) override;
    // The end of every frame: recycling of per-frame memory (none kept yet)
    // and of semaphores of frames the GPU has finished.
    void SwapBuffers();
    void ReleaseUnusedResourceVersions();
    GfxBuffer* CreateDynamicVBOBuffer(DynamicVBOScratchMemory*& scratch, size_t size, GfxBufferTarget target, GfxBufferMode mode) override;
    void ReserveDynamicVBOBuffer(DynamicVBOScratchMemory* scratch, GfxBuffer* buffer, unsigned int size) override;
    // The per-frame scratch memory: main (constant data), dynamic vertex, GPU-only.
    enum ScratchKind { kScratchMain = 0, kScratchDynamicVertex = 1, kScratchGpuOnly = 2, kScratchCount = 3 };
    MetalScratchBuffer* GetScratchBuffer(ScratchKind kind) { return m_ScratchBuffers[kind].get(); }
    MetalScratchBufferManager& GetScratchBufferManager() { return *m_ScratchManager; }
    // Transient buffers and textures placed in heaps (MetalHeap.h).
    MetalHeap& GetHeap() { return *m_Heap; }
    // A heap buffer, or null without heap support (callers then take GPU-only scratch memory).
    std::shared_ptr<mtl::Buffer> CreateBufferFromHeap(uint32_t length, uint64_t resourceOptions, MetalScratchBufferArea* area, bool aliasable);

    GfxTaskExecutorMetal& GetExecutor() { return m_Executor; }
    TexturesMetal& GetTextures() { return m_Textures; }
    VertexDeclarationCacheMetal& GetVertexDeclarations() { return m_VertexDeclarations; }
    // The cached Metal state for the key (made on first use; any thread).
    std::shared_ptr<mtl::DepthStencilState> GetDepthStencil(const metal::DepthStencilKey& key);
    uint32_t GetLastStartedFrame() const { return m_LastStartedFrame; }
    // GPU copies (TextureCopyMetal.h).
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement, int destinationMip,
                     int destinationMipCount) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width, int height,
                     int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX, int destinationY,
                     int destinationZ) override;
    void CopyTexture(const std::shared_ptr<mtl::Texture>& source, const std::shared_ptr<mtl::Texture>& destination);
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    void CopyTextureImpl(metal::CopyTextureDescriptor& descriptor, int sourceSlice, int sourceMip, int sourceX, int sourceY, int sourceZ, int destinationSlice,
                         int destinationMip, int destinationX, int destinationY, int destinationZ, int sliceCount, int mipCount, int width, int height,
                         int depth);
    // The texture re-made with more usage (in a heap when it came from one),
    // its contents blitted over; null when the device refuses it.
    std::shared_ptr<mtl::Texture> ReallocateCopyTexture(const std::shared_ptr<mtl::Texture>& texture, uint32_t extraUsage);
    // Batch mode (no display): the back buffer is a 64 x 64 pair with storage.
    static void SetBatchModeForTests(bool batch);
    static bool IsBatchMode();

    // ---- compute (ComputeMetal.cpp) ----
    // Null without compute support, for bytes shorter than the trailer, or
    // when the source, its "computeMain" or its pipeline cannot be made.
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    // Compute constant buffers live in the context's constant-buffer store.
    void CreateComputeConstantBuffers(unsigned int, const unsigned int*, ConstantBufferHandle*) override {}
    void DestroyComputeConstantBuffers(unsigned int, ConstantBufferHandle*) override {}
    void UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                      const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints) override;
    void UpdateComputeResources(const ComputeShaderResources& resources) override;
    void SetComputeTexture(const ComputeShaderResources& resources);
    // Ends the render pass, opens the compute encoder and sets the pipeline
    // when the program changed on this encoder.
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z) override;
    // The GPU reads the group counts from the buffer (on a device without
    // indirect dispatch they are read back here, waiting for GPU writes).
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset) override;
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset) override;
    void InsertComputeBuffer(ComputeBufferID id, BufferMetal* buffer) { m_ComputeBuffers.Insert(id, buffer); }
    void EraseComputeBuffer(ComputeBufferID id, const BufferMetal* buffer = nullptr) { m_ComputeBuffers.Erase(id, buffer); }
    BufferMetal* FindComputeBuffer(ComputeBufferID id) const { return m_ComputeBuffers.Find(id); }
    std::shared_ptr<mtl::ComputePipelineState> GetComputePipeline(const metal::ComputePipeKey& key, const std::shared_ptr<mtl::Function>& function);
    metal::ComputePipelineCache& GetComputePipelines() { return m_ComputePipelines; }
    // The program whose pipeline the open compute encoder has (null when
    // none, or once that encoder ended).
    metal::ComputeProgramMetal* GetCurrentComputeProgram() const;

private:
    void InitBackbufferSurfaces();
    void CleanupFakeBackbufferSurfaces();
    void BindBackBuffer();
    void FillFrameStats(ZeltoFrameStats& stats) const;

    GraphicsCaps m_Caps;
    TexturesMetal m_Textures;
    VertexDeclarationCacheMetal m_VertexDeclarations;
    std::unique_ptr<GfxDeviceStateCache> m_DeviceStateCache;
    metal::DepthStencilCache m_DepthStencilCache;
    GfxTaskExecutorMetal m_Executor;
    std::unique_ptr<MetalHeap> m_Heap;
    std::unique_ptr<GraphicsJobsMetal> m_GraphicsJobs;
    // Declared before the scratch buffers: it takes their blocks that the
    // GPU may still use and frees them last.
    std::unique_ptr<MetalScratchBufferManager> m_ScratchManager;
    std::unique_ptr<MetalScratchBuffer> m_ScratchBuffers[kScratchCount];
    uint32_t m_LastStartedFrame = 0;
    metal::ComputePipelineCache m_ComputePipelines;
    metal::ComputeBufferRegistry m_ComputeBuffers;
    metal::ComputeProgramMetal* m_ComputeProgram = nullptr;
    std::weak_ptr<mtl::ComputeCommandEncoder> m_ComputeProgramEncoder;
    // Present start and end of the last frame, Unix-epoch ticks (100 ns),
    // kept while frame-timing statistics are on.
    int64_t m_PresentStartTicks = 0;
    int64_t m_PresentEndTicks = 0;

public:
    int64_t GetPresentStartTicks() const { return m_PresentStartTicks; }
    int64_t GetPresentEndTicks() const { return m_PresentEndTicks; }
};

namespace metal
{
// The number of the frame being recorded (from 1) and of the last frame whose
// command buffer the GPU completed (from 0). Read across threads.
extern std::atomic<uint32_t> g_FrameCounter;
extern std::atomic<uint32_t> g_SafeFrame;
// The frame-pacing semaphore (count 4 at start, capped at 4); null while no
// device exists.
extern CappedSemaphore* g_ZeltoFrameSemaphore;
extern RenderSurfaceMetal* g_BackBufferColorSurface;
extern RenderSurfaceMetal* g_BackBufferDepthSurface;

// End of a frame: waits for a frame unit (blocking while four frames are
// in flight), adds the completion that records the safe frame and gives the
// unit back (or gives it back at once without a command buffer), swaps the
// per-frame memory, commits and advances the frame counter.
void PrepareEndFrame(GfxDeviceMetal& device);
// The host's surfaces (null: the device's own records) become the back
// buffer: the current pass ends and the back buffer is the current target.
void SetAsDefaultFBO(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// A new frame over the host's (or the batch-mode) back buffer: its
// surfaces become the back buffer, start with load action clear (and no
// resolved-buffer flag where depth resolves), a host colour surface waits
// for its drawable, they are bound as the targets, and resource versions
// the GPU is done with are released.
void StartFrame(RenderSurfaceBase* color, RenderSurfaceBase* depth);
} // namespace metal

// Null when the host has no Metal device (nothing else is made then).
GfxDeviceMetal* CreateMetalGfxDevice();
GfxDeviceMetal* GetMetalGfxDeviceCore();
// The Metal device behind the calling thread's device: the real device when
// the thread's device is the threaded client.
GfxDeviceMetalBase* GetMetalGfxDevice();
// The command buffer the main device's context records (opened when none is).
std::shared_ptr<mtl::CommandBuffer> ZeltoCurrentMTLCommandBuffer();
// The real-device factory for the Metal renderer (graphics start-up).
GfxDevice* MakeMetalGfxDevice(GfxDeviceRenderer renderer);
