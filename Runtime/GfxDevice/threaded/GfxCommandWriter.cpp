/*
 * Turns graphics calls into commands in a stream: an id, then the arguments in a fixed order,
 * which the player must read back with the same sizes and alignments. Nothing is executed or
 * answered here; a call with a result carries the address where the player is to store it. Many
 * small state changes are left unpublished and become visible with the next command that
 * publishes, while draws, uploads and commands with a result publish themselves. Buffers, surfaces
 * and states travel as addresses, so they must live until their command has been played.
 */
#include "Runtime/GfxDevice/threaded/GfxCommandWriter.h"

#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RenderPass.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/threaded/GfxCommandRecords.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

namespace
{
    // Bit 0, in texture upload flags and buffer update flags alike, means that the stream carries
    // the address of the caller's data and not its bytes. The flags travel in the same command, so
    // the reader can make the same choice: 5 gives true, 4 gives false.
    bool ByPointer(uint32_t flags) { return (flags & 1u) != 0; }
}

// ---- helpers -----------------------------------------------------------------------------------

void GfxCommandWriter::PointerCommand(GfxCommand id, const void* pointer, bool publish)
{
    // With the id at stream position 0 the pointer starts at 8, because pointers are 8-aligned,
    // and 4 bytes stay unused. With the id at 4 there is no gap.
    PutCommand(id);
    PutPointer(pointer);
    // Passing false leaves the command invisible until a later one publishes. SetComputeProgram
    // does so, and the dispatch that follows it publishes both.
    if (publish)
        Publish();
}

// Two pointers written singly take the same 16 bytes as one GfxCmdSurfacePair record, since both
// forms start 8-aligned.
void GfxCommandWriter::PointerPairCommand(GfxCommand id, const void* first, const void* second)
{
    PutCommand(id);
    PutPointer(first);
    PutPointer(second);
    Publish();
}

// Signed numbers and enums are cast to 32 bits by the callers, so the reader has to cast back to
// the type that belongs to the id.
void GfxCommandWriter::U32Command(GfxCommand id, uint32_t value, bool publish)
{
    PutCommand(id);
    PutU32(value);
    if (publish)
        Publish();
}

// The value fills a 4-byte slot, so the command is 8 bytes with its id. It is not published here.
void GfxCommandWriter::BoolCommand(GfxCommand id, bool value)
{
    PutCommand(id);
    PutBool(value);
}

// Copies the 16 floats, 64 bytes, so the caller's matrix may change as soon as this returns.
void GfxCommandWriter::MatrixCommand(GfxCommand id, const Matrix4x4f& matrix)
{
    PutCommand(id);
    PutBytes(matrix.m_Data, 64, 4);
}

void GfxCommandWriter::NameCommand(GfxCommand id, const void* object, const char* name, bool publish)
{
    // The length counts the terminating zero: "Rock" gives 5 and takes 8 bytes in the stream. A
    // null name gives 0, which the reader can tell from an empty name, whose length is 1.
    const uint32_t length = name != nullptr ? static_cast<uint32_t>(std::strlen(name) + 1) : 0;
    PutCommand(id);
    // The pointer is at offset 0 and the length at 8, and the struct is padded to 16 bytes, so the
    // text starts 16 bytes after the record does.
    struct
    {
        const void* object;
        uint32_t length;
    } record = { object, length };
    PutRecord(record);
    // A length of 0 returns before any copy, so the null name is not touched.
    PutText(name, length);
    if (publish)
        Publish();
}

// ---- state ----------------------------------------------------------------------------------------

void GfxCommandWriter::InvalidateState() { PutCommand(kGfxCmd_InvalidateState); }
// The int keeps its bit pattern: -1 travels as 0xFFFFFFFF and becomes -1 again when cast back.
void GfxCommandWriter::SetMaxBufferedFrames(int frames) { U32Command(kGfxCmd_SetMaxBufferedFrames, static_cast<uint32_t>(frames), false); }

void GfxCommandWriter::Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    PutCommand(kGfxCmd_Clear);
    // All fields are 4 bytes wide, so the 28-byte record is 4-aligned and follows the id without a
    // gap.
    GfxCmdClear record = { flags, { color.r, color.g, color.b, color.a }, depth, stencil };
    PutRecord(record);
    Publish();
}

void GfxCommandWriter::SetUserBackfaceMode(bool enable) { BoolCommand(kGfxCmd_SetUserBackfaceMode, enable); }
void GfxCommandWriter::SetForceCullMode(CullMode mode) { U32Command(kGfxCmd_SetForceCullMode, static_cast<uint32_t>(mode), false); }
void GfxCommandWriter::SetInvertProjectionMatrix(bool invert) { BoolCommand(kGfxCmd_SetInvertProjectionMatrix, invert); }
void GfxCommandWriter::RenderTargetBarrier() { PutCommand(kGfxCmd_RenderTargetBarrier); }

// With the id at 0, the state pointer is at 8 and the reference value at 16. Only the state's
// address is sent, not a copy of the state.
void GfxCommandWriter::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    PutCommand(kGfxCmd_SetStencilState);
    PutPointer(state);
    PutI32(stencilRef);
}

void GfxCommandWriter::SetSRGBWrite(bool enable) { BoolCommand(kGfxCmd_SetSRGBWrite, enable); }
void GfxCommandWriter::SetWireframe(bool wireframe) { BoolCommand(kGfxCmd_SetWireframe, wireframe); }

// The two floats carry nothing to tell them apart, so the reader depends on this order alone.
void GfxCommandWriter::SetGlobalDepthBias(float bias, float slopeBias)
{
    PutCommand(kGfxCmd_SetGlobalDepthBias);
    PutF32(bias);
    PutF32(slopeBias);
}

// ---- transforms, viewport, stereo ---------------------------------------------------------------

void GfxCommandWriter::SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    // Eye and parameter take one 32-bit word each before the 64 matrix bytes, which makes 76 bytes
    // with the id.
    PutCommand(kGfxCmd_SetStereoMatrix);
    PutU32(static_cast<uint32_t>(eye));
    PutU32(static_cast<uint32_t>(param));
    PutBytes(matrix.m_Data, 64, 4);
}

void GfxCommandWriter::SetBackfaceMode(bool backface) { BoolCommand(kGfxCmd_SetBackfaceMode, backface); }

void GfxCommandWriter::SetViewport(const RectInt& rect)
{
    PutCommand(kGfxCmd_SetViewport);
    PutRecord(rect);
}

void GfxCommandWriter::SetStereoViewport(StereoscopicEye eye, const RectInt& rect)
{
    // The eye comes before the rectangle; it is the one thing added to the layout of SetViewport.
    PutCommand(kGfxCmd_SetStereoViewport);
    PutU32(static_cast<uint32_t>(eye));
    PutRecord(rect);
}

// `rects` must point to two rectangles. The size is fixed, so no count is written for the reader.
void GfxCommandWriter::SetStereoScissorRects(const RectInt* rects)
{
    PutCommand(kGfxCmd_SetStereoScissorRects);
    PutBytes(rects, 2 * sizeof(RectInt), 4);
}

void GfxCommandWriter::SetScissorRect(const RectInt& rect)
{
    PutCommand(kGfxCmd_SetScissorRect);
    PutRecord(rect);
}

void GfxCommandWriter::SetStereoConstantBuffers(int leftName, int rightName, int declaredName, size_t size)
{
    PutCommand(kGfxCmd_SetStereoConstantBuffers);
    // The 0 fills `pad`, after which `size` sits at offset 16 as a 64-bit value.
    GfxCmdStereoConstantBuffers record = { leftName, rightName, declaredName, 0, size };
    PutRecord(record);
}

// Published at once, unlike the stereo setters above, which wait for a later command.
void GfxCommandWriter::SendVRDeviceEvent(unsigned int eventType, unsigned int data)
{
    PutCommand(kGfxCmd_SendVRDeviceEvent);
    PutU32(eventType);
    PutU32(data);
    Publish();
}

// ---- textures, samplers, constant buffers --------------------------------------------------------

void GfxCommandWriter::SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures)
{
    PutCommand(kGfxCmd_SetTextures);
    PutU32(static_cast<uint32_t>(shaderType));
    // Written as given, even when 0 or negative. The array follows only for a positive count, so
    // the reader has to make the same test before it reads entries.
    PutI32(count);
    if (count > 0)
        PutBytes(textures, static_cast<uint32_t>(count) * sizeof(GfxTextureParam), 4);
}

void GfxCommandWriter::SetSamplers(ShaderType shaderType, int count, const GfxSamplerParam* samplers)
{
    PutCommand(kGfxCmd_SetSamplers);
    PutU32(static_cast<uint32_t>(shaderType));
    PutI32(count);
    // A sampler entry takes 8 bytes in the stream, so 3 samplers add 24 bytes. The test also keeps
    // a negative count from being cast to a huge unsigned size.
    if (count > 0)
        PutBytes(samplers, static_cast<uint32_t>(count) * 8u, 4);
}

void GfxCommandWriter::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    // A struct of another size would shift everything behind it for a reader that expects 40
    // bytes, so such a change stops the build.
    static_assert(sizeof(GfxTextureSamplingParams) == 40, "sampling records are 40 bytes in the stream");
    PutCommand(kGfxCmd_SetTextureSamplingParams);
    PutU32(texture.m_ID);
    PutBytes(&params, sizeof(params), 4);
    Publish();
}

void GfxCommandWriter::UpdateConstantBuffer(CbKey key, const void* data, size_t size)
{
    PutCommand(kGfxCmd_UpdateConstantBuffer);
    // Null data counts as 0 bytes whatever `size` says, so the record and the block agree.
    const uint64_t bytes = data != nullptr ? size : 0;
    GfxCmdConstantBuffer record = { key, bytes };
    PutRecord(record);
    // Copied and never sent by pointer, so the caller may reuse its memory on return. A block of 0
    // bytes writes and publishes nothing, which is why Publish still follows.
    PutDataBlock(data, static_cast<uint32_t>(bytes), false);
    Publish();
}

// The count goes first as 64 bits, then all keys, then all replacements, then the instance count.
// With a count of 0 both arrays take no space, and the instance count follows directly.
void GfxCommandWriter::AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount)
{
    PutCommand(kGfxCmd_AdjustInstancingConstantBufferBindings);
    PutU64(count);
    PutBytes(keys, static_cast<uint32_t>(count * sizeof(CbKey)), 8);
    PutBytes(replacements, static_cast<uint32_t>(count * sizeof(CbKey)), 8);
    PutU32(instanceCount);
}

// ---- jobs, batching, skinning -----------------------------------------------------------------------

void GfxCommandWriter::PutGeometryJobFence(GeometryJobFence& fence)
{
    // A fence that is already marked as none has nothing to hand over, so no command is written.
    if (IsGeometryJobFenceNone(fence))
        return;
    U32Command(kGfxCmd_PutGeometryJobFence, fence, false);
    // Marks the caller's own variable, as the fence is taken by reference. This must come after
    // the command, which has to carry the unmarked value.
    fence |= kGeometryJobFenceNone;
}

// Only the request is written and published; the chunk itself is not returned from here.
void GfxCommandWriter::AcquireSharedDynamicVBOChunk(GfxBufferTarget target, size_t count, unsigned int stride)
{
    PutCommand(kGfxCmd_AcquireSharedDynamicVBOChunk);
    GfxCmdAcquireSharedChunk record = { static_cast<uint32_t>(target), 0, count, stride };
    PutRecord(record);
    Publish();
}

void GfxCommandWriter::BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask availableChannels, unsigned int maxVertices,
                                            VertexDeclaration* vertexDecl, size_t vertexStride, size_t indexCount, GfxPrimitiveType topology)
{
    // The record's order: channels, available channels, stride, declaration,
    // maximum vertices, maximum indices, primitive type.
    PutCommand(kGfxCmd_BeginDynamicBatching);
    // The record's order differs from the parameter list: the stride comes before the declaration,
    // and `indexCount` goes last but one, into maxIndices.
    GfxCmdBeginDynamicBatching record = { shaderChannels, availableChannels, static_cast<uint32_t>(vertexStride), 0, vertexDecl, maxVertices, indexCount,
                                          static_cast<uint32_t>(topology) };
    // Left unpublished; the next DynamicBatchMesh makes it visible together with the first mesh.
    PutRecord(record);
}

// The matrix is copied, but vertices and indices travel as addresses. Both arrays must therefore
// stay valid and unchanged until the player has handled this mesh.
void GfxCommandWriter::DynamicBatchMesh(const Matrix4x4f& matrix, const uint8_t* vertices, unsigned int firstVertex, unsigned int vertexCount, const uint16_t* indices,
                                        unsigned int indexCount, GfxTransformVerticesParams params, GfxTransformVerticesFlags flags, unsigned int extra)
{
    PutCommand(kGfxCmd_DynamicBatchMesh);
    GfxCmdDynamicBatchMesh record;
    std::memcpy(record.matrix, matrix.m_Data, sizeof(record.matrix));
    record.vertices = vertices;
    record.firstVertex = firstVertex;
    record.vertexCount = vertexCount;
    record.indices = indices;
    record.indexCount = indexCount;
    // Copies the packed parameters as 8 raw bytes into two 32-bit words, which keeps `flags` at
    // offset 100.
    std::memcpy(record.params, &params.packed, sizeof(record.params));
    record.flags = flags;
    record.extra = extra;
    PutRecord(record);
    Publish();
}

void GfxCommandWriter::DrawSharedGeometryJobs(const DynamicVBOBuffer& vertexBuffer, unsigned int vertexStride, const DynamicVBOBuffer& indexBuffer,
                                              unsigned int indexStride, GeometryJobFence fence, const DrawBuffersRange* ranges, size_t rangeCount,
                                              VertexDeclaration* vertexDecl)
{
    // Must happen before the record is filled: a count above 0 with no ranges behind it would make
    // the reader take the next command for ranges.
    if (ranges == nullptr)
        rangeCount = 0;
    PutCommand(kGfxCmd_DrawSharedGeometryJobs);
    GfxCmdDrawSharedGeometryJobs record;
    record.vertexBuffer = vertexBuffer;
    record.indexBuffer = indexBuffer;
    record.vertexStride = vertexStride;
    record.indexStride = indexStride;
    record.fence = fence;
    record.pad = 0;
    record.rangeCount = rangeCount;
    record.vertexDecl = vertexDecl;
    PutRecord(record);
    // The ranges are copied at 32 bytes each, so the caller's array is free again on return. A
    // count of 0 adds nothing.
    PutBytes(ranges, static_cast<uint32_t>(rangeCount * sizeof(DrawBuffersRange)), 4);
    Publish();
}

void GfxCommandWriter::ScheduleGeometryJobsInternal(void (*jobFunc)(GeometryJobData*), const GeometryJobInstruction* instructions, unsigned int count)
{
    // Keeps the stored count in step with what follows, since no instructions can be copied from a
    // null array.
    if (instructions == nullptr)
        count = 0;
    PutCommand(kGfxCmd_ScheduleGeometryJobsInternal);
    GfxCmdScheduleGeometryJobs record = { jobFunc, count };
    PutRecord(record);
    // Instructions are 8-aligned and 48 bytes each: 3 of them add 144 bytes after the 16-byte
    // record.
    PutBytes(instructions, count * static_cast<uint32_t>(sizeof(GeometryJobInstruction)), 8);
    Publish();
}

// Copies the two chunk handles into the record, so the caller's handles need not outlive this
// call. The job data and the three functions travel as addresses.
void GfxCommandWriter::ScheduleSharedGeometryJobsInternal(GeometryJobFence fence, void (*jobFunc)(SharedGeometryJobData*, unsigned int),
                                                          void (*releaseFunc)(SharedGeometryJobData*), void (*dependencyFunc)(const JobFence&),
                                                          SharedGeometryJobData* data, unsigned int jobCount, const DynamicVBOBuffer* vertexBuffer,
                                                          const DynamicVBOBuffer* indexBuffer)
{
    PutCommand(kGfxCmd_ScheduleSharedGeometryJobsInternal);
    GfxCmdScheduleSharedGeometryJobs record;
    record.fence = fence;
    record.pad = 0;
    record.jobFunc = jobFunc;
    record.releaseFunc = releaseFunc;
    record.dependencyFunc = dependencyFunc;
    record.data = data;
    record.jobCount = jobCount;
    record.pad2 = 0;
    // The record has a fixed size, so a missing chunk still needs a value. A default-constructed
    // handle stands for it.
    record.vertexBuffer = vertexBuffer != nullptr ? *vertexBuffer : DynamicVBOBuffer();
    record.indexBuffer = indexBuffer != nullptr ? *indexBuffer : DynamicVBOBuffer();
    PutRecord(record);
    Publish();
}

// Copies a whole batch, header and arrays, into one command. Returns false, with nothing written,
// when one of the arrays is too large for a piece of the stream.
bool GfxCommandWriter::DrawBuffersBatchMode(const GfxBatchHeader& batch)
{
    const GfxBatchArrayCounts counts(batch);
    // A null array counts as 0 bytes. The product is 64 bits wide, so a huge count cannot wrap
    // round and slip under the limit below.
    const uint64_t items = batch.items != nullptr ? uint64_t(batch.itemCount) * sizeof(GfxBatchItem) : 0;
    const uint64_t instancing = uint64_t(counts.instancing) * sizeof(BuiltinInstancingData*);
    const uint64_t ranges = batch.ranges != nullptr ? counts.ranges * sizeof(DrawBuffersRange) : 0;
    const uint64_t textures = batch.textures != nullptr ? counts.textures * sizeof(GfxTextureParam) : 0;
    const uint64_t geometries = batch.geometries != nullptr ? counts.geometries * sizeof(GfxBatchGeometry) : 0;
    // Each array is one piece of the stream; a piece must fit in half of the
    // smallest stream a client writes (a pooled client's block).
    constexpr uint64_t kLargestPiece = 64 * 1024;
    // Tests the arrays one by one, not their sum. At 32 bytes a range, 2048 ranges are exactly
    // 65536 bytes and pass, while 2049 are 65568 and fail.
    for (uint64_t bytes : { items, instancing, ranges, textures, geometries, counts.blockBytes })
        if (bytes > kLargestPiece)
        {
            // Still ahead of the command id, so a refused batch leaves no partial command for the
            // reader to trip over.
            ErrorString("DrawBuffersBatchMode: the batch is too large for the command stream; draw it in smaller batches");
            return false;
        }
    PutCommand(kGfxCmd_DrawBuffersBatchMode);
    // The header as given: a non-null array pointer tells the reader that a
    // copy of that array follows.
    GfxBatchHeader header = batch;
    // A pointer left non-null with a count of 0 would announce a copy that does not follow. Only
    // the local header is changed, not the caller's batch.
    if (counts.instancing == 0)
        header.instancingData = nullptr;
    if (counts.blockBytes == 0)
        header.blocks = nullptr;
    PutRecord(header, 8);
    // The reader has to fetch the arrays in this order and with these alignments. An array of 0
    // bytes takes no space at all, not even alignment padding.
    PutBytes(batch.items, static_cast<uint32_t>(items), 8);
    PutBytes(header.instancingData, static_cast<uint32_t>(instancing), 8);
    PutBytes(batch.ranges, static_cast<uint32_t>(ranges), 4);
    PutBytes(batch.textures, static_cast<uint32_t>(textures), 4);
    PutBytes(batch.geometries, static_cast<uint32_t>(geometries), 8);
    PutBytes(header.blocks, static_cast<uint32_t>(counts.blockBytes), 4);
    Publish();
    return true;
}

// The list of source buffers is copied, so a temporary array will do. The buffers, the pose and
// the declaration are sent as addresses.
void GfxCommandWriter::SkinOnGPU(GfxBuffer* const* sourceBuffers, int sourceCount, GPUSkinPoseBuffer* pose, GfxBuffer* destination, int vertexCount, int bonesPerVertex,
                                 VertexDeclaration* vertexDecl, ShaderChannelMask channels)
{
    PutCommand(kGfxCmd_SkinOnGPU);
    GfxCmdSkinOnGPU record = { sourceCount, 0, pose, destination, vertexCount, bonesPerVertex, vertexDecl, channels };
    PutRecord(record);
    // A count of 0 or less is stored in the record as it is, and no pointers follow it.
    if (sourceCount > 0)
        PutBytes(sourceBuffers, static_cast<uint32_t>(sourceCount) * sizeof(GfxBuffer*), 8);
    Publish();
}

// ---- render surfaces and targets -------------------------------------------------------------------------

void GfxCommandWriter::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format)
{
    PutCommand(kGfxCmd_CreateColorRenderSurfacePlatform);
    // Colour and depth use the same 16-byte record; the command id alone tells which enum `format`
    // was cast from.
    PutRecord(GfxCmdSurfaceFormat{ static_cast<uint32_t>(format), 0, surface });
    Publish();
}

void GfxCommandWriter::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    PutCommand(kGfxCmd_CreateDepthRenderSurfacePlatform);
    PutRecord(GfxCmdSurfaceFormat{ static_cast<uint32_t>(format), 0, surface });
    Publish();
}

void GfxCommandWriter::CreateStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface, GraphicsFormat format)
{
    PutCommand(kGfxCmd_CreateStencilViewPlatform);
    // `format` lies behind the pointer here, not in front as in GfxCmdSurfaceFormat, so the two
    // records are not interchangeable.
    PutRecord(GfxCmdStencilView{ texture.m_ID, 0, surface, static_cast<uint32_t>(format) });
    Publish();
}

void GfxCommandWriter::DestroyStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface)
{
    PutCommand(kGfxCmd_DestroyStencilViewPlatform);
    // Destroying sends no format and so uses the 16-byte record, not the 24-byte one of the create
    // command. Reading the wrong one would put the reader 8 bytes off.
    PutRecord(GfxCmdTextureSurface{ texture.m_ID, 0, surface });
    Publish();
}

void GfxCommandWriter::SwitchColorRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents)
{
    // Not published, unlike the create and destroy commands above; a later command makes the
    // switch visible.
    PutCommand(kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform);
    PutPointer(surface);
    PutBool(copyContents);
}

void GfxCommandWriter::SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* surface, bool copyContents)
{
    PutCommand(kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform);
    PutPointer(surface);
    PutBool(copyContents);
}

void GfxCommandWriter::SwitchColorRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents,
                                                                      float residency)
{
    // After the pointer come four 4-byte slots: usage, flags, copy and residency.
    PutCommand(kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform);
    PutPointer(surface);
    PutU32(static_cast<uint32_t>(usage));
    PutU32(flags);
    PutBool(copyContents);
    PutF32(residency);
}

void GfxCommandWriter::SwitchDepthRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* surface, bool stencil, SurfaceUsage usage, FastMemoryFlags flags,
                                                                      bool copyContents, float residency)
{
    // One slot more than for colour, with `stencil` straight after the pointer. With the id at 0:
    // pointer 8, stencil 16, usage 20, flags 24, copy 28, residency 32.
    PutCommand(kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform);
    PutPointer(surface);
    PutBool(stencil);
    PutU32(static_cast<uint32_t>(usage));
    PutU32(flags);
    PutBool(copyContents);
    PutF32(residency);
}

void GfxCommandWriter::ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    // The scales are sent as raw floats, with no rounding or range check on this side.
    PutCommand(kGfxCmd_ResizeRenderSurface);
    PutPointer(surface);
    PutF32(widthScale);
    PutF32(heightScale);
}

void GfxCommandWriter::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID texture)
{
    PutCommand(kGfxCmd_AliasRenderSurfacePlatform);
    PutPointer(surface);
    PutU32(texture.m_ID);
}

void GfxCommandWriter::DiscardContents(RenderSurfaceHandle surface)
{
    // An invalid handle has no surface to name, so the call ends without writing a command.
    if (!surface.IsValid())
        return;
    PointerCommand(kGfxCmd_DiscardContents, surface.object, true);
}

void GfxCommandWriter::SetRenderTargets(const GfxRenderTargetSetup& setup)
{
    // Ties the stream format to the struct: a new field in GfxRenderTargetSetup fails here at
    // compile time and does not shift the commands behind it.
    static_assert(sizeof(GfxRenderTargetSetup) == 112, "render-target records are 112 bytes in the stream");
    PutCommand(kGfxCmd_SetRenderTargets);
    // The setup is copied whole, so the caller may change or drop it on return. The surfaces it
    // refers to must still exist when the command is played.
    PutBytes(&setup, sizeof(setup), 8);
    Publish();
}

void GfxCommandWriter::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    PutCommand(kGfxCmd_ResolveColorSurface);
    // The handles are not tested here, unlike in DiscardContents; whatever address they hold is
    // sent.
    PutPointer(source.object);
    PutPointer(destination.object);
    Publish();
}

void GfxCommandWriter::ResolveDepthIntoTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth)
{
    PutCommand(kGfxCmd_ResolveDepthIntoTexture);
    // Colour goes into the record's `source` field and depth into `destination`.
    PutRecord(GfxCmdSurfacePair{ color.object, depth.object });
    Publish();
}

// Four pointers of one type, told apart only by position: first the surfaces to set, then the
// client's own pair.
void GfxCommandWriter::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth, RenderSurfaceBase* clientColor,
                                                      RenderSurfaceBase* clientDepth)
{
    PutCommand(kGfxCmd_SetBackBufferColorDepthSurface);
    PutPointer(color);
    PutPointer(depth);
    PutPointer(clientColor);
    PutPointer(clientDepth);
    Publish();
}

void GfxCommandWriter::SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags)
{
    PutCommand(kGfxCmd_SetSurfaceFlags);
    // The fields end at byte 12 and the record is padded to 16. It waits for a later command to
    // publish it.
    PutRecord(GfxCmdSurfaceFlags{ surface.object, flags });
}

void GfxCommandWriter::AllocRenderSurface(RenderSurfaceBase* clientSurface, bool colorSurface)
{
    PutCommand(kGfxCmd_AllocRenderSurface);
    PutPointer(clientSurface);
    PutBool(colorSurface);
    Publish();
}

void GfxCommandWriter::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    // The destination goes first here, the reverse of CopyTexture and CopyBuffer, which write the
    // source first.
    PutCommand(kGfxCmd_CopyRenderSurfaceDesc);
    PutPointer(destination);
    PutPointer(source);
    Publish();
}

// Flattens a setup of variable length: each list is preceded by a 64-bit count, and the sub-passes
// come before the attachments. All lists are copied, so the setup may be a temporary.
void GfxCommandWriter::BeginRenderPass(const RenderPassSetup& setup)
{
    static_assert(sizeof(RenderPassSetup::Attachment) == 48, "attachment records are 48 bytes in the stream");
    PutCommand(kGfxCmd_BeginRenderPass);
    // Example with one sub-pass of no inputs and two colours, and two attachments, with the id at
    // 0: sub-pass count at 8, input count at 16, colour count at 24, colours at 32, depth slot at
    // 40, attachment count at 48, attachments at 56 to 151, depth attachment at 152.
    PutU64(setup.subPasses.size());
    for (const RenderPassSetup::SubPass& pass : setup.subPasses)
    {
        PutU64(pass.inputs.size());
        // List entries are 4 bytes each. An empty list writes its count of 0 and nothing more, and
        // its data pointer is not used.
        PutBytes(pass.inputs.data(), static_cast<uint32_t>(pass.inputs.size() * 4), 4);
        PutU64(pass.colors.size());
        PutBytes(pass.colors.data(), static_cast<uint32_t>(pass.colors.size() * 4), 4);
        PutBool(pass.depth);
    }
    PutU64(setup.attachments.size());
    // Attachments start 8-aligned. The count before them is 64 bits wide and ends on such a
    // boundary, so no gap arises.
    PutBytes(setup.attachments.data(), static_cast<uint32_t>(setup.attachments.size() * sizeof(RenderPassSetup::Attachment)), 8);
    PutI32(setup.depthAttachment);
    Publish();
}

void GfxCommandWriter::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height)
{
    PutCommand(kGfxCmd_GrabIntoRenderTexture);
    PutRecord(GfxCmdGrabIntoRenderTexture{ color.object, depth.object, x, y, width, height });
    Publish();
}

// ---- textures -------------------------------------------------------------------------------------------------

void GfxCommandWriter::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension dim)
{
    PutCommand(kGfxCmd_RegisterNativeTexture);
    // The signed handle is cast to an unsigned 64-bit value and can be cast back without loss.
    PutRecord(GfxCmdRegisterNativeTexture{ texture.m_ID, 0, static_cast<uint64_t>(nativeTexture), static_cast<uint32_t>(dim) });
    Publish();
}

void GfxCommandWriter::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format,
                                       int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    PutCommand(kGfxCmd_UploadTexture2D);
    PutRecord(GfxCmdUploadTexture2D{ texture.m_ID, static_cast<uint32_t>(dim), dataSize, width, height, static_cast<uint32_t>(format), mipCount, uploadFlags,
                                     static_cast<uint32_t>(usageMode) });
    // The record keeps dataSize as given while the block uses 0 for a negative one, so the reader
    // has to clamp in the same way. When bit 0 of the flags is set, the pointer is written even
    // for a size of 0.
    PutDataBlock(data, static_cast<uint32_t>(dataSize > 0 ? dataSize : 0), ByPointer(uploadFlags));
    // Needed after an empty inline block, which publishes nothing; the record would otherwise stay
    // invisible.
    Publish();
}

void GfxCommandWriter::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height,
                                              GraphicsFormat format, TextureUploadFlags uploadFlags)
{
    PutCommand(kGfxCmd_UploadTextureSubData2D);
    PutRecord(GfxCmdUploadTextureSubData2D{ texture.m_ID, dataSize, mipLevel, x, y, width, height, static_cast<uint32_t>(format), uploadFlags });
    // dataSize covers only the updated rectangle's bytes as the caller counts them; nothing here
    // checks it against width, height or format.
    PutDataBlock(data, static_cast<uint32_t>(dataSize > 0 ? dataSize : 0), ByPointer(uploadFlags));
    Publish();
}

void GfxCommandWriter::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                                         TextureUploadFlags uploadFlags)
{
    PutCommand(kGfxCmd_UploadTextureCube);
    PutRecord(GfxCmdUploadTextureCube{ texture.m_ID, dataSize, faceDataSize, size, static_cast<uint32_t>(format), mipCount, uploadFlags });
    // dataSize is the size of the whole block. faceDataSize goes along in the record and plays no
    // part in how much is copied.
    PutDataBlock(data, static_cast<uint32_t>(dataSize > 0 ? dataSize : 0), ByPointer(uploadFlags));
    Publish();
}

void GfxCommandWriter::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount,
                                       TextureUploadFlags uploadFlags)
{
    PutCommand(kGfxCmd_UploadTexture3D);
    PutRecord(GfxCmdUploadTexture3D{ texture.m_ID, dataSize, width, height, depth, static_cast<uint32_t>(format), mipCount, uploadFlags });
    PutDataBlock(data, static_cast<uint32_t>(dataSize > 0 ? dataSize : 0), ByPointer(uploadFlags));
    Publish();
}

void GfxCommandWriter::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth, GraphicsFormat format,
                                            int mipCount, TextureUploadFlags uploadFlags)
{
    PutCommand(kGfxCmd_UploadTexture2DArray);
    PutRecord(GfxCmdUploadTexture2DArray{ texture.m_ID, 0, elementSize, width, height, depth, static_cast<uint32_t>(format), mipCount, uploadFlags });
    // The total is computed and not stored: elementSize 1024 with depth 6 gives 6144 bytes. A
    // negative depth counts as 0 for the block but stays as it is in the record.
    PutDataBlock(data, static_cast<uint32_t>(elementSize * static_cast<size_t>(depth > 0 ? depth : 0)), ByPointer(uploadFlags));
    Publish();
}

void GfxCommandWriter::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count, GraphicsFormat format, int mipCount,
                                              TextureUploadFlags uploadFlags)
{
    PutCommand(kGfxCmd_UploadTextureCubeArray);
    PutRecord(GfxCmdUploadTextureCubeArray{ texture.m_ID, 0, faceDataSize, width, count, static_cast<uint32_t>(format), mipCount, uploadFlags });
    // The factor 6 is the number of faces in a cube: faceDataSize 1024 with 2 cubes gives 12288
    // bytes.
    PutDataBlock(data, static_cast<uint32_t>(faceDataSize * static_cast<size_t>(count > 0 ? count : 0) * 6), ByPointer(uploadFlags));
    Publish();
}

// The shortest of three overloads, which have separate command ids because their arguments differ
// in length.
void GfxCommandWriter::CopyTexture(TextureID source, TextureID destination)
{
    PutCommand(kGfxCmd_CopyTexture);
    PutU32(source.m_ID);
    PutU32(destination.m_ID);
    Publish();
}

void GfxCommandWriter::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destinationElement,
                                   int destinationMip, int destinationMipCount)
{
    PutCommand(kGfxCmd_CopyTextureElements);
    // Eight 4-byte values, source first, packed into 32 bytes without padding.
    PutRecord(GfxCmdCopyTextureElements{ source.m_ID, sourceElement, sourceMip, sourceMipCount, destination.m_ID, destinationElement, destinationMip,
                                         destinationMipCount });
    Publish();
}

void GfxCommandWriter::CopyTexture(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int sourceZ, int width,
                                   int height, int depth, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
                                   int destinationX, int destinationY, int destinationZ)
{
    PutCommand(kGfxCmd_CopyTextureRegion);
    // Width, height and depth go with the source only; the destination gives just the place to
    // copy to. The record is 4 + 36 + 4 + 24 = 68 bytes.
    PutRecord(GfxCmdCopyTextureRegion{ source.m_ID,
                                       { sourceElement, sourceMip, sourceMipCount, sourceX, sourceY, sourceZ, width, height, depth },
                                       destination.m_ID,
                                       { destinationElement, destinationMip, destinationMipCount, destinationX, destinationY, destinationZ } });
    Publish();
}

void GfxCommandWriter::SetTextureName(TextureID texture, const char* name)
{
    // Same length rule as NameCommand. That helper is not used because a texture is named by a
    // 32-bit id and not by a pointer, which gives another layout.
    const uint32_t length = name != nullptr ? static_cast<uint32_t>(std::strlen(name) + 1) : 0;
    PutCommand(kGfxCmd_SetTextureName);
    PutU32(texture.m_ID);
    PutU32(length);
    PutText(name, length);
}

// Surface and buffer names wait for a later command to publish them, while a program's name is
// published at once.
void GfxCommandWriter::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) { NameCommand(kGfxCmd_SetRenderSurfaceName, surface, name, false); }
void GfxCommandWriter::SetBufferName(GfxBuffer* buffer, const char* name) { NameCommand(kGfxCmd_SetBufferName, buffer, name, false); }
void GfxCommandWriter::SetGpuProgramName(GpuProgram* program, const char* name) { NameCommand(kGfxCmd_SetGpuProgramName, program, name, true); }

// ---- buffers and draws -------------------------------------------------------------------------------------------

void GfxCommandWriter::InitializeBufferInternal(GfxBuffer* buffer, const void* data, size_t size, GfxUpdateBufferFlags flags)
{
    PutCommand(kGfxCmd_InitializeBufferInternal);
    PutPointer(buffer);
    // Tells the reader whether a block follows. Null data is valid and means that the buffer is
    // initialised without contents from the caller.
    PutBool(data != nullptr);
    PutU32(flags);
    // `size` itself is not written as an argument, although the reader has to ask for the block
    // with the same size. Sent by pointer, the data must stay valid until the command has been
    // played.
    if (data != nullptr)
        PutDataBlock(data, static_cast<uint32_t>(size), ByPointer(flags));
    Publish();
}

void GfxCommandWriter::UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size, GfxUpdateBufferFlags flags)
{
    PutCommand(kGfxCmd_UpdateBuffer);
    // Puts pointer, flags and data marker into one 16-byte record, whereas
    // InitializeBufferInternal writes the marker before the flags.
    PutRecord(GfxCmdUpdateBuffer{ buffer, flags, data != nullptr ? 1u : 0u });
    if (data != nullptr)
        PutDataBlock(data, static_cast<uint32_t>(size), ByPointer(flags));
    Publish();
}

void GfxCommandWriter::EndBufferWrite(GfxBuffer* buffer, size_t offset, const void* stagedBytes, size_t size)
{
    // Nothing was staged, so there is nothing to send, and the reader may rely on a block
    // following this command.
    if (size == 0 || stagedBytes == nullptr)
        return;
    PutCommand(kGfxCmd_EndBufferWrite);
    PutRecord(GfxCmdEndBufferWrite{ buffer, offset, size });
    // The size is not 0 here and the block is never by pointer, so PutDataBlock publishes by
    // itself and no Publish has to follow.
    PutDataBlock(stagedBytes, static_cast<uint32_t>(size), false);
}

void GfxCommandWriter::UpdateBufferRanges(GfxBuffer* buffer, const GfxUpdateBufferRange* ranges, int rangeCount, size_t writeStart, size_t writeEnd,
                                          GfxUpdateBufferFlags flags)
{
    // Clamped before the record is built, so the stored count matches the number of ranges that
    // follow.
    if (rangeCount < 0)
        rangeCount = 0;
    PutCommand(kGfxCmd_UpdateBufferRanges);
    PutRecord(GfxCmdUpdateBufferRanges{ buffer, flags, rangeCount, writeStart, writeEnd });
    if (rangeCount > 0)
    {
        if (ByPointer(flags))
        {
            // Sends the address of the range array itself. The array and the data each range
            // points to must stay valid until the player has applied the command.
            PutPointer(ranges);
        }
        else
        {
            // Packed: the (offset, size) pairs, then every range's bytes back
            // to back, as one data block.
            uint64_t packed = static_cast<uint64_t>(rangeCount) * 8;
            for (int i = 0; i < rangeCount; ++i)
                packed += ranges[i].size;
            // The reader needs the total before it can ask for the block. Two ranges of 16 and 4
            // bytes give 2 * 8 + 20 = 36: pairs at 0 and 8, data at 16 and 32.
            PutU64(packed);
            // Scratch memory for this call only. PutDataBlock copies the bytes into the stream, so
            // the block may be freed when the scope ends.
            dynamic_array<uint8_t> block(kMemTempAlloc);
            block.resize_uninitialized(static_cast<size_t>(packed));
            uint8_t* out = block.data();
            // First pass: 8 bytes per range, offset then size, so the reader can work out where
            // each range's bytes begin before it touches them.
            for (int i = 0; i < rangeCount; ++i)
            {
                std::memcpy(out, &ranges[i].offset, 4);
                std::memcpy(out + 4, &ranges[i].size, 4);
                out += 8;
            }
            // Second pass: `out` now stands just behind the last pair. Bytes are packed without
            // padding, so a range of 5 bytes leaves the next one unaligned.
            for (int i = 0; i < rangeCount; ++i)
            {
                // An empty range may have a null data pointer, which memcpy must not be given, not
                // even with a size of 0.
                if (ranges[i].size != 0)
                    std::memcpy(out, ranges[i].data, ranges[i].size);
                out += ranges[i].size;
            }
            PutDataBlock(block.data(), static_cast<uint32_t>(packed), false);
        }
    }
    // Needed for a count of 0 and for the pointer form, neither of which publishes on its own.
    Publish();
}

void GfxCommandWriter::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                   int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    // Both counts are clamped before they are stored and used, since a negative one would turn
    // into a huge unsigned size below.
    if (vertexStreamCount < 0)
        vertexStreamCount = 0;
    if (drawRangeCount < 0)
        drawRangeCount = 0;
    PutCommand(kGfxCmd_DrawBuffers);
    PutRecord(GfxCmdDrawBuffers{ indexBuf, static_cast<uint8_t>(indexStride), static_cast<uint8_t>(vertexStrides != nullptr ? 1 : 0),
                                 static_cast<uint16_t>(vertexStreamCount), drawRangeCount, vertexDecl });
    // Example with two streams, strides and one range, with the id at 0: record at 8 to 31,
    // buffers at 32 to 47, strides at 48 to 55, range at 56 to 87.
    PutBytes(vertexBufs, static_cast<uint32_t>(vertexStreamCount) * sizeof(GfxBuffer*), 8);
    // Must match hasStrides in the record; the reader has no other sign that the strides are
    // there.
    if (vertexStrides != nullptr)
        PutBytes(vertexStrides, static_cast<uint32_t>(vertexStreamCount) * 4, 4);
    PutBytes(drawRanges, static_cast<uint32_t>(drawRangeCount) * sizeof(DrawBuffersRange), 4);
    Publish();
}

void GfxCommandWriter::DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                           int vertexStreamCount, VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                           unsigned int argsOffset)
{
    if (vertexStreamCount < 0)
        vertexStreamCount = 0;
    PutCommand(kGfxCmd_DrawBuffersIndirect);
    // Starts like the record of DrawBuffers, but has padding in place of the range count. The
    // draw's arguments come from the buffer with id argsBuffer, so no ranges follow.
    GfxCmdDrawBuffersIndirect record = { indexBuf, static_cast<uint8_t>(indexStride), static_cast<uint8_t>(vertexStrides != nullptr ? 1 : 0),
                                         static_cast<uint16_t>(vertexStreamCount), 0, vertexDecl, static_cast<uint32_t>(topology), argsBuffer, argsOffset };
    PutRecord(record);
    PutBytes(vertexBufs, static_cast<uint32_t>(vertexStreamCount) * sizeof(GfxBuffer*), 8);
    if (vertexStrides != nullptr)
        PutBytes(vertexStrides, static_cast<uint32_t>(vertexStreamCount) * 4, 4);
    Publish();
}

// No buffers are named, so the command is four 4-byte values with its id.
void GfxCommandWriter::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    PutCommand(kGfxCmd_DrawNullGeometry);
    PutU32(static_cast<uint32_t>(topology));
    PutI32(vertexCount);
    PutI32(instanceCount);
    Publish();
}

void GfxCommandWriter::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    PutCommand(kGfxCmd_DrawNullGeometryIndirect);
    PutU32(static_cast<uint32_t>(topology));
    // The arguments buffer is named by its 32-bit id and not by a pointer, as in the other
    // indirect commands.
    PutU32(argsBuffer);
    PutU32(argsOffset);
    Publish();
}

void GfxCommandWriter::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex)
{
    PutCommand(kGfxCmd_DrawIndexedNullGeometry);
    PutU32(static_cast<uint32_t>(topology));
    // Follows the topology word. With the id at 0 the topology is at 4, so the pointer lands on 8
    // without a gap and the three counts follow at 16, 20 and 24.
    PutPointer(indexBuffer);
    PutI32(indexCount);
    PutI32(instanceCount);
    PutI32(baseVertex);
    Publish();
}

void GfxCommandWriter::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    PutCommand(kGfxCmd_DrawIndexedNullGeometryIndirect);
    PutU32(static_cast<uint32_t>(topology));
    PutPointer(indexBuffer);
    PutU32(argsBuffer);
    PutU32(argsOffset);
    Publish();
}

// ---- compute ---------------------------------------------------------------------------------------------------------

void GfxCommandWriter::SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset)
{
    PutCommand(kGfxCmd_SetComputeBufferData);
    PutPointer(buffer);
    // Size comes before offset, although EndBufferWrite stores the offset first.
    PutU64(size);
    PutU64(offset);
    // Always a copy, so the caller's data is free again on return. With a size of 0 nothing is
    // added and the Publish below does the work.
    PutDataBlock(data, static_cast<uint32_t>(size), false);
    Publish();
}

// Only queues the request. The player fills `destination` later, so the memory must hold `size`
// bytes and stay valid until the command has been played.
void GfxCommandWriter::GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset)
{
    PutCommand(kGfxCmd_GetComputeBufferData);
    PutPointer(buffer);
    PutU64(size);
    PutU64(offset);
    PutPointer(destination);
    // A caller that waits for the bytes would wait in vain if the command were still invisible.
    Publish();
}

// Left unpublished, like the other small compute commands below that neither dispatch nor create a
// fence.
void GfxCommandWriter::SetComputeBufferCounterValue(ComputeBufferID id, unsigned int value)
{
    PutCommand(kGfxCmd_SetComputeBufferCounterValue);
    PutU32(id);
    PutU32(value);
}

void GfxCommandWriter::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, unsigned int offset)
{
    PutCommand(kGfxCmd_CopyComputeBufferCount);
    PutU32(source);
    PutU32(destination);
    PutU32(offset);
}

void GfxCommandWriter::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    PutCommand(kGfxCmd_CopyBuffer);
    // Addresses only; no sizes travel, unlike in SetComputeBufferData.
    PutPointer(source);
    PutPointer(destination);
}

// The texture and the buffer form both write a slot index and a 32-bit id, so only the command id
// tells which kind of resource is meant.
void GfxCommandWriter::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    PutCommand(kGfxCmd_SetRandomWriteTargetTexture);
    PutI32(index);
    PutU32(texture.m_ID);
}

void GfxCommandWriter::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    PutCommand(kGfxCmd_SetRandomWriteTargetBuffer);
    PutI32(index);
    PutU32(buffer);
}

void GfxCommandWriter::SetComputeProgram(ComputeProgramHandle program)
{
    // An invalid program writes no command, so the program set before stays in force for the
    // player.
    if (!program.IsValid())
        return;
    // The handle's integer value travels as a pointer-sized word, which the player turns back into
    // a handle.
    PointerCommand(kGfxCmd_SetComputeProgram, reinterpret_cast<const void*>(program.object), false);
}

void GfxCommandWriter::DispatchComputeProgram(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z)
{
    // Without a valid program there is nothing to run, so the call is dropped and not even an id
    // is written.
    if (!program.IsValid())
        return;
    PutCommand(kGfxCmd_DispatchComputeProgram);
    PutPointer(reinterpret_cast<const void*>(program.object));
    PutU32(x);
    PutU32(y);
    PutU32(z);
    Publish();
}

// The indirect form: the group counts come from a buffer. It needs an id of its own, since two
// words follow the program here and three in the direct form.
void GfxCommandWriter::DispatchComputeProgram(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    if (!program.IsValid())
        return;
    PutCommand(kGfxCmd_DispatchComputeProgramIndirect);
    PutPointer(reinterpret_cast<const void*>(program.object));
    PutU32(argsBuffer);
    PutU32(argsOffset);
    Publish();
}

// Passes the caller's fence object by address, so it must live at least until the player has
// handled the command.
void GfxCommandWriter::CreateGPUFence(GPUFenceInternals* fence, GPUFenceType type, SynchronisationStage stage)
{
    PutCommand(kGfxCmd_CreateGPUFence);
    PutPointer(fence);
    PutU32(static_cast<uint32_t>(type));
    PutU32(static_cast<uint32_t>(stage));
    Publish();
}

// Not published, unlike CreateGPUFence; the next published command brings it along.
void GfxCommandWriter::WaitOnGPUFence(GPUFenceInternals* fence, SynchronisationStage stage)
{
    PutCommand(kGfxCmd_WaitOnGPUFence);
    PutPointer(fence);
    PutU32(static_cast<uint32_t>(stage));
}

// ---- frames, present, readback ----------------------------------------------------------------------------------------

void GfxCommandWriter::ExecuteCallback(GfxDevice::PresentFrameCallback callback)
{
    PutCommand(kGfxCmd_ExecuteCallback);
    // A constant 64-bit value ahead of the callback. The reader has to consume it, or it would
    // take this 1 for the function's address.
    PutU64(1);
    PutPointer(reinterpret_cast<const void*>(callback));
    Publish();
}

void GfxCommandWriter::PresentFrame(bool signalPresent, uint32_t channelMask, uint32_t presentCount)
{
    PutCommand(kGfxCmd_PresentFrame);
    // The bool becomes exactly 0 or 1 and the pad bytes are zeroed, so all 12 bytes of the record
    // have defined values.
    GfxCmdPresentFrame record = { static_cast<uint8_t>(signalPresent ? 1 : 0), { 0, 0, 0 }, channelMask, presentCount };
    PutRecord(record);
    Publish();
}

void GfxCommandWriter::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32, uint8_t* result)
{
    PutCommand(kGfxCmd_CaptureScreenshot);
    // Both addresses are written to by the player. The caller has to keep the pixel memory and the
    // result byte alive until the reply.
    PutRecord(GfxCmdCaptureScreenshot{ left, bottom, width, height, rgba32, result });
    Publish();
}

void GfxCommandWriter::BlitTexture(TextureID source, uint8_t* result)
{
    PutCommand(kGfxCmd_BlitTexture);
    // The 32-bit id is followed by 4 bytes of padding, so that `result` is 8-aligned in the
    // 16-byte record.
    PutRecord(GfxCmdBlitTexture{ source, result });
    Publish();
}

void GfxCommandWriter::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY, uint8_t* result)
{
    PutCommand(kGfxCmd_ReadbackImage);
    // Takes the address of the caller's image reference, not a copy. A local one must not go out
    // of scope before the player has finished.
    PutRecord(GfxCmdReadbackImage{ &image, left, bottom, width, height, destX, destY, result });
    Publish();
}

// Sends the client's colour and depth surfaces along with the context, in the same order as
// SetDisplayTarget.
void GfxCommandWriter::SetActiveContext(void* context, RenderSurfaceBase* clientColor, RenderSurfaceBase* clientDepth)
{
    PutCommand(kGfxCmd_SetActiveContext);
    PutPointer(context);
    PutPointer(clientColor);
    PutPointer(clientDepth);
    Publish();
}

void GfxCommandWriter::SetDisplayTarget(unsigned int displayIndex, RenderSurfaceBase* clientColor, RenderSurfaceBase* clientDepth)
{
    PutCommand(kGfxCmd_SetDisplayTarget);
    // A 32-bit index in place of the context pointer. With the id at 0 it sits at 4, and the
    // surfaces follow at 8 and 16.
    PutU32(displayIndex);
    PutPointer(clientColor);
    PutPointer(clientDepth);
    Publish();
}

// ---- immediate mode ---------------------------------------------------------------------------------------------------

void GfxCommandWriter::ImmediateVertex(float x, float y, float z)
{
    PutCommand(kGfxCmd_ImmediateVertex);
    PutF32(x);
    PutF32(y);
    PutF32(z);
    // Publishes the vertex together with any normal, colour and texture coordinates written before
    // it, which do not publish themselves.
    Publish();
}

// Stays invisible until the next vertex, so an attribute has to be written before the vertex it is
// meant for.
void GfxCommandWriter::ImmediateNormal(float x, float y, float z)
{
    PutCommand(kGfxCmd_ImmediateNormal);
    PutF32(x);
    PutF32(y);
    PutF32(z);
}

void GfxCommandWriter::ImmediateColor(float r, float g, float b, float a)
{
    PutCommand(kGfxCmd_ImmediateColor);
    PutF32(r);
    PutF32(g);
    PutF32(b);
    PutF32(a);
}

void GfxCommandWriter::ImmediateTexCoordAll(float x, float y, float z)
{
    // Has no unit argument, which sets it apart from ImmediateTexCoord below: 16 bytes with the id
    // against 20.
    PutCommand(kGfxCmd_ImmediateTexCoordAll);
    PutF32(x);
    PutF32(y);
    PutF32(z);
}

void GfxCommandWriter::ImmediateTexCoord(int unit, float x, float y, float z)
{
    PutCommand(kGfxCmd_ImmediateTexCoord);
    PutI32(unit);
    PutF32(x);
    PutF32(y);
    PutF32(z);
}

void GfxCommandWriter::ImmediateBegin(GfxPrimitiveType type, VertexInputMasks masks)
{
    PutCommand(kGfxCmd_ImmediateBegin);
    PutU32(static_cast<uint32_t>(type));
    // The masks go as one 32-bit word after the primitive type. The begin is published at once and
    // does not wait for the first vertex.
    PutU32(masks);
    Publish();
}

// ---- markers and settings -------------------------------------------------------------------------------------------------

void GfxCommandWriter::InsertCustomMarkerCallback(void (*callback)(int), int eventId)
{
    PutCommand(kGfxCmd_InsertCustomMarkerCallback);
    // With the id at 0, the function's address is at 8 and the event id at 16.
    PutPointer(reinterpret_cast<const void*>(callback));
    PutI32(eventId);
    Publish();
}

void GfxCommandWriter::InsertCustomMarkerCallbackAndData(void (*callback)(int, void*), int eventId, void* data, size_t size)
{
    PutCommand(kGfxCmd_InsertCustomMarkerCallbackAndData);
    PutPointer(reinterpret_cast<const void*>(callback));
    PutI32(eventId);
    // Also decides the form of what follows, so it has to be read first. With the id at 0:
    // callback 8, event 16, size 24, data 32.
    PutU64(size);
    // With a size, the bytes are copied and `data` is free on return; 6 bytes take 8 in the
    // stream. With a size of 0 the pointer itself is passed on, so what it points to must outlive
    // the command.
    if (size != 0)
        PutText(data, static_cast<uint32_t>(size));
    else
        PutPointer(data);
    Publish();
}

void GfxCommandWriter::SetDebugSettings(const GfxDevice::DebugSettings& settings)
{
    PutCommand(kGfxCmd_SetDebugSettings);
    // 8 bytes, 4-aligned: the flags word and a reserved word.
    uint32_t words[2] = { settings.flags, 0 };
    // Both words are written, so a reader that takes 8 bytes stays in step although only the first
    // one carries flags.
    PutBytes(words, 8, 4);
    Publish();
}

void GfxCommandWriter::SetPaperWhiteInNits(float nits)
{
    PutCommand(kGfxCmd_SetPaperWhiteInNits);
    // Passed on as given, with no range check here.
    PutF32(nits);
    Publish();
}
