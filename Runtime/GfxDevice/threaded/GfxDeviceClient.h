#pragma once
// The threaded client device: the device the main thread talks to when
// graphics run in threading mode 1 to 4. It owns no GPU resources; every
// operation is either written as a command for the render worker
// (GfxDeviceWorker, which replays it on the real device), passed straight to
// the real device on the calling thread, or answered from the client's own
// shadow state.
//
// - Threaded (worker started): operations are written ("serialising").
//   Direct (mode 1, or after ShutdownWorkerThread): everything passes
//   through; the worker is never started.
// - Substitutes: state objects, render surfaces, buffers and asynchronous
//   readback objects handed to callers are the client's own
//   (ClientDeviceStates.h; surfaces with the wrapper flag that link to the
//   real surface; ClientGfxBuffer.h; ThreadedAsyncReadbackData.h). The
//   caller keeps them; the real objects appear when the worker runs the
//   creating command (a buffer: the first command naming it), so the
//   calling thread never touches the real device while the worker owns it.
//   Buffers and state objects are the exception on a device that creates
//   them on any thread (GraphicsCaps::hasThreadSafeResourceCreation): the
//   real device creates them on the calling thread and the caller gets the
//   real ones; a buffer's initialisation, writes and deletion, and every
//   state set, still travel through the queue, so they keep their order
//   with the commands that draw with them.
// - Statistics: the client's own block counts the calling thread's work;
//   SynchronizeStats brings over the worker's copy of the real device's
//   draw statistics as the previous SynchronizeStats left them.
// - Synchronous operations (FinishRendering, screenshots, readbacks,
//   ownership hand-over, SetActiveContext) wait for the worker's reply after
//   every command that gets one, so a result is written before the call
//   returns and the worker never writes into a caller's memory afterwards.
//   Inside a recording or a pooled stream nothing could answer them now:
//   they are refused with an error (nothing written), so every reply the
//   worker sends has exactly one waiter.
// - BeginFrame waits for the previous PresentFrame to have run on the worker.
// - Lifetimes across the queue: a deallocated client surface is kept until
//   the worker has played every command naming it (past the present that
//   followed its retirement, a FinishRendering, or the worker's end);
//   DestroySubProgram waits for the worker (a CPU fence), because its caller
//   frees the sub-program's parameters, which queued shader set-ups name,
//   right after the call.
// - Ownership: nested AcquireThreadOwnership calls write one hand-over; only
//   the matching last ReleaseThreadOwnership writes the hand-back; a release
//   without an acquisition is refused with an error.
//
// Ownership of objects: the client borrows the real device (the device
// factory destroys it after the client); it owns the worker and its queue,
// the substitutes and its back-buffer surfaces.
//
// Threads: one client thread at a time; the worker thread only through the
// queue.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientDeviceStates.h"
#include "Runtime/GfxDevice/threaded/GfxCommandWriter.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"

#include <map>
#include <memory>
#include <vector>

// One graphics job recording into the device its scratch names, for the
// scope: when that is a pooled client, the job's thread renders through it
// (the thread's device), its stream is opened and the per-stream values
// re-sent, and the end of the scope ends the stream (the worker hands the
// client back to the pool), drops the job's references to its scratch and
// argument, restores the thread's device and frees the command (label
// "TempJobAlloc"). With any other device the function just runs.
class ExecuteAsyncScopedDispatcher
{
public:
    ExecuteAsyncScopedDispatcher(GfxDevice* device, GfxDeviceAsyncCommand* command);
    ~ExecuteAsyncScopedDispatcher();
    ExecuteAsyncScopedDispatcher(const ExecuteAsyncScopedDispatcher&) = delete;
    ExecuteAsyncScopedDispatcher& operator=(const ExecuteAsyncScopedDispatcher&) = delete;

private:
    class GfxDeviceClient* m_Client = nullptr;
    GfxDeviceAsyncCommand* m_Command = nullptr;
    GfxDevice* m_PreviousDevice = nullptr;
};

class GfxDeviceClient : public GfxDevice
{
public:
    // threaded: start the worker (modes 2 to 4); otherwise pass through
    // (mode 1). A worker that cannot be started leaves the client direct.
    GfxDeviceClient(GfxDevice& realDevice, bool threaded, size_t queueSize = GfxDeviceWorker::kDefaultQueueSize);
    // A pooled client of `worker` (made by GfxDeviceClientPool): it records
    // into a block-allocating stream of its own that a main client splices
    // into its queue; it starts no worker.
    explicit GfxDeviceClient(GfxDeviceWorker& worker);
    ~GfxDeviceClient() override;

    bool IsThreaded() const { return m_Threaded; }
    bool IsPooled() const { return m_Pooled; }
    bool IsSerializing() const { return m_Serialize; }
    // Whether mode 4 hands graphics jobs (and their frame end) to the real
    // device (see ExecuteAsync): only when this client hands out the real
    // device's buffers and states and the caps allow more than one job: jobs
    // record on the real device's job threads, where a substitute (which
    // only the render worker resolves) cannot be drawn with. So the hand-over
    // happens on a device with thread-safe buffer creation (Metal), never on
    // one whose buffers belong to its thread (OpenGL ES).
    bool HandsNativeJobsOver() const;
    // Whether AllocateBufferInternal and the state creations hand out the
    // real device's objects (decided from the caps when the client is made;
    // a pooled client follows its worker's main client).
    bool HandsOutRealResources() const { return m_RealResources; }
    GfxDevice& GetRealDevice() const { return *m_Real; }
    GfxDeviceWorker& GetWorker() { return *m_Worker; }
    // The writer of the current stream (for the client's helpers: its
    // dynamic vertex buffer, display lists).
    GfxCommandWriter& GetWriter() { return *m_Writer; }
    // Stops the worker and hands the real device to the calling thread; from
    // then on everything passes through.
    void ShutdownWorkerThread();

    // ---- state ----
    void InvalidateState() override;
    void SetMaxBufferedFrames(int count) override;
    void Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetUserBackfaceMode(bool enable) override;
    void SetForceCullMode(CullMode mode) override;
    void SetWireframe(bool wire) override;
    bool GetWireframe() const override { return m_Wireframe; }
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void SetBackfaceMode(bool backface) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) override;
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params) override;
    // ---- shaders and per-draw properties (GfxDeviceClientShaders.cpp) ----
    // The sub-programs' GPU programs with their parameter values prepared
    // now from the sheets (SetShaders): a material pass binds its shaders
    // through the client like through a real device.
    void SetShadersMainThread(const SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties) override;
    // Serialising: the sheet travels as its flat form (Copied) or as a
    // reference the worker releases after the call (Shared). A sheet without
    // properties does nothing.
    void SetShaderPropertiesCopied(const ShaderPropertySheet& properties) override;
    void SetShaderPropertiesShared(const ShaderPropertySheet& properties) override;
    bool IsShaderActive(ShaderType type) const override;
    void DestroySubProgram(SubProgram* subProgram) override;

    // ---- buffers and draws (GfxDeviceClientBuffers.cpp) ----
    // The real device's buffer, allocated on the calling thread, when the
    // device makes buffers on any thread; otherwise a substitute
    // (ClientGfxBuffer.h), whose real buffer is allocated by the thread
    // driving the real device when it first meets the substitute.
    GfxBuffer* AllocateBufferInternal(const GfxBufferDesc& desc) override;
    void InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags) override;
    // Serialising: the write is staged on the client (offset and size 0: the
    // whole buffer; a window outside the buffer is refused with null) and
    // travels with EndBufferWrite; 0 bytes written writes nothing. A second
    // BeginBufferWrite of a buffer before its EndBufferWrite replaces the
    // first (its bytes are dropped); deleting the buffer drops a pending one.
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    // Ranges and the write window are checked against the buffer's size.
    void UpdateBufferRanges(GfxBuffer* buffer, const GfxUpdateBufferRange* ranges, int rangeCount, size_t writeStart, size_t writeEnd,
                            GfxUpdateBufferFlags flags) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                     const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override;
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                             VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex) override;
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset) override;
    // Synchronous: returns once the worker has copied into `destination`.
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset) override;
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;

    // ---- compute (GfxDeviceClientCompute.cpp) ----
    // Programs and constant buffers are handed out as holders
    // (ClientComputeHolders.h) the worker fills; resolving a program's
    // resources waits for the worker. A program the real device refuses
    // while calls pass through gives an invalid handle.
    ComputeProgramHandle CreateComputeProgram(const uint8_t* code, size_t codeSize, const char* name) override;
    void DestroyComputeProgram(ComputeProgramHandle& program) override;
    void ResolveComputeProgramResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                                        dynamic_array<ComputeShaderParam>& uniforms, bool preResolved) override;
    // At most 16 buffers a call (more are refused with an error).
    void CreateComputeConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) override;
    void DestroyComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles) override;
    void UpdateComputeConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                                      const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints) override;
    void UpdateComputeResources(const ComputeShaderResources& resources) override;
    void SetComputeProgram(ComputeProgramHandle program) override;
    void DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z) override;
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset) override;

    // ---- ray tracing (GfxDeviceClientRayTracing.cpp) ----
    // Programs are handed out as holders (ClientRayTracingHolders.h) the
    // worker fills, constant buffers as the compute holders; a program the
    // real device refuses while calls pass through gives an invalid handle.
    // Every table, array, byte block and property sheet the caller passes is
    // copied into the command: the caller's memory need only live through
    // the call. The main-thread geometry shader form is turned here into the
    // threadable one (the sub-program's GPU program and its values prepared
    // from the sheets). Acceleration-structure builds and updates write the
    // caller's structure, so they wait for the worker (refused inside a
    // recording or a pooled stream).
    RayTracingProgramHandle CreateRayTracingProgram(const RayTracingShaderDesc& desc) override;
    void DestroyRayTracingProgram(RayTracingProgramHandle& program) override;
    void DispatchRayTracingProgram(RayTracingProgramHandle& program, const char* rayGenName, unsigned int width, unsigned int height,
                                   unsigned int depth) override;
    // At most 16 buffers a call (more are refused with an error).
    void CreateRayTracingConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles) override;
    void DestroyRayTracingConstantBuffers(unsigned int count, ConstantBufferHandle* handles) override;
    void SetRayTracingGlobalProperties(RayTracingProgramHandle& program, const ShaderPropertySheet& properties) override;
    void SetRayTracingShaderResources(RayTracingProgramHandle& program, RayTracingShaderResourceScope scope,
                                      const RayTracingShaderFunctionResources& resources) override;
    void SetRayTracingShaderConstantBuffers(RayTracingProgramHandle& program, unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask,
                                            size_t dataSize, const uint8_t* data, const unsigned int* sizes, const unsigned int* offsets,
                                            const int* bindPoints) override;
    void SetRayTracingGeometryCount(RayTracingProgramHandle& program, unsigned int count) override;
    void SetGeometryRayTracingShaderMainThread(RayTracingProgramHandle& program, unsigned int index, const SubProgram* subProgram,
                                               const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties) override;
    void BuildRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure) override;
    void UpdateRayTracingAccelerationStructures(RayTracingAccelerationStructure& structure) override;

    // ---- asynchronous upload (GfxDeviceClientAsyncUpload.cpp) ----
    // The upload pass runs where the real device is driven: written as a
    // command when a worker runs (the manager's callbacks then get the real
    // device on the render worker), passed through otherwise. The blocking
    // form waits for the worker, so the fence has completed when it returns
    // (refused inside a recording or a pooled stream).
    void AsyncResourceUpload(int timeSliceMS, const AsyncUploadManagerSettings& settings) override;
    void SyncAsyncResourceUpload(AsyncFence fence, const AsyncUploadManagerSettings& settings) override;

    // ---- shared data and skinning (GfxDeviceClientJobs.cpp) ----
    // Written whenever a worker runs, even while the caller holds the real
    // device: a shared record is released, and skinning work done, after
    // every command written before it has run.
    void AddSetPassStat() override;
    void ReleaseSharedMeshData(const SharedMeshData* data) override;
    void ReleaseSharedTextureData(const SharedTextureData* data) override;
    void ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header) override;
    void InitializeGPUSkinPoseBufferInternal(GPUSkinPoseBuffer* buffer) override;
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* buffer) override;
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* buffer, MatrixArrayJobOutput* matrices) override;
    void SkinOnGPU(GfxBuffer* const* sourceBuffers, int sourceCount, GPUSkinPoseBuffer* pose, GfxBuffer* destination, int vertexCount, int bonesPerVertex,
                   VertexDeclaration* vertexDecl, ShaderChannelMask channels) override;
    void UpdateComputeSkinPoseBuffer(GfxBuffer* buffer, MatrixArrayJobOutput* matrices) override;

    // ---- geometry jobs, dynamic batching, batch draws (GfxDeviceClientJobs.cpp) ----
    // Written whenever a worker runs, so the jobs are scheduled, their
    // fences put and their chunks drawn on the worker, in stream order,
    // against the worker's own dynamic buffers (a chunk handle acquired
    // through this client names no buffer on the calling thread; the worker
    // resolves it). Without a worker they run on the real device at once.
    // Every function and data pointer handed over must stay valid until the
    // worker has run the command: job data until the jobs' release
    // function, the mesh bytes of DynamicBatchMesh until the batch is drawn.
    void AcquireSharedDynamicVBOChunk(GfxBufferTarget target, size_t count, unsigned int stride) override;
    void DrawSharedGeometryJobs(const DynamicVBOBuffer& vertexBuffer, unsigned int vertexStride, const DynamicVBOBuffer& indexBuffer, unsigned int indexStride,
                                GeometryJobFence fence, const DrawBuffersRange* ranges, size_t rangeCount, VertexDeclaration* vertexDecl) override;
    GeometryJobFence ScheduleGeometryJobsInternal(void (*jobFunc)(GeometryJobData*), const GeometryJobInstruction* instructions, unsigned int count) override;
    void ScheduleSharedGeometryJobsInternal(GeometryJobFence fence, void (*jobFunc)(SharedGeometryJobData*, unsigned int), void (*releaseFunc)(SharedGeometryJobData*),
                                            void (*dependencyFunc)(const JobFence&), SharedGeometryJobData* data, unsigned int jobCount,
                                            const DynamicVBOBuffer* vertexBuffer, const DynamicVBOBuffer* indexBuffer) override;
    // A written fence is made invalid, so a second put writes nothing.
    void PutGeometryJobFence(GeometryJobFence& fence) override;
    void EndGeometryJobFrame() override;
    void BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask availableChannels, unsigned int maxVertices, VertexDeclaration* vertexDecl,
                              size_t vertexStride, size_t indexCount, GfxPrimitiveType topology) override;
    void DynamicBatchMesh(const Matrix4x4f& matrix, const uint8_t* vertices, unsigned int firstVertex, unsigned int vertexCount, const uint16_t* indices,
                          unsigned int indexCount, GfxTransformVerticesParams params, GfxTransformVerticesFlags flags, unsigned int extra) override;
    void EndDynamicBatching(int transformType) override;
    // The batch's arrays travel as copies (the caller's need only live
    // through the call); its buffers are the client's substitutes.
    void DrawBuffersBatchMode(const GfxBatchHeader& batch) override;
    // Asked of the real device directly, on the calling thread: answers
    // that do not depend on the work in the queue (vertex declarations come
    // from the real device's cache, which locks itself).
    bool IsValidState() override { return m_Real->IsValidState(); }
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override { return m_Real->GetVertexDeclaration(channels); }
    int GetDeviceLevel() const override { return m_Real->GetDeviceLevel(); }
    int GetNumGraphicsJobs(size_t nodeCount) override { return m_Real->GetNumGraphicsJobs(nodeCount); }
    int GetMinimumNodesPerGraphicsJob() override { return m_Real->GetMinimumNodesPerGraphicsJob(); }
    GPUSkinPoseBuffer* AllocateGPUSkinPoseBufferInternal() override { return m_Real->AllocateGPUSkinPoseBufferInternal(); }
    int GetMultiGPUCount() override { return m_Real->GetMultiGPUCount(); }
    GfxDeviceGraphicsJobsSyncPoint GetDefaultGraphicsJobsSyncPoint() const override { return m_Real->GetDefaultGraphicsJobsSyncPoint(); }
    // A lost device: the open frame is ended, the calling thread takes the
    // real device over while it recovers, and a new frame opens when it
    // did.
    bool HandleInvalidState() override;
    // Serialising: every block is fresh memory of its size (label
    // "TempJobAlloc", 16-byte aligned) that jobs fill; the unmap hands the
    // blocks and the jobs' fence to the worker, which waits for the jobs,
    // updates the constant buffers and frees the blocks. The caller's fence
    // is cleared without waiting.
    void MapConstantBuffers(void** blocks, const CbKey* keys, size_t* sizes, size_t count) override;
    void UnmapConstantBuffers(JobFence& fence, void** blocks, const CbKey* keys, size_t* sizes, size_t count) override;

    // Sparse textures (GfxDeviceClientCompute.cpp): creation waits for the
    // worker's answer (1 x 1 tiles when the device has none, or when the
    // call cannot wait); both change resources, so a display list recording
    // them is not reusable.
    SparseTextureInfo CreateSparseTexture(TextureID texture, int width, int height, GraphicsFormat format, int mipCount) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, int dataSize, int rowPitch) override;

    // ---- statistics (GfxDeviceClientStats.cpp) ----
    // The client keeps the main thread's statistics in its own block; the
    // worker keeps the real device's and hands a copy of the last frame's
    // to SynchronizeStats.
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveDrawStats() override;
    void RestoreDrawStats() override;
    void SynchronizeStats() override;

    // ---- the remaining forwarded operations (GfxDeviceClientForwards.cpp) ----
    void SetGlobalDepthBias(float factor, float units) override;
    void UpdateViewProjectionMatrix() override;
    void SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers) override;
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override;
    void Flush() override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                              TextureUploadFlags uploadFlags) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format, int mipCount,
                                TextureUploadFlags uploadFlags) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement, int destinationMip,
                     int destinationMipCount) override;
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width, int height, int depth,
                     TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX, int destinationY,
                     int destinationZ) override;
    void SetTextureName(TextureID texture, const char* name) override;
    // Names reach the real device in order with the commands (a program is
    // named before anything draws with it).
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth) override;
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) override;
    void SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags) override;
    void InsertCustomMarker(int eventId) override;
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasActiveRandomWriteTarget() const override { return m_HasRandomWriteTarget; }
    void RenderTargetBarrier() override;
    // The stereo operations update the client's own stereo state first; the
    // mask, mode and multiplier write nothing when unchanged (the
    // multiplier's current value is 2 for double-wide stereo when none was
    // stored).
    void SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix) override;
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect) override;
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye) override;
    void SetStereoScissorRects(const RectInt* rects) override;
    void SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size) override;
    void SetSinglePassStereoEyeMask(TargetEyeMask mask) override;
    void SaveStereoConstants() override;
    void RestoreStereoConstants() override;
    void SetStereoTarget(StereoscopicEye eye) override;
    void EndStereoEye(StereoscopicEye eye) override;
    void SetSinglePassStereo(SinglePassStereo mode) override;
    void SetInstanceCountMultiplier(int multiplier) override;
    void SendVRDeviceEvent(unsigned int eventType, unsigned int data) override;
    void SetStencilRefWhenStencilWasSkipped(int stencilRef) override;
    void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount) override;
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim) override;
    void UnregisterNativeTexture(TextureID texture) override;
    void BeginProfileEvent(profiling::Marker* marker) override;
    void EndProfileEvent(profiling::Marker* marker) override;
    void InsertCustomMarkerCallback(void (*callback)(int), int eventId) override;
    void InsertCustomMarkerCallbackAndData(void (*callback)(int, void*), int eventId, void* data, size_t size) override;
    void SetDebugSettings(const DebugSettings& settings) override;
    void SetPaperWhiteInNits(float nits) override;
    void RecreatePrimarySwapchain() override;
    void EndBatchModeUpdate() override;

    // ---- back-buffer surfaces (GfxDeviceClientBackBuffer.cpp) ----
    // GetBackBufferColorSurface/GetBackBufferDepthSurface hand out the
    // client's two back-buffer surfaces, which link to the real device's.
    // SetActiveContext waits for the worker; SetDisplayTarget answers 1 at
    // once when written.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void SetActiveContext(void* context) override;
    int SetDisplayTarget(unsigned int displayIndex) override;
    // Size of active colour target 0; a surface without a size of its own
    // (a back buffer) answers with the size of the surface it links to.
    int GetActiveRenderSurfaceWidth() const override;
    int GetActiveRenderSurfaceHeight() const override;
    bool IsRenderingToBackBuffer() const override;

    // ---- asynchronous readback (GfxDeviceClientReadback.cpp) ----
    // The object handed out is the client's (ThreadedAsyncReadbackData.h);
    // its status is 1 from a request until the worker reports the newest
    // request's status. An update that waits returns once the worker has
    // run it.
    GfxAsyncReadbackData* CreateAsyncReadbackData() override;
    void DeleteAsyncReadbackData(GfxAsyncReadbackData* data) override;
    void RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc) override;
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override;

    // ---- surfaces and targets ----
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination) override;
    void DiscardContents(RenderSurfaceHandle& surface) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override { return RenderSurfaceHandle(m_ActiveDepth); }
    int GetActiveRenderTargetCount() const override { return m_ActiveCount; }
    size_t RenderSurfaceStructMemorySize(bool colorSurface) override;
    RenderSurfaceBase* AllocRenderSurface(bool colorSurface) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source) override;
    // Threaded, the call waits for the worker and returns its result.
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format) override;
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;

    // ---- textures ----
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format, int mipCount,
                         TextureUploadFlags uploadFlags, TextureUsageMode usageMode) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height, GraphicsFormat format,
                                TextureUploadFlags uploadFlags) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                           TextureUploadFlags uploadFlags) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                         TextureUploadFlags uploadFlags) override;
    void DeleteTexture(TextureID texture) override;

    // ---- frames, fences, synchronous operations, ownership ----
    // 1 while a worker replays the queue; else the real device's mode.
    int GetPresentMode() override { return m_Threaded ? 1 : m_Real->GetPresentMode(); }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override { PresentFrame(static_cast<ShaderChannelMask>(0xFFFFFFFFu)); }
    void PresentFrame(ShaderChannelMask channels) override;
    void FinishRendering() override;
    uint32_t InsertCPUFence() override;
    bool IsCPUFencePassed(uint32_t fence) const override;
    void WaitOnCPUFence(uint32_t fence) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override;
    // Waits for the worker: the answer is the real device's.
    bool BlitTexture(TextureID source) override;
    // Answered by the real device when nothing is serialized; through the
    // render worker the copy is not offered (callers draw instead).
    bool CanCopyTextureImage(TextureID source, RenderSurfaceHandle target) override;
    bool CopyTextureImage(TextureID source, bool flipRows) override;
    GraphicsFormat GetBackBufferCopyFormat(int width, int height) override;
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height) override;
    // Resolve tracking of the client's surfaces, only while frame
    // statistics are gathered (BeginFrameStats to EndFrameStats): draws mark
    // the active targets drawn (the client's draw operations call this
    // themselves), clears mark the cleared targets, a target replaced after
    // either is marked replaced (SetRenderTargets). The Ignore operations,
    // DiscardContents, and for the back-buffer surfaces PresentFrame and
    // BeginFrameStats, clear the marks at any time.
    void BeforeDrawCall() override;
    void IgnoreNextUnresolveOnCurrentRenderTarget() override;
    void IgnoreNextUnresolveOnRS(RenderSurfaceHandle surface) override;
    // Threaded: each callback runs now with (this client, main thread) and
    // on the worker with (the real device, render thread). Direct: both
    // calls here, with this client.
    void SubmitPresentFrameCallbacks() override;
    void ExecuteCallback(PresentFrameCallback callback) override;

    // ---- programs and pooled clients (GfxDeviceClientPooled.cpp) ----
    // Threaded and not holding the device: the worker creates the program
    // (it drains the program queue at once, even while it waits on a pooled
    // stream) and this call blocks until it has.
    GpuProgram* CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& source, CreateGpuProgramOutput& output) override;
    void DestroyGpuProgram(const GpuProgram* program) override;
    bool CanGetPreparedThreadedDeviceClient() override { return m_Serialize && !m_Pooled; }
    // A pooled client whose stream is spliced into this client's queue now;
    // the caller records into it between BeginPooledStream and
    // EndPooledStream (on any one thread).
    GfxDevice* GetPreparedThreadedDeviceClient() override;
    // Pooled clients: opens the stream for writing and re-sends the
    // per-stream values; EndPooledStream ends it with ReleasePooledClient
    // and wakes the worker. The client must not be used afterwards (the
    // worker hands it back to the pool).
    void BeginPooledStream();
    void EndPooledStream();
    // Graphics jobs. In the legacy graphics-jobs mode (3), with a worker,
    // each scratch's job records into a pooled client of its own (the
    // scratch names it as the device), whose stream this client splices
    // into its queue now, in submission order; the jobs run on the job
    // system after `dependency` (ExecuteAsyncSetup). In the native
    // graphics-jobs mode (4), with a worker, when the jobs are handed over
    // (HandsNativeJobsOver: the hand-over on, real buffers handed out, the
    // caps keeping native jobs off the legacy paths), the call goes to the
    // worker (command ExecuteAsync) with this client's context and sRGB switch, and
    // the worker hands it to the real device, whose own job path records
    // the jobs; the client holds one reference to the argument and to each
    // scratch until the worker has made that call. Otherwise the base runs
    // them here.
    void ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* arg,
                      const JobFence& dependency) override;
    // The body of one such job (any job thread): runs the command through an
    // ExecuteAsyncScopedDispatcher.
    static void ExecuteAsyncSetup(GfxDeviceAsyncCommand* command);
    // In modes 4 and 5, with the hand-over on and the caps flag clear, the
    // jobs belong to the real device: with a worker the
    // call is sent to it and this blocks until the worker is past it (so
    // every job handed over has ended); without one the real device's runs
    // here. In the other modes the base ends this client's own jobs.
    void EndAsyncJobFrame() override;
    // Re-sends the values every stream starts from: inverted projection,
    // user back-face mode, forced cull mode, depth bias, sRGB write.
    void RestoreCommandQueueValues();
    // The pool, when the worker has run the stream's last command.
    void ResetPooledStream();

    // ---- display lists (GfxDeviceClientRecording.cpp) ----
    // Commands go into a recording stream until EndRecording. Recording does
    // not nest: a second BeginRecording is refused (false, error), as is an
    // EndRecording without a BeginRecording.
    bool BeginRecording();
    // Ends the recording, plays the recorded commands once with `properties`
    // and hands out the list (one reference, the caller's). A recording that
    // changed resources (uploads, program destruction) or mixed sheets of
    // different layouts is played once, *list is null and the result false.
    bool EndRecording(GfxDisplayList** list, const ShaderPropertySheet& properties);
    // Writes (or, direct, runs) one call of a list with the sheet's values.
    void PlayDisplayList(ThreadedDisplayList& list, const ShaderPropertySheet& properties);
    void UpdateShadersActive(const bool active[kShaderTypeCount]);
    // The shader set-up of up to seven stages (index by ShaderType; null
    // where a stage has no program) with their parameter values taken from
    // the local and global sheets. While recording, every value not taken
    // from the local sheet is registered for refreshing at each call.
    void SetShaders(GpuProgram* const* programs, const GpuProgramParameters* const* params, const ShaderPropertySheet* localProperties,
                    const ShaderPropertySheet* globalProperties);
    DisplayListContext& GetCurrentContext() { return *m_CurrentContext; }

    // For tests: the last CPU fence handed out; the number of presents written.
    uint32_t GetLastCPUFence() const { return m_LastCPUFence; }
    void SetLastCPUFenceForTesting(uint32_t fence) { m_LastCPUFence = fence; }
    bool IsPresentPending() const { return m_PresentPending; }

private:
    // The real buffer behind a substitute (allocated now if needed): only on
    // the thread that drives the real device.
    GfxBuffer* RealBuffer(GfxBuffer* buffer);
    // A write begun and not yet ended: `size` bytes at `offset` of `buffer`
    // staged in `memory` (label "GfxThread", 32-byte aligned). Client
    // thread only.
    struct StagedBufferWrite
    {
        const GfxBuffer* buffer;
        void* memory;
        uint64_t offset;
        uint64_t size;
    };
    // The pending write of `buffer`, or null.
    StagedBufferWrite* FindStagedWrite(const GfxBuffer* buffer);
    // Stages a new write of `buffer` (dropping a pending one); null when the
    // memory cannot be had or size is 0.
    void* BeginStagedWrite(const GfxBuffer* buffer, uint64_t offset, uint64_t size);
    // Frees the pending write of `buffer`, if any.
    void EndStagedWrite(const GfxBuffer* buffer);
    void DropStagedWrites();
    // Whether a synchronous request may wait for the worker's reply now:
    // true when passing through or on the main client's queue; a recording
    // or a pooled stream is played later, so the request is refused there
    // (error naming `operation`) rather than waiting for a reply that would
    // come from another request.
    bool CanWaitForWorker(const char* operation);
    // Mode 4's hand-over of ExecuteAsync to the worker (see ExecuteAsync).
    void SendExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* arg,
                          const JobFence& dependency);
    void InitBackBufferSurfaces(bool linkToReal);
    void RelinkBackBufferSurfaces();
    template<class Mirror, class Desc, class Map>
    Mirror* FindOrCreateState(Map& map, const Desc& desc, GfxCommand command);
    // The real device's state behind one this client handed out.
    template<class Mirror, class State>
    const State* RealState(const State* state) const;
    void WritePublishAndWait();
    // Constant-buffer holders, shared by compute and ray tracing
    // (GfxDeviceClientCompute.cpp): `create`/`destroy` is the real device's
    // call for the kind, `command` its command id; more buffers than a
    // command carries are refused with an error naming `operation`.
    using CreateConstantBuffersCall = void (GfxDevice::*)(unsigned int, const unsigned int*, ConstantBufferHandle*);
    using DestroyConstantBuffersCall = void (GfxDevice::*)(unsigned int, ConstantBufferHandle*);
    void CreateConstantBufferHolders(const char* operation, GfxCommand command, CreateConstantBuffersCall create, unsigned int count,
                                     const unsigned int* sizes, ConstantBufferHandle* outHandles);
    void DestroyConstantBufferHolders(const char* operation, GfxCommand command, DestroyConstantBuffersCall destroy, unsigned int count,
                                      ConstantBufferHandle* handles);
    void WaitForPendingPresent();
    // Every retired surface (the worker is idle or past all commands).
    void FreeRetiredSurfaces();
    void FreeSurfacesRetiredBeforePresent();

    void MarkNotReusable() { m_CurrentContext->notReusable = true; }
    // Sets the state on every active colour target and the depth target.
    void SetActiveTargetsTracking(uint32_t state);
    void ResetBackBufferTracking();
    // Threaded: waits until the worker has run the creation and reports
    // whether it failed (the worker marks a failed surface).
    bool WaitForSurfaceCreation(RenderSurfaceBase* surface, bool flaggedBefore);

    GfxDevice* m_Real;
    std::unique_ptr<GfxDeviceWorker> m_OwnedWorker;
    GfxDeviceWorker* m_Worker;
    std::unique_ptr<ThreadedBlockAllocatingBuffer> m_PooledStream;
    bool m_Pooled = false;
    std::unique_ptr<GfxCommandWriter> m_Writer;
    bool m_Threaded = false;
    bool m_Serialize = false;
    bool m_RealResources = false;
    int m_OwnershipCount = 0;
    bool m_PresentPending = false;
    uint32_t m_PresentCount = 0;
    uint32_t m_LastCPUFence = 0;

    std::map<GfxBlendState, ClientDeviceBlendState, ClientStateDescLess<GfxBlendState>> m_BlendStates;
    std::map<GfxDepthState, ClientDeviceDepthState, ClientStateDescLess<GfxDepthState>> m_DepthStates;
    std::map<GfxStencilState, ClientDeviceStencilState, ClientStateDescLess<GfxStencilState>> m_StencilStates;
    std::map<GfxRasterState, ClientDeviceRasterState, ClientStateDescLess<GfxRasterState>> m_RasterStates;

    // Shadow state answered without the worker.
    bool m_SRGBWrite = false;
    bool m_Wireframe = false;
    bool m_ScissorEnabled = false;
    bool m_HasRandomWriteTarget = false;
    bool m_GatheringStats = false;
    RenderSurfaceBase m_ClientBackColor;
    RenderSurfaceBase m_ClientBackDepth;
    RectInt m_Viewport;
    RectInt m_Scissor;
    RenderSurfaceBase* m_ActiveColor[8] = {};
    RenderSurfaceBase* m_ActiveDepth = nullptr;
    int m_ActiveCount = 0;
    // [0] writes into the worker's queue, [1] into the recording stream.
    DisplayListContext m_Contexts[2];
    DisplayListContext* m_CurrentContext = &m_Contexts[0];
    int m_RecordingDepth = 0;
    dynamic_array<uint8_t, 4> m_PrepareScratch{ kMemTempAlloc };
    // Pending buffer writes (a few at a time: searched in order).
    dynamic_array<StagedBufferWrite> m_StagedWrites{ kMemGfxThread };

    // Client surfaces whose real surface the worker deallocates; each is
    // freed only once the worker is known to have played every command
    // that names it. Retired since the last signalling present:
    std::vector<RenderSurfaceBase*> m_RetiredSurfaces;
    // Retired before the pending signalling present: freed when the next
    // frame start has waited for that present.
    std::vector<RenderSurfaceBase*> m_RetiredBeforePresent;
};
