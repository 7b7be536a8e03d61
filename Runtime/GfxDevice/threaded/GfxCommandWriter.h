/*
 * Turns device calls into a flat sequence of 32-bit command ids followed by their arguments.
 * Simple operations are complete here: they pass an id and perhaps one value to a private helper,
 * which writes both and may publish. Operations with larger arguments are only declared. No field
 * is declared here, so all state lies in the base writer and its stream. Ids, argument order and
 * argument types form a contract with the reader: a change to what one method writes needs the
 * same change where that command is read, or the reader takes argument words for something else.
 */
#pragma once
// Writes graphics-device operations as commands into a command stream: one
// method per operation, named and typed like the GfxDevice operation whose
// call the command carries. The threaded client forwards its calls here; the
// render worker's GfxCommandPlayer reads them back and calls the real device.
//
// Pointers in a command (state objects, surfaces, buffers, result slots) are
// written as they are given: the caller keeps every such object alive until
// the reader has executed the command. Data blocks go by pointer when the
// operation's flags ask for it (bit 0 of the upload or update flags), else
// inline or streamed (GfxCommandStream.h).
//
// Commands that the reader must see at once (creations, destructions,
// uploads, draws, frame boundaries) publish themselves; state changes become
// visible with the next published command. Waiting for the reader's answer
// is the caller's business (it publishes first: Publish()).
//
// Threads: the one writer thread of the stream.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommandStream.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"

// These three types appear below only by reference or pointer, so a declaration is enough and this
// header stays light. Code that looks inside them needs their full definitions.
struct RenderPassSetup;
struct GfxBatchHeader;
struct GeometryJobInstruction;

// The base is public, so holders of this writer can also call the stream primitives directly,
// notably Publish() before they wait for an answer. Anything put that way lands between commands
// and must be something the reader expects at that point.
class GfxCommandWriter : public GfxStreamWriter
{
public:
    // The stream is taken by reference and belongs to the caller, so it has to outlive every use
    // of the writer. Being explicit, the constructor prevents a stream from turning silently into
    // a second writer on the same buffer.
    explicit GfxCommandWriter(ThreadedStreamBuffer& stream) : GfxStreamWriter(stream) {}

    // Writes the id alone and does not publish. The arguments must follow directly, in the order
    // the reader takes them, before any other command is put.
    void PutCommand(GfxCommand id) { PutU32(id); }

    // ---- state ------------------------------------------------------------------
    void InvalidateState();
    void SetMaxBufferedFrames(int frames);
    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil);
    void SetUserBackfaceMode(bool enable);
    void SetForceCullMode(CullMode mode);
    void SetInvertProjectionMatrix(bool invert);
    void RenderTargetBarrier();
    // The state objects the reader creates the real states for.
    void CreateBlendState(const void* clientState) { PointerCommand(kGfxCmd_CreateBlendState, clientState, true); }
    // The last argument of true publishes at once, so the reader can start creating the real state
    // while the client goes on. The pointer identifies the state, so the create command has to be
    // in the stream before a set command that refers to the same state.
    void CreateDepthState(const void* clientState) { PointerCommand(kGfxCmd_CreateDepthState, clientState, true); }
    void CreateStencilState(const void* clientState) { PointerCommand(kGfxCmd_CreateStencilState, clientState, true); }
    void CreateRasterState(const void* clientState) { PointerCommand(kGfxCmd_CreateRasterState, clientState, true); }
    // Not published, unlike the create commands: a run of state changes costs only stream writes,
    // and the next draw or other published command makes the whole run visible together.
    void SetBlendState(const DeviceBlendState* state) { PointerCommand(kGfxCmd_SetBlendState, state, false); }
    void SetDepthState(const DeviceDepthState* state) { PointerCommand(kGfxCmd_SetDepthState, state, false); }
    // Carries a reference value besides the pointer, so it does not fit PointerCommand as the
    // other state setters do.
    void SetStencilState(const DeviceStencilState* state, int stencilRef);
    void SetRasterState(const DeviceRasterState* state) { PointerCommand(kGfxCmd_SetRasterState, state, false); }
    void SetSRGBWrite(bool enable);
    void SetWireframe(bool wireframe);
    void SetGlobalDepthBias(float bias, float slopeBias);

    // ---- transforms, viewport, scissor, stereo -------------------------------------
    void SetWorldMatrix(const Matrix4x4f& matrix) { MatrixCommand(kGfxCmd_SetWorldMatrix, matrix); }
    void SetViewMatrix(const Matrix4x4f& matrix) { MatrixCommand(kGfxCmd_SetViewMatrix, matrix); }
    void SetProjectionMatrix(const Matrix4x4f& matrix) { MatrixCommand(kGfxCmd_SetProjectionMatrix, matrix); }
    void UpdateViewProjectionMatrix() { PutCommand(kGfxCmd_UpdateViewProjectionMatrix); }
    void SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    // Enum arguments travel as plain 32-bit values, so the reader has to cast back to the same
    // enum type. Renumbering such an enum is harmless only if both sides are built from the same
    // definition.
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye) { U32Command(kGfxCmd_UpdateStereoViewProjectionMatrix, static_cast<uint32_t>(eye), false); }
    void SetSinglePassStereoEyeMask(TargetEyeMask mask) { U32Command(kGfxCmd_SetSinglePassStereoEyeMask, static_cast<uint32_t>(mask), false); }
    void SaveStereoConstants() { PutCommand(kGfxCmd_SaveStereoConstants); }
    void RestoreStereoConstants() { PutCommand(kGfxCmd_RestoreStereoConstants); }
    void SetBackfaceMode(bool backface);
    void SetViewport(const RectInt& rect);
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect);
    // No count is passed, so the number of rectangles is a fixed agreement between callers and the
    // implementation; a shorter array would be read past its end.
    void SetStereoScissorRects(const RectInt* rects);
    void SetScissorRect(const RectInt& rect);
    void DisableScissor() { PutCommand(kGfxCmd_DisableScissor); }
    void SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size);
    void SetStereoTarget(StereoscopicEye eye) { U32Command(kGfxCmd_SetStereoTarget, static_cast<uint32_t>(eye), false); }
    void EndStereoEye(StereoscopicEye eye) { U32Command(kGfxCmd_EndStereoEye, static_cast<uint32_t>(eye), false); }
    void SetSinglePassStereo(SinglePassStereo mode) { U32Command(kGfxCmd_SetSinglePassStereo, static_cast<uint32_t>(mode), false); }
    void SendVRDeviceEvent(unsigned int eventType, unsigned int data);
    // The signed multiplier goes through an unsigned word. The conversion is modulo 2^32, so the
    // bits survive and the reader gets the same number by casting back to int.
    void SetInstanceCountMultiplier(int multiplier) { U32Command(kGfxCmd_SetInstanceCountMultiplier, static_cast<uint32_t>(multiplier), false); }

    // ---- textures, samplers, constant buffers ----------------------------------------
    void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures);
    void SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers);
    void SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params);
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size);
    // One count covers both arrays, so keys and replacements must each hold at least that many
    // entries, paired by index.
    void AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount);
    // Published, so the destruction does not wait for later traffic. The object still has to exist
    // when the reader gets there: the caller must not free it on return from this call.
    void DestroySubProgram(SubProgram* subProgram) { PointerCommand(kGfxCmd_DestroySubProgram, subProgram, true); }
    void DestroyGpuProgram(const GpuProgram* program) { PointerCommand(kGfxCmd_DestroyGpuProgram, program, true); }

    // ---- jobs, batching, shared data -----------------------------------------------------
    void EndGeometryJobFrame() { PublishedCommand(kGfxCmd_EndGeometryJobFrame); }
    void EndAsyncJobFrame() { PublishedCommand(kGfxCmd_EndAsyncJobFrame); }
    // Nothing for an invalid fence; a written fence is made invalid.
    void PutGeometryJobFence(GeometryJobFence& fence);
    // Command order matters for callers that share a chunk between threads: the acquisition has to
    // be written ahead of the commands that use the chunk.
    void AcquireSharedDynamicVBOChunk(GfxBufferTarget target, size_t count, unsigned int stride);
    void BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask availableChannels, unsigned int maxVertices, VertexDeclaration* vertexDecl,
                              size_t vertexStride, size_t indexCount, GfxPrimitiveType topology);
    void DynamicBatchMesh(const Matrix4x4f& matrix, const uint8_t* vertices, unsigned int firstVertex, unsigned int vertexCount, const uint16_t* indices,
                          unsigned int indexCount, GfxTransformVerticesParams params, GfxTransformVerticesFlags flags, unsigned int extra);
    // Publishes, so the batch's begin and mesh commands written before it are visible to the
    // reader by this point at the latest.
    void EndDynamicBatching(int transformType) { U32Command(kGfxCmd_EndDynamicBatching, static_cast<uint32_t>(transformType), true); }
    // The chunk handles travel whole; the worker resolves them against its
    // own dynamic buffers. An absent chunk (null) travels as an empty handle.
    void DrawSharedGeometryJobs(const DynamicVBOBuffer& vertexBuffer, unsigned int vertexStride, const DynamicVBOBuffer& indexBuffer, unsigned int indexStride,
                                GeometryJobFence fence, const DrawBuffersRange* ranges, size_t rangeCount, VertexDeclaration* vertexDecl);
    void ScheduleGeometryJobsInternal(void (*jobFunc)(GeometryJobData*), const GeometryJobInstruction* instructions, unsigned int count);
    // The chunks are pointers here, while DrawSharedGeometryJobs takes references, so null can
    // stand for an absent vertex or index chunk. The fence comes by value: making the parameter
    // invalid after writing it leaves the caller's own variable unchanged.
    void ScheduleSharedGeometryJobsInternal(GeometryJobFence fence, void (*jobFunc)(SharedGeometryJobData*, unsigned int),
                                            void (*releaseFunc)(SharedGeometryJobData*), void (*dependencyFunc)(const JobFence&), SharedGeometryJobData* data,
                                            unsigned int jobCount, const DynamicVBOBuffer* vertexBuffer, const DynamicVBOBuffer* indexBuffer);
    // The header followed by copies of every array its items consume
    // (GfxBatchArrayCounts), so the caller's arrays need only live through
    // the call. Refused (false, nothing written) when the copies would not
    // fit in one piece of the stream.
    bool DrawBuffersBatchMode(const GfxBatchHeader& batch);
    // Not published. The statistic is counted when the reader reaches this point in the stream, in
    // order with the draws around it.
    void AddSetPassStat() { PutCommand(kGfxCmd_AddSetPassStat); }
    // Left unpublished, so the release may be delayed until the next published command. Until the
    // reader has executed it, the data has to be treated as still in use.
    void ReleaseSharedMeshData(const SharedMeshData* data) { PointerCommand(kGfxCmd_ReleaseSharedMeshData, data, false); }
    void ReleaseSharedTextureData(const SharedTextureData* data) { PointerCommand(kGfxCmd_ReleaseSharedTextureData, data, false); }
    void ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* header) { PointerCommand(kGfxCmd_ReleaseAsyncCommandHeader, header, false); }
    void InitializeGPUSkinPoseBufferInternal(GPUSkinPoseBuffer* buffer) { PointerCommand(kGfxCmd_InitializeGPUSkinPoseBufferInternal, buffer, true); }
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* buffer) { PointerCommand(kGfxCmd_DeleteGPUSkinPoseBuffer, buffer, true); }
    // Both pointers travel, not the matrices themselves, so the output must stay alive and
    // unchanged until the reader has executed the command.
    void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* buffer, MatrixArrayJobOutput* matrices) { PointerPairCommand(kGfxCmd_UpdateSkinPoseBuffer, buffer, matrices); }
    void SkinOnGPU(GfxBuffer* const* sourceBuffers, int sourceCount, GPUSkinPoseBuffer* pose, GfxBuffer* destination, int vertexCount, int bonesPerVertex,
                   VertexDeclaration* vertexDecl, ShaderChannelMask channels);
    void UpdateComputeSkinPoseBuffer(GfxBuffer* buffer, MatrixArrayJobOutput* matrices) { PointerPairCommand(kGfxCmd_UpdateComputeSkinPoseBuffer, buffer, matrices); }

    // ---- render surfaces and targets ---------------------------------------------------------
    void CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format);
    void CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format);
    void CreateStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface, GraphicsFormat format);
    void DestroyStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface);
    void SwitchColorRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents);
    void SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents);
    void SwitchColorRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents, float residency);
    void SwitchDepthRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, bool stencil, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents,
                                                        float residency);
    void ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale);
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID texture);
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) { PointerCommand(kGfxCmd_DestroyRenderSurfacePlatform, surface, true); }
    // Only the pointer is written. The reader sees what the structure holds when it executes the
    // command, not what it held at the call, so it must not be reused for the next frame too
    // early.
    void SetScalableBufferFrameData(ScalableBufferFrameData* data) { PointerCommand(kGfxCmd_SetScalableBufferFrameData, data, false); }
    // Nothing for a null handle.
    void DiscardContents(RenderSurfaceHandle surface);
    void SetRenderTargets(const GfxRenderTargetSetup& setup);
    void ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination);
    void ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth);
    // All four parameters have the same type, so a swapped pair compiles without complaint. The
    // order is the two real surfaces first, then the two client surfaces, colour before depth in
    // each pair.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth, RenderSurfaceBase* clientColor, RenderSurfaceBase* clientDepth);
    void SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags);
    void GenerateRenderSurfaceMips(RenderSurfaceBase* surface) { PointerCommand(kGfxCmd_GenerateRenderSurfaceMips, surface, true); }
    void AllocRenderSurface(RenderSurfaceBase* clientSurface, bool colorSurface);
    // The destination comes first here, whereas CopyTexture, CopyBuffer and ResolveColorSurface
    // take the source first.
    void CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source);
    // The client surface is named by its address, so that memory must not be freed or reused for
    // another surface before the reader has executed this command.
    void DeallocRenderSurface(RenderSurfaceBase* clientSurface) { PointerCommand(kGfxCmd_DeallocRenderSurface, clientSurface, true); }
    void BeginRenderPass(const RenderPassSetup& setup);
    // Published like EndRenderPass, so work recorded for the subpass just finished becomes visible
    // to the reader without waiting for the pass to end.
    void NextSubPass() { PublishedCommand(kGfxCmd_NextSubPass); }
    void EndRenderPass() { PublishedCommand(kGfxCmd_EndRenderPass); }
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height);

    // ---- textures ----------------------------------------------------------------------------
    void RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim);
    // Only the numeric id travels, so no object has to be kept alive for this command, in contrast
    // to the pointer commands.
    void UnregisterNativeTexture(TextureID texture) { U32Command(kGfxCmd_UnregisterNativeTexture, texture.m_ID, true); }
    // Bit 0 of uploadFlags decides how long data must live. With flags 2 the bit is clear and the
    // dataSize bytes themselves travel; with flags 3 it is set, only the address travels, and the
    // block must stay valid and unchanged until the reader has used it.
    void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format, int mipCount,
                         TextureUploadFlags uploadFlags, TextureUsageMode usageMode);
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height, GraphicsFormat format,
                                TextureUploadFlags uploadFlags);
    void UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                           TextureUploadFlags uploadFlags);
    void UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                         TextureUploadFlags uploadFlags);
    // No total size is passed, only the size of one element, so the length of the block has to be
    // derived from elementSize and depth. Both must agree with what data really holds.
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                              TextureUploadFlags uploadFlags);
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format, int mipCount,
                                TextureUploadFlags uploadFlags);
    void DeleteTexture(TextureID texture) { U32Command(kGfxCmd_DeleteTexture, texture.m_ID, true); }
    void CopyTexture(TextureID source, TextureID destination);
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement, int destinationMip,
                     int destinationMipCount);
    // The three overloads differ by argument count: 2, 8 or 17. Nearly all arguments of this one
    // are plain int, so the compiler cannot catch a swapped pair; the destination id in eleventh
    // place separates the source region from the target position.
    void CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width, int height, int depth,
                     TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX, int destinationY, int destinationZ);
    void SetTextureName(TextureID texture, const char* name);
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name);
    void SetBufferName(GfxBuffer* buffer, const char* name);
    void SetGpuProgramName(GpuProgram* program, const char* name);

    // ---- buffers and draws ------------------------------------------------------------------------
    // `size` is the buffer's size: the bytes that travel when there is data.
    void InitializeBufferInternal(GfxBuffer* buffer, const void* data, size_t size, GfxUpdateBufferFlags flags);
    void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size, GfxUpdateBufferFlags flags);
    // Commands already in the stream may still name this buffer, and they run first. No command
    // written after this one may use it, and the object must survive until the reader has executed
    // the deletion.
    void DeleteBuffer(GfxBuffer* buffer) { PointerCommand(kGfxCmd_DeleteBuffer, buffer, true); }
    // Nothing for an empty write.
    void EndBufferWrite(GfxBuffer* buffer, size_t offset, const void* stagedBytes, size_t size);
    void UpdateBufferRanges(GfxBuffer* buffer, const GfxUpdateBufferRange* ranges, int rangeCount, size_t writeStart, size_t writeEnd, GfxUpdateBufferFlags flags);
    // vertexBufs and vertexStrides are parallel arrays: both need vertexStreamCount entries, with
    // the stride at index i belonging to the buffer at index i.
    void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                     const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl);
    void DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                             VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset);
    void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount);
    void DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset);
    void DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex);
    void DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset);

    // ---- compute --------------------------------------------------------------------------------------
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset);
    // destination is filled by the reader, so its contents mean nothing when this call returns;
    // the caller must wait for the answer before reading or freeing it. Size comes before offset
    // and both are size_t, so swapping them compiles silently.
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset);
    void SetComputeBufferCounterValue(ComputeBufferID id, unsigned int value);
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset);
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination);
    void SetRandomWriteTargetTexture(int index, TextureID texture);
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer);
    void ClearRandomWriteTargets() { PutCommand(kGfxCmd_ClearRandomWriteTargets); }
    // Nothing for a null handle.
    void SetComputeProgram(ComputeProgramHandle program);
    void DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z);
    // Takes the group counts from argsBuffer, starting at argsOffset, instead of from the command.
    // The program is an argument of the dispatch itself, as in the direct form.
    void DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset);
    void SetTargetQueueType(ComputeQueueType type) { U32Command(kGfxCmd_SetTargetQueueType, static_cast<uint32_t>(type), false); }
    void CreateGPUFence(GPUFenceInternals* fence, GPUFenceType type, SynchronisationStage stage);
    void WaitOnGPUFence(GPUFenceInternals* fence, SynchronisationStage stage);

    // ---- frames, present, readback, ownership -------------------------------------------------------
    void EndBatchModeUpdate() { PublishedCommand(kGfxCmd_EndBatchModeUpdate); }
    // BeginFrame and EndFrame do not publish by themselves. They become visible with the next
    // published command, or when the caller calls Publish().
    void BeginFrame() { PutCommand(kGfxCmd_BeginFrame); }
    void EndFrame() { PutCommand(kGfxCmd_EndFrame); }
    void ExecuteCallback(GfxDevice::PresentFrameCallback callback);
    // channelMask 0xFFFFFFFF presents without a mask; signalPresent asks the
    // reader to signal its present event.
    void PresentFrame(bool signalPresent, uint32_t channelMask, uint32_t presentCount);
    void Flush() { PublishedCommand(kGfxCmd_Flush); }
    void FinishRendering() { PublishedCommand(kGfxCmd_FinishRendering); }
    void InsertCPUFence() { PublishedCommand(kGfxCmd_InsertCPUFence); }
    void RecreatePrimarySwapchain() { PublishedCommand(kGfxCmd_RecreatePrimarySwapchain); }
    // rgba32 and result are both written by the reader. They must stay valid until it has
    // answered, even if the caller no longer wants the picture; a buffer on the stack is fine only
    // if the caller waits before leaving its scope.
    void CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32, uint8_t* result);
    // The worker writes 1 or 0 to `result`, then replies.
    void BlitTexture(TextureID source, uint8_t* result);
    void ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY, uint8_t* result);
    void SetActiveContext(void* context, RenderSurfaceBase* clientColor, RenderSurfaceBase* clientDepth);
    void SetDisplayTarget(unsigned int displayIndex, RenderSurfaceBase* clientColor, RenderSurfaceBase* clientDepth);
    // Published because the caller typically has to wait for the handover: an unpublished command
    // would leave the reader with nothing to act on and the caller waiting for ever.
    void ReleaseThreadOwnership() { PublishedCommand(kGfxCmd_ReleaseThreadOwnership); }
    void AcquireThreadOwnership() { PublishedCommand(kGfxCmd_AcquireThreadOwnership); }
    // Publishing matters most here: once the writer stops, no later command would make this one
    // visible and the reader would never see it.
    void Quit() { PublishedCommand(kGfxCmd_Quit); }
    // Not published: the marker only ends the recorded sequence. Code that needs a waiting reader
    // to see it must publish afterwards.
    void EndOfDisplayList() { PutCommand(kGfxCmd_EndOfDisplayList); }

    // ---- immediate mode ---------------------------------------------------------------------------------
    void ImmediateVertex(float x, float y, float z);
    void ImmediateNormal(float x, float y, float z);
    void ImmediateColor(float r, float g, float b, float a);
    void ImmediateTexCoordAll(float x, float y, float z);
    void ImmediateTexCoord(int unit, float x, float y, float z);
    void ImmediateBegin(GfxPrimitiveType type, VertexInputMasks masks);
    // Publishes, so the vertices and attributes put since ImmediateBegin reach the reader by this
    // point at the latest.
    void ImmediateEnd() { PublishedCommand(kGfxCmd_ImmediateEnd); }

    // ---- statistics, profiling, markers, settings ------------------------------------------------------
    void ResetFrameStats() { PutCommand(kGfxCmd_ResetFrameStats); }
    void BeginFrameStats() { PutCommand(kGfxCmd_BeginFrameStats); }
    void EndFrameStats() { PutCommand(kGfxCmd_EndFrameStats); }
    void SaveDrawStats() { PutCommand(kGfxCmd_SaveDrawStats); }
    void RestoreDrawStats() { PutCommand(kGfxCmd_RestoreDrawStats); }
    // Not published, so a caller that waits for the statistics has to call Publish() first. The
    // same holds for the other statistics commands: each takes effect when the reader reaches it,
    // not at the call.
    void SynchronizeStats() { PutCommand(kGfxCmd_SynchronizeStats); }
    // The event opens and closes when the reader executes the two commands, so it brackets the
    // reader's work on the commands between them and not the time spent writing them. The marker
    // must live until both have been executed.
    void BeginProfileEvent(profiling::Marker* marker) { PointerCommand(kGfxCmd_BeginProfileEvent, marker, false); }
    void EndProfileEvent(profiling::Marker* marker) { PointerCommand(kGfxCmd_EndProfileEvent, marker, false); }
    // A negative id survives the trip: -1 is written as 0xFFFFFFFF and becomes -1 again when the
    // reader casts it to int.
    void InsertCustomMarker(int eventId) { U32Command(kGfxCmd_InsertCustomMarker, static_cast<uint32_t>(eventId), true); }
    // The function's address is written as it is, so the code it points to must remain loaded
    // until the reader has executed the command. It runs later than this call, and not on the
    // writer's behalf at the point of the call.
    void InsertCustomMarkerCallback(void (*callback)(int), int eventId);
    // A copy of the data travels when size is not 0; otherwise the pointer.
    void InsertCustomMarkerCallbackAndData(void (*callback)(int, void*), int eventId, void* data, size_t size);
    void SetDebugSettings(const GfxDevice::DebugSettings& settings);
    void SetPaperWhiteInNits(float nits);

private:
    // For commands without arguments only: the id is published at once, so an argument added after
    // this call could be missing when the reader looks for it.
    void PublishedCommand(GfxCommand id)
    {
        // The id goes in before Publish(), which exposes only what has been written so far; in the
        // opposite order the command would stay hidden until some later publish.
        PutCommand(id);
        Publish();
    }
    // Drops the static type, so the reader must cast back to exactly the pointer type the public
    // method took. A cast to a derived or base type instead could give a wrong address. With
    // publish false the command waits for the next published one.
    void PointerCommand(GfxCommand id, const void* pointer, bool publish);
    void PointerPairCommand(GfxCommand id, const void* first, const void* second);
    // One 32-bit word follows the id, so wider values must not be sent this way: the upper bits
    // would be lost in the conversion without an error.
    void U32Command(GfxCommand id, uint32_t value, bool publish);
    void BoolCommand(GfxCommand id, bool value);
    void MatrixCommand(GfxCommand id, const Matrix4x4f& matrix);
    // object is untyped, which lets textures' owners, surfaces, buffers and programs share one
    // layout; the id alone tells the reader what kind of object the address names, so the two must
    // match.
    void NameCommand(GfxCommand id, const void* object, const char* name, bool publish);
};
